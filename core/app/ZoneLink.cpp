// Zone configurations cached per device, and the zone relation between two devices.
#include "core/app/ConnectionManager.h"

#include "core/GlobalMaps.h"
#include "core/ZoneConfig.h"

// Null means an unknown device, a type outside 7 to 9, 16 and 17, or no entry in the cache for its
// type.
uint8_t* CAppConnection::GetCachedZoneConfig(uint32_t deviceId) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (record == nullptr) {
        return nullptr;
    }
    if (record->nDeviceType >= 7 && record->nDeviceType <= 9) {
        CTalonisConfig* config = g_TalonisConfigCache.FindById(static_cast<int>(deviceId));
        return config == nullptr ? nullptr : config->zone.data();
    }
    if (record->nDeviceType == 16 || record->nDeviceType == 17) {
        CQL2Config* config = g_QL2ConfigCache.FindById(static_cast<int>(deviceId));
        return config == nullptr ? nullptr : config->zone.data();
    }
    return nullptr;
}

// The relation is one-way: only A's sub-zones are searched for B, so swapping the arguments can
// change the answer, yet B without a cached configuration also gives 0.
int CAppConnection::GetZoneLink(uint32_t deviceIdA, uint32_t deviceIdB) {
    const uint8_t* zone = GetCachedZoneConfig(deviceIdA);
    if (zone == nullptr || GetCachedZoneConfig(deviceIdB) == nullptr) {
        return 0;
    }
    const TQZoneConfigConst config(zone);
    const int subZones = config.SubZoneCount();
    for (int i = 0; i < subZones; ++i) {
        const int32_t kind = config.SubZoneKind(i);
        // With B in sub-zone 0 of another kind and in sub-zone 1 of the anti-passback kind, the
        // loop passes over 0 and returns 2 at 1.
        if ((kind == TQZoneConfig::kSubZoneAntiPassback || kind == TQZoneConfig::kSubZoneAuthLimit) &&
            config.SubZoneHasMember(i, static_cast<int32_t>(deviceIdB))) {
            return 2;
        }
    }
    return 0;
}
