// The stand-in sound system: its version and capability queries, with
// answers tests may set, and the requests sent to an upstream source.
#include "host/sound_hooks.h"

namespace host {
namespace {

// The one set of answers that the setter, the getter and both system queries share, built on first
// use.
SoundSystemAnswers& Answers() {
    static SoundSystemAnswers answers;
    return answers;
}

}  // namespace

void SetSoundSystemAnswers(const SoundSystemAnswers& answers) { Answers() = answers; }
// Hands out a copy; changes to it take effect only through SetSoundSystemAnswers.
SoundSystemAnswers GetSoundSystemAnswers() { return Answers(); }

}  // namespace host

// An unknown selector leaves response untouched. For the sound selector a failing attributeResult
// puts 0 in response, so a set attribute is never seen beside an error; response may be null when
// just the code is wanted.
OSErr SystemGetAttribute(OSType selector, int32_t* response) {
    if (selector != kSystemAttributeSound) return ErrUnknownSystemAttribute;
    const host::SoundSystemAnswers& a = host::Answers();
    if (response != nullptr) *response = a.attributeResult == 0 ? a.attribute : 0;
    return a.attributeResult;
}

uint32_t SoundSystemGetVersion() { return host::Answers().version; }

// Like the calls below, this passes its arguments on as a component request to the source and
// returns that request's code unchanged.
ComponentResult SoundSourcePullBuffer(ComponentInstance source, SoundBufferRecord** out) {
    return ComponentSendRequest(source, SoundRequestPullBuffer, out);
}

ComponentResult SoundSourceSetOutputFormat(ComponentInstance source, SoundBufferRecord* requested,
                                           SoundBufferRecord** actual) {
    return ComponentSendRequest(source, SoundRequestSetOutputFormat, requested, actual);
}

// The type behind info depends on the selector, and nothing here checks that they agree.
ComponentResult SoundSourceGetInfo(ComponentInstance source, uint32_t sourceId, OSType selector, void* info) {
    return ComponentSendRequest(source, SoundRequestGetInfo, sourceId, selector, info);
}

ComponentResult SoundSourceSetInfo(ComponentInstance source, uint32_t sourceId, OSType selector, void* info) {
    return ComponentSendRequest(source, SoundRequestSetInfo, sourceId, selector, info);
}

ComponentResult SoundSourceStop(ComponentInstance source, int16_t count, void* pointer) {
    return ComponentSendRequest(source, SoundRequestStop, count, pointer);
}

ComponentResult SoundSourceStartBuffer(ComponentInstance source, uint32_t sourceId, void* pointer, uint32_t word) {
    return ComponentSendRequest(source, SoundRequestStartBuffer, sourceId, pointer, word);
}
