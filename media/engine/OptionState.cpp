#include "media/engine/OptionState.h"

// The defaults live in the member initialisers, so a fresh object is the reset state.
void TOptionState::Reset() {
  *this = TOptionState();
}
