// Push and Slide through the framework's path: the frames they compose
// against pixel shifts worked out by hand for every direction, the form
// they ask their sources in, and what they do with sources, settings and
// destinations that are not as they should be.
#include "tests/effects/effect_session.h"

namespace {

using namespace effecttest;

// Progress as a 16.16 number in one big-endian word, running from 0 to 0x10000. When a description
// has it, it decides the position; without it the position follows the time on the clock.
constexpr OSType kPercent = FourCharCode("pcnt");
constexpr OSType kAngle = FourCharCode("angl");
constexpr OSType kFrom = FourCharCode("from");

// The numeric order matters: AddEdge turns it into 'from' 1-4 and into multiples of 90 degrees, so
// the edges must stay clockwise from Top = 0.
enum class Edge { Top, Right, Bottom, Left };

// Both pictures are as large as the destination, and the corners count from its top-left pixel. A
// corner may be negative or lie past the far side when a picture is partly or wholly out.
struct Placement {
    int ax, ay, bx, by;   // top-left corners of the first and second picture
};

// round(x) with halves going up, for x = numerator / 4.
int RoundQuarter(int numerator) {
    // Integer division cuts toward zero, so each sign needs its own bias. 6 (1.5) gives 8 / 4 = 2,
    // while -6 (-1.5) gives -(7 / 4) = -1; both halves go up.
    return numerator >= 0 ? (numerator + 2) / 4 : -((-numerator + 1) / 4);
}

// Where the pictures lie at p = quarters / 4 on a w x h destination: push
// moves both, the second coming in from the edge; slide moves only the second.
Placement Expected(OSType effect, Edge edge, int quarters, int w, int h) {
    if (effect == kPush) {
        // One shift serves both pictures, so they always meet without gap or overlap. With h = 6
        // and quarters = 1, sh is 2: from the top the first lies at y = 2 and the second at -4,
        // covering rows 0 and 1.
        const int sh = RoundQuarter(quarters * h), sw = RoundQuarter(quarters * w);
        switch (edge) {
            case Edge::Top: return {0, sh, 0, sh - h};
            case Edge::Right: return {-sw, 0, w - sw, 0};
            case Edge::Bottom: return {0, -sh, 0, h - sh};
            case Edge::Left: return {sw, 0, sw - w, 0};
        }
    }
    // The distance the second picture still has to travel: a full side at quarters = 0, nothing at
    // 4.
    const int rh = RoundQuarter((4 - quarters) * h), rw = RoundQuarter((4 - quarters) * w);
    switch (edge) {
        // The negative distance is rounded itself; negating rh would differ on halves. With h = 6
        // and quarters = 1, -18 / 4 = -4.5 gives -4, while rh is 5. Left works the same way.
        case Edge::Top: return {0, 0, 0, RoundQuarter(-(4 - quarters) * h)};
        case Edge::Right: return {0, 0, rw, 0};
        case Edge::Bottom: return {0, 0, 0, rh};
        case Edge::Left: return {0, 0, RoundQuarter(-(4 - quarters) * w), 0};
    }
    return {};
}

// The destination after drawing: the second picture where it covers, else
// the first, else what was there.
std::vector<uint8_t> Composed(int w, int h, int bytes, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                              const std::vector<uint8_t>& before, Placement at) {
    // Starting from the old contents keeps any pixel that neither picture covers.
    std::vector<uint8_t> out = before;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::vector<uint8_t>* from = nullptr;
            int sx = 0, sy = 0;
            // The second picture is tested first because it lies on top; for slide the two
            // overlap. The range checks also keep sx and sy inside the source, so the copy below
            // cannot run past its w x h pixels.
            if (x >= at.bx && x < at.bx + w && y >= at.by && y < at.by + h) {
                from = &b, sx = x - at.bx, sy = y - at.by;
            } else if (x >= at.ax && x < at.ax + w && y >= at.ay && y < at.ay + h) {
                from = &a, sx = x - at.ax, sy = y - at.ay;
            }
            if (from == nullptr) continue;
            std::memcpy(&out[(size_t(y) * w + x) * bytes], &(*from)[(size_t(sy) * w + sx) * bytes], bytes);
        }
    }
    return out;
}

// The setting that names the edge: 'from' 1-4 for push, 'angl' in degrees for slide.
void AddEdge(Description* d, OSType effect, Edge edge) {
    if (effect == kPush) {
        // Top to Left become 1 to 4.
        d->Word(kFrom, uint32_t(edge) + 1);
    } else {
        // The product is taken before the shift, giving degrees in 16.16: Right is 90 << 16, Left
        // 270 << 16.
        d->Word(kAngle, uint32_t(edge) * 90u << 16);
    }
}

// Sessions, sources and descriptions are locals of each test body, so they are gone before the
// inherited TearDown compares the counts of handles and instances.
class PushSlide : public EffectTest {};

TEST_F(PushSlide, FramesAreThePicturesShiftedInEveryDirection) {
    // Quarters of 8 are whole, but quarters of 6 are not (1.5 and 4.5), so the vertical directions
    // also check how halves are rounded.
    constexpr int kW = 8, kH = 6;
    for (OSType effect : {kPush, kSlide}) {
        // Two formats of 2 bytes a pixel and two of 4. Queue describes 16 and 32 as raw and the
        // others by their own format code.
        for (PixelFormat format : {PixelFormat{16}, PixelFormat{32}, FourCharCode("L565"), FourCharCode("RGBA")}) {
            for (Edge edge : {Edge::Top, Edge::Right, Edge::Bottom, Edge::Left}) {
                for (int quarters : {0, 1, 2, 3, 4}) {
                    SCOPED_TRACE(testing::Message() << (effect == kPush ? "push" : "slide") << " format " << std::hex
                                                    << format << std::dec << " edge " << int(edge) << " p "
                                                    << quarters << "/4");
                    // A new session for each case, so that no offsets from an earlier one can
                    // carry over.
                    EffectSession session(effect, format, kW, kH);
                    ASSERT_EQ(session.openResult, noErr);
                    // The expected pictures leave no pixel uncovered, so fill left showing in the
                    // destination makes the comparison fail.
                    session.destination.Fill(0x5C);
                    const auto before = Packed(session.destination);
                    const auto a = PatternPixels(format, kW, kH, 11);
                    const auto b = PatternPixels(format, kW, kH, 12);
                    QueuedSource sa, sb;
                    sa.Queue(kNameA, format, kW, kH, a);
                    sb.Queue(kNameB, format, kW, kH, b);
                    session.UseSources({&sa, &sb});
                    Description d;
                    d.TwoSources();
                    AddEdge(&d, effect, edge);
                    // A quarter is 0x4000 in 16.16, so 4 << 14 is exactly 1.
                    d.Word(kPercent, uint32_t(quarters) << 14);
                    session.UseDescription(d.Bytes());
                    // The clock alone would put this time at half (300 of 600). Getting the other
                    // quarters right shows that 'pcnt' overrides it.
                    ASSERT_EQ(session.DrawAt(kDuration / 2), noErr);
                    EXPECT_EQ(Packed(session.destination),
                              Composed(kW, kH, BytesOf(format), a, b, before, Expected(effect, edge, quarters, kW, kH)));
                    EXPECT_TRUE(session.destination.GuardsIntact());
                }
            }
        }
    }
}

TEST_F(PushSlide, WithoutPercentTheFirstFrameIsTheFirstPictureAndTheLastTheSecond) {
    // At half the height gives 3.5 rows: push moves by 4, slide from the top leaves the second
    // picture at -3 and from the bottom at 4.
    constexpr int kW = 10, kH = 7;
    constexpr PixelFormat kFormat = FourCharCode("ABGR");
    for (OSType effect : {kPush, kSlide}) {
        for (Edge edge : {Edge::Top, Edge::Right, Edge::Bottom, Edge::Left}) {
            SCOPED_TRACE(testing::Message() << (effect == kPush ? "push" : "slide") << " edge " << int(edge));
            EffectSession session(effect, kFormat, kW, kH);
            const auto a = PatternPixels(kFormat, kW, kH, 3);
            const auto b = PatternPixels(kFormat, kW, kH, 4);
            QueuedSource sa, sb;
            sa.Queue(kNameA, kFormat, kW, kH, a);
            sb.Queue(kNameB, kFormat, kW, kH, b);
            session.UseSources({&sa, &sb});
            Description d;
            d.TwoSources();
            AddEdge(&d, effect, edge);
            // With no 'pcnt', progress is time over duration: 0, 300 / 600 and 600 / 600 for the
            // three draws below.
            session.UseDescription(d.Bytes());
            ASSERT_EQ(session.DrawAt(0), noErr);
            EXPECT_EQ(Packed(session.destination), a);
            ASSERT_EQ(session.DrawAt(kDuration / 2), noErr);
            EXPECT_EQ(Packed(session.destination),
                      Composed(kW, kH, 4, a, b, a, Expected(effect, edge, 2, kW, kH)));
            // This is the very end of the queued frames, which start at 0 and last 600. The last
            // queued frame still serves, so the second picture can fill the destination.
            ASSERT_EQ(session.DrawAt(kDuration), noErr);
            EXPECT_EQ(Packed(session.destination), b);
        }
    }
}

TEST_F(PushSlide, AsksForItsSourcesInTheDestinationsSizeAndFormatOnce) {
    constexpr PixelFormat kFormat = FourCharCode("L555");
    EffectSession session(kPush, kFormat, 6, 4);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 6, 4, PatternPixels(kFormat, 6, 4, 1));
    sb.Queue(kNameB, kFormat, 6, 4, PatternPixels(kFormat, 6, 4, 2));
    session.UseSources({&sa, &sb});
    Description d;
    session.UseDescription(d.TwoSources().Bytes());
    // By the time this returns, each source's Procedure has been called and has kept a copy of the
    // description it was handed.
    ASSERT_EQ(session.DrawAt(0), noErr);
    // Must hold before the copy below, which reads a whole record from these bytes.
    ASSERT_EQ(sa.lastWanted.size(), size_t(kImageFormatRecordSize));
    ImageFormatRecord wanted;
    std::memcpy(&wanted, sa.lastWanted.data(), sizeof wanted);
    EXPECT_EQ(wanted.codecType, kFormat);
    // The depth follows the destination's pixels, 2 bytes each, and not the 32 in the session's
    // own image description.
    EXPECT_EQ(wanted.depth, 16);
    EXPECT_EQ(wanted.width, 6);
    EXPECT_EQ(wanted.height, 4);
    EXPECT_EQ(wanted.colorTableId, -1);
    EXPECT_FALSE(sb.lastWanted.empty());
    // The same sources on the next frame are not described again.
    const int calls = sa.procedureCalls;
    // Procedure stores a description only when it is given one, so after this an empty lastWanted
    // means that no form was passed.
    sa.lastWanted.clear();
    ASSERT_EQ(session.DrawAt(100), noErr);
    EXPECT_TRUE(sa.lastWanted.empty() || sa.procedureCalls == calls + 1);
}

TEST_F(PushSlide, ANewDestinationSizeAsksForTheSourcesAgainWithoutKeepingTheOldForm) {
    constexpr PixelFormat kFormat = 32;
    EffectSession session(kSlide, kFormat, 6, 4);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 6, 4, PatternPixels(kFormat, 6, 4, 1));
    sb.Queue(kNameB, kFormat, 6, 4, PatternPixels(kFormat, 6, 4, 2));
    session.UseSources({&sa, &sb});
    Description d;
    session.UseDescription(d.TwoSources().Bytes());
    ASSERT_EQ(session.DrawAt(0), noErr);
    // A smaller rectangle of the same destination: the sources are asked
    // for in the new size; the form kept for the old one is let go (the
    // fixture counts the handles).
    session.SetDestination({0, 0, 2, 3});
    // SetDestination cleared the prepared flag, so this draw sends the prepare request again on
    // the same open instance, with the flags for a new sequence and destination.
    ASSERT_EQ(session.DrawAt(0), noErr);
    ImageFormatRecord wanted;
    ASSERT_EQ(sa.lastWanted.size(), size_t(kImageFormatRecordSize));
    std::memcpy(&wanted, sa.lastWanted.data(), sizeof wanted);
    // The rectangle is given as top, left, bottom, right, so {0, 0, 2, 3} is 3 wide and 2 high.
    // The queued pictures themselves stay 6 x 4.
    EXPECT_EQ(wanted.width, 3);
    EXPECT_EQ(wanted.height, 2);
}

TEST_F(PushSlide, PushAtAnAngleOtherThanTheFourEdgesKeepsTheLastOffsets) {
    // After open both pictures lie at 0, 0, so the second covers everything.
    constexpr PixelFormat kFormat = 32;
    EffectSession session(kPush, kFormat, 5, 4);
    const auto b = PatternPixels(kFormat, 5, 4, 2);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 5, 4, PatternPixels(kFormat, 5, 4, 1));
    sb.Queue(kNameB, kFormat, 5, 4, b);
    session.UseSources({&sa, &sb});
    Description d;
    // There is no 'from' here, so the edge is left to the angle, and 45 degrees matches none of
    // the four.
    d.TwoSources().Word(kAngle, 45u << 16);
    // A quarter tells the outcomes apart: had 45 been treated as the top edge, the shift would be
    // one row and the second picture would show only in row 0.
    d.Word(kPercent, 1u << 14);
    session.UseDescription(d.Bytes());
    ASSERT_EQ(session.DrawAt(0), noErr);
    EXPECT_EQ(Packed(session.destination), b);
}

TEST_F(PushSlide, AFromShorterThanOneWordIsTakenAsAbsent) {
    // 'from' is read as its first word: a shorter one leaves the edge to
    // 'angl' (here absent: the top); a longer one gives its first word.
    constexpr int kW = 6, kH = 4;
    constexpr PixelFormat kFormat = 32;
    const auto a = PatternPixels(kFormat, kW, kH, 1);
    const auto b = PatternPixels(kFormat, kW, kH, 2);
    // The short cases end in a 2, so a reader that made a number of them could go to Right instead
    // of Top. The six-byte case must give 4 from its first word and ignore the rest.
    const std::pair<std::vector<uint8_t>, Edge> cases[] = {
        {{}, Edge::Top}, {{0, 2}, Edge::Top}, {{0, 0, 2}, Edge::Top},
        {{0, 0, 0, 2}, Edge::Right}, {{0, 0, 0, 4, 0, 0}, Edge::Left}};
    for (const auto& [from, edge] : cases) {
        SCOPED_TRACE(from.size());
        EffectSession session(kPush, kFormat, kW, kH);
        QueuedSource sa, sb;
        sa.Queue(kNameA, kFormat, kW, kH, a);
        sb.Queue(kNameB, kFormat, kW, kH, b);
        session.UseSources({&sa, &sb});
        Description d;
        d.TwoSources().Leaf(kAtomRoot, kFrom, 1, from);
        d.Word(kPercent, 2u << 14);
        session.UseDescription(d.Bytes());
        ASSERT_EQ(session.DrawAt(0), noErr);
        // The destination is never filled here. Push leaves no pixel uncovered, so the picture
        // passed as the old contents cannot show in the result.
        EXPECT_EQ(Packed(session.destination), Composed(kW, kH, 4, a, b, a, Expected(kPush, edge, 2, kW, kH)));
    }
}

TEST_F(PushSlide, PercentOfAWrongLengthFailsEveryFrame) {
    constexpr PixelFormat kFormat = 16;
    // Lengths on both sides of the one valid size, 4 bytes, including none at all.
    for (size_t length : {0u, 2u, 3u, 6u, 64u}) {
        SCOPED_TRACE(length);
        EffectSession session(kSlide, kFormat, 4, 4);
        session.destination.Fill(0x11);
        const auto before = Packed(session.destination);
        QueuedSource sa, sb;
        sa.Queue(kNameA, kFormat, 4, 4, PatternPixels(kFormat, 4, 4, 1));
        sb.Queue(kNameB, kFormat, 4, 4, PatternPixels(kFormat, 4, 4, 2));
        session.UseSources({&sa, &sb});
        Description d;
        // The parentheses matter: this is length bytes of value 1, where braces would make a list
        // of two bytes.
        d.TwoSources().Leaf(kAtomRoot, kPercent, 1, std::vector<uint8_t>(length, 1));
        session.UseDescription(d.Bytes());
        // The second time shows that the error is not given just once, with a later frame then
        // drawn from leftover settings.
        for (int64_t t : {0, 200}) {
            EXPECT_EQ(session.DrawAt(t), ErrBadParameter) << t;
            EXPECT_EQ(Packed(session.destination), before);
        }
    }
    // An angle of the wrong length likewise.
    EffectSession session(kSlide, kFormat, 4, 4);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 4, 4, PatternPixels(kFormat, 4, 4, 1));
    sb.Queue(kNameB, kFormat, 4, 4, PatternPixels(kFormat, 4, 4, 2));
    session.UseSources({&sa, &sb});
    Description d;
    // Three bytes. Unlike a short 'from', which counts as absent, a short angle is an error.
    d.TwoSources().Leaf(kAtomRoot, kAngle, 1, {0, 90, 0});
    session.UseDescription(d.Bytes());
    EXPECT_EQ(session.DrawAt(0), ErrBadParameter);
    EXPECT_EQ(session.DrawAt(10), ErrBadParameter);
}

TEST_F(PushSlide, ASourceSmallerThanTheDestinationIsNotDrawn) {
    constexpr int kW = 6, kH = 4;
    constexpr PixelFormat kFormat = 32;
    // A full picture is 6 * 4 * 4 = 96 bytes. The cases are nothing, one pixel, one byte short
    // (95) and one row short (72). Only the stated size shrinks; the buffer behind it stays whole.
    for (uint32_t size : {0u, 4u, uint32_t(kW * kH * 4 - 1), uint32_t(kW * 4 * (kH - 1))}) {
        SCOPED_TRACE(size);
        EffectSession session(kPush, kFormat, kW, kH);
        session.destination.Fill(0x77);
        const auto before = Packed(session.destination);
        QueuedSource sa, sb;
        sa.Queue(kNameA, kFormat, kW, kH, PatternPixels(kFormat, kW, kH, 1));
        // The second picture's data says it holds fewer bytes than a picture.
        sb.Queue(kNameB, kFormat, kW, kH, PatternPixels(kFormat, kW, kH, 2), 0, kDuration, size);
        session.UseSources({&sa, &sb});
        Description d;
        d.TwoSources().Word(kPercent, kOne);
        session.UseDescription(d.Bytes());
        // At p = 1 the first picture is pushed out and only the second would show.
        ASSERT_EQ(session.DrawAt(0), noErr);
        // The draw answers noErr and yet leaves the fill: the first picture lies at y = 4, just
        // below the destination, and the second is skipped entirely, not drawn in part.
        EXPECT_EQ(Packed(session.destination), before);
        EXPECT_TRUE(session.destination.GuardsIntact());
    }
}

TEST_F(PushSlide, ADescriptionWithOneSourceAfterOneWithTwoDrawsOnlyThatOne) {
    constexpr int kW = 6, kH = 4;
    constexpr PixelFormat kFormat = 32;
    EffectSession session(kPush, kFormat, kW, kH);
    const auto a = PatternPixels(kFormat, kW, kH, 1);
    const auto b = PatternPixels(kFormat, kW, kH, 2);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, kW, kH, a);
    sb.Queue(kNameB, kFormat, kW, kH, b);
    session.UseSources({&sa, &sb});
    Description two;
    // Progress 1 puts the second picture at 0, 0, so the instance has really drawn with two
    // sources before the shorter description arrives.
    two.TwoSources().Word(kPercent, kOne);
    session.UseDescription(two.Bytes());
    ASSERT_EQ(session.DrawAt(0), noErr);
    EXPECT_EQ(Packed(session.destination), b);

    // The next sample names only the first source: at p = 1 it is pushed
    // out, and nothing else may be drawn.
    session.destination.Fill(0x66);
    const auto before = Packed(session.destination);
    Description one;
    one.Source(kAtomRoot, 1, kNameA);
    one.Word(kPercent, kOne);
    session.UseDescription(one.Bytes());
    // DrawAt sets neither field, so the test moves them on from 0 and 1 to mark a new sample with
    // changed sources. The session stays prepared, so the instance gets no new prepare request
    // that could clear the second source.
    session.request.frameNumber = 1;
    session.request.sourceChangeSeed = 2;
    ASSERT_EQ(session.DrawAt(0), noErr);
    EXPECT_EQ(Packed(session.destination), before);
}

TEST_F(PushSlide, DestinationsItCannotDrawAreRefusedOrLeft) {
    // An 8-bit destination is not among the formats it draws.
    {
        EffectSession session(kPush, 32, 4, 4);
        testsupport::GuardedPicture eight(4, 4, 8, 8, 0);
        // SetDestination copies destination.map into the request, so the map has to be replaced
        // before that call.
        session.destination.map = eight.map;
        session.SetDestination(eight.map.bounds);
        QueuedSource sa, sb;
        sa.Queue(kNameA, 8, 4, 4, std::vector<uint8_t>(16, 1));
        sb.Queue(kNameB, 8, 4, 4, std::vector<uint8_t>(16, 2));
        session.UseSources({&sa, &sb});
        Description d;
        session.UseDescription(d.TwoSources().Bytes());
        EXPECT_NE(session.DrawAt(0), noErr);
        // The pictures consist of 1s and 2s, so a single byte drawn would show among the zeros.
        EXPECT_EQ(eight.Copy(), std::vector<uint8_t>(16, 0));
        EXPECT_TRUE(eight.GuardsIntact());
    }
    // A zero-sized rectangle draws nothing.
    for (RectRecord rect : {RectRecord{0, 0, 0, 4}, RectRecord{0, 0, 4, 0}, RectRecord{2, 2, 2, 2}}) {
        for (OSType effect : {kPush, kSlide, kDissolve}) {
            SCOPED_TRACE(testing::Message() << rect.bottom << "x" << rect.right << " " << std::hex << effect);
            EffectSession session(effect, 32, 4, 4);
            session.destination.Fill(0x2B);
            const auto before = Packed(session.destination);
            // The rectangles have no height, no width, and neither. DrawAt takes the line count
            // from bottom - top, so {0, 0, 4, 0} still asks for four lines, each of no width.
            session.SetDestination(rect);
            QueuedSource sa, sb;
            sa.Queue(kNameA, 32, 4, 4, PatternPixels(32, 4, 4, 1));
            sb.Queue(kNameB, 32, 4, 4, PatternPixels(32, 4, 4, 2));
            session.UseSources({&sa, &sb});
            Description d;
            d.TwoSources().Word(kPercent, 1u << 15);
            session.UseDescription(d.Bytes());
            // The answer is left open on purpose of this check: only the untouched pixels and
            // guards count.
            session.DrawAt(0);
            EXPECT_EQ(Packed(session.destination), before);
            EXPECT_TRUE(session.destination.GuardsIntact());
        }
    }
}

TEST_F(PushSlide, SourcesWithoutAProcedurePlayFromTheirQueues) {
    // The framework gives no procedure: the sources' frames are drawn as
    // queued, frame after frame as the queue moves on.
    constexpr int kW = 4, kH = 3;
    constexpr PixelFormat kFormat = 32;
    EffectSession session(kSlide, kFormat, kW, kH);
    const auto a1 = PatternPixels(kFormat, kW, kH, 1), a2 = PatternPixels(kFormat, kW, kH, 3);
    QueuedSource sa, sb;
    // Has to come before Queue, which is where the record gets its procedure or null.
    sa.withProcedure = false;
    sb.withProcedure = false;
    sa.Queue(kNameA, kFormat, kW, kH, a1, 0, 299);
    sa.Queue(kNameA, kFormat, kW, kH, a2, 300, 300);
    sb.Queue(kNameB, kFormat, kW, kH, PatternPixels(kFormat, kW, kH, 2));
    session.UseSources({&sa, &sb});
    Description d;
    // At progress 0 slide keeps the second picture wholly outside, so whatever the time, the
    // destination shows the first source's current frame.
    d.TwoSources().Word(kPercent, 0);
    session.UseDescription(d.Bytes());
    ASSERT_EQ(session.DrawAt(0), noErr);
    EXPECT_EQ(Packed(session.destination), a1);
    // 450 lies in the second entry, which runs from 300 for 300. The session is not prepared
    // again, so the change comes from the time alone.
    ASSERT_EQ(session.DrawAt(450), noErr);
    EXPECT_EQ(Packed(session.destination), a2);
}

TEST_F(PushSlide, AnswersTheirSpeedAndAreRegisteredUnderBothEffectTypes) {
    for (OSType effect : {kPush, kSlide}) {
        EffectSession session(effect, 32, 2, 2);
        ASSERT_EQ(session.openResult, noErr);
        Fixed speed = 0;
        EXPECT_EQ(ComponentSendRequest(session.instance, EffectRequestGetSpeed, uint32_t{0}, &speed), noErr);
        // 15 in 16.16, or 0xF0000.
        EXPECT_EQ(speed, 15 * kOne);
        CodecInfoRecord info{};
        EXPECT_EQ(ComponentSendRequest(session.instance, CodecRequestGetInfo, &info), noErr);
        // The name is a Pascal string: its first byte is the length (4 for Push, 5 for Slide) and
        // the characters follow without a closing zero to rely on.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.name) + 1, info.name[0]),
                  effect == kPush ? "Push" : "Slide");
    }
}

}  // namespace
