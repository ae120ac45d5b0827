/*
 * Converts the 72-byte codec information between its little-endian bytes and a CodecInfoRecord,
 * one field at a time at fixed offsets. Reader and writer use the same offsets, so a field moved
 * in one must move in the other for bytes that are read and written back to come out unchanged.
 */
#include "common/codec_info_record.h"

#include <cstring>

#include "common/byte_order.h"

// Stops the build when a field is added to or dropped from the struct without a matching change to
// the offsets below, which end at byte 71.
static_assert(sizeof(CodecInfoRecord) == kCodecInfoRecordSize);

bool ReadCodecInfoBytes(const uint8_t* b, size_t size, CodecInfoRecord* out) {
    if (b == nullptr || out == nullptr || size < kCodecInfoRecordSize) return false;
    CodecInfoRecord r;
    std::memcpy(r.name, b, sizeof r.name);
    r.version = LoadLittleEndian16(b + 32);
    r.revision = LoadLittleEndian16(b + 34);
    r.vendor = LoadLittleEndian32(b + 36);
    r.flagWord40 = LoadLittleEndian32(b + 40);
    r.flagWord44 = LoadLittleEndian32(b + 44);
    r.flagWord48 = LoadLittleEndian32(b + 48);
    r.byte52 = b[52];
    r.byte53 = b[53];
    r.word54 = LoadLittleEndian16(b + 54);
    r.word56 = LoadLittleEndian16(b + 56);
    r.byte58 = b[58];
    r.byte59 = b[59];
    r.word60 = LoadLittleEndian16(b + 60);
    r.word62 = LoadLittleEndian16(b + 62);
    r.word64 = LoadLittleEndian16(b + 64);
    r.word66 = LoadLittleEndian16(b + 66);
    r.word68 = LoadLittleEndian32(b + 68);
    *out = r;
    return true;
}

// The caller provides at least 72 writable bytes at b; no size is passed in to check against.
void WriteCodecInfoBytes(const CodecInfoRecord& r, uint8_t* b) {
    std::memcpy(b, r.name, sizeof r.name);
    StoreLittleEndian16(b + 32, r.version);
    StoreLittleEndian16(b + 34, r.revision);
    StoreLittleEndian32(b + 36, r.vendor);
    StoreLittleEndian32(b + 40, r.flagWord40);
    StoreLittleEndian32(b + 44, r.flagWord44);
    StoreLittleEndian32(b + 48, r.flagWord48);
    b[52] = r.byte52;
    b[53] = r.byte53;
    StoreLittleEndian16(b + 54, r.word54);
    StoreLittleEndian16(b + 56, r.word56);
    b[58] = r.byte58;
    b[59] = r.byte59;
    StoreLittleEndian16(b + 60, r.word60);
    StoreLittleEndian16(b + 62, r.word62);
    StoreLittleEndian16(b + 64, r.word64);
    StoreLittleEndian16(b + 66, r.word66);
    StoreLittleEndian32(b + 68, r.word68);
}
