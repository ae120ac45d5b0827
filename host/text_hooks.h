// Test hook of the text and number services.
#pragma once

#include <cstdint>

namespace host {

// Starts the sequence RandomNumber answers again from this seed.
void SetRandomSeed(uint32_t seed);

}  // namespace host
