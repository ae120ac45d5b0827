// What hand-built streams should decode to: a model of the picture planes
// that the tests update with the operations the stream asks for, and a
// decoder drawing into packed 4:2:2 planes.
#pragma once

#include <cstdint>
#include <vector>

#include "h261_harness.h"
#include "stream_writer.h"

namespace h261_test {

struct PictureModel {
    explicit PictureModel(bool cif);
    bool cif;
    int width, height;
    std::vector<uint8_t> y, cb, cr;

    // Top-left luma sample of macroblock m (0..32) of group index g.
    static void Origin(bool cif, int g, int m, int* x, int* y);
    // A flat intra macroblock: four luma blocks, Cb, Cr.
    void Flat(int g, int m, int lumaValue, int cbValue, int crValue);
    // Copies macroblock (g, m) from the reference, displaced by (dx, dy)
    // luma samples (chroma by the halved vector), optionally loop-filtered
    // per 8 x 8 block.
    void Predict(const PictureModel& reference, int g, int m, int dx, int dy, bool filter);
    uint8_t Y(int x, int yy) const { return y[yy * width + x]; }
};

// Model and decoder output compared sample by sample.
::testing::AssertionResult SamePicture(const PictureModel& want, const Planes& got);

// A decoder prepared for QCIF (176 x 144) or CIF (352 x 288) drawing 'yuvs'.
class StreamDecoder {
public:
    explicit StreamDecoder(bool cif);
    // Decodes one picture as frame number `frame`; bytesAvailable < 0: the data's size.
    ComponentResult Decode(const std::vector<uint8_t>& data, uint32_t frame, int64_t bytesAvailable = -1);
    Planes Output() const { return PlanesFromPacked(dest_); }
    Destination& destination() { return dest_; }
    Decoder& decoder() { return decoder_; }

private:
    Decoder decoder_;
    Destination dest_;
};

// A whole picture of flat intra macroblocks, value f(g, m) in every block.
std::vector<uint8_t> FlatIntraPicture(bool cif, int (*value)(int g, int m), PictureModel* model);

}  // namespace h261_test
