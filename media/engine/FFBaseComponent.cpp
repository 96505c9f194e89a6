/*
 * Gives the base's virtual destructor its single out-of-line definition.
 */
#include "media/engine/FFBaseComponent.h"

TFFBaseComponent::~TFFBaseComponent() = default;
