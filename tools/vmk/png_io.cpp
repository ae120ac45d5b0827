// PNG through libpng. libpng reports errors by jumping back to a setjmp
// point, which skips the frames in between: the work that may jump keeps
// everything it owns in a context the caller holds, so no C++ object lives in
// a skipped frame.
#include "tools/vmk/png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace vmk {

// Bytes a pixel as PngImage stores it, with 8-bit samples; a paletted pixel is one index byte.
int PngChannels(PngKind kind) {
    switch (kind) {
        case PngKind::Grey: return 1;
        case PngKind::GreyAlpha: return 2;
        case PngKind::Rgb: return 3;
        case PngKind::Rgba: return 4;
        case PngKind::Paletted: return 1;
    }
    return 1;
}

namespace {

// Pictures beyond this many pixels are refused before anything is allocated.
constexpr uint64_t kMaxPngPixels = uint64_t(1) << 26;

// The state shared by ReadPng or WritePng, the work function and the error callback. libpng hands
// its address to OnError as the error pointer, so it must outlive the png struct. Reading uses
// image and rows, writing uses source.
struct Context {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};
    PngImage* image = nullptr;
    const PngImage* source = nullptr;
    std::vector<png_bytep>* rows = nullptr;
    bool badImage = false;   // the picture is one we do not take
};

// libpng requires that an error handler does not return. The text is copied into the context
// first, as the jump abandons the frames that led here; long messages are cut to fit.
void OnError(png_structp png, png_const_charp text) {
    auto* c = static_cast<Context*>(png_get_error_ptr(png));
    std::snprintf(c->message, sizeof c->message, "%s", text != nullptr ? text : "libpng error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Runs work under the error jump; false when libpng reported an error.
bool Guarded(Context* c, void (*work)(Context*)) {
    // The jump target is valid only while this function is running, so libpng calls that can fail
    // must be made inside work. After a jump, setjmp returns a second time with a nonzero value
    // and the result is false.
    if (setjmp(png_jmpbuf(c->png))) return false;
    work(c);
    return true;
}

void ReadWork(Context* c) {
    png_structp png = c->png;
    png_infop info = c->info;
    png_init_io(png, c->file);
    // ReadPng has already consumed the 8 signature bytes to test them, so libpng must be told not
    // to expect them again.
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    PngImage* image = c->image;
    // Multiplied in 64 bits so that the product cannot wrap. 8192 x 8192 is exactly the limit and
    // is accepted. Refusals of this kind return normally, so Guarded reports success and ReadPng
    // must look at badImage too.
    if (uint64_t(width) * height > kMaxPngPixels) {
        std::snprintf(c->message, sizeof c->message, "%ux%u is larger than this tool takes", unsigned(width),
                      unsigned(height));
        c->badImage = true;
        return;
    }
    switch (colorType) {
        case PNG_COLOR_TYPE_PALETTE: {
            image->kind = PngKind::Paletted;
            // Indices of fewer than 8 bits are spread to one a byte with their values unchanged,
            // unlike grey samples below, which are also scaled to 0 to 255.
            if (bitDepth < 8) png_set_packing(png);
            png_colorp entries = nullptr;
            int count = 0;
            if (png_get_PLTE(png, info, &entries, &count) == 0 || count <= 0) {
                std::snprintf(c->message, sizeof c->message, "paletted PNG without a palette");
                c->badImage = true;
                return;
            }
            image->palette.resize(size_t(count));
            for (int i = 0; i < count; ++i) image->palette[size_t(i)] = {entries[i].red, entries[i].green, entries[i].blue};
            break;
        }
        case PNG_COLOR_TYPE_GRAY:
            image->kind = PngKind::Grey;
            if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: image->kind = PngKind::GreyAlpha; break;
        case PNG_COLOR_TYPE_RGB: image->kind = PngKind::Rgb; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: image->kind = PngKind::Rgba; break;
        default:
            std::snprintf(c->message, sizeof c->message, "unknown PNG colour type %d", colorType);
            c->badImage = true;
            return;
    }
    if (bitDepth == 16) png_set_strip_16(png);
    // All transformations must be requested before png_read_update_info, which works out the row
    // size that the next check relies on. Interlace handling lets png_read_image merge the passes
    // into whole rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(width) * size_t(PngChannels(image->kind));
    // The rows are allocated from this calculation while libpng writes by its own, so a difference
    // would make it write outside the buffer.
    if (png_get_rowbytes(png, info) != rowBytes) {
        std::snprintf(c->message, sizeof c->message, "unexpected PNG row layout");
        c->badImage = true;
        return;
    }
    image->width = int(width);
    image->height = int(height);
    image->pixels.assign(rowBytes * height, 0);
    c->rows->resize(height);
    // The row pointers lead into image->pixels, so that vector must not be resized from here until
    // the reading is done.
    for (png_uint_32 y = 0; y < height; ++y) (*c->rows)[y] = image->pixels.data() + rowBytes * y;
    png_read_image(png, c->rows->data());
    // Reads on to the end of the file's chunks, so damage after the pixels is also reported as an
    // error.
    png_read_end(png, nullptr);
}

void WriteWork(Context* c) {
    png_structp png = c->png;
    png_infop info = c->info;
    const PngImage& image = *c->source;
    png_init_io(png, c->file);
    int colorType = PNG_COLOR_TYPE_RGB;
    switch (image.kind) {
        case PngKind::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
        case PngKind::GreyAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case PngKind::Rgb: colorType = PNG_COLOR_TYPE_RGB; break;
        case PngKind::Rgba: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case PngKind::Paletted: colorType = PNG_COLOR_TYPE_PALETTE; break;
    }
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.kind == PngKind::Paletted) {
        // WritePng has limited the palette to 256 entries, which this fixed array depends on. A
        // plain array needs no destructor, so an error jump may skip it.
        png_color entries[256];
        const size_t count = image.palette.size();
        for (size_t i = 0; i < count; ++i) entries[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2]};
        png_set_PLTE(png, info, entries, int(count));
    }
    png_write_info(png, info);
    const size_t rowBytes = size_t(image.width) * size_t(PngChannels(image.kind));
    for (int y = 0; y < image.height; ++y) {
        // libpng takes a non-const row pointer here; the row itself is not changed by the write.
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + rowBytes * size_t(y)));
    }
    png_write_end(png, info);
}

}  // namespace

bool ReadPng(const std::string& path, PngImage* out, std::string* error) {
    *out = PngImage{};
    Context c;
    c.file = std::fopen(path.c_str(), "rb");
    if (c.file == nullptr) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, 8, c.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(c.file);
        *error = path + ": not a PNG file";
        return false;
    }
    // Declared here and not in ReadWork, so that it is destroyed normally even when an error jump
    // leaves ReadWork early.
    std::vector<png_bytep> rows;
    c.image = out;
    c.rows = &rows;
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, &OnError, &OnWarning);
    if (c.png != nullptr) c.info = png_create_info_struct(c.png);
    bool ok = c.png != nullptr && c.info != nullptr;
    // Both tests are needed: Guarded is false after a libpng error, badImage is set when ReadWork
    // refuses the picture itself.
    if (ok) ok = Guarded(&c, &ReadWork) && !c.badImage;
    else std::snprintf(c.message, sizeof c.message, "out of memory");
    // Runs on success and failure alike. The info address is passed only when the struct was
    // created, which may not be so if memory ran out.
    png_destroy_read_struct(&c.png, c.info != nullptr ? &c.info : nullptr, nullptr);
    std::fclose(c.file);
    if (!ok) {
        *error = path + ": invalid PNG: " + c.message;
        *out = PngImage{};
    }
    return ok;
}

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
    // The exact size is checked before the file is opened: WriteWork steps through the pixels by
    // width and height without further checks, and a refused picture leaves an existing file
    // untouched.
    const size_t expected = size_t(image.width) * size_t(image.height) * size_t(PngChannels(image.kind));
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != expected ||
        (image.kind == PngKind::Paletted && (image.palette.empty() || image.palette.size() > 256))) {
        *error = path + ": nothing valid to write";
        return false;
    }
    Context c;
    c.file = std::fopen(path.c_str(), "wb");
    if (c.file == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    c.source = &image;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, &OnError, &OnWarning);
    if (c.png != nullptr) c.info = png_create_info_struct(c.png);
    bool ok = c.png != nullptr && c.info != nullptr;
    if (ok) ok = Guarded(&c, &WriteWork);
    else std::snprintf(c.message, sizeof c.message, "out of memory");
    png_destroy_write_struct(&c.png, c.info != nullptr ? &c.info : nullptr);
    // Buffered data may reach the disk only at closing, so a full disk can show up here first. The
    // result therefore counts as part of the write, and errno is used for the message when libpng
    // itself reported no error.
    const bool closed = std::fclose(c.file) == 0;
    if (!ok || !closed) {
        *error = path + ": cannot write PNG: " + (ok ? std::strerror(errno) : c.message);
        // A partly written PNG is deleted so that it cannot be taken for a finished one.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace vmk
