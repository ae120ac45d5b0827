/*
 * Assembles a movie in memory from raw sample bytes. Each added track gets one handle with its
 * samples laid end to end, a media that reads that handle through a data reference, and one sample
 * reference per sample. An edit then plays the whole media. The builder keeps the data handles
 * until its destructor, which disposes of the movie before freeing them.
 */
#include "host/movie_builder.h"

#include <cstring>

#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/memory.h"

namespace host {

MovieBuilder::MovieBuilder() : movie_(MovieNew()) {}

MovieBuilder::~MovieBuilder() {
    if (movie_ != Movie::None) MovieDispose(movie_);
    for (Handle h : data_) HandleFree(h);
}

// The size goes at byte 0, the format at 4, the data reference index at 14 and the decompressor at
// 20; bytes between these fields stay zero.
std::vector<uint8_t> MovieBuilder::TweenDescription(OSType decompressor) {
    std::vector<uint8_t> d(24, 0);
    const uint32_t size = 24;
    const uint32_t format = FourCharCode("twen");
    const uint16_t dataRefIndex = 1;
    std::memcpy(d.data(), &size, 4);
    std::memcpy(d.data() + 4, &format, 4);
    std::memcpy(d.data() + 14, &dataRefIndex, 2);
    std::memcpy(d.data() + 20, &decompressor, 4);
    return d;
}

Track MovieBuilder::AddTrack(OSType mediaType, TimeScale scale, const std::vector<SampleBytes>& samples,
                             const std::vector<uint8_t>& description) {
    if (movie_ == Movie::None) return Track::None;
    Handle data = HandleAlloc(0);
    if (data == nullptr) return Track::None;
    // Owned by the builder from here on, so the early returns below need not free it.
    data_.push_back(data);
    for (const SampleBytes& s : samples) {
        if (!s.bytes.empty() && HandleAppendBytes(s.bytes.data(), data, static_cast<Size>(s.bytes.size())) != 0) {
            return Track::None;
        }
    }
    Handle ref = nullptr;
    if (DataRefFromHandle(data, &ref) != 0) return Track::None;
    const Track track = MovieNewTrack(movie_, 0, 0, 0);
    const Media media = track == Track::None ? Media::None : TrackNewMedia(track, mediaType, scale, ref, kDataRefHandle);
    // TrackNewMedia keeps its own copy of the reference bytes, so the handle can go whether or not
    // the media was made.
    HandleFree(ref);
    if (media == Media::None) return Track::None;
    Handle desc = nullptr;
    if (HandleFromBytes(description.data(), &desc, static_cast<Size>(description.size())) != 0) return Track::None;
    int64_t offset = 0;
    TimeValue total = 0;
    OSErr e = 0;
    // Offsets follow the order of the append loop above: samples of 10 and 6 bytes start at 0 and
    // 10. Both loops must walk the samples in the same order.
    for (const SampleBytes& s : samples) {
        e = MediaAddSampleReference(media, offset, static_cast<uint32_t>(s.bytes.size()), s.duration, desc, 1,
                                    s.key ? 0 : kSampleFlagNotKey, nullptr);
        if (e != 0) break;
        offset += static_cast<int64_t>(s.bytes.size());
        total += s.duration;
    }
    HandleFree(desc);
    if (e != 0) return Track::None;
    if (total > 0 && TrackInsertMedia(track, 0, 0, total, kFixedOne) != 0) return Track::None;
    return track;
}

}  // namespace host
