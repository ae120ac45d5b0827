/*
 * Moves an image description between its 86 little-endian bytes and an ImageFormatRecord, field by
 * field at fixed offsets. The handle reader checks the handle's size and master pointer, then
 * leaves the decoding to the byte reader. The writer mirrors the decoder, so a field changed in
 * one needs the same change in the other.
 */
#include "common/image_description.h"

#include <cstring>

#include "common/byte_order.h"
#include "platform/memory.h"

namespace offsets = ImageFormatOffsets;

namespace {

// The reserved bytes are copied as they are in both directions, so a read followed by a write
// keeps them.
constexpr int kReservedOffset = 8;

}  // namespace

bool ReadImageDescriptionBytes(const uint8_t* bytes, size_t size, ImageFormatRecord* out) {
    if (bytes == nullptr || out == nullptr || size < size_t{kImageFormatRecordSize}) return false;
    ImageFormatRecord r;
    r.recordSize = LoadLittleEndian32(bytes + offsets::kRecordSize);
    r.codecType = LoadLittleEndian32(bytes + offsets::kCodecType);
    std::memcpy(r.reserved1, bytes + kReservedOffset, sizeof r.reserved1);
    r.vendor = LoadLittleEndian32(bytes + offsets::kVendor);
    r.temporalQuality = LoadLittleEndian32(bytes + offsets::kTemporalQuality);
    r.spatialQuality = LoadLittleEndian32(bytes + offsets::kSpatialQuality);
    // Width, height, depth and colour table id are signed: the bytes FF FF load as -1, not 65535.
    r.width = LoadLittleEndianSigned16(bytes + offsets::kWidth);
    r.height = LoadLittleEndianSigned16(bytes + offsets::kHeight);
    r.horizontalResolution = LoadLittleEndianSigned32(bytes + offsets::kHorizontalResolution);
    r.verticalResolution = LoadLittleEndianSigned32(bytes + offsets::kVerticalResolution);
    r.dataSize = LoadLittleEndian32(bytes + offsets::kDataSize);
    r.frameCount = LoadLittleEndian16(bytes + offsets::kFrameCount);
    std::memcpy(r.name, bytes + offsets::kName, sizeof r.name);
    r.depth = LoadLittleEndianSigned16(bytes + offsets::kDepth);
    r.colorTableId = LoadLittleEndianSigned16(bytes + offsets::kColorTableId);
    *out = r;
    return true;
}

OSErr ReadImageDescription(ImageFormatHandle description, ImageFormatRecord* out) {
    if (description == nullptr || out == nullptr) return ErrBadParameter;
    // The size first: it tells whether the handle is one at all before its
    // master pointer is read.
    const Size size = HandleGetSize(description);
    // The size call reports failure through MemLastError, so the error is fetched before any other
    // memory call can replace it.
    if (const OSErr err = MemLastError(); err != noErr) return err;
    // The signed size is compared before it is cast to size_t below, so a negative one is refused
    // here instead of turning into a huge length.
    if (size < kImageFormatRecordSize || *description == nullptr) return ErrBadParameter;
    return ReadImageDescriptionBytes(*description, size_t(size), out) ? noErr : OSErr(ErrBadParameter);
}

// The caller provides 86 writable bytes. recordSize is written as the record holds it, not worked
// out from extensions.
void WriteImageDescriptionBytes(const ImageFormatRecord& r, uint8_t* bytes) {
    StoreLittleEndian32(bytes + offsets::kRecordSize, r.recordSize);
    StoreLittleEndian32(bytes + offsets::kCodecType, r.codecType);
    std::memcpy(bytes + kReservedOffset, r.reserved1, sizeof r.reserved1);
    StoreLittleEndian32(bytes + offsets::kVendor, r.vendor);
    StoreLittleEndian32(bytes + offsets::kTemporalQuality, r.temporalQuality);
    StoreLittleEndian32(bytes + offsets::kSpatialQuality, r.spatialQuality);
    StoreLittleEndian16(bytes + offsets::kWidth, uint16_t(r.width));
    StoreLittleEndian16(bytes + offsets::kHeight, uint16_t(r.height));
    StoreLittleEndian32(bytes + offsets::kHorizontalResolution, uint32_t(r.horizontalResolution));
    StoreLittleEndian32(bytes + offsets::kVerticalResolution, uint32_t(r.verticalResolution));
    StoreLittleEndian32(bytes + offsets::kDataSize, r.dataSize);
    StoreLittleEndian16(bytes + offsets::kFrameCount, r.frameCount);
    std::memcpy(bytes + offsets::kName, r.name, sizeof r.name);
    StoreLittleEndian16(bytes + offsets::kDepth, uint16_t(r.depth));
    StoreLittleEndian16(bytes + offsets::kColorTableId, uint16_t(r.colorTableId));
}
