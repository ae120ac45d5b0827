#include "audio/mpeg/hybrid_filter.h"

#include <cmath>
#include <cstring>

namespace mp3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

ImdctKernels::ImdctKernels() {
    for (int m = 0; m < 9; ++m)
        for (int n = 0; n < 9; ++n) m_cos9[m][n] = static_cast<float>(std::cos(kPi * (2 * n + 1) * m / 18.0));
    for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) m_cos3[m][n] = static_cast<float>(std::cos(kPi * (2 * n + 1) * m / 6.0));
    // A DCT-IV of size N is a DCT-II of the inputs divided by
    // 2 cos(pi (2k + 1) / 4N), followed by sums of neighbouring outputs.
    for (int k = 0; k < 9; ++k) m_scale9[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 36.0));
    for (int k = 0; k < 18; ++k) m_scale18[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 72.0));
    for (int k = 0; k < 3; ++k) m_scale3[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 12.0));
    for (int k = 0; k < 6; ++k) m_scale6[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 24.0));
}

void ImdctKernels::Dct2Of9(const float* in, float* out) const {
    // cos(pi (2(8 - n) + 1) m / 18) = (-1)^m cos(pi (2n + 1) m / 18): inputs
    // n and 8 - n enter even outputs as a sum and odd ones as a difference;
    // the middle input only even outputs, with the sign (-1)^(m/2).
    const float s0 = in[0] + in[8], d0 = in[0] - in[8];
    const float s1 = in[1] + in[7], d1 = in[1] - in[7];
    const float s2 = in[2] + in[6], d2 = in[2] - in[6];
    const float s3 = in[3] + in[5], d3 = in[3] - in[5];
    const float mid = in[4];
    for (int m = 0; m < 9; m += 2) {
        const float* c = m_cos9[m];
        out[m] = s0 * c[0] + s1 * c[1] + s2 * c[2] + s3 * c[3] + ((m / 2) % 2 == 0 ? mid : -mid);
    }
    for (int m = 1; m < 9; m += 2) {
        const float* c = m_cos9[m];
        out[m] = d0 * c[0] + d1 * c[1] + d2 * c[2] + d3 * c[3];
    }
}

void ImdctKernels::Dct4Of9(const float* in, float* out) const {
    float scaled[9];
    float z[10];
    for (int k = 0; k < 9; ++k) scaled[k] = in[k] * m_scale9[k];
    Dct2Of9(scaled, z);
    z[9] = 0.0f;
    for (int j = 0; j < 9; ++j) out[j] = z[j] + z[j + 1];
}

void ImdctKernels::Dct2Of3(const float* in, float* out) const {
    for (int m = 0; m < 3; ++m) out[m] = in[0] * m_cos3[m][0] + in[1] * m_cos3[m][1] + in[2] * m_cos3[m][2];
}

void ImdctKernels::Dct4Of3(const float* in, float* out) const {
    float scaled[3];
    float z[4];
    for (int k = 0; k < 3; ++k) scaled[k] = in[k] * m_scale3[k];
    Dct2Of3(scaled, z);
    z[3] = 0.0f;
    for (int j = 0; j < 3; ++j) out[j] = z[j] + z[j + 1];
}

void ImdctKernels::Long(const float* in, float* out) const {
    // DCT-IV of 18 through a DCT-II of 18, split into even outputs (a 9-point
    // DCT-II of the folded sums) and odd outputs (a 9-point DCT-IV of the
    // folded differences).
    float x[18];
    for (int k = 0; k < 18; ++k) x[k] = in[k] * m_scale18[k];
    float sums[9];
    float diffs[9];
    for (int n = 0; n < 9; ++n) {
        sums[n] = x[n] + x[17 - n];
        diffs[n] = x[n] - x[17 - n];
    }
    float even[9];
    float odd[9];
    Dct2Of9(sums, even);
    Dct4Of9(diffs, odd);
    float z[19];
    for (int m = 0; m < 9; ++m) {
        z[2 * m] = even[m];
        z[2 * m + 1] = odd[m];
    }
    z[18] = 0.0f;
    float y[18];
    for (int j = 0; j < 18; ++j) y[j] = z[j] + z[j + 1];
    // Unfold the DCT-IV into the 36 IMDCT outputs.
    for (int i = 0; i < 9; ++i) out[i] = y[i + 9];
    for (int i = 9; i < 27; ++i) out[i] = -y[26 - i];
    for (int i = 27; i < 36; ++i) out[i] = -y[i - 27];
}

void ImdctKernels::Short(const float* in, int stride, float* out) const {
    float x[6];
    for (int k = 0; k < 6; ++k) x[k] = in[k * stride] * m_scale6[k];
    float sums[3];
    float diffs[3];
    for (int n = 0; n < 3; ++n) {
        sums[n] = x[n] + x[5 - n];
        diffs[n] = x[n] - x[5 - n];
    }
    float even[3];
    float odd[3];
    Dct2Of3(sums, even);
    Dct4Of3(diffs, odd);
    float z[7];
    for (int m = 0; m < 3; ++m) {
        z[2 * m] = even[m];
        z[2 * m + 1] = odd[m];
    }
    z[6] = 0.0f;
    float y[6];
    for (int j = 0; j < 6; ++j) y[j] = z[j] + z[j + 1];
    for (int i = 0; i < 3; ++i) out[i] = y[i + 3];
    for (int i = 3; i < 9; ++i) out[i] = -y[8 - i];
    for (int i = 9; i < 12; ++i) out[i] = -y[i - 9];
}

Mp3HybridFilter::Mp3HybridFilter(const FrameParams& frame, int rateShift) : m_frame(frame), m_rateShift(rateShift) {
    for (int i = 0; i < 36; ++i) m_windows[0][i] = static_cast<float>(std::sin(kPi / 36.0 * (i + 0.5)));
    for (int i = 0; i < 36; ++i) {
        double start = 0.0;
        double stop = 0.0;
        if (i < 18) start = std::sin(kPi / 36.0 * (i + 0.5));
        else if (i < 24) start = 1.0;
        else if (i < 30) start = std::sin(kPi / 12.0 * (i - 18 + 0.5));
        if (i >= 18) stop = std::sin(kPi / 36.0 * (i + 0.5));
        else if (i >= 12) stop = 1.0;
        else if (i >= 6) stop = std::sin(kPi / 12.0 * (i - 6 + 0.5));
        m_windows[1][i] = static_cast<float>(start);
        m_windows[3][i] = static_cast<float>(stop);
    }
    for (int i = 0; i < 36; ++i) m_windows[2][i] = i < 12 ? static_cast<float>(std::sin(kPi / 12.0 * (i + 0.5))) : 0.0f;
    Reset();
}

Mp3HybridFilter::~Mp3HybridFilter() = default;

void Mp3HybridFilter::Reset() { std::memset(m_overlap, 0, sizeof(m_overlap)); }

void Mp3HybridFilter::Process(int channel, const GranuleInfo& granule, const float* spectrum,
                              float (*slots)[kSubbands]) {
    const int subbands = kSubbands >> m_rateShift;
    int transformed = granule.nonzeroSubbands + 1;
    if (transformed > subbands) transformed = subbands;
    // With window switching and the mixed-block flag the lowest subbands are
    // long blocks whatever the granule's block type: a start or stop window
    // marked mixed keeps them on the normal window too.
    const bool mixed = granule.window_switching_flag != 0 && granule.mixed_block_flag != 0;
    const int longPart = mixed ? (m_frame.IsMpeg25At8k() ? 4 : 2) : 0;
    const int granuleType = granule.window_switching_flag ? granule.block_type : 0;

    for (int sb = 0; sb < subbands; ++sb) {
        float* overlap = m_overlap[channel][sb];
        float result[kLinesPerSubband];
        if (sb >= transformed) {
            for (int i = 0; i < kLinesPerSubband; ++i) result[i] = overlap[i];
            std::memset(overlap, 0, sizeof(float) * kLinesPerSubband);
        } else {
            const int type = sb < longPart ? 0 : granuleType;
            const float* lines = spectrum + sb * kLinesPerSubband;
            float block[36];
            if (type != 2) {
                m_kernels.Long(lines, block);
                const float* window = m_windows[type];
                for (int i = 0; i < 36; ++i) block[i] *= window[i];
            } else {
                std::memset(block, 0, sizeof(block));
                const float* window = m_windows[2];
                for (int w = 0; w < 3; ++w) {
                    float shortOut[12];
                    m_kernels.Short(lines + w, 3, shortOut);
                    for (int i = 0; i < 12; ++i) block[6 + 6 * w + i] += shortOut[i] * window[i];
                }
            }
            for (int i = 0; i < kLinesPerSubband; ++i) {
                result[i] = block[i] + overlap[i];
                overlap[i] = block[18 + i];
            }
        }
        if (sb & 1)
            for (int i = 1; i < kLinesPerSubband; i += 2) result[i] = -result[i];
        for (int i = 0; i < kLinesPerSubband; ++i) slots[i][sb] = result[i];
    }
    for (int sb = subbands; sb < kSubbands; ++sb)
        for (int i = 0; i < kLinesPerSubband; ++i) slots[i][sb] = 0.0f;
}

}  // namespace mp3
