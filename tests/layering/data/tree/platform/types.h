// Declarations reaching up into the frame, which the platform layer may not.
#pragma once
#include "frame/frame.h"
