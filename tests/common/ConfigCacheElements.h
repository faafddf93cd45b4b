// Test helper: a blank configuration cache element for a device of a family, as the registry makes
// one beside each device record (device ID set, nothing loaded).
#pragma once

#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"

#include <cstdint>
#include <memory>

template <class Config, class Cache> void AddBlankConfigElementTo(Cache& cache, int key) {
    auto config = std::make_unique<Config>();
    config->nKeyID = config->nDeviceID = key;
    cache.SetAt(key, std::move(config));
}

inline void AddBlankConfigElement(uint32_t id, int family) {
    const int key = static_cast<int>(id);
    if (family == kFamilyTalonis) {
        AddBlankConfigElementTo<CTalonisConfig>(g_TalonisConfigCache, key);
    } else if (family == kFamilyQL2Reader) {
        AddBlankConfigElementTo<CQL2Config>(g_QL2ConfigCache, key);
    } else if (family == kFamilyModuleReader) {
        AddBlankConfigElementTo<CMQReaderConfig>(g_MQReaderConfigCache, key);
    } else if (family == kFamilyQLACon) {
        AddBlankConfigElementTo<CQLAConConfig>(g_QLAConConfigCache, key);
    }
}
