// One open BMP decompressor and the request record the tests send it.
#pragma once

#include <algorithm>

#include "tests/bmp/bmp_support.h"

namespace bmptest {

// Data-load procedures of the tests: the frame's bytes arrive only when
// asked for. The codec's buffer starts filled with junk past what has
// arrived; each call copies the true bytes of [cursor, cursor + count) in
// place, at most up to the end of the frame, and answers -39 when it could
// not give them all.
struct ArrivingData {
    std::vector<uint8_t> truth;
    std::vector<uint8_t> buffer;   // what the codec reads
    std::vector<int32_t> counts;   // every call's count
    OSErr failWith = 0;            // answered from the call numbered failAt on
    int failAt = -1;

    explicit ArrivingData(std::vector<uint8_t> bytes) : truth(std::move(bytes)), buffer(truth.size(), 0xEE) {}

    static OSErr Load(uint8_t** cursor, int32_t count, uintptr_t refcon) {
        auto* self = reinterpret_cast<ArrivingData*>(refcon);
        self->counts.push_back(count);
        if (self->failAt >= 0 && int(self->counts.size()) > self->failAt) return self->failWith;
        const size_t at = size_t(*cursor - self->buffer.data());
        if (at > self->buffer.size()) return -39;
        const size_t n = std::min(size_t(count), self->buffer.size() - at);
        std::memcpy(self->buffer.data() + at, self->truth.data() + at, n);
        return n == size_t(count) ? OSErr(0) : OSErr(-39);
    }
    DataLoadProcRecord Record() { return {&Load, reinterpret_cast<uintptr_t>(this)}; }
};

struct ProgressLog {
    std::vector<int16_t> messages;
    static OSErr Proc(int16_t message, Fixed, uintptr_t refcon) {
        reinterpret_cast<ProgressLog*>(refcon)->messages.push_back(message);
        return 0;
    }
    ProgressProcRecord Record() { return {&Proc, reinterpret_cast<uintptr_t>(this)}; }
};

inline DescriptionFields Rle8Fields(int width = 4, int height = 2) {
    DescriptionFields fields;
    fields.width = width;
    fields.height = height;
    fields.depth = 8;
    fields.compression = 1;
    return fields;
}

inline DescriptionFields Rle4Fields(int width = 6, int height = 2) {
    DescriptionFields fields;
    fields.width = width;
    fields.height = height;
    fields.depth = 4;
    fields.compression = 2;
    return fields;
}

class CodecSession {
public:
    CodecSession() { EXPECT_EQ(codec_.Open(FourCharCode("imdc"), kBmpCodecType), noErr); }
    ~CodecSession() {
        codec_.Close();
        HandleFree(description_);
    }
    CodecSession(const CodecSession&) = delete;
    CodecSession& operator=(const CodecSession&) = delete;

    ComponentInstance Codec() const { return codec_.get(); }
    DecompressRequestRecord& Request() { return request_; }
    CodecCapabilityRecord& Capabilities() { return capabilities_; }

    // Prepares the description for the destination picture (drawn at its
    // top-left unless a rectangle is given).
    ComponentResult Prepare(const DescriptionFields& fields, Picture& picture) {
        HandleFree(description_);
        description_ = MakeDescription(fields);
        request_.imageDescription = description_;
        request_.capabilities = &capabilities_;
        request_.destination = picture.map;
        request_.destinationRect = picture.map.bounds;
        return ComponentSendRequest(codec_.get(), CodecRequestPrepareDecompress, &request_);
    }
    ComponentResult Decompress(const uint8_t* data, uint32_t size, uint32_t flags = kChangeFirstBand | kChangeLastBand) {
        request_.data = const_cast<uint8_t*>(data);
        request_.bytesAvailable = size;
        request_.changeFlags = flags;
        return ComponentSendRequest(codec_.get(), CodecRequestDecompressBand, &request_);
    }
    ComponentResult Decompress(const std::vector<uint8_t>& data) {
        return Decompress(data.data(), uint32_t(data.size()));
    }
    // Prepare and decompress in one.
    ComponentResult Decode(const DescriptionFields& fields, Picture& picture, const std::vector<uint8_t>& data) {
        if (ComponentResult r = Prepare(fields, picture); r != noErr) return r;
        return Decompress(data);
    }

private:
    testsupport::OpenedComponent codec_;
    ImageFormatHandle description_ = nullptr;
    DecompressRequestRecord request_{};
    CodecCapabilityRecord capabilities_{};
};

}  // namespace bmptest
