/*
 * Turns the decoded integers of a granule into the float spectrum that the hybrid filter takes.
 * Requantize scales each channel, ProcessStereo combines the two in place, ReorderShortBlocks
 * interleaves the short windows, and ReduceAliases runs the butterflies between subbands and sets
 * nonzeroSubbands. That order matters: the stereo step expects each window's lines in one run,
 * while the alias step counts on the reordered layout. The band and line counts in GranuleInfo
 * tell each step how far the data reaches, and the stereo step widens them for the later ones.
 */
#include "audio/mpeg/layer3_requantise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/mpeg/layer3_tables.h"

namespace mp3 {

SpectralTables::SpectralTables() {
    for (int i = 0; i < 128; ++i) {
        // One step of the index is a factor of 2^(-1/4): gain[0] is 32768, gain[60] is 1 and
        // gain[64] is 0.5.
        gain[i] = static_cast<float>(32768.0 * std::pow(2.0, -i / 4.0));
        power[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
    }
    const double pi = 3.14159265358979323846;
    for (int p = 0; p < 7; ++p) {
        // The tangent has no finite value at p = 6, so the limit of the two ratios is stored
        // directly. Elsewhere the factors add up to 1: p = 0 gives 0 and 1, p = 3 gives one half
        // each.
        if (p == 6) {
            intensityLeft[p] = 1.0f;
            intensityRight[p] = 0.0f;
            continue;
        }
        const double r = std::tan(p * pi / 12.0);
        intensityLeft[p] = static_cast<float>(r / (1.0 + r));
        intensityRight[p] = static_cast<float>(1.0 / (1.0 + r));
    }
    for (int n = 0; n < 16; ++n) {
        intensityLowRate[0][n] = static_cast<float>(std::pow(2.0, -0.25 * n));
        intensityLowRate[1][n] = static_cast<float>(std::pow(2.0, -0.5 * n));
    }
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        // Dividing by the root makes cs^2 + ca^2 = 1, so a butterfly is a rotation and keeps the
        // energy of its two lines. For c = -0.6 the pair is about 0.857 and -0.514.
        const double root = std::sqrt(1.0 + c[i] * c[i]);
        aliasCs[i] = static_cast<float>(1.0 / root);
        aliasCa[i] = static_cast<float>(c[i] / root);
    }
}

namespace {

// Computes sign(q) * |q|^(4/3) * gain[exponent] for a run of lines; q = -8 with exponent 60 gives
// -16. An exponent outside the gain table, on either side, makes the whole run zero.
void RequantizeLines(const SpectralTables& tables, int exponent, const int32_t* values, float* out, int count) {
    if (exponent < 0 || exponent > 127) {
        for (int i = 0; i < count; ++i) out[i] = 0.0f;
        return;
    }
    const float g = tables.gain[exponent];
    for (int i = 0; i < count; ++i) {
        const int32_t q = values[i];
        const uint32_t magnitude = static_cast<uint32_t>(q < 0 ? -q : q);   // power[0] is 0
        // Magnitudes from 128 up read entry 0 just to keep the index in range; the next line
        // replaces that value with a computed power.
        float p = tables.power[magnitude < 128 ? magnitude : 0];
        if (magnitude >= 128) [[unlikely]] p = static_cast<float>(std::pow(static_cast<double>(magnitude), 4.0 / 3.0));
        // The sign of q on p x g (never negative), without a branch.
        const uint32_t bits = std::bit_cast<uint32_t>(p * g) | (static_cast<uint32_t>(q) & 0x80000000u);
        out[i] = std::bit_cast<float>(bits);
    }
}

void RequantizeLongBand(const SpectralTables& tables, const GranuleInfo& granule, const ScaleFactors& scale,
                        const BandTable& bands, int band, const int32_t* values, float* spectrum) {
    const int start = bands.longBounds[band];
    const int width = bands.longBounds[band + 1] - start;
    // A larger exponent means a quieter band. One scale factor step adds 2, or 4 with
    // scalefac_scale set, which is a factor of 2^(-1/2) or 1/2. A global_gain of 150 with scale
    // factor 2, and neither flag set, gives 210 - 150 + 4 = 64, a gain of 0.5.
    const int exponent = 210 - granule.global_gain +
                         2 * (1 + granule.scalefac_scale) * (scale.longs[band] + granule.preflag * kPretab[band]);
    RequantizeLines(tables, exponent, values + start, spectrum + start, width);
}

void RequantizeShortBand(const SpectralTables& tables, const GranuleInfo& granule, const ScaleFactors& scale,
                         const BandTable& bands, int band, const int32_t* values, float* spectrum) {
    const int width = bands.shortBounds[band + 1] - bands.shortBounds[band];
    for (int w = 0; w < 3; ++w) {
        // Within a band the three windows lie one after another, each `width` lines long, until
        // ReorderShortBlocks interleaves them.
        const int start = 3 * bands.shortBounds[band] + w * width;
        // Each window has its own exponent. One step of subblock_gain adds 8, which divides the
        // window by 4.
        const int exponent = 210 - granule.global_gain +
                             2 * ((1 + granule.scalefac_scale) * scale.shorts[band][w] + 4 * granule.subblock_gain[w]);
        RequantizeLines(tables, exponent, values + start, spectrum + start, width);
    }
}

}  // namespace

void Requantize(const SpectralTables& tables, const GranuleInfo& granule, const ScaleFactors& scale,
                const FrameParams& frame, const int32_t* values, float* spectrum) {
    const BandTable& bands = *frame.bands;
    if (!granule.IsShort()) {
        for (int b = 0; b < granule.longBandCount; ++b)
            RequantizeLongBand(tables, granule, scale, bands, b, values, spectrum);
    } else if (!granule.IsMixed()) {
        for (int b = 0; b < granule.shortBandCount; ++b)
            RequantizeShortBand(tables, granule, scale, bands, b, values, spectrum);
    } else {
        // The long bands cover the bottom of a mixed granule and short band 3 takes over where
        // they end, so this count and the 3 below belong together.
        const int longBands = frame.IsMpeg1() ? 8 : 6;
        for (int b = 0; b < longBands; ++b) RequantizeLongBand(tables, granule, scale, bands, b, values, spectrum);
        if (!granule.longOnly)
            for (int b = 3; b < granule.shortBandCount; ++b)
                RequantizeShortBand(tables, granule, scale, bands, b, values, spectrum);
    }
    // The band loops stop at the band counts, so the rest of the buffer could still hold an
    // earlier granule. Later steps read past nonzeroCount and rely on these zeros.
    for (int i = granule.nonzeroCount; i < kLinesPerGranule; ++i) spectrum[i] = 0.0f;
}

namespace {

// How one run of lines of the two channels is combined.
struct StereoOp {
    enum Kind { kLeave, kMiddleSide, kIntensity } kind = kLeave;
    float left = 0.0f;    // intensity factors of the first channel's value
    float right = 0.0f;
};

// Combines the two channels' spectra in place, band by band: Choose decides on the operation,
// Apply carries it out on a run of lines. It holds references and pointers to the caller's data,
// so it must not outlive them.
class StereoProcessor {
public:
    StereoProcessor(const SpectralTables& tables, const FrameParams& frame, const GranuleInfo& second,
                    float (*spectra)[kLinesPerGranule], bool forceMono)
        : m_tables(tables),
          m_frame(frame),
          m_second(second),
          m_left(spectra[0]),
          m_right(spectra[1]),
          m_forceMono(forceMono),
          m_middleSide((frame.modeExtension & 2) != 0),
          m_intensity((frame.modeExtension & 1) != 0) {}

    // The combination for a band whose intensity position is `position`
    // and whose illegal position is `illegal`.
    StereoOp Choose(bool belowIntensityStart, int position, int illegal) const {
        StereoOp op;
        // In MPEG-1 only positions 0-6 exist; larger scale factors are not
        // intensity positions at all.
        const bool legal = position != illegal && (!m_frame.IsMpeg1() || position < 7);
        // Bands where the second channel still has data, and bands without a usable position, fall
        // back to the frame's middle/side setting. The test also keeps MPEG-1 positions inside the
        // seven-entry tables below.
        if (belowIntensityStart || !m_intensity || !legal) {
            op.kind = m_middleSide ? StereoOp::kMiddleSide : StereoOp::kLeave;
            return op;
        }
        op.kind = StereoOp::kIntensity;
        if (m_frame.IsMpeg1()) {
            op.left = m_tables.intensityLeft[position];
            op.right = m_tables.intensityRight[position];
        } else {
            const float* factors = m_tables.intensityLowRate[m_second.intensity_scale != 0 ? 1 : 0];
            // Odd positions attenuate the left channel, even ones the right, and position 0 leaves
            // both at full level. With intensity_scale 0, position 3 gives left = 2^(-1/2) and
            // right = 1, and position 4 the reverse. The cap at 15 keeps the index inside the
            // table.
            const int k = std::min((position + 1) / 2, 15);
            if ((position & 1) == 0) {
                op.left = 1.0f;
                op.right = factors[std::min(position / 2, 15)];
            } else {
                op.left = factors[k];
                op.right = 1.0f;
            }
        }
        return op;
    }

    void Apply(const StereoOp& op, int start, int count) const {
        constexpr float kInvSqrt2 = 0.70710678118654752f;
        float* left = m_left + start;
        float* right = m_right + start;
        switch (op.kind) {
            case StereoOp::kLeave:
                // Untouched channels need work only for mono output, where the left one takes the
                // mean.
                if (m_forceMono)
                    for (int i = 0; i < count; ++i) left[i] = (left[i] + right[i]) * 0.5f;
                break;
            case StereoOp::kMiddleSide:
                // In mono the side value cancels out: the mean of the two results is m / sqrt(2).
                Store(left, right, count, [](float m, float s) {
                    return std::pair{(m + s) * kInvSqrt2, (m - s) * kInvSqrt2};
                });
                break;
            case StereoOp::kIntensity:
                // The second channel's own lines are ignored; both outputs are scaled copies of
                // the first.
                Store(left, right, count, [&op](float x, float) { return std::pair{x * op.left, x * op.right}; });
                break;
        }
    }

private:
    // Writes each line's pair (a, b) = combine(left, right) into the two
    // channels, or their mean into the left one when the output is mono.
    // The combination is a template argument so that each kind keeps a
    // loop of its own.
    template <class Combine>
    void Store(float* left, float* right, int count, Combine combine) const {
        for (int i = 0; i < count; ++i) {
            // Both inputs are read before either output is stored, as the results overwrite them.
            // In mono the right channel keeps its old lines.
            const auto [a, b] = combine(left[i], right[i]);
            if (m_forceMono) {
                left[i] = (a + b) * 0.5f;
            } else {
                left[i] = a;
                right[i] = b;
            }
        }
    }

    const SpectralTables& m_tables;
    const FrameParams& m_frame;
    const GranuleInfo& m_second;
    float* m_left;
    float* m_right;
    bool m_forceMono;
    bool m_middleSide;

public:
    const bool m_intensity;
};

// Gives both channels the larger extent of the two, since combining can put energy into a channel
// at lines where it had none. With nonzeroCount 100 and 40 both become 100. The lines this adds
// were zeroed by Requantize or written by the stereo step.
void TakeLargerBounds(GranuleInfo* granules) {
    GranuleInfo& a = granules[0];
    GranuleInfo& b = granules[1];
    a.nonzeroCount = b.nonzeroCount = std::max(a.nonzeroCount, b.nonzeroCount);
    a.longBandCount = b.longBandCount = std::max(a.longBandCount, b.longBandCount);
    a.shortBandCount = b.shortBandCount = std::max(a.shortBandCount, b.shortBandCount);
    for (int w = 0; w < 3; ++w)
        a.windowBandCount[w] = b.windowBandCount[w] = std::max(a.windowBandCount[w], b.windowBandCount[w]);
    // The minimum keeps longOnly set only if neither channel has data in its short bands.
    if (a.IsMixed() && b.IsMixed()) a.longOnly = b.longOnly = std::min(a.longOnly, b.longOnly);
}

}  // namespace

void ProcessStereo(const SpectralTables& tables, GranuleInfo* granules, const ScaleFactors& secondScale,
                   const FrameParams& frame, float (*spectra)[kLinesPerGranule], bool forceMono) {
    if (frame.channels != 2) return;
    const BandTable& bands = *frame.bands;
    GranuleInfo& first = granules[0];
    GranuleInfo& second = granules[1];
    const bool joint = frame.mode == 1;
    StereoProcessor stereo(tables, frame, second, spectra, forceMono);

    const bool sameLayout = first.IsShort() == second.IsShort() && first.IsMixed() == second.IsMixed();
    if (!joint || !sameLayout) {
        // Plain left/right, or channels of different block layouts: only
        // middle/side applies, line by line.
        if (joint || forceMono) {
            StereoOp op;
            // Intensity is left out here because its positions belong to bands, and the two
            // channels do not share a band layout.
            if (joint && (frame.modeExtension & 2) != 0) op.kind = StereoOp::kMiddleSide;
            stereo.Apply(op, 0, std::max(first.nonzeroCount, second.nonzeroCount));
        }
        if (forceMono || joint) TakeLargerBounds(granules);
        return;
    }

    const bool intensity = stereo.m_intensity;
    if (!first.IsShort()) {
        // Intensity starts at the first band above the second channel's data. With 12 bands in the
        // second channel and 20 in the first, bands 12-19 use it. A start of 22 lies above the
        // last long band and turns it off. These counts must be read before TakeLargerBounds
        // overwrites them.
        const int start = intensity ? second.longBandCount : 22;
        const int count = std::max(first.longBandCount, second.longBandCount);
        for (int b = 0; b < count; ++b) {
            const StereoOp op = stereo.Choose(b < start, secondScale.longs[b], secondScale.maxLong[b]);
            stereo.Apply(op, bands.longBounds[b], bands.longBounds[b + 1] - bands.longBounds[b]);
        }
    } else {
        int shortFrom = 0;
        // The short bands are 0-12, so a start of 13 means no intensity in that window. The
        // windows have separate starts because their data can end at different bands.
        int windowStart[3] = {13, 13, 13};
        if (first.IsMixed()) {
            const int longBands = frame.IsMpeg1() ? 8 : 6;
            // If the second channel has data in its short bands, the whole long part lies below
            // the intensity start. If not, intensity can begin within the long part and then
            // covers the short bands of all windows from 0.
            const int start = intensity && second.longOnly ? second.longBandCount : 22;
            for (int b = 0; b < longBands; ++b) {
                const StereoOp op = stereo.Choose(b < start, secondScale.longs[b], secondScale.maxLong[b]);
                stereo.Apply(op, bands.longBounds[b], bands.longBounds[b + 1] - bands.longBounds[b]);
            }
            shortFrom = 3;
            for (int w = 0; w < 3; ++w)
                windowStart[w] = !intensity ? 13 : (second.longOnly ? 0 : second.windowBandCount[w]);
        } else {
            for (int w = 0; w < 3; ++w) windowStart[w] = intensity ? second.windowBandCount[w] : 13;
        }
        const int count = std::max(first.shortBandCount, second.shortBandCount);
        for (int b = shortFrom; b < count; ++b) {
            const int width = bands.shortBounds[b + 1] - bands.shortBounds[b];
            for (int w = 0; w < 3; ++w) {
                const StereoOp op =
                    stereo.Choose(b < windowStart[w], secondScale.shorts[b][w], secondScale.maxShort[b]);
                stereo.Apply(op, 3 * bands.shortBounds[b] + w * width, width);
            }
        }
    }
    TakeLargerBounds(granules);
}

void ReorderShortBlocks(const GranuleInfo& granule, const FrameParams& frame, float* spectrum) {
    if (!granule.IsShort()) return;
    const BandTable& bands = *frame.bands;
    float scratch[kLinesPerGranule];
    for (int b = granule.IsMixed() ? 3 : 0; b < 13; ++b) {
        const int start = 3 * bands.shortBounds[b];
        const int width = bands.shortBounds[b + 1] - bands.shortBounds[b];
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < width; ++i) scratch[3 * i + w] = spectrum[start + w * width + i];
        // The scratch copy is needed because source and destination are the same lines in a
        // different order.
        std::memcpy(spectrum + start, scratch, sizeof(float) * 3 * width);
    }
}

void ReduceAliases(const SpectralTables& tables, GranuleInfo& granule, const FrameParams& frame, int rateShift,
                   float* spectrum) {
    const bool shortLayout = granule.IsShort() && !granule.longOnly;
    // Reordering spreads a window's lines over its whole band, so nonzeroCount no longer marks the
    // end of short data; the end of the last short band does.
    const int extent = shortLayout ? 3 * frame.bands->shortBounds[granule.shortBandCount] : granule.nonzeroCount;
    // Rounds up to whole subbands: an extent of 40 lines gives 57 / 18 = 3.
    granule.nonzeroSubbands = (extent + kLinesPerSubband - 1) / kLinesPerSubband;

    const int rateLimit = (kSubbands >> rateShift) - 1;
    // Pure short blocks get no butterflies, and mixed ones just those inside their long part: one
    // boundary between two subbands, or three between four. Otherwise the count includes the
    // boundary above the last subband with data, which is why the hybrid filter transforms one
    // more.
    int boundaries = 0;
    if (!granule.IsShort()) boundaries = std::min(rateLimit, granule.nonzeroSubbands);
    else if (granule.IsMixed()) boundaries = std::min(rateLimit, frame.IsMpeg25At8k() ? 3 : 1);
    for (int k = 0; k < boundaries; ++k) {
        float* lower = spectrum + kLinesPerSubband * k + 17;
        float* upper = spectrum + kLinesPerSubband * (k + 1);
        for (int i = 0; i < 8; ++i) {
            const float lo = lower[-i];
            const float up = upper[i];
            lower[-i] = lo * tables.aliasCs[i] - up * tables.aliasCa[i];
            upper[i] = up * tables.aliasCs[i] + lo * tables.aliasCa[i];
        }
    }
}

}  // namespace mp3
