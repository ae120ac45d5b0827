// A component that keeps to its layer.
#pragma once
#include "platform/types.h"
