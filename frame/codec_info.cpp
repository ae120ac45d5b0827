#include "frame/codec_info.h"

#include <cstring>

#include "platform/memory.h"

namespace frame {

ComponentResult CopyCodecInfoResource(ComponentInstance self, int16_t resourceId, CodecInfoRecord* out) {
    if (out == nullptr) return ErrBadParameter;
    Handle resource = nullptr;
    const OSErr err = ComponentGetResource(self, FourCharCode("cdci"), resourceId, &resource);
    if (err != noErr) return err;
    if (resource == nullptr || *resource == nullptr || HandleGetSize(resource) < Size(sizeof(CodecInfoRecord))) {
        HandleFree(resource);
        return ErrCodecBadData;
    }
    std::memcpy(out, *resource, sizeof(CodecInfoRecord));
    HandleFree(resource);
    return noErr;
}

}  // namespace frame
