// Reading an Animation frame's chunks and header, and choosing the loop that
// draws it.
#include "codecs/raster/animation/animation_frame.h"

namespace {

constexpr size_t kChunkHead = 8;        // chunk word and chunk type of an auxiliary chunk
constexpr size_t kShortHeader = 6;      // chunk word and header length
constexpr size_t kLongHeader = 14;      // with the 8 header bytes

// The sentinel is no real length, so the bounds checks below ask this first and are passed over
// when the size isn't known.
bool Known(size_t size) { return size != kRleUnknownSize; }

}  // namespace

// Hops from chunk to chunk by the size in the low 24 bits until a word has bit 31 clear. A first
// word of 0x80000020 moves the offset from 0 to 32.
ComponentResult RleFindImageChunk(const uint8_t* data, size_t size, size_t* imageOffset,
                                  RleAlphaMapLocation* alphaMap) {
    size_t offset = 0;
    if (alphaMap != nullptr) *alphaMap = {};
    for (;;) {
        // The offset never passes a known size, because a longer chunk is refused below, so this
        // subtraction can't wrap. Data that ends right after an auxiliary chunk leaves 0 bytes and
        // fails here.
        if (Known(size) && size - offset < 4) return ErrCodecBadData;
        const uint32_t word = LoadBigEndian32(data + offset);
        if (!(word & kRleChunkAuxiliary)) break;
        const size_t chunk = word & kRleChunkSizeMask;
        // A size of 0 would keep the walk on the same chunk for ever, and a size under 8 would not
        // cover the type field read below.
        if (chunk < kChunkHead) return ErrCodecBadData;
        if (Known(size) && chunk > size - offset) return ErrCodecBadData;
        // Without a size, the one bound left to test is that the step doesn't wrap round the
        // address space.
        if (!Known(size) && reinterpret_cast<uintptr_t>(data) + offset + chunk < reinterpret_cast<uintptr_t>(data)) {
            return ErrCodecBadData;
        }
        // The first alpha map with content wins: size stays 0 until one is found, and a map of
        // just its 8-byte head is passed over. A 100-byte chunk at offset 0 gives offset 8 and
        // size 92.
        if (alphaMap != nullptr && alphaMap->size == 0 && LoadBigEndian32(data + offset + 4) == kRleAlphaMapType &&
            chunk > kChunkHead) {
            alphaMap->offset = offset + kChunkHead;
            alphaMap->size = chunk - kChunkHead;
        }
        offset += chunk;
    }
    *imageOffset = offset;
    return noErr;
}

ComponentResult RleReadImageHeader(const uint8_t* p, size_t size, int32_t height, RleImageHeader* out) {
    if (Known(size) && size < kShortHeader) return ErrCodecBadData;
    // Filled as a local copy, so *out is untouched when a check fails.
    RleImageHeader h;
    h.chunkWord = LoadBigEndian32(p);
    h.headerLength = LoadBigEndian16(p + 4);
    // A zero length means that no header fields follow: the whole image is coded and the lines
    // begin 6 bytes in.
    if (h.headerLength == 0) {
        h.startLine = 0;
        h.lineCount = static_cast<uint16_t>(height);
        h.linesOffset = kShortHeader;
        *out = h;
        return noErr;
    }
    if (h.headerLength != 8) return ErrCodecBadData;
    if (Known(size) && size < kLongHeader) return ErrCodecBadData;
    // Start and count are read as signed, so 0xFFFF becomes -1 and is refused rather than taken as
    // 65535.
    const int32_t start = static_cast<int16_t>(LoadBigEndian16(p + 6));
    int32_t count = static_cast<int16_t>(LoadBigEndian16(p + 10));
    h.fourthField = LoadBigEndian16(p + 12);
    if (start < 0 || start >= height) return ErrCodecBadData;
    // For a height of 240 and a start of 100, a stored count of 0 becomes 140, while a stored 150
    // would end at 250 and is refused.
    if (count == 0) count = height - start;
    if (count < 0 || count > height || start + count > height) return ErrCodecBadData;
    h.startLine = static_cast<uint16_t>(start);
    h.lineCount = static_cast<uint16_t>(count);
    h.linesOffset = kLongHeader;
    *out = h;
    return noErr;
}

ComponentResult RleSkipData(const DataLoadProcRecord& load, uint8_t** cursor, uint32_t count) {
    if (count == 0) return noErr;
    // The step comes after this call because the procedure may move the cursor; the bytes to pass
    // lie where it leaves it.
    if (load.dataProc(cursor, static_cast<int32_t>(count), load.dataRefcon) != 0) return ErrCodecDataProcFailed;
    *cursor += count;
    return noErr;
}

ComponentResult RleParseFrame(RleInstance* instance, const DecompressRequestRecord* request,
                              BandDecodeRecord* band) {
    const DataLoadProcRecord& load = band->dataLoadProcRecord;
    const bool loading = load.dataProc != nullptr;
    const size_t total = request->bytesAvailable != 0 ? request->bytesAvailable : kRleUnknownSize;
    uint8_t* p = band->dataPtr;
    if (p == nullptr) return ErrBadParameter;
    size_t consumed = 0;
    // Counts from p, which it doesn't advance, so the requests for 4, 6 and 14 bytes at one place
    // overlap instead of adding up. With a load procedure p may be moved, and the procedure's
    // answer stands in for the size check.
    auto makeReadable = [&](uint32_t count) -> ComponentResult {
        if (loading) {
            if (load.dataProc(&p, static_cast<int32_t>(count), load.dataRefcon) != 0) return ErrCodecDataProcFailed;
        } else if (Known(total) && total - consumed < count) {
            return ErrCodecBadData;
        }
        return noErr;
    };

    // Auxiliary chunks (the alpha map among them) are not drawn.
    for (;;) {
        if (ComponentResult r = makeReadable(4); r != noErr) return r;
        const uint32_t word = LoadBigEndian32(p);
        if (!(word & kRleChunkAuxiliary)) break;
        const uint32_t chunk = word & kRleChunkSizeMask;
        if (chunk < kChunkHead) return ErrCodecBadData;
        if (loading) {
            if (ComponentResult r = RleSkipData(load, &p, chunk); r != noErr) return r;
        } else {
            if (Known(total) && chunk > total - consumed) return ErrCodecBadData;
            if (reinterpret_cast<uintptr_t>(p) + chunk < reinterpret_cast<uintptr_t>(p)) return ErrCodecBadData;
            p += chunk;
        }
        consumed += chunk;
    }

    if (ComponentResult r = makeReadable(kShortHeader); r != noErr) return r;
    // The long header is asked for only once the length field shows it is there: a tiny frame with
    // the 6-byte header can end before byte 14, and asking for 14 at once would refuse it.
    if (LoadBigEndian16(p + 4) != 0) {
        if (ComponentResult r = makeReadable(kLongHeader); r != noErr) return r;
    }
    RleImageHeader header;
    const size_t left = Known(total) ? total - consumed : kRleUnknownSize;
    if (ComponentResult r = RleReadImageHeader(p, left, instance->height, &header); r != noErr) return r;

    // The depth-class field: 0 records the unit code of the source depth; a
    // non-zero field needs that code recorded already (24-bit sources record
    // theirs without the check).
    const int16_t code = instance->classUnitCode[instance->sourceClass];
    if ((header.chunkWord & kRleChunkDepthClassField) == 0) {
        instance->unitCode = code;
    } else if (instance->sourceClass == kRleClass24) {
        instance->unitCode = 4;
    } else if (instance->unitCode != code) {
        // A frame with a non-zero field relies on a unit code recorded before it; a mismatch ends
        // here, before the line fields and the band's cursor change.
        return ErrCodecUnimplemented;
    }

    instance->startLine = header.startLine;
    instance->lineCount = header.lineCount;
    instance->frameStartLine = header.startLine;
    instance->frameLineCount = header.lineCount;
    p += header.linesOffset;
    consumed += header.linesOffset;
    band->dataPtr = p;
    // With a load procedure the data may move between calls, so no pointer to the lines is kept
    // for a second walk.
    instance->frameLines = loading ? nullptr : p;
    instance->bytesLeft = Known(total) ? static_cast<uint32_t>(total - consumed) : kRleUnknownSize;
    instance->frameLinesBytes = instance->bytesLeft;
    return noErr;
}

const RleLoop* RleSelectDecoder(uint16_t transferMode, PixelFormat destinationFormat, int16_t depth,
                                uint16_t flags) {
    using D = RleDestination;
    using S = RleSource;
    using V = RleVariant;
    const D destination = RleDestinationOf(destinationFormat);
    const bool doubled = flags & kRleFlagDoubled;
    const bool masked = flags & kRleFlagMasked;
    const bool dither = flags & kRleFlagDither;
    const bool translate = flags & kRleFlagTranslate;
    const bool fourByte = destination == D::Argb || destination == D::Bgra || destination == D::Abgr ||
                          destination == D::Rgba;
    const bool twoByte = destination == D::Rgb555BigEndian || destination == D::Rgb555LittleEndian ||
                         destination == D::Rgb565LittleEndian;

    // The alpha modes blend 32-bit A, R, G, B units; frames of other depths
    // carry no alpha and are drawn as in the other modes.
    if (depth == 32 && (transferMode == kTransferAlpha || transferMode == kTransferAlphaPremultipliedWhite ||
                        transferMode == kTransferAlphaPremultipliedBlack)) {
        const V variant = transferMode == kTransferAlpha                     ? V::Alpha
                          : transferMode == kTransferAlphaPremultipliedWhite ? V::AlphaPremultipliedWhite
                                                                             : V::AlphaPremultipliedBlack;
        // Two-byte destinations are blended in the plain alpha mode only; with either
        // premultiplied mode they get no loop.
        if (fourByte || (twoByte && transferMode == kTransferAlpha)) {
            return RleFindLoop(S::Argb32, destination, variant);
        }
        return nullptr;
    }

    switch (depth) {
        case 1:
            return RleFindLoop(S::Words1, D::Any, V::Plain);
        case 2:
        case 4:
            return RleFindLoop(S::Copy, D::Any, V::Plain);
        case 8:
            if (fourByte || twoByte) return RleFindLoop(S::Index8, destination, V::Plain);
            if (destination == D::Index8 && translate) return RleFindLoop(S::Index8, D::Index8, V::Translated);
            return RleFindLoop(S::Copy, D::Any, V::Plain);
        case 16: {
            if (!(fourByte || twoByte || destination == D::Index8)) return nullptr;
            // Doubling takes precedence over the mask when both flags are set, and dithering
            // counts only for an 8-bit destination: doubled, masked and dither together choose
            // DoubledDithered there and Doubled elsewhere.
            V variant = doubled ? V::Doubled : masked ? V::Masked : V::Plain;
            if (destination == D::Index8 && dither) {
                variant = doubled ? V::DoubledDithered : masked ? V::MaskedDithered : V::Dithered;
            }
            return RleFindLoop(S::Rgb16, destination, variant);
        }
        case 24: {
            if (!(fourByte || twoByte || destination == D::Index8)) return nullptr;
            V variant = doubled ? V::Doubled : V::Plain;
            if (destination == D::Index8 && dither) variant = doubled ? V::DoubledDithered : V::Dithered;
            return RleFindLoop(S::Rgb24, destination, variant);
        }
        case 32:
            if (!fourByte) return nullptr;
            return RleFindLoop(S::Argb32, destination, doubled ? V::Doubled : V::Plain);
        default:
            return nullptr;
    }
}
