// The stand-in data handlers and their hooks: a file handler ('alis' and
// local 'url '), a handle handler ('hndl'), a null handler ('null') and a
// simulated remote handler for 'url ' references of the "sim:" scheme, whose
// data arrives piece by piece, one piece per DataHandlerGiveTime.
#pragma once

#include <string>
#include <vector>

#include "platform/data_handlers.h"

namespace host {

void RegisterDataHandlers();

// Publishes data under a "sim:" URL: each opened handler starts with
// `initialBytes` available and gains `bytesPerGiveTime` at every GiveTime.
void PublishRemoteData(const std::string& url, std::vector<uint8_t> bytes, size_t initialBytes,
                       size_t bytesPerGiveTime);
void WithdrawRemoteData(const std::string& url);

// Gives time to every open data handler, as the framework does between
// idle calls; answers whether any data arrived or any pending request ended.
bool GiveTimeToDataHandlers();

}  // namespace host
