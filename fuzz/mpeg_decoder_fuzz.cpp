// Feeds arbitrary bytes to the MPEG audio decoder in pieces of random sizes,
// with the decoder options taken from the first bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mpeg/mpeg_audio_decoder.h"

// Three header bytes set the options and seed the piece sizes, so an input always replays the same
// way. Each round offers input or marks its end, then tries one decode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t options = data[0];
    uint32_t state = static_cast<uint32_t>(data[1]) | (static_cast<uint32_t>(data[2]) << 8);
    data += 3;
    size -= 3;

    // Taken from the whole byte, so it overlaps the flag bits: 0x24 gives 36 % 3 = 0 along with
    // eight-bit output and the 2048-byte ring.
    const int rateShift = options % 3;
    const bool eightBit = (options & 0x04) != 0;
    const bool forceMono = (options & 0x08) != 0;
    const bool floatOutput = (options & 0x10) != 0;
    const uint32_t ringSize = (options & 0x20) != 0 ? 2048 : 8192;

    std::vector<uint8_t> ring(ringSize);
    auto decoder = std::make_unique<MpegAudioDecoder>(ring.data(), ringSize, rateShift, eightBit, forceMono);
    // Room for 1152 samples of two channels at four bytes each, 9216 bytes.
    std::vector<uint8_t> out(1152 * 2 * 4);
    auto nextPiece = [&state]() {
        state = state * 1103515245u + 12345u;
        return 1 + ((state >> 16) % 1500);
    };

    size_t fed = 0;
    bool marked = false;
    // Each round either feeds input or decodes a frame; the bound only
    // guards the harness itself.
    for (int round = 0; round < 100000; ++round) {
        if (fed < size) {
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(nextPiece(), size - fed));
            // Advances by the count PutInput returns, so the next piece starts there rather than
            // at the end of the piece offered.
            fed += decoder->PutInput(data + fed, piece);
        } else if (!marked) {
            decoder->MarkEndOfInput();
            marked = true;
        }
        uint32_t produced = 0;
        // When bits 8 to 10 of the state are zero, the space shrinks to 0..9215 bytes. The state
        // moves only in nextPiece, so the space stays fixed once all input is fed.
        const uint32_t space = (state & 0x700) == 0 ? static_cast<uint32_t>(state % out.size())
                                                    : static_cast<uint32_t>(out.size());
        const Mp3Status status = decoder->DecodeFrame(out.data(), space, &produced, floatOutput);
        if (produced > space) __builtin_trap();
        if (status == Mp3StatusEndOfStream) break;
        if ((status == Mp3StatusNeedData || status == Mp3StatusNeedDataInSync) && fed >= size && marked) break;
        // With no input space left, another round could not supply the data asked for.
        if (status == Mp3StatusNeedData && decoder->GetInputSpace() == 0) break;
    }
    return 0;
}
