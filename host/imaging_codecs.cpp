// Codec information by codec type, and frame completion of sequences.
#include <vector>

#include "host/imaging_hooks.h"

namespace {

bool logging = false;
std::vector<host::FrameCompletion> completionLog;

}  // namespace

OSErr CodecGetInfo(CodecInfoRecord* outInfo, OSType codecType, uint32_t /*codec*/) {
    if (outInfo == nullptr) return ErrBadParameter;
    ComponentInstance codec = ComponentInstance::None;
    if (OSErr err = ComponentOpenDefaultOut(FourCharCode("imdc"), codecType, &codec); err != noErr) {
        return err;
    }
    // Filled into a cleared record of our own, so that a codec that answers
    // without writing gives an empty record and a failing one changes nothing.
    CodecInfoRecord info{};
    const ComponentResult result = ComponentSendRequest(codec, CodecRequestGetInfo, &info);
    ComponentClose(codec);
    if (result != noErr) {
        // A 32-bit component-level answer (0x80008002) has no 16-bit code.
        return result == ErrUnimplementedSelector ? OSErr(ErrCodecUnimplemented) : OSErr(result);
    }
    *outInfo = info;
    return noErr;
}

OSErr SequenceFrameComplete(uint32_t sequence, OSErr result, int16_t flags,
                            const CompletionProcRecord* completion) {
    if (logging) completionLog.push_back({sequence, result, flags, completion});
    if (completion != nullptr && completion->completionProc != nullptr) {
        completion->completionProc(result, flags, completion->completionRefcon);
    }
    return noErr;
}

void host::StartFrameCompletionLog() {
    completionLog.clear();
    logging = true;
}

void host::StopFrameCompletionLog() { logging = false; }

std::vector<host::FrameCompletion> host::TakeFrameCompletionLog() {
    std::vector<host::FrameCompletion> taken;
    taken.swap(completionLog);
    return taken;
}
