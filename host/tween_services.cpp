// The framework's tween services: the twelve value types it interpolates
// itself, and every other type handed to the tweener component registered
// under it.
//
// A framework tween keeps its start and end values as components in host
// order (a point is two, a matrix nine, a region its size word and then its
// words) and interpolates each one: start + (end - start) x position,
// rounded to nearest with halves up. Two regions of different sizes do not
// interpolate: the start region is handed out until the position reaches
// 1.0, then the end region.
//
// A tweener tween keeps the open tweener instance, set up with the
// container, the 'twen' atom and its 'data' atom. A run hands the tweener
// an evaluation record of the framework's whose output procedure stores the
// value for the caller and passes it on to the caller's procedure with the
// caller's record.
#include <cstring>
#include <map>
#include <vector>

#include "host/effect_hooks.h"
#include "platform/byte_order.h"
#include "platform/memory.h"
#include "platform/tween.h"

namespace host {
namespace {

constexpr uint32_t kTweenKind = 0x10000000u;
constexpr uint32_t kSerialMask = 0x03FFFFFFu;

struct Layout {
    int componentBytes;   // 2, 4 or 8
    bool isSigned;
    int components;       // 0 for a region (from its size word)
};

bool LayoutOf(uint32_t type, Layout* out) {
    switch (type) {
        case kTweenTypeShort: *out = {2, true, 1}; return true;
        case kTweenTypeLong:
        case kTweenTypeFixed: *out = {4, true, 1}; return true;
        case kTweenTypePoint: *out = {2, true, 2}; return true;
        case kTweenTypeRect: *out = {2, true, 4}; return true;
        case kTweenTypeRegion: *out = {2, true, 0}; return true;
        case kTweenTypeMatrix: *out = {4, true, 9}; return true;
        case kTweenTypeRgbColor: *out = {2, false, 3}; return true;
        case kTweenType8Bytes:
        case kTweenType64Bits: *out = {8, true, 1}; return true;
        case kTweenTypeFloat: *out = {4, false, 1}; return true;
        case kTweenTypeTwoLongs: *out = {4, true, 2}; return true;
        default: return false;
    }
}

struct TweenObject {
    TimeValue duration = 0;
    uint32_t type = 0;
    // Framework types.
    Layout layout{};
    std::vector<int64_t> start, end;
    // Tweener types.
    ComponentInstance tweener = ComponentInstance::None;
};

struct Table {
    std::map<uint32_t, TweenObject> tweens;
    uint32_t serial = 0;
};

Table& Tweens() {
    static Table table;
    return table;
}

TweenObject* Find(Tween tween) {
    auto& tweens = Tweens().tweens;
    auto it = tweens.find(TokenValue(tween));
    return it == tweens.end() ? nullptr : &it->second;
}

int64_t LoadBigEndian(const uint8_t* p, int bytes, bool isSigned) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    if (isSigned && bytes < 8) {
        const int shift = 64 - 8 * bytes;
        return static_cast<int64_t>(v << shift) >> shift;
    }
    return static_cast<int64_t>(v);
}

// Reads one value of the layout from data at *offset, advancing it.
bool ReadValue(const std::vector<uint8_t>& data, size_t* offset, const Layout& layout, std::vector<int64_t>* out) {
    int count = layout.components;
    if (count == 0) {
        // A region: its byte size (counting the size word) first.
        if (*offset + 2 > data.size()) return false;
        const int64_t size = LoadBigEndian(data.data() + *offset, 2, false);
        if (size < 2 || size % 2 != 0) return false;
        count = static_cast<int>(size / 2);
    }
    const size_t bytes = size_t(count) * layout.componentBytes;
    if (*offset + bytes > data.size()) return false;
    for (int i = 0; i < count; ++i) {
        const bool isSigned = layout.components == 0 && i == 0 ? false : layout.isSigned;
        out->push_back(LoadBigEndian(data.data() + *offset + size_t(i) * layout.componentBytes,
                                     layout.componentBytes, isSigned));
    }
    *offset += bytes;
    return true;
}

OSErr ReadLeaf(AtomContainer container, Atom atom, std::vector<uint8_t>* out) {
    Handle h = HandleAlloc(0);
    if (h == nullptr) return MemLastError();
    OSErr err = AtomCopyDataToHandle(container, atom, h);
    if (err == noErr) {
        const Size size = HandleGetSize(h);
        out->assign(*h, *h + size);
    }
    HandleFree(h);
    return err;
}

OSErr ReadTweenType(AtomContainer container, Atom tweenAtom, uint32_t* type) {
    const Atom typeAtom = AtomFindChildByIndex(container, tweenAtom, kTweenTypeAtomType, 1, nullptr);
    if (typeAtom == 0) return ErrTweenDataBad;
    uint8_t bytes[4];
    if (OSErr err = AtomCopyDataRange(container, typeAtom, 0, 4, bytes, nullptr); err != noErr) return err;
    *type = static_cast<uint32_t>(LoadBigEndian(bytes, 4, false));
    return noErr;
}

OSErr SetUpFrameworkTween(AtomContainer container, Atom dataAtom, TweenObject* t) {
    if (dataAtom == 0) return ErrTweenDataBad;
    std::vector<uint8_t> data;
    if (OSErr err = ReadLeaf(container, dataAtom, &data); err != noErr) return err;
    size_t offset = 0;
    if (!ReadValue(data, &offset, t->layout, &t->start) || !ReadValue(data, &offset, t->layout, &t->end) ||
        offset != data.size()) {
        return ErrTweenDataBad;
    }
    return noErr;
}

Fixed PositionOf(TimeValue offset, TimeValue duration) {
    if (duration <= 0) return offset >= 0 ? 0x10000 : 0;
    if (offset <= 0) return 0;
    if (offset >= duration) return 0x10000;
    return static_cast<Fixed>(((int64_t{offset} << 16) + duration / 2) / duration);
}

int64_t Interpolate(int64_t start, int64_t end, Fixed position) {
    const __int128 step = (static_cast<__int128>(end) - start) * position;
    return static_cast<int64_t>(start + ((step + 0x8000) >> 16));
}

void StoreHost(uint8_t* p, int64_t value, int bytes) {
    if (bytes == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else if (bytes == 4) {
        const uint32_t v = static_cast<uint32_t>(value);
        std::memcpy(p, &v, 4);
    } else {
        std::memcpy(p, &value, 8);
    }
}

// The framework tween's value at the position, in host order.
std::vector<uint8_t> FrameworkValue(const TweenObject& t, Fixed position) {
    const Layout& layout = t.layout;
    if (t.type == kTweenTypeFloat) {
        const double a = static_cast<double>(static_cast<uint32_t>(t.start[0]));
        const double b = static_cast<double>(static_cast<uint32_t>(t.end[0]));
        const float value = static_cast<float>(a + (b - a) * position / 65536.0);
        std::vector<uint8_t> out(sizeof value);
        std::memcpy(out.data(), &value, sizeof value);
        return out;
    }
    const bool stepped = t.start.size() != t.end.size();
    const std::vector<int64_t>& only = position >= 0x10000 ? t.end : t.start;
    const size_t count = stepped ? only.size() : t.start.size();
    std::vector<uint8_t> out(count * layout.componentBytes);
    for (size_t i = 0; i < count; ++i) {
        const int64_t v = stepped ? only[i] : Interpolate(t.start[i], t.end[i], position);
        StoreHost(out.data() + i * layout.componentBytes, v, layout.componentBytes);
    }
    return out;
}

// What a run hands back to its caller.
struct Delivery {
    Handle valueHandle;
    Size* outSize;
    TweenOutputProc proc;
    TweenEvalRecord* callerRecord;
};

OSErr Deliver(const Delivery& d, TweenEvalRecord* record, const void* value, uint32_t size) {
    if (d.valueHandle != nullptr) {
        HandleSetSize(d.valueHandle, static_cast<Size>(size));
        if (OSErr err = MemLastError(); err != noErr) return err;
        if (size > 0) std::memcpy(*d.valueHandle, value, size);
    }
    if (d.outSize != nullptr) *d.outSize = static_cast<Size>(size);
    if (d.proc != nullptr) return d.proc(record, value, size, 1, nullptr, nullptr, 0, 0);
    return noErr;
}

// The record a tweener runs with: the framework's record first, then what
// its output procedure needs to reach the caller.
struct TweenerRun {
    TweenEvalRecord record;
    Delivery delivery;
    Fixed position;
    OSErr result;
};

OSErr TweenerOutput(TweenEvalRecord* record, const void* value, uint32_t size, uint32_t, Handle, void*, uintptr_t,
                    uintptr_t) {
    auto* run = reinterpret_cast<TweenerRun*>(record);
    TweenEvalRecord* forCaller = run->delivery.callerRecord != nullptr ? run->delivery.callerRecord : record;
    run->result = Deliver(run->delivery, forCaller, value, size);
    return run->result;
}

}  // namespace

int LiveTweenCount() { return static_cast<int>(Tweens().tweens.size()); }

}  // namespace host

OSErr TweenNew(Tween* outTween, AtomContainer container, Atom tweenAtom, TimeValue duration) {
    using namespace host;
    if (outTween == nullptr) return static_cast<OSErr>(ErrBadParameter);
    *outTween = Tween::None;
    TweenObject t;
    t.duration = duration;
    if (OSErr err = ReadTweenType(container, tweenAtom, &t.type); err != noErr) return err;
    const Atom dataAtom = AtomFindChildByIndex(container, tweenAtom, kTweenDataAtomType, 1, nullptr);
    if (LayoutOf(t.type, &t.layout)) {
        if (OSErr err = SetUpFrameworkTween(container, dataAtom, &t); err != noErr) return err;
    } else {
        if (OSErr err = ComponentOpenDefaultOut(kTweenerComponentType, t.type, &t.tweener); err != noErr) return err;
        const ComponentResult r = ComponentSendRequest(t.tweener, TweenerRequestSetUp, container, tweenAtom, dataAtom);
        if (r != noErr) {
            ComponentClose(t.tweener);
            return static_cast<OSErr>(r);
        }
    }
    Table& table = Tweens();
    table.serial = (table.serial + 1) & kSerialMask;
    if (table.serial == 0) table.serial = 1;
    const uint32_t token = kTweenKind | table.serial;
    table.tweens[token] = std::move(t);
    *outTween = static_cast<Tween>(token);
    return noErr;
}

OSErr TweenRun(Tween tween, TimeValue offset, Handle valueHandle, Size* outSize, TweenOutputProc proc,
               TweenEvalRecord* record) {
    using namespace host;
    TweenObject* t = Find(tween);
    if (t == nullptr) return ErrBadTween;
    const Fixed position = PositionOf(offset, t->duration);
    if (record != nullptr) {
        record->position = position;
        record->outputProc = proc;
    }
    const Delivery delivery{valueHandle, outSize, proc, record};
    if (t->tweener == ComponentInstance::None) {
        TweenEvalRecord local{};
        local.version = 1;
        local.position = position;
        local.outputProc = proc;
        const std::vector<uint8_t> value = FrameworkValue(*t, position);
        return Deliver(delivery, record != nullptr ? record : &local, value.data(), static_cast<uint32_t>(value.size()));
    }
    TweenerRun run{};
    if (record != nullptr) {
        run.record = *record;
    } else {
        run.record.version = 1;
    }
    run.record.position = position;
    run.record.outputProc = &TweenerOutput;
    run.delivery = delivery;
    run.result = noErr;
    const ComponentResult r = ComponentSendRequest(t->tweener, TweenerRequestRun, &run.record);
    if (r != noErr) return static_cast<OSErr>(r);
    return run.result;
}

OSErr TweenDispose(Tween tween) {
    using namespace host;
    if (tween == Tween::None) return noErr;
    TweenObject* t = Find(tween);
    if (t == nullptr) return ErrBadTween;
    if (t->tweener != ComponentInstance::None) {
        ComponentSendRequest(t->tweener, TweenerRequestReset);
        ComponentClose(t->tweener);
    }
    Tweens().tweens.erase(TokenValue(tween));
    return noErr;
}
