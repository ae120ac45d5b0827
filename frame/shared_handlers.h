// The one-line handlers that several components' request tables share, and
// the leading words of the storage records they work on.
#pragma once

#include "frame/frame.h"

namespace frame {

// Storage records that begin {own instance, base instance}: the delegate is
// the second word.
struct StorageWithBase {
    ComponentInstance self;
    ComponentInstance base;
};

// Storage records that begin {own instance, target instance, base instance}:
// the delegate is the third word.
struct StorageWithTarget {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
};

ComponentResult AnswerZero(void* storage);
ComponentResult AnswerCodecUnimplemented(void* storage);   // -8962
ComponentResult AnswerCodecGeneric(void* storage);         // -8960

// Sends the status request with the same argument to the base and answers its result.
ComponentResult ForwardStatusToBase(StorageWithBase* storage, uint32_t argument);
ComponentResult ForwardStatusToBaseTargeted(StorageWithTarget* storage, uint32_t argument);

ComponentResult ImporterAndH261Version(void* storage);   // 0x00030013
ComponentResult TweenerVersion(void* storage);           // 0x00010011
ComponentResult VectorAndEffectVersion(void* storage);   // 0x0003001A

// Keeps the new target and passes it on to the base; answers 0 whatever the
// base answered.
ComponentResult SetTargetAndForward(StorageWithTarget* storage, ComponentInstance target);

}  // namespace frame
