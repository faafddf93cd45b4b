#include "frame/ZoneCommands.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/ZoneConfig.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/DbTransaction.h"
#include "frame/DeviceOps.h"
#include "frame/DevicePaneHooks.h"
#include "frame/DeviceTreePane.h"
#include "frame/DeviceZones.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr int kWizardFinished = 12325;
constexpr int kNoDevicesFoundText = 2089;
constexpr int kSaveFailedText = 2204;
constexpr int kUpdateFailedText = 2542;
constexpr int kReadFailedText = 4511;
constexpr int kSendFailedText = 4512;
constexpr int kDeleteZoneQuestion = 68750;
constexpr int kRemoveFromZoneQuestion = 68751;

// The wait cursor while a zone command's device steps run (its questions and boxes come before and
// after).
class CZoneCommandBusy {
  public:
    CZoneCommandBusy() { Set(true); }
    ~CZoneCommandBusy() { Set(false); }
    CZoneCommandBusy(const CZoneCommandBusy&) = delete;
    CZoneCommandBusy& operator=(const CZoneCommandBusy&) = delete;

  private:
    static void Set(bool on) {
        if (const auto& cursor = DeviceOpsHooks().waitCursor) {
            cursor(on);
        }
    }
};

QString WithId(int stringId, uint32_t id) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), static_cast<unsigned>(id));
}

bool IsTerminalType(int type) {
    return type >= 7 && type <= 9;
}
bool IsPlusReaderType(int type) {
    return type == 16 || type == 17;
}

// The cached zone block of a terminal or Quillet Plus reader and its loaded flag; null for other
// devices and those without a cache entry.
uint8_t* ZoneBlockOf(const CDeviceRecord& record, LoadedFlag** loaded) {
    const int id = static_cast<int>(record.nDeviceID);
    if (IsTerminalType(record.nDeviceType)) {
        if (CTalonisConfig* config = g_TalonisConfigCache.Lookup(id)) {
            *loaded = &config->bZoneLoaded;
            return config->zone.data();
        }
    } else if (IsPlusReaderType(record.nDeviceType)) {
        if (CQL2Config* config = g_QL2ConfigCache.Lookup(id)) {
            *loaded = &config->bZoneLoaded;
            return config->zone.data();
        }
    }
    return nullptr;
}

// Connects a device for a block write: a device whose handle is the current one only gets its ID
// set on the handle. True when it can be written.
bool ConnectForWrite(CDeviceRecord& record) {
    if (record.hSdk >= 0 && record.hSdk == theApp.m_hSdk) {
        const bool encrypted = IsPlusReaderType(record.nDeviceType) && record.nCommType != kLinkServer;
        TQ_SetDeviceID(record.hSdk, record.nDeviceID, encrypted ? 1 : 0);
        return true;
    }
    return theApp.ConnectDevice(&record) == kConnectOk;
}

// Inside a step of the device (CStepDevice), which has addressed it: ConnectForWrite, unless the step
// could not connect it (it is not connected a second time, which would wait a second time-out).
bool ReachedForWrite(CDeviceRecord& record) {
    if (record.hSdk < 0 || record.hSdk != theApp.m_hSdk) {
        return false;
    }
    return ConnectForWrite(record);
}

// Writes a zone block to the current device, once more when the first write fails; 0 or the code.
int WriteZoneBlock(const uint8_t* block) {
    int rc = TQ_WriteConfig(theApp.m_hSdk, 99, kZoneBlockSize, block);
    if (rc != 0) {
        rc = TQ_WriteConfig(theApp.m_hSdk, 99, kZoneBlockSize, block);
    }
    return rc;
}

// Reads the current device's zone block whole into the store (its cache element), tries times at
// most; 0 or the code (the element unchanged).
int ReadZoneIntoStore(const CDeviceRecord& record, int tries) {
    const int id = static_cast<int>(record.nDeviceID);
    int rc = -1;
    for (int i = 0; i < tries && rc != 0; ++i) {
        if (CTalonisConfig* config =
                IsTerminalType(record.nDeviceType) ? g_TalonisConfigCache.Lookup(id) : nullptr) {
            rc = CConfigStore::Read(theApp.m_hSdk, *config, TQ_CONFIG_ZONE);
        } else if (CQL2Config* reader =
                       IsPlusReaderType(record.nDeviceType) ? g_QL2ConfigCache.Lookup(id) : nullptr) {
            rc = CConfigStore::Read(theApp.m_hSdk, *reader, TQ_CONFIG_ZONE);
        } else {
            return -1;
        }
    }
    return rc;
}

// The fields a zone gives a device's block: role, switches, members, sub-zones, the master's address,
// the sub-zone link and the member word. The bytes between them are the device's own.
struct ZoneField {
    int offset;
    int size;
};
constexpr ZoneField kMemberFields[] = {
    {TQZoneConfig::kRoleOffset, 4},
    {TQZoneConfig::kTimeSwitchOffset, 3},
    {TQZoneConfig::kMasterAddressOffset, 4},
    {TQZoneConfig::kSubZoneLinkOffset, 8}, // the link and the member word
};
constexpr ZoneField kMasterFields[] = {
    {TQZoneConfig::kMemberCountOffset, 4},
    {TQZoneConfig::kMemberIdsOffset, 3 * 4 * TQZoneConfig::kMaxMembers}, // IDs, addresses, marks
    {TQZoneConfig::kSubZoneCountOffset, 4},
    {TQZoneConfig::kSubZonesOffset, int{TQZoneConfig::kMaxSubZones * TQZoneConfig::kSubZoneRecordSize}},
};

// What the save means a device's block to hold: the program's copy of it, and whether that copy holds
// what the device gave, read or seen by the status walk, with the zone commands' and the wizard's
// changes (then the zone's every field is taken from it; else only the member's fields, which the
// save itself sets). Either way the fields go over the block the device gives whole at write time.
struct ZoneCopy {
    std::vector<uint8_t> bytes;
    bool read = false;
};

ZoneCopy CopyOfZoneBlock(const CDeviceRecord& record) {
    ZoneCopy copy;
    LoadedFlag* loaded = nullptr;
    if (const uint8_t* block = ZoneBlockOf(record, &loaded)) {
        copy.bytes.assign(block, block + kZoneBlockSize);
        copy.read = loaded->ReadOrSeen();
    }
    return copy;
}

constexpr int kZoneNotReached = -1;
constexpr int kZoneNotRead = -2;

// In a step of the device: reads its zone block whole on this connection, lays the zone's fields of
// the copy over it, writes it and keeps what was written in the store. 0, kZoneNotReached,
// kZoneNotRead (the block did not come whole: nothing written) or the write's code.
int WriteZoneFieldsInStep(uint32_t deviceId, const ZoneCopy& copy) {
    const CStepDevice stepDevice(deviceId);
    return RunDeviceStepFor([&] {
        CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
        if (record == nullptr || !ReachedForWrite(*record)) {
            return kZoneNotReached;
        }
        WholeBlock whole;
        if (copy.bytes.size() != size_t(kZoneBlockSize) ||
            CConfigStore::ReadWhole(theApp.m_hSdk, TQ_CONFIG_ZONE, whole) != 0) {
            return kZoneNotRead;
        }
        std::vector<uint8_t> block = whole.bytes();
        const auto lay = [&](const ZoneField& field) {
            std::memcpy(block.data() + field.offset, copy.bytes.data() + field.offset, size_t(field.size));
        };
        std::for_each(std::begin(kMemberFields), std::end(kMemberFields), lay);
        if (copy.read) {
            std::for_each(std::begin(kMasterFields), std::end(kMasterFields), lay);
        }
        const int rc = WriteZoneBlock(block.data());
        if (rc == 0) {
            if (CTalonisConfig* config = IsTerminalType(record->nDeviceType)
                                             ? g_TalonisConfigCache.Lookup(int(deviceId))
                                             : nullptr) {
                CConfigStore::NoteWritten(*config, TQ_CONFIG_ZONE, block);
            } else if (CQL2Config* reader = IsPlusReaderType(record->nDeviceType)
                                                ? g_QL2ConfigCache.Lookup(int(deviceId))
                                                : nullptr) {
                CConfigStore::NoteWritten(*reader, TQ_CONFIG_ZONE, block);
            }
        }
        return rc;
    });
}

// Writes a cleared zone (role 0, link 0, no members or sub-zones) over a device's block, in a step
// of its own; the store then holds what was written. False when the device could not be written,
// with the line that says why in failure: its block did not come whole, or the write failed.
bool ClearDeviceBlock(uint32_t deviceId, QString& failure) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (record == nullptr) {
        return true;
    }
    ZoneCopy cleared;
    cleared.bytes.assign(kZoneBlockSize, 0);
    cleared.read = true;
    const int written = WriteZoneFieldsInStep(deviceId, cleared);
    if (written == 0) {
        return true;
    }
    failure = WithId(written == kZoneNotRead ? kReadFailedText : kSendFailedText, deviceId);
    LoadedFlag* loaded = nullptr;
    const CDeviceRecord* again = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (uint8_t* cached = again != nullptr ? ZoneBlockOf(*again, &loaded) : nullptr) {
        std::memset(cached, 0, kZoneBlockSize); // what the program meant the device to hold
    }
    return false;
}

int SelectedZoneData(const CDevicePaneLogic& pane) {
    const CTreeNode* node = pane.ZoneTree().Selected();
    return node ? static_cast<int>(node->data) : 0;
}

// Removes position `slot` of a list of ints, moving the entries behind it down one place.
void RemoveSlot(const TQZoneConfig& zone, int listOffset, int slot, int count) {
    uint8_t* base = zone.Data() + listOffset;
    if (slot < count - 1) {
        std::memmove(base + 4 * slot, base + 4 * (slot + 1), size_t(4 * (count - 1 - slot)));
    }
    std::memset(base + 4 * (count - 1), 0, 4);
}

bool IsEligibleForZone(const CDeviceRecord& record) {
    if (record.nCommType != kLinkTcp && record.nCommType != kLinkServer) {
        return false;
    }
    if (record.nProtocol == kFamilyQL2Reader) {
        return true;
    }
    return record.nProtocol == kFamilyTalonis && record.nFirmwareVersion >= FirmwareVersion("1.3");
}

} // namespace

void ShowStoredZones(CDevicePaneLogic& pane) {
    // A device whose block the program holds is in the zone that block (or its master's) names, and
    // in none when no master names it any more.
    g_DeviceMap.ForEach([](int, CDeviceRecord& record) {
        LoadedFlag* loaded = nullptr;
        if (ZoneBlockOf(record, &loaded) != nullptr && loaded->ReadOrSeen()) {
            record.nZoneID = 0;
            record.nZoneMasterID = 0;
            record.nZoneRole = TQZoneConfig::kRoleNone;
        }
    });
    LoadZones(false);
    pane.FillZoneTree();
}

int FindZoneByName(const QString& name) {
    return g_DeviceGroupMap.FindIdByName(name);
}

CDeviceGroupData* FindZoneByGroupID(int groupId) {
    if (groupId == 0) {
        return nullptr;
    }
    CDeviceGroupData* found = nullptr;
    g_DeviceGroupMap.ForEach([&](int, CDeviceGroupData& zone) {
        if (found == nullptr && zone.nGroupID == groupId) {
            found = &zone;
        }
    });
    return found;
}

int AddZoneCopy(const CDeviceGroupData& zone) {
    return g_DeviceGroupMap.AddCopy(zone);
}

int DeleteGroupRows(int groupId) {
    constexpr std::string_view condition = "nGroupID=?";
    return DbDelete(TABLE_DEVICEGROUP, condition.data(), int(condition.size()), {groupId}) == kDbOk ? 1 : 0;
}

namespace {

// SaveZone's work. The master's block is written first, in a device step; the zone's rows are stored
// once it holds it (so that a master that cannot be written leaves the rows as they were), and the
// other devices' blocks follow, one step each. A failure leaves in `box` the message box that reports
// it, for SaveZone to show once the transaction is over.
int SaveZoneWithSteps(CDeviceGroupData* zone, std::function<int()>& box) {
    CDeviceRecord* master = zone->nGroupID == 0 ? nullptr : g_DeviceMap.Lookup(zone->nGroupID);
    LoadedFlag* masterLoaded = nullptr;
    uint8_t* masterBlock = master ? ZoneBlockOf(*master, &masterLoaded) : nullptr;
    if (masterBlock == nullptr) {
        return 0;
    }
    TQZoneConfig(masterBlock).SetRole(TQZoneConfig::kRoleMaster);
    const uint32_t masterId = master->nDeviceID;
    // The zone's members and sub-zones are built on the master's block as read or seen: a copy the
    // device never gave is not written.
    const ZoneCopy masterCopy = CopyOfZoneBlock(*master);
    const int masterWrite = masterCopy.read ? WriteZoneFieldsInStep(masterId, masterCopy) : kZoneNotRead;
    if (masterWrite == kZoneNotRead) {
        box = [=] { return AfxMessageBox(WithId(kReadFailedText, masterId), MB_OK | MB_ICONERROR); };
        return 0;
    }
    if (masterWrite == kZoneNotReached) {
        box = [=] { return AfxMessageBox(WithId(kSendFailedText, masterId)); };
        return 0;
    }
    if (masterWrite != 0) {
        box = [=] { return AfxMessageBox(kSaveFailedText); };
        return 0;
    }
    master = g_DeviceMap.Lookup(int(masterId));
    masterBlock = master ? ZoneBlockOf(*master, &masterLoaded) : nullptr;
    if (master != nullptr) {
        master->nZoneID = int(masterId);
        master->nZoneMasterID = int(masterId);
    }
    if (masterBlock == nullptr) {
        return 0; // the device list was loaded anew meanwhile
    }
    const TQZoneConfig masterZone(masterBlock);

    {
        CDbTransaction rows;
        {
            constexpr std::string_view sql = "SELECT * FROM tb_devicegroup WHERE nGroupID=? AND bGroup = 1";
            RowBuffer* buffer = nullptr;
            int count = 0;
            int bytes = 0;
            const int rc = DbQuery(TABLE_DEVICEGROUP, sql.data(), int(sql.size()), &buffer, &count, &bytes,
                                   {zone->nGroupID});
            std::free(buffer);
            if (rc == kDbOk && count > 0 && DeleteGroupRows(zone->nGroupID) != 1) {
                box = [=] { return AfxMessageBox(kUpdateFailedText); };
                return 0;
            }
        }
        {
            constexpr std::string_view sql = "INSERT INTO tb_devicegroup (strGroupName, nGroupID, nMasterID, "
                                             "nTreeOrder, bGroup, nDeviceID) VALUES (?, ?, ?, ?, 1, 0)";
            if (DbExecute(TABLE_DEVICEGROUP, sql.data(), int(sql.size()),
                          {zone->strName, zone->nGroupID, zone->nMasterID, zone->nTreeOrder}) != kDbOk) {
                box = [=] { return AfxMessageBox(kSaveFailedText); };
                return 0;
            }
        }
        constexpr std::string_view condition = "nGroupID=?";
        if (DbDelete(TABLE_DEVICEZONE, condition.data(), int(condition.size()), {zone->nMasterID}) != kDbOk) {
            box = [=] { return AfxMessageBox(kSaveFailedText); };
            return 0;
        }
        constexpr std::string_view sql =
            "INSERT INTO tb_devicezone (nIndex, strZoneName, nGroupID, nType) VALUES (?, ?, ?, ?)";
        const int subZones = masterZone.SubZoneCount();
        for (int n = 0; n < subZones; ++n) {
            const int index = masterZone.SubZoneNumber(n);
            const QString name = index >= 0 && index < CDeviceGroupData::kMaxSubZones
                                     ? zone->strSubZoneNames[size_t(index)]
                                     : QString();
            if (DbExecute(TABLE_DEVICEZONE, sql.data(), int(sql.size()),
                          {index, name, zone->nMasterID, masterZone.SubZoneKind(n)}) != kDbOk) {
                box = [=] { return AfxMessageBox(kSaveFailedText); };
                return 0;
            }
        }
        if (!rows.Commit()) {
            box = [=] { return AfxMessageBox(kSaveFailedText); };
            return 0;
        }
    }

    // The members' blocks follow the master's.
    std::vector<uint32_t> ids;
    const int members = masterZone.MemberCount();
    for (int slot = 0; slot < members; ++slot) {
        const int32_t id = masterZone.MemberId(slot);
        CDeviceRecord* member = id == 0 ? nullptr : g_DeviceMap.Lookup(id);
        if (member == nullptr || (member->nZoneID == id && member->nZoneRole == TQZoneConfig::kRoleMaster)) {
            continue;
        }
        LoadedFlag* loaded = nullptr;
        uint8_t* block = ZoneBlockOf(*member, &loaded);
        if (block == nullptr) {
            continue;
        }
        const TQZoneConfig memberZone(block);
        memberZone.SetRole(TQZoneConfig::kRoleMember);
        memberZone.SetSwitches(masterZone.TimeSwitch(), masterZone.UserSwitch(), masterZone.LogSwitch());
        memberZone.SetMasterAddress(masterZone.MasterAddress());
        memberZone.SetSubZoneLink(theApp.GetZoneLink(masterId, uint32_t(id)));
        memberZone.SetMemberWord(0);
        ids.push_back(uint32_t(id));
    }

    // The members, and every other device whose block the program holds, get their zone fields
    // written over their blocks as they hold them, one step each; each failure is reported.
    g_DeviceMap.ForEach([&](int, CDeviceRecord& record) {
        LoadedFlag* loaded = nullptr;
        if (record.nZoneID != int(record.nDeviceID) && ZoneBlockOf(record, &loaded) != nullptr &&
            loaded->ReadOrSeen() && std::find(ids.begin(), ids.end(), record.nDeviceID) == ids.end()) {
            ids.push_back(record.nDeviceID);
        }
    });
    QStringList failures;
    for (uint32_t id : ids) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
        if (record == nullptr) {
            continue;
        }
        const int written = WriteZoneFieldsInStep(id, CopyOfZoneBlock(*record));
        if (written == kZoneNotRead) {
            failures << WithId(kReadFailedText, id);
        } else if (written != 0) {
            failures << WithId(kSendFailedText, id);
        }
    }
    if (!failures.isEmpty()) {
        box = [=] { return AfxMessageBox(failures.join(QLatin1Char('\n')), MB_OK | MB_ICONERROR); };
        return 0;
    }
    return 1;
}

} // namespace

int SaveZone(CDeviceGroupData* zone) {
    if (zone == nullptr) {
        return 0;
    }
    std::function<int()> box;
    int saved = 0;
    {
        const CZoneCommandBusy busy;
        saved = SaveZoneWithSteps(zone, box);
    }
    // The box waits with no device step running and the transaction over (rolled back when the
    // failure came before the rows were stored).
    if (box) {
        box();
    }
    return saved;
}

void NewZone(CDevicePaneLogic& pane) {
    int free = 0;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (IsEligibleForZone(record) && record.nZoneID == 0) {
            ++free;
        }
    });
    if (free == 0) {
        ShowStatusMessageById(kNoDevicesFoundText, 2000);
    }
    if (g_DeviceMap.GetCount() == 0) {
        return;
    }
    CDeviceRecord* device = g_DeviceMap.Lookup(SelectedZoneData(pane));
    if (device == nullptr) {
        g_DeviceMap.ForEach([&](int, CDeviceRecord& record) {
            if (device == nullptr) {
                device = &record;
            }
        });
    }
    const int deviceId = int(device->nDeviceID);
    std::unique_ptr<CDeviceGroupData> made;
    CDeviceGroupData* zone = nullptr;
    if (device->nZoneID != 0 && device->nZoneMasterID != 0) {
        zone = FindZoneByGroupID(device->nZoneID);
    }
    if (zone == nullptr) {
        made = std::make_unique<CDeviceGroupData>();
        made->strName = UniqueZoneName(LoadString(kNewZoneNameString));
        made->nKeyID = made->nGroupID = made->nMasterID = deviceId;
        zone = made.get();
    }
    CDeviceGroupData edited(*zone);
    if (theApp.EditZone(edited) == kWizardFinished) {
        AddZoneCopy(edited);
        CDeviceGroupData* stored = g_DeviceGroupMap.Lookup(edited.nKeyID);
        CDeviceRecord* master = edited.nMasterID != 0 ? g_DeviceMap.Lookup(edited.nMasterID) : nullptr;
        if (master != nullptr && stored != nullptr) {
            master->nZoneID = master->nZoneMasterID = int(master->nDeviceID);
            SaveZone(stored);
            ShowStoredZones(pane);
            pane.SelectZoneItem(edited.nMasterID);
            pane.ShowSelectedZone();
        }
        return;
    }
    ShowStoredZones(pane);
    pane.ShowSelectedZone();
}

void EditZone(CDevicePaneLogic& pane) {
    const int data = SelectedZoneData(pane);
    CDeviceRecord* device = g_DeviceMap.Lookup(data);
    if (device == nullptr || (device->nCommType != kLinkTcp && device->nCommType != kLinkServer)) {
        return;
    }
    CDeviceGroupData* zone = FindZoneByGroupID(device->nZoneID);
    if (zone == nullptr) {
        return;
    }
    CDeviceGroupData edited(*zone);
    if (theApp.EditZone(edited) != kWizardFinished) {
        return;
    }
    if (CDeviceRecord* master = g_DeviceMap.Lookup(edited.nMasterID)) {
        master->nZoneID = master->nZoneMasterID = int(master->nDeviceID);
    }
    zone->CopyFrom(edited);
    SaveZone(zone);
    ShowStoredZones(pane);
    pane.SelectZoneItem(data);
    pane.ShowSelectedZone();
}

namespace {

// The zone's rows and its sub-zones' rows deleted in one transaction: true when both went.
bool DeleteZoneRows(int groupId) {
    CDbTransaction rows;
    if (DeleteGroupRows(groupId) != 1) {
        return false;
    }
    constexpr std::string_view condition = "nGroupID=?";
    if (DbDelete(TABLE_DEVICEZONE, condition.data(), int(condition.size()), {groupId}) != kDbOk) {
        return false;
    }
    return rows.Commit();
}

// The zone's blocks cleared on its devices, one device step each, and its rows deleted. False when the
// master's block cannot be read: the zone then stays as it was. The devices that could not be cleared
// are added to `failures`.
bool DeleteZoneWithSteps(int groupId, QStringList& failures) {
    CDeviceRecord* master = g_DeviceMap.Lookup(groupId);

    // The master's block first, as read or seen (it names the members to clear; each clear reads its
    // device's block whole at write time): a master whose block the program never had and cannot
    // read keeps its zone and its name.
    std::vector<uint8_t> masterBlock(kZoneBlockSize, 0);
    LoadedFlag* masterLoaded = nullptr;
    uint8_t* cached = master ? ZoneBlockOf(*master, &masterLoaded) : nullptr;
    if (cached != nullptr) {
        if (!masterLoaded->ReadOrSeen()) {
            const CStepDevice stepDevice(static_cast<uint32_t>(groupId));
            const bool read = RunDeviceStepFor([groupId] {
                CDeviceRecord* record = g_DeviceMap.Lookup(groupId);
                LoadedFlag* loaded = nullptr;
                uint8_t* block = record ? ZoneBlockOf(*record, &loaded) : nullptr;
                return block != nullptr && ReachedForWrite(*record) && ReadZoneIntoStore(*record, 1) == 0;
            });
            if (!read) {
                return false;
            }
            master = g_DeviceMap.Lookup(groupId);
            cached = master ? ZoneBlockOf(*master, &masterLoaded) : nullptr;
            if (cached == nullptr) {
                return false;
            }
        }
        std::memcpy(masterBlock.data(), cached, kZoneBlockSize);
    }

    std::vector<int> members;
    const TQZoneConfigConst masterZone(masterBlock.data());
    if (masterZone.Role() != TQZoneConfig::kRoleNone) {
        for (int slot = 0; slot < masterZone.MemberCount(); ++slot) {
            if (masterZone.MemberId(slot) != 0) {
                members.push_back(masterZone.MemberId(slot));
            }
        }
    }
    for (int id : members) {
        CDeviceRecord* member = g_DeviceMap.Lookup(id);
        LoadedFlag* loaded = nullptr;
        QString failure;
        if (member != nullptr && ZoneBlockOf(*member, &loaded) != nullptr &&
            !ClearDeviceBlock(uint32_t(id), failure)) {
            failures << failure;
        }
    }
    if (QString failure;
        g_DeviceMap.Lookup(groupId) != nullptr && !ClearDeviceBlock(uint32_t(groupId), failure)) {
        failures << failure;
    }
    if (DeleteZoneRows(groupId)) {
        g_DeviceMap.ForEach([&](int, CDeviceRecord& record) {
            if (record.nZoneID == groupId) {
                record.nZoneID = 0;
                record.nZoneMasterID = 0;
            }
        });
    }
    return true;
}

// The device taken out of its master's zone block, which is written to the master; the device's own
// block is cleared. One device step for each device. False when the device or its master's block is
// not known. The devices that could not be written are added to `failures`.
bool RemoveFromZoneWithSteps(int deviceId, QStringList& failures) {
    CDeviceRecord* device = g_DeviceMap.Lookup(deviceId);
    if (device == nullptr) {
        return false;
    }
    const int masterId = device->nZoneMasterID;
    uint8_t* block = theApp.GetCachedZoneConfig(uint32_t(masterId));
    if (block == nullptr || TQZoneConfigConst(block).Role() == TQZoneConfig::kRoleNone) {
        return false;
    }
    const TQZoneConfig zone(block);
    for (int n = 0; n < zone.SubZoneCount(); ++n) {
        const int count = zone.SubZoneMemberCount(n);
        for (int slot = 0; slot < count; ++slot) {
            if (zone.SubZoneMemberId(n, slot) == deviceId) {
                const int offset = TQZoneConfig::kSubZonesOffset + TQZoneConfig::kSubZoneRecordSize * n +
                                   4 * TQZoneConfig::kSubZoneMembers;
                RemoveSlot(zone, offset, slot, count);
                zone.SetSubZoneInt(n, TQZoneConfig::kSubZoneMemberCount, count - 1);
                break;
            }
        }
    }
    int removed = 0;
    int count = zone.MemberCount();
    for (int slot = 0; slot < count;) {
        if (zone.MemberId(slot) != deviceId) {
            ++slot;
            continue;
        }
        RemoveSlot(zone, TQZoneConfig::kMemberIdsOffset, slot, count);
        RemoveSlot(zone, TQZoneConfig::kMemberAddressesOffset, slot, count);
        RemoveSlot(zone, TQZoneConfig::kMemberMarksOffset, slot, count);
        --count;
        ++removed;
    }
    device->nZoneID = 0;
    device->nZoneMasterID = 0;
    LoadedFlag* loaded = nullptr;
    if (QString failure;
        ZoneBlockOf(*device, &loaded) != nullptr && !ClearDeviceBlock(uint32_t(deviceId), failure)) {
        failures << failure;
    }
    block = theApp.GetCachedZoneConfig(uint32_t(masterId));
    if (block == nullptr) {
        return true; // the device list was loaded anew meanwhile
    }
    TQZoneConfig(block).SetMemberCount(TQZoneConfigConst(block).StoredMemberCount() - removed);

    if (const CDeviceRecord* master = g_DeviceMap.Lookup(masterId)) {
        // The shorter list goes over the master's block as it holds it; a copy the device never gave
        // (neither read nor seen) is not written.
        const ZoneCopy copy = CopyOfZoneBlock(*master);
        const int written = copy.read ? WriteZoneFieldsInStep(uint32_t(masterId), copy) : kZoneNotRead;
        if (written == kZoneNotRead) {
            failures << WithId(kReadFailedText, uint32_t(masterId));
        } else if (written != 0) {
            failures << WithId(kSendFailedText, uint32_t(masterId));
        }
    }
    return true;
}

// Reports the devices a zone command could not write, once its steps are over.
void ShowWriteFailures(const QStringList& failures) {
    if (!failures.isEmpty()) {
        AfxMessageBox(failures.join(QLatin1Char('\n')), MB_OK | MB_ICONERROR);
    }
}

} // namespace

// The trees are read again once the device steps are over: their walk takes sessions of its own and
// may ask the administrator about a device.
void DeleteZone(CDevicePaneLogic& pane) {
    if (AfxMessageBox(kDeleteZoneQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    const int groupId = SelectedZoneData(pane);
    QStringList failures;
    bool deleted = false;
    {
        const CZoneCommandBusy busy;
        deleted = DeleteZoneWithSteps(groupId, failures);
    }
    if (!deleted) {
        AfxMessageBox(WithId(kReadFailedText, uint32_t(groupId)), MB_OK | MB_ICONERROR);
        return;
    }
    ShowStoredZones(pane);
    pane.ShowSelectedZone();
    ShowWriteFailures(failures);
}

void RemoveFromZone(CDevicePaneLogic& pane) {
    if (AfxMessageBox(kRemoveFromZoneQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    const int deviceId = SelectedZoneData(pane);
    constexpr std::string_view condition = "nDeviceID=?";
    if (deviceId == 0 ||
        DbDelete(TABLE_DEVICEGROUP, condition.data(), int(condition.size()), {deviceId}) != kDbOk) {
        return;
    }
    QStringList failures;
    bool removed = false;
    {
        const CZoneCommandBusy busy;
        removed = RemoveFromZoneWithSteps(deviceId, failures);
    }
    if (!removed) {
        return;
    }
    pane.LoadZonesAskingUnread();
    pane.FillZoneTree();
    pane.ShowSelectedZone();
    ShowWriteFailures(failures);
}

bool ZoneCommandEnabled(const CDevicePaneLogic& pane, int commandId) {
    const int kind = pane.GetZoneNodeKind();
    switch (commandId) {
    case ID_NEW_ZONE:
        return g_DeviceMap.GetCount() > 0;
    case ID_EDIT_ZONE:
        return kind == 2 || kind == 3 || kind == 4;
    case ID_DELETE_ZONE:
        return kind == 2 || kind == 3;
    case ID_REMOVE_FROM_ZONE:
        return kind == 4;
    default:
        return false;
    }
}

void InstallZoneCommands(std::function<CDevicePaneLogic*()> findPane) {
    CDevicePaneHooks& hooks = DevicePaneHooks();
    const auto isZoneCommand = [](int id) { return id >= ID_NEW_ZONE && id <= ID_REMOVE_FROM_ZONE; };
    hooks.runCommand = [previous = hooks.runCommand, findPane, isZoneCommand](int id) {
        if (!isZoneCommand(id)) {
            if (previous) {
                previous(id);
            }
            return;
        }
        CDevicePaneLogic* pane = findPane ? findPane() : nullptr;
        if (pane == nullptr) {
            return;
        }
        switch (id) {
        case ID_NEW_ZONE:
            NewZone(*pane);
            break;
        case ID_EDIT_ZONE:
            EditZone(*pane);
            break;
        case ID_DELETE_ZONE:
            DeleteZone(*pane);
            break;
        default:
            RemoveFromZone(*pane);
            break;
        }
    };
    hooks.commandEnabled = [previous = hooks.commandEnabled, findPane, isZoneCommand](int id) {
        if (!isZoneCommand(id)) {
            return previous ? previous(id) : false;
        }
        CDevicePaneLogic* pane = findPane ? findPane() : nullptr;
        return pane != nullptr && ZoneCommandEnabled(*pane, id);
    };
}
