// The data decompressor 'ddec'/'zlib': one zlib stream (RFC 1950) inflated
// into the caller's destination by the zlib library.
#include <zlib.h>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/data_decompressors.h"
#include "platform/data_decompressor.h"

namespace host {
namespace {

using namespace frame;

struct ZlibStorage {
    int unused = 0;
};

ComponentResult ZlibOpen(void*, ComponentInstance self) {
    ComponentSetStorage(self, new ZlibStorage);
    return 0;
}

ComponentResult ZlibClose(ZlibStorage* s, ComponentInstance) {
    delete s;
    return 0;
}

ComponentResult ZlibVersion(ZlibStorage*) { return 0x00010000; }

// Inflates the stream that begins at source. The stream's end may come
// before the source's; output that would pass the destination's end, a
// stream that is cut short and data that is not a stream are errors.
ComponentResult ZlibDecompress(ZlibStorage* s, const void* source, uint32_t sourceSize, void* destination,
                               uint32_t destinationSize, uint32_t* outProduced) {
    if (s == nullptr || (source == nullptr && sourceSize > 0) || (destination == nullptr && destinationSize > 0)) {
        return ErrBadParameter;
    }
    if (outProduced != nullptr) *outProduced = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return ErrOutOfMemory;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    z.avail_in = sourceSize;
    z.next_out = static_cast<Bytef*>(destination);
    z.avail_out = destinationSize;
    int r = Z_OK;
    while (r == Z_OK) {
        r = inflate(&z, Z_FINISH);
        // Z_BUF_ERROR: no progress was possible; either the input ran out
        // (a cut stream) or the output is full (it does not fit).
        if (r == Z_BUF_ERROR) break;
    }
    const uint32_t produced = destinationSize - z.avail_out;
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    if (outProduced != nullptr) *outProduced = produced;
    if (r == Z_STREAM_END) return 0;
    if (r == Z_MEM_ERROR) return ErrOutOfMemory;
    if (r == Z_BUF_ERROR && full) return ErrDataDecompressNoRoom;
    return ErrDataDecompressBadData;
}

ComponentResult ZlibCanDo(ZlibStorage* s, int16_t selector);
constexpr auto kNegativeWithCanDo = NegativeTable<6>({
    {ComponentRequestVersion, H<&ZlibVersion>},
    {ComponentRequestCanDo, H<&ZlibCanDo>},
    {ComponentRequestClose, H<&ZlibClose>},
    {ComponentRequestOpen, H<&ZlibOpen>},
});
constexpr auto kRange0 = RangeTable<2>(0, {{DataDecompressorRequestDecompress, H<&ZlibDecompress>}});
constexpr RequestRange kRanges[] = {{2, kRange0.data()}};
constexpr ComponentFrame kFrame{kNegativeWithCanDo.data(), 6, kRanges, 1, 8, DelegateWord::None};

ComponentResult ZlibCanDo(ZlibStorage* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

ComponentResult ZlibDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

void RegisterDataDecompressors() {
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kDataDecompressorType, kDataDecompressorZlib, FourCharCode("host"), 0, 0};
    r.name = "zlib data decompressor";
    r.entry = &ZlibDispatch;
    g_registered = RegisterComponent(r);
}

}  // namespace host
