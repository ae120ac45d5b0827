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

// Two flat pictures decoded before the damaged one: frame 1 (luma 20) stays
// in the buffer the damaged picture is decoded into, frame 2 (luma 60) is its
// reference. What the damage leaves undecoded keeps the older picture, so it
// shows whether the damaged group was given up or decoded on.
constexpr int kOlder = 20;
constexpr int kReference = 60;

void DecodeOlderAndReference(StreamDecoder& d) {
    ASSERT_EQ(d.Decode(FlatIntraPicture(false, [](int, int) { return kOlder; }, nullptr), 1), 0);
    ASSERT_EQ(d.Decode(FlatIntraPicture(false, [](int, int) { return kReference; }, nullptr), 2), 0);
}

int LumaAt(const Planes& p, int g, int m) {
    int x0, y0;
    PictureModel::Origin(false, g, m, &x0, &y0);
    return p.y[y0 * 176 + x0];
}

struct DamageCase {
    const char* name;
    void (*write)(StreamWriter& w);
    int damaged;   // the second group's macroblock that the damage hits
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
void VectorRightOfThePicture(StreamWriter& w) {
    // Macroblock 10 ends the group's first row: (1, 0) points outside.
    CodedMacroblock mb;
    mb.type = 7;
    mb.increment = 10;
    mb.mvdx = 1;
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
    // An escape code instead of the end of block. The next group's start
    // code follows it at once, so a decoder that read on for the escape's
    // run and level would take them from that start code and miss the group.
    w.Bits("000001");
}
void InvalidCoefficient(StreamWriter& w) { IntraStart(w).Bits("0110").Bits("000000000 1111"); }
void InvalidVector(StreamWriter& w) { w.Bits(MbaCode(1)).Bits(MtypeCode(4)).Bits("00000000 1111"); }

const DamageCase kDamage[] = {
    {"invalid macroblock type", InvalidType, 1},
    {"invalid coded block pattern", InvalidPattern, 1},
    {"invalid address increment", InvalidAddress, 1},
    {"address beyond the group", AddressBeyondTheGroup, 1},
    {"quantiser 0", QuantiserZero, 1},
    {"vector left of the picture", VectorLeftOfThePicture, 11},
    {"vector right of the picture", VectorRightOfThePicture, 10},
    {"run beyond the block", RunBeyondTheBlock, 2},
    {"missing end of block", MissingEndOfBlock, 1},
    {"invalid coefficient", InvalidCoefficient, 1},
    {"invalid vector difference", InvalidVector, 1},
};

class DamagedGroups : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedGroups, KeepWhatWasDecodedAndResumeAtTheNextGroup) {
    DamagedPicture p;
    GetParam().write(p.w);
    std::vector<uint8_t> data = p.Finish();
    StreamDecoder d(false);
    DecodeOlderAndReference(d);
    ASSERT_EQ(d.Decode(data, 3), 0);
    Planes got = d.Output();
    EXPECT_EQ(LumaAt(got, 0, 2), 42);
    EXPECT_EQ(LumaAt(got, 1, 0), 90);
    EXPECT_EQ(LumaAt(got, 1, GetParam().damaged), kOlder) << "the damaged macroblock is not reconstructed";
    EXPECT_EQ(LumaAt(got, 1, 32), kOlder) << "the damaged group's rest keeps the older picture";
    EXPECT_EQ(LumaAt(got, 2, 1), 201) << "the next group is decoded";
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

// A motion-compensated macroblock alone in one group of an otherwise flat
// picture: a vector that takes it outside the reference fails the group,
// one that reaches the picture's edge exactly is followed.
struct EdgeVectorCase {
    const char* name;
    int group, macroblock;
    int mvdx, mvdy;
    bool inside;
};

const EdgeVectorCase kEdgeVectors[] = {
    {"above the picture", 0, 3, 0, -1, false},
    {"below the picture", 2, 22, 0, 1, false},
    {"left of the picture", 2, 0, -1, 0, false},
    {"right of the picture", 0, 32, 1, 0, false},
    {"onto the top row", 0, 14, 0, -16, true},
    {"onto the bottom row", 2, 25, 0, 0, true},
    {"onto the first column", 1, 12, -16, 0, true},
    {"onto the last column", 1, 21, 0, -5, true},
};

class EdgeVectors : public ::testing::TestWithParam<EdgeVectorCase> {};

TEST_P(EdgeVectors, OutsideTheReferenceFailTheGroup) {
    const EdgeVectorCase& c = GetParam();
    StreamWriter w;
    w.Picture(false);
    for (int g = 0; g < 3; ++g) {
        w.Gob(2 * g + 1, 8);
        if (g != c.group) {
            w.Macroblock(FlatIntra(1, 40 + g, 128, 128));
            continue;
        }
        CodedMacroblock mb;
        mb.type = 4;
        mb.increment = c.macroblock + 1;
        mb.mvdx = c.mvdx;
        mb.mvdy = c.mvdy;
        w.Macroblock(mb);
    }
    StreamDecoder d(false);
    DecodeOlderAndReference(d);
    ASSERT_EQ(d.Decode(w.Bytes(), 3), 0);
    Planes got = d.Output();
    int x0, y0;
    PictureModel::Origin(false, c.group, c.macroblock, &x0, &y0);
    int want = c.inside ? kReference : kOlder;
    EXPECT_EQ(got.y[(y0 + 8) * 176 + x0 + 8], want) << "the macroblock itself";
    if (c.macroblock < 32) {
        EXPECT_EQ(LumaAt(got, c.group, 32), want) << "the group's last macroblock";
    }
    for (int g = 0; g < 3; ++g) {
        if (g != c.group) {
            EXPECT_EQ(LumaAt(got, g, 0), 40 + g) << "group " << g;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, EdgeVectors, ::testing::ValuesIn(kEdgeVectors), [](const auto& info) {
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
// does it push the last picture out: the next one predicts from it. One
// rejected picture at a time, since a second exchange would undo the first.
struct RejectedPictureCase {
    const char* name;
    std::vector<uint8_t> (*data)();
    ComponentResult result;
};

std::vector<uint8_t> HeaderWithoutAGroup() {
    StreamWriter w;
    w.Picture(false).Put(0x1234, 16);
    return w.Bytes();
}
std::vector<uint8_t> NoPictureStart() { return std::vector<uint8_t>(40, 0xFF); }

const RejectedPictureCase kRejectedPictures[] = {
    {"header without a group", HeaderWithoutAGroup, ErrCodecBadData},
    {"no picture start", NoPictureStart, -1},
};

class RejectedPictures : public ::testing::TestWithParam<RejectedPictureCase> {};

TEST_P(RejectedPictures, LeaveTheReferenceAlone) {
    PictureModel model(false);
    std::vector<uint8_t> intra = FlatIntraPicture(false, [](int g, int m) { return 30 + g * 33 + m; }, &model);
    StreamWriter skipped;   // every macroblock skipped
    skipped.Picture(false).Gob(1, 8).Gob(3, 8).Gob(5, 8);
    StreamDecoder d(false);
    // The buffer that a wrong exchange would predict from holds another picture.
    ASSERT_EQ(d.Decode(FlatIntraPicture(false, [](int, int) { return kOlder; }, nullptr), 1), 0);
    ASSERT_EQ(d.Decode(intra, 2), 0);
    EXPECT_EQ(d.Decode(GetParam().data(), 3), GetParam().result);
    ASSERT_EQ(d.Decode(skipped.Bytes(), 4), 0);
    EXPECT_TRUE(SamePicture(model, d.Output()));
    ASSERT_EQ(d.Decode(skipped.Bytes(), 5), 0);
    EXPECT_TRUE(SamePicture(model, d.Output()));
}

INSTANTIATE_TEST_SUITE_P(Damage, RejectedPictures, ::testing::ValuesIn(kRejectedPictures), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n) c = (c == ' ') ? '_' : c;
    return n;
});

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
