// The codec-information request (0) of the codecs that copy their answer
// from their own 'cdci' component resource.
#pragma once

#include "platform/image_codec.h"

namespace frame {

// Copies the 72-byte codec information from the component's 'cdci' resource
// of that id: -50 without an out record, the resource error when there is
// none, -8969 when the resource is too short to be one.
ComponentResult CopyCodecInfoResource(ComponentInstance self, int16_t resourceId, CodecInfoRecord* out);

}  // namespace frame
