#include "frame/DeviceZones.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/ZoneConfig.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/RowReader.h"
#include "frame/DeviceWalk.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The first text of a query's first row: 1 with the text, 0 without a row, -1 when it failed.
int QueryFirstText(int tableId, std::string_view sql, const DbParams& params, QString& text) {
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    const int rc = DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes, params);
    int result = -1;
    if (rc == kDbOk) {
        result = 0;
        if (rows > 0 && CRowReader(buffer, bytes / rows).ReadString(text) == 1) {
            result = 1;
        }
    }
    std::free(buffer);
    return result;
}

// The cached zone block of a terminal or Quillet Plus reader, null for any other device or one
// without a cache entry. The loaded flag comes with it: the zones show a block read or seen
// (LoadedFlag::ReadOrSeen), such as one the status walk read on a link of its own.
const uint8_t* CachedZoneBlock(const CDeviceRecord& record, LoadedFlag** loaded) {
    const int id = static_cast<int>(record.nDeviceID);
    if (record.nDeviceType >= 7 && record.nDeviceType <= 9) {
        if (CTalonisConfig* config = g_TalonisConfigCache.Lookup(id)) {
            *loaded = &config->bZoneLoaded;
            return config->zone.data();
        }
    } else if (record.nDeviceType == 16 || record.nDeviceType == 17) {
        if (CQL2Config* config = g_QL2ConfigCache.Lookup(id)) {
            *loaded = &config->bZoneLoaded;
            return config->zone.data();
        }
    }
    return nullptr;
}

void LoadZone(CDeviceRecord& master, TQZoneConfigConst block) {
    const int masterId = static_cast<int>(master.nDeviceID);
    master.nZoneRole = TQZoneConfig::kRoleMaster;
    master.nZoneID = masterId;
    master.nZoneMasterID = masterId;

    CDeviceGroupData zone;
    zone.nKeyID = masterId;
    zone.nGroupID = masterId;
    zone.nMasterID = masterId;
    if (QueryFirstText(TABLE_DEVICEGROUP, "SELECT strGroupName FROM tb_devicegroup WHERE nGroupID=?",
                       {masterId}, zone.strName) < 0) {
        zone.strName = UniqueZoneName(LoadString(kNewZoneNameString));
    }

    const int members = block.MemberCount();
    for (int slot = 0; slot < members; ++slot) {
        const int32_t id = block.MemberId(slot);
        if (id == 0) {
            continue;
        }
        if (CDeviceRecord* member = g_DeviceMap.Lookup(id)) {
            member->nZoneID = masterId;
            member->nZoneMasterID = masterId;
            member->nZoneRole = TQZoneConfig::kRoleMember;
        }
    }

    const int subZones = block.SubZoneCount();
    for (int n = 0; n < subZones; ++n) {
        QString& name = zone.strSubZoneNames[static_cast<size_t>(n)];
        if (QueryFirstText(TABLE_DEVICEZONE,
                           "SELECT strZoneName FROM tb_devicezone WHERE nGroupID=? AND nIndex=?",
                           {masterId, n}, name) < 0) {
            name = LoadString(kNewSubZoneNameString) + QStringLiteral(" (") + QString::number(n) + u')';
        }
        const int32_t kind = block.SubZoneKind(n);
        const int subZoneMembers = block.SubZoneMemberCount(n);
        for (int slot = 0; slot < subZoneMembers; ++slot) {
            const int32_t id = block.SubZoneMemberId(n, slot);
            if (CDeviceRecord* member = id == 0 ? nullptr : g_DeviceMap.Lookup(id)) {
                member->nSubZoneKinds |= kind;
            }
        }
    }
    g_DeviceGroupMap.AddCopy(zone);
}

// A device whose cached zone block LoadZones reads: a terminal or Quillet Plus reader with a
// device ID, reached by TCP/IP or through the server.
bool IsZoneCandidate(const CDeviceRecord& record) {
    const bool linked = record.nCommType == kLinkTcp || record.nCommType == kLinkServer;
    const bool zoneDevice = (record.nDeviceType >= 7 && record.nDeviceType <= 9) || record.nDeviceType == 16 ||
                            record.nDeviceType == 17;
    return linked && zoneDevice && record.nDeviceID != 0;
}

} // namespace

bool ZoneBlockUnread(const CDeviceRecord& record) {
    LoadedFlag* loaded = nullptr;
    return IsZoneCandidate(record) && CachedZoneBlock(record, &loaded) != nullptr && !loaded->ReadOrSeen();
}

int LoadZones(bool askDevices) {
    // The walk goes by a list of IDs: connecting a device may change the records it walks.
    std::vector<int> candidates;
    std::optional<CDeviceSession> session(std::in_place);
    g_DeviceMap.ForEach([&](int key, CDeviceRecord& record) {
        record.nSubZoneKinds = 0; // ORed afresh from the sub-zones below
        if (IsZoneCandidate(record)) {
            candidates.push_back(key);
        }
    });
    // Blocks not read yet: the devices are asked off the window's thread (those on links of their
    // own all at once, those behind the server in turn); the first connection reads the block.
    std::vector<CWalkProbe> probes;
    for (int key : candidates) {
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (askDevices && record != nullptr && ZoneBlockUnread(*record) && IsWalkDevice(*record)) {
            probes.push_back(WalkProbeFor(*record));
        }
    }
    if (!probes.empty()) {
        session.reset(); // no session while the window's events are served; each outcome takes one
        CDeviceWalk::Run(probes, nullptr);
        session.emplace();
    }
    g_DeviceGroupMap.RemoveAll();
    for (int key : candidates) {
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        LoadedFlag* loaded = nullptr;
        if (record == nullptr || CachedZoneBlock(*record, &loaded) == nullptr) {
            continue;
        }
        if (askDevices && !loaded->ReadOrSeen() && !IsWalkDevice(*record)) {
            theApp.ConnectDevice(record); // the first connection reads the zone block
            record = g_DeviceMap.Lookup(key);
        }
        const uint8_t* block = record == nullptr ? nullptr : CachedZoneBlock(*record, &loaded);
        if (block == nullptr || !loaded->ReadOrSeen()) {
            continue;
        }
        const TQZoneConfigConst zone(block);
        if (zone.Role() == TQZoneConfig::kRoleMaster) {
            LoadZone(*record, zone);
        }
    }
    return 1;
}

QString UniqueZoneName(const QString& base) {
    QString name = base;
    for (int n = 2; g_DeviceGroupMap.FindIdByName(name) != -1; ++n) {
        name = base + u'(' + QString::number(n) + u')';
    }
    return name;
}
