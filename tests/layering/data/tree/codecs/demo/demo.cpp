// A component that breaks every include rule once.
#include <vector>

#include "../other/other.h"
#include "codecs/demo/demo_own.h"
#include "codecs/other/other.h"
#include "demo_own.h"
#include "host/standin.h"
#include "platform/types.h"
