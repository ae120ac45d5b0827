/*
 * Finds the table entry for a request selector and acts on it. Dispatch and can-do share one
 * lookup, so both see the same entry, and both take the delegate from the word of the component's
 * storage that its frame names. Without storage there is no delegate, and a forwarded request is
 * then refused.
 */
#include "frame/frame.h"

namespace frame {

RequestEntry FrameLookupSelector(const ComponentFrame& frame, int16_t selector, uint32_t* outLayout) {
    const RequestEntry* found = nullptr;
    if (selector < 0) {
        // With eight entries, -8 is index 0 and -1 is index 7; -9 gives -1 and counts as unlisted.
        int index = selector + frame.negativeCount;
        if (index >= 0) found = &frame.negative[index];
    } else {
        // With a shift of 8, selector 0x302 is entry 2 of range 3.
        int range = selector >> frame.rangeShift;
        int low = selector & ((1 << frame.rangeShift) - 1);
        if (range < frame.rangeCount && low < frame.ranges[range].count) {
            found = &frame.ranges[range].entries[low];
        }
    }
    if (found == nullptr) return frame.refusesUnlisted ? kUnimplemented : kForward;
    if (outLayout != nullptr) *outLayout = found->parameterLayout;
    return *found;
}

ComponentInstance FrameDelegate(const ComponentFrame& frame, const void* storage) {
    if (storage == nullptr || frame.delegate == DelegateWord::None) return ComponentInstance::None;
    // The record's leading words are 32-bit instance tokens.
    return static_cast<const ComponentInstance*>(storage)[static_cast<int>(frame.delegate)];
}

ComponentResult FrameDispatch(const ComponentFrame& frame, ComponentParameters* params, void* storage) {
    uint32_t layout = 0;
    RequestEntry entry = FrameLookupSelector(frame, params->what, &layout);
    switch (entry.kind) {
        case EntryKind::Forward: {
            ComponentInstance delegate = FrameDelegate(frame, storage);
            if (delegate == ComponentInstance::None) return ErrUnimplementedSelector;
            return ComponentDelegateCall(params, delegate);
        }
        case EntryKind::Unimplemented:
            return ErrUnimplementedSelector;
        case EntryKind::AnswerZero:
            return 0;
        case EntryKind::Handler:
            // The call service unpacks by layout, so a handler entry without one cannot be called.
            if (layout == 0 || entry.routine == nullptr) return ErrUnimplementedSelector;
            return CallComponentFunctionWithStorage(storage, params, entry.routine);
    }
    return ErrUnimplementedSelector;
}

ComponentResult FrameCanDo(const ComponentFrame& frame, const void* storage, int16_t selector) {
    RequestEntry entry = FrameLookupSelector(frame, selector, nullptr);
    // Answering zero counts as support, since dispatch returns success for it.
    if (entry.kind == EntryKind::Handler || entry.kind == EntryKind::AnswerZero) return 1;
    // A -1 entry, too, reports what the delegate answers, although dispatch
    // itself refuses that selector.
    ComponentInstance delegate = FrameDelegate(frame, storage);
    if (delegate == ComponentInstance::None) return 0;
    return ComponentCanDo(delegate, selector);
}

}  // namespace frame
