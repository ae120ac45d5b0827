// A Blit instance driven with request records of the test's own: prepare
// (5) and draw (6), with the destination current as the framework makes it.
#pragma once

#include "host/current_destination.h"
#include "tests/blit/blit_support.h"

namespace blittest {

class BlitCodec : public BlitTest {
protected:
    void SetUp() override {
        BlitTest::SetUp();
        ASSERT_EQ(codec_.Open(FourCharCode("imdc"), kBlitType), noErr);
    }
    void TearDown() override {
        codec_.Close();
        HandleFree(description_);
        BlitTest::TearDown();
    }

    // Takes the description (freed at the end of the test).
    ComponentResult Prepare(ImageFormatHandle description, const Picture& picture) {
        if (description != description_) HandleFree(description_);
        description_ = description;
        request_.imageDescription = description;
        request_.destination = picture.map;
        request_.destinationRect = picture.map.bounds;
        ImageFormatRecord r;
        std::memcpy(&r, *description, sizeof r);
        request_.destinationRect.bottom = int16_t(picture.map.bounds.top + r.height);
        request_.destinationRect.right = int16_t(picture.map.bounds.left + r.width);
        caps_ = {};
        request_.capabilities = &caps_;
        request_.pixelFormatList = nullptr;
        host::CurrentDestinationScope current(&request_.destination);
        return ComponentSendRequest(codec_.get(), CodecRequestPrepareDecompress, &request_);
    }

    ComponentResult Draw(const std::vector<uint8_t>& frame, uint32_t flags = kChangeFirstBand | kChangeLastBand) {
        request_.data = const_cast<uint8_t*>(frame.data());
        request_.bytesAvailable = uint32_t(frame.size());
        request_.changeFlags = flags;
        host::CurrentDestinationScope current(&request_.destination);
        return ComponentSendRequest(codec_.get(), CodecRequestDecompressBand, &request_);
    }

    // A new list comes with a new seed: the codec keeps the sources it found
    // for as long as the seed stays.
    void UseSources(std::initializer_list<SideData*> sources) { UseSources(sources, ++lastSeed_); }
    void UseSources(std::initializer_list<SideData*> sources, uint16_t seed) {
        DecompressSourceRecord* next = nullptr;
        for (auto it = std::rbegin(sources); it != std::rend(sources); ++it) {
            (*it)->record.next = next;
            next = &(*it)->record;
        }
        request_.sources = next;
        request_.sourceChangeSeed = seed;
    }

    // The formats the codec named in its list.
    std::vector<PixelFormat> Announced() const {
        std::vector<PixelFormat> out;
        Handle list = request_.pixelFormatList;
        if (list == nullptr || *list == nullptr) return out;
        for (Size i = 0; i + 4 <= HandleGetSize(list); i += 4) {
            uint32_t code;
            std::memcpy(&code, *list + i, 4);
            if (code == 0) break;
            out.push_back(code);
        }
        return out;
    }

    testsupport::OpenedComponent codec_;
    ImageFormatHandle description_ = nullptr;
    DecompressRequestRecord request_{};
    CodecCapabilityRecord caps_{};
    uint16_t lastSeed_ = 100;
};

// Source pixels that differ from pixel to pixel.
inline std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed = 1) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(seed + i * 13 + i / 7);
    return out;
}

}  // namespace blittest
