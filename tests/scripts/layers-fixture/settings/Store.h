#pragma once

#include "media/engine/Loader.h"
