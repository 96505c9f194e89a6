#pragma once

#include "settings/Store.h"
