#pragma once

#include "catalogue/Rules.h"
