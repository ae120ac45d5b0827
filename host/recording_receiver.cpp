// The recording receiver 'mhlr'/'rcvr': a media handler for tests and
// tools that takes modifier input and keeps every value it is handed. Like
// a real receiver it builds on the generic media handler, which answers the
// tween-input property and plays the input queued with it; queue and flush
// requests are counted and passed on to that base.
#include <map>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/media_handler_hooks.h"

namespace host {
namespace {

using namespace frame;

struct ReceiverWords {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
};

struct ReceiverStorage {
    ReceiverWords words;   // self, target, the generic handler (the delegate)
    std::vector<ReceivedInput> received;
    ReceiverCounts counts;
};
// The frame below is told that the delegate is the third word; base is that word only while words
// starts the storage and keeps its field order.
static_assert(offsetof(ReceiverStorage, words) == 0);

// Lets the query functions, which are given just an instance, find its storage. Open adds the
// entry and close removes it; the storage belongs to the instance, not to the map.
std::map<uint32_t, ReceiverStorage*> g_receivers;

ComponentResult ReceiverOpen(ReceiverStorage*, ComponentInstance self) {
    auto* s = new (std::nothrow) ReceiverStorage{};
    if (s == nullptr) return ErrOutOfMemory;
    s->words.self = self;
    s->words.target = self;
    // Storage is attached and listed only after the base has opened, so a failure here needs
    // nothing but the delete.
    if (OSErr e = ComponentOpenDefaultOut(kMediaHandlerType, kGenericMediaHandlerSubType, &s->words.base); e != 0) {
        delete s;
        return ErrBaseNotOpened;
    }
    ComponentSetStorage(self, s);
    ComponentSetTarget(s->words.base, self);
    g_receivers[TokenValue(self)] = s;
    return noErr;
}

ComponentResult ReceiverClose(ReceiverStorage* s, ComponentInstance self) {
    // A failed open attaches no storage, so there is nothing to undo.
    if (s == nullptr) return noErr;
    g_receivers.erase(TokenValue(self));
    ComponentClose(s->words.base);
    delete s;
    return noErr;
}

ComponentResult ReceiverCanDo(ReceiverStorage* s, int16_t selector);

ComponentResult ReceiverSetTarget(ReceiverStorage* s, ComponentInstance target) {
    // Kept here and passed down, so that the receiver and its base agree on the target that
    // replaces the one set at open.
    s->words.target = target;
    ComponentSetTarget(s->words.base, target);
    return noErr;
}

ComponentResult ReceiverDeliverInput(ReceiverStorage* s, int32_t inputIndex, uint32_t seed, Handle, const void* value,
                                     uint32_t size, const InputCompletion* completion, uintptr_t, uintptr_t) {
    ReceivedInput r{};
    r.inputIndex = inputIndex;
    r.seed = seed;
    // The marker is recognised by its address and never read. A null value is a third case:
    // neither nothingToDo nor hasValue is set. A real value of size 0 has hasValue set and no
    // bytes.
    r.nothingToDo = value == kInputValueNothing;
    r.hasValue = value != nullptr && !r.nothingToDo;
    if (r.hasValue && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        // The bytes are copied because the list outlives the caller's buffer.
        r.value.assign(bytes, bytes + size);
    }
    r.fromQueue = GenericPlayingQueuedInput();
    r.hadCompletion = completion != nullptr;
    s->received.push_back(std::move(r));
    // Called after the input is stored, so a completion that asks for the received inputs already
    // finds this one. A null value still completes; the nothing marker does not.
    if (value != kInputValueNothing && completion != nullptr && completion->proc != nullptr) {
        completion->proc(0, kInputCompletionDone, completion->refcon);
    }
    return noErr;
}

ComponentResult ReceiverQueueInput(ReceiverStorage* s, int32_t inputIndex, uintptr_t a, uintptr_t b,
                                   const QueuedInputRecord* record, uint32_t size, const InputCompletion* completion,
                                   uintptr_t c, uintptr_t d, uintptr_t e) {
    // Counted before the base answers, so refused requests count too. A null or short record is
    // passed on but not kept, and records can therefore be fewer than queued.
    ++s->counts.queued;
    if (record != nullptr && size >= sizeof(QueuedInputRecord)) s->counts.records.push_back(*record);
    return ComponentSendRequest(s->words.base, MediaRequestQueueInput, inputIndex, a, b, record, size, completion, c,
                                d, e);
}

ComponentResult ReceiverFlushInput(ReceiverStorage* s, int32_t inputIndex) {
    // The count includes flushes that the base answers with an error.
    ++s->counts.flushed;
    return MediaHandlerFlushInput(s->words.base, inputIndex);
}

ComponentResult ReceiverInitialize(ReceiverStorage* s, MediaInitRecord* record) {
    return MediaHandlerInitialize(s->words.base, record);
}

constexpr auto kReceiverNegative = NegativeTable<6>(
    {
        {ComponentRequestOpen, H<&ReceiverOpen>},
        {ComponentRequestClose, H<&ReceiverClose>},
        {ComponentRequestCanDo, H<&ReceiverCanDo>},
        {ComponentRequestSetTarget, H<&ReceiverSetTarget>},
    },
    kForward);

constexpr auto kReceiverRange5 = RangeTable<0x42>(0x500, {
    {MediaRequestInitialize, H<&ReceiverInitialize>},
    {MediaRequestDeliverInput, H<&ReceiverDeliverInput>},
    {MediaRequestQueueInput, H<&ReceiverQueueInput>},
    {MediaRequestFlushInput, H<&ReceiverFlushInput>},
}, kForward);

// The position is the selector's high byte: requests from 0x500 on are found at index 5, and the
// five ranges before it are empty.
constexpr RequestRange kReceiverRanges[] = {
    {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {static_cast<int16_t>(kReceiverRange5.size()), kReceiverRange5.data()},
};
// The two sixes repeat the sizes of kReceiverNegative and kReceiverRanges and have to change with
// them.
constexpr ComponentFrame kReceiverFrame{kReceiverNegative.data(), 6, kReceiverRanges, 6, 8, DelegateWord::Third};

// Defined after the frame it consults, while the table inside that frame already needs its
// address; hence the earlier declaration.
ComponentResult ReceiverCanDo(ReceiverStorage* s, int16_t selector) { return FrameCanDo(kReceiverFrame, s, selector); }

ComponentResult ReceiverDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kReceiverFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

void RegisterRecordingReceiver() {
    // Comes first because opening a receiver opens the generic handler as its base.
    RegisterGenericMediaHandler();
    // Repeated calls register once, but if the registry no longer knows the component it is
    // registered again.
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kMediaHandlerType, kRecordingReceiverSubType, FourCharCode("host"), 0, 0};
    r.name = "Recording receiver";
    r.entry = &ReceiverDispatch;
    g_registered = RegisterComponent(r);
}

std::vector<ReceivedInput> TakeReceivedInputs(ComponentInstance receiver) {
    auto it = g_receivers.find(TokenValue(receiver));
    if (it == g_receivers.end()) return {};
    std::vector<ReceivedInput> out;
    // Swapping empties the instance's list, so the next call returns only inputs delivered since.
    // An unknown or closed instance gives an empty list.
    out.swap(it->second->received);
    return out;
}

ReceiverCounts ReceiverRequestCounts(ComponentInstance receiver) {
    auto it = g_receivers.find(TokenValue(receiver));
    // Returns a copy and leaves the counts running, unlike TakeReceivedInputs; an unknown instance
    // gets fresh, empty counts.
    return it == g_receivers.end() ? ReceiverCounts{} : it->second->counts;
}

}  // namespace host
