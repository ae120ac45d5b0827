// Hand-built Layer III streams for the paths that public encoders rarely
// take. The same scenarios are written to data/writer/ by the generator tool
// and decoded there by independent decoders (make_writer_references.sh);
// the tests rebuild them and compare.
#pragma once

#include <string>
#include <vector>

#include "layer3_writer.h"

namespace mp3test {

struct WriterScenario {
    std::string name;
    std::vector<WriterFrame> frames;
    WriterOptions options;
};

std::vector<WriterScenario> ReferenceScenarios();

// A frame of long blocks in every granule and channel, with values from
// `seed` in the lowest `lines` lines.
WriterFrame SimpleFrame(int version, int rateIndex, int bitRateIndex, int mode, unsigned seed, int lines = 200);

// Deterministic values for tests: fills lines [from, to) of a granule with
// values of magnitude up to maxAbs; about one line in `sparsity` is nonzero.
void FillValues(WriterGranule& g, int from, int to, int maxAbs, unsigned seed, int sparsity = 1);

}  // namespace mp3test
