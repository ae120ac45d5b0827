/*
 * Decodes a movie's first enabled video track and hands its pictures to a callback. DrawMovieVideo
 * finds the shortest sample duration, sets up one pixel buffer, opens the media's data and then
 * walks the sample runs, decompressing each sample into that same buffer. Samples must be decoded
 * in order, since a frame may change only part of the picture left by the one before. The callback
 * sees the shared buffer itself, so a caller that wants to keep a picture has to copy it before
 * returning.
 */
#include "tools/vmk/movie_video.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/codec_driver.h"
#include "platform/data_handlers.h"
#include "platform/memory.h"
#include "tools/vmk/commands.h"

namespace vmk {
namespace {

Track FirstVideoTrack(Movie movie) {
    for (int32_t i = 1; i <= MovieCountTracks(movie); ++i) {
        const Track t = MovieGetIndexedTrack(movie, i);
        OSType type = 0;
        MediaGetHandlerDescription(TrackGetMedia(t), &type, nullptr, nullptr);
        if (type == kVideoMediaType && TrackIsEnabled(t)) return t;
    }
    return Track::None;
}

// Frees the handle on every way out; DrawMovieVideo has many early returns after its handles are
// allocated.
struct HandleOwner {
    Handle h = nullptr;
    ~HandleOwner() { HandleFree(h); }
};

// Closes the data handler if it was opened. In DrawMovieVideo it is declared after the data
// reference's owner, so it is closed before that reference is freed.
struct HandlerOwner {
    ComponentInstance h = ComponentInstance::None;
    ~HandlerOwner() {
        if (h != ComponentInstance::None) ComponentClose(h);
    }
};

std::string Text(int32_t value) { return std::to_string(value); }

}  // namespace

bool MovieHasVideo(Movie movie) { return FirstVideoTrack(movie) != Track::None; }

bool DrawMovieVideo(Movie movie, PixelFormat format, const std::function<bool(const MovieFrame&)>& each,
                    std::string* error, const std::function<void(int, int)>& progress) {
    const Track track = FirstVideoTrack(movie);
    if (track == Track::None) {
        *error = "the movie has no video track";
        return false;
    }
    const Media media = TrackGetMedia(track);
    const int32_t runs = MediaCountSampleRuns(media);
    // The frame duration: the shortest sample's (longer ones stand for
    // frames that repeat).
    uint32_t frameDuration = 0;
    for (int32_t i = 1; i <= runs; ++i) {
        SampleReferenceRecord run{};
        if (MediaGetSampleRun(media, i, &run, nullptr) != 0) break;
        // Durations of zero are passed over, since the result is used as a divisor later. If no
        // sample has a duration, frameDuration stays 0 and each sample counts as one frame.
        if (run.durationPerSample > 0 && (frameDuration == 0 || run.durationPerSample < frameDuration)) {
            frameDuration = run.durationPerSample;
        }
    }
    HandleOwner description;
    description.h = HandleAlloc(0);
    if (description.h == nullptr || MediaGetSampleDescription(media, 1, description.h) != 0 ||
        HandleGetSize(description.h) < kImageFormatRecordSize) {
        *error = "the video track has no image description";
        return false;
    }
    ImageFormatRecord record;
    std::memcpy(&record, *description.h, sizeof record);
    const int width = record.width;
    const int height = record.height;
    if (width < 1 || height < 1) {
        *error = "the video track's pictures have no size";
        return false;
    }
    // Depths 9 to 16 are drawn in 16 bits. Depths of 8 or less go to 32, so that colours from a
    // table aren't reduced.
    if (format == 0) format = record.depth <= 16 && record.depth > 8 ? PixelFormat(16) : PixelFormat(32);
    const int pixelSize = format == 16 ? 16 : 32;
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 16 bits take 10 bytes and get 12.
    const uint32_t rowBytes = static_cast<uint32_t>(((width * pixelSize / 8) + 3) & ~3);
    // Zeroed at the start, so areas that no frame has drawn yet hold zeros and not stray memory.
    // The deleter is free because the memory comes from calloc.
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(height), 1)), &std::free);
    if (pixels == nullptr) {
        *error = "out of memory for the destination";
        return false;
    }
    PixelMapRecord destination{};
    destination.baseAddress = pixels.get();
    destination.rowBytes = rowBytes;
    destination.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    destination.pixelSize = static_cast<int16_t>(pixelSize);
    destination.pixelFormat = format;

    HandleOwner ref;
    OSType refType = 0;
    HandlerOwner handler;
    if (MediaGetDataRef(media, &ref.h, &refType) != 0 ||
        DataHandlerOpenForDataRef(ref.h, refType, nullptr, TimeBase::None, 1, &handler.h) != 0 ||
        DataHandlerStartReading(handler.h) != 0) {
        *error = "the video data can't be read";
        return false;
    }
    // Declared after the pixels and the destination, so it is destroyed while both still exist.
    host::DecompressSequence sequence;
    int32_t currentDescription = 0;
    std::vector<uint8_t> data;
    int number = 0;
    for (int32_t i = 1; i <= runs; ++i) {
        SampleReferenceRecord run{};
        int32_t descriptionIndex = 0;
        if (MediaGetSampleRun(media, i, &run, &descriptionIndex) != 0) break;
        // Runs that share a description continue the same sequence. The first description begins
        // it with the destination; a later one only replaces the description, so the picture drawn
        // so far stays in place.
        if (descriptionIndex != currentDescription) {
            if (MediaGetSampleDescription(media, descriptionIndex, description.h) != 0) {
                *error = "sample description " + Text(descriptionIndex) + " can't be read";
                return false;
            }
            const ComponentResult r = sequence.Active() ? sequence.SetDescription(description.h)
                                                        : sequence.Begin(description.h, destination);
            if (r != 0) {
                // The handle now holds the description that failed, which may not be the first
                // one, so the record is copied again to name the right codec type.
                std::memcpy(&record, *description.h, sizeof record);
                if (r == ErrComponentNotFound) {
                    *error = "no image decompressor for codec type " + FourCCText(record.codecType);
                } else {
                    *error = "cannot start decoding " + FourCCText(record.codecType) + ": error " + Text(r);
                }
                return false;
            }
            currentDescription = descriptionIndex;
        }
        const uint32_t count = run.numberOfSamples;
        // The samples of a run are taken to be of equal size, so dividing gives each one's share.
        const uint32_t size = count > 0 ? run.dataSize / count : 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (size > 0) {
                data.resize(size);
                // Samples lie back to back within the run: with an offset of 1000 and a size of
                // 300, the third (k = 2) starts at 1600. The product is taken in 64 bits so that
                // it can't overflow 32.
                const int64_t offset = run.dataOffset + int64_t{size} * k;
                if (DataHandlerReadAt64(handler.h, data.data(), &offset, size) != 0) {
                    *error = "frame " + Text(number + 1) + " can't be read";
                    return false;
                }
                if (ComponentResult r = sequence.DecompressFrame(data.data(), size); r != 0) {
                    *error = "cannot decode frame " + Text(number + 1) + ": error " + Text(r);
                    return false;
                }
            }
            // Rounds to the nearest number of frames, and at least one. With a frame duration of
            // 20, a sample of 60 gives (60 + 10) / 20 = 3 and one of 49 gives 2.
            const uint32_t repeats =
                frameDuration > 0 ? std::max<uint32_t>(1, (run.durationPerSample + frameDuration / 2) / frameDuration) : 1;
            for (uint32_t n = 0; n < repeats; ++n) {
                ++number;
                // The caller stopping early is not an error, so the result is true and `error` is
                // left alone.
                if (!each(MovieFrame{&destination, format, width, height, number})) return true;
            }
        }
        if (progress) progress(i, runs);
    }
    return true;
}

}  // namespace vmk
