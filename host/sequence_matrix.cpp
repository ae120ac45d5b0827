// The decompression-sequence matrix: recorded for the tests that watch the
// effects ask the framework to rebuild a decompression.
#include "host/effect_hooks.h"
#include "platform/sequences.h"

namespace host {
namespace {

std::vector<SequenceMatrixCall>& Log() {
    static std::vector<SequenceMatrixCall> log;
    return log;
}

}  // namespace

std::vector<SequenceMatrixCall> TakeSequenceMatrixLog() {
    std::vector<SequenceMatrixCall> taken;
    taken.swap(Log());
    return taken;
}

}  // namespace host

OSErr SequenceSetMatrix(uint32_t sequence, const TransformMatrix* matrix) {
    if (matrix == nullptr) return static_cast<OSErr>(ErrBadParameter);
    host::Log().push_back({sequence, *matrix});
    return noErr;
}
