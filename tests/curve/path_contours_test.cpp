// The walk over a path record's contours: each contour's parts where the
// layout puts them, and a record that claims more than its bytes hold stops
// before the contour that does not fit.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/path_contours.h"

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    StoreBigEndian32(b.data() + b.size() - 4, v);
}

// A path of contours with these point counts; point i of contour k is
// (k, i) in whole units, the control bits all set.
std::vector<uint8_t> PathOf(const std::vector<uint32_t>& counts, uint32_t claimedContours) {
    std::vector<uint8_t> b;
    Put32(b, claimedContours);
    for (size_t k = 0; k < counts.size(); ++k) {
        Put32(b, counts[k]);
        for (uint32_t w = 0; w < (counts[k] + 31) / 32; ++w) Put32(b, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < counts[k]; ++i) {
            Put32(b, uint32_t(k) << 16);
            Put32(b, i << 16);
        }
    }
    return b;
}

TEST(PathContours, EachContoursPartsLieWhereTheLayoutPutsThem) {
    const std::vector<uint32_t> counts{0, 1, 32, 33};
    const std::vector<uint8_t> path = PathOf(counts, 4);
    PathContours contours(path.data(), path.size());
    ASSERT_EQ(contours.Count(), 4u);
    size_t offset = 4;
    PathContour c;
    for (uint32_t k = 0; k < counts.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(contours.Next(&c));
        EXPECT_EQ(c.index, k);
        EXPECT_EQ(c.pointCount, counts[k]);
        EXPECT_EQ(c.record, path.data() + offset);
        EXPECT_EQ(c.controlBits, c.record + 4);
        EXPECT_EQ(c.points, c.controlBits + 4 * ((counts[k] + 31) / 32));
        EXPECT_EQ(c.byteSize, 4 + 4 * ((counts[k] + 31) / 32) + 8 * uint64_t{counts[k]});
        if (counts[k] > 0) {
            EXPECT_EQ(c.Point(counts[k] - 1).x, Fixed(k << 16));
            EXPECT_EQ(c.Point(counts[k] - 1).y, Fixed((counts[k] - 1) << 16));
        }
        offset += size_t(c.byteSize);
    }
    EXPECT_FALSE(contours.Next(&c));
    EXPECT_TRUE(contours.Fits());
    EXPECT_EQ(contours.BytesWalked(), path.size());
}

TEST(PathContours, APathLongerThanItsBytesStopsBeforeTheContourThatDoesNotFit) {
    struct Case {
        const char* what;
        std::vector<uint8_t> path;
        size_t available;
        uint32_t whole;   // contours walked before the stop
    };
    const std::vector<uint8_t> two = PathOf({3, 40}, 2);
    std::vector<uint8_t> huge;   // one contour that claims every point there can be
    Put32(huge, 1);
    Put32(huge, 0xFFFFFFFFu);
    huge.resize(64, 0);
    const Case cases[] = {
        {"last point cut short", two, two.size() - 1, 1},
        {"second count cut short", two, 4 + 4 + 4 + 24 + 2, 1},
        {"first contour cut short", two, 10, 0},
        {"more contours claimed than present", PathOf({3}, 5), PathOf({3}, 5).size(), 1},
        {"a count of every point", huge, huge.size(), 0},
        {"no count at all", two, 3, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        PathContours contours(t.path.data(), t.available);
        uint32_t walked = 0;
        for (PathContour c; contours.Next(&c);) {
            EXPECT_LE(uint64_t(c.record - t.path.data()) + c.byteSize, t.available);
            ++walked;
        }
        EXPECT_EQ(walked, t.whole);
        EXPECT_FALSE(contours.Fits());
        EXPECT_FALSE(CurveValidatePath(t.path.data(), t.available, nullptr));
    }
}

}  // namespace
