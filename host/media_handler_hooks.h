// What tests and tools set and observe of the media-handler side of the
// framework: samples read whole, idle schedulers, the generic media
// handler's records and the recording receiver of modifier input.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/media_handlers.h"

namespace host {

// ---- Samples ---------------------------------------------------------------------
struct SampleInfo {
    int32_t number = 0;            // from 1
    TimeValue time = 0;            // media time of its start
    TimeValue duration = 0;
    int32_t descriptionIndex = 0;  // from 1
    uint16_t flags = 0;
};
// The sample holding a media time; ErrInvalidTime when none does.
OSErr MediaFindSample(Media media, TimeValue time, SampleInfo* out);
// Sample `number` (from 1); ErrBadParameter when there is none.
OSErr MediaFindSampleByNumber(Media media, int32_t number, SampleInfo* out);
// Reads the bytes of sample `number` through the media's data reference.
OSErr MediaReadSampleBytes(Media media, int32_t number, std::vector<uint8_t>* out);
// While set, MediaNextSampleTime answers what the hook gives (a model that
// goes wrong); an empty function goes back to the sample table.
void SetNextSampleTimeHook(std::function<TimeValue(Media media, TimeValue time)> hook);
// Gives edit `index` (from 1) of a track another rate, as a stored movie
// may hold (0 included); false when there is no such edit.
bool SetTrackEditRate(Track track, int32_t index, Fixed rate);

// ---- Idle schedulers --------------------------------------------------------------
enum class IdleWish { Now, Never, Delay };
struct IdleSchedulerState {
    IdleWish wish = IdleWish::Never;
    int64_t delay = 0;    // with Delay
    int32_t scale = 0;
    int calls = 0;        // every call of the three operations
};
IdleScheduler IdleSchedulerNew();
void IdleSchedulerDispose(IdleScheduler scheduler);   // None is accepted
// The scheduler's last wish; false for an unknown scheduler.
bool IdleSchedulerGetState(IdleScheduler scheduler, IdleSchedulerState* out);
int LiveIdleSchedulerCount();

// ---- The generic media handler 'mhlr'/'gnrc' ---------------------------------------
void RegisterGenericMediaHandler();

// What one instance of it was told.
struct GenericHandlerRecord {
    bool initialized = false;
    MediaInitRecord init{};
    uint32_t capabilities = 0;        // bits set by the capabilities requests
    uint32_t capabilityCalls = 0;
    int32_t drawMode = 0;
    RGBColorRecord opColor{};
    int outstandingLoans = 0;
    int pendingQueued = 0;            // queued records not yet completed
};
bool GenericHandlerGetRecord(ComponentInstance base, GenericHandlerRecord* out);

// One value the generic handler delivered to its target from queued input.
struct QueuedDelivery {
    int32_t inputIndex;
    TimeValue movieTime;
    std::vector<uint8_t> value;
};
std::vector<QueuedDelivery> TakeQueuedDeliveries(ComponentInstance base);

// Answers of every instance from now on: the tween-input property ('mhlr'/
// 'twee', default 1), what HasFeature and QueryFeature say (default 0), and
// whether a sample lent and not returned refuses another loan.
void SetGenericTweenInputAnswer(uint8_t answer);
void SetGenericFeatureAnswer(uint8_t answer);
void SetGenericRefuseWhileLent(bool refuse);
// Every queue-input request answers this from now on (0 = take the record).
void SetGenericQueueInputAnswer(ComponentResult answer);

// Runs the queued input of every generic handler whose movie is `movie` at
// a movie time: each record's tween inside its window delivers its value to
// the handler's target; records past their end deliver their last value and
// are completed. Answers the number of values delivered.
int PlayQueuedInput(Movie movie, TimeValue movieTime);
// True while a generic handler hands its target a value of queued input.
bool GenericPlayingQueuedInput();
// Completions of queued input the generic handlers have called, all together.
int GenericCompletionsCalled();

// ---- The recording receiver 'mhlr'/'rcvr' ------------------------------------------
inline constexpr OSType kRecordingReceiverSubType = FourCharCode("rcvr");
void RegisterRecordingReceiver();

// One deliver-input request the receiver took.
struct ReceivedInput {
    int32_t inputIndex;
    uint32_t seed;
    bool hasValue;          // a value pointer other than 0 and -1
    bool nothingToDo;       // the value pointer was -1
    std::vector<uint8_t> value;
    bool fromQueue;         // delivered by its base from queued input
    bool hadCompletion;
};
std::vector<ReceivedInput> TakeReceivedInputs(ComponentInstance receiver);
// Every queue and flush request that reached the receiver.
struct ReceiverCounts {
    int queued = 0;
    int flushed = 0;
    std::vector<QueuedInputRecord> records;   // every record queued, in order
};
ReceiverCounts ReceiverRequestCounts(ComponentInstance receiver);

}  // namespace host
