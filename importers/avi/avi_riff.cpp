// The AVI importer's RIFF reader: positioned reads through the data handler,
// the walker that hands the chunks of a LIST to a table of handlers, the
// searches for chunks and lists, and the chunk header with the key-frame
// test of the video codec. Positions and sums are 64-bit, so that sizes
// near 2^32 can neither wrap nor walk backwards.
#include <algorithm>
#include <cstring>

#include "importers/avi/avi_import.h"
#include "platform/memory.h"

namespace avi {

OSErr ReadBytes(AviImporterState& s, uint32_t count, void* destination) {
    if (s.position < 0 || s.position + int64_t{count} > s.dataSize) return ErrEndOfData;
    const int64_t at = s.position;
    ComponentResult r = DataHandlerReadAt64(s.dataHandler, destination, &at, count);
    if (r != 0 && (at >> 32) == 0) {
        r = DataHandlerReadAt(s.dataHandler, destination, static_cast<uint32_t>(at), count);
    }
    s.position += count;
    return static_cast<OSErr>(r);
}

OSErr ReadFourCC(AviImporterState& s, uint32_t* out) {
    uint8_t b[4];
    const OSErr e = ReadBytes(s, 4, b);
    *out = e == 0 ? LoadBE32(b) : 0;
    return e;
}

OSErr ReadU32(AviImporterState& s, uint32_t* out) {
    uint8_t b[4];
    const OSErr e = ReadBytes(s, 4, b);
    *out = e == 0 ? LoadLE32(b) : 0;
    return e;
}

uint16_t StreamPrefix(uint16_t number) {
    return static_cast<uint16_t>((('0' + (number / 10) % 10) << 8) | ('0' + number % 10));
}

OSErr WalkList(AviImporterState& s, uint32_t listType, const ChunkTableEntry* table, int count, uintptr_t value1,
               uintptr_t value2) {
    const int64_t start = s.position;
    Seek(s, start - 8);
    uint32_t id = 0, size = 0;
    if (OSErr e = ReadFourCC(s, &id); e != 0) return e;
    if (id != kList) return ErrBadFormat;
    if (OSErr e = ReadU32(s, &size); e != 0) return e;
    int64_t remaining = int64_t{size} + (size & 1) - 4;
    const int64_t end = start + remaining + 4;
    if (start + remaining >= s.availableSize) {
        Seek(s, end);
        return ErrNotYetAvailable;
    }
    uint32_t type = 0;
    OSErr e = ReadFourCC(s, &type);
    if (e == 0 && type != listType) e = ErrBadFormat;
    while (e == 0 && remaining >= 8) {
        uint32_t chunkId = 0, chunkSize = 0;
        if ((e = ReadFourCC(s, &chunkId)) != 0 || (e = ReadU32(s, &chunkSize)) != 0) break;
        if (static_cast<int32_t>(chunkSize) <= 0) {
            // The next header follows directly.
            remaining -= 8;
            continue;
        }
        const uint32_t padded = chunkSize + (chunkSize & 1);
        const int64_t dataStart = s.position;
        for (int i = 0; i < count; ++i) {
            if (table[i].id == chunkId || table[i].id == 0) {
                if (table[i].handler(s, padded, chunkId, value1, value2) == ErrStopWalk) e = ErrStopWalk;
                break;
            }
        }
        Seek(s, dataStart + padded);
        remaining -= int64_t{padded} + 8;
    }
    Seek(s, end);
    return e;
}

OSErr FindChunk(AviImporterState& s, int64_t start, int64_t length, uint32_t id) {
    Seek(s, start);
    while (s.position < start + length) {
        const int64_t header = s.position;
        uint32_t have = 0, size = 0;
        if (ReadFourCC(s, &have) != 0 || ReadU32(s, &size) != 0) return ErrBadFormat;
        if (have == id) {
            Seek(s, header);
            return 0;
        }
        Seek(s, header + 8 + size + (size & 1));
    }
    return ErrBadFormat;
}

OSErr FindList(AviImporterState& s, int64_t start, int64_t length, uint32_t listType) {
    int64_t from = start;
    while (from < start + length) {
        if (OSErr e = FindChunk(s, from, start + length - from, kList); e != 0) return e;
        const int64_t header = s.position;
        uint32_t id = 0, size = 0, type = 0;
        if (OSErr e = ReadFourCC(s, &id); e != 0) return e;
        if (OSErr e = ReadU32(s, &size); e != 0) return e;
        if (OSErr e = ReadFourCC(s, &type); e != 0) return e;
        if (type == listType) {
            Seek(s, header);
            return 0;
        }
        from = header + 8 + size + (size & 1);
    }
    return ErrBadFormat;
}

OSErr OpenMoviList(AviImporterState& s, int64_t p, int64_t* outSize) {
    Seek(s, p);
    uint32_t id = 0, size32 = 0, type = 0;
    if (OSErr e = ReadFourCC(s, &id); e != 0) return e;
    if (id != kList) return ErrBadFormat;
    if (OSErr e = ReadU32(s, &size32); e != 0) return e;
    int64_t size = size32;
    if (p + size > s.dataSize) size = s.dataSize - p;
    if (OSErr e = ReadFourCC(s, &type); e != 0) return e;
    if (type != Code("movi") && type != Code("rec ")) return ErrBadFormat;
    *outSize = size;
    return 0;
}

namespace {

// Reads up to n bytes of the chunk's data (no more than the chunk holds) and
// restores the position; answers how many were read.
OSErr PeekData(AviImporterState& s, uint32_t chunkSize, uint8_t* out, uint32_t n, uint32_t* outRead) {
    const uint32_t count = std::min(n, chunkSize);
    const int64_t at = s.position;
    const OSErr e = ReadBytes(s, count, out);
    Seek(s, at);
    *outRead = e == 0 ? count : 0;
    return e;
}

}  // namespace

OSErr ReadChunkHeader(AviImporterState& s, AviChunkRecord* out) {
    out->position = s.position;
    out->flags = kKeyFrameFlag;
    if (OSErr e = ReadFourCC(s, &out->id); e != 0) return e;
    if (OSErr e = ReadU32(s, &out->size); e != 0) return e;
    if (s.videoDescription == nullptr || (out->id >> 16) != s.videoChunkPrefix || s.videoChunkPrefix == 0) return 0;
    OSType codec = 0;
    std::memcpy(&codec, *s.videoDescription + 4, 4);
    uint8_t data[20] = {};
    uint32_t got = 0;
    // The data read is at most the chunk's own, so that a short chunk at the
    // end of the data is no read error.
    if (codec == Code("IV31") || codec == Code("IV32")) {
        if (OSErr e = PeekData(s, out->size, data, 20, &got); e != 0) return e;
        if (got < 19 || (data[18] & 4) == 0) out->flags = 0;
    } else if (codec == Code("cvid")) {
        if (OSErr e = PeekData(s, out->size, data, 4, &got); e != 0) return e;
        if (got >= 1 && (data[0] & 1) != 0) out->flags = 0;
    } else if (codec == Code("IV41")) {
        if (OSErr e = PeekData(s, out->size, data, 4, &got); e != 0) return e;
        const uint32_t v = got == 4 ? LoadBE32(data) : 0;
        if ((v & 0xFFFF0300u) == 0xF8FF0300u && ((v >> 10) & 7) != 0) out->flags = 0;
    } else {
        s.noKeyFrameTest = 1;
    }
    return 0;
}

}  // namespace avi
