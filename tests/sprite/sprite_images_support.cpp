#include "tests/sprite/sprite_images_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/component_registry.h"
#include "host/graphics_importer.h"
#include "host/raster_canvas.h"
#include "platform/data_handlers.h"
#include "platform/graphics_import.h"
#include "platform/memory.h"
#include "platform/offscreens.h"

namespace sprite_test {

TempDir::TempDir() {
    // The process ID keeps test processes running side by side apart, and the serial number keeps
    // folders within one process apart.
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path().string() + "/vmk-sprite-images-" + std::to_string(getpid()) + "-" +
            std::to_string(serial++);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code the removal reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Picture TestPattern(int width, int height) {
    Picture p(width, height, {});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red depends on the column and green on the row, so the pair alone tells pixels
            // apart. Both wrap at 256: red repeats after 128 columns, green after 32 rows. Pixel
            // (2, 1) is 90, 80, (14 + 13) * 9 = 243.
            p.At(x, y) = Rgba8{uint8_t(30 + 30 * x), uint8_t(40 + 40 * y), uint8_t((x * 7 + y * 13) * 9 % 256), 255};
        }
    }
    return p;
}

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write; it
    // also reports bytes that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WriteBmpWithMagick(const Picture& picture, const std::string& type, const std::string& path) {
    // A binary PPM is a text header and three bytes a pixel, simple enough to write by hand; alpha
    // is dropped.
    std::string ppm = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    for (const Rgba8& c : picture.px) ppm += {char(c.r), char(c.g), char(c.b)};
    const std::string source = path + ".ppm";
    if (!WriteFile(source, ppm)) return false;
    // The paths are the test's own, in its temporary folder.
    const std::string command = "convert '" + source + "' -type " + type + " 'BMP3:" + path + "' 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(source.c_str());
    return ok;
}

Picture ReadWithMagick(const std::string& path, int width, int height) {
    const std::string command = "convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    // Raw RGB output carries no dimensions, so the caller must know them: 7 by 5 needs 105 bytes.
    // A failed conversion shows as too few bytes.
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 3);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
    if (got != bytes.size()) return {};
    Picture p(width, height, {});
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = Rgba8{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 255};
    return p;
}

Picture DrawWithImporter(const std::string& path) {
    LoadLibrary();
    Handle ref = nullptr;
    EXPECT_EQ(host::NewFileDataReference(path, &ref), 0);
    ComponentInstance importer = ComponentInstance::None;
    EXPECT_EQ(GraphicsImporterOpenForDataRef(ref, kDataRefTypeURL, &importer, 0), 0);
    HandleFree(ref);
    // The EXPECTs above do not stop the function, so a failed open has to end here.
    if (importer == ComponentInstance::None) return {};
    RectRecord bounds{};
    EXPECT_EQ(GraphicsImporterGetNaturalBounds(importer, &bounds), 0);
    Offscreen off = Offscreen::None;
    EXPECT_EQ(OffscreenNew(&off, 32, &bounds, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GraphicsImporterSetDestination(importer, OffscreenGetPixMap(off)), 0);
    EXPECT_EQ(GraphicsImporterDraw(importer), 0);
    // The drawing is in the offscreen by now, so the importer can go before the pixels are read;
    // the offscreen must stay until they have been copied to the canvas.
    ComponentClose(importer);
    host::RgbaCanvas canvas;
    host::ReadPixMapArea(*OffscreenGetPixMap(off), nullptr, &canvas);
    OffscreenFree(off);
    Picture p(canvas.Width(), canvas.Height(), {});
    p.px = canvas.px;
    return p;
}

bool SetBase(SpriteMovie& movie, const std::string& samplePath, const Bytes& keyFrame, OSType type) {
    // The file is written first, so that the alias or URL made next names something that exists.
    if (!WriteFile(samplePath, std::string(keyFrame.begin(), keyFrame.end()))) return false;
    Handle ref = nullptr;
    if (type == kDataRefAlias) {
        const FileSpec file{samplePath.c_str()};
        if (AliasFromFileSpec(&file, &ref) != 0) return false;
    } else if (DataRefFromUrl(samplePath.c_str(), &ref) != 0) {
        return false;
    }
    const OSErr e = MovieSetBaseDataRef(movie.movie, ref, type);
    HandleFree(ref);
    return e == 0;
}

// ---- The lying importer --------------------------------------------------------------

namespace {

struct FakeState {
    char magic[4];
    uint32_t offset, size;
    int locations = 0;
    Handle data = nullptr;
};
// The dispatch function ignores its storage argument and finds its answers here.
FakeState g_fake;

ComponentResult FakeDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
    case ComponentRequestOpen:
    // Opening and closing both forget the data handle, so none is carried from one instance to the
    // next.
    case ComponentRequestClose:
        g_fake.data = nullptr;
        return 0;
    // The reference is a handle whose contents are another handle, the one with the data. The size
    // is checked before that inner handle is copied out.
    case GraphicsImportRequestSetDataReference: {
        const auto ref = FromParameterSlot<Handle>(p->params[0]);
        if (FromParameterSlot<OSType>(p->params[1]) != kDataRefTypeHandle || HandleGetSize(ref) < Size(sizeof(Handle))) {
            return ErrDataRefTypeUnknown;
        }
        std::memcpy(&g_fake.data, *ref, sizeof(Handle));
        return 0;
    }
    case GraphicsImportRequestValidate: {
        auto* valid = FromParameterSlot<uint8_t*>(p->params[0]);
        *valid = g_fake.data != nullptr && HandleGetSize(g_fake.data) >= 4 &&
                 std::memcmp(*g_fake.data, g_fake.magic, 4) == 0;
        return 0;
    }
    case GraphicsImportRequestDescribeImage: {
        auto* out = FromParameterSlot<ImageFormatHandle*>(p->params[0]);
        *out = HandleAllocClear(kImageFormatRecordSize);
        auto* d = reinterpret_cast<ImageFormatRecord*>(**out);
        d->recordSize = kImageFormatRecordSize;
        d->codecType = FourCharCode("raw ");
        d->width = d->height = 1;
        d->depth = 32;
        return 0;
    }
    case GraphicsImportRequestGetDataLocation: {
        // Counted even if the caller passes null for both answers, so a test can tell that the
        // question was asked.
        ++g_fake.locations;
        if (auto* o = FromParameterSlot<uint32_t*>(p->params[0])) *o = g_fake.offset;
        if (auto* s = FromParameterSlot<uint32_t*>(p->params[1])) *s = g_fake.size;
        return 0;
    }
    default:
        return ErrUnimplementedSelector;
    }
}

}  // namespace

FakeImporter::FakeImporter(const char magic[4], uint32_t offset, uint32_t size) {
    LoadLibrary();
    // The state is filled before the component is registered, since it can be called from then on.
    // Exactly four bytes are taken, with no terminator.
    std::memcpy(g_fake.magic, magic, 4);
    g_fake.offset = offset;
    g_fake.size = size;
    g_fake.locations = 0;
    host::ComponentRegistration r;
    r.description = {kGraphicsImporterComponentType, FourCharCode("liar"), FourCharCode("test"), 0, 0};
    r.name = "Lying graphics importer";
    r.entry = &FakeDispatch;
    component_ = host::RegisterComponent(r);
    EXPECT_NE(component_, Component::None);
}

FakeImporter::~FakeImporter() { host::UnregisterComponent(component_); }

int FakeImporter::Locations() const { return g_fake.locations; }

}  // namespace sprite_test
