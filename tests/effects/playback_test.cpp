// Generic effect playback under the effects: descriptions whose sources are
// missing, empty, nested, oversized or truncated, sources without data, the
// description cache and its use counts, and the player's own answers.
#include "tests/effects/effect_session.h"

namespace {

using namespace effecttest;

constexpr OSType kPercent = FourCharCode("pcnt");

class Playback : public EffectTest {};

// A session of the effect with two 4 x 3 32-bit sources queued, drawing a
// description the case gives; the destination is filled so that a frame
// that draws nothing can be told.
struct Case {
    explicit Case(OSType effect) : session(effect, 32, 4, 3) {
        session.destination.Fill(0x3C);
        before = Packed(session.destination);
        a.Queue(kNameA, 32, 4, 3, PatternPixels(32, 4, 3, 1));
        b.Queue(kNameB, 32, 4, 3, PatternPixels(32, 4, 3, 2));
        session.UseSources({&a, &b});
    }
    bool Untouched() const { return Packed(session.destination) == before && session.destination.GuardsIntact(); }

    EffectSession session;
    QueuedSource a, b;
    std::vector<uint8_t> before;
};

TEST_F(Playback, DescriptionsWhoseSourcesCannotBeBoundAnswerErrors) {
    struct Bad {
        const char* what;
        void (*build)(Description*);
        ComponentResult expected;
    };
    const Bad cases[] = {
        {"a name no source has", [](Description* d) { d->Source(kAtomRoot, 1, FourCharCode("none")); },
         ErrEffectSourceNotFound},
        {"a second source with no name in the list",
         [](Description* d) {
             d->Source(kAtomRoot, 1, kNameA);
             d->Source(kAtomRoot, 2, FourCharCode("srcC"));
         },
         ErrEffectSourceNotFound},
        {"a source atom shorter than a name", [](Description* d) { d->Leaf(kAtomRoot, kEffectSourceAtomType, 1, {'s', 'r'}); },
         ErrAtomNotFound},
        {"a nested source without 'what'",
         [](Description* d) {
             Atom nested = 0;
             AtomInsertChild(d->Container(), kAtomRoot, kEffectSourceAtomType, 1, 0, 0, nullptr, &nested);
             d->Source(nested, 1, kNameA);
         },
         ErrAtomNotFound},
        {"a nested 'what' shorter than a type",
         [](Description* d) {
             Atom nested = 0;
             AtomInsertChild(d->Container(), kAtomRoot, kEffectSourceAtomType, 1, 0, 0, nullptr, &nested);
             d->Leaf(nested, kEffectWhatAtomType, 1, {1, 2});
             d->Source(nested, 1, kNameA);
         },
         ErrAtomNotFound},
    };
    for (OSType effect : {kDissolve, kPush}) {
        for (const Bad& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " " << std::hex << effect);
            Case k(effect);
            Description d;
            c.build(&d);
            k.session.UseDescription(d.Bytes());
            const ComponentResult r = k.session.DrawAt(0);
            EXPECT_NE(r, noErr);
            if (c.expected != ErrAtomNotFound) {
                EXPECT_EQ(r, c.expected);
            }
            EXPECT_TRUE(k.Untouched());
        }
    }
}

TEST_F(Playback, ASourceWithNeitherDescriptionNorQueueIsNotAvailable) {
    Case k(kDissolve);
    QueuedSource empty;
    empty.record.type = FourCharCode("srcE");
    k.session.UseSources({&k.a, &empty});
    Description d;
    d.Source(kAtomRoot, 1, kNameA);
    d.Source(kAtomRoot, 2, FourCharCode("srcE"));
    k.session.UseDescription(d.Bytes());
    EXPECT_EQ(k.session.DrawAt(0), ErrDataNotAvailable);
    EXPECT_TRUE(k.Untouched());
}

TEST_F(Playback, NoSourcesOrNoDescriptionAnswerThatThereAreNoSources) {
    for (OSType effect : {kDissolve, kSlide}) {
        Case k(effect);
        Description d;
        k.session.UseDescription(d.TwoSources().Bytes());
        k.session.request.sources = nullptr;
        EXPECT_EQ(k.session.DrawAt(0), ErrNoEffectSources);
        k.session.UseSources({&k.a, &k.b});
        k.session.UseDescription({});
        EXPECT_EQ(k.session.DrawAt(0), ErrNoEffectSources);
        EXPECT_TRUE(k.Untouched());
    }
}

TEST_F(Playback, DescriptionsLongerThanTheFrameDataOrBrokenAreRefused) {
    Description d;
    d.TwoSources().Word(kPercent, 0x8000);
    const std::vector<uint8_t> whole = d.Bytes();
    for (OSType effect : {kDissolve, kPush}) {
        // Every cut of the description: the container claims more than the
        // frame holds. The bytes after the cut are not there to read.
        for (size_t keep = 0; keep < whole.size(); keep += (keep < 16 ? 1 : 7)) {
            SCOPED_TRACE(testing::Message() << std::hex << effect << std::dec << " " << keep << " bytes");
            Case k(effect);
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + keep);
            k.session.UseDescription(cut);
            if (keep == 0) k.session.request.data = cut.data() + 0;   // a pointer to no bytes
            k.session.request.bytesAvailable = uint32_t(keep);
            EXPECT_NE(k.session.DrawAt(0), noErr);
            EXPECT_TRUE(k.Untouched());
        }
        // A size word that lies, within the frame's bytes.
        for (uint32_t claimed : {0u, 3u, 8u, uint32_t(whole.size() - 1)}) {
            SCOPED_TRACE(claimed);
            Case k(effect);
            std::vector<uint8_t> bytes = whole;
            const auto size = BigEndian32(claimed);
            std::copy(size.begin(), size.end(), bytes.begin());
            k.session.UseDescription(bytes);
            const ComponentResult r = k.session.DrawAt(0);
            if (r != noErr) {
                EXPECT_TRUE(k.Untouched());
            }
            EXPECT_TRUE(k.session.destination.GuardsIntact());
        }
    }
}

// A chain of nested effects, depth deep, whose innermost source is A.
std::vector<uint8_t> NestedChain(int depth) {
    Description d;
    Atom parent = kAtomRoot;
    for (int i = 0; i < depth; ++i) parent = d.Nested(parent, 1, kDissolve);
    d.Source(parent, 1, kNameA);
    return d.Bytes();
}

TEST_F(Playback, NestedEffectsAreBoundButNotDrawnAndDeepNestingIsRefused) {
    for (OSType effect : {kDissolve, kPush, kSlide}) {
        SCOPED_TRACE(testing::Message() << std::hex << effect);
        // A nested effect has no pixels of its own: neither the blitter nor
        // a source description can take it, and the frame is not drawn.
        for (int depth : {1, 2, 20}) {
            Case k(effect);
            k.session.UseDescription(NestedChain(depth));
            EXPECT_EQ(k.session.DrawAt(0), ErrBadParameter) << depth;
            EXPECT_TRUE(k.Untouched());
        }
        {
            // A nested effect beside a leaf: three records, still cancelled.
            Case k(effect);
            Description d;
            const Atom nested = d.Nested(kAtomRoot, 1, kSlide);
            d.Source(nested, 1, kNameA);
            d.Source(nested, 2, kNameB);
            d.Source(kAtomRoot, 2, kNameB);
            k.session.UseDescription(d.Bytes());
            k.session.DrawAt(0);
            EXPECT_TRUE(k.Untouched());
        }
        for (int depth : {40, 60}) {
            Case k(effect);
            k.session.UseDescription(NestedChain(depth));
            EXPECT_EQ(k.session.DrawAt(0), ErrEffectSourceNotFound) << depth;
            EXPECT_TRUE(k.Untouched());
        }
    }
}

TEST_F(Playback, QueuedFramesWithoutDataAreNotDrawn) {
    // Both "none" data pointers of a side-data entry: 0 and -1.
    for (uintptr_t none : {uintptr_t{0}, ~uintptr_t{0}}) {
        for (OSType effect : {kDissolve, kPush, kSlide}) {
            SCOPED_TRACE(testing::Message() << std::hex << effect << " " << none);
            Case k(effect);
            k.b.entries.front().data = reinterpret_cast<uint8_t*>(none);
            Description d;
            d.TwoSources().Word(kPercent, 0x10000);
            k.session.UseDescription(d.Bytes());
            EXPECT_EQ(k.session.DrawAt(0), noErr);
            EXPECT_TRUE(k.Untouched());
        }
    }
}

TEST_F(Playback, TheQueuedFrameForTheTimeIsDrawn) {
    // Frames at 100-199 and 300-399: a time inside one takes it, a time
    // before them all the first, after them all the last.
    EffectSession session(kDissolve, 32, 2, 2);
    const auto early = PatternPixels(32, 2, 2, 1), late = PatternPixels(32, 2, 2, 2);
    QueuedSource a;
    a.Queue(kNameA, 32, 2, 2, early, 100, 99);
    a.Queue(kNameA, 32, 2, 2, late, 300, 99);
    session.UseSources({&a});
    Description d;
    d.Source(kAtomRoot, 1, kNameA);
    d.Word(kPercent, 0);
    session.UseDescription(d.Bytes());
    const std::pair<int64_t, const std::vector<uint8_t>*> cases[] = {
        {0, &early}, {150, &early}, {199, &early}, {250, &late}, {300, &late}, {599, &late}, {120, &early}};
    for (auto [t, expected] : cases) {
        ASSERT_EQ(session.DrawAt(t), noErr) << t;
        EXPECT_EQ(Packed(session.destination), *expected) << t;
    }
}

// ---- The player on its own -------------------------------------------------------

class Player : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kEffectPlaybackSubType, &player_), noErr);
    }
    void TearDown() override {
        if (player_ != ComponentInstance::None) ComponentClose(player_);
        EffectTest::TearDown();
    }
    ComponentInstance player_ = ComponentInstance::None;
};

TEST_F(Player, AnswersItsInformationAndRefusesWhatItDoesNotDo) {
    CodecInfoRecord info{};
    std::memset(info.name, 0x7E, sizeof info.name);
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestGetInfo, &info), noErr);
    EXPECT_EQ(info.name[0], 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.name) + 1, 14), "Generic Effect");
    EXPECT_EQ(info.name[16], 0x7E);   // the rest of the field is left
    EXPECT_EQ(info.vendor, FourCharCode("crvn"));
    EXPECT_EQ(ComponentGetVersion(player_), 0x0003001A);
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
    for (int16_t selector : {27, 32, 36, 0x301, 0x302}) {
        EXPECT_EQ(ComponentSendRequest(player_, selector, uintptr_t{0}, uintptr_t{0}), ErrCodecUnimplemented)
            << selector;
    }
    uint32_t size = 99;
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestCompressedSize, uintptr_t{0}, uintptr_t{0}, uint32_t{0},
                                   uintptr_t{0}, &size),
              noErr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Player, ThirtyBandsBegunAndNotEndedFillTheDescriptionCache) {
    BandCodecSetupRecord setup{};
    ASSERT_EQ(ComponentSendRequest(player_, CodecRequestBandSetup, &setup), noErr);
    ASSERT_GT(setup.bandRecordSize, 0u);
    std::vector<std::vector<uint8_t>> records(32, std::vector<uint8_t>(setup.bandRecordSize));
    std::vector<BandDecodeRecord> bands(32);
    QueuedSource a;
    a.Queue(kNameA, 32, 2, 2, PatternPixels(32, 2, 2, 1));
    Description d;
    d.Source(kAtomRoot, 1, kNameA);
    std::vector<uint8_t> bytes = d.Bytes();
    DecompressRequestRecord request{};
    request.data = bytes.data();
    request.bytesAvailable = uint32_t(bytes.size());
    request.sources = &a.record;
    // The player is its own target here: every begin frame it sends itself
    // is refused, but each band still holds its parsed description.
    for (int i = 0; i < 30; ++i) {
        bands[i].codecBandRecord = records[i].data();
        request.frameNumber = uint32_t(i + 1);
        EXPECT_EQ(ComponentSendRequest(player_, CodecRequestBeginBand, &request, &bands[i], uint32_t{0}),
                  ErrCodecUnimplemented)
            << i;
    }
    bands[30].codecBandRecord = records[30].data();
    request.frameNumber = 31;
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestBeginBand, &request, &bands[30], uint32_t{0}), ErrCacheFull);
    // Drawing a band that holds no description cancels it.
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestDrawBand, &bands[30]), ErrBadParameter);
    // Ending one band frees its entry for the next.
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestEndBand, &bands[4], int16_t{0}, uint32_t{0}), noErr);
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestBeginBand, &request, &bands[30], uint32_t{0}),
              ErrCodecUnimplemented);
    request.frameNumber = 32;
    bands[31].codecBandRecord = records[31].data();
    EXPECT_EQ(ComponentSendRequest(player_, CodecRequestBeginBand, &request, &bands[31], uint32_t{0}), ErrCacheFull);
    for (int i = 0; i < 32; ++i) ComponentSendRequest(player_, CodecRequestEndBand, &bands[i], int16_t{0}, uint32_t{0});
}

}  // namespace
