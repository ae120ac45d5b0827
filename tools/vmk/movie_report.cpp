/*
 * Turns an open movie into the multi-line text that DescribeMovie returns. The movie's own line
 * comes first, then a line for each track, with format details after the sound tracks, then user
 * data, metadata and the settings kept beside the tracks. The helpers for the larger parts return
 * finished lines, or an empty string when there is nothing to show, and DescribeMovie appends them
 * in that order. One scratch handle is refilled by query after query, so its contents must be
 * copied into a string before the next query runs.
 */
#include "tools/vmk/movie_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "host/movie_hooks.h"
#include "platform/memory.h"
#include "platform/user_data.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/movie_sound.h"

namespace vmk {
namespace {

// Appends one code point as one to four UTF-8 bytes: the lead byte carries the length mark and the
// top bits, and each following byte carries six more. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29,
// that is C3 A9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The buffer holds 511 characters and a terminator, and vsnprintf cuts anything longer. Texts of
// unknown length, such as user data or metadata values, are therefore joined with + by the callers
// and not passed through here.
std::string Printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A four-character code as text, the user-data mark 0xA9 as the copyright sign.
std::string CodeText(uint32_t code) {
    // FourCCText is bypassed here, since 0xA9 alone isn't valid UTF-8. The sign is written as its
    // two bytes C2 A9 and the other three characters follow from high to low, so 0xA96E616D gives
    // '©nam'.
    if ((code >> 24) == 0xA9) {
        std::string s = "'\xC2\xA9";
        for (int shift = 16; shift >= 0; shift -= 8) s.push_back(static_cast<char>((code >> shift) & 0xFF));
        return s + "'";
    }
    return FourCCText(code);
}

// Copies the handle's bytes by its size and not up to a terminator, so zero bytes inside are kept;
// UTF-16 text depends on that. A null handle gives an empty string.
std::string HandleText(Handle h) {
    return h == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(*h), static_cast<size_t>(HandleGetSize(h)));
}

// Reads the media's first sample description by fixed byte offsets and returns one line for it,
// plus a second when a known WAVE header follows. Returns an empty string when the description is
// unavailable or shorter than 52 bytes.
std::string DescribeSound(Media media) {
    Handle d = HandleAlloc(0);
    std::string out;
    if (d != nullptr && MediaGetSampleDescription(media, 1, d) == 0 && HandleGetSize(d) >= 52) {
        const uint8_t* p = *d;
        uint32_t format = 0, rate = 0, samplesPerPacket = 0, bytesPerPacket = 0;
        uint16_t channels = 0, sampleSize = 0;
        int16_t kind = 0;
        // The description's fields are copied in the host's byte order, unlike the WAVE header
        // further down, which is little-endian and goes through the LoadLittleEndian functions.
        std::memcpy(&format, p + 4, 4);
        std::memcpy(&channels, p + 24, 2);
        std::memcpy(&sampleSize, p + 26, 2);
        std::memcpy(&kind, p + 28, 2);
        std::memcpy(&rate, p + 32, 4);
        std::memcpy(&samplesPerPacket, p + 36, 4);
        std::memcpy(&bytesPerPacket, p + 40, 4);
        out += Printf("  sound description: format %s, %u channel%s, %u bits, rate 0x%08X, compression %d, "
                      "%u samples per packet, %u bytes per packet\n",
                      FourCCText(format).c_str(), channels, channels == 1 ? "" : "s", sampleSize, rate, kind,
                      samplesPerPacket, bytesPerPacket);
        // The WAVE format header inside the 'wave' atom.
        if (HandleGetSize(d) >= 110) {
            // The header is expected at byte 80. The 110 bytes checked above leave 30 from there,
            // which covers the furthest field read below, the two bytes at w + 26. Tags other than
            // 85 and 80 add no line.
            const uint8_t* w = p + 80;
            const uint16_t tag = LoadLittleEndian16(w);
            if (tag == 85) {
                out += Printf("  WAVE format: tag 85 (Layer III), %u channels, %u Hz, %u bytes/s, flags 0x%X, "
                              "block size %u, frames per block %u\n",
                              LoadLittleEndian16(w + 2), LoadLittleEndian32(w + 4), LoadLittleEndian32(w + 8), LoadLittleEndian32(w + 20), LoadLittleEndian16(w + 24),
                              LoadLittleEndian16(w + 26));
            } else if (tag == 80) {
                // Both tags share the fields up to offset 16; from offset 18 the layouts differ.
                // Here the layer is at 18 and the bit rate at 20, where tag 85 has its flags.
                out += Printf("  WAVE format: tag 80 (Layer %s), %u channels, %u Hz, %u bytes/s, block align %u, "
                              "bit rate %u\n",
                              LoadLittleEndian16(w + 18) == 1 ? "I" : "II", LoadLittleEndian16(w + 2), LoadLittleEndian32(w + 4), LoadLittleEndian32(w + 8),
                              LoadLittleEndian16(w + 12), LoadLittleEndian32(w + 20));
            }
        }
    }
    HandleFree(d);
    return out;
}

std::string MediaKindText(OSType type) {
    switch (type) {
    case kSoundMediaType: return "sound";
    case kVideoMediaType: return "video";
    case kGenericMediaType: return "generic";
    case kSpriteMediaType: return "sprite";
    case kTweenMediaType: return "tween";
    default: return "media";
    }
}

}  // namespace

// Latin-1 byte values equal their Unicode code points, so each byte can be encoded directly. The
// loop variable is unsigned because a signed char would turn bytes from 0x80 up into huge code
// points.
std::string Latin1ToUtf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) AppendUtf8(out, c);
    return out;
}

std::string Utf16BigEndianToUtf8(const std::string& bytes) {
    std::string out;
    // Works in two-byte units; an odd byte left at the end is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = (uint32_t(uint8_t(bytes[i])) << 8) | uint8_t(bytes[i + 1]);
        // A high surrogate is joined with the unit after it only when that unit exists and is a
        // low surrogate. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra
        // step of i skips the unit already used.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = (uint32_t(uint8_t(bytes[i + 2])) << 8) | uint8_t(bytes[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

namespace {

// Items that a page's settings give a movie: numbers and codes, shown as
// their bytes.
bool IsSettingItem(OSType type) {
    constexpr OSType kSettings[] = {FourCharCode("play"), FourCharCode("ctyp"), FourCharCode("ptv "),
                                    FourCharCode("LOOP"), FourCharCode("AllF"), FourCharCode("aqui"),
                                    FourCharCode("nsav"), FourCharCode("volu")};
    for (OSType code : kSettings) {
        if (type == code) return true;
    }
    return false;
}

// Two hex digits a byte, separated by spaces: the bytes 1 and 0 give "01 00". An item without
// bytes shows as "(empty)", so its line still has a value.
std::string HexText(Handle h) {
    std::string out;
    for (Size i = 0; i < HandleGetSize(h); ++i) out += Printf(i == 0 ? "%02X" : " %02X", (*h)[i]);
    return out.empty() ? "(empty)" : out;
}

// What a movie opened by a page was given beside its tracks: volumes,
// activity, flags, the base reference and the properties set on it. Only
// what differs from a new movie is shown.
std::string DescribeMovieSettings(Movie movie, Handle scratch) {
    std::string out;
    // If either volume differs from 256, both are printed, so the two can be compared.
    if (MovieGetVolume(movie) != 256 || MovieGetPreferredVolume(movie) != 256) {
        out += Printf("movie volume %d, preferred volume %d\n", MovieGetVolume(movie), MovieGetPreferredVolume(movie));
    }
    if (!MovieIsActive(movie)) out += "movie inactive\n";
    for (const auto& [flag, value] : host::MovieFlagLog(movie)) {
        out += Printf("flag property %s: %d\n", CodeText(flag).c_str(), value);
    }
    Handle base = nullptr;
    OSType baseType = 0;
    if (MovieGetBaseDataRef(movie, &base, &baseType) == 0 && base != nullptr) {
        const Size size = HandleGetSize(base);
        // The reference's text ends at its first zero byte. Searching within the handle's size
        // keeps the string below from running past the data when there is no such byte.
        const void* nul = std::memchr(*base, 0, static_cast<size_t>(size));
        // A 'hndl' reference points at memory and holds no readable location, so a fixed text
        // stands in for it, as it does for a reference without a terminator.
        const std::string text = baseType == FourCharCode("hndl") || nul == nullptr
                                     ? "(in memory)"
                                     : std::string(reinterpret_cast<const char*>(*base), static_cast<const char*>(nul));
        out += "base data reference " + CodeText(baseType) + ": " + text + "\n";
        HandleFree(base);
    }
    // Each query refills the caller's scratch handle, and the line is built from it before the
    // next one.
    if (MoviePropertyGet(movie, kMoviePropertyClassKeys, kMoviePropertyFetchText, scratch) == 0) {
        out += "fetch requests: " + HandleText(scratch) + "\n";
    }
    if (MoviePropertyGet(movie, FourCharCode("cach"), FourCharCode("pers"), scratch) == 0) {
        // Only the first byte of the property is looked at; an empty value reads as "no".
        out += "kept in the cache: " + std::string(HandleGetSize(scratch) > 0 && (*scratch)[0] != 0 ? "yes" : "no") +
               "\n";
    }
    return out;
}

}  // namespace

// Builds the report from top to bottom. Tracks, user-data items and metadata items are all
// numbered from 1 in the calls below, so the loops run up to and including the count.
std::string DescribeMovie(Movie movie) {
    std::string out;
    const TimeScale scale = MovieGetTimeScale(movie);
    const TimeValue duration = MovieGetDuration(movie);
    const int32_t tracks = MovieCountTracks(movie);
    // Seconds are duration divided by time scale: 1500 at a scale of 600 prints 2.500 s. A scale
    // of zero prints 0.000 and avoids the division.
    out += Printf("movie: time scale %d, duration %d (%.3f s), %d track%s\n", scale, duration,
                  scale > 0 ? double(duration) / scale : 0.0, tracks, tracks == 1 ? "" : "s");
    for (int32_t i = 1; i <= tracks; ++i) {
        const Track t = MovieGetIndexedTrack(movie, i);
        const Media m = TrackGetMedia(t);
        OSType type = 0;
        MediaGetHandlerDescription(m, &type, nullptr, nullptr);
        // The media has its own time scale, which can differ from the movie's, so its seconds are
        // worked out from its own pair of values.
        const TimeScale mediaScale = MediaGetTimeScale(m);
        const TimeValue mediaDuration = MediaGetDuration(m);
        out += Printf("track %d: %s %s, %s, volume %d, time scale %d, duration %d (%.3f s), %d sample%s\n",
                      TrackGetID(t), MediaKindText(type).c_str(), FourCCText(type).c_str(),
                      TrackIsEnabled(t) ? "enabled" : "disabled", TrackGetVolume(t), mediaScale, mediaDuration,
                      mediaScale > 0 ? double(mediaDuration) / mediaScale : 0.0, MediaGetSampleCount(m),
                      MediaGetSampleCount(m) == 1 ? "" : "s");
        if (type == kSoundMediaType) out += DescribeSound(m);
    }
    const UserData list = MovieGetUserData(movie);
    Handle h = HandleAlloc(0);
    // Passing 0 asks for the first type and passing a type asks for the one after it; 0 coming
    // back ends the walk. A type can hold several items, hence the inner loop.
    for (OSType type = UserDataNextType(list, 0); type != 0; type = UserDataNextType(list, type)) {
        for (int32_t k = 1; k <= UserDataCountType(list, type); ++k) {
            int16_t region = 0;
            // The order of the three attempts matters. Setting items are tried as raw bytes first,
            // so that their numbers aren't shown as text; the rest are tried as text, and what
            // can't be read that way is listed by size alone.
            if (IsSettingItem(type) && UserDataGetItem(list, h, type, k) == 0) {
                out += "user data " + CodeText(type) + ": " + HexText(h) + "\n";
            } else if (UserDataGetText(list, h, type, k, &region) == 0) {
                out += "user data " + CodeText(type) + ": \"" + Latin1ToUtf8(HandleText(h)) + "\"\n";
            } else if (UserDataGetItem(list, h, type, k) == 0) {
                out += Printf("user data %s: %d bytes\n", CodeText(type).c_str(), HandleGetSize(h));
            }
        }
    }
    MetadataRef metadata = MetadataRef::None;
    if (MovieCopyMetadata(movie, &metadata) == 0) {
        Handle key = HandleAlloc(0);
        Handle locale = HandleAlloc(0);
        for (int32_t k = 1; k <= MetadataCountItems(metadata); ++k) {
            const MetadataItem item = MetadataGetIndexedItem(metadata, k);
            uint32_t dataType = 0;
            // The item's value goes into h, the scratch handle used for user data above, and its
            // key into a handle of its own, because both are needed for the same line. Items whose
            // value can't be read are left out.
            if (MetadataItemGetValue(metadata, item, key, h, &dataType) != 0) continue;
            const std::string value = dataType == kMetadataDataTypeUtf16BigEndian ? Utf16BigEndianToUtf8(HandleText(h))
                                                                                   : HandleText(h);
            out += "metadata '" + HandleText(key) + "' (" + (dataType == 2 ? "UTF-16" : "UTF-8") + "): \"" + value +
                   "\"";
            // The locale is optional; without one the line simply ends after the value.
            if (MetadataItemGetProperty(metadata, item, kMetadataItemPropertyClass, kMetadataItemPropertyLocale,
                                        locale) == 0) {
                out += " language " + HandleText(locale);
            }
            out += "\n";
        }
        HandleFree(key);
        HandleFree(locale);
        MetadataRelease(metadata);
    }
    // The scratch handle is lent once more here, so it can be freed only after this call.
    out += DescribeMovieSettings(movie, h);
    HandleFree(h);
    return out;
}

}  // namespace vmk
