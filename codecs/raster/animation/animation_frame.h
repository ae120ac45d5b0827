// The Animation frame format: auxiliary chunks, the image chunk's word and
// header, and the choice of a decompress loop.
#pragma once

#include <cstddef>

#include "codecs/raster/animation/animation_instance.h"
#include "codecs/raster/animation/animation_loops.h"

// Where the image chunk of a frame held in memory begins, past its auxiliary
// chunks. With a known size (not kRleUnknownSize) a chunk that reaches past
// it answers -8969; a chunk shorter than its own 8-byte head answers -8969.
// When alphaMap is given it receives the offset of an 'imap' chunk's nested
// frame and that frame's size (0 when the frame has none).
struct RleAlphaMapLocation {
    size_t offset = 0;
    size_t size = 0;
};
ComponentResult RleFindImageChunk(const uint8_t* data, size_t size, size_t* imageOffset,
                                  RleAlphaMapLocation* alphaMap = nullptr);

// The image chunk's header as read.
struct RleImageHeader {
    uint32_t chunkWord = 0;
    uint16_t headerLength = 0;   // 0 or 8
    uint16_t startLine = 0;
    uint16_t lineCount = 0;      // lines coded from the start line
    uint16_t fourthField = 0;    // the alpha map keeps its width here
    size_t linesOffset = 0;      // where the lines begin, from the chunk word
};

// Reads and checks the header at p (the chunk word) against the image
// height: -8969 for a header length other than 0 and 8, fewer bytes than
// the header needs (with a known size), a start line outside the image, or
// a line count that passes the bottom. A line count of 0 codes every line
// from the start line down.
ComponentResult RleReadImageHeader(const uint8_t* p, size_t size, int32_t height, RleImageHeader* out);

// The first-band step of begin band: walks the auxiliary chunks, reads the
// header, checks it and the depth-class field, sets the instance's start
// line and line count and leaves the band's data cursor on the first line.
ComponentResult RleParseFrame(RleInstance* instance, const DecompressRequestRecord* request,
                              BandDecodeRecord* band);

// Skips count bytes of frame data through the data-load procedure: makes
// them readable at the cursor (which the procedure may move) and steps over
// them. -8966 when the procedure fails.
ComponentResult RleSkipData(const DataLoadProcRecord& load, uint8_t** cursor, uint32_t count);

// The decompress loop for a transfer mode (dither bit removed), destination
// pixel format, source depth (grey offset removed) and drawing flags; 0 when
// none draws that combination.
const RleLoop* RleSelectDecoder(uint16_t transferMode, PixelFormat destinationFormat, int16_t depth,
                                uint16_t flags);
