#include "catalogue/Rules.h"

#include "media/engine/Loader.h"
#include "jobs/Driver.h"
