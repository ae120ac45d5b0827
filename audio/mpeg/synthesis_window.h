// The synthesis window of the MPEG audio polyphase filter bank.
#pragma once

namespace mp3 {

// Fills the 512 window coefficients D[0..511] of the standard.
void FillSynthesisWindow(float* window);

}  // namespace mp3
