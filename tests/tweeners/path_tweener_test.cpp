// The path tweener over the library's own path codec: points at fractions
// of the arc length, tangents, the graph subtypes, relative runs, the
// initial rotation, and streams and paths that do not hold what they claim.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "tests/tweeners/path_test_support.h"

namespace {

using namespace tween_test;

// Builds small atom containers holding path streams, hands them to a tweener through SetUp, and
// compares what Run delivers to an Output with exact or modelled values. The subtype decides the
// shape of the result: a matrix, a point of two Fixed coordinates, or one Fixed word read off the
// path as a graph. Positions are 16.16 fractions, so 0x10000 is the end of the path. SetUp comes
// before Run because it loads the path that later runs share; in relative mode a run also depends
// on the one before it. The last tests count live memory and instances around set-ups and failed
// opens, and go once through the tween services.
const uint32_t kVzmt = FourCharCode("vzmt");
const uint32_t kVzmr = FourCharCode("vzmr");
const uint32_t kVzpr = FourCharCode("vzpr");
const uint32_t kVzfp = FourCharCode("vzfp");
const uint32_t kVzxy = FourCharCode("vzxy");
const uint32_t kVzyx = FourCharCode("vzyx");
constexpr ComponentResult kBadPathData = -2008;

// Owns the container together with the tween atom inside it, so both must outlive the SetUp call
// that reads them. A null flag or inro adds no such child, which is how a test gets the behaviour
// without that option.
struct PathTween {
    Container box;
    Atom tween = 0;
    PathTween(uint32_t subtype, const Bytes& stream, const Bytes* flag = nullptr, const Bytes* inro = nullptr) {
        tween = InsertTween(box, kAtomRoot, subtype, &stream);
        if (flag != nullptr) box.Insert(tween, "flag", *flag);
        if (inro != nullptr) box.Insert(tween, "inro", *inro);
    }
};

// 100 units along +x, so position p lands on x = 100p and the tangent is (1, 0) throughout: 0x4000
// gives 25, 0x8000 gives 50.
const std::vector<Contour> kStraight = {{{0, 0}, {100, 0}}};

// Expects exactly one delivery to the output per run. The checks are EXPECT and not ASSERT because
// gtest's fatal assertions return without a value and only compile in void functions.
TransformMatrix RunMatrix(Tweener& t, Fixed p) {
    Output out;
    EXPECT_EQ(t.Run(p, &out), noErr);
    EXPECT_EQ(out.calls, 1);
    return out.Matrix();
}

TEST(PathTweener, AStraightPathGivesTranslationRotationOrBoth) {
    const Bytes stream = PathStream(kStraight);
    const struct {
        uint32_t subtype;
        TransformMatrix want;
    } cases[] = {
        {kVzmt, Translation(F(50), 0)},
        {kVzmr, Translation(F(50), 0)},   // tangent (1, 0): no turn
        {kVzpr, Identity()},
    };
    for (const auto& c : cases) {
        PathTween path(c.subtype, stream);
        Tweener t(c.subtype);
        ASSERT_EQ(t.openResult(), noErr);
        ASSERT_EQ(t.SetUp(path.box, path.tween), noErr);
        const TransformMatrix m = RunMatrix(t, 0x8000);
        // Compared byte for byte: with a length of 100 and an axis-aligned tangent there is no
        // rounding to allow for, so even one Fixed unit of drift fails.
        EXPECT_EQ(std::memcmp(&m, &c.want, sizeof m), 0) << MatrixText(m);
    }
    PathTween point(kVzfp, stream);
    Tweener t(kVzfp);
    ASSERT_EQ(t.SetUp(point.box, point.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x4000, &out), noErr);
    // Two 32-bit Fixed coordinates, x then y. A quarter of the 100 units puts x at 25.
    EXPECT_EQ(out.size, 8u);
    EXPECT_EQ(out.Point().x, F(25));
    EXPECT_EQ(out.Point().y, 0);
}

TEST(PathTweener, PlacesThePointAtTheFractionOfTheArcLengthWithTheTangentOfThePath) {
    SegmentPath model(0, 0);
    // Curves and lines of different lengths meet here, some at corners. A tweener that split the
    // position evenly among segments, or by curve parameter, would miss the model's points.
    model.QuadTo(50, 100, 100, 0).LineTo(150, 0).QuadTo(200, 50, 250, 0).LineTo(250, -60).QuadTo(150, -120, 60, -40);
    const Bytes stream = PathStream({model.AsContour()});
    const double length = model.Length();
    const std::vector<double> joints = model.Joints();
    PathTween matrixPath(kVzmr, stream);
    Tweener t(kVzmr);
    ASSERT_EQ(t.SetUp(matrixPath.box, matrixPath.tween), noErr);
    int checked = 0;
    // 65 samples, both ends included: a step of 1024 is 1/64 of 0x10000, and i = 64 gives exactly
    // 0x10000.
    for (int i = 0; i <= 64; ++i) {
        const Fixed p = static_cast<Fixed>(i * 1024);
        const double distance = length * i / 64.0;
        PathPoint want, wantTangent;
        model.At(distance, &want, &wantTangent);
        const TransformMatrix m = RunMatrix(t, p);
        // The third row carries the translation in 16.16, so dividing by 65536 gives path units.
        const double x = m.matrix[2][0] / 65536.0, y = m.matrix[2][1] / 65536.0;
        SCOPED_TRACE(testing::Message() << "p " << i << "/64 at " << want.x << "," << want.y);
        // The allowed miss is a share of the whole length, so it stays in proportion if the
        // model's segments are changed.
        EXPECT_LE(std::hypot(x - want.x, y - want.y), length / 256);
        // The tangent is a unit vector in the path's direction; where
        // segments meet it may be either side's.
        const double tx = m.matrix[0][0] / 65536.0, ty = m.matrix[0][1] / 65536.0;
        EXPECT_NEAR(std::hypot(tx, ty), 1.0, 1e-3);
        // The second row must be the first turned a quarter, (-ty, tx), which rules out mirroring
        // and skew. Both sides are whole Fixed values divided by nothing, so equality can be
        // exact.
        EXPECT_DOUBLE_EQ(m.matrix[1][0], -m.matrix[0][1]);
        EXPECT_DOUBLE_EQ(m.matrix[1][1], m.matrix[0][0]);
        // A joint excludes samples closer than length/128, half the sample spacing, so one joint
        // can drop at most one sample from the direction check.
        bool nearJoint = false;
        for (double j : joints) nearJoint = nearJoint || std::fabs(j - distance) < length / 128;
        if (!nearJoint) {
            // The dot product of two unit vectors is the cosine of the angle between them; 0.999
            // allows about 2.6 degrees.
            EXPECT_GT(tx * wantTangent.x + ty * wantTangent.y, 0.999) << tx << "," << ty;
            ++checked;
        }
    }
    // Keeps the direction check from passing merely because nearly all samples were skipped as too
    // close to a joint.
    EXPECT_GT(checked, 40);

    // The point subtype agrees with the matrix's translation.
    PathTween pointPath(kVzfp, stream);
    Tweener u(kVzfp);
    ASSERT_EQ(u.SetUp(pointPath.box, pointPath.tween), noErr);
    Output out;
    ASSERT_EQ(u.Run(0x5000, &out), noErr);
    // The matrix tweener last ran at the end of the path, so this run also steps backwards;
    // without the relative flag the earlier position must not matter.
    const TransformMatrix m = RunMatrix(t, 0x5000);
    EXPECT_EQ(out.Point().x, m.matrix[2][0]);
    EXPECT_EQ(out.Point().y, m.matrix[2][1]);
}

TEST(PathTweener, RelativeRunsHandOutTheChangeSinceThePreviousRun) {
    const Bytes flag = Big32s({1});
    PathTween path(kVzfp, PathStream(kStraight), &flag);
    Tweener t(kVzfp);
    ASSERT_EQ(t.SetUp(path.box, path.tween), noErr);
    // The first run moves from the start to 25 and the second from 25 to 50, so both hand out 25.
    // An absolute second run would give 50.
    for (Fixed p : {0x4000, 0x8000}) {
        Output out;
        ASSERT_EQ(t.Run(p, &out), noErr);
        EXPECT_EQ(out.Point().x, F(25));
        EXPECT_EQ(out.Point().y, 0);
    }
    // Other bits of the flag word do not make a run relative.
    const Bytes otherBits = Big32s({0xFFFFFFFE});
    PathTween absolute(kVzfp, PathStream(kStraight), &otherBits);
    Tweener u(kVzfp);
    ASSERT_EQ(u.SetUp(absolute.box, absolute.tween), noErr);
    Output out;
    ASSERT_EQ(u.Run(0x8000, &out), noErr);
    EXPECT_EQ(out.Point().x, F(50));
}

TEST(PathTweener, TheInitialRotationFollowsTheTangentRotation) {
    const Bytes quarter = Big32s({0x4000});
    TransformMatrix turned = Identity();
    // These entries send +x to +y: a quarter turn, since 0x4000 is a quarter of 0x10000 and the
    // angle is counted in whole turns.
    turned.matrix[0][0] = 0;
    turned.matrix[0][1] = 0x10000;
    turned.matrix[1][0] = -0x10000;
    turned.matrix[1][1] = 0;
    for (uint32_t subtype : {kVzpr, kVzmr}) {
        PathTween path(subtype, PathStream(kStraight), nullptr, &quarter);
        Tweener t(subtype);
        ASSERT_EQ(t.SetUp(path.box, path.tween), noErr);
        TransformMatrix want = turned;
        // The extra rotation turns about the origin before the move, so the translation stays at
        // the path's midpoint instead of being swung round to (0, 50).
        if (subtype == kVzmr) want.matrix[2][0] = F(50);
        const TransformMatrix m = RunMatrix(t, 0x8000);
        EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0) << MatrixText(m);
    }
    // Along a path heading down (+y), the tangent already turns a quarter;
    // half a turn more points it up.
    const Bytes half = Big32s({0x8000});
    PathTween down(kVzpr, PathStream({{{0, 0}, {0, 100}}}), nullptr, &half);
    Tweener t(kVzpr);
    ASSERT_EQ(t.SetUp(down.box, down.tween), noErr);
    const TransformMatrix m = RunMatrix(t, 0x8000);
    EXPECT_EQ(m.matrix[0][0], 0);
    // A quarter from the tangent plus a half from the atom is three quarters: cosine 0, sine -1.
    // Either rotation alone would give a different matrix.
    EXPECT_EQ(m.matrix[0][1], -0x10000);
}

TEST(PathTweener, GraphSubtypesReadOneCoordinateAsAFunctionOfTheOther) {
    // On this line y = (x - 10) / 2. Halfway across x is 60, which reads y = 25; a quarter of the
    // way up y is 12.5, which reads x = 35.
    const std::vector<Contour> line = {{{10, 0}, {110, 50}}};
    const struct {
        uint32_t subtype;
        Fixed position;
        double value;
    } cases[] = {
        {kVzxy, 0, 0}, {kVzxy, 0x8000, 25}, {kVzxy, 0x10000, 50},
        {kVzyx, 0, 10}, {kVzyx, 0x8000, 60}, {kVzyx, 0x4000, 35},
    };
    for (const auto& c : cases) {
        PathTween path(c.subtype, PathStream(line));
        Tweener t(c.subtype);
        ASSERT_EQ(t.SetUp(path.box, path.tween), noErr);
        Output out;
        ASSERT_EQ(t.Run(c.position, &out), noErr);
        EXPECT_EQ(out.size, 4u);
        EXPECT_NEAR(out.Word() / 65536.0, c.value, 1.0 / 256) << c.position;
    }
    // Relative: the change since the first point, then since the run before.
    const Bytes flag = Big32s({1});
    PathTween path(kVzxy, PathStream(line), &flag);
    Tweener t(kVzxy);
    ASSERT_EQ(t.SetUp(path.box, path.tween), noErr);
    // y climbs 25 in each half, so both runs give 25, where an absolute reading would give 50 at
    // the end.
    for (Fixed p : {0x8000, 0x10000}) {
        Output out;
        ASSERT_EQ(t.Run(p, &out), noErr);
        EXPECT_NEAR(out.Word() / 65536.0, 25, 1.0 / 256) << p;
    }
}

TEST(PathTweener, AGraphWhoseEndsAreOffTheCurveIsRefused) {
    // The false marks a control point off the curve. Here the contour ends on one; in the next
    // list it begins with one.
    const std::vector<Contour> lastOff = {{{0, 0}, {50, 50, false}, {100, 0}, {120, 20, false}}};
    const std::vector<Contour> firstOff = {{{0, 0, false}, {50, 50}, {100, 0}}};
    for (uint32_t subtype : {kVzxy, kVzyx}) {
        for (const auto* contours : {&lastOff, &firstOff}) {
            PathTween path(subtype, PathStream(*contours));
            Tweener t(subtype);
            EXPECT_EQ(t.SetUp(path.box, path.tween), kBadPathData);
        }
    }
    // The point subtypes take such paths.
    PathTween path(kVzfp, PathStream(lastOff));
    Tweener t(kVzfp);
    EXPECT_EQ(t.SetUp(path.box, path.tween), noErr);
}

TEST(PathTweener, StreamsAndPathsThatDoNotHoldWhatTheyClaimAreRefused) {
    const Bytes path = PathRecordBytes(kStraight);
    const Bytes end = Big32s({0, FourCharCode("zero")});
    // The copy stays intact apart from the low byte of the big-endian size word, so only the
    // claimed size is wrong.
    Bytes oversized = StreamAtom("path", path);
    oversized[3] += 4;   // the atom claims 4 bytes more than the stream holds
    Bytes forgedContours = path;
    // A record opens with the contour count, and a point count precedes the points of a contour.
    // Bytes 3 and 7 are therefore the low bytes of the contour count and of the first point count.
    forgedContours[3] = 3;   // three contours, one present
    Bytes forgedPoints = path;
    forgedPoints[7] = 200;   // 200 points, two present
    // An atom's size includes its 8-byte header, so a size of 4 cannot be stepped over, and five
    // bytes are not even a header. 0xFFFFFFF0 is -16 when read as signed, so that row tests the
    // size check at the 32-bit wrap too.
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"a leading end atom", Join({end, StreamAtom("path", path)})},
        {"no path atom", Join({StreamAtom("argb", Bytes(8, 0)), end})},
        {"no path atom and no end", StreamAtom("argb", Bytes(8, 0))},
        {"an atom shorter than its header", Join({Big32s({4, FourCharCode("argb")}), StreamAtom("path", path)})},
        {"a header cut short", Bytes{0, 0, 0, 16, 'p'}},
        {"a path atom running past the stream", oversized},
        {"a path atom of a huge size", Join({Big32s({0xFFFFFFF0u, FourCharCode("path")}), path})},
        {"a contour count beyond the record", StreamAtom("path", forgedContours)},
        {"a point count beyond the record", StreamAtom("path", forgedPoints)},
        {"a path of no contours", StreamAtom("path", Big32s({0}))},
        {"a first contour of no points", StreamAtom("path", Big32s({1, 0}))},
        {"an empty path atom", StreamAtom("path", Bytes{})},
    };
    for (uint32_t subtype : {kVzmt, kVzfp, kVzxy}) {
        for (const auto& c : cases) {
            // A fresh container and tweener per row keep a path loaded by one case from hiding the
            // refusal of the next.
            PathTween tween(subtype, c.stream);
            Tweener t(subtype);
            EXPECT_EQ(t.SetUp(tween.box, tween.tween), kBadPathData) << c.what;
        }
    }
    // A path record followed by more bytes than it needs is taken.
    PathTween longer(kVzmt, StreamAtom("path", Join({path, Bytes(12, 0)})));
    Tweener t(kVzmt);
    EXPECT_EQ(t.SetUp(longer.box, longer.tween), noErr);
    // Later contours may be empty.
    PathTween laterEmpty(kVzmt, StreamAtom("path", Join({Big32s({2}), Bytes(path.begin() + 4, path.end()),
                                                         Big32s({0})})));
    Tweener u(kVzmt);
    EXPECT_EQ(u.SetUp(laterEmpty.box, laterEmpty.tween), noErr);
    const TransformMatrix m = RunMatrix(u, 0x10000);
    // The end is still x = 100, so the empty second contour neither adds length nor moves the last
    // point.
    EXPECT_EQ(m.matrix[2][0], F(100));
}

TEST(PathTweener, FlagAndInitialRotationWordsMustBeWhole) {
    const Bytes shortWord = Bytes{0, 1};
    const Bytes stream = PathStream(kStraight);
    PathTween badFlag(kVzfp, stream, &shortWord);
    PathTween badInro(kVzfp, stream, nullptr, &shortWord);
    // The path stream itself is good in both, so the two-byte word is the only reason to fail. The
    // test fixes no particular error code.
    for (PathTween* p : {&badFlag, &badInro}) {
        Tweener t(kVzfp);
        EXPECT_NE(t.SetUp(p->box, p->tween), noErr);
    }
}

TEST(PathTweener, RunsBeyondThePathOrWithoutOneHandOutDefinedValues) {
    // A distance beyond the end is not reached: the point stays at the
    // origin and the tangent along +x.
    PathTween path(kVzmr, PathStream(kStraight));
    Tweener t(kVzmr);
    ASSERT_EQ(t.SetUp(path.box, path.tween), noErr);
    // Leaves a translation of 50 behind first, so the next run shows that the old matrix is not
    // simply handed out again.
    RunMatrix(t, 0x8000);
    // Position 2.0 asks for a distance of 200 on a path 100 long.
    TransformMatrix m = RunMatrix(t, 0x20000);
    TransformMatrix id = Identity();
    EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0) << MatrixText(m);
    // Without data there is no path.
    Container empty;
    // A null stream inserts the tween without a data atom. The matrix subtype accepts that at
    // SetUp and runs to the identity, while the graph subtype refuses it.
    const Atom tween = InsertTween(empty, kAtomRoot, kVzmr, nullptr);
    Tweener u(kVzmr);
    ASSERT_EQ(u.SetUp(empty.get(), tween, 0), noErr);
    m = RunMatrix(u, 0x8000);
    EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0) << MatrixText(m);
    Tweener graph(kVzxy);
    EXPECT_EQ(graph.SetUp(empty.get(), tween, 0), kBadPathData);
    // After reset the path is gone too.
    EXPECT_EQ(t.Reset(), noErr);
    m = RunMatrix(t, 0x8000);
    EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0) << MatrixText(m);
}

TEST(PathTweener, SetUpAgainAndFailedSetUpsLeaveNothingBehind) {
    // Loading comes before the counts, so whatever the library keeps for itself is already part of
    // the baseline.
    LoadLibrary();
    const int pointers = host::LivePointerCount();
    const int handles = host::LiveHandleCount();
    {
        // Declared before the containers and so destroyed after them: the tweener closes when its
        // input is already gone. The inner block ends all of this before the counts are compared.
        Tweener t(kVzfp);
        PathTween first(kVzfp, PathStream(kStraight));
        PathTween second(kVzfp, PathStream({{{0, 0}, {0, 10}}}));
        PathTween bad(kVzfp, StreamAtom("path", Big32s({1, 0})));
        ASSERT_EQ(t.SetUp(first.box, first.tween), noErr);
        ASSERT_EQ(t.SetUp(second.box, second.tween), noErr);
        Output out;
        ASSERT_EQ(t.Run(0x10000, &out), noErr);
        // The second path runs 10 units down from the origin, so y = 10 at the end proves that it
        // replaced the first one.
        EXPECT_EQ(out.Point().y, F(10));
        EXPECT_EQ(t.SetUp(bad.box, bad.tween), kBadPathData);
    }
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveHandleCount(), handles);
}

TEST(PathTweener, AnOpenThatFailsLeavesNothingBehind) {
    LoadLibrary();
    const int pointers = host::LivePointerCount();
    const int handles = host::LiveHandleCount();
    const int instances = host::OpenInstanceCount();
    int failures = 0;
    // Fails a later allocation on each pass. Once n is beyond what an open allocates, the open
    // succeeds and the instance is closed, so the same counts must hold on both outcomes.
    for (int n = 1; n <= 8; ++n) {
        ComponentInstance instance = ComponentInstance::None;
        OSErr err;
        {
            // The scope ends right after the open, so the close and the counting below run with
            // normal allocation.
            auto scope = host::AllocationFailureScope::Nth(n);
            err = ComponentOpenDefaultOut(kTweenerComponentType, kVzmt, &instance);
        }
        if (err == noErr) {
            ComponentClose(instance);
        } else {
            ++failures;
        }
        EXPECT_EQ(host::LivePointerCount(), pointers) << n;
        EXPECT_EQ(host::LiveHandleCount(), handles) << n;
        EXPECT_EQ(host::OpenInstanceCount(), instances) << n;
    }
    // The tweener's own storage and the path codec's open can both fail.
    EXPECT_GE(failures, 2);
}

TEST(PathTweener, RunsThroughTheTweenServices) {
    PathTween path(kVzfp, PathStream(kStraight));
    // No subtype is passed here, unlike with Tweener, so the services have to find it from the
    // tween atom. Three quarters of 100 gives 75.
    FrameworkTween tween(path.box, path.tween);
    ASSERT_EQ(tween.newResult(), noErr);
    Output out;
    ASSERT_EQ(tween.Run(0xC000, &out), noErr);
    EXPECT_EQ(out.Point().x, F(75));
}

}  // namespace
