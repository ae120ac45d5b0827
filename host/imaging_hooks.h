// Test and tool hooks of the image services: the default colour tables as
// handles, and a log of the frames reported complete.
#pragma once

#include <vector>

#include "platform/imaging.h"

namespace host {

// A new handle holding the default colour table of that id (1, 2, 4, 8, 33,
// 34, 36, 40; its seed is the id), for a destination pixel map or a
// description. ErrNoColorTable for any other id; -108.
OSErr NewDefaultColorTable(int32_t id, Handle* outTable);

// One SequenceFrameComplete call.
struct FrameCompletion {
    uint32_t sequence;
    OSErr result;
    int16_t flags;
    const CompletionProcRecord* completion;   // as passed; may be gone by now
};
void StartFrameCompletionLog();   // clears and starts recording
void StopFrameCompletionLog();
std::vector<FrameCompletion> TakeFrameCompletionLog();   // what was recorded; clears it

}  // namespace host
