/*
 * Turns one 32-bit header word into stream properties: the bit fields are checked first, then
 * stored, and sample rate, bit rate, frame length and duration are derived from them. Parse does
 * the work and calls GetSamplesPerFrame midway, once the fields that method reads are set. A
 * rejected word returns before the table lookups, which so run only with indices that passed the
 * check.
 */
#include "audio/mpeg/mpeg_header.h"

namespace {

// Sample rates by version index and sample-rate index.
constexpr uint32_t kSampleRates[3][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
};

// Bit rates in kbit/s by layer (1-3) and bit-rate index; MPEG-1 and the low
// sampling frequency rows (MPEG-2 and MPEG-2.5 share them).
constexpr uint16_t kBitRatesMpeg1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr uint16_t kBitRatesLowRate[3][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

}  // namespace

CMpegHeader::~CMpegHeader() = default;

bool CMpegHeader::Parse(uint32_t word) {
    *this = CMpegHeader();
    const uint32_t syncBits = word >> 21;
    const uint32_t b20 = (word >> 20) & 1;
    const uint32_t idBit = (word >> 19) & 1;
    const uint32_t layerField = (word >> 17) & 3;
    const uint32_t rateIndex = (word >> 12) & 15;
    const uint32_t freqIndex = (word >> 10) & 3;
    // Layer field 0 and frequency index 3 would index beyond the three-entry tables. Rate indices
    // 0 (free format) and 15 have no bit rate here to derive a frame length from.
    if (syncBits != 0x7FF || layerField == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return false;
    // MPEG-2.5 exists only for Layer III; bit 20 clear with ID set is reserved.
    if (b20 == 0 && (idBit != 0 || layerField != 1)) return false;

    sync = syncBits;
    bit20 = b20;
    id = idBit;
    layer = 4 - layerField;
    crcPresent = ((word >> 16) & 1) == 0 ? 1 : 0;
    bitRateIndex = rateIndex;
    sampleRateIndex = freqIndex;
    padding = (word >> 9) & 1;
    privateBit = (word >> 8) & 1;
    mode = (word >> 6) & 3;
    modeExtension = (word >> 4) & 3;
    copyFlag = (word >> 3) & 1;
    originalFlag = (word >> 2) & 1;
    emphasis = word & 3;
    // Must be set before the call below, as GetSamplesPerFrame answers 0 while it is clear.
    valid = 1;

    versionIndex = id == 1 ? 0 : (bit20 == 1 ? 1 : 2);
    channels = mode == 3 ? 1 : 2;
    sampleRate = kSampleRates[versionIndex][sampleRateIndex];
    const uint32_t kbits = versionIndex == 0 ? kBitRatesMpeg1[layer - 1][bitRateIndex]
                                             : kBitRatesLowRate[layer - 1][bitRateIndex];
    bitRate = kbits * 1000;

    const int32_t slotBits = layer == 1 ? 32 : 8;
    const int32_t samples = static_cast<int32_t>(GetSamplesPerFrame());
    const int32_t slots = (static_cast<int32_t>(bitRate) / slotBits) * samples / static_cast<int32_t>(sampleRate) +
                          static_cast<int32_t>(padding);
    frameLengthBits = static_cast<uint32_t>(slots * slotBits);
    durationMs = static_cast<float>(samples) * 1000.0f / static_cast<float>(sampleRate);
    return true;
}

uint32_t CMpegHeader::GetSamplesPerFrame() const {
    if (!valid) return 0;
    if (layer == 1) return 384;
    if (layer == 2) return 1152;
    // Below MPEG-1 a Layer III frame carries one granule of 576 samples instead of two.
    return versionIndex == 0 ? 1152 : 576;
}
