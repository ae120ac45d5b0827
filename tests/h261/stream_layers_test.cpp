// Hand-built pictures through the decompressor: the picture, group and
// macroblock layers and intra pictures, which decode exactly.
#include <gtest/gtest.h>

#include "stream_model.h"

namespace h261_test {
namespace {

// Hand-built streams are written with StreamWriter, decoded as frame 1 by a new StreamDecoder, and
// checked by result code and by output, either as whole planes against a PictureModel or at chosen
// samples. Pattern gives the flat pictures values from 10 to 239, so macroblocks that follow one
// another differ and neither the luma nor the chroma derived from it reaches DC code 255, which
// has a meaning of its own. Where a whole picture is compared, macroblocks the stream leaves out
// are expected to keep the model's initial luma 0 and chroma 128.
int Pattern(int g, int m) { return 10 + (g * 33 + m) % 230; }

TEST(IntraPictures, FlatMacroblocksDecodeExactlyAtBothSizes) {
    for (bool cif : {false, true}) {
        PictureModel model(cif);
        std::vector<uint8_t> data = FlatIntraPicture(cif, Pattern, &model);
        StreamDecoder d(cif);
        ASSERT_EQ(d.Decode(data, 1), 0);
        EXPECT_TRUE(SamePicture(model, d.Output())) << (cif ? "CIF" : "QCIF");
    }
}

TEST(IntraPictures, DcCodeOf255MeansMidGrey) {
    StreamWriter w;
    // Luma carries the special code 255, while Cb and Cr take 1 and 254, which must still decode
    // as themselves.
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 255, 1, 254));
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    PictureModel model(false);
    model.Flat(0, 0, 128, 1, 254);
    EXPECT_TRUE(SamePicture(model, d.Output()));
}

TEST(IntraPictures, AcCoefficientsShapeTheBlock) {
    // One horizontal frequency: the block is brighter on one side.
    CodedMacroblock mb = FlatIntra(1, 100, 128, 128);
    // Zigzag position 1 is the lowest horizontal frequency. A positive level raises the left half
    // above the DC value of 100 and lowers the right half.
    mb.blocks[0].coefficients = {{1, 5}};
    StreamWriter w;
    w.Picture(false).Gob(1, 4).Macroblock(mb);
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    Planes p = d.Output();
    EXPECT_GT(p.y[0], 100);
    EXPECT_LT(p.y[7], 100);
    EXPECT_EQ(p.y[0], p.y[7 * 176]);   // the same down each column
    EXPECT_EQ(p.y[8], 100);            // the next block is flat
}

TEST(PictureLayer, StartCodeIsFoundWithinTheFirst64BitPositions) {
    // 63 and 64 bracket the limit: a start code beginning at bit 63 is found, one at bit 64 is
    // not. 1 and 17 also place it off a byte boundary.
    for (int lead : {0, 1, 17, 63, 64}) {
        StreamWriter w;
        // Ones are used as filler because zeros would merge with the run of zeros that opens the
        // start code.
        for (int i = 0; i < lead; ++i) w.Put(1, 1);
        w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 77, 128, 128));
        StreamDecoder d(false);
        ComponentResult r = d.Decode(w.Bytes(), 1);
        if (lead < 64) {
            EXPECT_EQ(r, 0) << lead;
            EXPECT_EQ(d.Output().y[0], 77) << lead;
        } else {
            EXPECT_EQ(r, -1) << lead;
            EXPECT_EQ(d.Output().y[0], 0) << "nothing is drawn";
        }
    }
}

TEST(PictureLayer, ExtraInsertionBytesAreSkipped) {
    StreamWriter w;
    // Three spare bytes follow the picture header and two follow the group header, so a decoder
    // that skips them wrongly in either layer loses its place before the macroblock.
    w.Picture(false, 5, 3).Gob(1, 8, 2).Macroblock(FlatIntra(1, 42, 128, 128));
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    EXPECT_EQ(d.Output().y[0], 42);
}

TEST(PictureLayer, AHeaderWithoutAGroupIsBadData) {
    StreamWriter w;
    // Alternating bits hold no run of 15 zeros, so nothing after the picture header can pass for a
    // group start code.
    w.Picture(false).Put(0x5555, 16);
    StreamDecoder d(false);
    EXPECT_EQ(d.Decode(w.Bytes(), 1), ErrCodecBadData);
}

// QCIF groups are numbered 1, 3 and 5; the picture ends once all three
// have been decoded, whatever follows.
TEST(PictureLayer, QcifPictureEndsWhenAllItsGroupsAreDecoded) {
    StreamWriter w;
    w.Picture(false);
    // The groups are sent out of order to show that the group number, not the order of arrival,
    // sets the position. Group 5 lands at row 96, group 1 at row 0 and group 3 at row 48.
    w.Gob(5, 8).Macroblock(FlatIntra(1, 50, 128, 128));
    w.Gob(1, 8).Macroblock(FlatIntra(1, 60, 128, 128));
    w.Gob(3, 8).Macroblock(FlatIntra(1, 70, 128, 128));
    w.Gob(1, 8).Macroblock(FlatIntra(1, 99, 128, 128));   // past the picture's end
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    Planes p = d.Output();
    EXPECT_EQ(p.y[0], 60);
    EXPECT_EQ(p.y[48 * 176], 70);
    EXPECT_EQ(p.y[96 * 176], 50);
}

TEST(PictureLayer, ThePictureEndsAtTheNextPicturesStartCode) {
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 33, 128, 128));
    // Five zeros lengthen the zero run of the start code that follows to 20, so the decoder has to
    // recognise the code after more zeros than its own 15.
    w.Put(0, 5);   // padding before the next picture
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 99, 128, 128));
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    EXPECT_EQ(d.Output().y[0], 33);
}

TEST(GroupLayer, CifGroupsLieInTwoColumns) {
    StreamWriter w;
    w.Picture(true);
    w.Gob(2, 8).Macroblock(FlatIntra(1, 20, 128, 128));
    // Group 7 has index 6, the left column of the fourth row of groups. Increment 33 reaches
    // macroblock 32, its last, whose luma origin is (160, 176).
    w.Gob(7, 8).Macroblock(FlatIntra(33, 30, 128, 128));
    StreamDecoder d(true);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    PictureModel model(true);
    model.Flat(1, 0, 20, 128, 128);
    model.Flat(6, 32, 30, 128, 128);
    EXPECT_TRUE(SamePicture(model, d.Output()));
}

TEST(MacroblockLayer, AddressIncrementsStuffingAndLongIncrements) {
    StreamWriter w;
    w.Picture(false).Gob(3, 8);
    // Counting starts just before macroblock 0, so increment 3 gives 2, then 2 + 26 = 28 and 28 +
    // 4 = 32.
    CodedMacroblock a = FlatIntra(3, 11, 128, 128);   // macroblock 2
    // Stuffing codes come before the address and must not advance it.
    a.stuffing = 2;
    CodedMacroblock b = FlatIntra(26, 22, 128, 128);  // macroblock 28
    CodedMacroblock c = FlatIntra(4, 33, 128, 128);   // macroblock 32
    w.Macroblock(a).Macroblock(b).Macroblock(c);
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    PictureModel model(false);
    model.Flat(1, 2, 11, 128, 128);
    model.Flat(1, 28, 22, 128, 128);
    model.Flat(1, 32, 33, 128, 128);
    EXPECT_TRUE(SamePicture(model, d.Output()));
}

TEST(MacroblockLayer, IntraWithQuantiserChangeStillDecodesItsDc) {
    CodedMacroblock mb = FlatIntra(1, 90, 100, 110);
    mb.type = 1;
    // The group starts at quantiser 1 and this changes it to 31; the flat values must come out the
    // same, because intra DC does not depend on the quantiser.
    mb.quantiser = 31;
    StreamWriter w;
    w.Picture(false).Gob(1, 1).Macroblock(mb);
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    PictureModel model(false);
    model.Flat(0, 0, 90, 100, 110);
    EXPECT_TRUE(SamePicture(model, d.Output()));
}

TEST(MacroblockLayer, EscapedCoefficientsDecodeLikeTheirCodes) {
    CodedMacroblock plain = FlatIntra(1, 100, 128, 128);
    // After the DC value these positions give runs 0, 0, 6 and 10, with levels of both signs.
    plain.blocks[0].coefficients = {{1, 3}, {2, -2}, {9, 1}, {20, -1}};
    CodedMacroblock escaped = plain;
    escaped.blocks[0].escapeAll = true;
    StreamWriter a, b;
    a.Picture(false).Gob(1, 6).Macroblock(plain);
    b.Picture(false).Gob(1, 6).Macroblock(escaped);
    StreamDecoder da(false), db(false);
    ASSERT_EQ(da.Decode(a.Bytes(), 1), 0);
    ASSERT_EQ(db.Decode(b.Bytes(), 1), 0);
    EXPECT_EQ(da.Output().y, db.Output().y);
    // Equality alone would also hold if both decoders ignored the coefficients, so this shows that
    // they had an effect.
    EXPECT_NE(da.Output().y[0], 100);
}

}  // namespace
}  // namespace h261_test
