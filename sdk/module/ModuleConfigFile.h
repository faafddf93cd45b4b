// Reader configuration files: checking and applying their items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portavia_sdk.h"

namespace mq {

constexpr size_t kConfigHeaderSize = 264;
constexpr size_t kConfigItemRecordSize = 12;
// Files larger than this are not configuration files.
constexpr size_t kConfigFileMax = 16u << 20;

// Checks the data of an item against its type (length, inner counts): 0, -203 when damaged,
// -9999 for an unknown type. The sum is checked by the caller.
int CheckConfigurationItem(const MQConfigItem& item, const uint8_t* data);

// The body of MQ_LoadConfiguration (may throw std::bad_alloc).
int LoadConfiguration(const char* path, int typeCount, const int* types);

// Applies one checked item to the module; -9999 for an unknown type.
int ApplyConfigurationItem(const MQConfigItem* item, const void* data);

} // namespace mq
