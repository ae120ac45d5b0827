// The sprite track and its sprites as scriptable objects: messages to the
// track (request -16) that count, create, delete and resolve sprites with
// every specifier form, property messages to the track and to sprites
// through their tokens, the area properties with fitting, and tokens that
// survive rebuilds but never reach another sprite that took the same ID.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/memory_hooks.h"
#include "host/scripting_hooks.h"
#include "host/sprite_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "platform/scripting.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;
using host::ScriptParamRecord;

constexpr Rgba8 kRed{200, 16, 16, 255}, kGreen{16, 200, 16, 255};
constexpr OSType kSprt = FourCharCode("sprt");
// The code for an index or a name that matches no sprite. An unknown ID in a specifier is answered
// with ErrBadParameter instead, and a request or a deletion for a sprite that is gone answers
// -2069, so the three must not be merged.
constexpr ComponentResult ErrNoSuchSpriteCode = -2067;

// A message that goes when the test is done with it.
struct Message {
    // Owned by this object and disposed in the destructor. Copying is deleted because two copies
    // would dispose the same message twice.
    ScriptMessage m;
    Message(OSType c, OSType id) : m(host::NewScriptMessage(c, id)) {}
    ~Message() { host::DisposeScriptMessage(m); }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    // The type code and the C++ type of the value are independent: the length comes from T. A test
    // that needs a 16-bit value must therefore pass int16_t{5}, not 5, and a test can send too
    // short a value on purpose. Returning the message lets calls be chained.
    template <class T>
    Message& With(OSType key, OSType type, const T& value) {
        EXPECT_EQ(host::AddScriptValue(m, key, type, value), 0);
        return *this;
    }
    // The property specifier is two 32-bit codes in one 8-byte parameter, the property's class
    // first and its ID second. Swapping them would name another property.
    Message& Property(OSType c, OSType id) {
        const uint32_t pair[2] = {c, id};
        EXPECT_EQ(host::AddScriptParam(m, FourCharCode("pspc"), FourCharCode("pspc"), pair, 8), 0);
        return *this;
    }
    // The lookup's own answer is not checked here, so callers look at the message's result code
    // first, or at the type and bytes of the record.
    ScriptParamRecord Result() const {
        ScriptParamRecord r;
        host::ScriptMessageFindParam(m, FourCharCode("rslt"), &r);
        return r;
    }
    template <class T>
    T Value() const {
        // Zeroed first, so that a test that goes on after a failed read compares against a fixed
        // value and not against garbage.
        T v{};
        EXPECT_TRUE(host::ScriptMessageParamValue(m, FourCharCode("rslt"), &v));
        return v;
    }
};

// Sends through the component call and checks how the message was completed. Since the completion
// count must be exactly 1 afterwards, a message is good for one sending; tests that ask the same
// thing twice build a second message.
ComponentResult ToTrack(SpritePlayer& p, Message& m) {
    const ComponentResult r = ComponentObjectMessage(p.handler, m.m, 0);
    // Every message is completed once, with the answer.
    EXPECT_EQ(host::ScriptMessageCompletionCount(m.m), 1);
    EXPECT_EQ(host::ScriptMessageCompletionResult(m.m), r);
    return r;
}
// Goes through the token lookup instead of the component, so a dead token is answered with
// ErrBadScriptToken before a sprite is touched. It takes the track's token as well, and unlike
// ToTrack it checks no completion.
ComponentResult ToSprite(ScriptObjectToken token, Message& m) { return host::SendScriptMessageToToken(token, m.m); }

// Resolves a sprite by a specifier form; None when the answer is an error.
ScriptObjectToken Resolve(SpritePlayer& p, OSType form, int32_t value, ComponentResult* result = nullptr) {
    Message m(FourCharCode("kids"), form);
    // The value travels as a 32-bit long whatever the form is. For an ID it is the sprite's ID;
    // for 'indx' it is a position from 1 or a four-character code such as 'firs' cast to int32_t.
    m.With(FourCharCode("clas"), FourCharCode("code"), kSprt).With(FourCharCode("valu"), FourCharCode("long"), value);
    const ComponentResult r = ToTrack(p, m);
    // Stored before the early return, because None alone doesn't tell the caller which error the
    // track gave.
    if (result != nullptr) *result = r;
    if (r != 0) return ScriptObjectToken::None;
    return static_cast<ScriptObjectToken>(m.Value<uint32_t>());
}
ScriptObjectToken ResolveName(SpritePlayer& p, const std::string& name, ComponentResult* result = nullptr) {
    Message m(FourCharCode("kids"), FourCharCode("name"));
    m.With(FourCharCode("clas"), FourCharCode("code"), kSprt);
    // The length counts the terminating zero, so "twenty" goes out as 7 bytes.
    EXPECT_EQ(host::AddScriptParam(m.m, FourCharCode("valu"), FourCharCode("cstr"), name.c_str(), Size(name.size() + 1)), 0);
    const ComponentResult r = ToTrack(p, m);
    if (result != nullptr) *result = r;
    return r != 0 ? ScriptObjectToken::None : static_cast<ScriptObjectToken>(m.Value<uint32_t>());
}

// Gets a property of a sprite through its token.
ComponentResult GetOf(ScriptObjectToken token, OSType c, OSType id, ScriptParamRecord* out) {
    Message m(FourCharCode("prop"), FourCharCode("get "));
    m.Property(c, id);
    const ComponentResult r = ToSprite(token, m);
    // Copied out while m still exists; the message is disposed when this function returns. The
    // copy is made on errors too, so the answer code decides whether the record means something.
    if (out != nullptr) *out = m.Result();
    return r;
}
// Gets a property and checks the answer, the type code and the length before it copies the bytes.
// On a wrong length the test fails and the zeroed value comes back, so the copy can't run past the
// record. T and the type code have to agree, for example int16_t with 'shor'.
template <class T>
T ValueOf(ScriptObjectToken token, OSType c, OSType id, OSType type) {
    ScriptParamRecord r;
    EXPECT_EQ(GetOf(token, c, id, &r), 0) << std::string(reinterpret_cast<const char*>(&id), 4);
    EXPECT_EQ(r.type, type);
    T v{};
    EXPECT_EQ(r.bytes.size(), sizeof v);
    if (r.bytes.size() == sizeof v) std::memcpy(&v, r.bytes.data(), sizeof v);
    return v;
}
// Sets a property and hands back the bare answer without checking it, so the same helper serves
// the tests that expect a refusal. The type is passed through unchecked for the same reason.
template <class T>
ComponentResult SetOf(ScriptObjectToken token, OSType c, OSType id, OSType type, const T& value) {
    Message m(FourCharCode("prop"), FourCharCode("set "));
    m.Property(c, id).With(FourCharCode("data"), type, value);
    return ToSprite(token, m);
}

// Builds a Pascal string: one length byte, then the characters, with no zero at the end. "ten"
// becomes 3, 't', 'e', 'n', and an empty text becomes the single byte 0. The length byte limits a
// name to 255 characters.
Bytes Name(const std::string& text) {
    Bytes b(text.size() + 1);
    b[0] = uint8_t(text.size());
    for (size_t i = 0; i < text.size(); ++i) b[i + 1] = uint8_t(text[i]);
    return b;
}

// A visible sprite on layer 2. Image indexes count from 1, so the default shows the first image
// and 2 the second. The tests rely on visible 1 and layer 2 as the values they read back before
// changing them.
SpriteEntry Shown(uint32_t id, int x, int y, const std::string& name, int16_t image = 1) {
    SpriteProps p;
    p.matrix = Place(x, y);
    p.visible = 1;
    p.imageIndex = image;
    p.layer = 2;
    SpriteEntry e{id, p};
    e.name = Name(name);
    return e;
}

// The two images differ in size as well as colour: 2x2 red and 4x2 green. Sprite 20 uses the
// first, which is where the 2x2 bounds in the area tests come from.
std::vector<ImageEntry> TwoImages() {
    ImageEntry a, b;
    a.imda = EncodeImage(Blocks(2, 2, {kRed}));
    b.imda = EncodeImage(Blocks(4, 2, {kGreen}));
    b.id = 2;
    return {a, b};
}

// Four sprites whose IDs are not 1..4.
Bytes FourSprites() {
    // Positions 1 to 4 and IDs 10 to 40 don't overlap, so an answer that mixes up index and ID
    // can't pass. The capital in "Twenty" is needed by the name lookup that ignores case, and ID 5
    // is left free for a created sprite.
    return WriteKeyFrame(TwoImages(), {Shown(10, 0, 0, "ten"), Shown(20, 3, 4, "Twenty"), Shown(30, 8, 8, "thirty", 2),
                                       Shown(40, 1, 9, "forty")});
}

class SpriteObjects : public ::testing::Test {
protected:
    // Two key frames with the same sprites, 10 time units each, so time 10 enters the second one.
    // The movie is declared before the player because members are built in this order and the
    // player is built from it; they are destroyed in reverse.
    SpriteMovie movie{32, 32, {{FourSprites(), true, 10}, {FourSprites(), true, 10}}};
    SpritePlayer player{movie};
    // The first idle builds the sprites from the key frame. A failed assertion here keeps the test
    // bodies from running against a track without sprites.
    void SetUp() override { ASSERT_EQ(player.Idle(0), 0); }
};

TEST_F(SpriteObjects, CountingChildren) {
    Message count(FourCharCode("kids"), FourCharCode("cont"));
    count.With(FourCharCode("clas"), FourCharCode("code"), kSprt);
    ASSERT_EQ(ToTrack(player, count), 0);
    EXPECT_EQ(count.Result().type, FourCharCode("shor"));
    EXPECT_EQ(count.Value<int16_t>(), 4);
    // The key frame does hold images, yet the track counts sprites alone as its children and
    // refuses another class rather than answering 0.
    Message images(FourCharCode("kids"), FourCharCode("cont"));
    images.With(FourCharCode("clas"), FourCharCode("code"), FourCharCode("imag"));
    EXPECT_EQ(ToTrack(player, images), ErrWrongElementClass);
}

TEST_F(SpriteObjects, EverySpecifierForm) {
    // Turns a failed resolve into 0, an ID that no sprite here has, so the comparison fails with a
    // readable value and no message is sent to the None token.
    const auto idOf = [](ScriptObjectToken t) {
        return t == ScriptObjectToken::None ? 0u : ValueOf<uint32_t>(t, FourCharCode("nrml"), FourCharCode("ID  "), FourCharCode("long"));
    };
    EXPECT_EQ(idOf(Resolve(player, FourCharCode("ID  "), 30)), 30u);
    EXPECT_EQ(idOf(Resolve(player, FourCharCode("indx"), 2)), 20u);
    EXPECT_EQ(idOf(Resolve(player, FourCharCode("indx"), int32_t(FourCharCode("firs")))), 10u);
    EXPECT_EQ(idOf(Resolve(player, FourCharCode("indx"), int32_t(FourCharCode("last")))), 40u);
    // (count + 1) / 2 of four sprites is the second.
    EXPECT_EQ(idOf(Resolve(player, FourCharCode("indx"), int32_t(FourCharCode("midd")))), 20u);
    // The eight draws check that the choice stays among the four sprites. They don't check that
    // the draws differ, which chance could not promise.
    for (int i = 0; i < 8; ++i) {
        const uint32_t any = idOf(Resolve(player, FourCharCode("indx"), int32_t(FourCharCode("any "))));
        EXPECT_TRUE(any == 10 || any == 20 || any == 30 || any == 40) << any;
    }
    // Names compare without regard to case.
    EXPECT_EQ(idOf(ResolveName(player, "twenty")), 20u);
    EXPECT_EQ(idOf(ResolveName(player, "forty")), 40u);

    ComponentResult r = 0;
    // With four sprites the valid positions are 1 to 4. The calls below try one past the end and
    // one before the start, since 0 is not a way to say the first.
    Resolve(player, FourCharCode("indx"), 5, &r);
    EXPECT_EQ(r, ErrNoSuchSpriteCode);
    Resolve(player, FourCharCode("indx"), 0, &r);
    EXPECT_EQ(r, ErrNoSuchSpriteCode);
    ResolveName(player, "fifty", &r);
    EXPECT_EQ(r, ErrNoSuchSpriteCode);
    // A missing ID gets another code than a missing index or name.
    Resolve(player, FourCharCode("ID  "), 99, &r);
    EXPECT_EQ(r, ErrBadParameter);
    // Relative and similar forms are refused by the form itself; the value 1 is a valid position
    // and so can't be the reason.
    for (OSType form : {FourCharCode("next"), FourCharCode("prev"), FourCharCode("rele")}) {
        Resolve(player, form, 1, &r);
        EXPECT_EQ(r, ErrUnsupportedSpecifier);
    }
    // 10 is the ID of an existing sprite, so the error can only come from the class, not from a
    // failed lookup.
    Message images(FourCharCode("kids"), FourCharCode("ID  "));
    images.With(FourCharCode("clas"), FourCharCode("code"), FourCharCode("imag"))
        .With(FourCharCode("valu"), FourCharCode("long"), int32_t{10});
    EXPECT_EQ(ToTrack(player, images), ErrWrongElementClass);
}

TEST_F(SpriteObjects, TheMiddleOfFiveSpritesIsTheThird) {
    Message create(FourCharCode("kids"), FourCharCode("brth"));
    create.With(FourCharCode("clas"), FourCharCode("code"), kSprt);
    ASSERT_EQ(ToTrack(player, create), 0);
    // Five sprites give (5 + 1) / 2 = 3. The created sprite has ID 5 but stands behind the others:
    // sorted by ID it would come first, and the third would be 20 instead of 30.
    const ScriptObjectToken middle = Resolve(player, FourCharCode("indx"), int32_t(FourCharCode("midd")));
    EXPECT_EQ(ValueOf<uint32_t>(middle, FourCharCode("nrml"), FourCharCode("ID  "), FourCharCode("long")), 30u);
}

// A token belongs to the sprite and not to the question asked. The ID and the position of the same
// sprite lead to one token, and the sprite reports that token as its own 'tokn' property, so
// scripts can compare tokens to compare sprites.
TEST_F(SpriteObjects, ResolvingTwiceAnswersTheSameToken) {
    const ScriptObjectToken a = Resolve(player, FourCharCode("ID  "), 20);
    const ScriptObjectToken b = Resolve(player, FourCharCode("indx"), 2);
    EXPECT_NE(a, ScriptObjectToken::None);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ValueOf<uint32_t>(a, FourCharCode("objt"), FourCharCode("tokn"), FourCharCode("mobj")), uint32_t(a));
}

TEST_F(SpriteObjects, CreatingAChildMakesAnInvisibleSpriteWithTheNextFreeId) {
    Message create(FourCharCode("kids"), FourCharCode("brth"));
    create.With(FourCharCode("clas"), FourCharCode("code"), kSprt);
    ASSERT_EQ(ToTrack(player, create), 0);
    EXPECT_EQ(create.Result().type, FourCharCode("mobj"));
    const auto token = static_cast<ScriptObjectToken>(create.Value<uint32_t>());
    // Five sprites now: the first free ID from count + 1 on.
    EXPECT_EQ(ValueOf<uint32_t>(token, FourCharCode("nrml"), FourCharCode("ID  "), FourCharCode("long")), 5u);
    // The state of a newborn sprite: invisible, layer 0, image index 0 and graphics mode 64. Since
    // image indexes start at 1, index 0 stands for no image, and the empty bounds and size 0 below
    // follow from it.
    EXPECT_EQ(ValueOf<uint8_t>(token, FourCharCode("nrml"), FourCharCode("visi"), FourCharCode("bool")), 0);
    EXPECT_EQ(ValueOf<int16_t>(token, FourCharCode("nrml"), FourCharCode("layr"), FourCharCode("shor")), 0);
    EXPECT_EQ(ValueOf<int16_t>(token, FourCharCode("imag"), FourCharCode("imnd"), FourCharCode("shor")), 0);
    EXPECT_EQ(ValueOf<uint32_t>(token, FourCharCode("imag"), FourCharCode("tmod"), FourCharCode("long")), 64u);
    // Without an image it covers nothing, has size 0 and can't be fitted.
    const RectRecord none = ValueOf<RectRecord>(token, FourCharCode("area"), FourCharCode("rect"), FourCharCode("zxrt"));
    // The OR of the four edges is 0 only if each of them is 0, so one check covers the rectangle.
    EXPECT_EQ(none.top | none.left | none.bottom | none.right, 0);
    EXPECT_EQ(ValueOf<int32_t>(token, FourCharCode("nrml"), FourCharCode("size"), FourCharCode("long")), 0);
    // Fitting scales what is there, and no factor turns a width of 0 into 5.
    EXPECT_EQ(SetOf(token, FourCharCode("area"), FourCharCode("widt"), FourCharCode("shor"), int16_t{5}), ErrBadParameter);
    // It has no name.
    ScriptParamRecord name;
    ASSERT_EQ(GetOf(token, FourCharCode("nrml"), FourCharCode("nam1"), &name), 0);
    // A missing name is an empty Pascal string, one length byte of 0, and not an error.
    EXPECT_EQ(name.bytes, Bytes({0}));
}

// Deletion takes the token in 'reft', not an ID or an index. Afterwards the sprite is gone from
// the numbered requests too, its token is dead, and deleting it again gives the same code as
// asking for its layer.
TEST_F(SpriteObjects, DeletingAChildByItsToken) {
    const ScriptObjectToken token = Resolve(player, FourCharCode("ID  "), 30);
    Message remove(FourCharCode("kids"), FourCharCode("deth"));
    remove.With(FourCharCode("reft"), FourCharCode("mobj"), uint32_t(token));
    ASSERT_EQ(ToTrack(player, remove), 0);
    int16_t layer = 0;
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{30}, uint32_t{5}, static_cast<void*>(&layer)), -2069);
    EXPECT_FALSE(host::ScriptTokenIsLive(token));
    // A new message, because ToTrack expects a completion count of exactly 1.
    Message again(FourCharCode("kids"), FourCharCode("deth"));
    again.With(FourCharCode("reft"), FourCharCode("mobj"), uint32_t(token));
    EXPECT_EQ(ToTrack(player, again), -2069);
}

TEST_F(SpriteObjects, SpritePropertiesAsTheTableAndTheListName) {
    const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 20);
    EXPECT_EQ(ValueOf<uint8_t>(t, FourCharCode("nrml"), FourCharCode("visi"), FourCharCode("bool")), 1);
    EXPECT_EQ(ValueOf<uint8_t>(t, FourCharCode("sprt"), FourCharCode("hts?"), FourCharCode("bool")), 1);
    EXPECT_EQ(ValueOf<int16_t>(t, FourCharCode("nrml"), FourCharCode("layr"), FourCharCode("shor")), 2);
    EXPECT_EQ(ValueOf<int16_t>(t, FourCharCode("imag"), FourCharCode("imnd"), FourCharCode("shor")), 1);
    // 'numb' is the position from 1 among the sprites, so sprite 20 answers 2.
    EXPECT_EQ(ValueOf<int16_t>(t, FourCharCode("nrml"), FourCharCode("numb"), FourCharCode("shor")), 2);
    EXPECT_EQ(ValueOf<uint32_t>(t, FourCharCode("objt"), FourCharCode("clas"), FourCharCode("code")), kSprt);
    // The superclass is answered with the code 'none' and result 0 rather than with an error.
    EXPECT_EQ(ValueOf<uint32_t>(t, FourCharCode("objt"), FourCharCode("scls"), FourCharCode("code")), FourCharCode("none"));
    const TransformMatrix m = ValueOf<TransformMatrix>(t, FourCharCode("area"), FourCharCode("mtrx"), FourCharCode("matr"));
    const TransformMatrix placed = Place(3, 4);
    EXPECT_TRUE(MatrixEqual(&m, &placed));
    const RGBColorRecord colour = ValueOf<RGBColorRecord>(t, FourCharCode("imag"), FourCharCode("oclr"), FourCharCode("cRGB"));
    // The channels are widened to int before they are added, so the sum can't wrap round and is 0
    // only for black.
    EXPECT_EQ(colour.red + colour.green + colour.blue, 0);
    // Only compared with 0, since the exact size depends on how the image was encoded. The sprite
    // without an image answers 0.
    EXPECT_GT(ValueOf<int32_t>(t, FourCharCode("nrml"), FourCharCode("size"), FourCharCode("long")), 0);
    ScriptParamRecord name;
    ASSERT_EQ(GetOf(t, FourCharCode("nrml"), FourCharCode("nam1"), &name), 0);
    EXPECT_EQ(name.type, FourCharCode("pstr"));
    EXPECT_EQ(name.bytes, Name("Twenty"));
    // The list's names of these two properties are not the table's.
    EXPECT_EQ(GetOf(t, FourCharCode("nrml"), FourCharCode("hts?"), nullptr), ErrUnknownProperty);
    EXPECT_EQ(GetOf(t, FourCharCode("nrml"), FourCharCode("name"), nullptr), ErrUnknownProperty);
    EXPECT_EQ(GetOf(t, FourCharCode("nrml"), FourCharCode("what"), nullptr), ErrUnknownProperty);
}

TEST_F(SpriteObjects, SettingSpriteProperties) {
    const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 20);
    EXPECT_EQ(SetOf(t, FourCharCode("nrml"), FourCharCode("visi"), FourCharCode("bool"), uint8_t{0}), 0);
    EXPECT_EQ(SetOf(t, FourCharCode("sprt"), FourCharCode("hts?"), FourCharCode("bool"), uint8_t{0}), 0);
    EXPECT_EQ(SetOf(t, FourCharCode("nrml"), FourCharCode("layr"), FourCharCode("shor"), int16_t{-3}), 0);
    EXPECT_EQ(SetOf(t, FourCharCode("imag"), FourCharCode("imnd"), FourCharCode("shor"), int16_t{2}), 0);
    EXPECT_EQ(SetOf(t, FourCharCode("imag"), FourCharCode("tmod"), FourCharCode("long"), uint32_t{36}), 0);
    const RGBColorRecord key{0xFFFF, 0, 0xFFFF};
    EXPECT_EQ(SetOf(t, FourCharCode("imag"), FourCharCode("oclr"), FourCharCode("cRGB"), key), 0);
    const TransformMatrix moved = Place(5, 6);
    EXPECT_EQ(SetOf(t, FourCharCode("area"), FourCharCode("mtrx"), FourCharCode("matr"), moved), 0);
    // Through the sprite requests the same values read back.
    int16_t word = 9;
    // Selectors 4, 9, 5 and 100 read the visibility, 'hts?', the layer and the image index that
    // were set above through messages. Both ways have to reach the same sprite state.
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{4}, static_cast<void*>(&word)), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{9}, static_cast<void*>(&word)), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{5}, static_cast<void*>(&word)), 0);
    EXPECT_EQ(word, -3);
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{100}, static_cast<void*>(&word)), 0);
    EXPECT_EQ(word, 2);
    // Selector 6 answers the mode and the colour together, while messages set them as two
    // properties, 'tmod' and then 'oclr'. Finding 36 next to the key colour shows that setting the
    // colour kept the mode. The 6 bytes compared are three 16-bit channels.
    SpriteGraphicsMode mode{};
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{6}, static_cast<void*>(&mode)), 0);
    EXPECT_EQ(mode.mode, 36u);
    EXPECT_EQ(std::memcmp(&mode.opColor, &key, 6), 0);
    TransformMatrix m;
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{1}, static_cast<void*>(&m)), 0);
    EXPECT_TRUE(MatrixEqual(&m, &moved));
    // Read-only and unknown properties, and commands.
    for (OSType id : {FourCharCode("nam1"), FourCharCode("ID  "), FourCharCode("size")}) {
        EXPECT_EQ(SetOf(t, FourCharCode("nrml"), id, FourCharCode("long"), int32_t{1}), ErrPropertyReadOnly);
    }
    for (OSType id : {FourCharCode("tokn"), FourCharCode("momy"), FourCharCode("clas"), FourCharCode("scls")}) {
        EXPECT_EQ(SetOf(t, FourCharCode("objt"), id, FourCharCode("long"), int32_t{1}), ErrPropertyReadOnly);
    }
    EXPECT_EQ(SetOf(t, FourCharCode("pnfo"), FourCharCode("list"), FourCharCode("long"), int32_t{1}), ErrPropertyReadOnly);
    // 'numb' can be read under 'nrml', but setting it is answered as unknown and not as read-only.
    EXPECT_EQ(SetOf(t, FourCharCode("nrml"), FourCharCode("numb"), FourCharCode("shor"), int16_t{1}), ErrUnknownProperty);
    EXPECT_EQ(SetOf(t, FourCharCode("nrml"), FourCharCode("name"), FourCharCode("pstr"), int16_t{1}), ErrUnknownProperty);
    // A value of another type than the property's is refused.
    EXPECT_NE(SetOf(t, FourCharCode("nrml"), FourCharCode("layr"), FourCharCode("long"), int32_t{1}), 0);
    // Sprites and the track both refuse commands, but with different codes.
    Message command(FourCharCode("cmd "), FourCharCode("jump"));
    EXPECT_EQ(ToSprite(t, command), ErrCommandNotSupported);
    Message trackCommand(FourCharCode("cmd "), FourCharCode("jump"));
    EXPECT_EQ(ToTrack(player, trackCommand), ErrBadParameter);
    // Messages of other classes are completed with 0.
    Message other(FourCharCode("misc"), FourCharCode("what"));
    EXPECT_EQ(ToTrack(player, other), 0);
}

TEST_F(SpriteObjects, AreaPropertiesReadTheBoundsAndFitTheSprite) {
    const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 20);   // a 2x2 image at (3, 4)
    // The parameter is a reference to five chars because FourCharCode is given a string literal's
    // array type: four letters and the zero. Edges and sizes are read as 'long' here, while the
    // cases below write them as 'shor'.
    const auto edge = [&](const char (&id)[5]) {
        return ValueOf<int32_t>(t, FourCharCode("area"), FourCharCode(id), FourCharCode("long"));
    };
    EXPECT_EQ(edge("left"), 3);
    EXPECT_EQ(edge("top "), 4);
    // Right and bottom lie just past the last pixel: 3 + 2 = 5 and 4 + 2 = 6.
    EXPECT_EQ(edge("rght"), 5);
    EXPECT_EQ(edge("botm"), 6);
    EXPECT_EQ(edge("widt"), 2);
    EXPECT_EQ(edge("hght"), 2);
    const PointRecord topLeft = ValueOf<PointRecord>(t, FourCharCode("area"), FourCharCode("topl"), FourCharCode("ZXpt"));
    EXPECT_EQ(topLeft.v, 4);
    EXPECT_EQ(topLeft.h, 3);
    const PointRecord corner = ValueOf<PointRecord>(t, FourCharCode("area"), FourCharCode("btrt"), FourCharCode("ZXpt"));
    EXPECT_EQ(corner.v, 6);
    EXPECT_EQ(corner.h, 5);

    // One property to set and the bounds expected afterwards. The value is kept as raw bytes
    // because its length varies: 2 for an edge or a size, 4 for a point, 8 for a rectangle.
    struct Case {
        const char* id;
        OSType type;
        Bytes value;              // host order
        RectRecord expected;      // top, left, bottom, right
    };
    const auto shortValue = [](int16_t v) {
        Bytes b(2);
        std::memcpy(b.data(), &v, 2);
        return b;
    };
    const auto point = [](int16_t v, int16_t h) {
        Bytes b(4);
        const PointRecord p{v, h};
        std::memcpy(b.data(), &p, 4);
        return b;
    };
    const RectRecord big{2, 1, 10, 9};
    Bytes rect(8);
    std::memcpy(rect.data(), &big, 8);
    // The cases build on each other, so their order matters. Setting an edge or a corner moves the
    // sprite and keeps its size: after 'loc ' puts the top left at v 10, h 12, 'left' 0 gives 0 to
    // 2 and 'rght' 20 gives 18 to 20. 'widt' and 'hght' scale from the top left, turning 2x2 into
    // 6 wide and then 4 high. 'rect' changes both place and size.
    const Case cases[] = {
        {"loc ", FourCharCode("ZXpt"), point(10, 12), {10, 12, 12, 14}},
        {"left", FourCharCode("shor"), shortValue(0), {10, 0, 12, 2}},
        {"rght", FourCharCode("shor"), shortValue(20), {10, 18, 12, 20}},
        {"top ", FourCharCode("shor"), shortValue(1), {1, 18, 3, 20}},
        {"botm", FourCharCode("shor"), shortValue(7), {5, 18, 7, 20}},
        {"btrt", FourCharCode("ZXpt"), point(9, 9), {7, 7, 9, 9}},
        {"topl", FourCharCode("ZXpt"), point(0, 0), {0, 0, 2, 2}},
        {"widt", FourCharCode("shor"), shortValue(6), {0, 0, 2, 6}},
        {"hght", FourCharCode("shor"), shortValue(4), {0, 0, 4, 6}},
        {"rect", FourCharCode("zxrt"), rect, big},
    };
    for (const Case& c : cases) {
        Message m(FourCharCode("prop"), FourCharCode("set "));
        // c.id is a plain pointer, so the cast restores the array type that FourCharCode takes. It
        // holds only for strings of exactly four characters, which is why "loc " and "top " carry
        // a space.
        m.Property(FourCharCode("area"), FourCharCode(*reinterpret_cast<const char(*)[5]>(c.id)));
        ASSERT_EQ(host::AddScriptParam(m.m, FourCharCode("data"), c.type, c.value.data(), Size(c.value.size())), 0);
        // Stops the test on failure, because the next case starts from the bounds this one leaves.
        ASSERT_EQ(ToSprite(t, m), 0) << c.id;
        const RectRecord r = ValueOf<RectRecord>(t, FourCharCode("area"), FourCharCode("rect"), FourCharCode("zxrt"));
        EXPECT_EQ(std::memcmp(&r, &c.expected, 8), 0)
            << c.id << ": " << r.top << "," << r.left << "," << r.bottom << "," << r.right;
    }
    // The fitted sprite is drawn where its bounds say: an 8x8 block of red.
    player.ClearPort({0, 0, 0, 255});
    ASSERT_EQ(player.Idle(0, 8), 0);
    const Picture p = player.PortPicture();
    // The bounds 2, 1, 10, 9 cover x from 1 to 8 and y from 2 to 9. (1, 2) is the top left pixel
    // and (8, 2) the last one in its row.
    for (auto [x, y] : {std::pair{1, 2}, {5, 5}, {7, 7}, {8, 2}}) EXPECT_EQ(p.At(x, y), kRed) << x << "," << y;
    // One pixel beyond the right, top and left edges. These points also keep clear of sprite 10,
    // which is red too and covers (0, 0) to (1, 1).
    for (auto [x, y] : {std::pair{9, 5}, {5, 1}, {0, 5}}) EXPECT_NE(p.At(x, y), kRed) << x << "," << y;
}

TEST(SpriteObjectAreas, BoundsCountTheRegistrationPointAndTheTrackMatrixOnce) {
    ImageEntry image;
    image.imda = EncodeImage(Blocks(2, 2, {kRed}));
    // Fixed is 16.16, so 1 << 16 is 1.0 and the registration point is (1, 1).
    image.registration = std::pair<Fixed, Fixed>{1 << 16, 1 << 16};
    SpriteProps p;
    p.matrix = Place(4, 4);
    p.visible = 1;
    p.imageIndex = 1;
    // The bounds and the fitting have to come out the same whether or not the track scales its
    // sprites by itself.
    for (uint8_t scale : {uint8_t{0}, uint8_t{1}}) {
        Settings settings;
        settings.scaleSprites = scale;
        SpriteMovie movie(32, 32, {{WriteKeyFrame({image}, {{1, p}}), true}}, settings);
        const TransformMatrix twice = Place(0, 0, 2);
        SpritePlayer player(movie, &twice);
        ASSERT_EQ(player.Idle(0), 0);
        const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 1);
        // The image's corner (1, 1) sits at (4, 4); the track doubles it.
        const RectRecord r = ValueOf<RectRecord>(t, FourCharCode("area"), FourCharCode("rect"), FourCharCode("zxrt"));
        // Left and top are (4 - 1) * 2 = 6, right and bottom (4 - 1 + 2) * 2 = 10. Taking the
        // registration point off twice would give 4 for the left edge, and applying the track
        // matrix twice would give 12.
        EXPECT_EQ(r.top, 6) << int(scale);
        EXPECT_EQ(r.left, 6) << int(scale);
        EXPECT_EQ(r.bottom, 10) << int(scale);
        EXPECT_EQ(r.right, 10) << int(scale);
        // Fitting lands exactly on the wanted rectangle, also through the track matrix.
        const RectRecord wanted{2, 4, 14, 10};
        EXPECT_EQ(SetOf(t, FourCharCode("area"), FourCharCode("rect"), FourCharCode("zxrt"), wanted), 0);
        const RectRecord fitted = ValueOf<RectRecord>(t, FourCharCode("area"), FourCharCode("rect"), FourCharCode("zxrt"));
        EXPECT_EQ(std::memcmp(&fitted, &wanted, 8), 0)
            << int(scale) << ": " << fitted.top << "," << fitted.left << "," << fitted.bottom << "," << fitted.right;
    }
}

TEST_F(SpriteObjects, TrackPropertiesThroughMessages) {
    Message set(FourCharCode("prop"), FourCharCode("set "));
    // 'hmod' takes 2 and refuses 7 further down, so a value is checked for its range as well as
    // for its type and length.
    set.Property(FourCharCode("sprt"), FourCharCode("hmod")).With(FourCharCode("data"), FourCharCode("ui16"), uint16_t{2});
    EXPECT_EQ(ToTrack(player, set), 0);
    Message get(FourCharCode("prop"), FourCharCode("get "));
    get.Property(FourCharCode("sprt"), FourCharCode("hmod"));
    ASSERT_EQ(ToTrack(player, get), 0);
    EXPECT_EQ(get.Result().type, FourCharCode("ui16"));
    EXPECT_EQ(get.Value<uint16_t>(), 2);
    Message bad(FourCharCode("prop"), FourCharCode("set "));
    bad.Property(FourCharCode("sprt"), FourCharCode("hmod")).With(FourCharCode("data"), FourCharCode("ui16"), uint16_t{7});
    EXPECT_EQ(ToTrack(player, bad), ErrBadParameter);
    Message readOnly(FourCharCode("prop"), FourCharCode("set "));
    readOnly.Property(FourCharCode("intf"), FourCharCode("iall")).With(FourCharCode("data"), FourCharCode("gwdr"), uint32_t{0});
    EXPECT_EQ(ToTrack(player, readOnly), ErrPropertyReadOnly);
    Message unknown(FourCharCode("prop"), FourCharCode("get "));
    unknown.Property(FourCharCode("sprt"), FourCharCode("what"));
    EXPECT_EQ(ToTrack(player, unknown), ErrUnknownProperty);
    // A value shorter than the property's is not taken.
    Message shortValue(FourCharCode("prop"), FourCharCode("set "));
    // The type code is the right one, but uint8_t makes the parameter a single byte where two are
    // needed.
    shortValue.Property(FourCharCode("sprt"), FourCharCode("hmod")).With(FourCharCode("data"), FourCharCode("ui16"), uint8_t{1});
    EXPECT_EQ(ToTrack(player, shortValue), -210);
    // Has no 'pspc' parameter, so the track can't tell which property is meant. Any error will do.
    Message noSpec(FourCharCode("prop"), FourCharCode("get "));
    EXPECT_NE(ToTrack(player, noSpec), 0);
}

TEST_F(SpriteObjects, TokensSurviveARebuildFromTheSameKeyFrame) {
    const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 30);
    // A new destination drops the world; the next idle rebuilds it.
    ASSERT_EQ(player.Send(MediaRequestSetDestination, static_cast<GraphicsPort>(player.port), uint32_t{0}), 0);
    ASSERT_EQ(player.Idle(0), 0);
    EXPECT_TRUE(host::ScriptTokenIsLive(t));
    // The rebuilt sprite must be handed its old token again, not a second one beside it.
    EXPECT_EQ(Resolve(player, FourCharCode("ID  "), 30), t);
    EXPECT_EQ(ValueOf<uint32_t>(t, FourCharCode("nrml"), FourCharCode("ID  "), FourCharCode("long")), 30u);
    // Another key frame gives the tokens back.
    ASSERT_EQ(player.Idle(10), 0);
    EXPECT_FALSE(host::ScriptTokenIsLive(t));
    Message get(FourCharCode("prop"), FourCharCode("get "));
    get.Property(FourCharCode("nrml"), FourCharCode("ID  "));
    EXPECT_EQ(ToSprite(t, get), ErrBadScriptToken);
}

TEST_F(SpriteObjects, ARemovedSpritesTokenNeverReachesTheSpriteThatTakesItsId) {
    const ScriptObjectToken old = Resolve(player, FourCharCode("ID  "), 20);
    ASSERT_EQ(player.Send(SpriteRequestRemoveSprite, uint32_t{20}), 0);
    EXPECT_FALSE(host::ScriptTokenIsLive(old));
    NewSpriteRecord record{};
    // The same ID as the removed sprite, but with layer 7, which differs from the old sprite's 2
    // and from the 1 that the stale token tries to set below.
    record.id = 20;
    MatrixSetIdentity(&record.matrix);
    record.visible = 1;
    record.layer = 7;
    record.graphicsMode = 64;
    ASSERT_EQ(player.Send(SpriteRequestAddSprite, &record), 0);
    Message set(FourCharCode("prop"), FourCharCode("set "));
    set.Property(FourCharCode("nrml"), FourCharCode("layr")).With(FourCharCode("data"), FourCharCode("shor"), int16_t{1});
    EXPECT_EQ(ToSprite(old, set), ErrBadScriptToken);
    int16_t layer = 0;
    // Still 7, so the refused message changed nothing. A token that was looked up by ID alone
    // would have left 1 here.
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{20}, uint32_t{5}, static_cast<void*>(&layer)), 0);
    EXPECT_EQ(layer, 7);
    // The new sprite gets a token of its own.
    const ScriptObjectToken fresh = Resolve(player, FourCharCode("ID  "), 20);
    EXPECT_NE(fresh, ScriptObjectToken::None);
    EXPECT_EQ(ValueOf<int16_t>(fresh, FourCharCode("nrml"), FourCharCode("layr"), FourCharCode("shor")), 7);
}

TEST_F(SpriteObjects, TheObjectPropertyTableAndTheBuiltInList) {
    const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 10);
    ScriptParamRecord list, again;
    // Asked twice on purpose: the bytes hold the number of the table object, so equal bytes mean
    // that both answers name one and the same object.
    ASSERT_EQ(GetOf(t, FourCharCode("pnfo"), FourCharCode("list"), &list), 0);
    ASSERT_EQ(GetOf(t, FourCharCode("pnfo"), FourCharCode("list"), &again), 0);
    EXPECT_EQ(list.type, FourCharCode("gwdt"));
    EXPECT_EQ(list.bytes, again.bytes);   // made once
    uint32_t object = 0;
    ASSERT_EQ(list.bytes.size(), 4u);
    std::memcpy(&object, list.bytes.data(), 4);
    Size count = 0;
    const uint8_t* rows = DataObjectBytes(static_cast<DataObject>(object), &count);
    // 28 rows of 20 bytes, each row five 32-bit words. The checks below read the property's class
    // from word 0 and its ID from word 1. A new property changes the count and may shift rows 11
    // and 27.
    ASSERT_EQ(count, 28 * 20);
    uint32_t row[5];
    std::memcpy(row, rows + 11 * 20, 20);
    EXPECT_EQ(row[0], kSprt);
    EXPECT_EQ(row[1], FourCharCode("hts?"));
    std::memcpy(row, rows + 27 * 20, 20);
    EXPECT_EQ(row[1], FourCharCode("iprp"));
    EXPECT_EQ(row[4], 0x68u);

    ScriptParamRecord all, properties;
    ASSERT_EQ(GetOf(t, FourCharCode("intf"), FourCharCode("iall"), &all), 0);
    ASSERT_EQ(GetOf(t, FourCharCode("intf"), FourCharCode("iprp"), &properties), 0);
    EXPECT_EQ(all.type, FourCharCode("gwdr"));
    // Compares with 0x60 and not with non-zero, so both flag bits have to be set.
    EXPECT_EQ(all.flags & 0x60, 0x60u);
    uint32_t array = 0;
    std::memcpy(&array, properties.bytes.data(), 4);
    EXPECT_EQ(ArrayGetCount(static_cast<ArrayObject>(array)), 26);
}

TEST(SpriteObjectTokens, NothingIsLeftBehindAfterClose) {
    SpriteMovie movie(32, 32, {{FourSprites(), true, 10}, {FourSprites(), true, 10}});
    { SpritePlayer warm(movie); }
    // Counted after one player has opened and closed, so that anything the first use leaves for
    // good is part of the baseline and isn't taken for a leak.
    const int handles = host::LiveHandleCount(), pointers = host::LivePointerCount();
    const int objects = host::LiveGroundworkObjectCount(), tokens = host::LiveScriptTokenCount();
    const int messages = host::LiveScriptMessageCount();
    {
        // The inner block closes the player and frees the messages before the counts are compared.
        // Tokens are left unreleased on purpose, as closing has to give them back.
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 10);
        // Gives sprite 40 a token, so that its removal at the end of the block has one to release.
        Resolve(player, FourCharCode("ID  "), 40);
        Message create(FourCharCode("kids"), FourCharCode("brth"));
        create.With(FourCharCode("clas"), FourCharCode("code"), kSprt);
        ASSERT_EQ(ToTrack(player, create), 0);
        for (OSType id : {FourCharCode("iall"), FourCharCode("iprp")}) {
            ScriptParamRecord r;
            EXPECT_EQ(GetOf(t, FourCharCode("intf"), id, &r), 0);
        }
        ScriptParamRecord r;
        EXPECT_EQ(GetOf(t, FourCharCode("pnfo"), FourCharCode("list"), &r), 0);
        // Objects the track answers go to the message, which gives them back.
        for (auto [c, id] : {std::pair{FourCharCode("intf"), FourCharCode("iall")},
                             {FourCharCode("pnfo"), FourCharCode("list")}}) {
            Message get(FourCharCode("prop"), FourCharCode("get "));
            get.Property(c, id);
            EXPECT_EQ(ToTrack(player, get), 0);
            EXPECT_EQ(get.Result().flags & 0x60, 0x60u);
        }
        // Forces a rebuild while tokens are held, so the path that carries them over is covered by
        // the counts too.
        ASSERT_EQ(player.Send(MediaRequestSetDestination, static_cast<GraphicsPort>(player.port), uint32_t{0}), 0);
        ASSERT_EQ(player.Idle(0), 0);
        ASSERT_EQ(player.Send(SpriteRequestRemoveSprite, uint32_t{40}), 0);
    }
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveGroundworkObjectCount(), objects);
    EXPECT_EQ(host::LiveScriptTokenCount(), tokens);
    EXPECT_EQ(host::LiveScriptMessageCount(), messages);
}

TEST(SpriteObjectTokens, AnyOfNoSpritesIsNoSprite) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame({}, {}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    // The formulas meet their edge here: the last of 0 sprites is position 0 and the middle is (0
    // + 1) / 2 = 0, neither of them a valid position. The track has to answer with an error
    // instead of picking a sprite.
    for (const char* which : {"any ", "firs", "last", "midd"}) {
        ComponentResult r = 0;
        Resolve(player, FourCharCode("indx"), int32_t(FourCharCode(*reinterpret_cast<const char(*)[5]>(which))), &r);
        EXPECT_EQ(r, ErrNoSuchSpriteCode) << which;
    }
}

}  // namespace

namespace {

TEST_F(SpriteObjects, TheTracksTokenIsEverySpritesParentAndReachesTheTrack) {
    uint32_t track = 0;
    // Read straight from the component, without a message, to have a value that the sprite's
    // 'momy' property can be compared with.
    ASSERT_EQ(player.Send(ComponentRequestGetProperty, FourCharCode("objt"), FourCharCode("tokn"), Size{4},
                          static_cast<void*>(&track), static_cast<Size*>(nullptr)),
              0);
    ASSERT_NE(track, 0u);
    const ScriptObjectToken sprite = Resolve(player, FourCharCode("ID  "), 40);
    EXPECT_EQ(ValueOf<uint32_t>(sprite, FourCharCode("objt"), FourCharCode("momy"), FourCharCode("mobj")), track);
    // The parent that the host has on record must agree with the one the sprite reports.
    EXPECT_EQ(host::ScriptTokenParent(sprite), static_cast<ScriptObjectToken>(track));
    // A message through the track's token is a message to the track.
    Message count(FourCharCode("kids"), FourCharCode("cont"));
    count.With(FourCharCode("clas"), FourCharCode("code"), kSprt);
    // Sent with ToSprite and not ToTrack, since the way through the token is what is tested here.
    ASSERT_EQ(ToSprite(static_cast<ScriptObjectToken>(track), count), 0);
    EXPECT_EQ(count.Value<int16_t>(), 4);
}

}  // namespace

namespace {

// Runs the property list, the interface objects and token making with the
// n-th new groundwork object refused, or the n-th allocation failing:
// each answer is 0 or -108 and nothing stays behind.
TEST(SpriteObjectTokens, RefusedObjectsAndFailedAllocationsLeaveNothingBehind) {
    SpriteMovie movie(32, 32, {{FourSprites(), true, 10}});
    { SpritePlayer warm(movie); }
    const int handles = host::LiveHandleCount(), pointers = host::LivePointerCount();
    const int objects = host::LiveGroundworkObjectCount(), tokens = host::LiveScriptTokenCount();
    // Mode 0 refuses the n-th new object, mode 1 fails the n-th allocation. Every n gets a new
    // player, so a failure in one round can't spoil the next.
    for (int mode = 0; mode < 2; ++mode) {
        for (int n = 1; n <= (mode == 0 ? 2000 : 300); ++n) {
            // Lives outside the inner block because it is read after the player has closed.
            bool failed = false;
            {
                SpritePlayer player(movie);
                ASSERT_EQ(player.Idle(0), 0);
                // Armed after opening and the first idle, so that n counts from the calls below
                // and not from the building of the movie's sprites.
                if (mode == 0) {
                    host::RefuseNthGroundworkObject(n);
                } else {
                    host::FailNthAllocation(n);
                }
                std::vector<ComponentResult> answers;
                ComponentResult r = 0;
                const ScriptObjectToken t = Resolve(player, FourCharCode("ID  "), 20, &r);
                answers.push_back(r);
                for (OSType id : {FourCharCode("iall"), FourCharCode("iprp")}) {
                    uint32_t object = 0;
                    answers.push_back(player.Send(ComponentRequestGetProperty, FourCharCode("intf"), id, Size{4},
                                                  static_cast<void*>(&object), static_cast<Size*>(nullptr)));
                    // An object answered straight to the caller is the caller's to release. Those
                    // that GetOf asks for further down travel in a message and are not released
                    // here.
                    if (answers.back() == 0) ObjectRelease(static_cast<GWObject>(object));
                }
                uint32_t list = 0;
                answers.push_back(player.Send(ComponentRequestGetProperty, FourCharCode("pnfo"), FourCharCode("list"),
                                              Size{4}, static_cast<void*>(&list), static_cast<Size*>(nullptr)));
                if (answers.back() == 0) ObjectRelease(static_cast<GWObject>(list));
                // Without a token there is no sprite to ask, so the sprite's part is left out when
                // the resolve itself was refused.
                if (t != ScriptObjectToken::None) {
                    for (OSType id : {FourCharCode("iall"), FourCharCode("iprp")}) answers.push_back(GetOf(t, FourCharCode("intf"), id, nullptr));
                    answers.push_back(GetOf(t, FourCharCode("pnfo"), FourCharCode("list"), nullptr));
                }
                for (ComponentResult a : answers) {
                    EXPECT_TRUE(a == 0 || a == ErrOutOfMemory) << mode << " " << n << ": " << a;
                    failed = failed || a != 0;
                }
                // Both switches are turned off before the player closes, so that closing isn't hit
                // by a failure that was still waiting, and neither is the next round.
                host::RefuseNthGroundworkObject(0);
                host::ClearAllocationFailures();
            }
            // Compared after the block, when the player is closed. The mode and n in the message
            // tell which failure left something behind.
            EXPECT_EQ(host::LiveHandleCount(), handles) << mode << " " << n;
            EXPECT_EQ(host::LivePointerCount(), pointers) << mode << " " << n;
            EXPECT_EQ(host::LiveGroundworkObjectCount(), objects) << mode << " " << n;
            EXPECT_EQ(host::LiveScriptTokenCount(), tokens) << mode << " " << n;
            // Past the last object these make; allocations are tried over a
            // fixed range, as some failures are answered by a later retry.
            if (mode == 0 && !failed && n > 1) break;
        }
    }
}

}  // namespace
