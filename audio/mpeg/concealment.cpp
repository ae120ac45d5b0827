/*
 * Rebuilds a damaged granule from the recent past of its channel. Store keeps good granules in a
 * ring of four, and Replace averages the magnitudes of the newest three, then scales noise to the
 * band energies of that average. The averages are cached until the next stored granule or a Reset.
 * Both channels share one noise generator and one sign register, so the order of Replace calls
 * affects the output.
 */
#include "audio/mpeg/concealment.h"

#include <cmath>
#include <cstring>

namespace mp3 {

namespace {
constexpr int32_t kModulus = 1000000000;
constexpr int32_t kSeedConstant = 161803398;
}  // namespace

void SubtractiveRandom::Reset(int32_t seed) {
    m_seed = seed;
    m_initialised = false;
    m_next = 0;
    m_nextPlus = 0;
    std::memset(m_table, 0, sizeof(m_table));
}

void SubtractiveRandom::Initialise() {
    const int32_t absSeed = m_seed < 0 ? -m_seed : m_seed;
    int32_t mj = kSeedConstant - absSeed;
    if (mj < 0) mj = -mj;
    // A large seed can leave more than the modulus: 2147483647 gives 1985680249, reduced here to
    // 985680249.
    mj %= kModulus;
    m_table[55] = mj;
    int32_t mk = 1;
    for (int i = 1; i <= 54; ++i) {
        // 21 and 55 share no factor, so the steps reach each entry from 1 to 54 once, in the order
        // 21, 42, 8 and so on.
        const int ii = (21 * i) % 55;
        m_table[ii] = mk;
        mk = mj - mk;
        if (mk < 0) mk += kModulus;
        mj = m_table[ii];
    }
    for (int k = 1; k <= 4; ++k)
        for (int i = 1; i <= 55; ++i) {
            // The partner lies 31 entries ahead, wrapping within 1 to 55. Entry 25 takes entry 1,
            // already changed in this pass, so the loop must run upwards.
            m_table[i] -= m_table[1 + (i + 30) % 55];
            if (m_table[i] < 0) m_table[i] += kModulus;
        }
    m_next = 0;
    // Next advances before it reads, so the first draw combines entries 1 and 32.
    m_nextPlus = 31;
    m_initialised = true;
}

float SubtractiveRandom::Next() {
    if (!m_initialised) Initialise();
    if (++m_next == 56) m_next = 1;
    if (++m_nextPlus == 56) m_nextPlus = 1;
    int32_t mj = m_table[m_next] - m_table[m_nextPlus];
    if (mj < 0) mj += kModulus;
    m_table[m_next] = mj;
    return static_cast<float>(mj * 0.000000001);
}

Mp3Concealment::Mp3Concealment() { Reset(); }

Mp3Concealment::~Mp3Concealment() = default;

void Mp3Concealment::Reset() {
    for (ChannelHistory& history : m_history) {
        for (Slot& slot : history.slots) {
            slot.granule = GranuleInfo();
            std::memset(slot.spectrum, 0, sizeof(slot.spectrum));
        }
        history.nextSlot = 0;
        history.averagesValid = false;
        std::memset(history.averages, 0, sizeof(history.averages));
        std::memset(history.energies, 0, sizeof(history.energies));
    }
    m_random.Reset(42);
    m_sign.Reset();
}

void Mp3Concealment::Store(int channel, const GranuleInfo& granule, const float* spectrum) {
    if (granule.block_type == 2) return;
    ChannelHistory& history = m_history[channel];
    Slot& slot = history.slots[history.nextSlot];
    slot.granule = granule;
    std::memcpy(slot.spectrum, spectrum, sizeof(slot.spectrum));
    history.nextSlot = (history.nextSlot + 1) % kHistorySlots;
    history.averagesValid = false;
}

void Mp3Concealment::Replace(int channel, GranuleInfo& granule, float* spectrum, const BandTable& bands) {
    ChannelHistory& history = m_history[channel];
    const int newest = (history.nextSlot + kHistorySlots - 1) % kHistorySlots;
    if (!history.averagesValid) {
        const float* a = history.slots[newest].spectrum;
        // Adding the slot count keeps the index from going negative: with the newest at 0, the
        // older two are slots 3 and 2.
        const float* b = history.slots[(newest + kHistorySlots - 1) % kHistorySlots].spectrum;
        const float* c = history.slots[(newest + kHistorySlots - 2) % kHistorySlots].spectrum;
        for (int i = 0; i < kLinesPerGranule; ++i)
            history.averages[i] = (std::fabs(a[i]) + std::fabs(b[i]) + std::fabs(c[i])) * (1.0f / 3.0f);
        for (int band = 0; band < 22; ++band) {
            float energy = 0.0f;
            for (int i = bands.longBounds[band]; i < bands.longBounds[band + 1]; ++i)
                energy += history.averages[i] * history.averages[i];
            history.energies[band] = energy;
        }
        history.averagesValid = true;
    }
    granule = history.slots[newest].granule;
    for (int band = 0; band < 22; ++band) {
        const int start = bands.longBounds[band];
        const int end = bands.longBounds[band + 1];
        const float energy = history.energies[band];
        // A band without energy is cleared and draws no random numbers. Before anything is stored,
        // every band ends here.
        if (!(energy > 0.0f)) {
            for (int i = start; i < end; ++i) spectrum[i] = 0.0f;
            continue;
        }
        float filled = 0.0f;
        for (int i = start; i < end; ++i) {
            // The averages are magnitudes, so band 0 keeps its levels and takes only signs from
            // the register, while higher bands get noise centred on zero.
            const float value = band == 0 ? m_sign.Apply(history.averages[i]) : m_random.Next() - 0.5f;
            spectrum[i] = value;
            filled += value * value;
        }
        if (filled > 0.0f) {
            // Energy grows with the square of the factor: a target of 8 over a filled 2 gives 2.
            const float scale = std::sqrt(energy / filled);
            for (int i = start; i < end; ++i) spectrum[i] *= scale;
        }
    }
    // Noise can reach the last line, so the count copied from the stored granule no longer holds.
    granule.nonzeroCount = kLinesPerGranule;
    granule.nonzeroSubbands = 22;
}

}  // namespace mp3
