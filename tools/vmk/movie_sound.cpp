/*
 * Collects what a sound decompressor needs from a movie's first enabled sound track.
 * ReadMovieSound takes the format fields and the 'wave' atoms from the sample description, then
 * opens the media's data reference and appends the bytes of each sample run, in order, to one
 * buffer. A failure returns false with a message, and the output may then be partly filled.
 */
#include "tools/vmk/movie_sound.h"

#include <cstring>

#include "platform/data_handlers.h"
#include "platform/memory.h"

namespace vmk {
namespace {

// Atom sizes are big-endian whatever the host is, while the description's own fields are copied in
// host order.
uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

Track FirstSoundTrack(Movie movie) {
    for (int32_t i = 1; i <= MovieCountTracks(movie); ++i) {
        const Track t = MovieGetIndexedTrack(movie, i);
        OSType type = 0;
        MediaGetHandlerDescription(TrackGetMedia(t), &type, nullptr, nullptr);
        if (type == kSoundMediaType && TrackIsEnabled(t)) return t;
    }
    return Track::None;
}

}  // namespace

// The shift is unsigned, so a rate with bit 31 set stays positive: 0xBB800000 gives 48000.
uint32_t SoundDescriptionRate(uint32_t fixedRate) { return fixedRate >> 16; }

bool ReadMovieSound(Movie movie, MovieSound* out, std::string* error, void (*progress)(void*, int, int),
                    void* context) {
    *out = {};
    const Track track = FirstSoundTrack(movie);
    if (track == Track::None) {
        *error = "the movie has no sound track";
        return false;
    }
    const Media media = TrackGetMedia(track);
    Handle description = HandleAlloc(0);
    if (description == nullptr || MediaGetSampleDescription(media, 1, description) != 0 ||
        HandleGetSize(description) < 52) {
        HandleFree(description);
        *error = "the sound track has no sound description";
        return false;
    }
    const uint8_t* d = *description;
    const Size size = HandleGetSize(description);
    uint16_t channels = 0;
    int16_t kind = 0;
    uint32_t fixedRate = 0;
    std::memcpy(&out->format, d + 4, 4);
    std::memcpy(&channels, d + 24, 2);
    std::memcpy(&out->bitsPerSample, d + 26, 2);
    std::memcpy(&kind, d + 28, 2);
    std::memcpy(&fixedRate, d + 32, 4);
    std::memcpy(&out->bytesPerPacket, d + 40, 4);
    out->channels = channels;
    out->compressionKind = kind;
    // Rates of 32768 Hz and more keep their top bit in bit 31.
    out->sampleRate = static_cast<uint32_t>(MediaGetTimeScale(media));
    // An atom's size includes its 8-byte header, so the contents run from byte 60 to 52 +
    // waveSize; a size of 50 gives 42 bytes. Sizes below 8 or beyond the description's end leave
    // waveAtoms empty.
    const uint32_t waveSize = size >= 60 ? LoadBE32(d + 52) : 0;
    if (waveSize >= 8 && waveSize <= static_cast<uint32_t>(size - 52)) {
        out->waveAtoms.assign(d + 60, d + 52 + waveSize);
    }
    // d points into this handle, so it must not be used from here on.
    HandleFree(description);

    Handle ref = nullptr;
    OSType refType = 0;
    if (MediaGetDataRef(media, &ref, &refType) != 0) {
        *error = "the sound track has no data reference";
        return false;
    }
    ComponentInstance handler = ComponentInstance::None;
    OSErr e = DataHandlerOpenForDataRef(ref, refType, nullptr, TimeBase::None, 1, &handler);
    HandleFree(ref);
    if (e == 0) e = static_cast<OSErr>(DataHandlerStartReading(handler));
    const int32_t runs = MediaCountSampleRuns(media);
    // e keeps the first error, from opening or from a run, and ends the loop.
    for (int32_t i = 1; e == 0 && i <= runs; ++i) {
        SampleReferenceRecord run{};
        int32_t descriptionIndex = 0;
        e = MediaGetSampleRun(media, i, &run, &descriptionIndex);
        if (e != 0) break;
        const size_t at = out->data.size();
        // The buffer grows before its address is taken for the read, because resizing may move it.
        out->data.resize(at + run.dataSize);
        const int64_t offset = run.dataOffset;
        e = static_cast<OSErr>(DataHandlerReadAt64(handler, out->data.data() + at, &offset, run.dataSize));
        if (kind == -2 && run.numberOfSamples > 0) {
            // The run's bytes are split evenly: 834 bytes in 2 samples give two packets of 417.
            for (uint32_t k = 0; k < run.numberOfSamples; ++k) out->packetSizes.push_back(run.dataSize / run.numberOfSamples);
        }
        if (progress != nullptr) progress(context, i, runs);
    }
    // Closed before the error is looked at, so that a failed read releases the handler too.
    if (handler != ComponentInstance::None) ComponentClose(handler);
    if (e != 0) {
        *error = "the sound data can't be read (error " + std::to_string(e) + ")";
        return false;
    }
    out->samples = MediaGetSampleCount(media);
    return true;
}

}  // namespace vmk
