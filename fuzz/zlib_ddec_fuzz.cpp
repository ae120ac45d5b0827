// Arbitrary data through the framework's zlib data decompressor, into a
// destination whose size the first two bytes pick: it must never write past
// the destination nor claim more output than fits.
#include <cstdint>
#include <vector>

#include "host/data_decompressors.h"
#include "host/standins.h"
#include "platform/data_decompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static bool registered = [] {
        host::RegisterStandInComponents();
        host::RegisterDataDecompressors();
        return true;
    }();
    (void)registered;
    if (size < 2) return 0;
    const uint32_t capacity = (uint32_t(input[0]) << 8 | input[1]) % 20000;
    std::vector<uint8_t> source(input + 2, input + size);
    std::vector<uint8_t> destination(capacity);
    ComponentInstance ddec = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kDataDecompressorType, kDataDecompressorZlib, &ddec) != 0) return 0;
    uint32_t produced = 0;
    const ComponentResult r = DataDecompressorDecompress(ddec, source.data(), uint32_t(source.size()),
                                                         destination.data(), capacity, &produced);
    if (r == 0 && produced > capacity) __builtin_trap();
    ComponentClose(ddec);
    return 0;
}
