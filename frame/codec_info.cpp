/*
 * Copies codec information from a 'cdci' resource into the caller's record. The resource form
 * loads the handle, leaves checking and reading to the block form, and frees the handle whatever
 * the outcome.
 */
#include "frame/codec_info.h"

#include "common/codec_info_record.h"
#include "platform/memory.h"

namespace frame {

ComponentResult CopyCodecInfoFromBlock(Handle block, CodecInfoRecord* out) {
    if (out == nullptr) return ErrBadParameter;
    if (block == nullptr) return ErrCodecBadData;
    const Size size = HandleGetSize(block);
    // The size call returns no error of its own, so the memory error is read before the size is
    // used.
    if (const OSErr err = MemLastError(); err != noErr) return err;
    if (size < Size(kCodecInfoRecordSize) || *block == nullptr) return ErrCodecBadData;
    return ReadCodecInfoBytes(*block, size_t(size), out) ? noErr : ComponentResult(ErrCodecBadData);
}

ComponentResult CopyCodecInfoResource(ComponentInstance self, int16_t resourceId, CodecInfoRecord* out) {
    if (out == nullptr) return ErrBadParameter;
    Handle resource = nullptr;
    const OSErr err = ComponentGetResource(self, FourCharCode("cdci"), resourceId, &resource);
    if (err != noErr) return err;
    const ComponentResult result = CopyCodecInfoFromBlock(resource, out);
    HandleFree(resource);
    return result;
}

}  // namespace frame
