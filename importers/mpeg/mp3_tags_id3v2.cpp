// ID3v2 tags (versions 2.2, 2.3 and 2.4): the header, the tag read piece by
// piece, the frame parser per version and the frame handler that inflates
// compressed frames before their text is taken.
#include <algorithm>
#include <cstring>

#include "importers/mpeg/mp3_import_state.h"
#include "importers/mpeg/mp3_tags.h"
#include "platform/data_decompressor.h"
#include "platform/memory.h"

namespace mp3import {
namespace {

constexpr uint32_t kLargeTagBuffer = 98304;
constexpr uint32_t kFallbackTagBuffer = 32768;
// The declared length is checked against this before memory is taken for it.
constexpr uint32_t kMaxInflatedFrame = 32767;

// What the parser found out about one frame.
struct FrameInfo {
    OSType id = 0;
    // Points into the piece being parsed, so it holds only until the next piece is read.
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t declaredLength = 0;   // 0 = none given
    bool compressed = false;
    bool unsynchronised = false;
};

// Removes every 0x00 that follows an 0xFF; answers the new length.
uint32_t Deunsynchronise(uint8_t* data, uint32_t size) {
    uint32_t out = 0;
    // Works in place, as the write position never passes the read position. Only one zero goes
    // after each 0xFF: FF 00 00 becomes FF 00.
    for (uint32_t i = 0; i < size; ++i) {
        data[out++] = data[i];
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
    }
    return out;
}

void HandleFrame(MpegImporterState& s, const TagSinks& sinks, FrameInfo f) {
    const FrameTableRow* row = FindFrameRow(f.id);
    if (row == nullptr) return;
    // Comes before inflating, because a writer applies unsynchronisation last, over the compressed
    // bytes.
    if (f.unsynchronised) f.size = Deunsynchronise(f.data, f.size);
    if (row->metadataKey == FourCharCode("artw")) return;
    if (!f.compressed) {
        // A declared length never reaches past the bytes the frame holds.
        const uint32_t length = f.declaredLength != 0 ? std::min(f.declaredLength, f.size) : f.size;
        HandleTagText(s, sinks, f.id, f.data, length);
        return;
    }
    // The declared length sizes the output buffer, so a compressed frame that gives none is
    // dropped.
    if (f.declaredLength < 1 || f.declaredLength > kMaxInflatedFrame) return;
    Handle inflated = HandleAllocClear(static_cast<Size>(f.declaredLength));
    if (inflated == nullptr) return;
    ComponentInstance ddec = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kDataDecompressorType, kDataDecompressorZlib, &ddec) == 0) {
        uint32_t produced = 0;
        const ComponentResult r =
            DataDecompressorDecompress(ddec, f.data, f.size, *inflated, f.declaredLength, &produced);
        ComponentClose(ddec);
        // Only the bytes the stream really gave are text.
        if (r == 0) HandleTagText(s, sinks, f.id, *inflated, std::min(produced, f.declaredLength));
    }
    HandleFree(inflated);
}

}  // namespace

// A totalSize of 0 means that there is no usable tag. Otherwise it covers the header, the body and
// the footer, and framesStart counts from the tag's first byte.
Id3v2Header Id3v2ParseHeader(const uint8_t* b, uint32_t length) {
    Id3v2Header h{};
    if (b == nullptr || length < 10) return h;
    if (b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF || b[4] == 0xFF) return h;
    uint32_t size = 0;
    // Syncsafe numbers carry 7 bits a byte, so 00 00 02 01 is 257.
    if (!LoadSyncsafe(b + 6, &size)) return h;
    h.version = b[3];
    h.flags = b[5];
    const uint32_t footer = h.version >= 4 && (h.flags & 0x10) != 0 ? 10 : 0;
    h.totalSize = size + 10 + footer;
    int64_t start = 10;
    // The extended header's size is read only when the bytes are there.
    if ((h.flags & 0x40) != 0 && length >= 14) {
        if (h.version == 3) {
            // In 2.3 the size leaves out its own 4 bytes, while in 2.4 it includes them. A 2.3
            // size of 6 puts the first frame at byte 20.
            start = 14 + int64_t{LoadBigEndian32(b + 10)};
        } else if (h.version == 4) {
            uint32_t extended = 0;
            start = LoadSyncsafe(b + 10, &extended) ? 10 + int64_t{extended} : int64_t{h.totalSize};
        }
    }
    const int64_t framesEnd = int64_t{h.totalSize} - footer;
    // An extended header reaching past the tag leaves no frames.
    h.framesStart = static_cast<uint32_t>(std::min<int64_t>(start, framesEnd));
    h.framesSize = static_cast<uint32_t>(framesEnd - h.framesStart);
    return h;
}

// The result tells ReadId3v2Tag where the next piece starts, and 0 tells it to stop, as for a
// version or tag flags not handled here.
uint32_t ParseId3v2Frames(MpegImporterState& s, const TagSinks& sinks, uint8_t* piece, uint32_t size,
                          uint8_t version, uint8_t tagFlags, uint32_t capacity) {
    if (version == 2 && (tagFlags & 0x40) != 0) return 0;
    if (version == 2 || version == 3) {
        if ((tagFlags & 0x3F) != 0) return 0;
        if ((tagFlags & 0x80) != 0) {
            // The whole piece is de-unsynchronised and read alone.
            const uint32_t plain = Deunsynchronise(piece, size);
            // Clearing the flag keeps this to one level of recursion. The inner count is in
            // shortened bytes and doesn't match offsets in the data, so the answer is 0 and no
            // further piece is read.
            ParseId3v2Frames(s, sinks, piece, plain, version, static_cast<uint8_t>(tagFlags & 0x7F), capacity);
            return 0;
        }
    } else if (version == 4) {
        if ((tagFlags & 0x2F) != 0) return 0;
    } else {
        return 0;
    }
    // A 2.2 frame header is a 3-byte id and a 3-byte size; later versions have 4 and 4, plus 2
    // bytes of flags.
    const uint32_t headerSize = version == 2 ? 6 : 10;
    uint64_t p = 0;
    // p must not exceed size here, or the unsigned difference would wrap. The one step that can
    // pass the end leaves the loop at once.
    while (size - p >= headerSize) {
        const uint8_t* h = piece + p;
        FrameInfo f;
        uint32_t frameSize = 0;
        uint8_t formatFlags = 0;
        if (version == 2) {
            // A zero id is the start of the padding after the last frame.
            if (h[0] == 0) break;
            f.id = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | '!';
            frameSize = LoadBigEndian24(h + 3);
        } else {
            f.id = LoadBigEndian32(h);
            if (f.id == 0) break;
            if (version == 3) {
                frameSize = LoadBigEndian32(h + 4);
                if ((frameSize & 0x80000000u) != 0) break;
            } else if (!LoadSyncsafe(h + 4, &frameSize)) {
                break;
            }
            formatFlags = h[9];
        }
        const uint64_t whole = uint64_t{headerSize} + frameSize;
        if (whole > size - p) {
            // A frame that fits a piece is read with the next one; a larger
            // one is skipped.
            if (whole <= capacity) break;
            // The count now runs past the piece, so the caller's next read begins after this
            // frame.
            p += whole;
            break;
        }
        f.data = piece + p + headerSize;
        f.size = frameSize;
        bool skip = false;
        if (version == 3) {
            // Encrypted or grouped frames are passed over. The 2.4 test further down does the same
            // with that version's bits.
            if ((formatFlags & 0x60) != 0) skip = true;
            if ((formatFlags & 0x80) != 0) {
                if (f.size < 4) {
                    skip = true;
                } else {
                    f.compressed = true;
                    // The inflated size stands before the compressed bytes and must not reach the
                    // decompressor.
                    f.declaredLength = LoadBigEndian32(f.data);
                    f.data += 4;
                    f.size -= 4;
                }
            }
        } else if (version == 4) {
            if ((formatFlags & 0x44) != 0) skip = true;
            f.compressed = (formatFlags & 0x08) != 0;
            f.unsynchronised = (formatFlags & 0x02) != 0;
            if ((formatFlags & 0x01) != 0) {
                uint32_t length = 0;
                if (f.size < 4 || !LoadSyncsafe(f.data, &length)) {
                    skip = true;
                } else {
                    f.declaredLength = length;
                    f.data += 4;
                    f.size -= 4;
                }
            }
        }
        if (!skip) HandleFrame(s, sinks, f);
        // Skipped frames move p as well, by the size in the header and not by what is left in
        // f.size.
        p += whole;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(p, UINT32_MAX));
}

// Reads the tag through s.buffer, or through a temporary handle if the tag is larger, and hands it
// to ParseId3v2Frames in pieces that start on a frame header.
void ReadId3v2Tag(MpegImporterState& s, int64_t offset, uint32_t totalSize) {
    if (totalSize < 10) return;
    uint8_t* buffer = s.buffer;
    uint32_t capacity = s.bufferSize;
    Handle temporary = nullptr;
    if (totalSize > capacity) {
        uint32_t want = std::min(totalSize, kLargeTagBuffer);
        temporary = HandleAllocClear(static_cast<Size>(want));
        // If the smaller request fails too, the tag is read through s.buffer in more pieces.
        if (temporary == nullptr && totalSize > kFallbackTagBuffer) {
            want = kFallbackTagBuffer;
            temporary = HandleAllocClear(static_cast<Size>(want));
        }
        if (temporary != nullptr) {
            // The handle stays locked while buffer points into its block, which could otherwise
            // move.
            HandleLock(temporary);
            buffer = *temporary;
            capacity = want;
        }
    }
    TagSinks sinks;
    sinks.userData = MovieGetUserData(s.movie);
    if (MovieCopyMetadata(s.movie, &sinks.metadata) != 0) sinks.metadata = MetadataRef::None;

    const uint32_t first = std::min(totalSize, capacity);
    if (ReadData(s, offset, buffer, first) == 0) {
        const Id3v2Header header = Id3v2ParseHeader(buffer, first);
        if (header.totalSize != 0) {
            int64_t at = offset + header.framesStart;
            // Held to the size the caller gave as well. If the frames start beyond it, this is
            // negative and the loop doesn't run.
            int64_t left = std::min<int64_t>(header.framesSize, int64_t{totalSize} - header.framesStart);
            while (left > 0) {
                const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, capacity));
                if (ReadData(s, at, buffer, n) != 0) break;
                const uint32_t consumed =
                    ParseId3v2Frames(s, sinks, buffer, n, header.version, header.flags, capacity);
                // Zero would read the same piece again without end, and more than left means that
                // the last frame runs past the tag.
                if (consumed == 0 || consumed > left) break;
                at += consumed;
                left -= consumed;
            }
        }
    }
    if (sinks.metadata != MetadataRef::None) MetadataRelease(sinks.metadata);
    if (temporary != nullptr) {
        HandleUnlock(temporary);
        HandleFree(temporary);
    }
}

}  // namespace mp3import
