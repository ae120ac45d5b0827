// Time bases: tokens over a table of clocks that clients set.
#include <map>

#include "host/effect_hooks.h"
#include "platform/movies.h"
#include "platform/time_base.h"

namespace host {
namespace {

constexpr uint32_t kTimeBaseKind = 0x0C000000u;
// Serials fill the low 26 bits, below the kind bits, so combining the two with OR loses nothing.
constexpr uint32_t kSerialMask = 0x03FFFFFFu;

// A clock does not run by itself: value changes only through TimeBaseSetTime, and rate is merely
// stored for TimeBaseGetRate. The value counts units of 1/scale second, and the initial rate is
// 1.0 in 16.16 fixed point.
struct Clock {
    int64_t value = 0;
    uint32_t scale = 600;
    Fixed rate = 0x10000;
};

struct Table {
    std::map<uint32_t, Clock> clocks;
    uint32_t serial = 0;
};

Table& Clocks() {
    static Table table;
    return table;
}

Clock* Find(TimeBase timeBase) {
    auto& clocks = Clocks().clocks;
    auto it = clocks.find(TokenValue(timeBase));
    return it == clocks.end() ? nullptr : &it->second;
}

// floor(a / b) for b > 0.
int64_t FloorDivide(__int128 a, __int128 b) {
    __int128 q = a / b;
    // Division truncates toward zero, so a negative quotient with a remainder moves down one: time
    // -1 at scale 600 asked for in scale 30 is -30 / 600, which gives -1 and not 0.
    if ((a % b != 0) && (a < 0)) --q;
    if (q > INT64_MAX) return INT64_MAX;
    if (q < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(q);
}

}  // namespace

TimeBase TimeBaseNew() {
    Table& t = Clocks();
    // Serials are not reused, so a disposed time base stays unknown.
    t.serial = (t.serial + 1) & kSerialMask;
    // The masked sum is 0 after 0x03FFFFFF; numbering then goes on at 1, so no token has a zero
    // serial.
    if (t.serial == 0) t.serial = 1;
    const uint32_t token = kTimeBaseKind | t.serial;
    t.clocks[token] = Clock{};
    return static_cast<TimeBase>(token);
}

// Erasing an unknown token does nothing, so disposing twice is harmless.
void TimeBaseDispose(TimeBase timeBase) { Clocks().clocks.erase(TokenValue(timeBase)); }

void TimeBaseSetRate(TimeBase timeBase, Fixed rate) {
    if (Clock* c = Find(timeBase)) c->rate = rate;
}

void TimeBaseSetTime(TimeBase timeBase, int64_t value, uint32_t scale) {
    Clock* c = Find(timeBase);
    // The scale later serves as a divisor, so a zero scale is refused and the clock keeps both its
    // old value and its old scale.
    if (c == nullptr || scale == 0) return;
    c->value = value;
    c->scale = scale;
}

int LiveTimeBaseCount() { return static_cast<int>(Clocks().clocks.size()); }

}  // namespace host

Fixed TimeBaseGetRate(TimeBase timeBase) {
    const host::Clock* c = host::Find(timeBase);
    return c == nullptr ? 0 : c->rate;
}

int64_t TimeBaseGetTimeInScale(TimeBase timeBase, uint32_t scale) {
    const host::Clock* c = host::Find(timeBase);
    if (c == nullptr || scale == 0) return 0;
    if (scale == c->scale) return c->value;
    // The product is formed in 128 bits because value can use all 64. Time 90 at scale 600 becomes
    // 90 * 1000 / 600 = 150 in scale 1000.
    return host::FloorDivide(static_cast<__int128>(c->value) * scale, c->scale);
}

int64_t TimeBaseGetTimeRecord(TimeBase timeBase, TimeValueRecord* outTime) {
    const host::Clock* c = host::Find(timeBase);
    TimeValueRecord r{};
    if (c != nullptr) r = {c->value, c->scale, TokenValue(timeBase)};
    if (outTime != nullptr) *outTime = r;
    return r.value;
}

void TimeRecordConvertScale(TimeValueRecord* time, uint32_t scale) {
    if (time == nullptr || scale == 0 || time->scale == 0 || time->scale == scale) {
        // A record without a scale takes the new one and keeps its value, as there is nothing to
        // convert from.
        if (time != nullptr && scale != 0 && time->scale == 0) time->scale = scale;
        return;
    }
    time->value = host::FloorDivide(static_cast<__int128>(time->value) * scale, time->scale);
    time->scale = scale;
}
