// The bounded readers of streams and path records.
#include <gtest/gtest.h>

#include "codecs/vector/curve_stream.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

std::vector<OSType> Types(const std::vector<uint8_t>& bytes) {
    CurveAtomReader reader(bytes.data(), bytes.size());
    std::vector<OSType> types;
    CurveAtom atom;
    while (reader.Next(&atom)) types.push_back(atom.type);
    return types;
}

TEST(CurveStream, NextAtomStartsAtSizeRoundedUpToFour) {
    std::vector<uint8_t> bytes;
    AppendU32(bytes, 13);
    AppendU32(bytes, FourCharCode("anti"));
    bytes.resize(16, 0);   // 13 bytes, padded to 16
    AppendU32(bytes, 12);
    AppendU32(bytes, FourCharCode("fill"));
    AppendU32(bytes, 4);
    EXPECT_EQ(Types(bytes), (std::vector<OSType>{FourCharCode("anti"), FourCharCode("fill")}));
}

TEST(CurveStream, EndsAtSizeZeroAndRefusesAtomsPastTheEnd) {
    StreamBuilder s;
    s.Word("fill", 4).End().Word("pent", 1);
    EXPECT_EQ(Types(s.Bytes()).size(), 1u);
    std::vector<uint8_t> bytes;
    AppendU32(bytes, 100);   // claims more than there is
    AppendU32(bytes, FourCharCode("path"));
    AppendU32(bytes, 0);
    EXPECT_TRUE(Types(bytes).empty());
}

TEST(CurveStream, SmallSizesAdvanceWithoutData) {
    // An atom of size 4 has no data; the next one begins 4 bytes on, where
    // the first one's type field lies.
    std::vector<uint8_t> bytes;
    AppendU32(bytes, 4);
    AppendU32(bytes, 12);
    AppendU32(bytes, FourCharCode("fill"));
    AppendU32(bytes, 4);
    CurveAtomReader reader(bytes.data(), bytes.size());
    CurveAtom atom;
    ASSERT_TRUE(reader.Next(&atom));
    EXPECT_EQ(atom.dataLength, 0u);
    ASSERT_TRUE(reader.Next(&atom));
    EXPECT_EQ(atom.type, FourCharCode("fill"));
    EXPECT_EQ(atom.dataLength, 4u);
    EXPECT_FALSE(reader.Next(&atom));
}

TEST(CurveStream, PathValidationUses64BitSizes) {
    const std::vector<uint8_t> square = PathBytes({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    CurvePathInfo info;
    ASSERT_TRUE(CurveValidatePath(square.data(), square.size(), &info));
    EXPECT_EQ(info.pointCount, 4u);
    EXPECT_EQ(info.byteSize, square.size());
    EXPECT_FALSE(CurveValidatePath(square.data(), square.size() - 1, &info));
    // 2^29 points would wrap a 32-bit size to almost nothing.
    std::vector<uint8_t> huge;
    AppendU32(huge, 1);
    AppendU32(huge, 0x20000000u);
    huge.resize(64, 0);
    EXPECT_FALSE(CurveValidatePath(huge.data(), huge.size(), &info));
    // Many contours claimed, few present.
    std::vector<uint8_t> many;
    AppendU32(many, 0xFFFFFFFFu);
    AppendU32(many, 0);
    EXPECT_FALSE(CurveValidatePath(many.data(), many.size(), &info));
}

TEST(CurveStream, RampEntriesAreWholeEntries) {
    EXPECT_EQ(CurveRampEntryCount(5), 0u);    // an atom of size 13
    EXPECT_EQ(CurveRampEntryCount(11), 0u);   // size 19
    EXPECT_EQ(CurveRampEntryCount(12), 1u);   // size 20
    EXPECT_EQ(CurveRampEntryCount(35), 2u);
}

}  // namespace
