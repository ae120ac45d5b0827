// The sample descriptions of AVI streams: the video description from the
// bitmap header of a 'strf' chunk (codec type from the AVI compression code,
// palette, name, frame timing) and the sound description from its WAVE
// header.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "importers/avi/avi_import.h"
#include "platform/atoms.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "platform/sound.h"

namespace avi {
namespace {

// Palette entries, or the DV info of a DV stream, start right after these 40 bytes. A video format
// chunk shorter than this is not read.
constexpr int kBitmapHeaderSize = 40;
constexpr int kDvInfoSize = 32;
constexpr uint32_t kDvInfoVideoSource = 16;   // offset of the video source word
// The characters 'ms' in the high half, with the WAVE format tag in the low half: tag 0x0055 gives
// 0x6D730055.
constexpr uint32_t kWaveFormatPrefix = 0x6D730000;
// The last 14 bytes of a subformat identifier that merely wraps a WAVE tag; when they match, the
// two bytes before them are the real tag.
constexpr uint8_t kStandardSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Put16 and Put32 write in the machine's byte order, unlike PutBE32, and need no alignment.
void Put16(uint8_t* d, int at, uint16_t v) { std::memcpy(d + at, &v, 2); }
void Put32(uint8_t* d, int at, uint32_t v) { std::memcpy(d + at, &v, 4); }

// The subtype of the first component of the type whose AVI codes hold the code.
OSType CodecFromComponents(OSType componentType, uint32_t code) {
    const ComponentDescription wanted{componentType, 0, 0, 0, 0};
    Handle list = nullptr;
    // A failed or empty listing counts as "not found", so the caller can go on to the next
    // component type.
    if (ComponentsPublicResourceList(Code("avvd"), 1, 0, &wanted, 0, 0, &list) != 0 || list == nullptr) return 0;
    OSType found = 0;
    const int16_t count = AtomCountChildrenOfType(list, 0, Code("comp"));
    // Child indexes start at 1. The first component that lists the code wins, so the order of the
    // list decides between several.
    for (int16_t i = 1; i <= count && found == 0; ++i) {
        AtomID id = 0;
        // The atom's ID is kept because it doubles as the public resource ID by which the
        // component is looked up below.
        const Atom comp = AtomFindChildByIndex(list, 0, Code("comp"), i, &id);
        const Atom codes = AtomFindChildByID(list, comp, Code("avvd"), 1, nullptr);
        if (codes == 0) continue;
        Handle bytes = HandleAlloc(0);
        if (bytes == nullptr) break;
        if (AtomCopyDataToHandle(list, codes, bytes) == 0) {
            const Size n = HandleGetSize(bytes);
            // The codes are packed four bytes each; a trailing partial code is ignored. If the
            // matching component gives no info, found stays 0 and the search moves on to the next
            // one.
            for (Size k = 0; k + 4 <= n; k += 4) {
                if (LoadBE32(*bytes + k) != code) continue;
                ComponentDescription d{};
                if (ComponentGetInfo(ComponentFromPublicResourceId(id), &d, nullptr, nullptr, nullptr) == 0) {
                    found = d.componentSubType;
                }
                break;
            }
        }
        HandleFree(bytes);
    }
    AtomContainerFree(list);
    return found;
}

// Puts the bytes in a temporary handle, as the extension call takes one, and frees it whether or
// not the call succeeds. Callers can therefore pass local arrays.
OSErr AddExtension(Handle description, OSType type, const void* bytes, Size size) {
    Handle data = nullptr;
    if (OSErr e = HandleFromBytes(bytes, &data, size); e != 0) return e;
    const OSErr e = ImageDescAddExtension(description, data, type);
    HandleFree(data);
    return e;
}

// The default Huffman tables of Motion-JPEG (the four of the JPEG standard's
// annex K.3), as the 'mjht' extension carries them.
Size MotionJpegTables(uint8_t* out) {
    // Each counts array gives the number of codes of 1 to 16 bits, and its sum must equal the
    // value count passed to table() below: 12 for the DC tables, 162 for the AC tables.
    static constexpr uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static constexpr uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    static constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    static constexpr uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
    static constexpr uint8_t kAcLuminanceValues[162] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
        0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
        0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
        0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
        0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
        0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
        0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
        0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
    static constexpr uint8_t kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
    static constexpr uint8_t kAcChrominanceValues[162] = {
        0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
        0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
        0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
        0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
        0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
        0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
        0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
        0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
        0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
    // The first two bytes are left free for the total length, which is known only after the last
    // table.
    Size at = 2;
    // Appends one table: a byte with the class (0 DC, 1 AC) in the high half and the table number
    // in the low half, then 16 counts, then the values.
    auto table = [&](uint8_t classAndId, const uint8_t* counts, const uint8_t* values, int n) {
        out[at++] = classAndId;
        std::memcpy(out + at, counts, 16);
        at += 16;
        std::memcpy(out + at, values, static_cast<size_t>(n));
        at += n;
    };
    table(0x00, kDcLuminanceCounts, kDcValues, 12);
    table(0x01, kDcChrominanceCounts, kDcValues, 12);
    table(0x10, kAcLuminanceCounts, kAcLuminanceValues, 162);
    table(0x11, kAcChrominanceCounts, kAcChrominanceValues, 162);
    // The length is big-endian and includes its own two bytes: 2 + 2 * (17 + 12) + 2 * (17 + 162)
    // = 418, stored as 0x01 0xA2. Callers need a buffer of at least that size.
    out[0] = static_cast<uint8_t>(at >> 8);
    out[1] = static_cast<uint8_t>(at);
    return at;
}

// The codec name is a 32-byte field at offset 50 of the image description. If the lookup fails,
// the field keeps what it held.
void TakeCodecName(Handle description, OSType codecType) {
    CodecInfoRecord info{};
    if (CodecGetInfo(&info, codecType, 0) == 0) std::memcpy(*description + 50, info.name, 32);
}

// Frame timing from the main header's microseconds per frame.
OSErr SetFrameTiming(AviImporterState& s, Media media) {
    uint32_t u = s.mainHeader.microsecondsPerFrame;
    TimeScale scale = 1000000;
    // The header holds whole microseconds, so both roundings of 29.97 frames a second are accepted
    // and become the exact 100 units at 2997 a second.
    if (u == 33366 || u == 33367) {
        s.frameDuration = 100;
        scale = 2997;
    } else if (u == 66666 || u == 66667) {
        // 40 units of 1/600 second are exactly 1/15 second, which 66666 microseconds only
        // approximates.
        s.frameDuration = 40;
        scale = 600;
    } else if (u == 0) {
        return ErrBadImageData;
    } else {
        uint32_t fps = 1000000 / u;
        uint32_t r = 1000000 % u;
        const uint32_t rate = s.videoStreamHeader.rate;
        // 500 frames a second or more is taken as a bad header value, and the stream header's rate
        // replaces it if usable. With u = 1000 and rate 25, u becomes 40000 and fps 25. The bounds
        // on rate keep the divisor and the new u from being zero.
        if (fps >= 500 && fps != rate && rate >= 1 && rate <= 1000000) {
            u = 1000000 / rate;
            s.mainHeader.microsecondsPerFrame = u;
            fps = rate;
            r = 1000000 % u;
        }
        // r is tested first: fps is 0 for frames longer than a second.
        if (r < 100 && fps != 0 && 600 % fps == 0) {
            // Rates that divide 600 get whole units: 33333 microseconds give fps 30 and remainder
            // 10, so a frame lasts 20 units. A remainder below 100 is treated as rounding in the
            // header.
            s.frameDuration = 600 / fps;
            scale = 600;
        } else {
            // Otherwise units are microseconds, made coarser when the whole movie would overflow a
            // signed 32-bit duration. 100000 frames of 41708 make 4170800000 units; d is about
            // 1.94, the frame duration becomes 21474 and the total 2147400000 fits. Short movies
            // keep d at 1.
            const double x = double(s.mainHeader.totalFrames) * u / 2147483647.0;
            const double d = std::max(x, 1.0);
            s.frameDuration = static_cast<uint32_t>(u / d);
            scale = static_cast<TimeScale>(1000000.0 / d);
        }
    }
    MediaSetTimeScale(media, scale);
    return 0;
}

// Chooses the codec type, fills the fixed fields, then adds extensions, palette, name and timing.
// The handle belongs to the state from the start, so an error can simply return: StreamFormat
// frees it and clears the field. What the header cannot settle is left as a pending flag for the
// first video chunk.
OSErr VideoDescription(AviImporterState& s, Media media, const uint8_t* format, uint32_t formatSize,
                       const uint8_t* dvInfo) {
    Handle d = HandleAllocClear(kImageFormatRecordSize);
    if (d == nullptr) return MemLastError();
    s.videoDescription = d;
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.colorTableId = -1;
    std::memcpy(*d, &r, sizeof r);
    if (format != nullptr) {
        // Copies as much as the header claims for itself, but at least 40 bytes and never more
        // than the chunk holds. A 1064-byte chunk with a header size of 40 and a palette keeps
        // just the 40.
        const uint32_t n = std::min(std::max(LoadLE32(format), uint32_t{kBitmapHeaderSize}), formatSize);
        if (OSErr e = AddExtension(d, Code("strf"), format, static_cast<Size>(n)); e != 0) return e;
    }
    // Read big-endian, so that the four characters in the file compare directly with Code().
    uint32_t code = format != nullptr ? LoadBE32(format + 16) : 0;
    if (dvInfo != nullptr) {
        // Bit 21 of the source word separates the two DV systems; when set, the frame height below
        // becomes 576 instead of 480.
        s.dvTypeFromInfo = (LoadLE32(dvInfo + kDvInfoVideoSource) & (1u << 21)) != 0 ? Code("dvcp") : Code("dvc ");
        code = s.videoStreamHeader.handler;
    }
    // Top-down bitmaps store a negative height.
    const int32_t formatHeight = format != nullptr ? static_cast<int32_t>(LoadLE32(format + 8)) : 0;
    // Negated in 64 bits: a hostile header may hold the lowest 32-bit value.
    const int64_t height = formatHeight < 0 ? -int64_t{formatHeight} : int64_t{formatHeight};
    OSType codecType = 0;
    if (code == Code("dv50")) {
        // Only a height of exactly 576 selects the first type. Any other height, including the 0
        // used when there is no format, selects the second.
        codecType = height == 576 ? Code("dv5p") : Code("dv5n");
    } else if (code == Code("dv25")) {
        codecType = height == 576 ? Code("dvpp") : Code("dvc ");
    } else if (code == Code("dvsd") || code == Code("DVSD") || code == Code("pcdv")) {
        // The DV info decides before the height does. The result is provisional: DvVideoCheck may
        // replace the type once it has seen the first chunk.
        codecType = dvInfo != nullptr ? s.dvTypeFromInfo : height == 576 ? Code("dvcp") : Code("dvc ");
        s.dvVideoCheckPending = 1;
    } else {
        if (format == nullptr) {
            // With no format and no DV code there is nothing to describe. This is not an error:
            // the field goes back to null, so AddChunk passes over the stream's chunks.
            HandleFree(s.videoDescription);
            s.videoDescription = nullptr;
            return 0;
        }
        // Image decompressors are asked first, then transcoders; when neither lists the code, the
        // AVI code itself serves as the codec type.
        codecType = CodecFromComponents(Code("imdc"), code);
        if (codecType == 0) codecType = CodecFromComponents(Code("imtc"), code);
        if (codecType == 0) codecType = code;
    }
    // Taken after the calls above and not used after the property and extension calls below,
    // because the handle's block may move when memory is allocated.
    ImageFormatRecord* rec = reinterpret_cast<ImageFormatRecord*>(*d);
    rec->codecType = codecType;
    rec->vendor = Code("crvn");
    rec->temporalQuality = 512;
    rec->spatialQuality = 512;
    if (dvInfo != nullptr) {
        rec->width = 720;
        // For DV the size comes from the DV system and not from the bitmap header, whose own
        // values are ignored here.
        rec->height = s.dvTypeFromInfo == Code("dvc ") ? 480 : 576;
        rec->depth = 24;
    } else if (format != nullptr) {
        rec->width = static_cast<int16_t>(LoadLE32(format + 4));
        rec->height = static_cast<int16_t>(height);
        rec->depth = static_cast<int16_t>(LoadLE16(format + 14));
    }
    // 72 dots per inch in 16.16 fixed point.
    rec->horizontalResolution = 0x00480000;
    rec->verticalResolution = 0x00480000;
    rec->frameCount = 1;
    rec->colorTableId = -1;
    if (codecType == Code("j420")) {
        // Colour information: the type code, then 16-bit big-endian primaries, transfer function
        // and matrix. A width of 1280 gives 1, 1, 1; 720 by 576 gives 5, 1, 6; 720 by 480 gives 6,
        // 1, 6.
        uint8_t nclc[10];
        PutBE32(nclc, Code("nclc"));
        const bool wide = rec->width > 1200;
        const uint16_t primaries = wide ? 1 : height == 576 ? 5 : 6;
        const uint16_t matrix = wide ? 1 : 6;
        nclc[4] = uint8_t(primaries >> 8);
        nclc[5] = uint8_t(primaries);
        nclc[6] = 0;
        nclc[7] = 1;
        nclc[8] = uint8_t(matrix >> 8);
        nclc[9] = uint8_t(matrix);
        if (OSErr e = ImageDescSetProperty(d, Code("idsc"), Code("nclc"), 10, nclc); e != 0) return e;
    }
    // Bitmaps stored top-down say so, for the decompressors that read rows.
    if (formatHeight < 0) {
        const uint8_t topDown = 0;
        if (OSErr e = AddExtension(d, Code("bmp1"), &topDown, 1); e != 0) return e;
    }
    if (format != nullptr) {
        const uint32_t colours = LoadLE32(format + 32);
        if (colours != 0) {
            // Compared in 64 bits: a colour count of 0x40000000 times 4 would wrap to 0 in 32 bits
            // and seem to fit.
            if (int64_t{formatSize} - kBitmapHeaderSize < int64_t{4} * colours) return 0;
            if (OSErr e = PaletteToColorTable(colours, format + kBitmapHeaderSize, d, true); e != 0) return e;
        }
    }
    TakeCodecName(d, codecType);
    if (codecType == Code("dmb1")) {
        // Motion-JPEG frames in AVI usually leave out their Huffman tables, so the description
        // carries the default ones. The number of fields is read from the first frame, by
        // FieldInfo.
        uint8_t tables[420];
        const Size n = MotionJpegTables(tables);
        if (OSErr e = AddExtension(d, Code("mjht"), tables, n); e != 0) return e;
        s.fieldInfoPending = 1;
    } else if (codecType == Code("WRLE")) {
        // RawFrameCheck compares the first chunk with the size of an uncompressed frame, which the
        // header alone cannot tell.
        s.wrleCheckPending = 1;
    }
    return SetFrameTiming(s, media);
}

// Turns the WAVE header into a stream format, has the system complete it, and stores the
// description with its packet sizes for SoundChunk. For DV the sound format is known only from a
// frame, so a cleared 52-byte description is reserved here and DvSoundDescription fills it at the
// first sound chunk.
OSErr SoundDescription(AviImporterState& s, Media media, const uint8_t* format, uint32_t formatSize,
                       const uint8_t* dvInfo) {
    if (dvInfo != nullptr) {
        s.soundDescription = HandleAllocClear(52);
        if (s.soundDescription == nullptr) return MemLastError();
        s.dvSoundPending = 1;
        return 0;
    }
    // The WAVE header: 18 bytes, 40 when extended. Headers without the
    // extra-size field (16 bytes) are common; what a short chunk lacks reads
    // as 0, and the extended form is taken only when the chunk holds it.
    if (format == nullptr || formatSize < 14) return ErrBadImageData;
    uint8_t w[40] = {};
    std::memcpy(w, format, std::min<uint32_t>(formatSize, 18));
    uint16_t tag = LoadLE16(w);
    const bool extended = tag == 0xFFFE && formatSize >= 40 && LoadLE16(w + 16) >= 22;
    if (extended) std::memcpy(w, format, 40);
    uint32_t rate = LoadLE32(w + 4);
    const int16_t channelCount = static_cast<int16_t>(LoadLE16(w + 2));
    if (rate == 0 || channelCount < 0) return ErrBadImageData;
    // Undoes a 16-bit rate that was sign-extended: 0xFFFFAC44 becomes 0xAC44, which is 44100.
    if ((rate >> 16) == 0xFFFF) rate &= 0xFFFF;
    // The rate becomes the media's time scale, a signed 32-bit value.
    if (rate > uint32_t{INT32_MAX}) return ErrBadImageData;
    const uint32_t channels = channelCount == 0 ? 1 : static_cast<uint32_t>(channelCount);
    AudioStreamFormatRecord r{};
    r.sampleRate = double(rate);
    r.channelsPerFrame = channels;
    uint8_t layout[32] = {};
    bool haveLayout = false;
    if (extended) {
        if (formatSize > 40) return ErrBadImageData;
        // A subformat that does not wrap a WAVE tag gives 0, which the switch below refuses.
        tag = std::memcmp(w + 26, kStandardSubFormatTail, 14) == 0 ? LoadLE16(w + 24) : 0;
        // The first word says that a channel bitmap describes the layout, and the header's speaker
        // mask is used as that bitmap.
        Put32(layout, 0, 0x10000);
        Put32(layout, 4, LoadLE32(w + 20));
        haveLayout = true;
    }
    Handle atoms = nullptr;
    switch (tag) {
    case 0:
        return ErrBadImageData;
    case 1:
    case 3: {
        int32_t bits = static_cast<int16_t>(LoadLE16(w + 14));
        if (extended) {
            // Samples with fewer valid bits than their container, such as 20 in 24, are refused; 0
            // means that the header does not say.
            const uint16_t valid = LoadLE16(w + 18);
            if (valid != 0 && valid != bits) return ErrBadImageData;
        }
        if (bits < 0) return ErrBadImageData;
        if (bits == 0) {
            // Derived from the byte rate: 176400 bytes a second, 2 channels and 44100 Hz give
            // 1411200 / 88200 = 16 bits. Stated depths are rounded up to 8 or 16, so 12 becomes
            // 16, while larger ones such as 24 stay.
            bits = static_cast<int32_t>((uint64_t{LoadLE32(w + 8)} * 8 / (uint64_t{channels} * rate)) & 0x7FFF);
        } else if (bits <= 8) {
            bits = 8;
        } else if (bits <= 16) {
            bits = 16;
        }
        r.formatId = kAudioFormatLinearPcm;
        // All three are packed and little-endian: 9 is floating point, 8 is unsigned integer, as
        // WAVE stores 8-bit samples, and 12 is signed integer.
        r.formatFlags = tag == 3 ? 9 : bits == 8 ? 8 : 12;
        r.bitsPerChannel = static_cast<uint32_t>(bits);
        break;
    }
    case 6:
        r.formatId = kAudioFormatALaw;
        break;
    case 7:
        r.formatId = kAudioFormatULaw;
        break;
    default: {
        r.formatId = kWaveFormatPrefix | tag;
        // More than 18 bytes means codec-specific data, which the decoder gets as three atoms: the
        // format ID (12 bytes), the whole header (n + 8) and an empty terminator (8). For n = 30
        // that is 58 bytes, with the terminator at offset 50.
        if (formatSize > 18) {
            const uint32_t n = formatSize;
            atoms = HandleAlloc(static_cast<Size>(n + 28));
            if (atoms == nullptr) return -108;
            uint8_t* a = *atoms;
            PutBE32(a, 12);
            PutBE32(a + 4, Code("frma"));
            PutBE32(a + 8, r.formatId);
            PutBE32(a + 12, n + 8);
            PutBE32(a + 16, r.formatId);
            std::memcpy(a + 20, format, n);
            PutBE32(a + 20 + n, 8);
            PutBE32(a + 24 + n, 0);
        }
        break;
    }
    }
    // Looks for a decoder without the flag bit, then for one with it; if neither exists, asks for
    // one to be acquired. That result is not examined, since the format query below decides
    // whether the sound can be used.
    if (r.formatId != kAudioFormatLinearPcm) {
        const ComponentDescription wanted{Code("sdec"), r.formatId, 0, 0, 0x20000000};
        if (ComponentFindNext(Component::None, &wanted) == Component::None) {
            const ComponentDescription flagged{Code("sdec"), r.formatId, 0, 0x20000000, 0x20000000};
            if (ComponentFindNext(Component::None, &flagged) == Component::None) {
                const ComponentDescription any{Code("sdec"), r.formatId, 0, 0, 0};
                ComponentAcquireByDescription(0, &any, 0, 0);
            }
        }
    }
    const uint32_t atomSize = atoms != nullptr ? static_cast<uint32_t>(HandleGetSize(atoms)) : 0;
    uint32_t size = sizeof r;
    // The query fills in the packet sizes. SoundChunk divides by them, so a format that still has
    // a zero there is refused, and soundRefused records it.
    if (AudioFormatQuery(kAudioFormatQueryCompleteFormat, atomSize, atoms != nullptr ? *atoms : nullptr, &size, &r) != 0 ||
        r.bytesPerPacket == 0 || r.framesPerPacket == 0) {
        HandleFree(atoms);
        s.soundRefused = 1;
        return ErrTrackWithoutMedia;
    }
    Handle description = nullptr;
    const OSErr e = SoundDescriptionFromStreamFormat(&r, haveLayout ? layout : nullptr, haveLayout ? 32 : 0,
                                                     atoms != nullptr ? *atoms : nullptr, atomSize, Code("mvlo"),
                                                     &description);
    HandleFree(atoms);
    if (e != 0) return e;
    if (description == nullptr) return ErrBadImageData;
    s.soundDescription = description;
    // For 16-bit stereo PCM these are 4 bytes and 1 frame; SoundChunk uses them to cut chunks on
    // packet boundaries.
    s.soundBytesPerPacket = r.bytesPerPacket;
    s.soundFramesPerPacket = r.framesPerPacket;
    // With the sample rate as time scale one sample lasts one unit, which is the duration
    // SoundChunk passes.
    MediaSetTimeScale(media, static_cast<TimeScale>(r.sampleRate));
    return 0;
}

}  // namespace

// Entries are four bytes each with the fourth ignored: bitmap headers store blue first,
// palette-change chunks red first. A count of 0 succeeds and leaves the description as it was;
// more than 256 is an error. The caller makes sure that count entries are readable.
OSErr PaletteToColorTable(uint32_t count, const uint8_t* entries, Handle description, bool blueFirst) {
    if (count > 256) return ErrBadFormat;
    if (count == 0) return 0;
    Handle table = HandleAllocClear(static_cast<Size>(kColorTableHeaderSize + 8 * count));
    if (table == nullptr) return MemLastError();
    uint8_t* t = *table;
    Put16(t, ColorTableOffsets::kCountMinusOne, static_cast<uint16_t>(count - 1));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + 4 * i;
        const uint8_t red = blueFirst ? e[2] : e[0];
        const uint8_t green = e[1];
        const uint8_t blue = blueFirst ? e[0] : e[2];
        uint8_t* out = t + kColorTableHeaderSize + 8 * i;
        Put16(out, 0, static_cast<uint16_t>(i));
        // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 0xFF
        // becomes full 0xFFFF.
        Put16(out, 2, static_cast<uint16_t>(red * 257));
        Put16(out, 4, static_cast<uint16_t>(green * 257));
        Put16(out, 6, static_cast<uint16_t>(blue * 257));
    }
    const OSErr e = ImageDescSetColorTable(description, table);
    HandleFree(table);
    return e;
}

// Reads one stream's format chunk at the current position and builds the description that suits
// the track's media type. Tracks of other types return 0 with nothing read.
OSErr StreamFormat(AviImporterState& s, uint32_t paddedSize, uint32_t, uintptr_t, uintptr_t trackSlot) {
    const Track track = static_cast<Track>(trackSlot);
    const Media media = TrackGetMedia(track);
    if (media == Media::None) return ErrTrackWithoutMedia;
    OSType type = 0;
    MediaGetHandlerDescription(media, &type, nullptr, nullptr);
    if (type != kVideoMediaType && type != kSoundMediaType) return 0;
    // A stream gets one description; a second format chunk is not read.
    if ((type == kVideoMediaType && s.videoDescription != nullptr) ||
        (type == kSoundMediaType && s.soundDescription != nullptr)) {
        return 0;
    }
    uint8_t dvInfo[kDvInfoSize];
    bool haveDvInfo = false;
    Handle format = nullptr;
    // In an interleaved DV stream the format chunk is the DV info itself, so there is no bitmap or
    // WAVE header and format stays null.
    if (s.dvInterleaved) {
        if (OSErr e = ReadBytes(s, kDvInfoSize, dvInfo); e != 0) return e;
        haveDvInfo = true;
    } else if (!(type == kVideoMediaType && paddedSize < kBitmapHeaderSize)) {
        // Checked before allocating, so that a damaged size cannot ask for more memory than the
        // data left could fill.
        if (int64_t{paddedSize} > s.dataSize - s.position) return ErrEndOfData;
        format = HandleAlloc(static_cast<Size>(paddedSize));
        if (format == nullptr) return MemLastError();
        if (OSErr e = ReadBytes(s, paddedSize, *format); e != 0) {
            HandleFree(format);
            return e;
        }
        // 72 is the 40-byte bitmap header plus 32 bytes of DV info; a shorter DV chunk goes on
        // without it and its type is chosen by height.
        if (type == kVideoMediaType && paddedSize >= 72) {
            const uint32_t code = LoadBE32(*format + 16);
            if (code == Code("dvsd") || code == Code("DVSD") || code == Code("pcdv")) {
                std::memcpy(dvInfo, *format + 40, kDvInfoSize);
                haveDvInfo = true;
            }
        }
    }
    OSErr e = 0;
    // Locked because f points into the block while the description builders allocate memory, which
    // could otherwise move it.
    if (format != nullptr) HandleLock(format);
    const uint8_t* f = format != nullptr ? *format : nullptr;
    if (type == kVideoMediaType) {
        e = VideoDescription(s, media, f, paddedSize, haveDvInfo ? dvInfo : nullptr);
        if (e != 0) {
            // A stream whose format fails has no description, so it gets no
            // samples and its track is removed at the end of the import.
            HandleFree(s.videoDescription);
            s.videoDescription = nullptr;
        }
    } else {
        e = SoundDescription(s, media, f, paddedSize, haveDvInfo ? dvInfo : nullptr);
        if (e != 0) {
            // With the description null again, SoundChunk adds no references for this stream.
            HandleFree(s.soundDescription);
            s.soundDescription = nullptr;
            MediaDispose(media);
        }
    }
    HandleFree(format);
    return e;
}

}  // namespace avi
