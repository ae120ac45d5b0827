// vmk decode: compressed frames, in order, through the framework's
// decompression path into one destination, written as raw pixels, PNG or
// a digest a frame (tools/vmk/picture_output.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/image_description.h"
#include "host/codec_driver.h"
#include "host/imaging_hooks.h"
#include "host/pixel_convert.h"
#include "host/standins.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/palette_file.h"
#include "tools/vmk/picture_output.h"
#include "tools/vmk/png_pixels.h"

namespace vmk {
namespace {

// The destination's pixels are held in one block of at most this size.
constexpr uint64_t kMaxDestinationBytes = uint64_t(1) << 30;

// The command line is parsed into one struct, checked as a whole, and then drives a single run
// that turns compressed frames into pictures. The run builds an image description from the codec
// type, size and depth, allocates one block of destination pixels, and begins a decompression
// sequence that ties the two together. Frames are decoded in argument order into that same block,
// and the picture is handed to the output after each one, before the next decode can change it.
// Errors travel back as an exit status, with the message already given to Complain.
struct DecodeArguments {
    OSType codecType = 0;
    long width = 0;
    long height = 0;
    long depth = 0;
    PixelFormat format = 32;
    std::string palettePath;
    int scale = 1;
    PictureOutput output;
    // Set by -o, so that a missing option can be told apart once the loop over the arguments is
    // done.
    bool haveOutput = false;
    std::vector<std::string> frames;
    bool quiet = false;
};

int UsageError(const std::string& message) { return Complain("decode", kExitUsage, message); }
int Failure(const std::string& message) { return Complain("decode", kExitFailure, message); }

// 0 when the arguments are complete, else the exit status (the message is out).
int ParseArguments(const std::vector<std::string>& args, DecodeArguments* a) {
    bool haveCodec = false, haveSize = false, haveDepth = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "-c" || arg == "-s" || arg == "-d" || arg == "-f" || arg == "--palette" ||
                                arg == "--scale" || arg == "-o";
        // Checked before the value is fetched, so the args[++i] below cannot run past the end when
        // the option comes last.
        if (takesValue && i + 1 >= args.size()) return UsageError(arg + " needs a value");
        // Stepping i here makes the loop skip the value, so a value that begins with a dash is not
        // taken for an option.
        const std::string value = takesValue ? args[++i] : std::string();
        if (arg == "-c") {
            if (!ParseCodecType(value, &a->codecType)) return UsageError("codec type '" + value + "' is not 1 to 4 characters");
            haveCodec = true;
        } else if (arg == "-s") {
            // The limit of 32767 is the largest int16_t, the type that holds width and height in
            // the description record and in the destination's bounds.
            if (!ParseSize(value, 32767, &a->width, &a->height)) return UsageError("size '" + value + "' is not WxH (1 to 32767 each)");
            haveSize = true;
        } else if (arg == "-d") {
            // The range check alone is not enough: 9 lies between 1 and 40 but is not an accepted
            // depth, so the second test turns it down.
            if (!ParseInteger(value, 1, 40, &a->depth) || !IsImageDescriptionDepth(a->depth)) {
                return UsageError("depth '" + value + "' is not 1, 2, 4, 8, 16, 24, 32, 33, 34, 36 or 40");
            }
            haveDepth = true;
        } else if (arg == "-f") {
            if (!ParsePixelFormat(value, &a->format)) return UsageError("unknown pixel format '" + value + "'");
        } else if (arg == "--palette") {
            a->palettePath = value;
        } else if (arg == "--scale") {
            if (value != "1" && value != "2") return UsageError("--scale takes 1 or 2, not '" + value + "'");
            a->scale = value == "2" ? 2 : 1;
        } else if (arg == "-o") {
            std::string why;
            if (!a->output.Parse(value, kAllPictureKinds, &why)) return UsageError(why);
            a->haveOutput = true;
        } else if (arg == "--quiet") {
            // A lone "-" is one character long, so it passes the option test below and is taken as
            // a frame name.
            a->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            a->frames.push_back(arg);
        }
    }
    // Completeness is tested after the loop because options and frame names may come in any order.
    if (!haveCodec) return UsageError("-c TYPE is missing");
    if (!haveSize) return UsageError("-s WxH is missing");
    if (!haveDepth) return UsageError("-d DEPTH is missing");
    if (!a->haveOutput) return UsageError("-o OUT is missing");
    if (a->frames.empty()) return UsageError("no frames to decode");
    // The doubled size must still fit int16_t bounds: 16383 gives 32766, which fits, while 16384
    // would give 32768, one more than the type can hold.
    if (a->scale == 2 && (a->width > 16383 || a->height > 16383)) {
        return UsageError("--scale 2 takes sizes up to 16383x16383");
    }
    // A palette has a use in two places, the description of an image of up to 8 bits and an
    // indexed destination. With neither present it would have no effect, so the option is refused.
    if (!a->palettePath.empty() && !(a->depth <= 8 || IsIndexedFormat(a->format))) {
        return UsageError("--palette is for images or destinations of depths up to 8");
    }
    return 0;
}

// Frees a handle at the end of the scope.
struct HandleOwner {
    Handle h = nullptr;
    ~HandleOwner() { HandleFree(h); }
};

// Returns a new handle that the caller must free, or null when the allocation fails. The record is
// filled as a plain struct first and then written out as bytes into the block.
Handle NewDescription(const DecodeArguments& a) {
    Handle h = HandleAllocClear(kImageFormatRecordSize);
    if (h == nullptr) return nullptr;
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = a.codecType;
    r.width = static_cast<int16_t>(a.width);
    r.height = static_cast<int16_t>(a.height);
    // The resolution is a 16.16 fixed-point number, so 72 dots per inch is stored as 72 * 65536 =
    // 4718592.
    r.horizontalResolution = r.verticalResolution = 72 << 16;
    r.frameCount = 1;
    r.depth = static_cast<int16_t>(a.depth);
    r.colorTableId = -1;   // the default table of the depth
    WriteImageDescriptionBytes(r, *h);
    return h;
}

}  // namespace

// Declaration order matters here: locals are destroyed in reverse, so the sequence goes away
// before the handles and the pixel block it was started with.
int RunDecode(const std::vector<std::string>& args) {
    DecodeArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    host::RegisterStandInComponents();

    std::vector<PaletteEntry> palette;
    std::string error;
    // Without --palette the vector stays empty, and that emptiness is what later leads to the
    // default colour tables.
    if (!a.palettePath.empty() && !ReadPaletteFile(a.palettePath, &palette, &error)) return Failure(error);

    // Every frame is read first: an unreadable one stops the command before
    // anything is written.
    std::vector<std::vector<uint8_t>> frames(a.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!ReadWholeFile(a.frames[i], &frames[i], &error)) return Failure(error);
        // A size of 0 would tell the codec that the size is not known.
        if (frames[i].empty()) return Failure(a.frames[i] + ": empty frame");
    }

    // The destination: the pixel format asked for, cleared to zero bytes.
    // Grey formats are indexed pixel maps with a grey colour table.
    const PixelFormat format = a.format;
    const int pixelSize = FormatPixelSize(format);
    const int width = int(a.width) * a.scale;
    const int height = int(a.height) * a.scale;
    // Rows are padded to a multiple of 4 bytes: 15 packed bytes become (15 + 3) & ~3 = 16, and 16
    // stays 16.
    const uint32_t rowBytes = (host::PackedRowBytes(format, width) + 3) & ~3u;
    // The product is taken in 64 bits so that it cannot wrap before the comparison. At 4 bytes a
    // pixel, 32766 by 32766 needs about 4.29 billion bytes and is refused.
    if (uint64_t(rowBytes) * uint64_t(height) > kMaxDestinationBytes) return Failure("the destination would be too large");
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(height), 1)), &std::free);
    if (pixels == nullptr) return Failure("out of memory for the destination");

    HandleOwner table, description, destinationTable;
    if (!palette.empty()) {
        if (ComponentResult r = NewColorTableFromPalette(palette, &table.h); r != noErr) {
            return Failure("cannot make the colour table: " + ResultText(r));
        }
    }
    description.h = NewDescription(a);
    if (description.h == nullptr) return Failure("out of memory");
    // A deeper image gets no palette even when one was read; in that case the palette serves the
    // indexed destination alone.
    if (table.h != nullptr && a.depth <= 8) {
        if (OSErr err = ImageDescSetColorTable(description.h, table.h); err != noErr) {
            return Failure("cannot attach the palette: " + ResultText(err));
        }
    }
    PixelMapRecord destination{};
    destination.baseAddress = pixels.get();
    destination.rowBytes = rowBytes;
    // The order is top, left, bottom, right, so height comes before width.
    destination.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    destination.pixelSize = static_cast<int16_t>(pixelSize);
    // A grey format of 8 bits a pixel is entered as format 8, and its grey table tells it apart
    // from a colour one.
    destination.pixelFormat = IsGreyFormat(format) ? PixelFormat(pixelSize) : format;
    if (IsIndexedFormat(format) || IsGreyFormat(format)) {
        // A grey destination skips the user's palette and takes the default table, which is asked
        // for with the original format and not the index size.
        if (IsIndexedFormat(format) && table.h != nullptr) {
            destination.colorTable = table.h;
        } else {
            if (OSErr err = host::NewDefaultColorTable(int32_t(format), &destinationTable.h); err != noErr) {
                return Failure("cannot make the destination's colour table: " + ResultText(err));
            }
            destination.colorTable = destinationTable.h;
        }
    }
    std::vector<PaletteEntry> destinationPalette;
    // The output needs the colours as a plain list. It stays empty for destinations without a
    // colour table.
    if (destination.colorTable != nullptr) ColorTableToPalette(destination.colorTable, &destinationPalette);

    host::DecompressOptions options;
    if (a.scale == 2) {
        options.matrix = host::DoubleSizeMatrix();
        options.matrixFlags = kMatrixFlagExact2x;
    }
    const std::string type = FourCCText(a.codecType);
    host::DecompressSequence sequence;
    if (ComponentResult r = sequence.Begin(description.h, destination, options); r != noErr) {
        if (r == ErrComponentNotFound) return Failure("no decompressor for codec type " + type);
        if (r == ErrCodecUnsupportedDestination) {
            return Failure("the " + type + " decompressor cannot draw at scale " + std::to_string(a.scale));
        }
        return Failure("cannot start decoding " + type + ": " + ResultText(r));
    }

    // A grey format's pixel map carries the depth code of its index size;
    // the picture is written in the format vmk was asked for.
    FramePicture picture;
    // The picture borrows the pixel block and the palette instead of copying them, so it is set up
    // once and shows whatever the latest decode left there.
    picture.base = destination.baseAddress;
    picture.rowBytes = rowBytes;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    picture.palette = &destinationPalette;
    ProgressLine progress("decode", int(frames.size()), a.quiet);
    for (size_t i = 0; i < frames.size(); ++i) {
        progress.Show(int(i + 1));
        // Frames must go through in order, since a codec may build a frame on the pixels of the
        // one before. The first failure therefore ends the run.
        if (ComponentResult r = sequence.DecompressFrame(frames[i].data(), uint32_t(frames[i].size())); r != noErr) {
            progress.Finish();
            std::string reason = ResultText(r);
            if (r == ErrCodecUnsupportedDestination) reason += ": the codec does not draw into " + PixelFormatName(format) + "; name another format with -f";
            return Failure(a.frames[i] + ": cannot decode frame " + std::to_string(i + 1) + ": " + reason);
        }
        if (!a.output.Frame(int(i + 1), picture, &error)) {
            progress.Finish();
            return Failure(error);
        }
    }
    progress.Finish();
    // Reached only when all frames were decoded and passed on; the output may still report an
    // error at this point.
    if (!a.output.Finish(&error)) return Failure(error);
    return 0;
}

}  // namespace vmk
