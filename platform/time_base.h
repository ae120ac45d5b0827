// Framework time bases: a clock with a rate, read in any time scale.
#pragma once

#include "platform/types.h"

// A time base: a 32-bit token of the framework's, 0 = none.
enum class TimeBase : uint32_t { None = 0 };
constexpr uint32_t TokenValue(TimeBase t) { return static_cast<uint32_t>(t); }

// The rate (1.0 = playing forwards at normal speed); 0 for an unknown time base.
Fixed TimeBaseGetRate(TimeBase timeBase);

// The current time in units of 1 / scale second, rounded toward minus
// infinity; 0 for an unknown time base or a scale of 0.
int64_t TimeBaseGetTimeInScale(TimeBase timeBase, uint32_t scale);
