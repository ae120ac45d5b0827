/*
 * Makes repeatable pseudo-random packet content for the tests: level tracks for each channel and
 * band, then tones for each group. All values come from one Draw in a fixed sequence, so the same
 * shape, seed and options give the same content, and adding or moving a draw changes everything
 * after it.
 */
#include "sample_content.h"

#include <algorithm>
#include <set>

namespace nvoxtest {
namespace {

class Draw {
public:
    // Xorshift never leaves a state of zero; the added 1 lets seed 0 start from 1.
    explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    // A number in [low, high].
    int Between(int low, int high) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Needs high >= low: high = low - 1 would make the divisor zero.
        return low + static_cast<int>(state_ % static_cast<uint32_t>(high - low + 1));
    }

private:
    uint32_t state_;
};

}  // namespace

PacketContent VariedContent(const StreamShape& shape, uint32_t seed, const ContentOptions& options) {
    Draw draw(seed);
    PacketContent content;
    content.levels.resize(shape.channels);
    for (auto& bands : content.levels) {
        for (int b = 0; b < shape.Bands(); b++) {
            BandTrack track;
            track.start = draw.Between(options.lowestLevel, options.highestLevel);
            int32_t v = track.start;
            int t = 0;
            while (t < 15) {
                LevelRun run;
                // A run of r covers r + 1 steps, so this limit ends the track exactly at step 15:
                // from t = 10 the longest run is 4.
                run.run = static_cast<uint32_t>(draw.Between(0, 14 - t));
                const int32_t target = draw.Between(options.lowestLevel, options.highestLevel);
                run.delta = target - v;
                v = target;
                t += static_cast<int>(run.run) + 1;
                track.runs.push_back(run);
            }
            bands.push_back(track);
        }
    }
    for (int g = 0; g < 5; g++) {
        const int rowLength = shape.frameSize >> (g + 1);
        const int rows = 1 << (g + 1);
        const int shift = 4 - g;
        // Positions whose bin leaves room for the bin above it.
        const int highest = std::min(rowLength - 2, ((shape.subframeSize - 1) << shift) - 1);
        std::set<std::pair<int, int>> used;
        for (int i = 0; i < options.tonesPerGroup; i++) {
            Tone t;
            t.group = g;
            t.row = draw.Between(0, rows - 1);
            t.position = draw.Between(1, highest);
            // Positions must increase within a row, so a repeat is skipped and the group ends up
            // with fewer tones.
            if (!used.insert({t.row, t.position}).second) continue;
            t.mode = shape.channels >= 2 && options.stereoModes ? draw.Between(0, 3) : 0;
            t.amplitude = draw.Between(options.lowestAmplitude, options.highestAmplitude);
            t.phase = draw.Between(0, 7);
            t.amplitudeDiff = draw.Between(0, 7);
            t.phaseDiff = draw.Between(0, 7);
            content.tones.push_back(t);
        }
    }
    return content;
}

}  // namespace nvoxtest
