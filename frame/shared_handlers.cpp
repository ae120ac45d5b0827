/*
 * Request handlers that keep nothing between calls: some answer a fixed result or version word,
 * the others take the base instance from the caller's storage record and call it.
 */
#include "frame/shared_handlers.h"

#include "platform/image_codec.h"

namespace frame {

ComponentResult AnswerZero(void*) { return 0; }
ComponentResult AnswerCodecUnimplemented(void*) { return ErrCodecUnimplemented; }
ComponentResult AnswerCodecGeneric(void*) { return ErrCodecGeneric; }

ComponentResult ForwardStatusToBase(StorageWithBase* storage, uint32_t argument) {
    return CodecStatus(storage->base, argument);
}

// Same body as ForwardStatusToBase, but here base is the third word, so one function cannot serve
// both record layouts.
ComponentResult ForwardStatusToBaseTargeted(StorageWithTarget* storage, uint32_t argument) {
    return CodecStatus(storage->base, argument);
}

ComponentResult ImporterAndH261Version(void*) { return 0x00030013; }
ComponentResult TweenerVersion(void*) { return 0x00010011; }
ComponentResult VectorAndEffectVersion(void*) { return 0x0003001A; }

ComponentResult SetTargetAndForward(StorageWithTarget* storage, ComponentInstance target) {
    storage->target = target;
    ComponentSetTarget(storage->base, target);
    return 0;
}

}  // namespace frame
