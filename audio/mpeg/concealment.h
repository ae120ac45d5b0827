// Concealment of granules whose data is damaged or missing: the spectrum is
// rebuilt from the average of the last stored long-block granules, with the
// band energies kept and the detail replaced by noise.
#pragma once

#include <cstdint>

#include "audio/mpeg/layer3_types.h"

namespace mp3 {

// Knuth's subtractive generator, in the well-known form with modulus 10^9,
// seed constant 161803398 and a table of 55 entries.
class SubtractiveRandom {
public:
    explicit SubtractiveRandom(int32_t seed = 42) { Reset(seed); }
    void Reset(int32_t seed);
    float Next();   // in [0, 1)

private:
    void Initialise();

    int32_t m_seed;
    bool m_initialised;
    int m_next;
    int m_nextPlus;
    int32_t m_table[56];
};

// Gives concealed values alternating signs from a 32-bit shift register.
class SignRegister {
public:
    static constexpr uint32_t kInitialState = 1044180;   // 0xFEED4
    void Reset() { m_state = kInitialState; }
    float Apply(float value) {
        if ((m_state & 0x80000000u) != 0) {
            m_state = ((m_state ^ 9u) << 1) | 1u;
            return value;
        }
        m_state <<= 1;
        return -value;
    }
    uint32_t State() const { return m_state; }

private:
    uint32_t m_state = kInitialState;
};

class Mp3Concealment {
public:
    static constexpr int kHistorySlots = 4;

    Mp3Concealment();
    virtual ~Mp3Concealment();
    virtual void Reset();

    // Keeps a good granule (not of block type 2) for later concealment.
    void Store(int channel, const GranuleInfo& granule, const float* spectrum);
    // Replaces the granule record and the spectrum of a damaged granule.
    void Replace(int channel, GranuleInfo& granule, float* spectrum, const BandTable& bands);

private:
    struct Slot {
        GranuleInfo granule;
        float spectrum[kLinesPerGranule];
    };
    struct ChannelHistory {
        Slot slots[kHistorySlots];
        int nextSlot;
        bool averagesValid;
        float averages[kLinesPerGranule];
        float energies[22];
    };

    ChannelHistory m_history[2];
    SubtractiveRandom m_random;
    SignRegister m_sign;
};

}  // namespace mp3
