// The side information of a packet: band noise levels, then the tone lists
// of the five groups, read with the six codes after the packet header.
#include <cstdint>

#include "audio/nvox/music_decoder_state.h"

namespace {

// Level values are zigzag coded: 1, 3, 5 ... are 1, 2, 3 ...; 0, 2, 4 ...
// are 0, -1, -2 ...
int32_t Zigzag(uint32_t s) {
    return (s & 1u) ? static_cast<int32_t>((s + 1) / 2) : -static_cast<int32_t>(s / 2);
}

uint32_t ReadValue(MusicDecoderState* state, int code, bool withClasses = false) {
    return MusicHuffmanDecodeSymbol(&state->reader, state->trees[code], withClasses);
}

void AddTone(MusicDecoderState* state, int group, int32_t start, uint32_t channel, int32_t position,
             int32_t amplitude, uint8_t phase) {
    // Tones past the list's room are dropped; the list still ends where the
    // stream says.
    if (state->toneCount >= kMusicMaxTones) return;
    if (state->groupStart[group] < 0) state->groupStart[group] = state->toneCount;
    MusicTone& tone = state->tones[state->toneCount++];
    tone.start = static_cast<int16_t>(start);
    tone.channel = static_cast<uint8_t>(channel);
    tone.position = static_cast<int16_t>(position);
    tone.amplitude = static_cast<int16_t>(amplitude);
    tone.phase = phase;
}

}  // namespace

void MusicDecodeBandLevels(MusicDecoderState* state) {
    const int bands = MusicBandCount(state->layout);
    const int lastStep = kMusicLevelSteps - 1;
    for (uint32_t c = 0; c < state->channels; c++) {
        for (int b = 0; b < bands; b++) {
            const int32_t z = Zigzag(ReadValue(state, kMusicCodeLevel));
            state->levels[c][0][b] = static_cast<uint8_t>(z - 1);
            // Runs from step t to step t + r + 1 ramp linearly to the next
            // value; a run that passes the last step is cut there.
            int64_t t = 0;
            int32_t v = z;
            while (t < lastStep) {
                const int64_t r = ReadValue(state, kMusicCodeLevelRun, true);
                const int32_t next = v + Zigzag(ReadValue(state, kMusicCodeLevel));
                const int64_t runEnd = t + r + 1 < lastStep ? t + r + 1 : lastStep;
                for (int64_t u = t + 1; u <= runEnd; u++) {
                    const int64_t value = v + (int64_t(next - v) * (u - t)) / (r + 1);
                    state->levels[c][u][b] = static_cast<uint8_t>(value - 1);
                }
                t += r + 1;
                v = next;
            }
        }
    }
}

void MusicDecodeToneLists(MusicDecoderState* state) {
    const int64_t n = state->frameSize;
    const int64_t m = state->subframeSize;
    state->toneCount = 0;
    for (int g = 0; g < kMusicToneGroups; g++) {
        state->groupStart[g] = -1;
        state->groupEnd[g] = -1;
    }
    for (int g = 0; g < kMusicToneGroups; g++) {
        const int shift = 4 - g;               // S: positions are 1/2^S bin
        const int64_t rowLength = n >> (g + 1);   // R
        int64_t pos = 1;
        int64_t time = 0;
        int64_t row = 0;
        while (true) {
            int64_t f = pos + ReadValue(state, kMusicCodePositionStep, true);
            // Positions past a row's end carry into the following rows; once
            // past the frame's last row the group has ended, however far the
            // step reaches.
            while (f >= rowLength - 1 && row < n) {
                time += int64_t(1) << shift;
                f += 2 - rowLength;
                row += rowLength;
            }
            if (row >= n) break;

            const uint32_t mode = state->channels >= 2 ? MusicReadBits(&state->reader, 2) : 0;
            const int32_t a = static_cast<int32_t>(ReadValue(state, kMusicCodeAmplitude));
            const int32_t p = static_cast<int32_t>(MusicReadBits(&state->reader, 3));
            int32_t a2 = 0;
            int32_t p2 = 0;
            if (mode > 1) {
                a2 = a - static_cast<int32_t>(ReadValue(state, kMusicCodeAmplitudeDiff));
                p2 = p - static_cast<int32_t>(ReadValue(state, kMusicCodePhaseDiff));
                if (p2 < 0) p2 += 8;
            }
            // A replacement packet keeps only the long tones of groups 0 and 1.
            if ((f >> shift) + 1 <= m - 1 && (!state->replaying || g < 2)) {
                AddTone(state, g, static_cast<int32_t>(time), mode & 1, static_cast<int32_t>(f), a,
                        static_cast<uint8_t>(p));
                if (mode > 1) {
                    AddTone(state, g, static_cast<int32_t>(time), 1 - (mode & 1), static_cast<int32_t>(f), a2,
                            static_cast<uint8_t>(p2));
                }
            }
            pos = f + 1;
        }
    }
    // Each group with tones ends where the next group with tones starts.
    int last = -1;
    for (int g = 0; g < kMusicToneGroups; g++) {
        if (state->groupStart[g] < 0) continue;
        if (last >= 0) state->groupEnd[last] = state->groupStart[g];
        last = g;
    }
    if (last >= 0) state->groupEnd[last] = state->toneCount;
}
