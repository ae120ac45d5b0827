// The library's registration entry: registers every component that the
// library's resource file describes.
#include "frame/frame.h"

VMK_EXPORT int16_t NINI_Proc() {
    // The loader only asks whether the entry ran; the registration's own
    // answer is not passed on.
    ComponentRegisterResourceFile(ResourceGetCurrentFile(), 1);
    return 0;
}
