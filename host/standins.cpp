// Registration of the stand-in framework components.
#include "host/standins.h"

#include "host/base_codec.h"

namespace host {

void RegisterStandInComponents() { RegisterBaseCodec(); }

}  // namespace host
