// The framework's idle scheduler: a media handler tells it when it next
// wants an idle request (now, never, or after a delay); it keeps no timers
// of its own.
#pragma once

#include "platform/types.h"

// An idle scheduler: a 32-bit token of the framework's, 0 = none.
enum class IdleScheduler : uint32_t { None = 0 };
constexpr uint32_t TokenValue(IdleScheduler s) { return static_cast<uint32_t>(s); }

// The handler wants an idle at the next chance.
void IdleSchedulerSetNow(IdleScheduler scheduler);
// The handler wants no idle until it says otherwise.
void IdleSchedulerSetNever(IdleScheduler scheduler);
// The handler wants an idle after delay units of 1 / scale second.
void IdleSchedulerSetDelay(IdleScheduler scheduler, int32_t delay, int32_t scale);
