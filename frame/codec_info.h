// The codec-information request (0): every codec of the library answers it
// through these, whether it reads its 'cdci' component resource on each
// request or keeps the resource in a block shared by its instances.
#pragma once

#include "platform/image_codec.h"

namespace frame {

// Copies the 72-byte codec information from the component's 'cdci' resource
// of that id: -50 without an out record, the resource error when there is
// none, -8969 when the resource is too short to be one.
ComponentResult CopyCodecInfoResource(ComponentInstance self, int16_t resourceId, CodecInfoRecord* out);

// Copies it from a block that holds the resource's bytes: -50 without an out
// record, the memory error for a handle the memory services do not know,
// -8969 for an emptied block or one too short to be the information. The
// caller's record is changed only on success.
ComponentResult CopyCodecInfoFromBlock(Handle block, CodecInfoRecord* out);

}  // namespace frame
