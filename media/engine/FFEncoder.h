#pragma once

#include "media/engine/CustomFFEncoder.h"

// The encoder component the application owns: the custom encoder with its properties and
// events public as they are; it adds no behaviour.
class TFFEncoder : public TCustomFFEncoder {};
