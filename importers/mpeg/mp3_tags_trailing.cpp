// Tags at the end of the audio: ID3v1 (with the Lyrics3 block before it), a
// footed ID3v2 tag, APE tags and the trailer of one tagging program. Each is
// taken off the audio range; only ID3v1 and ID3v2 give text.
//
// A size read from the file is only believed when it is at least the
// smallest such tag and no larger than the audio that is left: a larger or
// negative size would move the end of the audio anywhere, and two readers
// whose sizes undo each other would take turns for ever.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "importers/mpeg/mp3_tags.h"
#include "platform/user_data.h"

namespace mp3import {
namespace {

enum class Reader { None, Id3v1, Id3v2Footer, Ape, Trailer };

constexpr uint32_t kId3v1Size = 128;
constexpr uint32_t kLyricsReadSize = 143;
constexpr uint32_t kLyricsSearchWindow = 5100;
constexpr uint32_t kTrailerSize = 68;
constexpr uint32_t kTrailerWindow = 452;
constexpr uint32_t kTrailerWindowBack = 8456;
constexpr char kTrailerName[] = "Brava Software Inc.";
constexpr char kTrailerSignature[] = "18273645";

int64_t AudioEnd(const MpegImporterState& s) { return s.position + s.remaining; }

bool Fits(const MpegImporterState& s, int64_t size, int64_t minimum) {
    return size >= minimum && size <= s.remaining;
}

bool ReadBefore(MpegImporterState& s, int64_t back, uint8_t* out, uint32_t n) {
    const int64_t at = AudioEnd(s) - back;
    return at >= s.position && ReadData(s, at, out, n) == 0;
}

// Six decimal digits; false when any is not a digit.
bool ParseDigits(const uint8_t* p, int n, int64_t* out) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return true;
}

void AddId3v1Text(MpegImporterState& s, const uint8_t* tag) {
    TagSinks sinks;
    sinks.userData = MovieGetUserData(s.movie);
    if (MovieCopyMetadata(s.movie, &sinks.metadata) != 0) sinks.metadata = MetadataRef::None;
    AddId3v1Field(sinks, CopyrightCode("nam"), FourCharCode("name"), tag + 3, 30);
    AddId3v1Field(sinks, CopyrightCode("ART"), FourCharCode("arts"), tag + 33, 30);
    AddId3v1Field(sinks, CopyrightCode("alb"), FourCharCode("albm"), tag + 63, 30);
    AddId3v1Field(sinks, CopyrightCode("day"), 0, tag + 93, 4);
    AddId3v1Field(sinks, CopyrightCode("cmt"), FourCharCode("cmmt"), tag + 97, 30);
    if (tag[125] == 0 && tag[126] != 0) {
        // ID3v1.1: the track number after the component's prefix text.
        uint8_t text[256 + 4] = {};
        if (ComponentGetIndString(s.self, text, kResourceId, 1) != 0) text[0] = 0;
        TextPascalToC(text);
        char number[8];
        std::snprintf(number, sizeof number, "%u", unsigned{tag[126]});
        const size_t prefix = std::strlen(reinterpret_cast<char*>(text));
        std::memcpy(text + prefix, number, std::strlen(number) + 1);
        AddUserDataText(sinks.userData, CopyrightCode("trk"), text, static_cast<uint32_t>(std::strlen(
                                                                       reinterpret_cast<char*>(text))));
    }
    if (sinks.metadata != MetadataRef::None) MetadataRelease(sinks.metadata);
}

// ID3v1 with the Lyrics3 block that may stand before it.
bool MatchId3v1(MpegImporterState& s, int64_t* outSize) {
    if (s.remaining < kId3v1Size) return false;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.remaining, kLyricsReadSize));
    uint8_t b[kLyricsReadSize];
    if (!ReadBefore(s, n, b, n)) return false;
    const uint8_t* tag = b + (n - kId3v1Size);
    const uint32_t before = n - kId3v1Size;   // bytes read before the tag
    if (std::memcmp(tag, "TAG", 3) != 0) return false;
    // "TAG" inside the footer "APETAGEX" of an APE tag.
    if (before >= 3 && std::memcmp(tag - 3, "APE", 3) == 0 && tag[3] == 'E' && tag[4] == 'X') return false;
    int64_t size = kId3v1Size;
    if (before >= 15 && std::memcmp(tag - 9, "LYRICS200", 9) == 0) {
        int64_t lyrics = 0;
        if (ParseDigits(tag - 15, 6, &lyrics)) size = kLyricsReadSize + lyrics;
    } else if (before >= 9 && std::memcmp(tag - 9, "LYRICSEND", 9) == 0) {
        // "LYRICSBEGIN" within the window that ends 137 bytes before the
        // end, never before the audio begins.
        const int64_t windowEnd = AudioEnd(s) - 137;
        const int64_t windowStart = std::max<int64_t>(s.position, windowEnd - kLyricsSearchWindow);
        if (windowEnd - windowStart >= 11) {
            std::vector<uint8_t> w(static_cast<size_t>(windowEnd - windowStart));
            if (ReadData(s, windowStart, w.data(), static_cast<uint32_t>(w.size())) == 0) {
                for (size_t i = w.size() - 11 + 1; i-- > 0;) {
                    if (std::memcmp(w.data() + i, "LYRICSBEGIN", 11) == 0) {
                        size = AudioEnd(s) - (windowStart + static_cast<int64_t>(i));
                        break;
                    }
                }
            }
        }
    }
    if (!Fits(s, size, kId3v1Size)) return false;
    AddId3v1Text(s, tag);
    *outSize = size;
    return true;
}

bool MatchId3v2Footer(MpegImporterState& s, int64_t* outSize) {
    if (s.remaining < 10) return false;
    uint8_t b[10];
    if (!ReadBefore(s, 10, b, 10)) return false;
    if (b[0] != '3' || b[1] != 'D' || b[2] != 'I' || b[3] == 0xFF || b[4] == 0xFF) return false;
    uint32_t size = 0;
    if (!LoadSyncsafe(b + 6, &size)) return false;
    int64_t total = int64_t{size} + 10;
    if (b[3] >= 4 && (b[5] & 0x10) != 0) total += 10;
    if (!Fits(s, total, 20)) return false;
    const int64_t start = AudioEnd(s) - total;
    // The tag is read with the header at its start.
    ReadId3v2Tag(s, start, static_cast<uint32_t>(total));
    *outSize = total;
    return true;
}

bool MatchApe(MpegImporterState& s, int64_t* outSize) {
    if (s.remaining < 32) return false;
    uint8_t b[32];
    if (!ReadBefore(s, 32, b, 32)) return false;
    if (std::memcmp(b, "APETAGEX", 8) != 0) return false;
    int64_t size = LoadLittleEndian32(b + 12);
    if (size >= 32 && (LoadLittleEndian32(b + 20) & 0x80000000u) != 0) size += 32;
    if (!Fits(s, size, 32)) return false;
    *outSize = size;
    return true;
}

bool MatchTrailer(MpegImporterState& s, int64_t* outSize) {
    if (s.remaining < kTrailerSize) return false;
    uint8_t b[kTrailerSize];
    if (!ReadBefore(s, kTrailerSize, b, kTrailerSize)) return false;
    char name[32];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, kTrailerName, sizeof kTrailerName - 1);
    if (std::memcmp(b + 20, name, 32) != 0 || b[53] != '.') return false;
    for (int i = 0; i < 12; ++i) {
        if (b[56 + i] != ' ') return false;
    }
    int64_t body = 0;
    if (std::memcmp(b + 52, "3.00", 4) <= 0) {
        body = 7868;
    } else {
        uint8_t w[kTrailerWindow];
        if (!ReadBefore(s, kTrailerWindowBack, w, kTrailerWindow)) return false;
        // The signature stands 8 bytes before the body it opens.
        constexpr struct { uint32_t at; int64_t body; } kPlaces[] = {{248, 8132}, {376, 8004}, {444, 7936}};
        for (const auto& place : kPlaces) {
            if (std::memcmp(w + place.at, kTrailerSignature, 8) == 0) {
                body = place.body;
                break;
            }
        }
        if (body == 0) return false;
    }
    int64_t size = (int64_t{LoadLittleEndian32(b + 16)} - int64_t{LoadLittleEndian32(b + 0)}) + body + kTrailerSize;
    uint8_t signature[8];
    if (size + 256 <= s.remaining && ReadBefore(s, size + 256, signature, 8) &&
        std::memcmp(signature, kTrailerSignature, 8) == 0) {
        size += 256;
    }
    if (!Fits(s, size, kTrailerSize + 1)) return false;
    *outSize = size;
    return true;
}

}  // namespace

void ReadTrailingTags(MpegImporterState& s) {
    s.trailingTagsRead = 1;
    Reader last = Reader::None;
    constexpr Reader kOrder[] = {Reader::Id3v1, Reader::Id3v2Footer, Reader::Ape, Reader::Trailer};
    for (;;) {
        Reader matched = Reader::None;
        int64_t size = 0;
        for (Reader r : kOrder) {
            if (r == last) continue;
            bool hit = false;
            switch (r) {
            case Reader::Id3v1: hit = MatchId3v1(s, &size); break;
            case Reader::Id3v2Footer: hit = MatchId3v2Footer(s, &size); break;
            case Reader::Ape: hit = MatchApe(s, &size); break;
            case Reader::Trailer: hit = MatchTrailer(s, &size); break;
            case Reader::None: break;
            }
            if (hit) {
                matched = r;
                break;
            }
        }
        if (matched == Reader::None) return;
        s.remaining -= size;
        last = matched;
    }
}

}  // namespace mp3import
