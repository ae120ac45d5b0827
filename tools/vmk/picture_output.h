// Where the pictures a command draws go. One table of output kinds, chosen
// from the -o value, serves every command that writes pictures (decode,
// import-image, transition):
//
//   -o NAME.raw       the pixels as stored, rows packed top-down; a name
//                     without %d gathers every frame into one file
//   -o NAME.png       a PNG; a name without %d holds the last frame
//   -o NAME%03d.png   (or .raw) one file a frame, numbered from 1
//   -o md5            no file: a line "frame N: <md5>" a frame on standard
//                     output, the digest of the frame's raw bytes, for a
//                     quick comparison of two runs
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/png_io.h"

namespace vmk {

enum class PictureOutputKind { Raw, Png, Md5 };

// A row of the table: how the kind is named and what it takes.
struct PictureOutputKindInfo {
    PictureOutputKind kind;
    const char* extension;   // the name's extension, or nullptr
    const char* wholeName;   // the whole -o value, or nullptr
    bool takesFileName;      // a path, possibly with a %d
};

// The kinds, in the order the usage names them.
const std::vector<PictureOutputKindInfo>& PictureOutputKinds();

// Bit masks of the kinds a command accepts.
inline constexpr uint32_t KindBit(PictureOutputKind kind) { return 1u << uint32_t(kind); }
inline constexpr uint32_t kAllPictureKinds =
    KindBit(PictureOutputKind::Raw) | KindBit(PictureOutputKind::Png) | KindBit(PictureOutputKind::Md5);

// One drawn picture as the command holds it.
struct FramePicture {
    const uint8_t* base = nullptr;
    uint32_t rowBytes = 0;
    PixelFormat format = 32;
    int width = 0;
    int height = 0;
    // The destination's colour table for indexed formats.
    const std::vector<PaletteEntry>* palette = nullptr;
    // Written to PNG without its alpha channel (32-bit A, R, G, B pictures
    // whose alpha means nothing).
    bool opaque = false;
};

// The packed bytes of a picture: what .raw writes and md5 digests.
std::vector<uint8_t> PackedPicture(const FramePicture& picture);

// The 32 lower-case hexadecimal digits of the MD5 digest of the bytes.
std::string Md5Hex(const std::vector<uint8_t>& bytes);

class PictureOutput {
public:
    // Reads the -o value; false with a message when it names no kind the
    // command accepts or holds a % other than one %d.
    bool Parse(const std::string& text, uint32_t acceptedKinds, std::string* error);
    PictureOutputKind Kind() const { return kind_; }
    // One output a frame: a file name with %d, or md5.
    bool PerFrame() const { return kind_ == PictureOutputKind::Md5 || name_.PerFrame(); }
    const std::string& Text() const { return name_.Text(); }

    // Frame `number` (from 1) is drawn: written now when the output is per
    // frame, else kept for Finish.
    bool Frame(int number, const FramePicture& picture, std::string* error);
    // Writes what a single-file output gathered (the last frame for PNG,
    // every frame for raw).
    bool Finish(std::string* error);

private:
    bool WriteFile(const std::string& path, const FramePicture& picture, std::string* error) const;

    PictureOutputKind kind_ = PictureOutputKind::Png;
    OutputName name_;
    std::vector<uint8_t> gathered_;   // raw bytes of every frame, for one .raw file
    FramePicture last_;
    bool haveLast_ = false;
};

}  // namespace vmk
