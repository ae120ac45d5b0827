// The sprite track's component properties (requests -11, -12 and -13):
// their information, values, limits and sizes, the pairs the base answers,
// and the settings written into the media's property atoms, which a track
// opened again reads back.
#include <gtest/gtest.h>

#include <cstring>

#include "host/media_handler_hooks.h"
#include "host/memory_hooks.h"
#include "host/scripting_hooks.h"
#include "platform/component_properties.h"
#include "platform/scripting.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255};
constexpr OSType kTrak = FourCharCode("trak"), kSprt = FourCharCode("sprt"), kNrml = FourCharCode("nrml"),
                 kIntf = FourCharCode("intf");

// A key-frame sample with one 2x2 red image and one visible sprite, ID 1, at (1, 1). The property
// tests need a track that opens and draws, and only the settings around the sample vary.
Bytes OneSprite() {
    ImageEntry e;
    e.imda = EncodeImage(Blocks(2, 2, {kRed}));
    SpriteProps p;
    p.matrix = Place(1, 1);
    p.visible = 1;
    p.imageIndex = 1;
    return WriteKeyFrame({e}, {{1, p}});
}

// The type of the argument decides the size sent, so callers spell it out: uint8_t{0} sends one
// byte, while a plain 0 would send sizeof(int) and be refused for a one-byte property. The address
// is that of the by-value parameter, which is gone after the call, so the handler must take the
// bytes before Send returns.
template <class T>
ComponentResult Set(SpritePlayer& p, OSType c, OSType id, T value, Size size = sizeof(T)) {
    return p.Send(ComponentRequestSetProperty, c, id, size, static_cast<const void*>(&value));
}
// The size is a separate argument so that a test can announce fewer bytes than the property has.
// With the default, used goes out as null, so a handler has to accept a caller that doesn't want
// the count.
template <class T>
ComponentResult Get(SpritePlayer& p, OSType c, OSType id, T* out, Size size = sizeof(T), Size* used = nullptr) {
    return p.Send(ComponentRequestGetProperty, c, id, size, static_cast<void*>(out), used);
}

// The setting atom (ID 1) of the media's property atoms; empty when absent.
Bytes SettingAtom(Media media, AtomType type) {
    // EXPECT_EQ records a failure but goes on, which is why the container is still tested for null
    // below. The caller owns the container it gets here and frees it at the end. An atom of no
    // bytes also gives an empty result, so this helper can't tell it from an absent one.
    AtomContainer c = nullptr;
    EXPECT_EQ(MediaGetPropertyAtom(media, &c), 0);
    Bytes out;
    if (c != nullptr) {
        const Atom a = AtomFindChildByID(c, kAtomRoot, type, 1, nullptr);
        Size size = 0;
        Ptr data = nullptr;
        // The data pointer leads into the container itself, so the lock is held until the bytes
        // have been copied into out.
        AtomContainerLock(c);
        if (a != 0 && AtomGetDataPointer(c, a, &size, &data) == 0) {
            const auto* p = static_cast<const uint8_t*>(data);
            out.assign(p, p + size);
        }
        AtomContainerUnlock(c);
        AtomContainerFree(c);
    }
    return out;
}

// Each row gives a class and ID, then the type, size and flags that the information request must
// answer. The sizes matter to the other tests as well: Set and Get are refused when the size they
// send differs. The interface rows have size 4 because their value is an object reference, which
// the tests below read into a uint32_t.
TEST(SpriteProperties, InformationOfTheHandlersPairs) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    SpritePlayer player(movie);
    struct Case {
        OSType c, id, type;
        Size size;
        uint32_t flags;
    } cases[] = {
        {kNrml, FourCharCode("visi"), FourCharCode("bool"), 1, 10},
        {kNrml, FourCharCode("bclr"), FourCharCode("cRGB"), 6, 10},
        {kTrak, FourCharCode("a ok"), FourCharCode("bool"), 1, 10},
        {kTrak, FourCharCode("idle"), FourCharCode("ui32"), 4, 10},
        {kSprt, FourCharCode("spsc"), FourCharCode("bool"), 1, 10},
        {kSprt, FourCharCode("offd"), FourCharCode("ui16"), 2, 10},
        {kSprt, FourCharCode("dmod"), FourCharCode("ui16"), 2, 10},
        {kSprt, FourCharCode("hmod"), FourCharCode("ui16"), 2, 10},
        {kIntf, FourCharCode("iall"), FourCharCode("gwdr"), 4, 0x68},
        {kIntf, FourCharCode("iprp"), FourCharCode("gwdr"), 4, 0x68},
        {kIntf, FourCharCode("imsg"), FourCharCode("gwdr"), 4, 0x68},
    };
    // The outputs are cleared for each row, so an answer left over from the row before can't
    // satisfy the checks.
    for (const Case& c : cases) {
        OSType type = 0;
        Size size = 0;
        uint32_t flags = 0;
        EXPECT_EQ(player.Send(ComponentRequestGetPropertyInfo, c.c, c.id, &type, &size, &flags), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(flags, c.flags);
        // Each output is optional.
        EXPECT_EQ(player.Send(ComponentRequestGetPropertyInfo, c.c, c.id, static_cast<OSType*>(nullptr),
                              static_cast<Size*>(nullptr), static_cast<uint32_t*>(nullptr)),
                  0);
    }
    // A pair of another class goes to the base, which does not know it.
    OSType type = 0;
    // 'visi' is known under 'nrml' but not under 'trak', so a property is found by class and ID
    // together, never by ID alone.
    EXPECT_EQ(player.Send(ComponentRequestGetPropertyInfo, kTrak, FourCharCode("visi"), &type,
                          static_cast<Size*>(nullptr), static_cast<uint32_t*>(nullptr)),
              ErrUnknownProperty);
}

// A property's value as the handler answers it (host order), with the
// size it says it used.
struct Expected {
    // The length of value does double duty: it is the buffer size sent to the handler and the used
    // size expected back. It must therefore equal the size of the property, or the request fails.
    OSType c, id;
    Bytes value;
};
// Copies the value as it lies in memory, so the bytes are in host order. On a little-endian host
// uint16_t{0x0102} gives {2, 1}, while the atom that stores the same setting holds {1, 2}.
template <class T>
Bytes HostBytes(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
// Reads each pair and compares the result code, the used size and the bytes. It uses EXPECT
// throughout, so one wrong property doesn't hide the rest of the table.
void ExpectProperties(SpritePlayer& player, const std::vector<Expected>& table) {
    for (const Expected& e : table) {
        // The buffer starts as 0xEE, a byte no expected value in these tables contains, so a
        // handler that answers 0 without writing the value is caught.
        Bytes got(e.value.size(), 0xEE);
        Size used = 0;
        EXPECT_EQ(player.Send(ComponentRequestGetProperty, e.c, e.id, Size(got.size()), static_cast<void*>(got.data()),
                              &used),
                  0);
        EXPECT_EQ(used, Size(e.value.size()));
        // The message shows the four bytes of the ID in memory order, so the letters can appear
        // reversed.
        EXPECT_EQ(got, e.value) << std::string(reinterpret_cast<const char*>(&e.id), 4);
    }
}

// No idle is sent before the reads, so the defaults must already be in place once the instance is
// open. Most are zero; the exceptions are 'visi', which starts as 1, and 'idle', which starts as
// 0xFFFFFFFF.
TEST(SpriteProperties, DefaultsOfAMediaWithoutPropertyAtoms) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    SpritePlayer player(movie);
    // 'fcfl' without its atom reads 0 and answers 0.
    ExpectProperties(player, {{kNrml, FourCharCode("visi"), {1}},
                              {kTrak, FourCharCode("a ok"), {0}},
                              {kSprt, FourCharCode("spsc"), {0}},
                              {kTrak, FourCharCode("idle"), HostBytes(uint32_t{0xFFFFFFFF})},
                              {kSprt, FourCharCode("hmod"), HostBytes(uint16_t{0})},
                              {kSprt, FourCharCode("offd"), HostBytes(uint16_t{0})},
                              {kSprt, FourCharCode("dmod"), HostBytes(uint16_t{0})},
                              {kNrml, FourCharCode("bclr"), Bytes(6, 0)},
                              {kTrak, FourCharCode("fcen"), {0}},
                              {kTrak, FourCharCode("fcfl"), HostBytes(uint16_t{0})}});
}

// Every value set here differs from the default checked in the test above, so a setting that is
// lost on the way reads back as its default and fails.
TEST(SpriteProperties, SettingsSurviveASaveAndAReopenOfTheTrack) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    // All six bytes differ, so swapped channels or swapped bytes within a channel would show in
    // the atom.
    const RGBColorRecord colour{0x1234, 0x5678, 0x9ABC};
    {
        // The inner scope closes this instance before the atoms are read and the track is opened
        // again. What is found afterwards can only come from the media, not from the state of a
        // live handler.
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        EXPECT_EQ(Set(player, kNrml, FourCharCode("visi"), uint8_t{0}), 0);
        EXPECT_EQ(Set(player, kNrml, FourCharCode("bclr"), colour), 0);
        EXPECT_EQ(Set(player, kTrak, FourCharCode("a ok"), uint8_t{1}), 0);
        EXPECT_EQ(Set(player, kTrak, FourCharCode("idle"), uint32_t{6}), 0);
        EXPECT_EQ(Set(player, kTrak, FourCharCode("fcen"), uint8_t{1}), 0);
        EXPECT_EQ(Set(player, kTrak, FourCharCode("fcfl"), uint16_t{0x0102}), 0);
        EXPECT_EQ(Set(player, kSprt, FourCharCode("spsc"), uint8_t{1}), 0);
        EXPECT_EQ(Set(player, kSprt, FourCharCode("offd"), uint16_t{16}), 0);
        EXPECT_EQ(Set(player, kSprt, FourCharCode("dmod"), uint16_t{1}), 0);
        EXPECT_EQ(Set(player, kSprt, FourCharCode("hmod"), uint16_t{2}), 0);
    }
    // Big-endian atoms of ID 1 in the media's property atoms.
    EXPECT_EQ(SettingAtom(movie.media, 106), Bytes({0}));
    // Three 16-bit channels, high byte first: 0x1234 is stored as 0x12, 0x34. The same colour read
    // as a property is in host order, hence HostBytes(colour) further down.
    EXPECT_EQ(SettingAtom(movie.media, 101), Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(SettingAtom(movie.media, 105), Bytes({1}));
    EXPECT_EQ(SettingAtom(movie.media, 107), Bytes({0, 0, 0, 6}));
    // The atom type is not the property ID: 'fcen' is stored under 'kedt' and 'fcfl' under 'kfoc',
    // while the other eight settings use numbers from 101 to 109. These types are the stored
    // format, so changing one would make existing media read back as defaults.
    EXPECT_EQ(SettingAtom(movie.media, FourCharCode("kedt")), Bytes({1}));
    EXPECT_EQ(SettingAtom(movie.media, FourCharCode("kfoc")), Bytes({1, 2}));
    EXPECT_EQ(SettingAtom(movie.media, 104), Bytes({1}));
    EXPECT_EQ(SettingAtom(movie.media, 102), Bytes({0, 16}));
    EXPECT_EQ(SettingAtom(movie.media, 109), Bytes({0, 1}));
    EXPECT_EQ(SettingAtom(movie.media, 108), Bytes({0, 2}));

    // A new instance on the same media reads them back at initialise.
    SpritePlayer reopened(movie);
    ExpectProperties(reopened, {{kNrml, FourCharCode("visi"), {0}},
                                {kNrml, FourCharCode("bclr"), HostBytes(colour)},
                                {kTrak, FourCharCode("a ok"), {1}},
                                {kTrak, FourCharCode("idle"), HostBytes(uint32_t{6})},
                                {kTrak, FourCharCode("fcen"), {1}},
                                {kTrak, FourCharCode("fcfl"), HostBytes(uint16_t{0x0102})},
                                {kSprt, FourCharCode("spsc"), {1}},
                                {kSprt, FourCharCode("offd"), HostBytes(uint16_t{16})},
                                {kSprt, FourCharCode("dmod"), HostBytes(uint16_t{1})},
                                {kSprt, FourCharCode("hmod"), HostBytes(uint16_t{2})}});
    // The reopened track is hidden, and says so.
    uint32_t status = 0;
    // The visibility set to 0 before the reopen shows up here as bit 2 of the status flags,
    // without any idle having been sent to the new instance.
    EXPECT_EQ(reopened.Send(MediaRequestGetStatusFlags, &status), 0);
    EXPECT_EQ(status & 2, 2u);
    // 'keyf' answers the 'kedt' byte once the track has actions.
    uint8_t has = 0;
    // The answer needs both settings restored from the media: 'a ok' set to 1, which gives the
    // track actions, and 'fcen' set to 1, which supplies the byte.
    EXPECT_EQ(reopened.Send(MediaRequestHasFeature, FourCharCode("keyf"), &has), 0);
    EXPECT_EQ(has, 1);
}

// First only 'a ok' is set, and the feature answers 0 because 'fcen' still has its default.
// Setting 'fcen' then turns the answer to 1 on the same instance, so the feature has to be worked
// out from the current settings and not from those read at initialise.
TEST(SpriteProperties, TheKeyFocusFeatureFollowsAPropertySetOnTheRunningTrack) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    SpritePlayer player(movie);
    EXPECT_EQ(Set(player, kTrak, FourCharCode("a ok"), uint8_t{1}), 0);
    // Starts at 9, which is neither answer, so the 0 expected next must have been written by the
    // handler.
    uint8_t has = 9;
    EXPECT_EQ(player.Send(MediaRequestHasFeature, FourCharCode("keyf"), &has), 0);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(Set(player, kTrak, FourCharCode("fcen"), uint8_t{1}), 0);
    EXPECT_EQ(player.Send(MediaRequestHasFeature, FourCharCode("keyf"), &has), 0);
    EXPECT_EQ(has, 1);
}

TEST(SpriteProperties, PropertyAtomsThatClaimMoreThanTheyHoldAreNotRead) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    // Visible 0 in a container whose header claims more bytes than it has,
    // and the same container cut to two bytes.
    Settings settings;
    // Zero is the opposite of the default. If either damaged container were read after all, 'visi'
    // would answer 0 instead of the 1 expected below.
    settings.visible = 0;
    Bytes claimsMore = SettingsContainer(settings);
    // Adds 8 to the claimed length without adding any bytes. The sum is cut to eight bits, so the
    // claim grows only while this byte is below 248; a larger settings container would need the
    // carry handled.
    claimsMore[3] = uint8_t(claimsMore[3] + 8);
    const Bytes cut(claimsMore.begin(), claimsMore.begin() + 2);
    for (const Bytes& bytes : {claimsMore, cut}) {
        Handle h = nullptr;
        ASSERT_EQ(HandleFromBytes(bytes.data(), &h, Size(bytes.size())), 0);
        ASSERT_EQ(MediaSetPropertyAtom(movie.media, h), 0);
        // The handle still belongs to the test after MediaSetPropertyAtom and is freed here,
        // before the media is opened, so the reads below can't depend on it.
        HandleFree(h);
        SpritePlayer reading(movie);
        uint8_t visible = 9;
        EXPECT_EQ(Get(reading, kNrml, FourCharCode("visi"), &visible), 0);
        EXPECT_EQ(visible, 1);
        uint8_t same = 9;
        // The instance is compared with the very media it was opened on. Both sides have to treat
        // the damaged container as absent, or the same media would be reported as different.
        EXPECT_EQ(reading.Send(MediaRequestCompareSettings, &same, movie.media, uint32_t{0}), 0);
        EXPECT_EQ(same, 1);
    }
    // The media still holds the container of the last pass, the one cut to two bytes.
    SpritePlayer player(movie);
    uint8_t visible = 9;
    EXPECT_EQ(Get(player, kNrml, FourCharCode("visi"), &visible), 0);
    EXPECT_EQ(visible, 1);
    uint16_t focus = 9;
    EXPECT_EQ(Get(player, kTrak, FourCharCode("fcfl"), &focus), 0);
    EXPECT_EQ(focus, 0);
    // A setting written replaces the unreadable container.
    EXPECT_EQ(Set(player, kSprt, FourCharCode("hmod"), uint16_t{1}), 0);
    // Reading the atom back goes through the container calls, so this also shows that the media
    // now holds a well-formed container.
    EXPECT_EQ(SettingAtom(movie.media, 108), Bytes({0, 1}));
}

// Each refusal is set up so that only one thing is wrong with the request; otherwise the code
// returned could come from a different check. The largest values accepted elsewhere are 2 for
// 'hmod' and 1 for 'dmod', so 3 and 2 are the first ones past the limit.
TEST(SpriteProperties, LimitsSizesAndRights) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    SpritePlayer player(movie);
    // Out of range: nothing is written.
    EXPECT_EQ(Set(player, kSprt, FourCharCode("hmod"), uint16_t{3}), ErrBadParameter);
    EXPECT_EQ(Set(player, kSprt, FourCharCode("dmod"), uint16_t{2}), ErrBadParameter);
    // The value is checked before the media is touched: a refused setting leaves no atom behind,
    // not even one holding the default.
    EXPECT_TRUE(SettingAtom(movie.media, 108).empty());
    EXPECT_TRUE(SettingAtom(movie.media, 109).empty());
    // A size other than the information's.
    EXPECT_EQ(Set(player, kNrml, FourCharCode("visi"), uint16_t{1}), -210);
    // Too small is refused just like too large: one byte for a two-byte property here, two bytes
    // for a one-byte property in the line before. Nothing is widened or cut to fit.
    EXPECT_EQ(Set(player, kTrak, FourCharCode("fcfl"), uint8_t{1}), -210);
    uint8_t small[3];
    EXPECT_EQ(Get(player, kTrak, FourCharCode("idle"), small, 3), -210);
    EXPECT_EQ(Get(player, kTrak, FourCharCode("fcfl"), small, 1), -210);
    // No value at all.
    EXPECT_EQ(player.Send(ComponentRequestSetProperty, kNrml, FourCharCode("visi"), Size{1},
                          static_cast<const void*>(nullptr)),
              ErrBadParameter);
    // The size is the right one for 'visi', so the refusal is due to the null value pointer. The
    // null used pointer is no reason for it, since Get sends one in its successful calls too.
    EXPECT_EQ(player.Send(ComponentRequestGetProperty, kNrml, FourCharCode("visi"), Size{1}, static_cast<void*>(nullptr),
                          static_cast<Size*>(nullptr)),
              ErrBadParameter);
    // The interface objects are read-only.
    EXPECT_EQ(Set(player, kIntf, FourCharCode("iall"), uint32_t{0}), ErrPropertyReadOnly);
    // Pairs nobody knows.
    uint32_t word = 0;
    // The class is known and only the ID is not. Neither the handler nor the base claims the pair,
    // so reading and writing give the same code.
    EXPECT_EQ(Set(player, kSprt, FourCharCode("what"), uint32_t{0}), ErrUnknownProperty);
    EXPECT_EQ(Get(player, kSprt, FourCharCode("what"), &word), ErrUnknownProperty);
}

// The property and the 'idfq' setting are two ways to one value: what is set through the first
// must be read through the second. Size goes in as 4, the room in frequency, and is passed again
// unchanged by the test for the second read.
TEST(SpriteProperties, IdleFrequencyAsAProperty) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    EXPECT_EQ(Set(player, kTrak, FourCharCode("idle"), uint32_t{6}), 0);
    uint32_t frequency = 0, size = 4;
    EXPECT_EQ(player.Send(MediaRequestGetSetting, FourCharCode("idfq"), static_cast<void*>(&frequency), &size), 0);
    EXPECT_EQ(frequency, 6u);
    EXPECT_EQ(Set(player, kTrak, FourCharCode("idle"), uint32_t{0xFFFFFFFF}), 0);
    EXPECT_EQ(player.Send(MediaRequestGetSetting, FourCharCode("idfq"), static_cast<void*>(&frequency), &size), 0);
    EXPECT_EQ(frequency, 0xFFFFFFFFu);
    // Going back to the default value writes it out as an atom of four 0xFF bytes; the atom is not
    // removed.
    EXPECT_EQ(SettingAtom(movie.media, 107), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

// The first idle draws and the second finds nothing to do, which leaves the scheduler with the
// wish Delay. Only from that state can a property that asks for an idle at once be told from one
// that does not.
TEST(SpriteProperties, OnlyTheIdleFrequencyAsksForAnIdleTheOthersWaitForTheNextWorld) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    ASSERT_EQ(player.Idle(1), 0);   // nothing to redraw: the next wake-up is the usual one
    // Asks the scheduler afresh on each call, so the same check can be repeated after every group
    // of settings.
    const auto wish = [&] {
        host::IdleSchedulerState state;
        EXPECT_TRUE(host::IdleSchedulerGetState(player.scheduler, &state));
        return state.wish;
    };
    // An ASSERT, because the later comparison with Delay would mean nothing if the wish had been
    // something else to begin with.
    ASSERT_EQ(wish(), host::IdleWish::Delay);
    EXPECT_EQ(Set(player, kNrml, FourCharCode("visi"), uint8_t{0}), 0);
    EXPECT_EQ(Set(player, kSprt, FourCharCode("hmod"), uint16_t{1}), 0);
    EXPECT_EQ(Set(player, kNrml, FourCharCode("bclr"), RGBColorRecord{1, 2, 3}), 0);
    EXPECT_EQ(wish(), host::IdleWish::Delay);
    EXPECT_EQ(Set(player, kTrak, FourCharCode("idle"), uint32_t{30}), 0);
    EXPECT_EQ(wish(), host::IdleWish::Now);
}

// The list is built once and shared. Each answer adds a reference that the caller must release,
// and the handler's own reference goes when the instance closes, which the object count at the end
// confirms.
TEST(SpriteProperties, ThePropertyListIsMadeOnceAndRetainedForEachAnswer) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    const int objects = host::LiveGroundworkObjectCount();
    {
        SpritePlayer player(movie);
        OSType type = 0;
        Size size = 0;
        uint32_t flags = 0;
        ASSERT_EQ(player.Send(ComponentRequestGetPropertyInfo, FourCharCode("pnfo"), FourCharCode("list"), &type, &size,
                              &flags),
                  0);
        // Object references travel as 32-bit values through these requests and are cast back to
        // the object type before use.
        uint32_t first = 0, second = 0;
        ASSERT_EQ(Get(player, FourCharCode("pnfo"), FourCharCode("list"), &first), 0);
        ASSERT_EQ(Get(player, FourCharCode("pnfo"), FourCharCode("list"), &second), 0);
        EXPECT_EQ(first, second);
        const auto list = static_cast<DataObject>(first);
        EXPECT_EQ(host::ObjectReferenceCount(list), 3);   // the handler's and two answers
        // The base's records, then one for every pair of the handler whose
        // information is answered: the ten settings and three interface rows.
        Size count = 0;
        const uint8_t* bytes = DataObjectBytes(list, &count);
        // A record is five 32-bit words, 20 bytes: class, ID, type, size and flags. Thirteen
        // handler records make 260 bytes, and the base's records may add more in front, hence only
        // a lower bound.
        ASSERT_EQ(count % 20, 0);
        ASSERT_GE(count, 13 * 20);
        // Counts back from the end, because the number of records the base puts first is not fixed
        // by this test.
        const uint8_t* handler = bytes + count - 13 * 20;
        uint32_t row[5];
        std::memcpy(row, handler, 20);
        EXPECT_EQ(row[0], kNrml);
        EXPECT_EQ(row[1], FourCharCode("visi"));
        EXPECT_EQ(row[2], FourCharCode("bool"));
        EXPECT_EQ(row[3], 1u);
        EXPECT_EQ(row[4], 10u);
        // Record 12, counted from 0, is the last of the thirteen, at offset 240. Checking the
        // first and the last pins down the order of the handler's rows.
        std::memcpy(row, handler + 12 * 20, 20);
        EXPECT_EQ(row[1], FourCharCode("imsg"));
        // One release for each of the two Get calls. With one too few, the object count after the
        // close would stay above the starting value.
        ObjectRelease(list);
        ObjectRelease(list);
    }
    EXPECT_EQ(host::LiveGroundworkObjectCount(), objects);
}

TEST(SpriteProperties, TheInterfaceDictionaryAndItsEntries) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    const int objects = host::LiveGroundworkObjectCount();
    {
        SpritePlayer player(movie);
        uint32_t all = 0, properties = 0, messages = 0;
        ASSERT_EQ(Get(player, kIntf, FourCharCode("iall"), &all), 0);
        ASSERT_EQ(Get(player, kIntf, FourCharCode("iprp"), &properties), 0);
        ASSERT_EQ(Get(player, kIntf, FourCharCode("imsg"), &messages), 0);
        const auto dictionary = static_cast<DictionaryObject>(all);
        // The dictionary must hold the same objects that 'iprp' and 'imsg' answer, not equal
        // copies, so the references themselves are compared.
        EXPECT_EQ(static_cast<uint32_t>(DictionaryLookupUtf8(dictionary, "Properties")), properties);
        EXPECT_EQ(static_cast<uint32_t>(DictionaryLookupUtf8(dictionary, "Messages")), messages);
        EXPECT_NE(AsArrayObject(static_cast<GWObject>(properties)), ArrayObject::None);
        // The settings are among the described properties.
        bool visible = false;
        const auto array = static_cast<ArrayObject>(properties);
        for (int32_t i = 0; i < ArrayGetCount(array); ++i) {
            const auto entry = AsDictionaryObject(ArrayGetValueAt(array, i));
            Size length = 0;
            // The length comes back separately, and the string is built from pointer and length
            // together. An entry without a usable ID gives null and is passed over.
            const char* id = StringObjectUtf8(AsStringObject(DictionaryLookupUtf8(entry, "ID")), &length);
            if (id != nullptr && std::string(id, size_t(length)) == "hmod") visible = true;
        }
        EXPECT_TRUE(visible);
        // Only the three objects answered by Get are released. Those obtained by lookup or from
        // the array are borrowed from their container, and releasing them would upset its count.
        for (uint32_t o : {all, properties, messages}) ObjectRelease(static_cast<GWObject>(o));
    }
    EXPECT_EQ(host::LiveGroundworkObjectCount(), objects);
}

TEST(SpriteProperties, NothingLeaksAcrossSetsAndClose) {
    SpriteMovie movie(8, 8, {{OneSprite(), true}});
    { SpritePlayer warm(movie); }
    // The counts are taken after one instance has been opened and closed, so anything allocated
    // once on first use is already included and isn't mistaken for a leak.
    const int handles = host::LiveHandleCount(), pointers = host::LivePointerCount();
    const int objects = host::LiveGroundworkObjectCount();
    {
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        // Runs 'hmod' through its whole range 0, 1, 2 and 'fcen' through 0, 1, 0, so atoms are
        // both created and replaced.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Set(player, kSprt, FourCharCode("hmod"), uint16_t(i)), 0);
            EXPECT_EQ(Set(player, kTrak, FourCharCode("fcen"), uint8_t(i & 1)), 0);
        }
        uint32_t object = 0;
        EXPECT_EQ(Get(player, kIntf, FourCharCode("iall"), &object), 0);
        ObjectRelease(static_cast<GWObject>(object));
    }
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveGroundworkObjectCount(), objects);
}

}  // namespace
