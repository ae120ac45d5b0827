/*
 * Turns a plan of streams and chunks into the bytes of an AVI file in memory, and tells where the
 * data of each chunk landed. WriteAvi and ChunkDataOffsets both run Build, so for equal plans the
 * offsets fit the bytes. Everything is appended to one growing vector; a list is opened with an
 * empty size that is filled in when it is closed, so lists must be closed innermost first. Build
 * lays the file out twice, because the stream headers name the positions of indexes that come
 * later in the file.
 */
#include "tests/import/avi_file_writer.h"

#include <map>

namespace avitest {
namespace {

// Overwrites four bytes that are already in out, so at + 4 must not pass its end.
void PatchLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Chunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& data) {
    PutText(out, id);
    PutLE32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Chunks start on even offsets, so odd data gets a zero byte that the size does not count: 5
    // bytes of data are written as size 5 and take 14 bytes with the header.
    if (data.size() & 1) out.push_back(0);
}

// Starts a list; answers where its size goes.
size_t BeginList(std::vector<uint8_t>& out, const std::string& id, const std::string& type) {
    PutText(out, id);
    const size_t at = out.size();
    // Holds the place until EndList. The position is kept as an offset because a pointer into the
    // vector would not survive its growth.
    PutLE32(out, 0);
    PutText(out, type);
    return at;
}
// The size counts what follows the size field, the four letters of the type included, so an empty
// list has size 4.
void EndList(std::vector<uint8_t>& out, size_t at) { PatchLE32(out, at, static_cast<uint32_t>(out.size() - at - 4)); }

// Two decimal digits and the kind: stream 12 with kind "dc" gives "12dc". Only the last two digits
// of the stream number are kept.
std::string ChunkId(const ChunkPlan& c) {
    std::string id;
    id.push_back(static_cast<char>('0' + c.stream / 10 % 10));
    id.push_back(static_cast<char>('0' + c.stream % 10));
    return id + c.kind;
}

// dataOffsets runs parallel to the plan's chunks; -1 marks one that was not written.
struct Layout {
    std::vector<int64_t> dataOffsets;
    std::vector<uint8_t> bytes;
};

// The movi chunks of one RIFF part into out; offsets of their data are noted.
void WriteMoviChunks(const AviPlan& plan, bool secondPart, std::vector<uint8_t>& out, std::vector<int64_t>& offsets) {
    size_t i = 0;
    // The index moves on inside the branches, since a rec list takes several chunks in one turn.
    while (i < plan.chunks.size()) {
        const ChunkPlan& c = plan.chunks[i];
        if (c.secondPart != secondPart) {
            ++i;
            continue;
        }
        // Neighbouring chunks with the same rec number share a list. A chunk of another number or
        // part between them ends it, and a later one with the first number opens a new list.
        if (c.rec != 0) {
            const size_t list = BeginList(out, "LIST", "rec ");
            while (i < plan.chunks.size() && plan.chunks[i].rec == c.rec && plan.chunks[i].secondPart == secondPart) {
                // The data begins after the id and size about to be written, 4 bytes each.
                offsets[i] = static_cast<int64_t>(out.size()) + 8;
                Chunk(out, ChunkId(plan.chunks[i]), plan.chunks[i].data);
                ++i;
            }
            EndList(out, list);
        } else {
            offsets[i] = static_cast<int64_t>(out.size()) + 8;
            Chunk(out, ChunkId(c), c.data);
            ++i;
        }
    }
}

// A standard index chunk ('ix##') for a stream's chunks of one part.
std::vector<uint8_t> StandardIndex(const AviPlan& plan, uint16_t stream, bool secondPart,
                                   const std::vector<int64_t>& offsets, int64_t base) {
    std::vector<uint8_t> d;
    std::vector<size_t> mine;
    for (size_t i = 0; i < plan.chunks.size(); ++i) {
        // Palette changes ('pc') are left out of the standard index, though their chunks are in
        // the file.
        if (plan.chunks[i].stream == stream && plan.chunks[i].secondPart == secondPart && plan.chunks[i].kind != "pc") {
            mine.push_back(i);
        }
    }
    PutLE16(d, 2);
    d.push_back(0);
    d.push_back(1);
    PutLE32(d, static_cast<uint32_t>(mine.size()));
    const std::string id = mine.empty() ? "00db" : ChunkId(plan.chunks[mine[0]]);
    PutText(d, id);
    PutLE32(d, static_cast<uint32_t>(base));
    PutLE32(d, static_cast<uint32_t>(static_cast<uint64_t>(base) >> 32));
    PutLE32(d, 0);
    for (size_t i : mine) {
        // Positions are 32 bits wide and count from base, to the data and not to the chunk header.
        PutLE32(d, static_cast<uint32_t>(offsets[i] - base));
        const uint32_t size = static_cast<uint32_t>(plan.chunks[i].data.size());
        // The top bit marks a chunk that is not a key: 100 bytes become 0x80000064.
        PutLE32(d, size | (plan.chunks[i].key ? 0 : 0x80000000u));
    }
    return d;
}

Layout Build(const AviPlan& plan) {
    Layout l;
    std::vector<uint8_t>& out = l.bytes;
    l.dataOffsets.assign(plan.chunks.size(), -1);
    const bool odml = plan.index == IndexKind::OpenDml;
    bool anySecond = false;
    for (const ChunkPlan& c : plan.chunks) anySecond = anySecond || c.secondPart;
    // The second RIFF part exists only with an OpenDml index and at least one chunk that asks for
    // it.
    const int parts = odml && anySecond ? 2 : 1;

    // Two passes: the first lays the file out, the second writes the super
    // indexes with the offsets the first found.
    std::map<std::pair<uint16_t, int>, int64_t> ixOffsets;   // (stream, part) -> offset of 'ix##'
    std::map<std::pair<uint16_t, int>, uint32_t> ixSizes;
    for (int pass = 0; pass < 2; ++pass) {
        out.clear();
        const size_t riff = BeginList(out, "RIFF", "AVI ");
        out.insert(out.end(), plan.beforeHeaders.begin(), plan.beforeHeaders.end());
        const size_t hdrl = BeginList(out, "LIST", "hdrl");
        std::vector<uint8_t> avih;
        PutLE32(avih, plan.microsecondsPerFrame);
        PutLE32(avih, 0);
        PutLE32(avih, 0);
        PutLE32(avih, plan.flags);
        PutLE32(avih, plan.totalFrames);
        PutLE32(avih, 0);
        PutLE32(avih, static_cast<uint32_t>(plan.streams.size()));
        PutLE32(avih, 0);
        PutLE32(avih, plan.width);
        PutLE32(avih, plan.height);
        for (int i = 0; i < 4; ++i) PutLE32(avih, 0);
        Chunk(out, "avih", avih);
        for (size_t n = 0; n < plan.streams.size(); ++n) {
            const StreamPlan& st = plan.streams[n];
            const size_t strl = BeginList(out, "LIST", "strl");
            std::vector<uint8_t> strh;
            // PutText writes whatever length it is given, so type and handler must have four
            // letters each, or the fields behind them shift.
            PutText(strh, st.type);
            PutText(strh, st.handler);
            PutLE32(strh, 0);
            PutLE32(strh, 0);
            PutLE32(strh, 0);
            PutLE32(strh, st.scale);
            PutLE32(strh, st.rate);
            PutLE32(strh, 0);
            PutLE32(strh, st.length);
            PutLE32(strh, 0);
            PutLE32(strh, 0xFFFFFFFF);
            PutLE32(strh, st.sampleSize);
            for (int i = 0; i < 4; ++i) PutLE16(strh, 0);
            Chunk(out, "strh", strh);
            Chunk(out, "strf", st.format);
            if (odml) {
                // A header of 24 bytes and 16 for each part, so 40 or 56 in all, the same in both
                // passes.
                std::vector<uint8_t> indx;
                PutLE16(indx, 4);
                indx.push_back(0);
                indx.push_back(0);
                PutLE32(indx, static_cast<uint32_t>(parts));
                std::string id;
                id.push_back(static_cast<char>('0' + n / 10 % 10));
                id.push_back(static_cast<char>('0' + n % 10));
                // The kind follows from the stream type alone, not from the kinds of its chunks.
                PutText(indx, id + (st.type == "auds" ? "wb" : "dc"));
                for (int i = 0; i < 3; ++i) PutLE32(indx, 0);
                for (int part = 0; part < parts; ++part) {
                    const int64_t at = ixOffsets[{static_cast<uint16_t>(n), part}];
                    PutLE32(indx, static_cast<uint32_t>(at));
                    PutLE32(indx, static_cast<uint32_t>(static_cast<uint64_t>(at) >> 32));
                    PutLE32(indx, ixSizes[{static_cast<uint16_t>(n), part}]);
                    PutLE32(indx, 0);
                }
                Chunk(out, "indx", indx);
            }
            EndList(out, strl);
        }
        EndList(out, hdrl);
        if (!plan.info.empty()) {
            const size_t info = BeginList(out, "LIST", "INFO");
            for (const auto& [id, data] : plan.info) Chunk(out, id, data);
            EndList(out, info);
        }
        const size_t movi = BeginList(out, "LIST", "movi");
        // The position of the word "movi" itself. A first chunk directly behind it therefore has
        // the relative offset 4.
        const int64_t moviBase = static_cast<int64_t>(movi) + 4;
        WriteMoviChunks(plan, false, out, l.dataOffsets);
        if (odml) {
            for (size_t n = 0; n < plan.streams.size(); ++n) {
                // Noted before the chunk is written, so it points at the chunk's header; the size
                // below adds 8 for the same reason.
                ixOffsets[{static_cast<uint16_t>(n), 0}] = static_cast<int64_t>(out.size());
                // With a base of 0 the entries are plain file offsets.
                std::vector<uint8_t> ix = StandardIndex(plan, static_cast<uint16_t>(n), false, l.dataOffsets, 0);
                ixSizes[{static_cast<uint16_t>(n), 0}] = static_cast<uint32_t>(ix.size() + 8);
                std::string id = "ix";
                id.push_back(static_cast<char>('0' + n / 10 % 10));
                id.push_back(static_cast<char>('0' + n % 10));
                Chunk(out, id, ix);
            }
        }
        EndList(out, movi);
        if (plan.index == IndexKind::Idx1Absolute || plan.index == IndexKind::Idx1Relative) {
            std::vector<uint8_t> idx1;
            for (size_t i = 0; i < plan.chunks.size(); ++i) {
                const ChunkPlan& c = plan.chunks[i];
                PutText(idx1, ChunkId(c));
                PutLE32(idx1, c.key ? 0x10 : 0);
                // This index points at chunk headers, 8 bytes before the data, unlike the standard
                // index above.
                const int64_t header = l.dataOffsets[i] - 8;
                PutLE32(idx1, static_cast<uint32_t>(plan.index == IndexKind::Idx1Relative ? header - moviBase : header));
                PutLE32(idx1, static_cast<uint32_t>(c.data.size()));
            }
            Chunk(out, "idx1", idx1);
        }
        EndList(out, riff);
        // The second part follows once the first RIFF is closed. It goes on in the same vector, so
        // its offsets still count from the start of the file.
        if (parts == 2) {
            const size_t avix = BeginList(out, "RIFF", "AVIX");
            const size_t movi2 = BeginList(out, "LIST", "movi");
            WriteMoviChunks(plan, true, out, l.dataOffsets);
            for (size_t n = 0; n < plan.streams.size(); ++n) {
                ixOffsets[{static_cast<uint16_t>(n), 1}] = static_cast<int64_t>(out.size());
                std::vector<uint8_t> ix = StandardIndex(plan, static_cast<uint16_t>(n), true, l.dataOffsets, 0);
                ixSizes[{static_cast<uint16_t>(n), 1}] = static_cast<uint32_t>(ix.size() + 8);
                std::string id = "ix";
                id.push_back(static_cast<char>('0' + n / 10 % 10));
                id.push_back(static_cast<char>('0' + n % 10));
                Chunk(out, id, ix);
            }
            EndList(out, movi2);
            EndList(out, avix);
        }
    }
    return l;
}

}  // namespace

// Low byte first: 0x1234 is written as 34 12.
void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

std::vector<uint8_t> WriteAvi(const AviPlan& plan) { return Build(plan).bytes; }
std::vector<int64_t> ChunkDataOffsets(const AviPlan& plan) { return Build(plan).dataOffsets; }

std::vector<uint8_t> BitmapFormat(int32_t width, int32_t height, uint16_t bits, const std::string& compression,
                                  uint32_t coloursUsed, const std::vector<uint8_t>& palette) {
    std::vector<uint8_t> f;
    PutLE32(f, 40);
    PutLE32(f, static_cast<uint32_t>(width));
    // The cast keeps the bit pattern, so a negative height arrives as its two's complement.
    PutLE32(f, static_cast<uint32_t>(height));
    PutLE16(f, 1);
    PutLE16(f, bits);
    // Any compression that is not four letters long is written as 0, which keeps the header at its
    // 40 bytes.
    if (compression.size() == 4) {
        PutText(f, compression);
    } else {
        PutLE32(f, 0);
    }
    PutLE32(f, 0);
    PutLE32(f, 0);
    PutLE32(f, 0);
    PutLE32(f, coloursUsed);
    PutLE32(f, 0);
    f.insert(f.end(), palette.begin(), palette.end());
    return f;
}

std::vector<uint8_t> WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                                size_t size, uint16_t extraSize) {
    std::vector<uint8_t> f;
    PutLE16(f, tag);
    PutLE16(f, channels);
    PutLE32(f, rate);
    // Bytes per second: 44100 frames of 4 bytes give 176400.
    PutLE32(f, rate * blockAlign);
    PutLE16(f, blockAlign);
    PutLE16(f, bits);
    PutLE16(f, extraSize);
    // The fields above come to 18 bytes. A size of 16 cuts extraSize off again, and a larger one
    // pads with zeros.
    f.resize(size, 0);
    return f;
}

}  // namespace avitest
