// Settings of the stand-in sound system for tests and tools: what the
// sound system answers to its queries, and what its synchronisation objects
// have seen.
#pragma once

#include <cstdint>

#include "platform/sound.h"

namespace host {

struct SoundSystemAnswers {
    OSErr attributeResult = 0;                        // SystemGetAttribute('snd ')
    int32_t attribute = kSoundAttributeDecompressors; // its answer
    uint32_t version = 0x04000000;                    // SoundSystemGetVersion: 4.0
};

void SetSoundSystemAnswers(const SoundSystemAnswers& answers);
SoundSystemAnswers GetSoundSystemAnswers();

// Sets the answers for the life of the scope and restores the old ones.
class SoundSystemAnswersScope {
public:
    explicit SoundSystemAnswersScope(const SoundSystemAnswers& answers) : previous_(GetSoundSystemAnswers()) {
        SetSoundSystemAnswers(answers);
    }
    ~SoundSystemAnswersScope() { SetSoundSystemAnswers(previous_); }
    SoundSystemAnswersScope(const SoundSystemAnswersScope&) = delete;
    SoundSystemAnswersScope& operator=(const SoundSystemAnswersScope&) = delete;

private:
    SoundSystemAnswers previous_;
};

// Synchronisation objects: the number alive, how often any was entered,
// whether one is held now, and a switch that makes SyncObjectNew fail.
int LiveSyncObjectCount();
uint64_t SyncObjectEnterCount();
bool AnySyncObjectHeld();
void SetSyncObjectNewFails(bool fails);

}  // namespace host
