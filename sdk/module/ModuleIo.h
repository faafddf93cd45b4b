// Module inputs, outputs, output events and GPIO: the SDK's cache of output-event assignments.
#pragma once

#include <cstdint>

#include "portavia_sdk.h"

namespace mq {

constexpr int kOutputEventCacheSize = MQ_OUTPUT_EVENT_CACHE_SIZE;

struct OutputEventEntry {
    uint8_t output = 0;
    uint8_t event = 0;
    bool inUse = false;
    MQOutputEventValues values{};
};

// The cache, kOutputEventCacheSize entries in table order.
const OutputEventEntry* OutputEventCache();

// An assignment as it travels: event | value1 << 8 | value0 << 16, value2 | value3 << 16.
void PackOutputEvent(int event, const MQOutputEventValues& v, int32_t* param, int32_t* size);
MQOutputEventValues UnpackOutputEvent(int32_t param, int32_t size);

// Reads an assignment from the module (command 75) without looking at the cache; the cache is
// brought up to date with what the module answered.
int ReadOutputEventFromModule(int output, int event, MQOutputEventValues* values);

} // namespace mq
