// Sprite events: the queue of events the handler raises itself and its
// delivery to the framework's event callback, the action lists of an event
// found in the current samples with the wired actions synthesised from a
// sprite's behaviours, and the world-script component's events.
#include <cstring>

#include "media/sprite/sprite_interaction.h"
#include "platform/world_script.h"

namespace sprt {
namespace {

constexpr OSType kFrameEvent = FourCharCode("fram");
constexpr OSType kIdleEvent = FourCharCode("idle");
constexpr OSType kListEvent = FourCharCode("list");
constexpr OSType kClick = FourCharCode("clik");
constexpr OSType kClickEnd = FourCharCode("cend");
constexpr OSType kEnter = FourCharCode("entr");
constexpr OSType kExit = FourCharCode("exit");
constexpr OSType kTrigger = FourCharCode("trig");
constexpr OSType kKey = FourCharCode("key ");
constexpr OSType kEventAtom = FourCharCode("evnt");
constexpr OSType kWorldAtom = FourCharCode("Wrld");
constexpr AtomType kAction = FourCharCode("actn");
constexpr AtomType kWhich = FourCharCode("whic");
constexpr AtomType kParameter = FourCharCode("parm");
constexpr uint32_t kNoAction = 0xFFFFFFFFu;

// The behaviour kinds in the order their actions are made, with the wired
// action each one becomes.
struct BehaviourKind {
    AtomType atom;
    uint32_t action;
};
constexpr BehaviourKind kBehaviourKinds[] = {
    {FourCharCode("imag"), 3073},   // show an image: its index, 16 bits
    {FourCharCode("crsr"), 2054},   // set the cursor: its ID, 32 bits
    {FourCharCode("sstr"), 6153},   // a status text: a nested string parameter and a 2
};
constexpr uint32_t kStatusStringAtom = 3079;
constexpr uint32_t kStatusStringKind = 2;

AtomContainer OverrideContainer(SpriteHandlerState* s) {
    return s->override.lent ? ContainerOf(s->override) : nullptr;
}
AtomContainer KeyContainer(SpriteHandlerState* s) { return s->key.lent ? ContainerOf(s->key) : nullptr; }

void Deliver(SpriteHandlerState* s, const SpriteEventRecord& event) {
    if (s->eventProc == nullptr) return;
    SpriteEventRecord copy = event;   // the callback's to read, not to keep
    s->eventProc(s->eventRefcon, s->track, copy.spriteId, &copy);
}

// A root child of the override sample, else of the key frame.
Atom FindTrackList(SpriteHandlerState* s, AtomType type, AtomID id, bool byId, AtomContainer* outSource) {
    for (AtomContainer c : {OverrideContainer(s), KeyContainer(s)}) {
        if (c == nullptr) continue;
        const Atom a = byId ? AtomFindChildByID(c, kAtomRoot, type, id, nullptr)
                            : AtomFindChildByIndex(c, kAtomRoot, type, 1, nullptr);
        if (a != 0) {
            *outSource = c;
            return a;
        }
    }
    return 0;
}

// The list of a sprite event: 'sprt' > 'evnt' of the code in the override
// sample, else in the key frame; its 'indx' for the image shown, else its
// 'othr', else the 'evnt' atom itself.
Atom FindSpriteList(SpriteHandlerState* s, uint32_t actionsId, OSType code, int16_t imageIndex,
                    AtomContainer* outSource) {
    for (AtomContainer c : {OverrideContainer(s), KeyContainer(s)}) {
        if (c == nullptr) continue;
        const Atom sprite = AtomFindChildByID(c, kAtomRoot, kSpriteAtom, static_cast<AtomID>(actionsId), nullptr);
        const Atom event = sprite == 0 ? 0 : AtomFindChildByID(c, sprite, kEventAtom, static_cast<AtomID>(code), nullptr);
        if (event == 0) continue;
        *outSource = c;
        if (const Atom a = AtomFindChildByID(c, event, FourCharCode("indx"), imageIndex, nullptr); a != 0) return a;
        if (const Atom a = AtomFindChildByIndex(c, event, FourCharCode("othr"), 1, nullptr); a != 0) return a;
        return event;
    }
    return 0;
}

OSErr InsertWord(AtomContainer c, Atom parent, AtomType type, AtomID id, int16_t index, uint32_t value,
                 int bytes, Atom* out = nullptr) {
    uint8_t data[4];
    StoreBigEndian32(data, value);
    return AtomInsertChild(c, parent, type, id, index, bytes, bytes == 2 ? data + 2 : data, out);
}

// One wired action as the first child of the list: 'actn' > 'whic' and
// its parameters.
OSErr AppendAction(AtomContainer c, Atom list, uint32_t action, uint32_t value) {
    Atom actn = 0;
    if (OSErr e = AtomInsertChild(c, list, kAction, 0, 1, 0, nullptr, &actn); e != 0) return e;
    if (OSErr e = InsertWord(c, actn, kWhich, 1, 1, action, 4); e != 0) return e;
    switch (action) {
        case 3073: return InsertWord(c, actn, kParameter, 0, 1, value, 2);
        case 2054: return InsertWord(c, actn, kParameter, 0, 1, value, 4);
        default: {
            Atom parameter = 0, text = 0;
            if (OSErr e = AtomInsertChild(c, actn, kParameter, 0, 1, 0, nullptr, &parameter); e != 0) return e;
            if (OSErr e = AtomInsertChild(c, parameter, kStatusStringAtom, 1, 1, 0, nullptr, &text); e != 0) return e;
            if (OSErr e = InsertWord(c, text, kParameter, 0, 1, value, 4); e != 0) return e;
            return InsertWord(c, actn, kParameter, 0, 2, kStatusStringKind, 4);
        }
    }
}

// The state of a behaviour the event leaves the event sprite in (-1: the
// event chooses none), updating its mouse flags.
int BehaviourState(SpriteRecord& r, OSType code) {
    switch (code) {
        case kEnter: r.mouseInside = 1; return r.mouseDown ? 2 : 1;
        case kExit: r.mouseInside = 0; return r.mouseDown ? 3 : 0;
        case kClick: r.mouseDown = 1; return 2;
        case kClickEnd: r.mouseDown = 0; return r.mouseInside ? -1 : 0;
        case kTrigger: return 1;
        default: return -1;
    }
}

// Appends the actions of the actions sprite's behaviours for the state the
// event leaves the event sprite in.
OSErr BehaviourActions(SpriteHandlerState* s, int16_t eventPosition, uint32_t actionsId, OSType code,
                       AtomContainer out, Atom list) {
    uint32_t values[3][4];
    bool present[3] = {};
    AtomContainer key = KeyContainer(s);
    const Atom sprite = key == nullptr ? 0 : AtomFindChildByID(key, kAtomRoot, kSpriteAtom, AtomID(actionsId), nullptr);
    const Atom behaviours = sprite == 0 ? 0 : AtomFindChildByIndex(key, sprite, FourCharCode("beha"), 1, nullptr);
    for (int k = 0; k < 3 && behaviours != 0; ++k) {
        const Atom a = AtomFindChildByIndex(key, behaviours, kBehaviourKinds[k].atom, 1, nullptr);
        if (a == 0) continue;
        uint8_t bytes[16];
        if (OSErr e = AtomCopyDataRange(key, a, 0, 16, bytes, nullptr); e != 0) return e;
        for (int i = 0; i < 4; ++i) values[k][i] = LoadBigEndian32(bytes + 4 * i);
        present[k] = true;
    }
    const int state = BehaviourState(Records(s)[eventPosition], code);
    if (state < 0) return 0;
    for (int k = 0; k < 3; ++k) {
        if (!present[k] || values[k][state] == kNoAction) continue;
        if (OSErr e = AppendAction(out, list, kBehaviourKinds[k].action, values[k][state]); e != 0) return e;
    }
    return 0;
}

}  // namespace

void PostEvent(SpriteHandlerState* s, uint32_t code, uint32_t spriteId) {
    if (s->eventQueue == nullptr) {
        s->eventQueue = HandleAlloc(0);
        if (s->eventQueue == nullptr) return;
    }
    SpriteEventRecord event{};
    event.code = code;
    event.spriteId = spriteId;
    if (HandleAppendBytes(&event, s->eventQueue, sizeof event) != 0) return;
    s->eventsQueued = 1;
}

void FreeEventQueue(SpriteHandlerState* s) {
    HandleFree(s->eventQueue);
    s->eventQueue = nullptr;
    s->eventsQueued = 0;
}

void PostIdleEventIfDue(SpriteHandlerState* s, uint32_t inFlags) {
    if (s->eventProc == nullptr || s->idleFrequency == 0xFFFFFFFFu || (inFlags & kMediaIdleNoEvents) != 0 ||
        s->idleEventInProgress) {
        return;
    }
    s->idleEventInProgress = 1;
    const uint32_t now = EventTicksNow();
    if (static_cast<int32_t>(now - s->nextIdleTick) >= 0) {
        PostEvent(s, kIdleEvent, 0);
        s->nextIdleTick = now + s->idleFrequency;
    }
    s->idleEventInProgress = 0;
}

ComponentResult SetEventCallback(SpriteHandlerState* s, SpriteEventProc proc, void* refcon) {
    s->eventProc = proc;
    s->eventRefcon = refcon;
    return 0;
}

ComponentResult DeliverEvents(SpriteHandlerState* s) {
    // The queue is taken off the state before any callback runs: a callback
    // may post events (they wait for the next delivery), remove sprites or
    // deliver again, and none of that may touch the events being delivered.
    Handle queue = s->eventQueue;
    s->eventQueue = nullptr;
    s->eventsQueued = 0;
    if (queue == nullptr) return 0;
    const Size count = HandleGetSize(queue) / static_cast<Size>(sizeof(SpriteEventRecord));
    for (Size i = 0; i < count; ++i) {
        SpriteEventRecord event;
        std::memcpy(&event, *queue + i * sizeof event, sizeof event);
        if (event.code != kIdleEvent) {
            Deliver(s, event);
            continue;
        }
        // 'idle' goes to each sprite there is now; the IDs are taken first,
        // and a sprite a callback removed is passed over.
        const int16_t sprites = s->spriteCount;
        if (sprites <= 0) continue;
        Handle ids = HandleAlloc(static_cast<Size>(sizeof(uint32_t)) * sprites);
        if (ids == nullptr) continue;
        for (int16_t k = 0; k < sprites; ++k) {
            std::memcpy(*ids + k * sizeof(uint32_t), &Records(s)[k + 1].id, sizeof(uint32_t));
        }
        for (int16_t k = 0; k < sprites; ++k) {
            std::memcpy(&event.spriteId, *ids + k * sizeof(uint32_t), sizeof(uint32_t));
            if (FindSprite(s, event.spriteId) != 0) Deliver(s, event);
        }
        HandleFree(ids);
    }
    HandleFree(queue);
    return 0;
}

ComponentResult FindEventActions(SpriteHandlerState* s, const SpriteEventRecord* event, uint32_t spriteId,
                                 AtomContainer* outContainer, Atom* outAtom) {
    if (event == nullptr || outContainer == nullptr || outAtom == nullptr) return ErrBadParameter;
    *outContainer = nullptr;
    *outAtom = 0;
    const OSType code = event->code;
    AtomContainer source = nullptr;
    Atom list = 0;
    bool behaviours = false;
    int16_t eventPosition = 0;
    uint32_t actionsId = 0;
    if (code == kFrameEvent) {
        list = FindTrackList(s, kFrameEvent, 0, false, &source);
    } else if (code == kListEvent) {
        list = FindTrackList(s, kEventAtom, static_cast<AtomID>(kListEvent), true, &source);
    } else {
        eventPosition = FindSprite(s, spriteId);
        if (eventPosition == 0) return 0;
        const uint32_t named = Records(s)[eventPosition].actionSprite;
        actionsId = named != 0 ? named : spriteId;
        const int16_t actionsPosition = FindSprite(s, actionsId);
        if (actionsPosition == 0) return 0;
        list = FindSpriteList(s, actionsId, code, Records(s)[eventPosition].imageIndex, &source);
        if (code == kClickEnd) s->clickSprite = 0;
        if (code == kClick) s->clickSprite = s->currentSprite = spriteId;
        behaviours = Records(s)[actionsPosition].hasBehaviours && code != kKey;
        if (behaviours && s->clickSprite != 0 && s->clickSprite != spriteId) return 0;
    }
    AtomContainer copy = nullptr;
    if (list != 0) {
        if (OSErr e = AtomCopyToNewContainer(source, list, &copy); e != 0) return e;
    } else if (!behaviours) {
        return 0;
    } else if (OSErr e = AtomContainerNew(&copy); e != 0) {
        return e;
    }
    // Without a list the actions go under the new container's root.
    Atom atom = 0;
    AtomNextChildAnyType(copy, kAtomRoot, 0, &atom);
    if (behaviours) {
        if (OSErr e = BehaviourActions(s, eventPosition, actionsId, code, copy, atom); e != 0) {
            AtomContainerFree(copy);
            return e;
        }
    }
    *outContainer = copy;
    *outAtom = atom;
    return 0;
}

void OpenWorldScriptForKeyFrame(SpriteHandlerState* s) {
    AtomContainer key = KeyContainer(s);
    const Atom world = key == nullptr ? 0 : AtomFindChildByIndex(key, kAtomRoot, kWorldAtom, 1, nullptr);
    if (world == 0) return;
    // A component of an earlier key frame is ended first, not left open.
    CloseWorldScript(s);
    s->worldScript = ComponentOpenDefault(kWorldScriptType, kWorldScriptSubType);
    if (s->worldScript == ComponentInstance::None) return;
    WorldScriptEventRecord event{};
    event.movie = s->movie;
    event.code = kWorldEventInit;
    event.track = s->track;
    event.container = key;
    event.atom = world;
    WorldScriptDeliverEvent(s->worldScript, &event);
}

void DeliverWorldScriptEvent(SpriteHandlerState* s, OSType code) {
    if (s->worldScript == ComponentInstance::None) return;
    WorldScriptEventRecord event{};
    event.code = code;
    WorldScriptDeliverEvent(s->worldScript, &event);
}

void CloseWorldScript(SpriteHandlerState* s) {
    if (s->worldScript == ComponentInstance::None) return;
    DeliverWorldScriptEvent(s, kWorldEventClose);
    ComponentClose(s->worldScript);
    s->worldScript = ComponentInstance::None;
}

}  // namespace sprt
