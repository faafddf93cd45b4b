/*
 * Keeps the known devices in step between two database tables and the maps in memory. A reload
 * closes the open handles, empties the maps and feeds the stored rows through
 * RegisterDeviceRecord, which fills the family's configuration cache before the device map. New
 * records travel the other way: they wait in the map with bNew set until CommitNewDevices inserts
 * them, and one that cannot be inserted is taken out again. Saving picks the table by the record's
 * link type. Message boxes on the reload and insert paths open with the device session let go.
 */
#include "frame/DeviceRegistry.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceViewHooks.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/DbSchema.h"
#include "core/db/RowReader.h"
#include "frame/DeviceZones.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int kSaveFailedMilliseconds = 2000;
constexpr int kDeleteRetries = 3;
constexpr int kDeleteRetryMilliseconds = 1000;

// The device's columns in the order every statement lists them.
constexpr std::string_view kInsertColumns =
    "(strName, nDeviceType, nDeviceID, strComPort, strBaudrate, nIPAddr, nIPPort, nCommType, nStatus, "
    "nProtocol, bHasParent, nReader1ID, nReader2ID, strDoor1Name, strDoor2Name) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Starts with a space because it follows a bare table name. The sixteenth placeholder, in the
// WHERE clause, is not covered by RecordParams, so each user appends the device ID after the
// fifteen column values.
constexpr std::string_view kUpdateColumns =
    " SET strName=?, nDeviceType=?, nDeviceID=?, strComPort=?, strBaudrate=?, nIPAddr=?, nIPPort=?, "
    "nCommType=?, nStatus=?, nProtocol=?, bHasParent=?, nReader1ID=?, nReader2ID=?, strDoor1Name=?, "
    "strDoor2Name=? WHERE nDeviceID=?";

// The column value of an address the record keeps in network byte order: the address as a 32-bit
// integer whose most significant byte is the first octet, stored signed.
int32_t AddressColumn(uint32_t networkOrder) {
    return static_cast<int32_t>(htonl(networkOrder));
}
uint32_t AddressFromColumn(int32_t column) {
    return ntohl(static_cast<uint32_t>(column));
}

// The values bind by position, so their order must match both kInsertColumns and kUpdateColumns; a
// new column has to be added to all three at the same place.
DbParams RecordParams(const CDeviceRecord& r) {
    return {
        r.strName,    r.nDeviceType,  r.nDeviceID,   r.strComPort, r.strBaudrate, AddressColumn(r.nIPAddr),
        r.nIPPort,    r.nCommType,    r.nStatus,     r.nProtocol,  r.bHasParent,  r.nReader1ID,
        r.nReader2ID, r.strDoor1Name, r.strDoor2Name};
}

std::string Statement(std::string_view head, std::string_view columns) {
    std::string sql(head);
    sql += columns;
    return sql;
}

// Whether tb_localdevice holds a row of the device: 1 yes, 0 no, -1 when the query failed.
int LocalRowExists(int deviceId) {
    CAdoWrapper rows;
    if (!g_LocalDatabase.OpenRecordset("SELECT nIndex FROM tb_localdevice WHERE nDeviceID=?", rows,
                                       {deviceId})) {
        return -1;
    }
    return rows.IsEOF() == 0 ? 1 : 0;
}

// Removes the record's configuration-cache entry and the record itself from the maps, by key.
void RemoveRecordFromMaps(int family, int key) {
    // A record of a family without a cache loses only its map entry. Family and key arrive as
    // copies, so they stay valid although the record they were read from may be deleted below.
    switch (family) {
    case kFamilyModuleReader:
        g_MQReaderConfigCache.Remove(key);
        break;
    case kFamilyTalonis:
        g_TalonisConfigCache.Remove(key);
        break;
    case kFamilyQLACon:
        RemoveFromQLAConCache(key);
        break;
    case kFamilyQL2Reader:
        RemoveFromQL2Cache(key);
        break;
    default:
        break;
    }
    g_DeviceMap.Remove(key);
}

// The entry of a cache with the record's device ID: a copy of the stored one, or a new one.
template <typename Config, typename Cache>
std::unique_ptr<Config> PrepareEntry(Cache& cache, const CDeviceRecord& record) {
    auto entry = std::make_unique<Config>();
    if (const Config* stored = cache.Lookup(static_cast<int>(record.nDeviceID))) {
        // Starting from the stored entry keeps the settings that the caller does not reset. The
        // cache itself changes only when the caller stores the prepared entry.
        entry->CopyFrom(*stored);
    }
    // Set after the copy, so that the record's IDs win over whatever CopyFrom brought along.
    entry->nKeyID = record.nKeyID;
    entry->nDeviceID = static_cast<int>(record.nDeviceID);
    return entry;
}

// Reads one row of tb_localdevice into a record (columns absent or NULL keep the record's values).
void ReadDeviceRow(CAdoWrapper& rows, CDeviceRecord& record) {
    int32_t value = 0;
    rows.GetFieldString("strName", record.strName);
    if (rows.GetFieldInt("nDeviceType", value)) {
        record.nDeviceType = value;
    }
    // Cleared because the result of the next read is not checked: without this, a row lacking an
    // ID could take the device type just read as its ID.
    value = 0;
    rows.GetFieldInt("nDeviceID", value);
    record.nDeviceID = static_cast<uint32_t>(value);
    rows.GetFieldString("strComPort", record.strComPort);
    rows.GetFieldString("strBaudrate", record.strBaudrate);
    if (rows.GetFieldInt("nIPAddr", value)) {
        record.nIPAddr = AddressFromColumn(value);
    }
    if (rows.GetFieldInt("nIPPort", value)) {
        record.nIPPort = value;
    }
    if (rows.GetFieldInt("nCommType", value)) {
        record.nCommType = value;
    }
    if (rows.GetFieldInt("nStatus", value)) {
        record.nStatus = value;
    }
    if (rows.GetFieldInt("nProtocol", value)) {
        record.nProtocol = value;
    }
    if (rows.GetFieldInt("bHasParent", value)) {
        record.bHasParent = value;
    }
    if (rows.GetFieldInt("nReader1ID", value)) {
        record.nReader1ID = value;
    }
    if (rows.GetFieldInt("nReader2ID", value)) {
        record.nReader2ID = value;
    }
    rows.GetFieldString("strDoor1Name", record.strDoor1Name);
    rows.GetFieldString("strDoor2Name", record.strDoor2Name);
}

} // namespace

QString DefaultDeviceName(int deviceType) {
    switch (deviceType) {
    case 2:
    case 3:
        return LoadString(kDefaultQuilletName);
    case 6:
        return LoadString(kDefaultControllerName);
    case 7:
    case 8:
    case 9:
        return LoadString(kDefaultTalonisName);
    case 16:
    case 17:
        return LoadString(kDefaultQuilletPlusName);
    default:
        return QString();
    }
}

QString LoadedDeviceName(const QString& storedName, unsigned deviceId, int deviceType) {
    const QString defaultName = DefaultDeviceName(deviceType);
    // Device 12 of type 7 stored without a name loads as "[12] " followed by the Talonis default.
    // Once saved in that form the name differs from the default, so the next load leaves it alone
    // and the prefix is not doubled. A type without a default name gives just "[12] ".
    if (storedName.isEmpty() || storedName == defaultName) {
        return u'[' + QString::number(deviceId) + QStringLiteral("] ") + defaultName;
    }
    return storedName;
}

bool ReloadDevices(int forgetUsbMemory, bool askDevices) {
    // Held in an optional so that it can be ended by hand before the message box or the zone walk,
    // not only at the end of the function.
    std::optional<CDeviceSession> session(std::in_place);
    // The handles are collected first and closed after the walk, because closing one changes
    // records of the map being walked.
    std::vector<int> handles;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (record.hSdk != -1) {
            handles.push_back(record.hSdk);
        }
    });
    for (int handle : handles) {
        theApp.CloseTQHandle(handle); // also marks every record with that handle as closed
    }
    g_DeviceMap.RemoveAll();
    RemoveFromQLAConCache(-1);
    g_TalonisConfigCache.RemoveAll();
    g_MQReaderConfigCache.RemoveAll();
    RemoveFromQL2Cache(-1);

    // A deletion that fails does not stop the reload; the rows it leaves are read like the others.
    g_LocalDatabase.Execute("DELETE FROM tb_localdevice WHERE nDeviceID=0");
    if (forgetUsbMemory) {
        g_LocalDatabase.Execute("DELETE FROM tb_localdevice WHERE nCommType=?", {int(kLinkUsbMemory)});
    }
    CAdoWrapper rows;
    if (!g_LocalDatabase.OpenRecordset(
            "SELECT * FROM tb_localdevice ORDER BY nCommType, strComPort , nDeviceID DESC, nIndex DESC",
            rows)) {
        // The text is copied before the session ends, and the box opens after it, so that no
        // worker waits for a device session while the user reads.
        const QString status = QString::fromUtf8(g_LocalDatabase.GetStatusText());
        session.reset();
        AfxMessageBox(status);
        return false;
    }
    for (; rows.IsEOF() == 0; rows.MoveNext()) {
        CDeviceRecord record;
        ReadDeviceRow(rows, record);
        record.nKeyID = static_cast<int>(record.nDeviceID);
        // Of the rows of one device ID the first wins: the one with the highest nIndex.
        if (record.nDeviceID != 0 && g_DeviceMap.Lookup(record.nKeyID) != nullptr) {
            continue;
        }
        record.strName = LoadedDeviceName(record.strName, record.nDeviceID, record.nDeviceType);
        record.nComPortNo = PortNameToIndex(record.strComPort);
        // The old handles were closed above, so a loaded record starts without one, and the flags
        // for new and changed records start clear.
        record.hSdk = -1;
        record.bNew = 0;
        record.bChanged = 0;
        record.bPlus = record.nDeviceType == 16 || record.nDeviceType == 17 ? 1 : 0;
        RegisterDeviceRecord(&record);
    }
    session.reset(); // the zone walk asks the devices in sessions of its own
    LoadZones(askDevices);
    return true;
}

int RegisterDeviceRecord(CDeviceRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    // ReloadDevices calls this with its own session still open, so sessions have to nest on one
    // thread.
    CDeviceSession session;
    switch (record->nProtocol) {
    case kFamilyModuleReader: {
        auto entry = PrepareEntry<CMQReaderConfig>(g_MQReaderConfigCache, *record);
        // A default-constructed entry supplies the starting values for module type, sensor,
        // versions, serial number and parameters. The copy of the stored entry would otherwise
        // carry over what was read from the device before.
        const CMQReaderConfig fresh;
        entry->bHasParent = record->bHasParent;
        CConfigStore::Forget(*entry); // a changed record: nothing read before counts
        entry->nModuleType = fresh.nModuleType;
        entry->nModuleVersion = fresh.nModuleVersion;
        entry->nSensorType = fresh.nSensorType;
        entry->nFirmwareVersion = fresh.nFirmwareVersion;
        entry->nFirmwareBuild = fresh.nFirmwareBuild;
        entry->nSerialNumber = fresh.nSerialNumber;
        entry->sysParams = fresh.sysParams;
        // The key is taken before the move: the arguments of a call have no fixed order of
        // evaluation, and a pointer already moved from is null.
        const int key = entry->MapKeyId();
        g_MQReaderConfigCache.SetAt(key, std::move(entry));
        break;
    }
    case kFamilyTalonis: {
        auto entry = PrepareEntry<CTalonisConfig>(g_TalonisConfigCache, *record);
        CConfigStore::Forget(*entry);
        const int key = entry->MapKeyId();
        g_TalonisConfigCache.SetAt(key, std::move(entry));
        break;
    }
    case kFamilyQLACon: {
        auto entry = PrepareEntry<CQLAConConfig>(g_QLAConConfigCache, *record);
        // The mode and the two reader IDs are overwritten, so for these the record counts and not
        // the entry stored before.
        entry->nOpMode = 0;
        entry->nReader1ID = record->nReader1ID;
        entry->nReader2ID = record->nReader2ID;
        CConfigStore::Forget(*entry);
        const int key = entry->MapKeyId();
        g_QLAConConfigCache.SetAt(key, std::move(entry));
        break;
    }
    case kFamilyQL2Reader: {
        auto entry = PrepareEntry<CQL2Config>(g_QL2ConfigCache, *record);
        CConfigStore::Forget(*entry);
        const int key = entry->MapKeyId();
        g_QL2ConfigCache.SetAt(key, std::move(entry));
        break;
    }
    default:
        break;
    }
    // The stored copy carries no SDK handle. A caller that holds an open one must look the record
    // up again and set it there, as the device search does.
    g_DeviceMap.AddCopy(*record);
    return 1;
}

int InsertLocalDevice(CDeviceRecord* record) {
    // A record that is not new is refused without a box.
    if (record == nullptr || record->bNew == 0) {
        return 0;
    }
    // Older rows of the ID go first, so that the insert does not add a second one. When the
    // existence query itself fails (-1), nothing is deleted and the insert is tried anyway; its
    // own result then decides.
    const int deviceId = static_cast<int>(record->nDeviceID);
    // The boxes wait with the device sessions let go: this runs inside the session of the map's records.
    if (LocalRowExists(deviceId) == 1 && !DeleteLocalDeviceRow(deviceId)) {
        MessageBoxWithSessionsLetGo(LoadString(kDataUpdateFailedString));
        return 0;
    }
    if (!g_LocalDatabase.Execute(Statement("INSERT INTO tb_localdevice ", kInsertColumns),
                                 RecordParams(*record))) {
        const QString status = QString::fromUtf8(g_LocalDatabase.GetStatusText());
        MessageBoxWithSessionsLetGo(status);
        return 0;
    }
    // Cleared only after the insert went through, so a record that failed still counts as new.
    record->bNew = 0;
    return 1;
}

int InsertServerDevice(CDeviceRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    const std::string sql = Statement("INSERT INTO tb_device ", kInsertColumns);
    return DbExecute(TABLE_DEVICE, sql.data(), int(sql.size()), RecordParams(*record)) == kDbOk ? 1 : 0;
}

int UpdateServerDevice(CDeviceRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    const std::string sql = Statement("UPDATE tb_device", kUpdateColumns);
    DbParams params = RecordParams(*record);
    // Fills the WHERE placeholder with the ID the record has now. The row is found by that same
    // ID, so a record whose ID was changed does not match its old row.
    params.emplace_back(record->nDeviceID);
    if (DbExecute(TABLE_DEVICE, sql.data(), int(sql.size()), params) != kDbOk) {
        ShowStatusMessageById(kSaveFailedString, kSaveFailedMilliseconds);
        return 0;
    }
    return 1;
}

bool SaveDeviceRecord(CDeviceRecord* record) {
    if (record == nullptr) {
        return false;
    }
    // A device reached through the server may have no row in the shared table yet, so its rows are
    // counted first to choose between insert and update. A local device is only updated.
    if (record->nCommType == kLinkServer) {
        static constexpr char kCount[] = "SELECT COUNT(*) FROM tb_device WHERE nDeviceID=?";
        RowBuffer* buffer = nullptr;
        int rowCount = 0;
        int bytes = 0;
        const int rc = DbQuery(TABLE_DEVICE, kCount, int(sizeof kCount - 1), &buffer, &rowCount, &bytes,
                               {record->nDeviceID});
        int32_t count = 0;
        // The buffer's bytes divided by its rows give the length of one row. The test of rowCount
        // stands before the division and keeps it from dividing by zero.
        const bool read =
            rc == kDbOk && rowCount > 0 && CRowReader(buffer, bytes / rowCount).ReadInt(count) == 1;
        // Released before the early return below, so both outcomes free it; free also accepts the
        // null pointer of a query that delivered no buffer.
        std::free(buffer);
        if (!read) {
            ShowStatusMessageById(kSaveFailedString, kSaveFailedMilliseconds);
            return false;
        }
        if (count == 0) {
            if (!InsertServerDevice(record)) {
                ShowStatusMessageById(kSaveFailedString, kSaveFailedMilliseconds);
                return false;
            }
            return true;
        }
        return UpdateServerDevice(record) == 1; // shows its own failure
    }
    DbParams params = RecordParams(*record);
    params.emplace_back(record->nDeviceID);
    if (!g_LocalDatabase.Execute(Statement("UPDATE tb_localdevice", kUpdateColumns), params)) {
        ShowStatusMessageById(kSaveFailedString, kSaveFailedMilliseconds);
        return false;
    }
    return true;
}

int DeleteLocalDeviceRow(int deviceId) {
    // Attempts 0 to 3 each delete and check, with a one-second sleep after the first three. Rows
    // that stay therefore block the calling thread for about three seconds before the result is 0.
    for (int attempt = 0;; ++attempt) {
        if (!g_LocalDatabase.Execute("DELETE FROM tb_localdevice WHERE nDeviceID=?", {deviceId})) {
            return 0;
        }
        // A check that fails (-1) counts as deleted: only a row actually seen asks for another
        // attempt.
        if (LocalRowExists(deviceId) != 1) {
            return 1;
        }
        if (attempt == kDeleteRetries) {
            return 0;
        }
        SleepMilliseconds(kDeleteRetryMilliseconds);
    }
}

int UnregisterDeviceRecord(CDeviceRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    CDeviceSession session;
    // The database comes first. If the rows cannot be deleted, the maps stay untouched, so the
    // device does not vanish now and return with the next reload.
    if (!DeleteLocalDeviceRow(static_cast<int>(record->nDeviceID))) {
        return 0;
    }
    // The maps key both the record and its cache entry by the device ID (the record's nKeyID).
    RemoveRecordFromMaps(record->nProtocol, record->MapKeyId()); // may delete the record
    return 1;
}

void CommitNewDevices() {
    CDeviceSession session;
    // A record that cannot be inserted leaves the map, and the next record takes its position.
    for (int position = 0; position < g_DeviceMap.GetCount();) {
        CDeviceRecord* record = g_DeviceMap.GetAt(position);
        // The count tells whether the removal took effect. With records A, B and C where B fails,
        // C moves to position 1 and is visited next without advancing. If nothing was removed, the
        // loop advances, so it cannot try the same record forever.
        const int count = g_DeviceMap.GetCount();
        if (record->bNew == 1 && !InsertLocalDevice(record)) {
            // The record may be gone after this call and must not be used again in this pass.
            RemoveRecordFromMaps(record->nProtocol, record->MapKeyId());
            if (g_DeviceMap.GetCount() < count) {
                continue;
            }
        }
        ++position;
    }
}

void RemoveFromQLAConCache(int key) {
    g_QLAConConfigCache.Remove(key);
}

void RemoveFromQL2Cache(int key) {
    g_QL2ConfigCache.Remove(key);
}

std::vector<int> SnapshotDeviceIds() {
    CDeviceSession session(CDeviceSession::Background);
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(g_DeviceMap.GetCount()));
    // Keys are collected instead of pointers, because a record may be deleted as soon as the
    // session ends.
    g_DeviceMap.ForEach([&](int key, const CDeviceRecord&) { ids.push_back(key); });
    return ids;
}

void InstallDeviceRegistryHooks() {
    // The hook returns nothing, so its caller learns of a failed insert only from bNew staying
    // set.
    InsertLocalDeviceHook() = [](CDeviceRecord& record) { InsertLocalDevice(&record); };
}
