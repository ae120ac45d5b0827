// The generic media handler 'mhlr'/'gnrc': the base that media handlers
// build on. It keeps what its client tells it (the initialise record,
// capabilities, draw mode), lends samples of its media with a pointer that
// stays put until the sample is returned, answers the information
// properties, and plays the modifier input queued with it: each queued
// tween runs at movie time inside its window and its value goes to the
// handler's target with the deliver-input request; a record is completed
// once the movie is past its end or when it is flushed.
//
// Its properties: 'fcen' ('bool', 1 byte) and 'fcfl' ('ui16', 2 bytes),
// readable and writable, of the sizes its clients read and write, whatever
// the class; the tween-input answer; and, for the scripting layer, the
// track's object token ('objt'/'tokn', 'mobj', readable; messages sent to
// it go to the handler's target as request -16) and its own property list
// ('pnfo'/'list', 'gwdt', a readable object the caller releases). That
// list is empty: the properties it answers are its clients' to describe,
// and each client lists them in its own list after the base's.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/media_handler_hooks.h"
#include "host/scripting_hooks.h"
#include "platform/memory.h"
#include "platform/scripting.h"

namespace host {
namespace {

using namespace frame;

constexpr OSType kPropertyEnabled = FourCharCode("fcen");
constexpr OSType kPropertyFlags = FourCharCode("fcfl");
constexpr OSType kClassPropertyInfo = FourCharCode("pnfo");
constexpr OSType kPropertyList = FourCharCode("list");
constexpr OSType kClassObject = FourCharCode("objt");
constexpr OSType kPropertyToken = FourCharCode("tokn");

struct Loan {
    Ptr data = nullptr;
    Size size = 0;
    int32_t descriptionIndex = 0;
    int count = 0;
};

struct Queued {
    uint64_t id;
    int32_t inputIndex;
    QueuedInputRecord record;
    InputCompletion completion;
    bool hasCompletion;
};

struct GenericStorage {
    ComponentInstance self = ComponentInstance::None;
    ComponentInstance target = ComponentInstance::None;
    GenericHandlerRecord info;
    std::map<int32_t, Loan> loans;
    std::vector<Queued> queued;
    std::vector<QueuedDelivery> deliveries;
    uint8_t enabledProperty = 0;
    uint16_t flagsProperty = 0;
    // The track's object token, made when first asked for.
    ScriptObjectToken trackToken = ScriptObjectToken::None;
    ScriptTokenReference trackTokenReference = ScriptTokenReference::None;
};

std::vector<GenericStorage*> g_live;
uint8_t g_tweenInputAnswer = 1;
uint8_t g_featureAnswer = 0;
bool g_refuseWhileLent = false;
// Loans of every instance not yet given back (a borrower's leak shows here
// even after the instance has gone).
int g_allOutstandingLoans = 0;
// Loans still to refuse, whatever is lent.
int g_refuseNextLoans = 0;
ComponentResult g_queueAnswer = noErr;
uint64_t g_nextQueuedId = 1;

int g_completions = 0;

void Complete(const Queued& q) {
    ++g_completions;
    if (q.hasCompletion && q.completion.proc != nullptr) q.completion.proc(0, kInputCompletionDone, q.completion.refcon);
}

// Takes the records out first: a completion may send requests back here.
void CompleteWhere(GenericStorage* s, bool everyInput, int32_t inputIndex) {
    std::vector<Queued> done;
    auto keep = std::stable_partition(s->queued.begin(), s->queued.end(), [&](const Queued& q) {
        return !(everyInput || q.inputIndex == inputIndex);
    });
    done.assign(keep, s->queued.end());
    s->queued.erase(keep, s->queued.end());
    s->info.pendingQueued = static_cast<int>(s->queued.size());
    for (const Queued& q : done) Complete(q);
}

ComponentResult GenericOpen(GenericStorage*, ComponentInstance self) {
    auto* s = new (std::nothrow) GenericStorage;
    if (s == nullptr) return ErrOutOfMemory;
    s->self = self;
    s->target = self;
    ComponentSetStorage(self, s);
    g_live.push_back(s);
    return noErr;
}

ComponentResult GenericClose(GenericStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    std::erase(g_live, s);
    // What is still queued is given back to its senders.
    CompleteWhere(s, true, 0);
    for (auto& [number, loan] : s->loans) PtrFree(loan.data);
    if (s->trackTokenReference != ScriptTokenReference::None) ScriptObjectTokenRelease(s->trackTokenReference);
    delete s;
    return noErr;
}

ComponentResult GenericCanDo(GenericStorage* s, int16_t selector);

ComponentResult GenericVersion(GenericStorage*) { return 0x00010000; }

ComponentResult GenericSetTarget(GenericStorage* s, ComponentInstance target) {
    s->target = target;
    return noErr;
}

bool IsTweenInput(OSType propertyClass, OSType id) {
    return propertyClass == kMediaPropertyClass && id == kMediaPropertyTweenInput;
}
bool IsPropertyList(OSType propertyClass, OSType id) { return propertyClass == kClassPropertyInfo && id == kPropertyList; }
bool IsTrackToken(OSType propertyClass, OSType id) { return propertyClass == kClassObject && id == kPropertyToken; }

// Messages sent to the track's token go to the handler's target; one it
// leaves uncompleted (a target that does not answer scripting) is
// completed here with the target's answer.
ComponentResult TrackTokenMessage(uintptr_t refcon, ScriptMessage message);

ComponentResult TrackToken(GenericStorage* s, ScriptObjectToken* out) {
    if (s->trackToken == ScriptObjectToken::None) {
        if (OSErr e = ScriptObjectTokenNew(&s->trackToken, &s->trackTokenReference, ScriptObjectToken::None, 0,
                                           &TrackTokenMessage, static_cast<uintptr_t>(TokenValue(s->self)));
            e != 0) {
            return e;
        }
    }
    *out = s->trackToken;
    return noErr;
}

ComponentResult GenericGetPropertyInfo(GenericStorage*, OSType propertyClass, OSType id, OSType* outType,
                                       Size* outSize, uint32_t* outFlags) {
    OSType type = 0;
    Size size = 0;
    // Readable and writable, except the tween-input answer (writable only,
    // as it was always described) and the two objects (readable).
    uint32_t flags = 10;
    if (IsTweenInput(propertyClass, id) || id == kPropertyEnabled) {
        type = FourCharCode("bool");
        size = 1;
        if (IsTweenInput(propertyClass, id)) flags = 2;
    } else if (id == kPropertyFlags) {
        type = FourCharCode("ui16");
        size = 2;
    } else if (IsPropertyList(propertyClass, id)) {
        // A data object the caller releases.
        type = FourCharCode("gwdt");
        size = 4;
        flags = 0x68;
    } else if (IsTrackToken(propertyClass, id)) {
        type = FourCharCode("mobj");
        size = 4;
        flags = 8;
    } else {
        return ErrUnknownProperty;
    }
    if (outType != nullptr) *outType = type;
    if (outSize != nullptr) *outSize = size;
    if (outFlags != nullptr) *outFlags = flags;
    return noErr;
}

ComponentResult GenericGetProperty(GenericStorage* s, OSType propertyClass, OSType id, Size size, void* value,
                                   Size* outSize) {
    Size needed = 0;
    uint8_t bytes[2] = {0, 0};
    if (IsTweenInput(propertyClass, id)) {
        bytes[0] = g_tweenInputAnswer;
        needed = 1;
    } else if (id == kPropertyEnabled) {
        bytes[0] = s->enabledProperty;
        needed = 1;
    } else if (id == kPropertyFlags) {
        std::memcpy(bytes, &s->flagsProperty, 2);
        needed = 2;
    } else if (IsPropertyList(propertyClass, id) || IsTrackToken(propertyClass, id)) {
        if (value == nullptr || size < 4) return ErrBadParameter;
        uint32_t word = 0;
        if (IsTrackToken(propertyClass, id)) {
            ScriptObjectToken token = ScriptObjectToken::None;
            if (ComponentResult e = TrackToken(s, &token); e != noErr) return e;
            word = static_cast<uint32_t>(token);
        } else {
            // A new, empty list each time, for the caller to release.
            const DataObject list = DataObjectCreate(kGWAllocatorDefault, nullptr, 0);
            if (list == DataObject::None) return ErrOutOfMemory;
            word = static_cast<uint32_t>(list);
        }
        std::memcpy(value, &word, 4);
        if (outSize != nullptr) *outSize = 4;
        return noErr;
    } else {
        return ErrUnknownProperty;
    }
    if (value == nullptr || size < needed) return ErrBadParameter;
    std::memcpy(value, bytes, static_cast<size_t>(needed));
    if (outSize != nullptr) *outSize = needed;
    return noErr;
}

ComponentResult GenericSetProperty(GenericStorage* s, OSType, OSType id, Size size, const void* value) {
    if (id == kPropertyEnabled) {
        if (value == nullptr || size < 1) return ErrBadParameter;
        s->enabledProperty = *static_cast<const uint8_t*>(value);
        return noErr;
    }
    if (id == kPropertyFlags) {
        if (value == nullptr || size < 2) return ErrBadParameter;
        std::memcpy(&s->flagsProperty, value, 2);
        return noErr;
    }
    return ErrUnknownProperty;
}

ComponentResult GenericInitialize(GenericStorage* s, MediaInitRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    s->info.init = *record;
    s->info.initialized = true;
    return noErr;
}

ComponentResult GenericSetCapabilities(GenericStorage* s, uint32_t bits, uint32_t mask) {
    s->info.capabilities = (s->info.capabilities & ~mask) | (bits & mask);
    ++s->info.capabilityCalls;
    return noErr;
}

ComponentResult GenericSetDrawMode(GenericStorage* s, int32_t mode, const RGBColorRecord* opColor) {
    s->info.drawMode = mode;
    if (opColor != nullptr) s->info.opColor = *opColor;
    return noErr;
}

ComponentResult GenericHasFeature(GenericStorage*, OSType, uint8_t* outHas) {
    if (outHas != nullptr) *outHas = g_featureAnswer;
    return noErr;
}

ComponentResult GenericQueryFeature(GenericStorage*, OSType, uint32_t, uint8_t* out) {
    if (out != nullptr) *out = g_featureAnswer;
    return noErr;
}

// Input its client passes on: taken, and given back at once.
ComponentResult GenericDeliverInput(GenericStorage*, int32_t, uint32_t, Handle, const void*, uint32_t,
                                    const InputCompletion* completion, uintptr_t, uintptr_t) {
    if (completion != nullptr && completion->proc != nullptr) {
        completion->proc(0, kInputCompletionDone, completion->refcon);
    }
    return noErr;
}

ComponentResult GenericLendSample(GenericStorage* s, int32_t number, Ptr* outData, Size* outSize,
                                  int32_t* outDescriptionIndex) {
    if (outData == nullptr) return ErrBadParameter;
    if (g_refuseNextLoans > 0) {
        --g_refuseNextLoans;
        return ErrDataNotAvailable;
    }
    const Media media = s->info.init.media;
    auto it = s->loans.find(number);
    if (it == s->loans.end()) {
        if (g_refuseWhileLent && s->info.outstandingLoans > 0) return ErrDataNotAvailable;
        SampleInfo sample;
        if (OSErr e = MediaFindSampleByNumber(media, number, &sample); e != 0) return e;
        std::vector<uint8_t> bytes;
        if (OSErr e = MediaReadSampleBytes(media, number, &bytes); e != 0) return e;
        Loan loan;
        // Never a zero-sized block, so that the pointer is a real one.
        loan.data = PtrAlloc(static_cast<Size>(std::max<size_t>(bytes.size(), 1)));
        if (loan.data == nullptr) return MemLastError();
        if (!bytes.empty()) std::memcpy(loan.data, bytes.data(), bytes.size());
        loan.size = static_cast<Size>(bytes.size());
        loan.descriptionIndex = sample.descriptionIndex;
        it = s->loans.emplace(number, loan).first;
    } else if (g_refuseWhileLent) {
        return ErrDataNotAvailable;
    }
    ++it->second.count;
    ++s->info.outstandingLoans;
    ++g_allOutstandingLoans;
    *outData = it->second.data;
    if (outSize != nullptr) *outSize = it->second.size;
    if (outDescriptionIndex != nullptr) *outDescriptionIndex = it->second.descriptionIndex;
    return noErr;
}

ComponentResult GenericReturnSample(GenericStorage* s, int32_t number) {
    auto it = s->loans.find(number);
    if (it == s->loans.end()) return ErrBadParameter;
    --s->info.outstandingLoans;
    --g_allOutstandingLoans;
    if (--it->second.count == 0) {
        PtrFree(it->second.data);
        s->loans.erase(it);
    }
    return noErr;
}

ComponentResult GenericQueueInput(GenericStorage* s, int32_t inputIndex, uintptr_t, uintptr_t,
                                  const QueuedInputRecord* record, uint32_t size, const InputCompletion* completion,
                                  uintptr_t, uintptr_t, uintptr_t) {
    if (g_queueAnswer != noErr) return g_queueAnswer;
    if (record == nullptr || size < sizeof(QueuedInputRecord) || record->tween == Tween::None) return ErrBadParameter;
    if (record->tweenEnd < record->tweenStart || record->endInSample < record->startInSample) return ErrBadParameter;
    Queued q{};
    q.id = g_nextQueuedId++;
    q.inputIndex = inputIndex;
    q.record = *record;
    q.hasCompletion = completion != nullptr;
    if (completion != nullptr) q.completion = *completion;
    s->queued.push_back(q);
    s->info.pendingQueued = static_cast<int>(s->queued.size());
    return noErr;
}

ComponentResult GenericFlushInput(GenericStorage* s, int32_t inputIndex) {
    CompleteWhere(s, false, inputIndex);
    return noErr;
}

constexpr auto kGenericNegative = NegativeTable<13>({
    {ComponentRequestOpen, H<&GenericOpen>},
    {ComponentRequestClose, H<&GenericClose>},
    {ComponentRequestCanDo, H<&GenericCanDo>},
    {ComponentRequestVersion, H<&GenericVersion>},
    {ComponentRequestSetTarget, H<&GenericSetTarget>},
    {ComponentRequestGetPropertyInfo, H<&GenericGetPropertyInfo>},
    {ComponentRequestGetProperty, H<&GenericGetProperty>},
    {ComponentRequestSetProperty, H<&GenericSetProperty>},
});

// Requests of a media handler that the generic handler has nothing to do
// for answer 0.
constexpr auto kGenericRange0 = RangeTable<0x100>(0, {
    {MediaRequestQueryFeature, H<&GenericQueryFeature>},
}, kAnswerZero);

constexpr auto kGenericRange5 = RangeTable<0x100>(0x500, {
    {MediaRequestInitialize, H<&GenericInitialize>},
    {MediaRequestSetCapabilities, H<&GenericSetCapabilities>},
    {MediaRequestSetDrawMode, H<&GenericSetDrawMode>},
    {MediaRequestHasFeature, H<&GenericHasFeature>},
    {MediaRequestDeliverInput, H<&GenericDeliverInput>},
    {MediaRequestLendSample, H<&GenericLendSample>},
    {MediaRequestReturnSample, H<&GenericReturnSample>},
    {MediaRequestQueueInput, H<&GenericQueueInput>},
    {MediaRequestFlushInput, H<&GenericFlushInput>},
}, kAnswerZero);

constexpr RequestRange kGenericRanges[] = {
    {0x100, kGenericRange0.data()}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    {0x100, kGenericRange5.data()},
};
constexpr ComponentFrame kGenericFrame{kGenericNegative.data(), 13, kGenericRanges, 6, 8, DelegateWord::None};

ComponentResult GenericCanDo(GenericStorage* s, int16_t selector) { return FrameCanDo(kGenericFrame, s, selector); }

ComponentResult GenericDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kGenericFrame, params, storage);
}

GenericStorage* StorageOf(ComponentInstance base) {
    for (GenericStorage* s : g_live) {
        if (s->self == base) return s;
    }
    return nullptr;
}

ComponentResult TrackTokenMessage(uintptr_t refcon, ScriptMessage message) {
    const GenericStorage* s = StorageOf(static_cast<ComponentInstance>(static_cast<uint32_t>(refcon)));
    if (s == nullptr) return ErrBadScriptToken;
    const int before = ScriptMessageCompletionCount(message);
    const ComponentResult result = ComponentObjectMessage(s->target, message, 0);
    if (ScriptMessageCompletionCount(message) == before) ScriptMessageComplete(message, 0, result, 0);
    return result;
}

Component g_registered = Component::None;
bool g_playingQueued = false;

// The value of a queued tween at a movie time, and whether the record is done.
bool QueuedValueAt(const QueuedInputRecord& r, TimeValue movieTime, TimeValue* outOffset) {
    const int64_t span = int64_t{r.endInSample} - r.startInSample;
    if (movieTime >= r.tweenEnd) {
        *outOffset = static_cast<TimeValue>(span);
        return true;
    }
    const int64_t window = int64_t{r.tweenEnd} - r.tweenStart;
    *outOffset = window <= 0 ? 0 : static_cast<TimeValue>((movieTime - int64_t{r.tweenStart}) * span / window);
    return false;
}

}  // namespace

bool GenericPlayingQueuedInput() { return g_playingQueued; }
int GenericCompletionsCalled() { return g_completions; }

void RegisterGenericMediaHandler() {
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kMediaHandlerType, kGenericMediaHandlerSubType, FourCharCode("host"), 0, 0};
    r.name = "Generic media handler";
    r.entry = &GenericDispatch;
    g_registered = RegisterComponent(r);
}

bool GenericHandlerGetRecord(ComponentInstance base, GenericHandlerRecord* out) {
    const GenericStorage* s = StorageOf(base);
    if (s == nullptr) return false;
    if (out != nullptr) *out = s->info;
    return true;
}

std::vector<QueuedDelivery> TakeQueuedDeliveries(ComponentInstance base) {
    GenericStorage* s = StorageOf(base);
    if (s == nullptr) return {};
    std::vector<QueuedDelivery> out;
    out.swap(s->deliveries);
    return out;
}

void SetGenericTweenInputAnswer(uint8_t answer) { g_tweenInputAnswer = answer; }
void SetGenericFeatureAnswer(uint8_t answer) { g_featureAnswer = answer; }
void SetGenericRefuseWhileLent(bool refuse) { g_refuseWhileLent = refuse; }
int GenericOutstandingLoans() { return g_allOutstandingLoans; }
void SetGenericRefuseNextLoans(int count) { g_refuseNextLoans = count; }
void SetGenericQueueInputAnswer(ComponentResult answer) { g_queueAnswer = answer; }

int PlayQueuedInput(Movie movie, TimeValue movieTime) {
    int delivered = 0;
    // Instances and records are looked up again after every delivery: the
    // target may flush, queue or close while it takes a value.
    std::vector<ComponentInstance> bases;
    for (GenericStorage* s : g_live) {
        if (s->info.init.movie == movie) bases.push_back(s->self);
    }
    Handle value = HandleAlloc(0);
    if (value == nullptr) return 0;
    for (ComponentInstance base : bases) {
        GenericStorage* s = StorageOf(base);
        if (s == nullptr) continue;
        std::vector<Queued> order = s->queued;
        std::stable_sort(order.begin(), order.end(),
                         [](const Queued& a, const Queued& b) { return a.record.tweenStart < b.record.tweenStart; });
        for (const Queued& snapshot : order) {
            s = StorageOf(base);
            if (s == nullptr) break;
            auto it = std::find_if(s->queued.begin(), s->queued.end(),
                                   [&](const Queued& q) { return q.id == snapshot.id; });
            if (it == s->queued.end() || movieTime < it->record.tweenStart) continue;
            TimeValue offset = 0;
            const bool done = QueuedValueAt(it->record, movieTime, &offset);
            const Queued q = *it;
            if (done) {
                s->queued.erase(it);
                s->info.pendingQueued = static_cast<int>(s->queued.size());
            }
            Size size = 0;
            if (TweenRun(q.record.tween, offset, value, &size, nullptr, nullptr) == noErr) {
                s->deliveries.push_back({q.inputIndex, movieTime, std::vector<uint8_t>(*value, *value + size)});
                const ComponentInstance target = s->target;
                g_playingQueued = true;
                MediaHandlerDeliverInput(target, q.inputIndex, 1, nullptr, *value, static_cast<uint32_t>(size),
                                         nullptr, 0, 0);
                g_playingQueued = false;
                ++delivered;
            }
            if (done) Complete(q);
        }
    }
    HandleFree(value);
    return delivered;
}

}  // namespace host
