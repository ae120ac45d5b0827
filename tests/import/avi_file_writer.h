// A writer of AVI files for the AVI importer's tests: the header list with
// its stream lists, 'movi' with chunks (optionally grouped in 'rec ' lists),
// 'idx1' with absolute or relative offsets or none, OpenDML super and
// standard indexes with a second part in an 'AVIX' RIFF, and 'INFO' texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avitest {

struct StreamPlan {
    std::string type = "vids";          // 'vids', 'auds', 'iavs', 'txts', ...
    std::string handler = "    ";
    uint32_t scale = 1, rate = 10, length = 0, sampleSize = 0;
    std::vector<uint8_t> format;        // the 'strf' data
};

struct ChunkPlan {
    uint16_t stream = 0;
    std::string kind = "dc";            // 'dc', 'db', 'wb', 'pc'
    std::vector<uint8_t> data;
    bool key = true;
    int rec = 0;                        // chunks of one nonzero number share a 'rec ' list
    bool secondPart = false;            // in the 'AVIX' RIFF (OpenDML files)
};

enum class IndexKind { None, Idx1Absolute, Idx1Relative, OpenDml };

struct AviPlan {
    uint32_t microsecondsPerFrame = 100000;
    uint32_t totalFrames = 0;
    uint32_t flags = 0x10;              // has an index
    uint32_t width = 4, height = 2;
    std::vector<StreamPlan> streams;
    std::vector<ChunkPlan> chunks;
    IndexKind index = IndexKind::Idx1Absolute;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> info;   // id, raw chunk data
    std::vector<uint8_t> beforeHeaders;   // chunk bytes put between 'AVI ' and 'hdrl'
};

std::vector<uint8_t> WriteAvi(const AviPlan& plan);

// Where the writer put each chunk's data (file offsets), in plan order.
std::vector<int64_t> ChunkDataOffsets(const AviPlan& plan);

// A 40-byte bitmap header (+ palette entries blue, green, red, 0).
std::vector<uint8_t> BitmapFormat(int32_t width, int32_t height, uint16_t bits, const std::string& compression,
                                  uint32_t coloursUsed = 0, const std::vector<uint8_t>& palette = {});
// A WAVE header of `size` bytes (16, 18 or more; extra bytes zero).
std::vector<uint8_t> WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                                size_t size = 18, uint16_t extraSize = 0);

void PutLE16(std::vector<uint8_t>& out, uint16_t v);
void PutLE32(std::vector<uint8_t>& out, uint32_t v);
void PutText(std::vector<uint8_t>& out, const std::string& text);

}  // namespace avitest
