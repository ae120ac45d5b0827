// What tests and tools set and observe of the services effects use: time
// bases, the tweens alive, the matrices set on decompression sequences and
// the blend blitter's answer to a source.
#pragma once

#include <vector>

#include "platform/geometry.h"
#include "platform/time_base.h"

namespace host {

// Time bases the framework's clients make: a time in a scale of its own,
// and a rate. A new one stands at 0 in scale 600 with rate 1.0.
TimeBase TimeBaseNew();
void TimeBaseDispose(TimeBase timeBase);   // None is accepted
void TimeBaseSetRate(TimeBase timeBase, Fixed rate);
void TimeBaseSetTime(TimeBase timeBase, int64_t value, uint32_t scale);
int LiveTimeBaseCount();

// Tweens made and not yet disposed of.
int LiveTweenCount();

// Every SequenceSetMatrix call since the log was last taken.
struct SequenceMatrixCall {
    uint32_t sequence;
    TransformMatrix matrix;
};
std::vector<SequenceMatrixCall> TakeSequenceMatrixLog();

// While more than 0, the blend blitter answers that many set-source
// requests with 1 ("not now"), counting down.
void SetBlitterNotNowCount(int count);

// Registers the blend blitter 'blit'/'blnd' (once).
void RegisterBlendBlitter();

}  // namespace host
