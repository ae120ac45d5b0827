// The indexes of an AVI file: the OpenDML super index of a stream and the
// standard indexes it points at (which reach chunks in 'AVIX' extensions
// beyond the first RIFF), and the 'idx1' index of the first RIFF.
#include <algorithm>
#include <cstring>

#include "importers/avi/avi_import.h"
#include "platform/memory.h"

namespace avi {
namespace {

constexpr uint32_t kIdx1BatchEntries = 1000;
constexpr uint32_t kNotKeyBit = 0x80000000u;

OSErr AppendRecord(Handle table, int64_t base, Handle pairs) {
    const AviIndexRecord record{base, pairs};
    return HandleAppendBytes(&record, table, static_cast<Size>(sizeof record));
}

// The standard index at the position into {base, pairs}; *outPairs is 0
// when it holds no usable entries.
OSErr ReadStandardIndex(AviImporterState& s, int64_t* outBase, Handle* outPairs) {
    *outPairs = nullptr;
    *outBase = 0;
    uint8_t h[32];
    if (OSErr e = ReadBytes(s, 32, h); e != 0) return e;
    const uint32_t indexSize = LoadLE32(h + 4);
    const uint16_t longs = LoadLE16(h + 8);
    const uint32_t entries = LoadLE32(h + 12);
    const uint32_t chunkId = LoadBE32(h + 16);
    const int64_t base = static_cast<int64_t>(uint64_t{LoadLE32(h + 20)} | (uint64_t{LoadLE32(h + 24)} << 32));
    *outBase = base;
    if (longs <= 1 || entries == 0) return 0;
    // The entries must lie inside the index chunk and inside the data:
    // a forged count must neither overflow nor ask for more than is there.
    const int64_t bytes = int64_t{entries} * longs * 4;
    if (bytes > int64_t{indexSize} - 24 || bytes > s.dataSize - s.position || bytes > INT32_MAX) return ErrBadFormat;
    Handle raw = HandleAlloc(static_cast<Size>(bytes));
    if (raw == nullptr) return MemLastError();
    if (OSErr e = ReadBytes(s, static_cast<uint32_t>(bytes), *raw); e != 0) {
        HandleFree(raw);
        return e;
    }
    const int64_t entriesEnd = s.position;
    // The first entry must point at a chunk of the index's stream.
    const int64_t first = base + LoadLE32(*raw) - 8;
    Seek(s, first);
    uint32_t id = 0;
    OSErr e = first < 0 ? ErrBadFormat : ReadFourCC(s, &id);
    if (e == 0 && id != chunkId) e = ErrBadFormat;
    Seek(s, entriesEnd);
    if (e != 0) {
        HandleFree(raw);
        return e;
    }
    // Keep the first two words of each entry.
    uint8_t* p = *raw;
    const uint32_t stride = uint32_t{longs} * 4;
    for (uint32_t i = 0; i < entries; ++i) std::memmove(p + 8 * i, p + stride * i, 8);
    HandleSetSize(raw, static_cast<Size>(int64_t{entries} * 8));
    *outPairs = raw;
    return 0;
}

}  // namespace

void FreeIndexTable(Handle* table) {
    if (*table == nullptr) return;
    const Size n = HandleGetSize(*table) / static_cast<Size>(sizeof(AviIndexRecord));
    for (Size i = 0; i < n; ++i) {
        AviIndexRecord r;
        std::memcpy(&r, *(*table) + i * sizeof r, sizeof r);
        HandleFree(r.pairs);
    }
    HandleFree(*table);
    *table = nullptr;
}

OSErr ReadSuperIndex(AviImporterState& s, uint32_t paddedSize, Track track) {
    if (s.dvInterleaved && s.videoIndex != nullptr) return 0;
    uint8_t h[24];
    if (OSErr e = ReadBytes(s, 24, h); e != 0) return e;
    const uint8_t type = h[3];
    const uint32_t inUse = LoadLE32(h + 4);
    Handle table = HandleAlloc(0);
    if (table == nullptr) return MemLastError();
    OSErr e = 0;
    if (type == 0) {
        // An index of indexes: its entries follow, as many as the chunk holds.
        const uint32_t fit = paddedSize >= 24 ? (paddedSize - 24) / 16 : 0;
        const uint32_t count = std::min(inUse, fit);
        for (uint32_t i = 0; i < count && e == 0; ++i) {
            uint8_t entry[16];
            if ((e = ReadBytes(s, 16, entry)) != 0) break;
            const int64_t next = s.position;
            const int64_t offset = static_cast<int64_t>(uint64_t{LoadLE32(entry)} | (uint64_t{LoadLE32(entry + 4)} << 32));
            if (offset < 0 || offset >= s.dataSize) {
                e = ErrBadFormat;
                break;
            }
            Seek(s, offset);
            int64_t base = 0;
            Handle pairs = nullptr;
            if ((e = ReadStandardIndex(s, &base, &pairs)) == 0 && pairs != nullptr) {
                if ((e = AppendRecord(table, base, pairs)) != 0) HandleFree(pairs);
            }
            Seek(s, next);
        }
    } else if (type == 1) {
        // The chunk is a standard index itself.
        Seek(s, s.position - 24 - 8);
        int64_t base = 0;
        Handle pairs = nullptr;
        if ((e = ReadStandardIndex(s, &base, &pairs)) == 0 && pairs != nullptr) {
            if ((e = AppendRecord(table, base, pairs)) != 0) HandleFree(pairs);
        }
    }
    if (e != 0) {
        FreeIndexTable(&table);
        return e;
    }
    const Media media = TrackGetMedia(track);
    if (media == Media::None) {
        FreeIndexTable(&table);
        return ErrTrackWithoutMedia;
    }
    OSType mediaType = 0;
    MediaGetHandlerDescription(media, &mediaType, nullptr, nullptr);
    if (mediaType == kSoundMediaType) {
        FreeIndexTable(&s.soundIndex);
        s.soundIndex = table;
    } else if (mediaType == kVideoMediaType) {
        FreeIndexTable(&s.videoIndex);
        s.videoIndex = table;
    } else {
        FreeIndexTable(&table);
    }
    return 0;
}

namespace {

OSErr AddChunksOfTable(AviImporterState& s, Handle table, uint16_t prefix) {
    const Size records = HandleGetSize(table) / static_cast<Size>(sizeof(AviIndexRecord));
    AviChunkRecord previous{};
    bool havePrevious = false;
    for (Size i = 0; i < records; ++i) {
        AviIndexRecord r;
        std::memcpy(&r, *table + i * sizeof r, sizeof r);
        const Size pairs = HandleGetSize(r.pairs) / 8;
        for (Size k = 0; k < pairs; ++k) {
            const uint8_t* p = *r.pairs + 8 * k;
            const uint32_t offset = LoadLE32(p);
            const uint32_t size = LoadLE32(p + 4);
            AviChunkRecord chunk;
            if ((size & ~kNotKeyBit) == 0) {
                // An empty entry repeats the chunk before it.
                if (!havePrevious) continue;
                chunk = previous;
            } else {
                chunk.id = (uint32_t{prefix} << 16) | ((uint32_t('d') << 8) | 'b');
                chunk.flags = (size & kNotKeyBit) == 0 ? kKeyFrameFlag : 0;
                chunk.position = r.baseOffset + offset - 8;
                chunk.size = size & ~kNotKeyBit;
            }
            if (OSErr e = AddChunk(s, chunk, 1); e != 0) return e;
            previous = chunk;
            havePrevious = true;
            // The table may have moved while samples were added.
        }
    }
    return 0;
}

// Decides whether the offsets of 'idx1' count from the file's start or from
// 'movi', by the first entry.
OSErr DecideIdx1Base(AviImporterState& s, uint32_t id, uint32_t offset, uint32_t size) {
    const int64_t saved = s.position;
    auto matches = [&](int64_t at, bool* out) -> OSErr {
        *out = false;
        if (at < 0 || at + 8 > s.dataSize) return 0;
        Seek(s, at);
        uint32_t haveId = 0, haveSize = 0;
        if (OSErr e = ReadFourCC(s, &haveId); e != 0) return e;
        if (OSErr e = ReadU32(s, &haveSize); e != 0) return e;
        *out = (haveId == id || (haveId == kList && id == Code("rec "))) && haveSize == size;
        return 0;
    };
    bool absolute = false, relative = false;
    OSErr e = 0;
    if (offset >= s.moviBase) e = matches(offset, &absolute);
    if (e == 0 && !absolute) e = matches(s.moviBase + offset, &relative);
    if (e == 0 && !absolute && !relative) relative = offset < s.moviBase;
    if (e == 0 && relative) s.idx1Relative = 1;
    Seek(s, saved);
    return e;
}

}  // namespace

OSErr AddChunksFromIndexTables(AviImporterState& s) {
    if (s.soundTrack != Track::None && s.soundIndex != nullptr) {
        if (OSErr e = AddChunksOfTable(s, s.soundIndex, s.soundChunkPrefix); e != 0) return e;
    }
    if (s.videoTrack != Track::None && s.videoIndex != nullptr) {
        if (OSErr e = AddChunksOfTable(s, s.videoIndex, s.videoChunkPrefix); e != 0) return e;
    }
    return 0;
}

OSErr AddChunksFromIdx1(AviImporterState& s) {
    uint32_t id = 0, size = 0;
    if (OSErr e = ReadFourCC(s, &id); e != 0) return e;
    if (id != Code("idx1")) return ErrBadFormat;
    if (OSErr e = ReadU32(s, &size); e != 0) return e;
    // Entries past the end of the data are not there to read.
    const int64_t present = std::max<int64_t>(0, s.dataSize - s.position);
    const uint32_t entries = static_cast<uint32_t>(std::min<int64_t>(size, present) / 16);
    const uint32_t batch = std::min(entries, kIdx1BatchEntries);
    if (entries == 0) return 0;
    Ptr buffer = PtrAlloc(static_cast<Size>(batch * 16));
    if (buffer == nullptr) return MemLastError();
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t unread = entries * 16;
    AviChunkRecord pending{};
    uint32_t pendingCount = 0;
    OSErr e = 0;
    for (uint32_t i = 0; i < entries && e == 0; ++i) {
        if (i % batch == 0) {
            const uint32_t n = std::min(batch * 16, unread);
            if ((e = ReadBytes(s, n, bytes)) != 0) break;
            unread -= n;
        }
        const uint8_t* entry = bytes + (i % batch) * 16;
        const uint32_t entryId = LoadBE32(entry);
        const uint32_t offset = LoadLE32(entry + 8);
        const uint32_t entrySize = LoadLE32(entry + 12);
        // The base is decided before the first record is made, so that the
        // first chunk of a file with relative offsets lies where the others do.
        if (i == 0 && !s.idx1Relative) {
            if ((e = DecideIdx1Base(s, entryId, offset, entrySize)) != 0) break;
        }
        AviChunkRecord chunk{entryId, LoadLE32(entry + 4), int64_t{offset} + (s.idx1Relative ? s.moviBase : 0),
                             entrySize};
        if ((entryId >> 16) != s.videoChunkPrefix || s.videoChunkPrefix == 0) {
            e = AddChunk(s, chunk, 1);
            continue;
        }
        // An empty video chunk lengthens the frame before it.
        if (entrySize == 0) {
            if (pendingCount > 0 && pendingCount < UINT32_MAX) pendingCount++;
            continue;
        }
        if (pendingCount > 0) e = AddChunk(s, pending, pendingCount);
        pending = chunk;
        pendingCount = 1;
    }
    if (e == 0 && pendingCount > 0) e = AddChunk(s, pending, pendingCount);
    PtrFree(buffer);
    return e;
}

}  // namespace avi
