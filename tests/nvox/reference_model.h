// A reference model of NVOX synthesis, written apart from the decoder: it
// works from the chosen packet content (not from packet bits), in double
// precision, on one long timeline of subframes instead of the decoder's
// two spectrum halves and sliding window, and with the Hartley transform
// summed directly from its definition.
#pragma once

#include <cstdint>
#include <vector>

#include "packet_writer.h"
#include "stream_shape.h"

namespace nvoxtest {

// What the decoder is to make of one packet of the stream.
struct ModelPacket {
    enum Kind {
        Good,       // decoded as written
        Replaced,   // a bad packet replaced by `content`, the last good one: its tones of groups 2-4 are dropped
        Lost,       // a bad packet not replaced: adds nothing
    };
    Kind kind = Good;
    PacketContent content;
};

// The 16-bit output of the stream's packets, 32 subframes each, channels
// interleaved; the noise generator starts from `seed`.
std::vector<int16_t> ModelDecode(const StreamShape& shape, const std::vector<ModelPacket>& packets, uint32_t seed = 0);

}  // namespace nvoxtest
