// Test and tool hooks of the offscreen and display services that the sprite
// media handler uses.
#pragma once

#include <cstdint>

#include "platform/media_handler_services.h"

namespace host {

// Offscreens deeper than this many bits a pixel fail with -108 (0 = no limit).
void SetOffscreenDepthLimit(int bitsPerPixel);

// What TrackGetDisplayDevice answers for every track: the display depth and
// the device (0 = none), and the list GraphicsDeviceListFirst starts.
void SetDisplayDevice(int16_t depth, GraphicsDevice device);
void SetGraphicsDeviceList(GraphicsDevice first);
// Back to one 32-bit display, which is also the start.
void ResetDisplayDevices();

}  // namespace host
