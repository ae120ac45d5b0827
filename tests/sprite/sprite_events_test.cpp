// Sprite events through the handler's requests: the events it queues and
// hands to the event callback, callbacks that change the track while they
// are called, the action lists found for an event, the wired actions made
// from behaviours, and the world-script component's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/movie_hooks.h"
#include "host/world_script_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255}, kGreen{16, 200, 16, 255};
// Given for all four values of a behaviour, this stands for 'none': the behaviour is present in
// the sample but adds no action in any state.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Both images are 4 by 4 and differ in colour. The second is given id 2; the first keeps the
// default id of ImageEntry. Sprites name the images from 1, so index 3 in a test means an image
// that is not there.
std::vector<ImageEntry> TwoImages() {
    std::vector<ImageEntry> images(2);
    images[0].imda = EncodeImage(Picture(4, 4, kRed));
    images[1].imda = EncodeImage(Picture(4, 4, kGreen));
    images[1].id = 2;
    return images;
}

// Each code becomes one action without parameters, in the order given, so a test can compare the
// codes it finds with the list it wrote.
ActionList Actions(std::initializer_list<uint32_t> which) {
    ActionList list;
    for (uint32_t w : which) list.push_back({w, {}});
    return list;
}

// What the event callback was handed.
struct Delivered {
    // The fields are copied out of the record, so the tests never look at the event itself after
    // the callback has returned.
    uint32_t code, spriteId;
    Track track;
};

// The address of the recorder goes to the handler as the refcon and comes back in Proc, so a
// recorder must stay where it is while events can still be delivered.
struct Recorder {
    std::vector<Delivered> events;
    // Runs inside the callback, once, when set.
    std::function<void(const SpriteEventRecord&)> during;
    static ComponentResult Proc(void* refcon, Track track, uint32_t spriteId, const SpriteEventRecord* event) {
        auto* r = static_cast<Recorder*>(refcon);
        EXPECT_EQ(spriteId, event->spriteId);
        // The event is stored before the hook runs. Events delivered from inside the hook
        // therefore come after the one that caused them, and the order in the vector is the order
        // in which the calls began.
        r->events.push_back({event->code, event->spriteId, track});
        if (r->during) {
            // The hook is moved to a local and the member emptied before the call, because the
            // hook may deliver events and so enter Proc again. Otherwise the inner call would run
            // the hook a second time. The explicit null is needed since a moved-from function may
            // still hold something.
            auto during = std::move(r->during);
            r->during = nullptr;
            during(*event);
        }
        return 0;
    }
};

// A failed ASSERT returns from this helper only; the test that called it goes on, with the failure
// recorded.
void Listen(SpritePlayer& player, Recorder* recorder) {
    ASSERT_EQ(player.Send(MediaRequestSetEventCallback, &Recorder::Proc, static_cast<void*>(recorder)), 0);
}

TEST(SpriteEvents, FrameListsPostFrameEventsDeliveredInOrder) {
    SampleExtras frame;
    // The first two samples carry this list and the third carries none, so of the three idles
    // below only the first two post an event.
    frame.frame = Actions({1});
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(TwoImages(), {{1, ShownAt(0, 0, 1)}}, frame), true},
                       {WriteOverride({}, frame), false},
                       {WriteOverride({}, SampleExtras{}), false}});
    SpritePlayer player(movie);
    Recorder recorder;
    Listen(player, &recorder);
    uint32_t out = 0;
    ASSERT_EQ(player.Idle(0, 0, &out), 0);
    EXPECT_NE(out & 0x20, 0u);
    ASSERT_EQ(player.Idle(movie.starts[1], kMediaIdleNoEvents, &out), 0);
    EXPECT_EQ(out & 0x20, 0u);   // queued, but not reported in this form
    ASSERT_EQ(player.Idle(movie.starts[2], 0, &out), 0);
    // This sample has no frame list. The bit is set because the events of the first two samples
    // are still waiting.
    EXPECT_NE(out & 0x20, 0u);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    ASSERT_EQ(recorder.events.size(), 2u);
    for (const Delivered& d : recorder.events) {
        EXPECT_EQ(d.code, FourCharCode("fram"));
        // A frame event belongs to no sprite, so its id is 0. Recorder::Proc has already checked
        // that the id argument and the id in the record agree.
        EXPECT_EQ(d.spriteId, 0u);
        EXPECT_EQ(d.track, movie.track);
    }
    ASSERT_EQ(player.Idle(movie.starts[2] + 1, 0, &out), 0);
    EXPECT_EQ(out & 0x20, 0u);   // delivered: nothing queued
}

TEST(SpriteEvents, SuspendedFrameEventsPostTheHeldFrameWhenResumed) {
    SampleExtras frame;
    frame.frame = Actions({1});
    SpriteMovie movie(8, 8, {{WriteKeyFrame(TwoImages(), {{1, ShownAt(0, 0, 1)}}, frame), true}});
    SpritePlayer player(movie);
    Recorder recorder;
    Listen(player, &recorder);
    // The flag has to be set before the first idle, since that idle is the one that would post the
    // frame event.
    ASSERT_EQ(player.Send(MediaRequestSetModeFlags, uint32_t{1}), 0);
    ASSERT_EQ(player.Idle(0), 0);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    EXPECT_TRUE(recorder.events.empty());
    // Clearing the flag is enough to post the event of the frame already shown: there is no idle
    // between this request and the delivery that hands it over.
    ASSERT_EQ(player.Send(MediaRequestSetModeFlags, uint32_t{0}), 0);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].code, FourCharCode("fram"));
}

// A frequency of 0 gives an 'idle' event at every ordinary idle. Tests that count events and do
// not want these take the default Settings, with which none are seen.
Settings IdleEvery(uint32_t ticks) {
    Settings s;
    s.idleFrequency = ticks;
    return s;
}

TEST(SpriteEvents, AnIdleEventGoesToEverySprite) {
    // Sprites 6 and 9 are given no properties at all and still have to hear the event.
    SpriteMovie movie(8, 8, {{WriteKeyFrame(TwoImages(), {{5, ShownAt(0, 0, 1)}, {6, {}}, {9, {}}}), true}}, IdleEvery(10));
    SpritePlayer player(movie);
    Recorder recorder;
    Listen(player, &recorder);
    host::SetTicks(1000);
    ASSERT_EQ(player.Idle(0), 0);
    ASSERT_EQ(player.Idle(1), 0);   // not due yet: one event
    // 1010 - 1000 = 10 ticks, just the frequency, so the second event is due at exactly the limit.
    // Two events for three sprites make the six deliveries expected below, in the order of the
    // sprites in the key frame.
    host::SetTicks(1010);
    ASSERT_EQ(player.Idle(2), 0);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    // Done before the checks, because a failed ASSERT returns at once and would leave the fixed
    // tick count to the tests that follow.
    host::SetTicks(-1);
    ASSERT_EQ(recorder.events.size(), 6u);
    const uint32_t ids[] = {5, 6, 9, 5, 6, 9};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(recorder.events[i].code, FourCharCode("idle"));
        EXPECT_EQ(recorder.events[i].spriteId, ids[i]);
    }
}

// An input table whose input 1 posts 'evnt' codes for sprite 9.
class EventInputTable {
public:
    EventInputTable() {
        AtomContainerNew(&c);
        Atom in = 0;
        // The input atom is made without data so that it can hold children; its place comes back
        // in the last argument and is the parent of the two atoms below.
        AtomInsertChild(c, kAtomRoot, kInputAtomType, 1, 0, 0, nullptr, &in);
        Bytes kind, object;
        // Atom data is big-endian whatever the host is, so both values go through PutBig32 and are
        // four bytes long.
        PutBig32(kind, kInputKindEvent);
        PutBig32(object, 9);
        AtomInsertChild(c, in, kInputKindAtomType, 1, 0, 4, kind.data(), nullptr);
        AtomInsertChild(c, in, kInputObjectAtomType, 1, 0, 4, object.data(), nullptr);
    }
    ~EventInputTable() { AtomContainerFree(c); }
    // The object owns the container and frees it in its destructor, so it must not be copied.
    AtomContainer c = nullptr;
};

// The four bytes are passed as they lie in memory, in the host's order, unlike the big-endian data
// of the table. They belong to the parameter, so the pointer holds only until this function
// returns.
ComponentResult DeliverEventCode(SpritePlayer& player, uint32_t code) {
    return player.Send(MediaRequestDeliverInput, int32_t{1}, uint32_t{1}, Handle{nullptr},
                       static_cast<const void*>(&code), uint32_t{4}, static_cast<const InputCompletion*>(nullptr),
                       uintptr_t{0}, uintptr_t{0});
}

TEST(SpriteEvents, CallbacksThatRemoveSpritesOrPostEventsLeaveNothingStaleAndLoseNothing) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(TwoImages(), {{5, ShownAt(0, 0, 1)}, {6, {}}, {9, {}}}), true}}, IdleEvery(0));
    SpritePlayer player(movie);
    EventInputTable table;
    ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
    Recorder recorder;
    Listen(player, &recorder);
    ASSERT_EQ(player.Idle(0), 0);   // posts 'idle'
    // At the first sprite's idle: remove itself and the next sprite, post a
    // new event, and deliver again from inside the delivery.
    recorder.during = [&](const SpriteEventRecord& event) {
        EXPECT_EQ(player.Send(SpriteRequestRemoveSprite, event.spriteId), 0);
        EXPECT_EQ(player.Send(SpriteRequestRemoveSprite, uint32_t{6}), 0);
        EXPECT_EQ(DeliverEventCode(player, FourCharCode("ping")), 0);
        // This enters delivery again while the outer one still has sprites to visit. The
        // recorder's hook is empty by now, so the inner call only records 'ping'. The outer
        // delivery then has to go on with sprite 9 and pass over the removed sprite 6.
        EXPECT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    };
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    // 5 (which removed 5 and 6), the event posted inside (delivered by the
    // inner delivery), then 9; 6 was gone.
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0].spriteId, 5u);
    EXPECT_EQ(recorder.events[1].code, FourCharCode("ping"));
    EXPECT_EQ(recorder.events[1].spriteId, 9u);
    EXPECT_EQ(recorder.events[2].code, FourCharCode("idle"));
    EXPECT_EQ(recorder.events[2].spriteId, 9u);
    // An event posted inside the last delivery waits for the next one.
    recorder.events.clear();
    // Unlike the first hook, this one does not deliver, so 'pong' stays in the queue when the
    // delivery of 'ring' ends.
    recorder.during = [&](const SpriteEventRecord&) {
        EXPECT_EQ(DeliverEventCode(player, FourCharCode("pong")), 0);
    };
    // The code must differ from the 'ping' sent before, because an event input that gets the same
    // code again posts nothing. 'pong' differs from 'ring' for the same reason.
    ASSERT_EQ(DeliverEventCode(player, FourCharCode("ring")), 0);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    ASSERT_EQ(recorder.events.size(), 1u);
    uint32_t out = 0;
    ASSERT_EQ(player.Idle(1, 0, &out), 0);
    EXPECT_NE(out & 0x20, 0u);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    // The vector was not cleared, so this is 'ring' plus two new events. 'pong' was queued before
    // the idle and comes first. The 'idle' event gives only one entry, since sprite 9 is the only
    // one left.
    ASSERT_EQ(recorder.events.size(), 3u);   // then this idle's 'idle' event
    EXPECT_EQ(recorder.events[1].code, FourCharCode("pong"));
    EXPECT_EQ(recorder.events[2].code, FourCharCode("idle"));
}

TEST(SpriteEvents, AnEventInputPostsACodeOnceUntilItChanges) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(TwoImages(), {{9, {}}}), true}});
    SpritePlayer player(movie);
    EventInputTable table;
    ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
    Recorder recorder;
    Listen(player, &recorder);
    // The key frame is loaded here, so sprite 9 exists when the codes arrive.
    ASSERT_EQ(player.Idle(0), 0);
    for (uint32_t code : {FourCharCode("ping"), FourCharCode("ping"), FourCharCode("pong")}) {
        ASSERT_EQ(DeliverEventCode(player, code), 0);
    }
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    // Three codes were sent but two events come out: the second 'ping' equals the stored code and
    // is dropped, and 'pong' changes it.
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].code, FourCharCode("ping"));
    EXPECT_EQ(recorder.events[1].code, FourCharCode("pong"));
    // The sprites of a rebuilt key frame get the stored code posted again.
    ASSERT_EQ(player.Send(MediaRequestPropertiesChanged), 0);
    ASSERT_EQ(player.Idle(1), 0);
    ASSERT_EQ(player.Send(MediaRequestDeliverEvents), 0);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[2].code, FourCharCode("pong"));
    EXPECT_EQ(recorder.events[2].spriteId, 9u);
}

// ---- Event actions ------------------------------------------------------------------

// The 'whic' codes of the actions under an atom, in order.
std::vector<uint32_t> ActionCodes(AtomContainer c, Atom list) {
    std::vector<uint32_t> codes;
    const int16_t n = AtomCountChildrenOfType(c, list, FourCharCode("actn"));
    // Child indexes start at 1, so the loop runs up to and including the count. A list without
    // actions gives an empty vector.
    for (int16_t i = 1; i <= n; ++i) {
        const Atom actn = AtomFindChildByIndex(c, list, FourCharCode("actn"), i, nullptr);
        const Atom which = AtomFindChildByIndex(c, actn, FourCharCode("whic"), 1, nullptr);
        // Zeroed so that a read that fills nothing gives code 0 rather than stray bytes.
        uint8_t b[4] = {};
        AtomCopyDataRange(c, which, 0, 4, b, nullptr);
        // The code is put together from the high byte down, as in the container: bytes 0, 0, 12, 1
        // give 12 * 256 + 1 = 3073.
        codes.push_back(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    }
    return codes;
}

// When the request fails only the result is filled in; the other fields keep their defaults, so
// the list flag is false and both vectors are empty. An empty list is different: there the flag is
// true and only the codes are empty.
struct Found {
    ComponentResult result = 0;
    bool list = false;
    std::vector<uint32_t> codes;
    Bytes bytes;   // the whole container
};

Found FindActions(SpritePlayer& player, uint32_t code, uint32_t spriteId, int16_t request = 0x548) {
    SpriteEventRecord event{};
    event.code = code;
    event.spriteId = spriteId;
    // Both outputs start with values that no answer would give. If the handler finds no list it
    // has to write null and 0 itself, and the checks below would notice if it left them alone.
    AtomContainer c = reinterpret_cast<AtomContainer>(uintptr_t{1});
    Atom atom = 77;
    Found f;
    f.result = player.Send(request, &event, spriteId, &c, &atom);
    // This return must come before the container is looked at, since after an error the pointer
    // may still be the made-up value 1.
    if (f.result != 0) return f;
    f.list = c != nullptr;
    if (c != nullptr) {
        f.codes = ActionCodes(c, atom);
        f.bytes.assign(*c, *c + HandleGetSize(c));
        // The container that comes back belongs to the caller. It is freed only after its codes
        // and bytes have been copied into the result.
        AtomContainerFree(c);
    } else {
        EXPECT_EQ(atom, 0);
    }
    return f;
}

TEST(SpriteEventActions, ListsComeFromTheOverrideSampleThenTheKeyFrame) {
    SpriteEntry one{1, ShownAt(0, 0, 1)};
    // The 'clik' event has a list for image 1, a list for image 2 and the separate list {100}. The
    // sprites that use it show image 1 or 2, so {100} must never be the answer here.
    one.events.push_back({FourCharCode("clik"), {}, {{1, Actions({101})}, {2, Actions({102})}}, Actions({100})});
    one.events.push_back({FourCharCode("trig"), Actions({7, 8}), {}, {}});
    SpriteProps usesOne = ShownAt(4, 0, 2);
    // Sprite 2 shows image 2 but borrows the lists of sprite 1. The lender gives the lists and the
    // borrower's own image chooses among them, hence 102 and not 101.
    usesOne.actionSprite = 1;
    SpriteProps usesNobody = ShownAt(4, 4, 2);
    // No sprite has id 42, and the answer is then no list rather than an error.
    usesNobody.actionSprite = 42;
    SampleExtras keyExtras;
    keyExtras.frame = Actions({1});
    keyExtras.list = Actions({2, 3});
    SampleExtras overrideExtras;
    overrideExtras.frame = Actions({11});
    SpriteEntry overrideOne{1, {}};
    overrideOne.events.push_back({FourCharCode("trig"), Actions({9}), {}, {}});
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(TwoImages(), {one, {2, usesOne}, {3, usesNobody}, {4, ShownAt(0, 4, 3)}}, keyExtras), true},
                       {WriteOverride({overrideOne}, overrideExtras), false}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    struct Case {
        uint32_t code, sprite;
        bool list;
        std::vector<uint32_t> codes;
    } atKey[] = {
        {FourCharCode("fram"), 0, true, {1}},
        {FourCharCode("list"), 0, true, {2, 3}},
        {FourCharCode("clik"), 1, true, {101}},   // by the image it shows
        {FourCharCode("clik"), 2, true, {102}},   // sprite 1's lists, with sprite 2's image
        {FourCharCode("trig"), 1, true, {7, 8}},  // the event atom itself
        {FourCharCode("entr"), 1, false, {}},
        {FourCharCode("clik"), 3, false, {}},     // its action sprite does not exist
        {FourCharCode("clik"), 4, false, {}},     // no lists of its own
        {FourCharCode("clik"), 99, false, {}},
    };
    for (const Case& c : atKey) {
        // The letters of the code are printed from memory, so on a little-endian machine 'clik'
        // shows as 'kilc' in a failure message.
        SCOPED_TRACE(testing::Message() << c.sprite << " " << std::string(reinterpret_cast<const char*>(&c.code), 4));
        const Found f = FindActions(player, c.code, c.sprite);
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.list, c.list);
        EXPECT_EQ(f.codes, c.codes);
    }
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    // In the override sample each event is looked up on its own. 'fram' and 'trig' are there, so
    // {11} and {9} replace the key frame's {1} and {7, 8} completely. 'list' and 'clik' are not,
    // so the key frame still answers for them.
    EXPECT_EQ(FindActions(player, FourCharCode("fram"), 0).codes, std::vector<uint32_t>{11});
    EXPECT_EQ(FindActions(player, FourCharCode("list"), 0).codes, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(FindActions(player, FourCharCode("trig"), 1, SpriteRequestFindEventActions).codes,
              std::vector<uint32_t>{9});
    EXPECT_EQ(FindActions(player, FourCharCode("clik"), 1).codes, std::vector<uint32_t>{101});
    AtomContainer c = nullptr;
    Atom a = 0;
    EXPECT_EQ(player.Send(MediaRequestGetEventActions, static_cast<SpriteEventRecord*>(nullptr), uint32_t{1}, &c, &a),
              ErrBadParameter);
}

// ---- Behaviours -----------------------------------------------------------------------

// An atom container written byte by byte, as the format has it: a header
// {u32 total, 'vmac', u16 root child count, u16 0}, then atoms {u32 size,
// u32 type, u32 id, u16 child count, u16 0} with their data or children.
struct Node {
    // A node has either data or children: when there are children, Serialise leaves the data out.
    uint32_t type;
    uint32_t id;
    Bytes data;
    std::vector<Node> children;
};
Bytes Serialise(const Node& n) {
    Bytes body;
    if (n.children.empty()) {
        body = n.data;
    } else {
        for (const Node& c : n.children) {
            const Bytes b = Serialise(c);
            body.insert(body.end(), b.begin(), b.end());
        }
    }
    Bytes out;
    // The size counts the header of 16 bytes as well as the body. A leaf with four bytes of data
    // is 20 long, and a parent that holds only that leaf is 36.
    PutBig32(out, uint32_t(16 + body.size()));
    PutBig32(out, n.type);
    PutBig32(out, n.id);
    PutBig16(out, uint16_t(n.children.size()));
    PutBig16(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes Container(const std::vector<Node>& roots) {
    Bytes body;
    for (const Node& r : roots) {
        const Bytes b = Serialise(r);
        body.insert(body.end(), b.begin(), b.end());
    }
    Bytes out;
    // The container header is 12 bytes and is part of the total, so a container without atoms has
    // a total of 12. The count after the signature is that of the roots alone, not of the atoms
    // below them.
    PutBig32(out, uint32_t(12 + body.size()));
    PutBig32(out, FourCharCode("vmac"));
    PutBig16(out, uint16_t(roots.size()));
    PutBig16(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes Big32(uint32_t v) {
    Bytes b;
    PutBig32(b, v);
    return b;
}
Bytes Big16(uint16_t v) {
    Bytes b;
    PutBig16(b, v);
    return b;
}

// Passing nullopt leaves that behaviour out of the sprite, while four values of kNone write it
// with nothing to choose. The sprite always shows image 1, and x lets a test put two of them side
// by side.
SpriteEntry WithBehaviours(uint32_t id, std::optional<BehaviourValues> image, std::optional<BehaviourValues> cursor,
                           std::optional<BehaviourValues> status, int x = 0) {
    SpriteEntry e{id, ShownAt(x, 0, 1)};
    e.behaviours = Behaviours{image, cursor, status};
    return e;
}

TEST(SpriteBehaviours, ActionsAreMadeByteForByteForTheStateOfTheEvent) {
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(TwoImages(), {WithBehaviours(1, BehaviourValues{10, 11, 12, 13}, std::nullopt,
                                                                   BehaviourValues{20, 21, 22, 23})}),
                        true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    // 'entr' without a list: the actions of state 1 under the root of a new
    // container, the status text first (each goes in front).
    const Found f = FindActions(player, FourCharCode("entr"), 1);
    ASSERT_EQ(f.result, 0);
    const Node status{FourCharCode("actn"), 2, {},
                      {{FourCharCode("whic"), 1, Big32(6153), {}},
                       {FourCharCode("parm"), 1, {}, {{3079, 1, {}, {{FourCharCode("parm"), 1, Big32(21), {}}}}}},
                       {FourCharCode("parm"), 2, Big32(2), {}}}};
    const Node image{FourCharCode("actn"), 1, {},
                     {{FourCharCode("whic"), 1, Big32(3073), {}}, {FourCharCode("parm"), 1, Big16(11), {}}}};
    // The whole container is compared, so sizes, ids, counts and order must all be right. The
    // status action is 16 + 20 + 52 + 20 = 108 bytes and the image action 16 + 20 + 18 = 54, which
    // makes 12 + 108 + 54 = 174 in all.
    EXPECT_EQ(f.bytes, Container({status, image}));
}

TEST(SpriteBehaviours, EnterClickExitAndClickEndUseStatesOneTwoThreeAndZero) {
    SpriteEntry listed = WithBehaviours(1, BehaviourValues{100, 101, 102, 103}, BehaviourValues{kNone, kNone, kNone, kNone},
                                        std::nullopt);
    // The sprite has its own list for 'exit', so the made action has to be put in front of it:
    // 3073 first, then 55.
    listed.events.push_back({FourCharCode("exit"), Actions({55}), {}, {}});
    SpriteMovie movie(8, 8, {{WriteKeyFrame(TwoImages(), {listed}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    struct Step {
        uint32_t code;
        std::vector<uint32_t> codes;
    } steps[] = {
        {FourCharCode("entr"), {3073}}, {FourCharCode("clik"), {3073}}, {FourCharCode("exit"), {3073, 55}},
        {FourCharCode("cend"), {3073}}, {FourCharCode("key "), {}},     {FourCharCode("trig"), {3073}},
    };
    // These are the image values expected at each step, and 0 means that none is looked for. The
    // steps depend on their order: 'cend' gives 100, the value of state 0, because 'exit' came
    // before it.
    const uint16_t images[] = {101, 102, 103, 100, 0, 101};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Found f = FindActions(player, steps[i].code, 1);
        ASSERT_EQ(f.result, 0);
        EXPECT_EQ(f.codes, steps[i].codes);   // the cursor's values are all 'none'
        if (images[i] != 0) {
            const Bytes parm = Big16(images[i]);
            // This only asks whether the two bytes occur somewhere in the container, for example 0
            // and 101 for the first step. The test above checks their exact place.
            EXPECT_NE(std::search(f.bytes.begin(), f.bytes.end(), parm.begin(), parm.end()), f.bytes.end());
        }
    }
    // Inside, the end of a click chooses no state.
    EXPECT_TRUE(FindActions(player, FourCharCode("entr"), 1).list);
    EXPECT_TRUE(FindActions(player, FourCharCode("clik"), 1).list);
    const Found end = FindActions(player, FourCharCode("cend"), 1);
    // With no 'exit' before it, 'cend' still answers with a container, but one without actions.
    EXPECT_TRUE(end.list);
    EXPECT_TRUE(end.codes.empty());
}

TEST(SpriteBehaviours, AClickTrackedByAnotherSpriteSuppressesTheirActionsUntilItEnds) {
    const BehaviourValues values{1, 2, 3, 4};
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(TwoImages(), {WithBehaviours(1, values, std::nullopt, std::nullopt),
                                                    WithBehaviours(2, values, std::nullopt, std::nullopt, 4)}),
                        true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    // Asking for actions also changes state, so the order of these calls matters: the 'clik' makes
    // sprite 1 the one that tracks the click, and only its 'cend' or its removal ends that.
    EXPECT_TRUE(FindActions(player, FourCharCode("clik"), 1).list);
    EXPECT_FALSE(FindActions(player, FourCharCode("entr"), 2).list);
    EXPECT_TRUE(FindActions(player, FourCharCode("cend"), 1).list);
    EXPECT_TRUE(FindActions(player, FourCharCode("entr"), 2).list);
    // A sprite removed while it tracks a click tracks it no longer.
    EXPECT_TRUE(FindActions(player, FourCharCode("clik"), 1).list);
    ASSERT_EQ(player.Send(SpriteRequestRemoveSprite, uint32_t{1}), 0);
    // Without the removal this would be refused in the same way as the 'entr' of sprite 2 above.
    EXPECT_TRUE(FindActions(player, FourCharCode("exit"), 2).list);
    EXPECT_FALSE(FindActions(player, FourCharCode("clik"), 1).list);
}

TEST(SpriteBehaviours, AnUnreadableBehaviourIsAnsweredAndLeavesNothingBehind) {
    SpriteEntry empty{1, ShownAt(0, 0, 1)};
    empty.behaviours = Behaviours{};
    SpriteEntry cut{2, ShownAt(4, 0, 1)};
    cut.behaviours = Behaviours{};
    cut.behaviours->imageBytes = Bytes(8, 0);   // 'imag' of 8 bytes rather than 16
    SpriteMovie movie(8, 8, {{WriteKeyFrame(TwoImages(), {empty, cut}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    const Found none = FindActions(player, FourCharCode("entr"), 1);
    EXPECT_TRUE(none.list);   // behaviours without values: an empty container
    EXPECT_TRUE(none.codes.empty());
    const Found broken = FindActions(player, FourCharCode("entr"), 2);
    EXPECT_NE(broken.result, 0);
    // FindActions returns at the error without looking at the container, so the flag keeps its
    // default here.
    EXPECT_FALSE(broken.list);
}

// ---- The world-script component ----------------------------------------------------------

TEST(SpriteWorldScript, HearsInitEveryIdleButTheProcessingOnesAndClose) {
    SampleExtras world;
    world.world = true;
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(TwoImages(), {{1, ShownAt(0, 0, 1)}}, world), true},
                       {WriteKeyFrame(TwoImages(), {{1, ShownAt(0, 0, 1)}}, world), true}});
    // Events that earlier tests left in the host are thrown away, so the list taken at the end
    // holds only those of this movie.
    host::TakeWorldScriptEvents();
    const int live = host::LiveWorldScriptCount();
    {
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        ASSERT_EQ(player.Idle(1, kMediaIdleNoDraw), 0);
        ASSERT_EQ(player.Idle(2, 0x20), 0);
        // Leaving the track sends one more 'idle' and then 'clos', so the key frame that follows
        // has to start again with 'init'.
        ASSERT_EQ(player.Idle(-1), 0);
        ASSERT_EQ(player.Idle(movie.starts[1]), 0);   // a second key frame with its own
        // Only one more than before the player was made: the component of the first key frame was
        // closed before that of the second was opened.
        EXPECT_EQ(host::LiveWorldScriptCount(), live + 1);
    }
    EXPECT_EQ(host::LiveWorldScriptCount(), live);
    // Taken after the player is gone, because the last 'clos' is sent when it is destroyed.
    const auto events = host::TakeWorldScriptEvents();
    std::vector<std::string> codes;
    for (const auto& e : events) codes.push_back(std::string{char(e.code >> 24), char(e.code >> 16), char(e.code >> 8), char(e.code)});
    EXPECT_EQ(codes, (std::vector<std::string>{"init", "idle", "idle", "clos", "init", "idle", "clos"}))
        << "the 0x800 and 0x20 idles are not heard; leaving the track is";
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].movie, movie.movie);
    EXPECT_EQ(events[0].track, movie.track);
    EXPECT_TRUE(events[0].hasContainer);
    EXPECT_EQ(events[0].atomType, FourCharCode("Wrld"));
    // Only 'init' is checked to bring the container of the sample; the 'idle' after it comes
    // without one.
    EXPECT_FALSE(events[1].hasContainer);
}

}  // namespace
