// The compressor's colour-set caches: slot assignment in step with the
// decoder, lookups that reorder or widen a run's set, and back-patching of
// the output while it is still in the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/graphics/smc_encoder.h"
#include "codecs/graphics/smc_handlers.h"

namespace {

struct Caches {
    Caches() : output(256, 0) {
        EXPECT_EQ(SmcAllocEncoderCaches(&in), 0);
        in.outputStart = output.data();
        in.output = output.data();
    }
    ~Caches() { SmcDisposeEncoderCaches(&in); }

    // A run's set, looked up with the run's opcode at output position `at`;
    // a new set's colour bytes are then written after it, as the run
    // writer does.
    int16_t Find(std::vector<uint8_t> colors, size_t at, int capacity) {
        run.runColorCount = static_cast<int16_t>(colors.size());
        std::memset(run.runColors, 0, sizeof run.runColors);
        std::memcpy(run.runColors, colors.data(), colors.size());
        in.output = output.data() + at;
        const int16_t slot = capacity == 2   ? SmcFindPairInCache(&in, &run)
                             : capacity == 4 ? SmcFindQuadInCache(&in, &run)
                                             : SmcFindOctetInCache(&in, &run);
        if (slot < 0) std::memcpy(output.data() + at + 1, run.runColors, size_t(capacity));
        return slot;
    }
    std::vector<uint8_t> RunSet(int count) const { return {run.runColors, run.runColors + count}; }

    SmcInstance in{};
    SmcRunState run;
    std::vector<uint8_t> output;
};

TEST(GraphicsEncoderCaches, APairIsFoundInEitherOrder) {
    Caches c;
    for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(c.Find({uint8_t(10 + i), uint8_t(20 + i)}, 0, 2), -1);
    EXPECT_EQ(c.Find({7, 9}, 0, 2), -1);   // slot 3
    EXPECT_EQ(c.Find({9, 7}, 0, 2), 3);
    EXPECT_EQ(c.RunSet(2), (std::vector<uint8_t>{7, 9}));   // the slot's order: 7 is position 0
    EXPECT_EQ(c.in.encoder.pairCount, 4u);
}

TEST(GraphicsEncoderCaches, AFourColourSlotIsWidenedInTheOutput) {
    const uint8_t x = 1, y = 2, z = 3, w = 4;
    Caches c;
    EXPECT_EQ(c.Find({x, y, z}, 10, 4), -1);   // slot 0, its colours after the opcode at 10
    EXPECT_EQ(c.Find({x, y, w}, 40, 4), 0);
    EXPECT_EQ(c.RunSet(4), (std::vector<uint8_t>{x, y, z, w}));
    EXPECT_EQ(c.run.runColorCount, 4);
    EXPECT_EQ(c.output[14], w);   // the fourth colour byte of the earlier new set
}

TEST(GraphicsEncoderCaches, AfterAFlushASlotIsNotWidened) {
    const uint8_t x = 1, y = 2, z = 3, w = 4;
    Caches c;
    EXPECT_EQ(c.Find({x, y, z}, 10, 4), -1);
    SmcForgetPatchPositions(&c.in);
    c.output[14] = 0xEE;
    EXPECT_EQ(c.Find({x, y, w}, 40, 4), -1);   // stored anew, in slot 1
    EXPECT_EQ(c.in.encoder.quadCount, 2u);
    EXPECT_EQ(c.output[14], 0xEE);
    // A slot without a patch position is still found.
    EXPECT_EQ(c.Find({z, y}, 60, 4), 0);
}

TEST(GraphicsEncoderCaches, The257thSetReplacesSlotZero) {
    Caches c;
    // 256 full sets of eight colours, none of them a part of another.
    auto full = [](int i) {
        std::vector<uint8_t> set;
        for (int k = 0; k < 8; ++k) set.push_back(uint8_t(i + k));
        return set;
    };
    for (int i = 0; i < 256; ++i) EXPECT_EQ(c.Find(full(i), 0, 8), -1) << i;
    EXPECT_EQ(c.Find({200, 100, 50, 25, 12}, 100, 8), -1);
    EXPECT_EQ(c.in.encoder.octetCount, 257u);
    // Slot 0 now holds the new set and its patch position.
    EXPECT_EQ(c.Find({200, 100, 50, 25, 12, 6}, 150, 8), 0);
    EXPECT_EQ(c.output[106], 6);
    EXPECT_EQ(c.Find(full(0), 200, 8), -1);   // the old contents are gone
}

TEST(GraphicsEncoderCaches, AColourAddedToASlotThatThenFailsStays) {
    const uint8_t x = 1, y = 2, z = 3, w = 4, v = 5;
    Caches c;
    EXPECT_EQ(c.Find({x, y, z}, 10, 4), -1);
    EXPECT_EQ(c.Find({x, w, v}, 40, 4), -1);   // slot 0 gains w, lacks room for v: a new slot 1
    EXPECT_EQ(c.output[14], w);
    const uint8_t* slot0 = *c.in.encoder.quad + kSmcSlotColors;
    EXPECT_EQ(slot0[3], w);
    uint32_t count;
    std::memcpy(&count, *c.in.encoder.quad + kSmcSlotCount, 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(c.in.encoder.quadCount, 2u);
}

TEST(GraphicsEncoderCaches, SearchesOnlyTheSlotsOfThisFrame) {
    Caches c;
    EXPECT_EQ(c.Find({1, 2}, 0, 2), -1);
    SmcResetEncoderCounters(&c.in);
    EXPECT_EQ(c.Find({1, 2}, 0, 2), -1);   // the old slot 0 is not searched
    EXPECT_EQ(c.in.encoder.pairCount, 1u);
}

}  // namespace
