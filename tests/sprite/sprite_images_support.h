// What the tests of images by reference share: a temporary folder, BMP files
// written and read back by ImageMagick, the library's BMP importer drawing a
// file, a movie whose base location is a file in the folder, and a graphics
// importer that lies about where its pixels lie.
#pragma once

#include <string>

#include "tests/sprite/sprite_test_support.h"

namespace sprite_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A picture of distinct colours, so that a pixel out of place shows.
Picture TestPattern(int width, int height);

// ImageMagick writes the picture as a BMP of the type ("TrueColor",
// "Palette"); false when it fails.
bool WriteBmpWithMagick(const Picture& picture, const std::string& type, const std::string& path);
// ImageMagick's reading of a file (an empty picture when it fails).
Picture ReadWithMagick(const std::string& path, int width, int height);
// The library's BMP importer drawing the file into a 32-bit offscreen.
Picture DrawWithImporter(const std::string& path);

// Writes the key frame to `samplePath` and makes it the movie's base
// location, as a reference of the type ('alis' or 'url ').
bool SetBase(SpriteMovie& movie, const std::string& samplePath, const Bytes& keyFrame, OSType type);

// A graphics importer ('grip'/'liar') that takes data beginning with the
// magic, describes a 1x1 raw image and answers the location given, for as
// long as it lives.
class FakeImporter {
public:
    FakeImporter(const char magic[4], uint32_t offset, uint32_t size);
    ~FakeImporter();
    FakeImporter(const FakeImporter&) = delete;
    FakeImporter& operator=(const FakeImporter&) = delete;
    int Locations() const;   // how often the location was asked for

private:
    Component component_;
};

}  // namespace sprite_test
