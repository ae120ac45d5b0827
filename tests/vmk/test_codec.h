// A small classic codec for the driver and command tests, registered as
// ('imdc', 'tcod') and ('imco', 'tcod').
//
// A frame is a list of filled rectangles: an 8-byte header {'T', 'C', flags
// (bit 0 = key frame), 0, u32 big-endian rectangle count} and then for each
// rectangle {u16 top, left, bottom, right, u32 pixel value}, all big-endian;
// bottom and right are exclusive. Drawing fills each rectangle with its
// value, so a frame that lists only some rectangles draws over the frame
// before. The compressor codes every row of a key frame, and only the rows
// that differ from the previous frame otherwise, each row as runs of equal
// pixels. Depths 8, 16, 32 and 40 (8-bit grey) are supported.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image_codec.h"

namespace testcodec {

inline constexpr OSType kType = FourCharCode("tcod");
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kRectSize = 12;

struct Rect {
    uint16_t top, left, bottom, right;
    uint32_t value;
};

// The bytes of a frame listing these rectangles.
std::vector<uint8_t> MakeFrame(const std::vector<Rect>& rects, bool key = true);

// What the codec saw in each request it answered.
struct Seen {
    int16_t what = 0;
    uint32_t changeFlags = 0;
    int32_t startLine = 0;
    int32_t stopLine = 0;
    uint32_t frameNumber = 0;
    uint32_t sequence = 0;
    uint32_t bytesAvailable = 0;
    uint32_t temporalQuality = 0;
    bool previousGiven = false;
    uint16_t callerFlags = 0;
    bool flushGiven = false;
    uint32_t bufferSize = 0;
    int16_t depth = 0;            // requests 1, 2 and 22
    bool temporalPointerGiven = false;
    uint16_t transferMode = 0;
    uint8_t matrixFlags = 0;
    RectRecord destinationRect{};
    void* destination = nullptr;
};

// Behaviour the tests switch; Reset() restores the defaults and clears the log.
struct Settings {
    int16_t failSelector = 0;        // answer failCode to this request...
    int32_t failOnCall = 1;          // ...on its n-th arrival (from 1)
    ComponentResult failCode = 0;
    int16_t bandMinimum = 1;         // compressor capabilities
    int16_t bandStep = 1;
    bool announceFormatList = false; // prepare decompress names a pixel format list instead of a pixel size
    PixelFormat announcedFormat = 0; // with the list: this code (0 = the depth)
    bool reportCompletion = false;   // the codec reports frames done itself
    bool answerAdjustQuality = true; // else request 1 is refused as unimplemented
    bool answerSizeWithSources = true;   // else request 22 is refused as unimplemented
    uint32_t maxSizeOverride = 0;    // request 2 answers this instead (when not 0)
    bool leaveDataSize = false;      // the compressor does not set the description's data size
};

Settings& Config();
std::vector<Seen>& Log();
void Reset();

// Registers both components; Unregister removes them.
void Register();
void Unregister();

}  // namespace testcodec
