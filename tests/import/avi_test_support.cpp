/*
 * Opens the AVI importer for a test, feeds it files held in memory, and reads back from the movie
 * what the tests compare: tracks, image descriptions, their extensions and drawn pixels. The
 * component library must be loaded before the importer can be opened, so the constructor does both
 * in that order. The description readers find their track by media type and give a zeroed or empty
 * result when it is missing, which a test sees as a mismatch.
 */
#include "tests/import/avi_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/data_handlers.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tools/vmk/movie_video.h"

namespace avitest {

AviImporter::AviImporter() {
    importtest::LoadLibrary();
    EXPECT_EQ(ComponentOpenDefaultOut(kMovieImporterType, kAviImporterSubType, &instance_), 0);
}

AviImporter::~AviImporter() {
    // The open may have failed, which leaves no instance to close.
    if (instance_ != ComponentInstance::None) ComponentClose(instance_);
}

importtest::ImportOutcome ImportAviBytes(ComponentInstance importer, const std::vector<uint8_t>& bytes, Movie movie,
                                         uint32_t inFlags, TimeValue time) {
    importtest::ImportOutcome o;
    Handle data = nullptr;
    EXPECT_EQ(HandleFromBytes(bytes.data(), &data, static_cast<Size>(bytes.size())), 0);
    Handle ref = nullptr;
    EXPECT_EQ(DataRefFromHandle(data, &ref), 0);
    o.result = MovieImporterFromDataRef(importer, ref, kDataRefHandle, movie, Track::None, &o.track, time,
                                        &o.duration, inFlags, &o.outFlags);
    // The reference and the data are separate handles, and both are freed here; only the movie and
    // the outcome outlive the call.
    HandleFree(ref);
    HandleFree(data);
    return o;
}

Track TrackOfType(Movie movie, OSType type) {
    for (int32_t i = 1; i <= MovieCountTracks(movie); ++i) {
        const Track t = MovieGetIndexedTrack(movie, i);
        OSType have = 0;
        MediaGetHandlerDescription(TrackGetMedia(t), &have, nullptr, nullptr);
        if (have == type) return t;
    }
    return Track::None;
}

ImageFormatRecord VideoRecord(Movie movie) {
    ImageFormatRecord r{};
    const Track t = TrackOfType(movie, kVideoMediaType);
    Handle d = HandleAlloc(0);
    if (t != Track::None && MediaGetSampleDescription(TrackGetMedia(t), 1, d) == 0 &&
        HandleGetSize(d) >= kImageFormatRecordSize) {
        std::memcpy(&r, *d, sizeof r);
    }
    HandleFree(d);
    return r;
}

std::vector<uint8_t> VideoExtension(Movie movie, OSType type, int32_t index) {
    std::vector<uint8_t> out;
    const Track t = TrackOfType(movie, kVideoMediaType);
    Handle d = HandleAlloc(0);
    // Descriptions count from 1, so the count is also the index of the last one.
    if (t != Track::None && index == 0) index = MediaGetSampleDescriptionCount(TrackGetMedia(t));
    if (t != Track::None && MediaGetSampleDescription(TrackGetMedia(t), index, d) == 0) {
        Handle ext = nullptr;
        if (ImageDescGetExtension(d, &ext, type, 1) == 0) {
            out.assign(*ext, *ext + HandleGetSize(ext));
            HandleFree(ext);
        }
    }
    HandleFree(d);
    return out;
}

std::vector<std::vector<uint8_t>> DrawFrames(Movie movie, PixelFormat format, int bytesPerPixel) {
    std::vector<std::vector<uint8_t>> frames;
    std::string error;
    const bool ok = vmk::DrawMovieVideo(
        movie, format,
        [&](const vmk::MovieFrame& f) {
            std::vector<uint8_t> rows;
            // The row stride shares its field with flag bits, which must be cleared before it is
            // used to step from row to row.
            const uint32_t rowBytes = f.pixels->rowBytes & ~kPixMapRowBytesFlags;
            for (int y = 0; y < f.height; ++y) {
                const uint8_t* row = f.pixels->baseAddress + size_t(y) * rowBytes;
                // Copies only the visible pixels, so padding at the end of a row does not enter
                // the comparison.
                rows.insert(rows.end(), row, row + size_t(f.width) * bytesPerPixel);
            }
            frames.push_back(std::move(rows));
            return true;
        },
        &error);
    EXPECT_TRUE(ok) << error;
    return frames;
}

std::string FixturePath(const std::string& name) { return std::string(kFixtureDir) + "/" + name; }

}  // namespace avitest
