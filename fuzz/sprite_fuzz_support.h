// What the sprite handler's fuzz targets share: the handler opened on a
// track and initialised as the framework does it.
#pragma once

#include "platform/geometry.h"
#include "platform/media_handler_services.h"
#include "platform/offscreens.h"

// Opens the sprite media handler for the track, drawing into the port, and
// initialises it. None when it can't be opened; *initialised tells whether
// initialise answered 0. The caller closes what is answered.
inline ComponentInstance OpenSpriteHandler(Movie movie, Track track, Media media, int width, int height, Offscreen port,
                                           bool* initialised) {
    *initialised = false;
    ComponentInstance handler = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kMediaHandlerType, kSpriteMediaType, &handler) != 0) return ComponentInstance::None;
    MediaInitRecord record{};
    record.movie = movie;
    record.track = track;
    record.media = media;
    record.width = width << 16;
    record.height = height << 16;
    MatrixSetIdentity(&record.matrix);
    record.port = static_cast<uint32_t>(port);
    *initialised = ComponentSendRequest(handler, MediaRequestInitialize, &record) == 0;
    return handler;
}
