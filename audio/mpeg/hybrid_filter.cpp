/*
 * Turns one granule of a channel's spectral lines into 18 time slots of 32 subband samples. The
 * constructors compute cosine, scale and window tables; Process picks a block type for each
 * subband and hands it to the four-lane form or to ProcessSubband. The second half of a windowed
 * block waits in m_overlap for the next granule, so a channel's granules must come in stream
 * order. Process reads nonzeroSubbands, which ReduceAliases sets, so alias reduction has to run
 * first.
 */
#include "audio/mpeg/hybrid_filter.h"

#include "audio/mpeg/imdct_transforms.h"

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
    // The angles stay below a quarter turn, so no divisor is zero: for k = 17 the cosine is about
    // 0.0436 and the factor about 11.5.
    for (int k = 0; k < 18; ++k) m_scale18[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 72.0));
    for (int k = 0; k < 3; ++k) m_scale3[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 12.0));
    for (int k = 0; k < 6; ++k) m_scale6[k] = static_cast<float>(0.5 / std::cos(kPi * (2 * k + 1) / 24.0));
}

void ImdctKernels::Long(const float* in, float* out) const { LongOf(in, out); }

void ImdctKernels::Short(const float* in, int stride, float* out) const { ShortOf(in, stride, out); }

// The frame parameters are kept by reference and must outlive the filter.
Mp3HybridFilter::Mp3HybridFilter(const FrameParams& frame, int rateShift) : m_frame(frame), m_rateShift(rateShift) {
    for (int i = 0; i < 36; ++i) m_windows[0][i] = static_cast<float>(std::sin(kPi / 36.0 * (i + 0.5)));
    for (int i = 0; i < 36; ++i) {
        double start = 0.0;
        double stop = 0.0;
        // The start window is a long sine rise, ones for 18-23, a short fall over 24-29, then
        // zeros. The stop window mirrors it: stop[i] = start[35 - i].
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

void Mp3HybridFilter::ProcessSubband(int channel, int sb, int type, bool transform, const float* spectrum,
                                     float (*slots)[kSubbands]) {
    float* overlap = m_overlap[channel][sb];
    float result[kLinesPerSubband];
    // Without lines the block would be all zeros, so the output is the saved half alone and the
    // next granule gets zeros to add.
    if (!transform) {
        for (int i = 0; i < kLinesPerSubband; ++i) result[i] = overlap[i];
        std::memset(overlap, 0, sizeof(float) * kLinesPerSubband);
    } else {
        const float* lines = spectrum + sb * kLinesPerSubband;
        float block[36];
        if (type != 2) {
            m_kernels.Long(lines, block);
            const float* window = m_windows[type];
            for (int i = 0; i < 36; ++i) block[i] *= window[i];
        } else {
            std::memset(block, 0, sizeof(block));
            const float* window = m_windows[2];
            // The windows' lines are interleaved by ReorderShortBlocks, hence the stride of 3.
            // Window w covers values 6 + 6w to 17 + 6w (6-17, 12-23, 18-29); neighbours share six
            // values, so they are summed into a cleared block.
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
    // The overlap is already saved at this point and stays uninverted.
    if (sb & 1)
        for (int i = 1; i < kLinesPerSubband; i += 2) result[i] = -result[i];
    for (int i = 0; i < kLinesPerSubband; ++i) slots[i][sb] = result[i];
}

void Mp3HybridFilter::Process(int channel, const GranuleInfo& granule, const float* spectrum,
                              float (*slots)[kSubbands]) {
    const int subbands = kSubbands >> m_rateShift;
    // Alias reduction carries energy into the subband above the last one with lines, so one more
    // is transformed.
    int transformed = granule.nonzeroSubbands + 1;
    if (transformed > subbands) transformed = subbands;
    // With window switching and the mixed-block flag the lowest subbands are
    // long blocks whatever the granule's block type: a start or stop window
    // marked mixed keeps them on the normal window too.
    const bool mixed = granule.window_switching_flag != 0 && granule.mixed_block_flag != 0;
    const int longPart = mixed ? (m_frame.IsMpeg25At8k() ? 4 : 2) : 0;
    const int granuleType = granule.window_switching_flag ? granule.block_type : 0;

    int sb = 0;
#if VMK_MP3_SSE2
    // Four subbands of one block type at a time, as long as any of them
    // has lines to transform; the rest one by one.
    if (!m_plainForms) {
        for (; sb + 4 <= subbands && sb < transformed; sb += 4) {
            // With two long subbands the first group, 0-3, holds both types and goes one by one;
            // with four it is uniform.
            const bool oneType = sb + 4 <= longPart || sb >= longPart;
            if (!oneType) {
                for (int k = sb; k < sb + 4; ++k)
                    ProcessSubband(channel, k, k < longPart ? 0 : granuleType, k < transformed, spectrum, slots);
                continue;
            }
            const int type = sb < longPart ? 0 : granuleType;
            sse2::HybridFourSubbands(m_kernels, m_windows[type], type, spectrum, sb, transformed, m_overlap[channel],
                                     slots);
        }
    }
#endif
    // Subbands without lines run too, because their overlap from the previous granule must still
    // be output and cleared.
    for (; sb < subbands; ++sb)
        ProcessSubband(channel, sb, sb < longPart ? 0 : granuleType, sb < transformed, spectrum, slots);
    for (int k = subbands; k < kSubbands; ++k)
        for (int i = 0; i < kLinesPerSubband; ++i) slots[i][k] = 0.0f;
}

}  // namespace mp3
