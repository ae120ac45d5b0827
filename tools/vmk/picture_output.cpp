/*
 * Takes the pictures a command draws and turns them into files or digest lines, as the -o value
 * asks. Parse must succeed first: it picks the kind from the table and resets what an earlier run
 * gathered. Frame then either delivers a picture at once (numbered files and md5) or keeps it, raw
 * bytes being collected and a PNG remembered as the latest picture. Finish writes what was kept
 * and does nothing for outputs delivered frame by frame. Raw files and digests share the same
 * packed bytes, so a digest equals that of the matching raw file.
 */
#include "tools/vmk/picture_output.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "host/pixel_convert.h"
#include "tools/vmk/png_pixels.h"

namespace vmk {

const std::vector<PictureOutputKindInfo>& PictureOutputKinds() {
    static const std::vector<PictureOutputKindInfo> kinds = {
        {PictureOutputKind::Raw, "raw", nullptr, true},
        {PictureOutputKind::Png, "png", nullptr, true},
        {PictureOutputKind::Md5, nullptr, "md5", false},
    };
    return kinds;
}

// Copies the pixel bytes of each row and leaves out the padding up to rowBytes, so equal pictures
// give equal bytes whatever their row stride. With a stride of 16 and 12 packed bytes, the last 4
// of each row are dropped.
std::vector<uint8_t> PackedPicture(const FramePicture& p) {
    std::vector<uint8_t> bytes;
    AppendPackedRows(p.base, p.rowBytes, host::PackedRowBytes(p.format, p.width), p.height, &bytes);
    return bytes;
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // An empty string is the failure signal; a digest that was computed is never empty, and Frame
    // relies on that.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

namespace {

// What the accepted kinds' names must be, for a message: "end in .raw or
// .png, or be md5".
std::string AcceptedNames(uint32_t accepted) {
    std::string extensions, wholeNames;
    for (const PictureOutputKindInfo& k : PictureOutputKinds()) {
        if ((accepted & KindBit(k.kind)) == 0) continue;
        // Each accepted kind goes to one of two lists, by extension or by whole name. Raw and Md5
        // together give "end in .raw, or be md5".
        std::string& list = k.extension != nullptr ? extensions : wholeNames;
        if (!list.empty()) list += " or ";
        list += k.extension != nullptr ? std::string(".") + k.extension : std::string(k.wholeName);
    }
    if (wholeNames.empty()) return "end in " + extensions;
    if (extensions.empty()) return "be " + wholeNames;
    return "end in " + extensions + ", or be " + wholeNames;
}

// An RGB PNG of 32-bit A, R, G, B pixels, alpha dropped.
PngImage OpaquePng(const FramePicture& p) {
    PngImage png;
    png.width = p.width;
    png.height = p.height;
    png.kind = PngKind::Rgb;
    png.pixels.reserve(size_t(p.width) * size_t(p.height) * 3);
    std::vector<host::Rgba8> line(static_cast<size_t>(p.width));
    for (int y = 0; y < p.height; ++y) {
        // The depth is fixed at 32 whatever p.format says, so the opaque flag may be set for
        // 32-bit A, R, G, B pictures only.
        host::ReadPixelRow(p.base + size_t(y) * p.rowBytes, kPixelDepth32, p.width, {}, line.data());
        for (const host::Rgba8& c : line) png.pixels.insert(png.pixels.end(), {c.r, c.g, c.b});
    }
    return png;
}

}  // namespace

bool PictureOutput::Parse(const std::string& text, uint32_t accepted, std::string* error) {
    gathered_.clear();
    haveLast_ = false;
    const std::string expected = "output name '" + text + "' must " + AcceptedNames(accepted);
    // Whole names are tried before the text is treated as a file name, as "md5" has no extension
    // and would fail the second loop. The kind changes only when a match is found.
    for (const PictureOutputKindInfo& k : PictureOutputKinds()) {
        if ((accepted & KindBit(k.kind)) == 0 || k.wholeName == nullptr || text != k.wholeName) continue;
        kind_ = k.kind;
        name_.Parse(text);
        return true;
    }
    if (!name_.Parse(text)) {
        *error = "output name '" + text + "' may hold one %d and nothing else with %";
        return false;
    }
    const std::string extension = name_.Extension();
    for (const PictureOutputKindInfo& k : PictureOutputKinds()) {
        if ((accepted & KindBit(k.kind)) == 0 || k.extension == nullptr || extension != k.extension) continue;
        kind_ = k.kind;
        return true;
    }
    *error = expected;
    return false;
}

// Reached for Raw and Png only: Frame answers Md5 itself, and Finish returns early for it.
bool PictureOutput::WriteFile(const std::string& path, const FramePicture& p, std::string* error) const {
    if (kind_ == PictureOutputKind::Raw) {
        const std::vector<uint8_t> bytes = PackedPicture(p);
        return WriteWholeFile(path, bytes.data(), bytes.size(), error);
    }
    static const std::vector<PaletteEntry> kNoPalette;
    // The opaque flag affects the PNG alone; raw files and digests keep the alpha bytes as stored.
    const PngImage png = p.opaque ? OpaquePng(p)
                                  : PixelsToPng(p.base, p.rowBytes, p.format, p.width, p.height,
                                                p.palette != nullptr ? *p.palette : kNoPalette);
    return WritePng(path, png, error);
}

bool PictureOutput::Frame(int number, const FramePicture& picture, std::string* error) {
    switch (kind_) {
        case PictureOutputKind::Md5: {
            const std::string digest = Md5Hex(PackedPicture(picture));
            if (digest.empty()) {
                *error = "cannot compute the MD5 digest of frame " + std::to_string(number);
                return false;
            }
            std::printf("frame %d: %s\n", number, digest.c_str());
            return true;
        }
        case PictureOutputKind::Raw:
        case PictureOutputKind::Png:
            if (name_.PerFrame()) return WriteFile(name_.ForFrame(number), picture, error);
            if (kind_ == PictureOutputKind::Raw) {
                const std::vector<uint8_t> bytes = PackedPicture(picture);
                // Every frame's bytes stay in memory until Finish, so the size grows with the
                // number of frames.
                gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
            }
            // This copies the description, not the pixels: base and palette still point to the
            // caller's memory, which must stay valid and unchanged until Finish.
            last_ = picture;
            haveLast_ = true;
            return true;
    }
    return true;
}

bool PictureOutput::Finish(std::string* error) {
    if (PerFrame()) return true;
    // A single-file name has no %d, so the frame number passed here has nothing to fill in.
    const std::string path = name_.ForFrame(0);
    if (kind_ == PictureOutputKind::Raw) return WriteWholeFile(path, gathered_.data(), gathered_.size(), error);
    // A run without frames leaves no PNG behind and still succeeds, while the raw branch above
    // passes on zero bytes.
    if (!haveLast_) return true;
    return WriteFile(path, last_, error);
}

}  // namespace vmk
