// What the sprite media handler needs of the framework beyond the
// media-handler requests: the media's property atoms, the display device
// and the graphics devices, the movie's colour table, the event clock, and
// the idle flags only it uses.
#pragma once

#include "platform/atoms.h"
#include "platform/idle_scheduler.h"
#include "platform/imaging.h"
#include "platform/media_handlers.h"
#include "platform/movies.h"
#include "platform/offscreens.h"
#include "platform/text_numbers.h"

// The settings requests (a setting by four-character code).
enum : int16_t {
    MediaRequestGetSetting = 0x565,
    MediaRequestSetSetting = 0x566,
};

// Idle in-flags and out-flags beyond those every media handler knows.
inline constexpr uint32_t kMediaIdleNoDraw = 0x800;     // process the sample, draw nothing
inline constexpr uint32_t kMediaIdleNoEvents = 0x1000;  // neither raise idle events nor report queued ones
inline constexpr uint32_t kMediaIdleEventsQueued = 0x20;

// A copy of the media's property atom container, which the caller frees;
// *out = 0 when the media has none.
OSErr MediaGetPropertyAtom(Media media, AtomContainer* out);
// Keeps a copy of the container (0 removes it).
OSErr MediaSetPropertyAtom(Media media, AtomContainer container);

// The device the track is shown on and the display's depth.
int16_t TrackGetDisplayDevice(Movie movie, Track track, GraphicsDevice* outDevice);
// A copy of the movie's colour table, or 0.
OSErr MovieGetColorTable(Movie movie, Handle* outTable);
OSErr MovieSetColorTable(Movie movie, Handle table);
// The first of the framework's graphics devices; each links to the next.
GraphicsDevice GraphicsDeviceListFirst();

// The event clock: 60 ticks a second (the same clock as TicksNow).
uint32_t EventTicksNow();
