// vmk encode: a sequence of PNG pictures compressed with a compressor of the
// library, one output file a frame, key frames every KEY_INTERVAL-th frame
// and the others against the frame before.
#include <cstdio>

#include "host/codec_driver.h"
#include "host/standins.h"
#include "platform/memory.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/palette_file.h"
#include "tools/vmk/png_pixels.h"

namespace vmk {
namespace {

// Pictures are loaded and converted to one common pixel depth, then pushed in order through a
// single compression sequence, with each result written to its own file. The first picture sets
// the rules for the rest: its size, its palette at depths up to 8, and the depth itself when none
// was given. The conversion pass finishes before compression begins, so all converted pictures are
// in memory together. The pixel maps given to the compressor point into that memory and share one
// colour table.
struct EncodeArguments {
    OSType codecType = 0;
    long depth = 0;             // 0 = from the first picture
    long quality = 1024;        // lossless
    long keyInterval = 0;       // only the first frame
    OutputName output;
    bool haveOutput = false;
    std::vector<std::string> images;
    bool quiet = false;
};

int UsageError(const std::string& message) { return Complain("encode", kExitUsage, message); }
int Failure(const std::string& message) { return Complain("encode", kExitFailure, message); }

// Returns 0 when the arguments are complete, else the exit status, with the message already out.
// When an option is repeated, the later value replaces the earlier one.
int ParseArguments(const std::vector<std::string>& args, EncodeArguments* a) {
    bool haveCodec = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "-c" || arg == "-d" || arg == "-q" || arg == "-k" || arg == "-o";
        if (takesValue && i + 1 >= args.size()) return UsageError(arg + " needs a value");
        const std::string value = takesValue ? args[++i] : std::string();
        if (arg == "-c") {
            if (!ParseCodecType(value, &a->codecType)) return UsageError("codec type '" + value + "' is not 1 to 4 characters");
            haveCodec = true;
        } else if (arg == "-d") {
            // The range starts at 1, so -d can never store 0, and a depth of 0 after parsing
            // reliably means that the option was absent.
            if (!ParseInteger(value, 1, 40, &a->depth) || !IsImageDescriptionDepth(a->depth)) {
                return UsageError("depth '" + value + "' is not 1, 2, 4, 8, 16, 24, 32, 33, 34, 36 or 40");
            }
        } else if (arg == "-q") {
            if (!ParseInteger(value, 0, 1024, &a->quality)) return UsageError("quality '" + value + "' is not 0 to 1024");
        } else if (arg == "-k") {
            if (!ParseInteger(value, 0, 1000000, &a->keyInterval)) {
                return UsageError("key interval '" + value + "' is not a number of frames (0 = only the first)");
            }
        } else if (arg == "-o") {
            if (!a->output.Parse(value)) return UsageError("output name '" + value + "' may hold one %d and nothing else with %");
            a->haveOutput = true;
        } else if (arg == "--quiet") {
            a->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            a->images.push_back(arg);
        }
    }
    if (!haveCodec) return UsageError("-c TYPE is missing");
    if (!a->haveOutput) return UsageError("-o OUT is missing");
    if (a->images.empty()) return UsageError("no pictures to encode");
    // Without a %d each frame would get the same file name and overwrite the one before, so a
    // fixed name is accepted for a single picture only.
    if (!a->output.PerFrame() && a->images.size() > 1) {
        return UsageError("output name '" + a->output.Text() + "' needs a %d for " + std::to_string(a->images.size()) +
                          " frames");
    }
    return 0;
}

// The depth a picture is taken at when -d is not given.
long DepthOf(const PngImage& image) {
    // Grey maps to 40, which is above 8, so such a picture takes neither the palette comparison
    // nor the colour table in RunEncode. Pictures with alpha take 32 to have room for it.
    switch (image.kind) {
        case PngKind::Paletted: return 8;
        case PngKind::Grey: return 40;
        case PngKind::Rgb: return 24;
        case PngKind::GreyAlpha:
        case PngKind::Rgba: return 32;
    }
    return 32;
}

// Frees its handle at the end of the scope, on early error returns too. Keep one owner for each
// handle, because a copy would free the same handle twice.
struct HandleOwner {
    Handle h = nullptr;
    ~HandleOwner() { HandleFree(h); }
};

}  // namespace

int RunEncode(const std::vector<std::string>& args) {
    EncodeArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    host::RegisterStandInComponents();

    // Every picture is read and converted first: a bad one stops the command
    // before anything is written.
    std::string error;
    std::vector<SourcePixels> sources(a.images.size());
    // Keeps the first picture's size and palette for the comparisons and for the pixel maps; its
    // raw pixels are dropped once converted.
    PngImage first;
    for (size_t i = 0; i < a.images.size(); ++i) {
        PngImage image;
        if (!ReadPng(a.images[i], &image, &error)) return Failure(error);
        if (i == 0) {
            // Settled once for the whole sequence: if the first picture is paletted, the later
            // ones are converted at depth 8 too, whatever their own kind.
            if (a.depth == 0) a.depth = DepthOf(image);
        } else {
            if (image.width != first.width || image.height != first.height) {
                return Failure(a.images[i] + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                               " does not match the first picture's " + std::to_string(first.width) + "x" +
                               std::to_string(first.height));
            }
            // The sequence has a single colour table, so an index must mean the same colour in all
            // pictures. Above depth 8 no table is used and palettes may differ.
            if (a.depth <= 8 && image.palette != first.palette) {
                return Failure(a.images[i] + ": its palette differs from the first picture's");
            }
        }
        if (!PngToPixels(image, int(a.depth), &sources[i], &error)) return Failure(a.images[i] + ": " + error);
        if (i == 0) {
            // The move comes after PngToPixels because it empties image, which the conversion
            // still needs.
            first = std::move(image);
            first.pixels.clear();
        }
    }

    HandleOwner table;
    if (a.depth <= 8) {
        // An index of 8 bits reaches 0 to 255, so entries past 256 could not be addressed.
        if (first.palette.size() > 256) return Failure(a.images[0] + ": more than 256 palette entries");
        if (OSErr err = NewColorTableFromPalette(first.palette, &table.h); err != noErr) {
            return Failure("cannot make the colour table: " + ResultText(err));
        }
    }

    // Builds a map that borrows the converted bytes and the colour table, so both must outlive its
    // use. The bounds come from the first picture, which is valid because the sizes were found
    // equal. Above depth 8 the table handle is null.
    auto mapOf = [&](SourcePixels& s) {
        PixelMapRecord map{};
        map.baseAddress = s.bytes.data();
        map.rowBytes = s.rowBytes;
        map.bounds = {0, 0, static_cast<int16_t>(first.height), static_cast<int16_t>(first.width)};
        map.pixelSize = static_cast<int16_t>(s.pixelSize);
        map.pixelFormat = static_cast<PixelFormat>(s.pixelSize);
        map.colorTable = table.h;
        return map;
    };

    host::CompressOptions options;
    options.codecType = a.codecType;
    options.depth = static_cast<int16_t>(a.depth);
    // One -q value feeds both qualities, so -q 0 also switches off coding against the previous
    // frame.
    options.spatialQuality = uint32_t(a.quality);
    // A temporal quality of 0 asks for no previous-frame coding at all.
    options.temporalQuality = uint32_t(a.quality);
    options.keyFrameInterval = uint32_t(a.keyInterval);
    options.colorTable = table.h;
    const std::string type = FourCCText(a.codecType);
    host::CompressSequence sequence;
    // The first picture's map starts the sequence, and the loop below passes the same picture
    // again as frame 1.
    if (ComponentResult r = sequence.Begin(mapOf(sources[0]), options); r != noErr) {
        if (r == ErrComponentNotFound) return Failure("no compressor for codec type " + type);
        return Failure("the " + type + " compressor refused depth-" + std::to_string(a.depth) + " pictures of " +
                       std::to_string(first.width) + "x" + std::to_string(first.height) + ": " + ResultText(r));
    }

    ProgressLine progress("encode", int(sources.size()), a.quiet);
    // The order of the pictures is part of the result, since a frame that is not a key frame
    // depends on the one before it.
    for (size_t i = 0; i < sources.size(); ++i) {
        progress.Show(int(i + 1));
        host::CompressedFrame frame;
        if (ComponentResult r = sequence.CompressFrame(mapOf(sources[i]), &frame); r != noErr) {
            progress.Finish();
            return Failure(a.images[i] + ": cannot compress frame " + std::to_string(i + 1) + ": " + ResultText(r));
        }
        // Files are numbered from 1 and written as soon as each frame is ready. After a later
        // failure the files of earlier frames remain.
        if (!WriteWholeFile(a.output.ForFrame(int(i + 1)), frame.data.data(), frame.data.size(), &error)) {
            progress.Finish();
            return Failure(error);
        }
    }
    return 0;
}

}  // namespace vmk
