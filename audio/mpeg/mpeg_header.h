// The 32-bit MPEG audio frame header and the values derived from it.
#pragma once

#include <cstdint>

class CMpegHeader {
public:
    CMpegHeader() = default;
    explicit CMpegHeader(uint32_t word) { Parse(word); }
    virtual ~CMpegHeader();

    // Parses the header word; an invalid header leaves every field 0.
    bool Parse(uint32_t word);
    uint32_t GetSamplesPerFrame() const;

    uint32_t sync = 0;
    uint32_t bit20 = 0;
    uint32_t id = 0;
    uint32_t layer = 0;          // 1, 2, 3, or 4 for the reserved code
    uint32_t crcPresent = 0;
    uint32_t bitRateIndex = 0;
    uint32_t sampleRateIndex = 0;
    uint32_t padding = 0;
    uint32_t privateBit = 0;
    uint32_t mode = 0;
    uint32_t modeExtension = 0;
    uint32_t copyFlag = 0;
    uint32_t originalFlag = 0;
    uint32_t emphasis = 0;
    uint32_t valid = 0;
    uint32_t versionIndex = 0;   // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint32_t channels = 0;
    uint32_t sampleRate = 0;     // Hz
    uint32_t bitRate = 0;        // bit/s
    uint32_t frameLengthBits = 0;
    float durationMs = 0.0f;
};
