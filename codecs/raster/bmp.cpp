// The BMP image decompressor: draws the pixel data of BMP images (codec type
// 'WRLE') into a destination pixel map. A classic decompressor: it answers
// prepare (5) and decompress (6) itself and has no base and no delegate.
//
// Three image-description extensions carry what the file's headers said,
// their values big-endian: 'bmp ' the compression (0 none, 1 RLE8, 2 RLE4,
// 3 bit fields), 'bmp1' the row order (non-zero: bottom-up), 'bmp2' the four
// bit-field masks. Without 'bmp ' the data is run-length coded: RLE4 at 4
// bits a pixel, RLE8 otherwise.
#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/raster/bmp_decode.h"
#include "common/byte_order.h"
#include "common/image_description.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using namespace frame;

constexpr uint32_t kBmpVersion = 0x0002001A;
constexpr int16_t kCodecInfoId = -19111;
constexpr OSType kCompressionExtension = FourCharCode("bmp ");
constexpr OSType kRowOrderExtension = FourCharCode("bmp1");
constexpr OSType kMasksExtension = FourCharCode("bmp2");
constexpr int16_t kFrameCompleteFlags = 3;

struct BmpCodecStorage {
    ComponentInstance self;
    bool prepared;                 // the last prepare succeeded
    uint32_t compression;          // BmpCompression
    uint32_t imageRowBytes;
    uint16_t imageHeight;
    uint16_t imageWidth;
    uint8_t compressionExtensionPresent;
    // The data of the frame being drawn: set on its first band.
    bool haveData;
    bmp::BmpSource source;
    uint8_t bottomUp;
    uint8_t masksPresent;
    uint32_t masks[4];             // red, green, blue, fourth
    PixelFormat pixelFormat;       // 'L565' with the 5-6-5 masks
    Handle colorTable;             // the description's own, for colour table id 0
    int16_t colorTableId;
    int16_t imageDepth;
    int32_t bitsPerPixel;
};

// ---- The description ------------------------------------------------------------

// The extension's bytes, or found = false when there is none. Other
// failures (memory, a malformed record) are errors.
OSErr ReadExtension(ImageFormatHandle h, OSType type, uint8_t* out, Size count, bool* found) {
    Handle data = nullptr;
    const OSErr err = ImageDescGetExtension(h, &data, type, 1);
    *found = false;
    if (err == ErrImageExtensionNotFound) return noErr;
    if (err != noErr) return err;
    const Size size = HandleGetSize(data);
    const bool whole = size >= count && *data != nullptr;
    if (whole) std::memcpy(out, *data, size_t(count));
    HandleFree(data);
    if (!whole) return OSErr(ErrCodecBadData);
    *found = true;
    return noErr;
}

// How the description says its pixels are stored.
struct StoredFormat {
    uint32_t compression = bmp::kBmpRLE8;
    bool compressionPresent = false;
    bool masksPresent = false;
    uint32_t masks[4] = {};
    PixelFormat pixelFormat = 0;
    bool bottomUp = true;
};

OSErr ReadStoredFormat(ImageFormatHandle h, int32_t bitsPerPixel, StoredFormat* f) {
    *f = StoredFormat{};
    // Without the extension the data is run-length coded at the image's own
    // depth: 4-bit images can only be RLE4.
    f->compression = bitsPerPixel == 4 ? bmp::kBmpRLE4 : bmp::kBmpRLE8;
    uint8_t bytes[16];
    bool found;
    if (OSErr err = ReadExtension(h, kCompressionExtension, bytes, 4, &found); err != noErr) return err;
    if (found) {
        f->compression = LoadBigEndian32(bytes);
        f->compressionPresent = true;
    }
    if (f->compression > bmp::kBmpBitFields) return OSErr(ErrCodecBadData);
    if (f->compression == bmp::kBmpBitFields) {
        if (OSErr err = ReadExtension(h, kMasksExtension, bytes, 16, &found); err != noErr) return err;
        if (found) {
            for (int i = 0; i < 4; ++i) f->masks[i] = LoadBigEndian32(bytes + 4 * i);
            if (bitsPerPixel == 16 && f->masks[0] == 0xF800 && f->masks[1] == 0x07E0 && f->masks[2] == 0x001F) {
                f->masksPresent = true;
                f->pixelFormat = kPixelFormatL565;
            } else {
                // Any other masks are read as the plain layout of the depth.
                f->compression = bmp::kBmpUncompressed;
            }
        }
    }
    if (OSErr err = ReadExtension(h, kRowOrderExtension, bytes, 1, &found); err != noErr) return err;
    if (found) f->bottomUp = bytes[0] != 0;
    return noErr;
}

// Bits per pixel of a description depth; 0 for depths the codec can't draw.
int32_t BitsOfDepth(int32_t depth) {
    switch (depth) {
        case 1: case 4: case 8: case 16: case 24: case 32: return depth;
        case 36: return 4;
        case 40: return 8;
        default: return 0;
    }
}

int16_t WantedPixelSize(int16_t depth, int16_t colorTableId) {
    switch (depth) {
        case 1: return colorTableId == 33 ? 33 : 1;
        case 4: return colorTableId == 36 ? 36 : 4;
        case 8: return colorTableId == 40 ? 40 : 8;
        case 24: case 32: return 32;
        default: return depth;
    }
}

// ---- Colour tables -------------------------------------------------------------------

struct TableView {
    const uint8_t* entries = nullptr;
    uint32_t count = 0;
};

bool ViewTable(Handle table, TableView* view) {
    if (table == nullptr || *table == nullptr) return false;
    const Size size = HandleGetSize(table);
    if (size < kColorTableHeaderSize) return false;
    uint16_t countMinusOne;
    std::memcpy(&countMinusOne, *table + ColorTableOffsets::kCountMinusOne, sizeof countMinusOne);
    const uint32_t count = countMinusOne == 0xFFFF ? 0 : uint32_t(countMinusOne) + 1;
    if (uint64_t(size) < kColorTableHeaderSize + uint64_t(count) * ColorTableOffsets::kEntrySize) return false;
    view->entries = *table + ColorTableOffsets::kEntries;
    view->count = count;
    return true;
}

bool SameColors(Handle a, Handle b) {
    TableView va, vb;
    if (!ViewTable(a, &va) || !ViewTable(b, &vb) || va.count != vb.count) return false;
    for (uint32_t i = 0; i < va.count; ++i) {
        // Red, green and blue; the value field is not a colour.
        if (std::memcmp(va.entries + i * 8 + 2, vb.entries + i * 8 + 2, 6) != 0) return false;
    }
    return true;
}

// The index of the description's first white entry.
bool FirstWhiteIndex(ImageFormatHandle description, uint8_t* index) {
    Handle table = nullptr;
    if (ImageDescGetColorTable(description, &table) != noErr) return false;
    bool found = false;
    TableView view;
    if (ViewTable(table, &view)) {
        for (uint32_t i = 0; i < view.count && i < 256 && !found; ++i) {
            uint16_t rgb[3];
            std::memcpy(rgb, view.entries + i * 8 + 2, sizeof rgb);
            if (rgb[0] == 0xFFFF && rgb[1] == 0xFFFF && rgb[2] == 0xFFFF) {
                *index = uint8_t(i);
                found = true;
            }
        }
    }
    ColorTableFree(table);
    return found;
}

// ---- Open, close, information ------------------------------------------------------------

ComponentResult BmpOpen(void*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(BmpCodecStorage));
    if (block == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    auto* s = new (block) BmpCodecStorage{};
    s->self = self;
    ComponentSetStorage(self, s);
    return noErr;
}

ComponentResult BmpClose(BmpCodecStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    PtrFree(s->source.refill);
    ColorTableFree(s->colorTable);
    PtrFree(s);
    return noErr;
}

ComponentResult BmpCanDo(BmpCodecStorage* s, int16_t selector);

ComponentResult BmpVersion(void*) { return static_cast<ComponentResult>(kBmpVersion); }

ComponentResult BmpGetInfo(BmpCodecStorage* s, CodecInfoRecord* out) {
    return frame::CopyCodecInfoResource(s->self, kCodecInfoId, out);
}

// ---- Prepare and format comparison ----------------------------------------------------------

ComponentResult BmpPrepare(BmpCodecStorage* s, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    ImageFormatRecord record;
    if (OSErr err = ReadImageDescription(request->imageDescription, &record); err != noErr) return err;
    s->prepared = false;
    s->imageDepth = record.depth;
    s->colorTableId = record.colorTableId;
    ColorTableFree(s->colorTable);
    s->colorTable = nullptr;
    if (record.colorTableId == 0) {
        Handle table = nullptr;
        if (ImageDescGetColorTable(request->imageDescription, &table) == noErr) s->colorTable = table;
    }

    CodecCapabilityRecord& caps = *request->capabilities;
    caps.wantedPixelSize = WantedPixelSize(record.depth, record.colorTableId);
    caps.bandMinimum = record.height;
    caps.bandStep = record.height;
    caps.extendWidth = 0;
    caps.extendHeight = 0;
    caps.flags = 0;

    s->imageHeight = uint16_t(record.height);
    s->imageWidth = uint16_t(record.width);
    // An empty image would put its first row outside the destination.
    if (record.width < 1 || record.height < 1) return ErrCodecBadData;
    const int32_t bits = BitsOfDepth(record.depth);
    if (bits == 0) return ErrCodecBadData;
    s->bitsPerPixel = bits;
    s->imageRowBytes = bmp::BmpRowBytes(record.width, bits);

    StoredFormat format;
    if (OSErr err = ReadStoredFormat(request->imageDescription, bits, &format); err != noErr) return err;
    s->compression = format.compression;
    s->compressionExtensionPresent = format.compressionPresent ? 1 : 0;
    s->masksPresent = format.masksPresent ? 1 : 0;
    std::memcpy(s->masks, format.masks, sizeof s->masks);
    s->pixelFormat = format.pixelFormat;
    s->bottomUp = format.bottomUp ? 1 : 0;
    s->prepared = true;
    return noErr;
}

ComponentResult BmpFormatEquivalent(BmpCodecStorage* s, ImageFormatHandle description, uint8_t* equivalent) {
    if (equivalent == nullptr) return ErrBadParameter;
    *equivalent = 0;
    ImageFormatRecord record;
    if (OSErr err = ReadImageDescription(description, &record); err != noErr) return err;
    if (!s->prepared || record.depth != s->imageDepth || record.colorTableId != s->colorTableId) return noErr;
    if (record.colorTableId == 0) {
        Handle table = nullptr;
        if (OSErr err = ImageDescGetColorTable(description, &table); err != noErr) return err;
        const bool same = SameColors(table, s->colorTable);
        ColorTableFree(table);
        if (!same) return noErr;
    }
    StoredFormat format;
    if (OSErr err = ReadStoredFormat(description, BitsOfDepth(record.depth), &format); err != noErr) return err;
    if (format.compression != s->compression || format.masksPresent != (s->masksPresent != 0) ||
        format.bottomUp != (s->bottomUp != 0)) {
        return noErr;
    }
    if (format.masksPresent && format.pixelFormat != s->pixelFormat) return noErr;
    *equivalent = 1;
    return noErr;
}

// ---- Decompress -------------------------------------------------------------------------------

// The destination as the decoders see it: the whole pixel map, and the
// image's first pixel at the destination rectangle's top-left.
OSErr MakeTarget(const DecompressRequestRecord& request, bmp::BmpTarget* target) {
    const PixelMapRecord& map = request.destination;
    if (map.baseAddress == nullptr || map.pixelSize <= 0) return ErrBadParameter;
    const uint32_t rowBytes = PixMapGetRowBytes(&map);
    const int64_t rows = int64_t(map.bounds.bottom) - map.bounds.top;
    const int64_t top = int64_t(request.destinationRect.top) - map.bounds.top;
    const int64_t left = int64_t(request.destinationRect.left) - map.bounds.left;
    const int64_t right = int64_t(map.bounds.right) - map.bounds.left;
    if (rows <= 0 || top < 0 || left < 0 || top >= rows || left >= right) return ErrCodecBadData;
    // A row ends where the pixel map's row ends, padding included: files pad
    // their runs to whole rows of 4 bytes.
    const int64_t leftBytes = left * map.pixelSize / 8;
    if (leftBytes >= int64_t(rowBytes)) return ErrCodecBadData;
    target->base = map.baseAddress;
    target->size = size_t(rows) * rowBytes;
    target->rowBytes = rowBytes;
    target->firstPixel = size_t(top * rowBytes + leftBytes);
    target->rowLimit = uint32_t(int64_t(rowBytes) - leftBytes);
    return noErr;
}

void ReportProgress(const DecompressRequestRecord& request, int16_t message) {
    const ProgressProcRecord& p = request.progressProcRecord;
    if (p.progressProc != nullptr) p.progressProc(message, 0, p.progressRefcon);
}

bool IsRunLength(uint32_t compression) { return compression == bmp::kBmpRLE8 || compression == bmp::kBmpRLE4; }

OSErr RunDecoder(BmpCodecStorage* s, const bmp::BmpImage& image, const bmp::BmpTarget& target) {
    switch (image.bitsPerPixel) {
        case 1: return bmp::BmpDecodeRows(image, &s->source, target);
        case 4: case 8:
            if (s->compression == bmp::kBmpUncompressed) return bmp::BmpDecodeRows(image, &s->source, target);
            if (image.bitsPerPixel == 8 && s->compression == bmp::kBmpRLE8) {
                return bmp::BmpDecodeRLE8(image, &s->source, target);
            }
            if (image.bitsPerPixel == 4 && s->compression == bmp::kBmpRLE4) {
                return bmp::BmpDecodeRLE4(image, &s->source, target);
            }
            return OSErr(ErrCodecBadData);
        case 16: case 24: case 32: return bmp::BmpDecodeRows(image, &s->source, target);
        default: return OSErr(ErrCodecBadData);
    }
}

// Takes the frame's data on its first band. Fails only when the refill
// buffer can't be had.
OSErr TakeFrameData(BmpCodecStorage* s, const DecompressRequestRecord& request) {
    bmp::BmpSource& src = s->source;
    src.cursor = request.data;
    src.start = request.data;
    src.size = request.bytesAvailable;
    // A byte count of 0 means the count was not given: the description's
    // data size may give it instead.
    if (src.size == 0) {
        ImageFormatRecord record;
        if (ReadImageDescription(request.imageDescription, &record) == noErr) src.size = record.dataSize;
    }
    src.sizeKnown = src.size != 0;
    src.load = request.dataLoadProcRecord;
    src.refillPosition = 0;
    src.refillLeft = 0;
    s->haveData = request.data != nullptr;
    if (IsRunLength(s->compression) && src.refill == nullptr) {
        src.refill = static_cast<uint8_t*>(PtrAlloc(bmp::kRefillBytes));
        if (src.refill == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    }
    return noErr;
}

OSErr DrawFrame(BmpCodecStorage* s, const DecompressRequestRecord& request) {
    if (!s->prepared) return ErrBadParameter;
    bmp::BmpTarget target;
    if (OSErr err = MakeTarget(request, &target); err != noErr) return err;
    // The decoders write pixels of one size; a destination of another size
    // would be written with the wrong layout.
    if (request.destination.pixelSize != bmp::BmpOutputBits(s->bitsPerPixel)) {
        return OSErr(ErrCodecUnsupportedDestination);
    }
    // Later bands go on where the first left off; without one, or without
    // data, there is nothing to read.
    if (!s->haveData) return OSErr(ErrCodecBadData);

    bmp::BmpImage image;
    image.width = s->imageWidth;
    image.height = s->imageHeight;
    image.bitsPerPixel = s->bitsPerPixel;
    image.rowBytes = s->imageRowBytes;
    image.bottomUp = s->bottomUp != 0;
    image.masks565 = s->masksPresent != 0;

    const bool hasProcedures =
        request.dataLoadProcRecord.dataProc != nullptr || request.progressProcRecord.progressProc != nullptr;
    if (hasProcedures && s->compressionExtensionPresent != 0 && IsRunLength(s->compression)) {
        // Pixels the runs skip show the first white of the palette.
        uint8_t white;
        if (FirstWhiteIndex(request.imageDescription, &white)) bmp::BmpPrefill(image, target, white);
    }
    return RunDecoder(s, image, target);
}

ComponentResult BmpDecompress(BmpCodecStorage* s, DecompressRequestRecord* request) {
    if (request == nullptr) return ErrBadParameter;
    ReportProgress(*request, kProgressStart);
    uint8_t* const dataOnEntry = request->data;
    if ((request->changeFlags & kChangeFirstBand) != 0) {
        if (OSErr err = TakeFrameData(s, *request); err != noErr) {
            ReportProgress(*request, kProgressEnd);
            return err;
        }
    }
    const OSErr result = DrawFrame(s, *request);
    SequenceFrameComplete(request->sequence, result, kFrameCompleteFlags, &request->completionProcRecord);
    request->data = dataOnEntry;
    if ((request->changeFlags & kChangeLastBand) != 0) {
        if (s->compression != bmp::kBmpUncompressed) {
            PtrFree(s->source.refill);
            s->source.refill = nullptr;
        }
        // The frame's data is the caller's; nothing reads it after its last band.
        s->haveData = false;
    }
    ReportProgress(*request, kProgressEnd);
    return result;
}

// ---- The request table --------------------------------------------------------------------------

// Layout words of the shared handlers entered under requests with more
// parameters: result and storage, then one 4-byte code a parameter.
constexpr uint32_t LayoutOfFourByteParameters(int count) {
    uint32_t word = 0xF0;
    for (int i = 0; i < count; ++i) word |= 3u << (8 + 2 * i);
    return word;
}

// Entries marked forward have no delegate to go to, so they answer
// ErrUnimplementedSelector like the refused ones.
constexpr auto kBmpNegative = NegativeTable<15>({
    {ComponentRequestOpen, H<&BmpOpen>},
    {ComponentRequestClose, H<&BmpClose>},
    {ComponentRequestCanDo, H<&BmpCanDo>},
    {ComponentRequestVersion, H<&BmpVersion>},
    {ComponentRequestSetTarget, kForward},
});

constexpr auto kBmpRange0 = RangeTable<0x43>(0, {
    {CodecRequestGetInfo, H<&BmpGetInfo>},
    {CodecRequestPrepareDecompress, H<&BmpPrepare>},
    {CodecRequestDecompressBand, H<&BmpDecompress>},
    {CodecRequestStatus, HL<&AnswerZero, LayoutOfFourByteParameters(1)>},
    {CodecRequestCompressedSize, HL<&AnswerCodecUnimplemented, LayoutOfFourByteParameters(5)>},
    {CodecRequest9, HL<&AnswerCodecUnimplemented, LayoutOfFourByteParameters(5)>},
    {CodecRequest10, HL<&AnswerCodecUnimplemented, LayoutOfFourByteParameters(9)>},
    {CodecRequestFormatEquivalent, H<&BmpFormatEquivalent>},
    {CodecRequest52, kForward},
});

constexpr auto kBmpRange2 = RangeTable<0x0F>(0x200, {
    {0x207, kForward}, {0x208, kForward}, {0x209, kForward}, {0x20A, kForward},
    {0x20B, kForward}, {0x20C, kForward}, {0x20D, kForward}, {0x20E, kForward},
});

constexpr RequestRange kBmpRanges[] = {
    {static_cast<int16_t>(kBmpRange0.size()), kBmpRange0.data()},
    {0, nullptr},
    {static_cast<int16_t>(kBmpRange2.size()), kBmpRange2.data()},
};

constexpr ComponentFrame kBmpFrame{kBmpNegative.data(), 15, kBmpRanges, 3, 8, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("BMP_CDComponentDispatch"), kBmpFrame));

ComponentResult BmpCanDo(BmpCodecStorage* s, int16_t selector) { return FrameCanDo(kBmpFrame, s, selector); }

}  // namespace

VMK_EXPORT ComponentResult BMP_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kBmpFrame, params, storage);
}
