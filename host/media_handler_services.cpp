// The movie services media handlers use beyond the movie model: the media's
// property atoms, key-sample search, track flags, the display device, the
// movie's colour table, the device list, time records and idle schedulers.
#include <algorithm>
#include <cstring>
#include <map>

#include "host/movie_model_internal.h"
#include "host/sprite_hooks.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace {

std::map<uint32_t, std::vector<uint8_t>> g_mediaProperties;   // by media token
std::map<uint32_t, uint32_t> g_trackFlags;                     // by track token
std::map<uint32_t, std::vector<uint8_t>> g_movieColorTables;   // by movie token
// One 32-bit display unless a test or tool says otherwise.
PixelMapRecord MakeDisplayMap() {
    PixelMapRecord m{};
    m.pixelSize = 32;
    m.pixelFormat = 32;
    m.bounds = RectRecord{0, 0, 768, 1024};
    return m;
}
const PixelMapRecord g_displayMap = MakeDisplayMap();
const GraphicsDeviceRecord g_display{nullptr, &g_displayMap};
int16_t g_displayDepth = 32;
GraphicsDevice g_displayDevice = &g_display;
GraphicsDevice g_deviceList = &g_display;

struct SchedulerState {
    std::vector<host::IdleSchedulerCall> log;
};
std::map<uint32_t, SchedulerState> g_schedulers;
uint32_t g_nextScheduler = 0x18000000u;

OSErr CopyOut(const std::vector<uint8_t>& bytes, Handle* out) {
    return HandleFromBytes(bytes.data(), out, static_cast<Size>(bytes.size()));
}

}  // namespace

OSErr MediaGetPropertyAtom(Media media, AtomContainer* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = nullptr;
    if (host::FindMedia(media) == nullptr) return ErrInvalidMovieObject;
    auto it = g_mediaProperties.find(static_cast<uint32_t>(media));
    if (it == g_mediaProperties.end()) return 0;
    return CopyOut(it->second, out);
}

OSErr MediaSetPropertyAtom(Media media, AtomContainer container) {
    if (host::FindMedia(media) == nullptr) return ErrInvalidMovieObject;
    if (container == nullptr || *container == nullptr) {
        g_mediaProperties.erase(static_cast<uint32_t>(media));
        return 0;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*container);
    g_mediaProperties[static_cast<uint32_t>(media)].assign(p, p + HandleGetSize(container));
    return 0;
}

bool MediaSampleIsKey(Media media, int32_t number) {
    const host::MediaObject* m = host::FindMedia(media);
    if (m == nullptr || number < 1) return false;
    int64_t before = 0;
    for (const host::SampleRun& run : m->runs) {
        if (number <= before + run.reference.numberOfSamples) {
            return (run.reference.sampleFlags & kSampleFlagNotKey) == 0;
        }
        before += run.reference.numberOfSamples;
    }
    return false;
}

OSErr MediaNextSampleTime(Media media, int32_t flags, TimeValue time, Fixed rate, TimeValue* outTime,
                          TimeValue* outDuration) {
    const host::MediaObject* m = host::FindMedia(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (outTime == nullptr) return ErrBadParameter;
    *outTime = -1;
    if ((flags & kNextTimeSyncSample) != 0 && rate < 0) {
        // The start of the last key sample that begins at or before the time.
        for (const host::SampleRun& run : m->runs) {
            if (run.startTime > time) break;
            if ((run.reference.sampleFlags & kSampleFlagNotKey) != 0) continue;
            const int64_t d = run.reference.durationPerSample;
            int64_t k = d == 0 ? 0 : (time - run.startTime) / d;
            if (k >= run.reference.numberOfSamples) k = int64_t(run.reference.numberOfSamples) - 1;
            if (k < 0) continue;
            *outTime = static_cast<TimeValue>(run.startTime + k * d);
            if (outDuration != nullptr) *outDuration = static_cast<TimeValue>(d);
        }
        return 0;
    }
    if ((flags & kNextTimeMediaSample) != 0 && rate > 0) {
        for (const host::SampleRun& run : m->runs) {
            const int64_t d = run.reference.durationPerSample;
            const int64_t end = run.startTime + d * run.reference.numberOfSamples;
            if (end <= time || d == 0) continue;
            const int64_t k = time < run.startTime ? 0 : (time - run.startTime) / d + 1;
            if (k >= run.reference.numberOfSamples) continue;
            *outTime = static_cast<TimeValue>(run.startTime + k * d);
            if (outDuration != nullptr) *outDuration = static_cast<TimeValue>(d);
            return 0;
        }
        return 0;
    }
    return ErrBadParameter;
}

void TrackSetFlagsMasked(Track track, uint32_t flags, uint32_t mask) {
    if (host::FindTrack(track) == nullptr) return;
    uint32_t& f = g_trackFlags[static_cast<uint32_t>(track)];
    f = (f & ~mask) | (flags & mask);
}

uint32_t TrackGetFlags(Track track) {
    auto it = g_trackFlags.find(static_cast<uint32_t>(track));
    return it == g_trackFlags.end() ? 0 : it->second;
}

int16_t TrackGetDisplayDevice(Movie, Track, GraphicsDevice* outDevice) {
    if (outDevice != nullptr) *outDevice = g_displayDevice;
    return g_displayDepth;
}

OSErr MovieGetColorTable(Movie movie, Handle* outTable) {
    if (outTable == nullptr) return ErrBadParameter;
    *outTable = nullptr;
    auto it = g_movieColorTables.find(static_cast<uint32_t>(movie));
    if (it == g_movieColorTables.end()) return 0;
    return CopyOut(it->second, outTable);
}

OSErr MovieSetColorTable(Movie movie, Handle table) {
    if (host::FindMovie(movie) == nullptr) return ErrInvalidMovieObject;
    if (table == nullptr || *table == nullptr) {
        g_movieColorTables.erase(static_cast<uint32_t>(movie));
        return 0;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*table);
    g_movieColorTables[static_cast<uint32_t>(movie)].assign(p, p + HandleGetSize(table));
    return 0;
}

GraphicsDevice GraphicsDeviceListFirst() { return g_deviceList; }

void TimeRecordConvertScale(TimeValueRecord* record, TimeScale scale) {
    if (record == nullptr || scale <= 0 || record->scale == 0) return;
    record->value = Int64ScaleByRatio(record->value, scale, record->scale);
    record->scale = static_cast<uint32_t>(scale);
}

uint32_t EventTicksNow() { return TicksNow(); }

void IdleSchedulerSetNever(IdleScheduler s) {
    if (auto it = g_schedulers.find(static_cast<uint32_t>(s)); it != g_schedulers.end()) {
        it->second.log.push_back({host::IdleSchedulerCall::Never, 0, 0});
    }
}
void IdleSchedulerSetNow(IdleScheduler s) {
    if (auto it = g_schedulers.find(static_cast<uint32_t>(s)); it != g_schedulers.end()) {
        it->second.log.push_back({host::IdleSchedulerCall::Now, 0, 0});
    }
}
void IdleSchedulerSetDelay(IdleScheduler s, uint32_t delay, uint32_t scale) {
    if (auto it = g_schedulers.find(static_cast<uint32_t>(s)); it != g_schedulers.end()) {
        it->second.log.push_back({host::IdleSchedulerCall::Delay, delay, scale});
    }
}

namespace host {

void SetDisplayDevice(int16_t depth, GraphicsDevice device) {
    g_displayDepth = depth;
    g_displayDevice = device;
}
void SetGraphicsDeviceList(GraphicsDevice first) { g_deviceList = first; }
void ResetDisplayDevices() {
    g_displayDepth = 32;
    g_displayDevice = &g_display;
    g_deviceList = &g_display;
}

IdleScheduler IdleSchedulerNew() {
    const uint32_t token = ++g_nextScheduler;
    g_schedulers[token] = {};
    return static_cast<IdleScheduler>(token);
}
void IdleSchedulerDispose(IdleScheduler s) { g_schedulers.erase(static_cast<uint32_t>(s)); }
std::vector<IdleSchedulerCall> IdleSchedulerLog(IdleScheduler s) {
    auto it = g_schedulers.find(static_cast<uint32_t>(s));
    return it == g_schedulers.end() ? std::vector<IdleSchedulerCall>{} : it->second.log;
}

}  // namespace host

int32_t StringToNumber(const uint8_t* text) {
    if (text == nullptr) return 0;
    int64_t value = 0;
    bool negative = false;
    for (int i = 1; i <= text[0]; ++i) {
        const uint8_t c = text[i];
        if (i == 1 && (c == '-' || c == '+')) {
            negative = c == '-';
            continue;
        }
        if (c < '0' || c > '9') break;
        value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(negative ? -value : value);
}
