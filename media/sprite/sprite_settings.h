// The sprite track's settings in the media's property atoms (ID 1 each,
// big-endian, read only at their exact sizes).
#pragma once

#include "media/sprite/sprite_handler.h"

namespace sprt {

// The media's property atoms (the caller's to free), or null when it has
// none or its bytes do not hold what the container claims.
AtomContainer ReadMediaProperties(Media media);
TrackSettings DefaultSettings(int16_t depthMode);
// Reads the settings present; answers whether the idle frequency was there.
bool ParseSettings(AtomContainer container, TrackSettings* settings);
// Reads the media's settings into the state (the depth mode keeps its value
// when absent).
void ReadTrackSettings(SpriteHandlerState* s);
bool SettingsEqual(const SpriteHandlerState* s, const TrackSettings& t);

}  // namespace sprt
