/*
 * Expected pictures are built here in plain arithmetic, separately from the decoder under test. A
 * test paints or predicts macroblocks in a PictureModel, draws the matching stream through
 * StreamDecoder, and hands both sets of planes to SamePicture. FlatIntraPicture writes the stream
 * and updates the model in the same loop, so the two stay in step. StreamDecoder keeps one decoder
 * and one destination for its lifetime, so successive pictures can build on earlier ones.
 */
#include <gtest/gtest.h>

#include "stream_model.h"

namespace h261_test {

// Luma 0 with chroma 128 is black, the state expected of areas no stream has drawn. The plane
// sizes read the members width and height, so those must stay declared before the vectors.
PictureModel::PictureModel(bool c)
    : cif(c), width(c ? 352 : 176), height(c ? 288 : 144), y(width * height, 0), cb(width * height / 4, 128),
      cr(width * height / 4, 128) {}

// CIF groups alternate between left and right columns; QCIF groups are stacked in one. For CIF,
// group index 7 and macroblock 25 give (176 + 48, 144 + 32) = (224, 176).
void PictureModel::Origin(bool cif, int g, int m, int* x, int* yy) {
    int gx = cif ? (g % 2) * 176 : 0;
    int gy = cif ? (g / 2) * 48 : g * 48;
    *x = gx + (m % 11) * 16;
    *yy = gy + (m / 11) * 16;
}

void PictureModel::Flat(int g, int m, int lumaValue, int cbValue, int crValue) {
    int x0, y0;
    Origin(cif, g, m, &x0, &y0);
    for (int yy = 0; yy < 16; ++yy) {
        for (int x = 0; x < 16; ++x) y[(y0 + yy) * width + x0 + x] = static_cast<uint8_t>(lumaValue);
    }
    // Chroma has half the resolution both ways. Macroblock origins are multiples of 16, so halving
    // them is exact.
    for (int yy = 0; yy < 8; ++yy) {
        for (int x = 0; x < 8; ++x) {
            cb[(y0 / 2 + yy) * (width / 2) + x0 / 2 + x] = static_cast<uint8_t>(cbValue);
            cr[(y0 / 2 + yy) * (width / 2) + x0 / 2 + x] = static_cast<uint8_t>(crValue);
        }
    }
}

namespace {

// The 1/4 1/2 1/4 filter in each direction that has neighbours on both
// sides, rounded half up.
void Filter(const uint8_t* src, int stride, uint8_t out[64]) {
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Doubles hold the quarters and sixteenths exactly, so the only rounding is the one at
            // the end.
            auto p = [&](int rr, int cc) { return double(src[rr * stride + cc]); };
            auto h = [&](int rr) {
                // Edge columns pass through unfiltered horizontally, as edge rows do vertically
                // below, so no sample outside the 8 x 8 block is read and the corners are
                // unchanged.
                return (c == 0 || c == 7) ? p(rr, c) : (p(rr, c - 1) + 2 * p(rr, c) + p(rr, c + 1)) / 4;
            };
            double v = (r == 0 || r == 7) ? h(r) : (h(r - 1) + 2 * h(r) + h(r + 1)) / 4;
            out[8 * r + c] = static_cast<uint8_t>(v + 0.5);
        }
    }
}

void PredictBlock(const std::vector<uint8_t>& ref, std::vector<uint8_t>& cur, int stride, int x, int y, int dx,
                  int dy, bool filter) {
    uint8_t block[64];
    // The position is not clamped, so the displaced block must lie inside the reference plane. For
    // x = 16, y = 16 and vector (-15, 7) it starts at column 1, row 23.
    const uint8_t* src = ref.data() + (y + dy) * stride + x + dx;
    if (filter) {
        Filter(src, stride, block);
    } else {
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) block[8 * r + c] = src[r * stride + c];
        }
    }
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) cur[(y + r) * stride + x + c] = block[8 * r + c];
    }
}

}  // namespace

void PictureModel::Predict(const PictureModel& ref, int g, int m, int dx, int dy, bool filter) {
    int x0, y0;
    Origin(cif, g, m, &x0, &y0);
    // Luma is predicted as four separate blocks because the filter treats the edges of each 8 x 8
    // block specially; filtering 16 x 16 at once would give other values.
    for (int k = 0; k < 4; ++k) {
        PredictBlock(ref.y, y, width, x0 + 8 * (k % 2), y0 + 8 * (k / 2), dx, dy, filter);
    }
    // For example, -15 becomes -7, where an arithmetic right shift would give -8.
    int cdx = dx / 2, cdy = dy / 2;   // toward zero
    PredictBlock(ref.cb, cb, width / 2, x0 / 2, y0 / 2, cdx, cdy, filter);
    PredictBlock(ref.cr, cr, width / 2, x0 / 2, y0 / 2, cdx, cdy, filter);
}

::testing::AssertionResult SamePicture(const PictureModel& want, const Planes& got) {
    const struct {
        const char* name;
        const std::vector<uint8_t>& w;
        const std::vector<uint8_t>& g;
        int width;
    } planes[] = {{"Y", want.y, got.y, want.width}, {"Cb", want.cb, got.cb, want.width / 2},
                  {"Cr", want.cr, got.cr, want.width / 2}};
    for (const auto& p : planes) {
        // Checked first so that the loop below can index both planes with the same i.
        if (p.w.size() != p.g.size()) return ::testing::AssertionFailure() << p.name << " sizes differ";
        for (size_t i = 0; i < p.w.size(); ++i) {
            if (p.w[i] != p.g[i]) {
                return ::testing::AssertionFailure()
                       << p.name << " at " << i % p.width << "," << i / p.width << ": want " << int(p.w[i]) << " got "
                       << int(p.g[i]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

StreamDecoder::StreamDecoder(bool cif)
    : dest_(cif ? 352 : 176, cif ? 288 : 144, 16, kPixelFormatYUVS) {
    // Fatal assertions cannot be used in a constructor, so a failed setup is recorded and
    // construction goes on.
    EXPECT_EQ(decoder_.openResult(), 0);
    EXPECT_EQ(decoder_.Prepare(dest_.width, dest_.height), 0);
}

ComponentResult StreamDecoder::Decode(const std::vector<uint8_t>& data, uint32_t frame, int64_t bytesAvailable) {
    ComponentResult r = decoder_.Draw(data, frame, dest_, bytesAvailable);
    // The guards are checked whatever the result, so a stream that is rejected must not write
    // outside the picture either.
    EXPECT_TRUE(dest_.GuardsIntact());
    return r;
}

// The model must have the same size as the picture written. Values must stay within 1 to 254: luma
// 255 would decode as 128, and 0 would do the same to Cb through 255 - v.
std::vector<uint8_t> FlatIntraPicture(bool cif, int (*value)(int g, int m), PictureModel* model) {
    StreamWriter w;
    w.Picture(cif);
    int groups = cif ? 12 : 3;
    for (int g = 0; g < groups; ++g) {
        // QCIF uses the odd group numbers, so indices 0, 1 and 2 become 1, 3 and 5.
        w.Gob(cif ? g + 1 : 2 * g + 1, 8);
        for (int m = 0; m < 33; ++m) {
            int v = value(g, m);
            w.Macroblock(FlatIntra(1, v, 255 - v, v / 2));
            if (model != nullptr) model->Flat(g, m, v, 255 - v, v / 2);
        }
    }
    return w.Bytes();
}

}  // namespace h261_test
