// What the sprite media handler's fuzz targets share: the sample
// description of their sprite tracks and the handler opened on a track as
// the framework opens it.
#pragma once

#include <cstring>

#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/sprite_world.h"

namespace fuzzsupport {

// A 28-byte sprite sample description; subtype 0 = samples not compressed.
inline Handle SpriteSampleDescription(OSType subtype) {
    uint8_t description[28] = {};
    const uint32_t size = 28;
    std::memcpy(description, &size, 4);
    std::memcpy(description + 20, &subtype, 4);
    Handle d = nullptr;
    HandleFromBytes(description, &d, 28);
    return d;
}

// The sprite media handler opened and initialised for the track, drawing
// into the port; None when either fails (an opened handler is closed).
inline ComponentInstance OpenSpriteHandler(Movie movie, Track track, Media media, Offscreen port, int width,
                                           int height) {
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
    if (ComponentSendRequest(handler, MediaRequestInitialize, &record) != 0) {
        ComponentClose(handler);
        return ComponentInstance::None;
    }
    return handler;
}

}  // namespace fuzzsupport
