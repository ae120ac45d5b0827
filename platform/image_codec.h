// Requests of the image-codec protocol that components send one another.
#pragma once

#include "platform/components.h"

// Image-codec request selectors used across components.
enum : int16_t {
    CodecRequestGetCodecInfo = 0,
    CodecRequestStatus = 7,
};

// Sends the busy-status request (7) with its one 32-bit argument.
inline ComponentResult CodecStatus(ComponentInstance instance, uintptr_t argument) {
    return ComponentSendRequest(instance, CodecRequestStatus, argument);
}
