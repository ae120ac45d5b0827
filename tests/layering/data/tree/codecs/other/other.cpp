#include "codecs/other/other.h"

#include <cstdint>
