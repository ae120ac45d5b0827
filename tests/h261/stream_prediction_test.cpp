// Hand-built inter pictures: skipped macroblocks, residuals on the
// co-located prediction, quantiser changes, motion compensation with vector
// prediction, and the loop filter. Each decodes exactly.
#include <gtest/gtest.h>

#include "stream_model.h"

namespace h261_test {
namespace {

// A reference picture whose blocks differ from each other, so that any
// displacement shows.
int Varied(int g, int m) { return 20 + (g * 71 + m * 7) % 200; }

class InterPictures : public ::testing::Test {
protected:
    InterPictures() : reference(false), decoder(false) {
        std::vector<uint8_t> intra = FlatIntraPicture(false, Varied, &reference);
        EXPECT_EQ(decoder.Decode(intra, 1), 0);
    }
    // Decodes the next picture (frame 2) and compares it with the model.
    ::testing::AssertionResult Decodes(const StreamWriter& w, const PictureModel& want, uint32_t frame = 2) {
        ComponentResult r = decoder.Decode(w.Bytes(), frame);
        if (r != 0) return ::testing::AssertionFailure() << "result " << r;
        return SamePicture(want, decoder.Output());
    }
    PictureModel reference;
    StreamDecoder decoder;
};

TEST_F(InterPictures, SkippedMacroblocksAreCopiedFromTheReference) {
    // Macroblocks 0 and 5 of the middle group are new; 1-4 are skipped by the
    // address increment and 6-32 by the end of the group.
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Gob(3, 8).Macroblock(FlatIntra(1, 9, 128, 128)).Macroblock(FlatIntra(5, 19, 128, 128));
    w.Gob(5, 8);
    PictureModel want = reference;
    want.Flat(1, 0, 9, 128, 128);
    want.Flat(1, 5, 19, 128, 128);
    EXPECT_TRUE(Decodes(w, want));
}

TEST_F(InterPictures, GroupEndingAfterMacroblock12CopiesTheRest) {
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(13, 200, 128, 128));
    w.Gob(3, 8).Gob(5, 8);
    PictureModel want = reference;
    want.Flat(0, 12, 200, 128, 128);
    EXPECT_TRUE(Decodes(w, want));
}

TEST_F(InterPictures, GroupsNeverReceivedKeepWhatTheBufferHeld) {
    // Only the middle group is sent: the others keep the older buffer, which
    // here is the initial black picture.
    StreamWriter w;
    w.Picture(false).Gob(3, 8);
    PictureModel want(false);
    for (int m = 0; m < 33; ++m) want.Flat(1, m, Varied(1, m), 255 - Varied(1, m), Varied(1, m) / 2);
    EXPECT_TRUE(Decodes(w, want));
}

// An inter block holding only its DC level adds ((2|l| + 1) q - (q even) + 4) >> 3,
// with the level's sign, to the co-located prediction.
TEST_F(InterPictures, DcOnlyResidualsAtEveryQuantiser) {
    const struct {
        int q, level, add;
    } cases[] = {{1, 1, 0}, {2, 1, 1}, {2, -1, -1}, {3, 2, 2}, {8, 5, 11}, {8, -5, -11}, {31, 3, 27}, {16, 1, 6}};
    for (const auto& c : cases) {
        PictureModel want = reference;
        CodedMacroblock mb;
        mb.type = 2;
        mb.pattern = 32 | 1;   // luma block 1 and Cr
        mb.blocks[0].coefficients = {{0, c.level}};
        mb.blocks[5].coefficients = {{0, -c.level}};
        StreamWriter w;
        w.Picture(false).Gob(1, c.q).Macroblock(mb).Gob(3, 8).Gob(5, 8);
        int base = Varied(0, 0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) want.y[y * 176 + x] = static_cast<uint8_t>(std::clamp(base + c.add, 0, 255));
        }
        int crBase = base / 2;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) want.cr[y * 88 + x] = static_cast<uint8_t>(std::clamp(crBase - c.add, 0, 255));
        }
        // Decoding against the same reference again needs the same frame number.
        EXPECT_TRUE(Decodes(w, want)) << "q " << c.q << " level " << c.level;
    }
}

TEST_F(InterPictures, ResidualsAreClipped) {
    CodedMacroblock mb;
    mb.type = 2;
    mb.pattern = 32;
    mb.blocks[0].coefficients = {{0, 127}};
    StreamWriter w;
    w.Picture(false).Gob(1, 31).Macroblock(mb);
    ASSERT_EQ(decoder.Decode(w.Bytes(), 2), 0);
    EXPECT_EQ(decoder.Output().y[0], 255);
    mb.blocks[0].coefficients = {{0, -127}};
    StreamWriter down;
    down.Picture(false).Gob(1, 31).Macroblock(mb);
    ASSERT_EQ(decoder.Decode(down.Bytes(), 2), 0);
    EXPECT_EQ(decoder.Output().y[0], 0);
}

// MQUANT replaces the group's quantiser for the rest of the group.
TEST_F(InterPictures, QuantiserChangesLastToTheEndOfTheGroup) {
    CodedMacroblock first;
    first.type = 3;
    first.quantiser = 16;
    first.pattern = 32;
    first.blocks[0].coefficients = {{0, 1}};   // (3 x 16 - 1 + 4) >> 3 = 6
    CodedMacroblock second;
    second.type = 2;
    second.pattern = 32;
    second.blocks[0].coefficients = {{0, 1}};  // still q 16: 6
    StreamWriter w;
    w.Picture(false).Gob(1, 2).Macroblock(first).Macroblock(second);
    w.Gob(3, 2).Macroblock(second);            // the group's own quantiser again: 1
    w.Gob(5, 8);
    PictureModel want = reference;
    auto add = [&](int g, int m, int v) {
        int x0, y0;
        PictureModel::Origin(false, g, m, &x0, &y0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) want.y[(y0 + y) * 176 + x0 + x] = static_cast<uint8_t>(Varied(g, m) + v);
        }
    };
    add(0, 0, 6);
    add(0, 1, 6);
    add(1, 0, 1);
    EXPECT_TRUE(Decodes(w, want));
}

CodedMacroblock Motion(int type, int increment, int mvdx, int mvdy) {
    CodedMacroblock mb;
    mb.type = type;
    mb.increment = increment;
    mb.mvdx = mvdx;
    mb.mvdy = mvdy;
    return mb;
}

TEST_F(InterPictures, MotionCompensatedCopy) {
    StreamWriter w;
    // Macroblock 12 (second row, second column) displaced by (-15, 7) and
    // macroblock 20 by (8, -16).
    w.Picture(false).Gob(1, 8).Macroblock(Motion(4, 13, -15, 7)).Macroblock(Motion(4, 8, 8, -16));
    w.Gob(3, 8).Gob(5, 8);
    PictureModel want = reference;
    want.Predict(reference, 0, 12, -15, 7, false);
    want.Predict(reference, 0, 20, 8, -16, false);
    EXPECT_TRUE(Decodes(w, want));
}

// The vector is coded as a difference from the previous macroblock's when
// that one had a vector and directly follows in the same row.
TEST_F(InterPictures, VectorsArePredictedWithinARow) {
    StreamWriter w;
    w.Picture(false).Gob(3, 8);
    w.Macroblock(Motion(4, 5, 3, -2));   // macroblock 4: (3, -2)
    w.Macroblock(Motion(4, 1, 1, 1));    // 5: predicted, (4, -1)
    w.Macroblock(Motion(7, 1, -2, 0));   // 6: predicted, (2, -1), filtered
    w.Macroblock(Motion(4, 4, -1, 1));   // 10: after a gap, (-1, 1)
    w.Macroblock(Motion(4, 1, 2, 3));    // 11: starts a row, (2, 3)
    CodedMacroblock coded = Motion(5, 1, 1, 0);   // 12: predicted, (3, 3)
    coded.pattern = 4;                           // luma block 4: + (3 x 8 - 1 + 4) >> 3 = 3
    coded.blocks[3].coefficients = {{0, 1}};
    w.Macroblock(coded);
    w.Macroblock(FlatIntra(1, 99, 98, 97));   // 13: intra
    w.Macroblock(Motion(4, 1, 1, 1));    // 14: after intra, (1, 1)
    w.Gob(1, 8).Gob(5, 8);
    PictureModel want = reference;
    want.Predict(reference, 1, 4, 3, -2, false);
    want.Predict(reference, 1, 5, 4, -1, false);
    want.Predict(reference, 1, 6, 2, -1, true);
    want.Predict(reference, 1, 10, -1, 1, false);
    want.Predict(reference, 1, 11, 2, 3, false);
    want.Predict(reference, 1, 12, 3, 3, false);
    int x0, y0;
    PictureModel::Origin(false, 1, 12, &x0, &y0);
    for (int y = 8; y < 16; ++y) {
        for (int x = 8; x < 16; ++x) want.y[(y0 + y) * 176 + x0 + x] += 3;
    }
    want.Flat(1, 13, 99, 98, 97);
    want.Predict(reference, 1, 14, 1, 1, false);
    EXPECT_TRUE(Decodes(w, want));
}

TEST_F(InterPictures, PredictedVectorsWrapIntoRange) {
    StreamWriter w;
    w.Picture(false).Gob(3, 8);
    w.Macroblock(Motion(4, 2, 15, 0));   // macroblock 1: (15, 0)
    w.Macroblock(Motion(4, 1, 2, 0));    // 2: 17 wraps to -15
    w.Macroblock(Motion(4, 1, -2, 0));   // 3: -17 wraps to 15
    w.Gob(1, 8).Gob(5, 8);
    PictureModel want = reference;
    want.Predict(reference, 1, 1, 15, 0, false);
    want.Predict(reference, 1, 2, -15, 0, false);
    want.Predict(reference, 1, 3, 15, 0, false);
    EXPECT_TRUE(Decodes(w, want));
}

TEST_F(InterPictures, MotionCompensatedWithAQuantiserChange) {
    CodedMacroblock mb = Motion(6, 3, 2, -3);   // macroblock 2 of the middle group
    mb.quantiser = 10;
    mb.pattern = 32;
    mb.blocks[0].coefficients = {{0, 1}};       // (3 x 10 - 1 + 4) >> 3 = 4
    CodedMacroblock next;                       // macroblock 3: q 10 still: 4
    next.type = 2;
    next.pattern = 1;
    next.blocks[5].coefficients = {{0, 1}};
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Gob(3, 2).Macroblock(mb).Macroblock(next).Gob(5, 8);
    PictureModel want = reference;
    want.Predict(reference, 1, 2, 2, -3, false);
    int x0, y0;
    PictureModel::Origin(false, 1, 2, &x0, &y0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) want.y[(y0 + y) * 176 + x0 + x] += 4;
    }
    PictureModel::Origin(false, 1, 3, &x0, &y0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) want.cr[(y0 / 2 + y) * 88 + x0 / 2 + x] += 4;
    }
    EXPECT_TRUE(Decodes(w, want));
}

TEST_F(InterPictures, LoopFilterWithAndWithoutResidual) {
    CodedMacroblock filtered = Motion(7, 24, 3, 5);   // macroblock 23 of the first group
    CodedMacroblock coded = Motion(8, 2, -6, 1);      // 25, vector (-6, 1) (not predicted: gap)
    coded.pattern = 16;                              // luma block 2
    coded.blocks[1].coefficients = {{0, 2}};         // q 4: (5 x 4 - 1 + 4) >> 3 = 2
    CodedMacroblock quant = Motion(9, 1, 1, 1);       // 26, predicted (-5, 2), q 6
    quant.quantiser = 6;
    quant.pattern = 2;                               // Cb
    quant.blocks[4].coefficients = {{0, -1}};        // (3 x 6 - 1 + 4) >> 3 = 2
    StreamWriter w;
    w.Picture(false).Gob(1, 4).Macroblock(filtered).Macroblock(coded).Macroblock(quant).Gob(3, 8).Gob(5, 8);
    PictureModel want = reference;
    want.Predict(reference, 0, 23, 3, 5, true);
    want.Predict(reference, 0, 25, -6, 1, true);
    want.Predict(reference, 0, 26, -5, 2, true);
    int x0, y0;
    PictureModel::Origin(false, 0, 25, &x0, &y0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 8; x < 16; ++x) want.y[(y0 + y) * 176 + x0 + x] += 2;
    }
    PictureModel::Origin(false, 0, 26, &x0, &y0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) want.cb[(y0 / 2 + y) * 88 + x0 / 2 + x] -= 2;
    }
    EXPECT_TRUE(Decodes(w, want));
}

// A repeated frame number decodes again against the same reference; a new
// one makes the last picture the reference.
TEST_F(InterPictures, FrameNumbersDecideWhichPictureIsTheReference) {
    CodedMacroblock brighter;
    brighter.type = 2;
    brighter.pattern = 63;
    for (auto& b : brighter.blocks) b.coefficients = {{0, 2}};   // q 8: (5 x 8 - 1 + 4) >> 3 = 5
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(brighter).Gob(3, 8).Gob(5, 8);
    std::vector<uint8_t> data = w.Bytes();
    int base = Varied(0, 0);
    ASSERT_EQ(decoder.Decode(data, 2), 0);
    EXPECT_EQ(decoder.Output().y[0], base + 5);
    ASSERT_EQ(decoder.Decode(data, 2), 0);
    EXPECT_EQ(decoder.Output().y[0], base + 5);
    ASSERT_EQ(decoder.Decode(data, 3), 0);
    EXPECT_EQ(decoder.Output().y[0], base + 10);
    ASSERT_EQ(decoder.Decode(data, 4), 0);
    EXPECT_EQ(decoder.Output().y[0], base + 15);
}

}  // namespace
}  // namespace h261_test
