/*
 * Runs a whole MPEG audio stream through the decoder and gathers what comes out. Input goes into a
 * ring in pieces while there is space, then one frame is decoded, and so on in turn. Once the last
 * byte is in, the end is marked, which lets the decoder report the end of the stream. The output
 * stays raw bytes, which the conversion helpers turn into samples.
 */
#include "decode_helpers.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "audio/mpeg/mpeg_audio_decoder.h"

namespace mp3test {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DataPath(const std::string& name) { return std::string(MPEG_TEST_DATA_DIR) + "/" + name; }

DecodeResult DecodeStream(const std::vector<uint8_t>& stream, const DecodeOptions& options) {
    DecodeResult result;
    std::vector<uint8_t> ring(options.ringSize);
    auto decoder = std::make_unique<MpegAudioDecoder>(ring.data(), options.ringSize, options.rateShift,
                                                      options.eightBit, options.forceMono);
    // Room for the largest frame: 1152 samples, two channels, four bytes for each float.
    std::vector<uint8_t> frame(1152 * 2 * 4);
    size_t fed = 0;
    bool marked = false;
    // Bounds the loop should the end never be reported; `ended` then stays false.
    for (int guard = 0; guard < 1000000; ++guard) {
        while (fed < stream.size() && decoder->GetInputSpace() > 0) {
            const uint32_t piece =
                static_cast<uint32_t>(std::min<size_t>(options.chunk, stream.size() - fed));
            const uint32_t taken = decoder->PutInput(stream.data() + fed, piece);
            fed += taken;
            // Less was taken than offered, so a frame has to be decoded before more is fed.
            if (taken < piece) break;
        }
        if (fed == stream.size() && !marked) {
            decoder->MarkEndOfInput();
            marked = true;
        }
        uint32_t produced = 0;
        const Mp3Status status =
            decoder->DecodeFrame(frame.data(), static_cast<uint32_t>(frame.size()), &produced, options.floatOutput);
        if (status == Mp3StatusEndOfStream) {
            result.ended = true;
            break;
        }
        if (status == Mp3StatusNeedData || status == Mp3StatusNeedDataInSync || status == Mp3StatusSyncLost) {
            if (fed == stream.size() && status != Mp3StatusSyncLost && !marked) break;
            continue;
        }
        // Calls that only wanted data or lost sync never get here, so the list has one status per
        // located frame, failed ones included.
        result.statuses.push_back(status);
        if (Mp3StatusSucceeded(status)) {
            ++result.frames;
            result.pcm.insert(result.pcm.end(), frame.begin(), frame.begin() + produced);
            result.channels = decoder->GetFrameInfo().outputChannels;
            result.sampleRate = decoder->GetFrameInfo().outputRate;
        }
    }
    return result;
}

std::vector<int16_t> AsInt16(const std::vector<uint8_t>& bytes) {
    // Bytes that do not fill a whole sample are dropped. Copying avoids any alignment demand and
    // uses the machine's own byte order.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::vector<float> AsFloat(const std::vector<uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

}  // namespace mp3test
