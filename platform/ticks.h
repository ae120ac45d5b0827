// The framework's tick clock: 60 ticks a second since the system started.
#pragma once

#include <cstdint>

uint32_t TicksNow();
