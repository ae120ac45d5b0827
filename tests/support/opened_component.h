// Codecs and other components in tests: an instance opened by type and
// subtype through the component services and closed when its owner ends,
// the image description a codec test hands it, and the codec information
// record a registration gives it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/image_codec.h"
#include "platform/memory.h"

namespace testsupport {

// A decompressor ('imdc'), compressor ('imco') or any component instance,
// opened as the framework opens the default component of a type and subtype.
class OpenedComponent {
public:
    OpenedComponent() = default;
    OpenedComponent(OSType type, OSType subType) { Open(type, subType); }
    ~OpenedComponent() { Close(); }
    OpenedComponent(const OpenedComponent&) = delete;
    OpenedComponent& operator=(const OpenedComponent&) = delete;

    // Closes what is open and opens anew; answers the open's result.
    OSErr Open(OSType type, OSType subType) {
        Close();
        result_ = ComponentOpenDefaultOut(type, subType, &instance_);
        return result_;
    }
    // Closes the instance if one is open; answers the close's result (0
    // when nothing was open).
    OSErr Close() {
        if (instance_ == ComponentInstance::None) return 0;
        const OSErr closed = OSErr(ComponentClose(instance_));
        instance_ = ComponentInstance::None;
        return closed;
    }
    ComponentInstance get() const { return instance_; }
    OSErr result() const { return result_; }

private:
    ComponentInstance instance_ = ComponentInstance::None;
    OSErr result_ = 0;
};

// An image description of a codec type, its fields in host order; the
// caller frees it with HandleFree.
inline ImageFormatHandle MakeImageDescription(OSType type, int width, int height, int depth, uint32_t dataSize = 0) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = type;
    r.width = int16_t(width);
    r.height = int16_t(height);
    r.dataSize = dataSize;
    r.frameCount = 1;
    r.depth = int16_t(depth);
    r.colorTableId = -1;
    Handle h = nullptr;
    HandleFromBytes(&r, &h, sizeof r);
    return h;
}

// Frees a handle when its owner ends.
struct OwnedHandle {
    explicit OwnedHandle(Handle h = nullptr) : h(h) {}
    ~OwnedHandle() { HandleFree(h); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    Handle h;
};

// The codec information record a registration of ours gives a codec: the
// name as a counted string, version, revision and our vendor code.
inline std::vector<uint8_t> CodecInfoBytes(const std::string& name, uint8_t version, uint8_t revision) {
    std::vector<uint8_t> bytes(sizeof(CodecInfoRecord));
    bytes[0] = uint8_t(name.size());
    std::memcpy(bytes.data() + 1, name.data(), name.size());
    bytes[32] = version;
    bytes[34] = revision;
    const uint32_t vendor = FourCharCode("vlmk");   // an OSType, in host byte order
    std::memcpy(bytes.data() + 36, &vendor, 4);
    return bytes;
}

}  // namespace testsupport
