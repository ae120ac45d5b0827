// vmk transition: an effect (dissolve, push or slide) played between two
// PNG pictures the way the framework plays an effect track, one PNG per
// frame (or a digest line a frame, tools/vmk/picture_output.h). The destination has the first picture's size; the second is
// scaled to it.
#include <cstdio>
#include <memory>

#include "host/standins.h"
#include "host/transition_driver.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/png_pixels.h"
#include "tools/vmk/png_io.h"
#include "tools/vmk/picture_output.h"

namespace vmk {
namespace {

// RunTransition narrows the count to int after ParseInteger has held it to this limit, so a raised
// limit must still fit an int.
constexpr long kMaxFrames = 10000;
// Effects draw pictures to look at: PNGs, or their digests to compare.
constexpr uint32_t kTransitionOutputs = KindBit(PictureOutputKind::Png) | KindBit(PictureOutputKind::Md5);
// The destination's pixels are held in one block of at most this size.
constexpr uint64_t kMaxDestinationBytes = uint64_t(1) << 30;

// Both helpers answer the exit status they print under, so a caller can report and leave in one
// return statement.
int UsageError(const std::string& message) { return Complain("transition", kExitUsage, message); }
int Failure(const std::string& message) { return Complain("transition", kExitFailure, message); }

// ParseArguments fills this. frames stays 0 until --frames is read, and format keeps 32 when -f is
// not given.
struct TransitionArguments {
    OSType effect = 0;
    host::TransitionEdge edge = host::TransitionEdge::Default;
    std::string from;
    std::string to;
    long frames = 0;
    PixelFormat format = 32;
    PictureOutput output;
    // The output object is not asked whether it was set; this flag alone tells that -o was seen
    // and accepted.
    bool haveOutput = false;
    bool quiet = false;
};

// An unknown word answers false and leaves *out as it was.
bool ParseEffect(const std::string& text, OSType* out) {
    if (text == "dissolve") *out = host::kDissolveEffectType;
    else if (text == "push") *out = host::kPushEffectType;
    else if (text == "slide") *out = host::kSlideEffectType;
    else return false;
    return true;
}

// Default has no word of its own here. ParseArguments can therefore take any other value to mean
// that --from-edge was given.
bool ParseEdge(const std::string& text, host::TransitionEdge* out) {
    if (text == "top") *out = host::TransitionEdge::Top;
    else if (text == "right") *out = host::TransitionEdge::Right;
    else if (text == "bottom") *out = host::TransitionEdge::Bottom;
    else if (text == "left") *out = host::TransitionEdge::Left;
    else return false;
    return true;
}

// RunTransition works out the row length from the pixel size divided by 8, so a format added here
// must take whole bytes per pixel.
bool IsEffectDestination(PixelFormat f) {
    return f == 16 || f == 32 || f == FourCharCode("L555") || f == FourCharCode("L565") || f == FourCharCode("BGRA") ||
           f == FourCharCode("ABGR") || f == FourCharCode("RGBA");
}

// Answers 0 when the arguments are complete, otherwise an exit status whose message is already
// printed. The loop checks each value by itself; rules that join several options wait until after
// it, so the options may come in any order.
int ParseArguments(const std::vector<std::string>& args, TransitionArguments* a) {
    bool haveEffect = false, haveFrames = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--quiet") {
            a->quiet = true;
            continue;
        }
        // This list decides which options consume the next argument. The last branch of the chain
        // below handles -o without naming it, so an option added here needs its own branch before
        // that one.
        const bool takesValue = arg == "-e" || arg == "--from-edge" || arg == "--from" || arg == "--to" ||
                                arg == "--frames" || arg == "-f" || arg == "-o";
        if (!takesValue) {
            // A lone "-" is not treated as an option and gets the message for stray arguments
            // below.
            if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option '" + arg + "'");
            return UsageError("unexpected argument '" + arg + "' (the pictures come with --from and --to)");
        }
        // The next argument is taken as the value even when it starts with a dash: "--from --to"
        // makes "--to" the path of the first picture.
        if (i + 1 >= args.size()) return UsageError(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "-e") {
            if (!ParseEffect(value, &a->effect)) return UsageError("effect '" + value + "' is not dissolve, push or slide");
            haveEffect = true;
        } else if (arg == "--from-edge") {
            if (!ParseEdge(value, &a->edge)) return UsageError("edge '" + value + "' is not left, right, top or bottom");
        } else if (arg == "--from") {
            a->from = value;
        } else if (arg == "--to") {
            a->to = value;
        } else if (arg == "--frames") {
            if (!ParseInteger(value, 1, kMaxFrames, &a->frames)) {
                return UsageError("frames '" + value + "' is not a number from 1 to " + std::to_string(kMaxFrames));
            }
            haveFrames = true;
        } else if (arg == "-f") {
            // The parse has to run first, because the second test looks at the format it stored. A
            // format that parses but is not in the effects' list is refused as well.
            if (!ParsePixelFormat(value, &a->format) || !IsEffectDestination(a->format)) {
                return UsageError("format '" + value + "' is not one effects draw: 16, 32, L555, L565, BGRA, ABGR, RGBA");
            }
        } else {
            std::string why;
            if (!a->output.Parse(value, kTransitionOutputs, &why)) return UsageError(why);
            a->haveOutput = true;
        }
    }
    if (!haveEffect) return UsageError("-e EFFECT is missing");
    // Testing for empty text also catches an empty path given on purpose, as in --from "".
    if (a->from.empty() || a->to.empty()) return UsageError("--from A.png and --to B.png are both needed");
    if (!haveFrames) return UsageError("--frames N is missing");
    if (!a->haveOutput) return UsageError("-o OUT is missing");
    // Without a conversion in the name, the frames could not be told apart. The check stands after
    // the loop because --frames may follow -o.
    if (a->frames > 1 && !a->output.PerFrame()) return UsageError("several frames need a %d in the output name");
    if (a->edge != host::TransitionEdge::Default && a->effect == host::kDissolveEffectType) {
        return UsageError("--from-edge is for push and slide");
    }
    return 0;
}

// A picture as 32-bit A, R, G, B pixels.
struct ArgbPicture {
    // Four bytes a pixel, rows one after the other without padding.
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // The view points into pixels, so the picture must outlive it and must not be resized
    // meanwhile. RunTransition keeps both pictures until it returns.
    host::TransitionPicture View() const {
        return {pixels.data(), uint32_t(width) * 4, width, height};
    }
};

// Brings the five PNG kinds to one layout with alpha first. When the file can't be read, the
// answer is false and *out is untouched, since it is filled only after ReadPng succeeds.
bool LoadPicture(const std::string& path, ArgbPicture* out, std::string* error) {
    PngImage png;
    if (!ReadPng(path, &png, error)) return false;
    out->width = png.width;
    out->height = png.height;
    // The cast comes first so that the whole product is computed as size_t.
    out->pixels.resize(size_t(png.width) * png.height * 4);
    const size_t count = size_t(png.width) * png.height;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* d = &out->pixels[i * 4];
        const uint8_t* s = nullptr;
        switch (png.kind) {
            // Kinds without an alpha channel get 255, fully opaque.
            case PngKind::Grey: s = &png.pixels[i]; d[0] = 255, d[1] = d[2] = d[3] = s[0]; break;
            // Grey comes before alpha in the source: the pair 80, 128 becomes 128, 80, 80, 80.
            case PngKind::GreyAlpha: s = &png.pixels[i * 2]; d[0] = s[1], d[1] = d[2] = d[3] = s[0]; break;
            case PngKind::Rgb: s = &png.pixels[i * 3]; d[0] = 255, d[1] = s[0], d[2] = s[1], d[3] = s[2]; break;
            // Alpha moves from last to first: 10, 20, 30, 255 becomes 255, 10, 20, 30.
            case PngKind::Rgba: s = &png.pixels[i * 4]; d[0] = s[3], d[1] = s[0], d[2] = s[1], d[3] = s[2]; break;
            case PngKind::Paletted: {
                const uint8_t index = png.pixels[i];
                // An index beyond the palette's end gives black instead of a read past the
                // palette.
                const PaletteEntry c = index < png.palette.size() ? png.palette[index] : PaletteEntry{0, 0, 0};
                d[0] = 255, d[1] = c[0], d[2] = c[1], d[3] = c[2];
                break;
            }
        }
    }
    return true;
}

}  // namespace

// Loads both pictures, sets up one destination buffer, then alternates between drawing a frame
// into it and handing it to the output. Usage mistakes and failures answer different exit
// statuses.
int RunTransition(const std::vector<std::string>& args) {
    TransitionArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    host::RegisterStandInComponents();

    ArgbPicture from, to;
    std::string error;
    if (!LoadPicture(a.from, &from, &error)) return Failure(error);
    if (!LoadPicture(a.to, &to, &error)) return Failure(error);

    const int width = from.width, height = from.height;
    const uint32_t pixelSize = uint32_t(FormatPixelSize(a.format));
    // Rows are packed: 640 pixels take 2560 bytes at 32 bits and 1280 at 16 bits.
    const uint32_t rowBytes = uint32_t(width) * (pixelSize / 8);
    // The product is formed in 64 bits, as 32 bits could wrap and slip under the limit. A 32-bit
    // picture of 16384 by 16384 is exactly 2^30 bytes and still passes.
    if (uint64_t(rowBytes) * uint64_t(height) > kMaxDestinationBytes) return Failure("the pictures are too large");
    // The destination starts as zeros, and its storage must not move from here on: both the pixel
    // map and the picture for the output hold its address.
    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height), 0);
    PixelMapRecord destination{};
    destination.baseAddress = pixels.data();
    destination.rowBytes = rowBytes;
    destination.bounds = {0, 0, int16_t(height), int16_t(width)};
    destination.pixelSize = int16_t(pixelSize);
    destination.pixelFormat = a.format;

    host::TransitionPlayer player;
    const std::vector<uint8_t> description = host::MakeTransitionDescription(a.effect, a.edge);
    // The player learns the number of frames here; DrawFrame below then takes indexes from 0 to
    // that number less one.
    if (ComponentResult r = player.Begin(a.effect, description, from.View(), to.View(), destination, int(a.frames));
        r != noErr) {
        return Failure("cannot start the effect " + FourCCText(a.effect) + ": " + ResultText(r));
    }
    FramePicture picture;
    // This describes the same memory as destination, so whatever DrawFrame leaves there is what
    // the output gets, with no copy between them.
    picture.base = pixels.data();
    picture.rowBytes = rowBytes;
    picture.format = a.format;
    picture.width = width;
    picture.height = height;
    ProgressLine progress("transition", int(a.frames), a.quiet);
    // The player counts from 0, while file names, messages and progress count from 1: index 0 is
    // written as frame 1.
    for (int i = 0; i < int(a.frames); ++i) {
        if (ComponentResult r = player.DrawFrame(i); r != noErr) {
            progress.Finish();
            return Failure("frame " + std::to_string(i + 1) + ": " + ResultText(r));
        }
        if (!a.output.Frame(i + 1, picture, &error)) {
            progress.Finish();
            return Failure(error);
        }
        progress.Show(i + 1);
    }
    progress.Finish();
    // Finishing the output can fail too, so success is answered only after this check.
    if (!a.output.Finish(&error)) return Failure(error);
    return 0;
}

}  // namespace vmk
