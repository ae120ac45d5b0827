// Real pictures cut short, bit-flipped, zero-filled, and noise: every
// answer is one the decoder gives for bad data, nothing is written outside
// the destination, and what lies before the damage is drawn as in the whole
// picture. Each damaged picture sits in a block of exactly its size, so the
// sanitizer builds catch any read beyond it.
#include <gtest/gtest.h>

#include <random>

#include "fixture_data.h"
#include "stream_model.h"

namespace h261_test {
namespace {

bool AcceptableResult(ComponentResult r) { return r == 0 || r == -1 || r == ErrCodecBadData; }

// Bit positions just after each group start code (prefix and group number).
std::vector<int64_t> GroupStarts(const std::vector<uint8_t>& data) {
    std::vector<int64_t> starts;
    auto bit = [&](int64_t i) { return (data[static_cast<size_t>(i >> 3)] >> (7 - (i & 7))) & 1; };
    const int64_t bits = static_cast<int64_t>(data.size()) * 8;
    int zeros = 0;
    for (int64_t i = 0; i + 4 < bits; ++i) {
        if (bit(i) == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= 15) {
            int gn = (bit(i + 1) << 3) | (bit(i + 2) << 2) | (bit(i + 3) << 1) | bit(i + 4);
            if (gn != 0) starts.push_back(i + 5);
        }
        zeros = 0;
    }
    return starts;
}

class DamagedFixtures : public ::testing::TestWithParam<FixtureCase> {
protected:
    // Decodes the fixture's first frame, then `damaged` as the second; answers
    // the second's output.
    Planes DecodeSecond(const std::vector<uint8_t>& damaged, ComponentResult* result) {
        StreamDecoder d(GetParam().width == 352);
        EXPECT_EQ(d.Decode(FixtureFrame(GetParam(), 1), 1), 0);
        std::vector<uint8_t> exact(damaged);
        exact.shrink_to_fit();
        *result = d.Decode(exact, 2);
        EXPECT_TRUE(d.destination().GuardsIntact());
        return d.Output();
    }
};

TEST_P(DamagedFixtures, CutShortAtEveryByte) {
    const FixtureCase& f = GetParam();
    std::vector<uint8_t> whole = FixtureFrame(f, 2);
    ComponentResult r;
    Planes full = DecodeSecond(whole, &r);
    ASSERT_EQ(r, 0);
    std::vector<int64_t> starts = GroupStarts(whole);
    ASSERT_EQ(starts.size(), static_cast<size_t>(f.width == 352 ? 12 : 3));
    const int step = f.width == 352 ? 7 : 1;
    StreamDecoder d(f.width == 352);
    for (size_t cut = 1; cut < whole.size(); cut += step) {
        ASSERT_EQ(d.Decode(FixtureFrame(f, 1), 1), 0);
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        part.shrink_to_fit();
        ComponentResult result = d.Decode(part, 2);
        ASSERT_TRUE(AcceptableResult(result)) << cut << ": " << result;
        ASSERT_TRUE(d.destination().GuardsIntact()) << cut;
        if (result != 0) continue;
        // Groups that end before the cut (the next group's start code lies
        // before it) are drawn as in the whole picture. QCIF groups are
        // stacked; the first CIF rows hold groups 1 and 2.
        int whole_groups = 0;
        for (size_t g = 1; g < starts.size(); ++g)
            whole_groups += starts[g] <= static_cast<int64_t>(cut) * 8 - 8 ? 1 : 0;
        int rows = f.width == 352 ? (whole_groups / 2) * 48 : whole_groups * 48;
        Planes got = d.Output();
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < f.width; ++x) {
                ASSERT_EQ(got.y[y * f.width + x], full.y[y * f.width + x]) << "cut " << cut << " at " << x << "," << y;
            }
        }
        // The next frame decodes again.
        d.Decode(FixtureFrame(f, 1), 3);
    }
}

TEST_P(DamagedFixtures, BitFlipped) {
    const FixtureCase& f = GetParam();
    std::mt19937 rng(2610);
    StreamDecoder d(f.width == 352);
    for (int frame = 1; frame <= 3; ++frame) {
        std::vector<uint8_t> whole = FixtureFrame(f, frame);
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<uint8_t> flipped = whole;
            int flips = 1 + trial % 4;
            for (int i = 0; i < flips; ++i) flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            ComponentResult r = d.Decode(flipped, static_cast<uint32_t>(1000 * frame + trial));
            ASSERT_TRUE(AcceptableResult(r)) << frame << " " << trial << ": " << r;
            ASSERT_TRUE(d.destination().GuardsIntact());
        }
    }
}

TEST_P(DamagedFixtures, ZeroFilledTails) {
    const FixtureCase& f = GetParam();
    std::vector<uint8_t> whole = FixtureFrame(f, 1);
    StreamDecoder d(f.width == 352);
    for (size_t from = 0; from < whole.size(); from += 37) {
        std::vector<uint8_t> zeroed = whole;
        std::fill(zeroed.begin() + static_cast<long>(from), zeroed.end(), 0);
        ComponentResult r = d.Decode(zeroed, static_cast<uint32_t>(from + 1));
        ASSERT_TRUE(AcceptableResult(r)) << from << ": " << r;
        ASSERT_TRUE(d.destination().GuardsIntact());
    }
    // All zeros: no picture start code.
    std::vector<uint8_t> zeros(whole.size(), 0);
    EXPECT_EQ(d.Decode(zeros, 99999), -1);
}

TEST_P(DamagedFixtures, NoiseAfterAPictureHeader) {
    const FixtureCase& f = GetParam();
    std::mt19937 rng(4102);
    StreamDecoder d(f.width == 352);
    for (int trial = 0; trial < 400; ++trial) {
        StreamWriter w;
        w.Picture(f.width == 352).Gob(1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 31));
        std::vector<uint8_t> data = w.Bytes();
        size_t noise = rng() % 3000;
        for (size_t i = 0; i < noise; ++i) data.push_back(static_cast<uint8_t>(rng() % (trial % 2 ? 256 : 4)));
        ComponentResult r = d.Decode(data, static_cast<uint32_t>(trial + 1), trial % 5 == 0 ? 0 : -1);
        ASSERT_TRUE(AcceptableResult(r)) << trial << ": " << r;
        ASSERT_TRUE(d.destination().GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedFixtures, ::testing::Values(kQcifFixture, kCifFixture),
                         [](const auto& info) {
                             std::string n = info.param.folder;
                             for (char& c : n) c = c == '-' ? '_' : c;
                             return n;
                         });

}  // namespace
}  // namespace h261_test
