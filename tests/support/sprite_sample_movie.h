// A movie of one sprite track made from sample bytes, and the sprite media
// handler opened on it and initialised as the framework does it: what the
// sprite handler's fuzz targets and benchmarks share.
#pragma once

#include <cstring>
#include <vector>

#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/geometry.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/offscreens.h"

namespace testsupport {

// A movie of one sprite track whose samples are the byte strings given,
// each lasting 10 units; bit k of `keys` (k modulo 8) makes sample k a key
// frame, and `subtype` names the samples' data decompressor (0 = none).
struct SpriteSampleMovie {
    Movie movie = Movie::None;
    Track track = Track::None;
    Media media = Media::None;
    Handle data = nullptr;

    SpriteSampleMovie(const std::vector<std::vector<uint8_t>>& samples, uint8_t keys, OSType subtype, int width,
                    int height) {
        std::vector<uint8_t> all;
        for (const auto& s : samples) all.insert(all.end(), s.begin(), s.end());
        Handle ref = nullptr;
        HandleFromBytes(all.data(), &data, Size(all.size()));
        DataRefFromHandle(data, &ref);
        movie = MovieNew();
        track = MovieNewTrack(movie, width << 16, height << 16, 0);
        media = TrackNewMedia(track, kSpriteMediaType, 100, ref, kDataRefHandle);
        HandleFree(ref);
        uint8_t description[28] = {};
        const uint32_t descriptionSize = 28;
        std::memcpy(description, &descriptionSize, 4);
        std::memcpy(description + 20, &subtype, 4);
        Handle d = nullptr;
        HandleFromBytes(description, &d, 28);
        int64_t offset = 0;
        for (size_t k = 0; k < samples.size(); ++k) {
            const bool key = (keys >> (k % 8)) & 1;
            MediaAddSampleReference(media, offset, uint32_t(samples[k].size()), 10, d, 1, key ? 0 : kSampleFlagNotKey,
                                    nullptr);
            offset += int64_t(samples[k].size());
        }
        HandleFree(d);
        TrackInsertMedia(track, 0, 0, 10 * TimeValue(samples.size()), kFixedOne);
    }
    void Dispose() {
        if (movie != Movie::None) MovieDispose(movie);
        HandleFree(data);
        movie = Movie::None;
        data = nullptr;
    }
    ~SpriteSampleMovie() { Dispose(); }
    SpriteSampleMovie(const SpriteSampleMovie&) = delete;
    SpriteSampleMovie& operator=(const SpriteSampleMovie&) = delete;
};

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

}  // namespace testsupport
