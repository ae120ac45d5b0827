// Damaged pictures: a damaged group keeps what was decoded before the damage
// and decoding resumes at the next start code; invalid codes, a quantiser of
// 0 and vectors pointing outside the reference fail the group; the picture
// is drawn even when the data ends before another start code; a rejected
// picture header leaves the reference alone.
#include <gtest/gtest.h>

#include "stream_model.h"

namespace h261_test {
namespace {

// Group 1 (GN 1): flat macroblocks 0-2; group 2 (GN 3): macroblock 0, then
// the damage; group 3 (GN 5): flat macroblocks 0-1.
struct DamagedPicture {
    StreamWriter w;
    PictureModel want{false};
    DamagedPicture() {
        w.Picture(false).Gob(1, 8);
        for (int m = 0; m < 3; ++m) {
            w.Macroblock(FlatIntra(1, 40 + m, 128, 128));
            want.Flat(0, m, 40 + m, 128, 128);
        }
        w.Gob(3, 8).Macroblock(FlatIntra(1, 90, 100, 110));
        want.Flat(1, 0, 90, 100, 110);
    }
    // The intact last group and the zero padding of a stored picture.
    std::vector<uint8_t> Finish(bool lastGroup = true) {
        if (lastGroup) {
            w.Gob(5, 8).Macroblock(FlatIntra(1, 200, 128, 128)).Macroblock(FlatIntra(1, 201, 128, 128));
            want.Flat(2, 0, 200, 128, 128);
            want.Flat(2, 1, 201, 128, 128);
        }
        return w.Bytes();
    }
};

struct DamageCase {
    const char* name;
    void (*write)(StreamWriter& w);
};

void InvalidType(StreamWriter& w) { w.Bits(MbaCode(1)).Bits("0000000000 1111"); }
void InvalidPattern(StreamWriter& w) { w.Bits(MbaCode(1)).Bits(MtypeCode(2)).Bits("000000000 1111"); }
void InvalidAddress(StreamWriter& w) { w.Bits("00000010 1111"); }
void AddressBeyondTheGroup(StreamWriter& w) { w.Macroblock(FlatIntra(33, 5, 5, 5)); }
void QuantiserZero(StreamWriter& w) {
    CodedMacroblock mb;
    mb.type = 3;
    mb.quantiser = 0;
    mb.pattern = 32;
    mb.blocks[0].coefficients = {{0, 1}};
    w.Macroblock(mb);
}
void VectorLeftOfThePicture(StreamWriter& w) {
    // Macroblock 11 starts the group's second row: (-1, 0) points outside.
    CodedMacroblock mb;
    mb.type = 4;
    mb.increment = 11;
    mb.mvdx = -1;
    w.Macroblock(mb);
}
void VectorBelowThePicture(StreamWriter& w) {
    CodedMacroblock mb;
    mb.type = 7;
    mb.increment = 22;   // macroblock 22, in the group's last row
    mb.mvdy = 15;
    w.Macroblock(mb);
}
// An intra macroblock whose first block's coefficients follow.
StreamWriter& IntraStart(StreamWriter& w) { return w.Bits(MbaCode(1)).Bits(MtypeCode(0)).Put(10, 8); }
void RunBeyondTheBlock(StreamWriter& w) {
    CodedMacroblock mb = FlatIntra(1, 10, 10, 10);
    mb.blocks[0].coefficients = {{63, 1}};   // position 63 itself is fine
    w.Macroblock(mb);
    // Escape to position 40, then an escape with run 63 from position 41.
    IntraStart(w).Bits("000001 100111 00000001").Bits("000001 111111 00000001 10");
}
void MissingEndOfBlock(StreamWriter& w) {
    CodedMacroblock mb;
    mb.type = 2;
    mb.pattern = 32;
    mb.blocks[0].coefficients = {{63, 5}};
    mb.blocks[0].escapeAll = true;
    mb.blocks[0].omitEndOfBlock = true;
    w.Macroblock(mb);
    w.Bits(CoefficientCode(0, 1, false));   // a 65th coefficient instead of the end
}
void InvalidCoefficient(StreamWriter& w) { IntraStart(w).Bits("0110").Bits("000000000 1111"); }
void InvalidVector(StreamWriter& w) { w.Bits(MbaCode(1)).Bits(MtypeCode(4)).Bits("00000000 1111"); }

const DamageCase kDamage[] = {
    {"invalid macroblock type", InvalidType},
    {"invalid coded block pattern", InvalidPattern},
    {"invalid address increment", InvalidAddress},
    {"address beyond the group", AddressBeyondTheGroup},
    {"quantiser 0", QuantiserZero},
    {"vector left of the picture", VectorLeftOfThePicture},
    {"vector below the picture", VectorBelowThePicture},
    {"run beyond the block", RunBeyondTheBlock},
    {"missing end of block", MissingEndOfBlock},
    {"invalid coefficient", InvalidCoefficient},
    {"invalid vector difference", InvalidVector},
};

class DamagedGroups : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedGroups, KeepWhatWasDecodedAndResumeAtTheNextGroup) {
    DamagedPicture p;
    GetParam().write(p.w);
    std::vector<uint8_t> data = p.Finish();
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(data, 1), 0);
    Planes got = d.Output();
    // What the damage left undecoded keeps the buffer's older (black) content.
    int x0, y0;
    PictureModel::Origin(false, 1, 0, &x0, &y0);
    EXPECT_EQ(got.y[y0 * 176 + x0], 90);
    PictureModel::Origin(false, 1, 2, &x0, &y0);
    EXPECT_EQ(got.y[y0 * 176 + x0], 0) << "the damaged group's rest keeps the older picture";
    PictureModel::Origin(false, 2, 1, &x0, &y0);
    EXPECT_EQ(got.y[y0 * 176 + x0], 201) << "the next group is decoded";
    PictureModel::Origin(false, 0, 2, &x0, &y0);
    EXPECT_EQ(got.y[y0 * 176 + x0], 42);
}

// When the data ends before another start code, what was decoded is drawn.
TEST_P(DamagedGroups, InTheLastGroupStillDrawTheDecodedPicture) {
    DamagedPicture p;
    GetParam().write(p.w);
    std::vector<uint8_t> data = p.Finish(false);
    StreamDecoder d(false);
    d.destination().Fill(0x33);
    ASSERT_EQ(d.Decode(data, 1), 0);
    Planes got = d.Output();
    EXPECT_EQ(got.y[0], 40);
    EXPECT_EQ(got.y[48 * 176], 90);
    EXPECT_EQ(got.y[96 * 176], 0);   // never received: the buffer's content, drawn
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedGroups, ::testing::ValuesIn(kDamage), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n) c = (c == ' ') ? '_' : c;
    return n;
});

TEST(DamagedData, CifGroupNumbersBeyondTwelveFailTheGroup) {
    StreamWriter w;
    w.Picture(true).Gob(1, 8).Macroblock(FlatIntra(1, 61, 128, 128));
    w.Gob(13, 8).Macroblock(FlatIntra(1, 62, 128, 128));
    w.Gob(2, 8).Macroblock(FlatIntra(1, 63, 128, 128));
    StreamDecoder d(true);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    Planes got = d.Output();
    EXPECT_EQ(got.y[0], 61);
    EXPECT_EQ(got.y[176], 63);
}

TEST(DamagedData, AGroupQuantiserOf0FailsTheGroup) {
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 61, 128, 128));
    w.Gob(3, 0).Macroblock(FlatIntra(1, 62, 128, 128));
    w.Gob(5, 8).Macroblock(FlatIntra(1, 63, 128, 128));
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    Planes got = d.Output();
    EXPECT_EQ(got.y[0], 61);
    EXPECT_EQ(got.y[48 * 176], 0);
    EXPECT_EQ(got.y[96 * 176], 63);
}

TEST(DamagedData, EscapeWithRun63AsTheFirstInterCoefficient) {
    CodedMacroblock mb;
    mb.type = 2;
    mb.pattern = 32;
    mb.blocks[0].coefficients = {{63, 40}};
    mb.blocks[0].escapeAll = true;
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(mb).Macroblock(FlatIntra(1, 77, 128, 128));
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(w.Bytes(), 1), 0);
    Planes got = d.Output();
    EXPECT_NE(got.y[0], got.y[1]);   // the highest frequency alternates
    EXPECT_EQ(got.y[16], 77);        // and the next macroblock follows it
}

// Without a data size a damaged group ends the picture, which is drawn.
TEST(DamagedData, WithoutADataSizeADamagedGroupEndsThePicture) {
    DamagedPicture p;
    InvalidType(p.w);
    std::vector<uint8_t> data = p.Finish();
    // Readable no further than the data: the image description's size.
    Decoder decoder;
    ASSERT_EQ(decoder.Prepare(176, 144, static_cast<uint32_t>(data.size())), 0);
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    ASSERT_EQ(decoder.Draw(data, 1, dest, 0), 0);
    Planes got = PlanesFromPacked(dest);
    EXPECT_EQ(got.y[0], 40);
    EXPECT_EQ(got.y[48 * 176], 90);
    EXPECT_EQ(got.y[96 * 176], 0) << "the group after the damage is not decoded";
}

// Without a data size the decoder reads no more than the image description
// says the frame holds.
TEST(DamagedData, WithoutADataSizeTheDescriptionsSizeBoundsTheReads) {
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 40, 128, 128));
    size_t firstGroupBytes = (w.BitCount() + 7) / 8;
    w.Put(0, 8);
    w.Gob(3, 8).Macroblock(FlatIntra(1, 90, 128, 128));
    std::vector<uint8_t> data = w.Bytes();
    Decoder decoder;
    ASSERT_EQ(decoder.Prepare(176, 144, static_cast<uint32_t>(firstGroupBytes + 1)), 0);
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    ASSERT_EQ(decoder.Draw(data, 1, dest, 0), 0);
    Planes got = PlanesFromPacked(dest);
    EXPECT_EQ(got.y[0], 40);
    EXPECT_EQ(got.y[48 * 176], 0);
}

// A picture whose header is rejected does not become the reference, nor
// does it push the last picture out: the next one predicts from it.
TEST(DamagedData, ARejectedPictureLeavesTheReferenceAlone) {
    PictureModel model(false);
    std::vector<uint8_t> intra = FlatIntraPicture(false, [](int g, int m) { return 30 + g * 33 + m; }, &model);
    StreamWriter badHeader;
    badHeader.Picture(false).Put(0x1234, 16);
    std::vector<uint8_t> noStart(40, 0xFF);
    StreamWriter skipped;   // every macroblock skipped
    skipped.Picture(false).Gob(1, 8).Gob(3, 8).Gob(5, 8);
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(intra, 1), 0);
    EXPECT_EQ(d.Decode(badHeader.Bytes(), 2), ErrCodecBadData);
    EXPECT_EQ(d.Decode(noStart, 3), -1);
    ASSERT_EQ(d.Decode(skipped.Bytes(), 4), 0);
    EXPECT_TRUE(SamePicture(model, d.Output()));
    ASSERT_EQ(d.Decode(skipped.Bytes(), 5), 0);
    EXPECT_TRUE(SamePicture(model, d.Output()));
}

TEST(DamagedData, ZeroPaddingAfterThePictureChangesNothing) {
    PictureModel model(false);
    std::vector<uint8_t> data = FlatIntraPicture(false, [](int g, int m) { return 100 + g + m; }, &model);
    for (size_t pad : {0u, 1u, 2u, 5u, 300u}) {
        std::vector<uint8_t> padded = data;
        padded.resize(data.size() + pad, 0);
        StreamDecoder d(false);
        ASSERT_EQ(d.Decode(padded, 1), 0);
        EXPECT_TRUE(SamePicture(model, d.Output())) << pad;
    }
}

TEST(DamagedData, APictureCutShortDrawsWhatItHolds) {
    PictureModel model(false);
    std::vector<uint8_t> data = FlatIntraPicture(false, [](int g, int m) { return 100 + g + m; }, &model);
    // Cut in the middle of the last group: the first two are whole.
    std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<long>(data.size() * 5 / 6));
    StreamDecoder d(false);
    ASSERT_EQ(d.Decode(cut, 1), 0);
    Planes got = d.Output();
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 176; ++x) ASSERT_EQ(got.y[y * 176 + x], model.Y(x, y)) << x << "," << y;
    }
    EXPECT_EQ(got.y[96 * 176], model.Y(0, 96));
}

}  // namespace
}  // namespace h261_test
