// The Video 1 frame decoders: 4 x 4 pixel blocks coded as skips, one colour,
// two colours or eight colours (two per quadrant), block rows from the bottom
// of the picture up. The 8-bit decoder writes palette indices as they stand;
// the 16-bit decoder writes 5-5-5 colour words most significant byte first.
//
// A frame is drawn onto what the destination already holds: skipped blocks
// keep the previous frame's pixels.
//
// A frame's way from the band requests to pixels, in order:
//  1. Open: MSVideo1Open (video1.cpp).
//  2. Prepare: MSVideo1Preflight (video1.cpp) reads the image description,
//     asks for 8- or 16-bit pixels by the depth, and makes the whole
//     picture, padded to whole 4 x 4 blocks, one band.
//  3. Begin band: MSVideo1BeginBand (video1.cpp) checks that the padded
//     picture lies in the destination (CheckBandDestination) and records
//     the frame: MSVideo1Frame, with its data and size.
//  4. Draw band: MSVideo1DrawBand (video1.cpp) calls MSVideo1Decode8 or
//     MSVideo1Decode16 (video1_decode.cpp).
//  5. The decode loop, Decode (video1_decode.cpp), reads each block's code
//     word from the bottom block row up: a skip count, one colour
//     (FillBlock), two colours (TwoColourBlock) or eight colours
//     (EightColourBlock), each row stored by StoreRow; it stops at the end
//     code or the end of the data and answers how many bytes it read.
#pragma once

#include "platform/types.h"

// Where one frame is drawn and what it is drawn from.
struct MSVideo1Frame {
    uint8_t* firstPixel;        // top-left pixel of the padded picture
    int32_t rowBytes;           // from one pixel row to the next (downwards)
    const uint8_t* data;        // the frame's codes
    uint32_t bytesAvailable;    // bytes of data there are
    int32_t paddedWidth;        // W4: the width rounded up to a multiple of 4
    int32_t paddedHeight;       // H4: likewise
};

// Draws the frame. The destination must hold paddedWidth x paddedHeight
// pixels from firstPixel. Answers 0 when the frame ends, ErrCodecBadData when
// the data is shorter than its codes (the blocks drawn before stay) or the
// geometry is empty. *consumed, when given, receives the bytes read.
ComponentResult MSVideo1Decode8(const MSVideo1Frame& frame, uint32_t* consumed = nullptr);
ComponentResult MSVideo1Decode16(const MSVideo1Frame& frame, uint32_t* consumed = nullptr);

// The padded size of a picture side (Video 1 codes whole 4 x 4 blocks).
constexpr int32_t MSVideo1PaddedSize(int32_t size) { return (size + 3) & ~3; }
