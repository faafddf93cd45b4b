// Zone configurations cached per device, and the zone relation between two devices.
#include "core/app/ConnectionManager.h"

#include "core/GlobalMaps.h"

#include <algorithm>

namespace {

// The zone configuration block (type 99): the sub-zone count, then sub-zone records of 312 bytes,
// each with its kind, its member count and the member device IDs.
constexpr int kSubZoneCountOffset = 460;
constexpr int kSubZoneRecordsOffset = 492;
constexpr int kSubZoneRecordSize = 312;
constexpr int kSubZoneKindOffset = 0;
constexpr int kSubZoneMemberCountOffset = 4;
constexpr int kSubZoneMembersOffset = 64;
// What the block can hold: 16 sub-zone records, and 62 member IDs in each record.
constexpr int kMaxSubZones = 16;
constexpr int kMaxSubZoneMembers = 62;
static_assert(kSubZoneRecordsOffset + kMaxSubZones * kSubZoneRecordSize <= kZoneBlockSize);
static_assert(kSubZoneMembersOffset + kMaxSubZoneMembers * 4 == kSubZoneRecordSize);

int32_t Load32(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

} // namespace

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

int CAppConnection::GetZoneLink(uint32_t deviceIdA, uint32_t deviceIdB) {
    const uint8_t* zone = GetCachedZoneConfig(deviceIdA);
    if (zone == nullptr || GetCachedZoneConfig(deviceIdB) == nullptr) {
        return 0;
    }
    const int subZones = std::clamp(Load32(zone + kSubZoneCountOffset), 0, kMaxSubZones);
    for (int i = 0; i < subZones; ++i) {
        const uint8_t* subZone = zone + kSubZoneRecordsOffset + i * kSubZoneRecordSize;
        const int32_t kind = Load32(subZone + kSubZoneKindOffset);
        if (kind == 0) {
            continue;
        }
        const int members = std::clamp(Load32(subZone + kSubZoneMemberCountOffset), 0, kMaxSubZoneMembers);
        for (int j = 0; j < members; ++j) {
            if (static_cast<uint32_t>(Load32(subZone + kSubZoneMembersOffset + 4 * j)) == deviceIdB) {
                if (kind == 2 || kind == 8) {
                    return 2;
                }
                break;
            }
        }
    }
    return 0;
}
