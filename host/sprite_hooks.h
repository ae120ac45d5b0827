// Test and tool hooks of the offscreen, display and idle services that the
// media handlers use.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media_handler.h"

namespace host {

// Offscreens deeper than this many bits a pixel fail with -108 (0 = no limit).
void SetOffscreenDepthLimit(int bitsPerPixel);

// What TrackGetDisplayDevice answers for every track: the display depth and
// the device (0 = none), and the list GraphicsDeviceListFirst starts.
void SetDisplayDevice(int16_t depth, GraphicsDevice device);
void SetGraphicsDeviceList(GraphicsDevice first);
// Back to one 32-bit display, which is also the start.
void ResetDisplayDevices();

// Idle schedulers and what was asked of them.
struct IdleSchedulerCall {
    enum Kind { Never, Now, Delay } kind;
    uint32_t delay;
    uint32_t scale;
};
IdleScheduler IdleSchedulerNew();
void IdleSchedulerDispose(IdleScheduler scheduler);
std::vector<IdleSchedulerCall> IdleSchedulerLog(IdleScheduler scheduler);

// The stand-in base media handler's loans: the number of samples lent and
// not yet given back, and a switch that refuses the next `count` loans with
// the error.
int32_t OutstandingSampleLoans();
void RefuseSampleLoans(int32_t count, OSErr error);

// Registers the generic media handler 'mhlr'/'gnrc' (once).
void RegisterBaseMediaHandler();

}  // namespace host
