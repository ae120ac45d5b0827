// The Blit decompressor: frames that are raw pixels of the format the image
// description names in its 'pxfm' extension, or one solid colour, drawn
// into the destination whole or only where a dirty-tile mask ('mask' side
// data) says, optionally under an 8-bit overlay ('back' side data). A
// classic decompressor: it answers prepare and decompress itself and has no
// delegate.
//
// Byte orders: the 'pxfm' extension's codes are big-endian, as every
// image-description extension's values are; the 'mask' header, the mask
// words and the 6-byte solid colour are framework records in host order.
#include <algorithm>
#include <cstring>

#include "codecs/raster/blit_draw.h"
#include "common/byte_order.h"
#include "common/image_description.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using namespace frame;

constexpr uint32_t kBlitVersion = 0x0020001F;
constexpr OSType kPixelFormatExtension = FourCharCode("pxfm");
constexpr OSType kMaskSource = FourCharCode("mask");
constexpr OSType kBackSource = FourCharCode("back");
constexpr uint32_t kSolidFrameBytes = 6;
constexpr Size kFormatListBytes = 16;
constexpr uint32_t kCapabilityTranslates = 0x200;
constexpr uint32_t kCapabilityBlit = 0x400;
constexpr uint32_t kTranslationChanges = kChangeFirstBand | kChangeColorTable | kChangeColorTable2 | kChangeDestination;

struct BlitStorage {
    ComponentInstance self;
    // Sources of the request, found when its source change seed changes.
    DecompressSourceRecord* rectangleListSource;   // never filled
    DecompressSourceRecord* maskSource;
    DecompressSourceRecord* backSource;
    uint16_t sourceChangeSeed;
    bool sourcesScanned;          // the seed above is one that was scanned
    RectRecord wholeFrame;
    const uint8_t* backData;
    uint32_t backRowBytes;
    int16_t backDepth;
    uint16_t tileSize;
    uint16_t tileRows;
    Handle translation;           // 8-bit sources drawn deeper
    uint8_t solidColour[kSolidFrameBytes];   // the last solid frame's bytes
    uint8_t recomputeFill;        // set by prepare
    uint8_t fillPattern[4];       // the destination pixel(s) a fill repeats
    int32_t fillPeriod;
    PixelFormat sourceFormat;
    uint32_t sourceBitsPerPixel;
    Handle formatList;            // PixelFormatList
};

// ---- Bytes ---------------------------------------------------------------------

PixelFormat DestinationFormat(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

bool IsIndexedSource(PixelFormat s) { return s == kPixelDepth8 || s == kPixelDepthGrey8; }

bool IsThirtyTwoBitFamily(PixelFormat f) {
    return f == kPixelDepth32 || f == kPixelFormatBGRA || f == kPixelFormatABGR || f == kPixelFormatRGBA;
}

// ---- Open, close ----------------------------------------------------------------

ComponentResult BlitOpen(void*, ComponentInstance self) {
    auto* storage = static_cast<BlitStorage*>(PtrAllocClear(sizeof(BlitStorage)));
    if (storage == nullptr) return MemLastError();
    storage->self = self;
    storage->formatList = HandleAlloc(kFormatListBytes);
    if (storage->formatList == nullptr) {
        const OSErr err = MemLastError();
        PtrFree(storage);
        return err;
    }
    ComponentSetStorage(self, storage);
    return noErr;
}

ComponentResult BlitClose(BlitStorage* storage, ComponentInstance) {
    if (storage == nullptr) return noErr;
    ColorTranslationTableFree(storage->translation);
    HandleFree(storage->formatList);
    PtrFree(storage);
    return noErr;
}

ComponentResult BlitCanDo(BlitStorage* storage, int16_t selector);

ComponentResult BlitVersion(void*) { return static_cast<ComponentResult>(kBlitVersion); }

// ---- Prepare ---------------------------------------------------------------------

// The source format from the description's 'pxfm' extension.
ComponentResult ReadSourceFormat(ImageFormatHandle description, PixelFormat* out) {
    Handle h = nullptr;
    if (OSErr err = ImageDescGetExtension(description, &h, kPixelFormatExtension, 1); err != noErr) return err;
    const Size size = HandleGetSize(h);
    ComponentResult result = ErrCodecBadData;
    if (*h != nullptr && size >= 4) {
        PixelFormat format = LoadBigEndian32(*h);
        if (format != kCodecTypeRaw) {
            *out = format;
            result = noErr;
        } else if (size >= 8) {
            *out = LoadBigEndian32(*h + 4);
            result = noErr;
        }
    }
    HandleFree(h);
    return result;
}

// The format named to the framework: the source's own, except where this
// codec converts.
PixelFormat AnnouncedFormat(PixelFormat s, PixelFormat d) {
    if (IsThirtyTwoBitFamily(s) && (d == kPixelFormat24BG || d == kPixelDepth24 || d == s)) return d;
    if (s == kPixelDepth8 && (d == kPixelDepth8 || d == kPixelDepth16)) return d;
    if (s == kPixelDepth8 && d == kPixelDepth32) return kPixelDepth32;
    return s;
}

ComponentResult BlitPrepare(BlitStorage* storage, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    ImageFormatRecord desc;
    if (OSErr err = ReadImageDescription(request->imageDescription, &desc); err != noErr) return err;
    if (desc.width < 1 || desc.height < 1) return ErrCodecBadData;
    const PixelFormat d = DestinationFormat(request->destination);
    PixelFormat s = 0;
    if (ComponentResult r = ReadSourceFormat(request->imageDescription, &s); r != noErr) return r;
    storage->sourceFormat = s;
    storage->sourceBitsPerPixel = PixelFormatBitsPerPixel(s);

    const PixelFormat announced = AnnouncedFormat(s, d);
    if (announced != 0 && *storage->formatList != nullptr) {
        // {announced format, 0}, host order.
        const uint32_t list[2] = {announced, 0};
        std::memcpy(*storage->formatList, list, sizeof list);
        request->pixelFormatList = storage->formatList;
    }
    storage->wholeFrame = {0, 0, desc.height, desc.width};

    CodecCapabilityRecord* caps = request->capabilities;
    caps->extendWidth = 0;
    caps->extendHeight = 0;
    caps->bandMinimum = desc.height;
    caps->bandStep = desc.height;
    if (request->destination.pixelSize > 8 && IsIndexedSource(s)) caps->flags = kCapabilityTranslates;
    caps->flags |= kCapabilityBlit;
    storage->recomputeFill = 1;
    return noErr;
}

// ---- Draw ----------------------------------------------------------------------------

// Takes the mask and the back from the request's sources; a later source of
// a type replaces an earlier one.
void ScanSources(BlitStorage* s, const DecompressRequestRecord& request, const ImageFormatRecord& image) {
    s->rectangleListSource = nullptr;
    s->maskSource = nullptr;
    s->backSource = nullptr;
    s->backData = nullptr;
    for (DecompressSourceRecord* source = request.sources; source != nullptr; source = source->next) {
        const bool hasData = source->data != nullptr && source->data != reinterpret_cast<uint8_t*>(intptr_t{-1});
        Handle header = source->description;
        if (source->type == kMaskSource) {
            // {u16 tile size, u16 not used, u16 tile rows}; a tile size that
            // is not a positive multiple of 16 leaves the mask out.
            if (!hasData || header == nullptr || *header == nullptr || HandleGetSize(header) < 6) continue;
            const uint16_t tileSize = LoadNative16(*header);
            if (tileSize < 16 || tileSize % 16 != 0) continue;
            s->maskSource = source;
            s->tileSize = tileSize;
            s->tileRows = LoadNative16(*header + 4);
        } else if (source->type == kBackSource) {
            ImageFormatRecord back;
            if (!hasData || ReadImageDescription(header, &back) != noErr) continue;
            if (back.codecType != kCodecTypeRaw || back.depth != request.destination.pixelSize ||
                back.width != image.width || back.height != image.height) {
                continue;
            }
            const uint32_t rowBytes = back.dataSize / uint32_t(back.height);
            // The rows must hold the picture's pixels, within the bytes given.
            if (int64_t(rowBytes) * 8 < int64_t(back.width) * back.depth) continue;
            if (source->dataSize != 0 && source->dataSize < uint64_t(rowBytes) * uint32_t(back.height)) continue;
            s->backSource = source;
            s->backData = source->data;
            s->backRowBytes = rowBytes;
            s->backDepth = back.depth;
        }
    }
    s->sourceChangeSeed = request.sourceChangeSeed;
    s->sourcesScanned = true;
}

// The mask's words, limited to the data given; false without a usable mask.
bool UsableTiles(const BlitStorage& s, BlitTiles* tiles) {
    const DecompressSourceRecord* mask = s.maskSource;
    if (mask == nullptr || mask->data == nullptr || mask->data == reinterpret_cast<uint8_t*>(intptr_t{-1})) {
        return false;
    }
    tiles->words = mask->data;
    tiles->tileSize = s.tileSize;
    tiles->tileRows = int32_t(std::min<uint32_t>(s.tileRows, mask->dataSize / 4));
    return true;
}

ComponentResult UpdateTranslation(BlitStorage* s, const DecompressRequestRecord& request, bool deep) {
    const bool needed = deep && IsIndexedSource(s->sourceFormat);
    if (needed && ((request.changeFlags & kTranslationChanges) != 0 || s->translation == nullptr)) {
        Handle table = nullptr;
        if (OSErr err = ImageDescGetColorTable(request.imageDescription, &table); err != noErr) return err;
        const OSErr err = ColorTranslationTableMake(table, 0, &s->translation, 0, nullptr);
        ColorTableFree(table);
        return err;
    }
    if (!needed && (request.changeFlags & kTranslationChanges) != 0) {
        ColorTranslationTableFree(s->translation);
        s->translation = nullptr;
    }
    return noErr;
}

// The destination pixel(s) of the solid colour, as the bytes a fill repeats.
void ComputeFill(BlitStorage* s, const RGBColorRecord& colour, PixelFormat d) {
    const uint32_t v = ColorToIndex(&colour);
    uint32_t fill = v;
    switch (d) {
        case kPixelFormatL555: fill = (v & 0xFFFF) | v << 16; break;
        case kPixelFormatL565: {
            const uint32_t c = (colour.red & 0xF800u) | ((colour.green >> 5) & 0x07E0u) | (colour.blue >> 11);
            fill = c | c << 16;
            break;
        }
        case kPixelFormatRGBA: fill = (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF); break;
        case kPixelFormatABGR: fill = v << 8 | v >> 24; break;
        case kPixelDepth8: fill = (v & 0xFF) * 0x01010101u; break;
        case kPixelDepth16: {
            const uint32_t swapped = (v & 0xFF) << 8 | (v >> 8 & 0xFF);
            fill = swapped | swapped << 16;
            break;
        }
        case kPixelDepth32: fill = __builtin_bswap32(v | 0xFF000000u); break;
        default: break;
    }
    if (d == kPixelFormat24BG) {
        // B, G, R triplets: a 4-byte pattern would stripe 3-byte pixels.
        s->fillPattern[0] = uint8_t(v);
        s->fillPattern[1] = uint8_t(v >> 8);
        s->fillPattern[2] = uint8_t(v >> 16);
        s->fillPattern[3] = 0;
        s->fillPeriod = 3;
    } else {
        StoreLittleEndian32(s->fillPattern, fill);
        s->fillPeriod = 4;
    }
}

// The destination holds the picture at the destination rectangle's
// top-left, in whole pixels of a size this codec draws.
ComponentResult CheckDestination(const DecompressRequestRecord& request, const ImageFormatRecord& image) {
    const PixelMapRecord& map = request.destination;
    const int16_t size = map.pixelSize;
    if (size != 8 && size != 16 && size != 24 && size != 32) return ErrCodecUnsupportedDestination;
    if (map.pixelFormat != 0 && PixelFormatBitsPerPixel(map.pixelFormat) != uint32_t(size)) {
        return ErrCodecUnsupportedDestination;
    }
    if (map.baseAddress == nullptr) return ErrBadParameter;
    const int32_t top = request.destinationRect.top - map.bounds.top;
    const int32_t left = request.destinationRect.left - map.bounds.left;
    const int32_t mapWidth = map.bounds.right - map.bounds.left;
    const int32_t mapHeight = map.bounds.bottom - map.bounds.top;
    if (top < 0 || left < 0 || top + image.height > mapHeight || left + image.width > mapWidth) {
        return ErrBadParameter;
    }
    if (int64_t(mapWidth) * (size / 8) > int64_t(PixMapGetRowBytes(&map))) return ErrBadParameter;
    return noErr;
}

// What a raw frame's pixels receive on a destination deeper than 8 bits;
// false where this codec does not convert.
bool DeepWork(PixelFormat s, PixelFormat d, int16_t pixelSize, BlitWork* work) {
    if (IsIndexedSource(s)) {
        if (pixelSize == 16 && (d == kPixelDepth16 || d == kPixelFormatL555 || d == kPixelFormatL565)) {
            *work = BlitWork::Translate16;
            return true;
        }
        if (pixelSize == 32 && IsThirtyTwoBitFamily(d)) {
            *work = BlitWork::Translate32;
            return true;
        }
        return false;
    }
    if (d == s) {
        *work = BlitWork::Copy;
        return true;
    }
    if (s == kPixelFormatBGRA && d == kPixelFormat24BG) {
        *work = BlitWork::BgraTo24;
        return true;
    }
    return false;
}

ComponentResult BlitDraw(BlitStorage* s, DecompressRequestRecord* request) {
    if (request == nullptr) return ErrBadParameter;
    ImageFormatRecord image;
    if (OSErr err = ReadImageDescription(request->imageDescription, &image); err != noErr) return err;
    if (image.width < 1 || image.height < 1) return ErrCodecBadData;
    if (ComponentResult r = CheckDestination(*request, image); r != noErr) return r;
    if (request->data == nullptr) return ErrBadParameter;

    if (!s->sourcesScanned || request->sourceChangeSeed != s->sourceChangeSeed) ScanSources(s, *request, image);
    const PixelMapRecord& map = request->destination;
    const bool deep = map.pixelSize > 8;
    if (ComponentResult r = UpdateTranslation(s, *request, deep); r != noErr) return r;

    BlitDrawing drawing{};
    drawing.destination = map.baseAddress +
                          size_t(request->destinationRect.top - map.bounds.top) * PixMapGetRowBytes(&map) +
                          size_t(request->destinationRect.left - map.bounds.left) * size_t(map.pixelSize / 8);
    drawing.destinationRowBytes = PixMapGetRowBytes(&map);
    drawing.destinationBytesPerPixel = map.pixelSize / 8;
    drawing.destinationFormat = DestinationFormat(map);
    drawing.width = image.width;
    drawing.height = image.height;
    BlitTiles tiles{};
    const bool masked = UsableTiles(*s, &tiles);

    if (request->bytesAvailable == kSolidFrameBytes) {
        const uint8_t* b = request->data;
        if (s->recomputeFill != 0 || std::memcmp(b, s->solidColour, kSolidFrameBytes) != 0) {
            const RGBColorRecord colour{LoadNative16(b), LoadNative16(b + 2), LoadNative16(b + 4)};
            ComputeFill(s, colour, drawing.destinationFormat);
            std::memcpy(s->solidColour, b, kSolidFrameBytes);
            s->recomputeFill = 0;
        }
        if (!masked) return noErr;
        drawing.work = BlitWork::Fill;
        std::memcpy(drawing.fillPattern, s->fillPattern, sizeof drawing.fillPattern);
        drawing.fillPeriod = s->fillPeriod;
        BlitDrawDirtyTiles(drawing, tiles);
        return noErr;
    }

    drawing.source = request->data;
    drawing.sourceRowBytes = request->bytesAvailable / uint32_t(image.height);
    const bool back = s->backSource != nullptr && s->backDepth == map.pixelSize;
    if (!deep) {
        if (back && !masked) return noErr;
        drawing.work = back ? BlitWork::Overlay : BlitWork::Copy;
        drawing.back = s->backData;
        drawing.backRowBytes = s->backRowBytes;
    } else if (!masked && !IsIndexedSource(s->sourceFormat)) {
        // A whole frame of pixels is copied as 16-bit pixels, 2 bytes a
        // pixel, whatever the two formats are; only index frames convert.
        drawing.work = BlitWork::Copy16;
    } else if (!DeepWork(s->sourceFormat, drawing.destinationFormat, map.pixelSize, &drawing.work)) {
        return noErr;
    }
    if (drawing.work == BlitWork::Translate16 || drawing.work == BlitWork::Translate32) {
        const Size needed = kTranslationTableHeaderSize + kTranslationEntriesPerIndex * 4;
        if (s->translation == nullptr || *s->translation == nullptr || HandleGetSize(s->translation) < needed) {
            return ErrBadParameter;
        }
        drawing.translation = *s->translation + kTranslationTableHeaderSize;
    }
    // Every row the work reads must lie inside the frame's bytes.
    if (int64_t(drawing.sourceRowBytes) < BlitSourceBytesPerRow(drawing)) return ErrCodecBadData;
    if (masked) {
        BlitDrawDirtyTiles(drawing, tiles);
    } else {
        BlitDrawWholeFrame(drawing);
    }
    return noErr;
}

// ---- The request table ---------------------------------------------------------------

// Layout words of the shared handlers entered under requests with more
// parameters: result and storage, then one 4-byte code a parameter.
constexpr uint32_t LayoutOfFourByteParameters(int count) {
    uint32_t word = 0xF0;
    for (int i = 0; i < count; ++i) word |= 3u << (8 + 2 * i);
    return word;
}

constexpr auto kBlitNegative = NegativeTable<15>({
    {ComponentRequestOpen, H<&BlitOpen>},
    {ComponentRequestClose, H<&BlitClose>},
    {ComponentRequestCanDo, H<&BlitCanDo>},
    {ComponentRequestVersion, H<&BlitVersion>},
    {ComponentRequestSetTarget, kForward},
});

constexpr auto kBlitRange0 = RangeTable<0x43>(0, {
    {CodecRequestGetInfo, HL<&AnswerZero, LayoutOfFourByteParameters(1)>},
    {CodecRequestPrepareDecompress, H<&BlitPrepare>},
    {CodecRequestDecompressBand, H<&BlitDraw>},
    {CodecRequestStatus, HL<&AnswerZero, LayoutOfFourByteParameters(1)>},
    {CodecRequestCompressedSize, HL<&AnswerCodecUnimplemented, LayoutOfFourByteParameters(5)>},
    {CodecRequest9, HL<&AnswerCodecUnimplemented, LayoutOfFourByteParameters(5)>},
    {CodecRequest10, HL<&AnswerCodecUnimplemented, LayoutOfFourByteParameters(9)>},
    {CodecRequest52, kForward},
});

constexpr auto kBlitRange2 = RangeTable<0x0F>(0x200, {
    {0x207, kForward}, {0x208, kForward}, {0x209, kForward}, {0x20A, kForward},
    {0x20B, kForward}, {0x20C, kForward}, {0x20D, kForward}, {0x20E, kForward},
});

constexpr RequestRange kBlitRanges[] = {
    {static_cast<int16_t>(kBlitRange0.size()), kBlitRange0.data()},
    {0, nullptr},
    {static_cast<int16_t>(kBlitRange2.size()), kBlitRange2.data()},
};

constexpr ComponentFrame kBlitFrame{kBlitNegative.data(), 15, kBlitRanges, 3, 8, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("Blit_CDComponentDispatch"), kBlitFrame));

ComponentResult BlitCanDo(BlitStorage* storage, int16_t selector) {
    return FrameCanDo(kBlitFrame, storage, selector);
}

}  // namespace

VMK_EXPORT ComponentResult Blit_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kBlitFrame, params, storage);
}
