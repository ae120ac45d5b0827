// Helpers of the AVI importer's tests: the importer opened through the
// component services, files imported from bytes through a handle reference,
// and the frames of a movie's video track drawn through the framework's
// decompression path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tests/import/import_test_support.h"

namespace avitest {

inline constexpr OSType kAviImporterSubType = FourCharCode("AVI ");
inline constexpr const char* kFixtureDir = IMPORT_TEST_DATA_DIR "/avi";

class AviImporter {
public:
    AviImporter();
    ~AviImporter();
    AviImporter(const AviImporter&) = delete;
    AviImporter& operator=(const AviImporter&) = delete;
    ComponentInstance instance() const { return instance_; }

private:
    ComponentInstance instance_ = ComponentInstance::None;
};

// Imports the bytes through request 16 on a 'hndl' reference.
importtest::ImportOutcome ImportAviBytes(ComponentInstance importer, const std::vector<uint8_t>& bytes, Movie movie,
                                         uint32_t inFlags = 0, TimeValue time = 0);

// The track of the media type (None when there is none).
Track TrackOfType(Movie movie, OSType type);
// The image description of the video track's first sample description.
ImageFormatRecord VideoRecord(Movie movie);
// The extension's bytes of the video track's sample description (the last
// one with index 0; empty when absent).
std::vector<uint8_t> VideoExtension(Movie movie, OSType type, int32_t index = 1);

// Every frame of the video track in display order (a sample lasting n
// frames given n times), drawn into a destination of the format: pixels
// rows top-down, width x bytes per pixel each.
std::vector<std::vector<uint8_t>> DrawFrames(Movie movie, PixelFormat format, int bytesPerPixel);

std::string FixturePath(const std::string& name);

}  // namespace avitest
