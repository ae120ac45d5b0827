// The scan of a block of MPEG audio data: frame statistics, the WAVE format
// record they give, the variable-rate decision with its "Xing"/"VBRI" header
// and confirmation scans, and the sound description.
#include <algorithm>
#include <cstring>

#include "audio/mpeg/mpeg_bit_stream.h"
#include "common/byte_order.h"
#include "importers/mpeg/mp3_import_state.h"
#include "platform/fixmath.h"
#include "platform/memory.h"

namespace mp3import {
namespace {

// Count, sum, first, min, max and whether every value equals the first.
struct ValueStatistics {
    int32_t count = 0;
    int64_t sum = 0;
    int32_t first = 0, min = 0, max = 0;
    bool allEqual = true;

    // The first value sets first, min and max together, so their initial zeros don't count as
    // values.
    void Add(int32_t v) {
        if (count == 0) {
            first = min = max = v;
        } else {
            if (v != first) allEqual = false;
            min = std::min(min, v);
            max = std::max(max, v);
        }
        sum += v;
        ++count;
    }
    // Truncates towards zero, and answers 0 when nothing was added.
    int32_t Average() const { return count == 0 ? 0 : static_cast<int32_t>(sum / count); }
};

// Finds a pattern of at most four values that repeats.
struct PeriodDetector {
    int32_t count = 0;
    // broken[p - 1] rules out period p, and kept holds the first four values, which later ones are
    // compared with.
    bool broken[4] = {false, false, false, false};
    int32_t kept[4] = {-1, -1, -1, -1};

    // Value number i must equal kept[i % p] for period p to survive. With 417, 418, 417, 418 the
    // second value breaks period 1 and the fourth breaks period 3, while 2 and 4 remain.
    void Add(int32_t v) {
        if (v < 0) return;
        if (count < 4) kept[count] = v;
        for (int p = 1; p <= 4; ++p) {
            if (!broken[p - 1] && v != kept[count % p]) broken[p - 1] = true;
        }
        ++count;
    }
    // The shortest surviving period wins. Period 4 can't break before the fifth value, so 0 (no
    // pattern) needs at least five values; a shorter list has some period.
    int32_t Period() const {
        for (int p = 1; p <= 4; ++p) {
            if (!broken[p - 1]) return p;
        }
        return 0;
    }
    // Sums one round of the pattern, or 0 without one. At least one value must have been added,
    // since an empty detector reports period 1 and kept[0] is still -1.
    int64_t PeriodSum() const {
        const int32_t p = Period();
        int64_t sum = 0;
        for (int i = 0; i < p; ++i) sum += kept[i];
        return sum;
    }
};

// A power of two stays as it is, and 5000 becomes 8192. n must not exceed 0x80000000, past which p
// would shift out to 0 and the loop would not end; the call here passes at most 8192.
uint32_t NextPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The rates at which DecideVariableRate reads further pieces. Frame sizes there are often not
// whole bytes: at 128000 bits a second and 44100 Hz a layer 3 frame comes to 417.96 bytes, so
// padding varies from frame to frame.
bool ConfirmedRate(uint32_t rate) { return rate == 44100 || rate == 22050 || rate == 11025; }

}  // namespace

// Layer 3 has a flag for this. Layers 1 and 2 use a blockAlign of 1, which is also what ScanBlock
// leaves when it finds no repeating frame size.
bool WaveIsVariable(const MpegWaveFormatRecord& w) {
    return w.formatTag == kWaveTagLayer3 ? (w.flagsOrBitRate & kWaveVariableRate) != 0 : w.blockAlign == 1;
}

// For layer 3, rates up to 24000 Hz have half-length frames. For layers 1 and 2 idOrLayer is a
// mask, and any other value gives 0, which callers must check before dividing.
uint32_t SamplesPerFrameOf(const MpegWaveFormatRecord& w) {
    if (w.formatTag == kWaveTagLayer3) return w.sampleRate > 24000 ? 1152 : 576;
    if (w.formatTag == kWaveTagLayer12) return w.idOrLayer == 2 ? 1152 : w.idOrLayer == 1 ? 384 : 0;
    return 0;
}

// Walks the block frame by frame, gathers statistics on the headers, then turns them into a wave
// record. It fails when no frame is found or the layers differ, and firstFrameOffset is then -1.
bool ScanBlock(const uint8_t* data, uint32_t n, bool describeVariable, ScanResult* out) {
    *out = {};
    out->firstFrameOffset = -1;
    if (data == nullptr || n < 4 || n > CBitStream::kMaxCapacity) return false;
    CMpegBitStream stream(const_cast<uint8_t*>(data), n, true);
    stream.MarkEnd();
    ValueStatistics layer, version, emphasis, channels, rate, bitRate, padding, crc;
    PeriodDetector sizes, rates;
    uint32_t modeBits = 0, modeExtensionBits = 0;
    uint64_t frameBits = 0;
    uint32_t frames = 0;
    // Each pass locates a frame or skips at least one bit; a block of n bytes
    // needs no more passes than it has bits.
    for (uint64_t guard = 0; guard <= uint64_t{n} * 8 + 1; ++guard) {
        const Mp3Status status = stream.NextFrame();
        if (status == Mp3StatusEndOfStream) break;
        // A status with both top bits set fails the whole block; any other status but success just
        // leads to the next pass.
        if ((status >> 30) == 3) return false;
        if (status != Mp3StatusOk) continue;
        const CMpegHeader& h = stream.header;
        if (frames == 0) out->firstFrameOffset = stream.skippedBits / 8;
        ++frames;
        frameBits += h.frameLengthBits;
        layer.Add(static_cast<int32_t>(h.layer));
        version.Add(static_cast<int32_t>(h.versionIndex));
        emphasis.Add(static_cast<int32_t>(h.emphasis));
        channels.Add(static_cast<int32_t>(h.channels));
        rate.Add(static_cast<int32_t>(h.sampleRate));
        bitRate.Add(static_cast<int32_t>(h.bitRate));
        padding.Add(static_cast<int32_t>(h.padding));
        crc.Add(static_cast<int32_t>(h.crcPresent));
        modeBits |= 1u << h.mode;
        // The mode extension has a meaning only in joint stereo, which is mode 1.
        if (h.mode == 1) modeExtensionBits |= 1u << h.modeExtension;
        sizes.Add(static_cast<int32_t>(h.frameLengthBits / 8));
        rates.Add(static_cast<int32_t>(h.bitRate));
        // If the skip fails the scan ends, with this frame already in the counts.
        if (!stream.SkipBits(static_cast<int>(h.frameLengthBits))) break;
    }
    if (frames == 0 || !layer.allEqual) {
        out->firstFrameOffset = -1;
        return false;
    }
    uint32_t blockSize = 1, framesPerBlock = 1;
    // At a constant bit rate with mixed padding the block stays at 1 byte and 1 frame. Otherwise
    // one round of the size pattern is a block: sizes alternating between 417 and 522 give 939
    // bytes and 2 frames.
    if (!bitRate.allEqual || padding.allEqual) {
        blockSize = sizes.Period() == 0 ? 1 : static_cast<uint32_t>(sizes.PeriodSum());
        framesPerBlock = sizes.Period() == 0 ? 1 : static_cast<uint32_t>(sizes.Period());
    }
    const int32_t ratePeriod = rates.Period();
    // One round gives the exact mean of a repeating pattern: 128000 and 160000 in turn give
    // 144000, wherever the block happens to end.
    const uint32_t averageBitRate = ratePeriod > 0 ? static_cast<uint32_t>(rates.PeriodSum() / ratePeriod)
                                                   : static_cast<uint32_t>(bitRate.Average());
    MpegWaveFormatRecord& w = out->wave;
    w.channels = static_cast<uint16_t>(channels.Average());
    w.sampleRate = static_cast<uint32_t>(rate.Average());
    w.averageBytesPerSecond = averageBitRate / 8;
    w.bitsPerSample = 0;
    if (layer.first >= 3) {
        uint32_t flags = 0;
        // When some frames are padded and others are not, neither flag is set. The CRC flags work
        // the same way.
        if (padding.allEqual) flags |= padding.first != 0 ? kWavePaddingAlways : kWavePaddingNever;
        if (crc.allEqual) flags |= crc.first != 0 ? kWaveCrcAlways : kWaveCrcNever;
        if ((describeVariable && framesPerBlock == 1 && !padding.allEqual) || ratePeriod == 0) {
            flags |= kWaveVariableRate;
        }
        if (blockSize == 1 && w.sampleRate > 0) {
            const double k = w.sampleRate <= 24000 ? 72.0 : 144.0;
            // The factor is samples per frame over 8: 1152 / 8 = 144, or 576 / 8 = 72 at low
            // rates. 128000 / 44100 * 144 is cut to 417, the size without padding.
            blockSize = static_cast<uint32_t>(static_cast<double>(averageBitRate) / w.sampleRate * k) * framesPerBlock;
        }
        w.formatTag = kWaveTagLayer3;
        w.blockAlign = 1;
        w.extraSize = 12;
        w.idOrLayer = 1;
        w.flagsOrBitRate = flags;
        w.blockSizeOrModes = static_cast<uint16_t>(std::min<uint32_t>(blockSize, 0xFFFF));
        w.framesPerBlockOrModeExtensions = static_cast<uint16_t>(framesPerBlock);
        w.codecDelayOrEmphasis = 0;
    } else {
        w.formatTag = kWaveTagLayer12;
        w.blockAlign = static_cast<uint16_t>(std::min<uint32_t>(blockSize, 0xFFFF));
        w.extraSize = 22;
        w.idOrLayer = static_cast<uint16_t>(1u << (layer.first - 1));
        // For layers 1 and 2 this field is the bit rate, with 0 when the rates have no repeating
        // pattern.
        w.flagsOrBitRate = ratePeriod > 0 ? averageBitRate : 0;
        w.blockSizeOrModes = static_cast<uint16_t>(modeBits);
        w.framesPerBlockOrModeExtensions = static_cast<uint16_t>(modeExtensionBits);
        // Shifted up by one so that 0 can mean that the frames differ.
        w.codecDelayOrEmphasis = static_cast<uint16_t>(emphasis.allEqual ? 1 + emphasis.first : 0);
        w.headFlags = static_cast<uint16_t>(version.allEqual && version.first == 0 ? 16 : 0);
    }
    out->layer = static_cast<uint32_t>(layer.first);
    // Counts the bytes of frames, not what was skipped between them. DecideVariableRate moves on
    // by this amount.
    out->totalBytes = static_cast<uint32_t>(frameBits / 8);
    out->frameCount = frames;
    return true;
}

// Prefers the frame count stored in a header of the stream and otherwise estimates it. found
// reports that such a header is there, even if its count is missing or zero.
uint32_t VariableRateFrameCount(const MpegImporterState& s, const uint8_t* b, uint32_t n, bool* found) {
    *found = false;
    if (b != nullptr && n >= 4) {
        const uint32_t word = LoadBigEndian32(b);
        const uint32_t bitRateIndex = (word >> 12) & 15;
        const uint32_t layerBits = (word >> 17) & 3;
        // Without a sync word, or with the free or forbidden bit rate index, there isn't even an
        // estimate.
        if ((word >> 21) != 0x7FF || bitRateIndex == 0 || bitRateIndex == 15) return 0;
        if (layerBits == 1) {   // Layer III
            const bool mpeg1 = ((word >> 19) & 3) == 3;
            const bool stereo = ((word >> 6) & 3) != 3;
            // The tag follows the 4 header bytes and the side information, which is 32 or 17 bytes
            // in MPEG-1 and 17 or 9 at the lower rates, for stereo and mono.
            const uint32_t at = mpeg1 ? (stereo ? 36 : 21) : (stereo ? 21 : 13);
            bool xingCounted = false;
            // Each word is read only when the block holds it.
            if (n >= at + 8 && std::memcmp(b + at, "Xing", 4) == 0) {
                *found = true;
                // Bit 0 says that a frame count follows the flags. If it is set but the count is
                // zero or outside the block, the VBRI test is passed over and the estimate is
                // used.
                if ((LoadBigEndian32(b + at + 4) & 1) != 0) {
                    xingCounted = true;
                    if (n >= at + 12 && LoadBigEndian32(b + at + 8) > 0) return LoadBigEndian32(b + at + 8);
                }
            }
            // This header sits 32 bytes after the frame header whatever the mode. Its frame count
            // is 14 bytes in, at 50, hence the 54 bytes needed.
            if (!xingCounted && n >= 54 && std::memcmp(b + 36, "VBRI", 4) == 0) {
                *found = true;
                if (LoadBigEndian32(b + 50) > 0) return LoadBigEndian32(b + 50);
            }
        }
    }
    // The estimate from the part loaded so far. remaining / bytesDone is
    // taken as a whole number first, as the framework's estimate does; it is
    // only an estimate.
    if (s.remaining == 0 || s.bytesDone == 0 || s.samplesPerFrame == 0) return 0;
    // With 4000000 bytes in all, 400000 done and 960 frames of samples added, the ratio is 10, the
    // count 9600 and the result 10560, a tenth above.
    int64_t frames = Int64ScaleByRatio(s.remaining, 1, s.bytesDone);
    frames = Int64ScaleByRatio(frames, s.samplesAdded, s.samplesPerFrame);
    const double estimate = static_cast<double>(frames) * 1.1;
    // The limit comes before the cast because converting a double that is too large for the type
    // is undefined.
    return estimate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(estimate);
}

// Settles the variable mark in s.wave in three steps: a header in the block, then further pieces,
// then the final layer 3 fields. The block must be looked at first, as the later reads refill
// s.buffer. A failed read ends the checking but is not reported.
ComponentResult DecideVariableRate(MpegImporterState& s, const uint8_t* block, uint32_t n,
                                   const ScanResult& firstScan) {
    MpegWaveFormatRecord& w = s.wave;
    const bool tag80 = w.formatTag == kWaveTagLayer12;
    auto makeVariable = [&] {
        if (tag80) {
            w.blockAlign = 1;
        } else {
            w.flagsOrBitRate |= kWaveVariableRate;
        }
    };
    if (!WaveIsVariable(w)) {
        bool found = false;
        VariableRateFrameCount(s, block, n, &found);
        if (found) makeVariable();
    }
    if ((s.describeVariable || tag80) && !WaveIsVariable(w) && ConfirmedRate(w.sampleRate)) {
        // Checking would need reads that may have to wait, so the stream is taken as variable
        // without them.
        if (s.nonBlocking && s.idleAllowed && !s.allLocal) {
            makeVariable();
        } else {
            const uint32_t spf = SamplesPerFrameOf(w);
            // About one second of frames is enough: 44100 / 1152 and 22050 / 576 are both 38, and
            // 11025 / 576 is 19. An unknown layer gives 0 and no scan.
            const uint32_t fps = tag80 ? (spf == 0 ? 0 : w.sampleRate / spf) : (w.sampleRate > 11025 ? 38 : 19);
            const uint32_t blk = tag80 ? w.blockAlign : w.blockSizeOrModes;
            int64_t scanned = firstScan.totalBytes;
            uint32_t frames = firstScan.frameCount;
            // The pieces are at most 8192 bytes, padded to a power of two,
            // which the working buffer always holds.
            while (s.remaining - scanned >= 4 && frames < fps) {
                const int64_t unscanned = s.remaining - scanned;
                // Enough for the missing frames, each with a byte of padding: 10 frames of 417
                // bytes ask for 4180. A block size of 25 or less is no basis for this, so the full
                // 8192 is taken.
                int64_t piece = blk > 25 ? std::min<int64_t>({int64_t{fps - frames} * (blk + 1), 8192, unscanned})
                                         : std::min<int64_t>(8192, unscanned);
                const uint32_t size = static_cast<uint32_t>(piece);
                if (ReadData(s, s.position + scanned, s.buffer, size) != 0) break;
                const uint32_t padded = std::min(NextPowerOfTwo(size), s.bufferSize);
                // Clears what an earlier read left behind, which could otherwise be scanned as
                // frames of this piece.
                std::memset(s.buffer + size, 0, padded - size);
                ScanResult more;
                // A piece without frame bytes would leave scanned where it is and repeat the same
                // read.
                if (!ScanBlock(s.buffer, padded, s.describeVariable != 0, &more) || more.totalBytes == 0) break;
                scanned += more.totalBytes;
                frames += more.frameCount;
                // A piece can look constant in itself and still differ from the first block in its
                // low two flag bits. For single-frame blocks that counts as variable too.
                const bool paddingDiffers = !tag80 && w.framesPerBlockOrModeExtensions == 1 &&
                                            (more.wave.flagsOrBitRate & 3) != (w.flagsOrBitRate & 3);
                if (WaveIsVariable(more.wave) || paddingDiffers) {
                    makeVariable();
                    break;
                }
            }
        }
    }
    if (!tag80) {
        if (WaveIsVariable(w)) {
            // Variable-rate frames are referenced one by one, so a block can't span several.
            w.framesPerBlockOrModeExtensions = 1;
        } else if (s.describeVariable) {
            // A constant stream described as variable gets the flag but keeps its frames per
            // block, which BuildSoundDescription multiplies into the packet's samples.
            w.flagsOrBitRate |= kWaveVariableRate;
        }
    }
    return 0;
}

// Written field by field, so the 40 bytes depend on neither the host's byte order nor struct
// padding. LoadWaveRecord must keep the same offsets.
void StoreWaveRecord(const MpegWaveFormatRecord& w, uint8_t* o) {
    StoreLittleEndian16(o + 0, w.formatTag);
    StoreLittleEndian16(o + 2, w.channels);
    StoreLittleEndian32(o + 4, w.sampleRate);
    StoreLittleEndian32(o + 8, w.averageBytesPerSecond);
    StoreLittleEndian16(o + 12, w.blockAlign);
    StoreLittleEndian16(o + 14, w.bitsPerSample);
    StoreLittleEndian16(o + 16, w.extraSize);
    StoreLittleEndian16(o + 18, w.idOrLayer);
    StoreLittleEndian32(o + 20, w.flagsOrBitRate);
    StoreLittleEndian16(o + 24, w.blockSizeOrModes);
    StoreLittleEndian16(o + 26, w.framesPerBlockOrModeExtensions);
    StoreLittleEndian16(o + 28, w.codecDelayOrEmphasis);
    StoreLittleEndian16(o + 30, w.headFlags);
    StoreLittleEndian32(o + 32, w.timeStampLow);
    StoreLittleEndian32(o + 36, w.timeStampHigh);
}

// Reads all 40 bytes even for a layer 3 record, whose own part ends at byte 30, so the source must
// hold that many.
MpegWaveFormatRecord LoadWaveRecord(const uint8_t* i) {
    MpegWaveFormatRecord w{};
    w.formatTag = LoadLittleEndian16(i + 0);
    w.channels = LoadLittleEndian16(i + 2);
    w.sampleRate = LoadLittleEndian32(i + 4);
    w.averageBytesPerSecond = LoadLittleEndian32(i + 8);
    w.blockAlign = LoadLittleEndian16(i + 12);
    w.bitsPerSample = LoadLittleEndian16(i + 14);
    w.extraSize = LoadLittleEndian16(i + 16);
    w.idOrLayer = LoadLittleEndian16(i + 18);
    w.flagsOrBitRate = LoadLittleEndian32(i + 20);
    w.blockSizeOrModes = LoadLittleEndian16(i + 24);
    w.framesPerBlockOrModeExtensions = LoadLittleEndian16(i + 26);
    w.codecDelayOrEmphasis = LoadLittleEndian16(i + 28);
    w.headFlags = LoadLittleEndian16(i + 30);
    w.timeStampLow = LoadLittleEndian32(i + 32);
    w.timeStampHigh = LoadLittleEndian32(i + 36);
    return w;
}

// Builds a version 1 sound description followed by a "wave" atom that carries the record. The
// caller owns the handle on success; on failure *out stays null.
ComponentResult BuildSoundDescription(const MpegWaveFormatRecord& w, Handle* out) {
    *out = nullptr;
    const bool layer3 = w.formatTag == kWaveTagLayer3;
    if (!layer3 && w.idOrLayer != 1 && w.idOrLayer != 2) return ErrBadParameter;
    const bool variable = layer3 && (w.flagsOrBitRate & kWaveVariableRate) != 0;
    // 80 bytes up to the record, then 30 or 40 bytes of record, then 18 for the two closing atoms:
    // 128 or 138.
    const uint32_t size = layer3 ? 128 : 138;
    const OSType format = layer3 ? (variable ? FourCharCode(".mp3") : 0x6D730055u)
                                 : (w.idOrLayer == 1 ? FourCharCode(".mp1") : FourCharCode(".mp2"));
    Handle h = HandleAllocClear(static_cast<Size>(size));
    if (h == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
    uint8_t* d = *h;
    const int16_t kind = layer3 ? (variable ? -2 : -1) : -2;
    const uint32_t fpb = layer3 ? w.framesPerBlockOrModeExtensions : 1;
    uint32_t samplesPerPacket;
    if (layer3) {
        const uint32_t spf = w.sampleRate > 24000 ? 1152 : 576;
        // The fixed-rate form counts samples over all channels, to go with the bytes per frame
        // below, which are also multiplied by the channels. Stereo gives 2304 for one 1152-sample
        // frame.
        samplesPerPacket = spf * (kind == -2 ? fpb : uint32_t{w.channels} * fpb);
    } else {
        samplesPerPacket = w.idOrLayer == 2 ? 1152 : 384;
    }
    const uint32_t bytesPerPacket = layer3 ? w.blockSizeOrModes : w.blockAlign;
    // The rate is unsigned 16.16, but FixedFromLong takes a signed number, so from 32768 up the
    // top bit is added afterwards: 44100 becomes 11332, or 0x2C440000, and then 0xAC440000.
    const uint32_t rate = w.sampleRate < 32768 ? static_cast<uint32_t>(FixedFromLong(static_cast<int32_t>(w.sampleRate)))
                                               : static_cast<uint32_t>(FixedFromLong(static_cast<int32_t>(w.sampleRate - 32768))) |
                                                     0x80000000u;
    // The description's own fields are in the host's byte order, while the atoms from byte 52 on
    // are stored big-endian.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(d + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(d + at, &v, 2); };
    put32(0, size);
    put32(4, format);
    put16(14, 1);
    put16(16, 1);
    put16(24, w.channels);
    put16(26, 16);
    put16(28, static_cast<uint16_t>(kind));
    put32(32, rate);
    put32(36, samplesPerPacket);
    put32(40, bytesPerPacket);
    put32(44, uint32_t{w.channels} * bytesPerPacket);
    put32(48, 2);
    StoreBigEndian32(d + 52, size - 52);
    StoreBigEndian32(d + 56, FourCharCode("wave"));
    StoreBigEndian32(d + 60, 12);
    StoreBigEndian32(d + 64, FourCharCode("frma"));
    StoreBigEndian32(d + 68, format);
    // The 18 common bytes plus extraSize: 12 for layer 3, 22 for layers 1 and 2.
    const uint32_t waveBytes = layer3 ? 30 : 40;
    StoreBigEndian32(d + 72, 8 + waveBytes);
    StoreBigEndian32(d + 76, format);
    uint8_t record[40];
    StoreWaveRecord(w, record);
    std::memcpy(d + 80, record, waveBytes);
    const size_t enda = 80 + waveBytes;
    StoreBigEndian32(d + enda, 10);
    StoreBigEndian32(d + enda + 4, FourCharCode("enda"));
    StoreBigEndian16(d + enda + 8, 0);
    // An atom of 8 bytes with type 0 closes the list inside "wave".
    StoreBigEndian32(d + enda + 10, 8);
    StoreBigEndian32(d + enda + 14, 0);
    *out = h;
    return 0;
}

}  // namespace mp3import
