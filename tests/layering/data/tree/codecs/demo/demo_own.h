// The demo component's own header, reaching into the stand-in.
#pragma once
#include <host/standin.h>
