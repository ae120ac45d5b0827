// The tests' writer of tween samples: atom containers whose root 'twen'
// atoms, identified by ID, each describe one tween ('twnt', 'data') with
// the tween track's timing atoms ('twdu', 'twst') and sequence entries
// ('seqe' naming a child 'twen' whose timing is read instead).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tween_media_test {

using Bytes = std::vector<uint8_t>;

struct TweenDescription {
    int32_t id = 1;                    // the root 'twen' atom's ID
    uint32_t type = 0;                 // 'twnt'
    Bytes data;                        // 'data' (already big-endian)
    std::optional<uint32_t> duration;  // 'twdu'
    std::optional<uint32_t> start;     // 'twst'
    // A sequence entry naming a child 'twen' of this ID; with childTiming
    // that child carries the duration and start instead.
    std::optional<int32_t> sequenceChild;
    bool writeChild = true;
    std::optional<uint32_t> childDuration;
    std::optional<uint32_t> childStart;
    // Extra children of the 'twen' (type, data), written as they are.
    std::vector<std::pair<uint32_t, Bytes>> extra;
};

// A description with only its ID, type and data.
TweenDescription Describe(int32_t id, uint32_t type, Bytes data);
// The same with a duration ('twdu').
TweenDescription Describe(int32_t id, uint32_t type, Bytes data, uint32_t duration);

// The bytes of one tween sample holding the tweens.
Bytes TweenSampleBytes(const std::vector<TweenDescription>& tweens);
// The sample compressed as a compressed tween sample: a big-endian u32 of
// the size it inflates to, then a zlib stream.
Bytes CompressedSampleBytes(const Bytes& sample);

// Big-endian words.
void PutBig32(Bytes& b, uint32_t v);
void PutBig16(Bytes& b, uint16_t v);
Bytes Big32s(std::initializer_list<uint32_t> words);
Bytes Big16s(std::initializer_list<uint16_t> words);
constexpr int32_t F(double v) { return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

}  // namespace tween_media_test
