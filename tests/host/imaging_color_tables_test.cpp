// Tests of the default colour tables and colour-table seeds.
#include <set>
#include <tuple>

#include "host/imaging_hooks.h"
#include "imaging_test_support.h"

namespace {

using namespace imaging_test;

// Checks the built-in colour tables entry by entry, and that new seeds stay clear of the seeds
// those tables use. Default makes the table of an id, copies it into a TableView and frees the
// handle on return, so the tests work on plain values and the base fixture finds nothing leaked.
// The tests of refused ids and of seeds call the services directly.
class ColorTableDefaults : public LeakCheckedTest {
protected:
    TableView Default(int32_t id) {
        OwnedHandle h;
        EXPECT_EQ(host::NewDefaultColorTable(id, h.out()), noErr);
        return ReadTable(h.get());
    }
};

TEST_F(ColorTableDefaults, EveryTableRunsFromWhiteToBlack) {
    for (int32_t id : {1, 2, 4, 8, 33, 34, 36, 40}) {
        SCOPED_TRACE(id);
        const TableView t = Default(id);
        // Ids above 32 are the grey tables, with the depth in the rest: 40 gives 8 bits and 256
        // entries, 33 gives 1 bit and 2 entries.
        const size_t bits = id > 32 ? size_t(id - 32) : size_t(id);
        ASSERT_EQ(t.colors.size(), size_t(1) << bits);
        EXPECT_EQ(t.seed, uint32_t(id));
        EXPECT_TRUE(t.colors.front() == (RGBColorRecord{0xFFFF, 0xFFFF, 0xFFFF}));
        EXPECT_TRUE(t.colors.back() == (RGBColorRecord{0, 0, 0}));
    }
}

// Stored grey files keep grey level g (0-255) as index 255 - g: the 8-bit
// grey Animation fixture decodes to its reference only with this ramp.
TEST_F(ColorTableDefaults, GreyRampsMatchStoredGreyFiles) {
    const TableView grey8 = Default(40);
    for (int g = 0; g < 256; ++g) {
        // 257 is 0x0101, so the byte is repeated in both halves: 0x80 becomes 0x8080 and 255
        // becomes 0xFFFF.
        const uint16_t level = uint16_t(g * 257);
        EXPECT_TRUE(grey8.colors[size_t(255 - g)] == (RGBColorRecord{level, level, level})) << g;
    }
    const TableView grey4 = Default(36);
    for (int i = 0; i < 16; ++i) {
        const uint16_t level = uint16_t((15 - i) * 0x1111);
        EXPECT_TRUE(grey4.colors[size_t(i)] == (RGBColorRecord{level, level, level})) << i;
    }
}

TEST_F(ColorTableDefaults, EightBitTableHoldsTheCubeAndRamps) {
    const TableView t = Default(8);
    std::set<std::tuple<int, int, int>> distinct;
    int cube = 0;
    for (const RGBColorRecord& c : t.colors) {
        distinct.insert({c.red, c.green, c.blue});
        // Six levels per channel, 0 to 0xFFFF in steps of 0x3333, give 6 * 6 * 6 = 216 colours. A
        // ramp level such as 0xEEEE is no multiple of 0x3333 and is not counted.
        if (c.red % 0x3333 == 0 && c.green % 0x3333 == 0 && c.blue % 0x3333 == 0) ++cube;
    }
    EXPECT_EQ(distinct.size(), 256u);   // no colour twice
    EXPECT_EQ(cube, 216);               // every colour of the cube, black included
    // Red slowest, blue fastest, from white down.
    EXPECT_TRUE(t.colors[5] == (RGBColorRecord{0xFFFF, 0xFFFF, 0}));
    // The index is 215 - (36 r + 6 g + b) with levels 0 to 5: (5, 4, 5) gives 215 - 209 = 6. Black
    // would fall on 215 but sits at 255, which leaves 215 to 254 for four ramps of ten.
    EXPECT_TRUE(t.colors[6] == (RGBColorRecord{0xFFFF, 0xCCCC, 0xFFFF}));
    EXPECT_TRUE(t.colors[35] == (RGBColorRecord{0xFFFF, 0, 0}));
    EXPECT_TRUE(t.colors[214] == (RGBColorRecord{0, 0, 0x3333}));
    // The ramps: reds, greens, blues, greys.
    EXPECT_TRUE(t.colors[215] == (RGBColorRecord{0xEEEE, 0, 0}));
    EXPECT_TRUE(t.colors[225] == (RGBColorRecord{0, 0xEEEE, 0}));
    EXPECT_TRUE(t.colors[235] == (RGBColorRecord{0, 0, 0xEEEE}));
    EXPECT_TRUE(t.colors[254] == (RGBColorRecord{0x1111, 0x1111, 0x1111}));
}

TEST_F(ColorTableDefaults, FourBitTableHasSixteenDistinctColours) {
    const TableView t = Default(4);
    std::set<std::tuple<int, int, int>> distinct;
    for (const RGBColorRecord& c : t.colors) distinct.insert({c.red, c.green, c.blue});
    EXPECT_EQ(distinct.size(), 16u);
}

TEST_F(ColorTableDefaults, OtherIdsHaveNoTable) {
    // Direct depths have no table, and neither do 35 and 41, which would mean grey of 3 and 9
    // bits.
    for (int32_t id : {0, -1, 3, 16, 24, 32, 35, 41}) {
        OwnedHandle h;
        EXPECT_EQ(host::NewDefaultColorTable(id, h.out()), ErrNoColorTable) << id;
        EXPECT_EQ(h.get(), nullptr);
    }
    EXPECT_EQ(host::NewDefaultColorTable(8, nullptr), ErrBadParameter);
}

TEST(ColorTableSeeds, NewSeedsAreUniqueAndAboveTheDefaultIds) {
    const uint32_t a = ColorTableSeedNew();
    const uint32_t b = ColorTableSeedNew();
    // A default table's seed is its id, so a new seed in that range could be taken for a default
    // table.
    EXPECT_GE(a, kFirstColorTableSeed);
    EXPECT_GT(b, a);
    ColorTableFree(nullptr);   // accepted
}

}  // namespace
