// vmk import-image: a picture file opened through the framework's graphics
// importers (the first whose format it is) and drawn into a 32-bit A, R, G,
// B destination of the picture's size, written as raw pixels (A, R, G, B
// bytes, rows top-down, no padding), as an RGB PNG or as its digest
// (tools/vmk/picture_output.h).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/graphics_importer.h"
#include "host/pixel_convert.h"
#include "host/standins.h"
#include "platform/graphics_import.h"
#include "platform/memory.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/picture_output.h"

namespace vmk {
namespace {

// Turns one picture file into one output file in a single pass. The arguments are parsed
// completely before any component is opened, so a usage mistake ends the run early, with a
// different exit status from a failed import. The importer opened for the file's data reference
// reports the bounds, the bounds size a pixel buffer, the importer draws into that buffer, and the
// same buffer goes to the output as frame 1. Owner objects release the handle and the importer on
// every return path.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "vmk import-image: %s\n", message.c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "vmk import-image: %s\n", message.c_str());
    return kExitFailure;
}

struct ImportArguments {
    std::string input;
    PictureOutput output;
    bool haveOutput = false;
};

// Returns 0, or the exit status of a mistake it has already reported, which the caller passes
// straight on.
int ParseArguments(const std::vector<std::string>& args, ImportArguments* a) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) return UsageError("-o needs a value");
            OutputName name;
            // The increment runs before the rest of the statement, so the message and the output
            // parse below see the value and not "-o". A single picture has no frame number, so a
            // name with a %d pattern is refused.
            if (!name.Parse(args[++i]) || name.PerFrame()) return UsageError("output name '" + args[i] + "' takes no %");
            std::string why;
            if (!a->output.Parse(args[i], kAllPictureKinds, &why)) return UsageError(why);
            a->haveOutput = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else if (!a->input.empty()) {
            return UsageError("one picture file at a time");
        } else {
            a->input = arg;
        }
    }
    if (a->input.empty()) return UsageError("no picture file");
    if (!a->haveOutput) return UsageError("-o OUT is missing");
    return 0;
}

// Frees the handle or closes the instance at the end of the scope.
struct HandleOwner {
    Handle h = nullptr;
    ~HandleOwner() { HandleFree(h); }
};
struct InstanceOwner {
    ComponentInstance instance = ComponentInstance::None;
    ~InstanceOwner() {
        if (instance != ComponentInstance::None) ComponentClose(instance);
    }
};

}  // namespace

int RunImportImage(const std::vector<std::string>& args) {
    ImportArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    host::RegisterStandInComponents();

    HandleOwner ref;
    if (OSErr err = host::NewFileDataReference(a.input, &ref.h); err != noErr) {
        return Failure("out of memory: " + ResultText(err));
    }
    // Declared after ref, so it is destroyed first: the importer is closed while its data
    // reference still exists.
    InstanceOwner importer;
    if (OSErr err = GraphicsImporterOpenForDataRef(ref.h, kDataRefTypeURL, &importer.instance, 0); err != noErr) {
        if (err == ErrDataFileNotFound) return Failure(a.input + ": cannot open the file");
        if (err == ErrComponentNotFound) return Failure(a.input + ": no graphics importer knows this format");
        return Failure(a.input + ": cannot read the file: " + ResultText(err));
    }
    RectRecord bounds{};
    if (ComponentResult r = GraphicsImporterGetNaturalBounds(importer.instance, &bounds); r != noErr) {
        return Failure(a.input + ": cannot describe the picture: " + ResultText(r));
    }
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // An empty or inverted rectangle must stop here, because the unsigned casts below would turn a
    // negative side into a huge size.
    if (width <= 0 || height <= 0) return Failure(a.input + ": the picture is empty");

    const uint32_t rowBytes = uint32_t(width) * 4;
    // Zeroed, so pixels the importer leaves alone come out as 0 and not as stray memory. A 640 by
    // 480 picture has rows of 2560 bytes and takes 1228800 in all.
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(height), 1)), &std::free);
    if (pixels == nullptr) return Failure("out of memory for the destination");
    PixelMapRecord destination{};
    destination.baseAddress = pixels.get();
    destination.rowBytes = rowBytes;
    // The order is top, left, bottom, right, so the height comes before the width.
    destination.bounds = {0, 0, int16_t(height), int16_t(width)};
    destination.pixelSize = 32;
    destination.pixelFormat = 32;
    ComponentResult r = GraphicsImporterSetDestination(importer.instance, &destination);
    // Draws only once the destination is accepted; r keeps the first failure for the one message
    // below.
    if (r == noErr) r = GraphicsImporterDraw(importer.instance);
    if (r != noErr) return Failure(a.input + ": cannot draw the picture: " + ResultText(r));

    // The picture's alpha means nothing: its PNG is RGB.
    FramePicture picture;
    // The picture borrows the buffer, which has to stay alive until Finish has returned.
    picture.base = pixels.get();
    picture.rowBytes = rowBytes;
    picture.format = kPixelDepth32;
    picture.width = width;
    picture.height = height;
    picture.opaque = true;
    std::string error;
    if (!a.output.Frame(1, picture, &error) || !a.output.Finish(&error)) return Failure(error);
    return 0;
}

}  // namespace vmk
