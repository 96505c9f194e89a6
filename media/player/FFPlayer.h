#pragma once

#include "media/player/CustomPlayer.h"

// The player the windows use; every property of TCustomPlayer is published as it stands.
class TFFPlayer : public TCustomPlayer {};
