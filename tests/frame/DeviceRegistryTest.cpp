// The device registry on a temporary "Client.mdb": loading, registering, inserting, saving,
// deleting and committing device records.
#include "tests/common/ConfigStoreTestAccess.h"
#include "frame/DeviceRegistry.h"

#include "RegistryTestSupport.h"
#include "core/StringTable.h"
#include "core/app/DeviceViewHooks.h"
#include "tests/common/DeviceLockProbe.h"

#include <map>

using namespace registrytest;

namespace {

// Rows are written and read through a separate raw connection, so the expectations do not depend
// on the registry's own SQL.
class DeviceRegistry : public RegistryFixture {
  protected:
    // A row of tb_localdevice written without the code under test.
    void Row(int id, int type, const std::string& name, int link = kLinkSerial, int family = kFamilyTalonis,
             const std::string& extra = "") {
        RawDb db(LocalPath());
        db.Exec(
            "INSERT INTO tb_localdevice (strName, nDeviceType, nDeviceID, strComPort, strBaudrate, nIPAddr, "
            "nIPPort, nCommType, nStatus, nProtocol, bHasParent, nReader1ID, nReader2ID) VALUES ('" +
            name + "', " + std::to_string(type) + ", " + std::to_string(id) + ", 'COM3', '115200', 0, 0, " +
            std::to_string(link) + ", 0, " + std::to_string(family) + ", 0, 0, 0)");
        if (!extra.empty()) {
            // last_insert_rowid() belongs to the connection, so the update has to run on the same
            // db object as the insert.
            db.Exec("UPDATE tb_localdevice SET " + extra + " WHERE nIndex=last_insert_rowid()");
        }
    }

    // Leaves bNew at its default, with which InsertLocalDevice accepts the record; nothing is
    // registered or stored yet.
    static CDeviceRecord NewRecord(uint32_t id, int type = 7, int family = kFamilyTalonis,
                                   int link = kLinkSerial) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceType = type;
        record.nProtocol = family;
        record.nCommType = link;
        record.strName = QStringLiteral("device %1").arg(id);
        record.strComPort = QStringLiteral("COM1");
        record.strBaudrate = QStringLiteral("115200");
        return record;
    }

    // Keyed by device ID, so two rows of one device collapse into one entry. Tests that care about
    // duplicates count the rows instead.
    std::map<int, std::string> StoredNames() {
        std::map<int, std::string> names;
        for (const auto& row : RawDb(LocalPath()).Rows("SELECT nDeviceID, strName FROM tb_localdevice")) {
            names[std::stoi(row[0])] = row[1];
        }
        return names;
    }
};

// Covers which row wins, which rows are dropped and how names are completed. An empty name or the
// type's default name gets the ID in front, as in "[12] ", while a name chosen by the user, such
// as "Lobby", stays as it is.
TEST_F(DeviceRegistry, LoadingPicksOneRowPerDeviceAndNamesDefaults) {
    Row(7, 7, "older");
    Row(7, 7, "newer"); // the higher nIndex wins
    // A row with ID 0 is not merely skipped: the load also deletes it from the table, as the count
    // below shows.
    Row(0, 7, "no ID");
    Row(12, 8, "새 Talonis");
    Row(13, 8, "");
    Row(14, 8, "Lobby");
    Row(15, 99, ""); // a type without a default name
    Row(16, 16, "", kLinkSerial, kFamilyQL2Reader);
    Row(21, 2, "reader", kLinkSerial, kFamilyModuleReader, "bHasParent=30");
    // Controller and reader refer to each other by ID. Reader 22 has no row, yet its ID must still
    // arrive in the controller's cache entry.
    Row(30, 6, "", kLinkSerial, kFamilyQLACon, "nReader1ID=21, nReader2ID=22");

    ASSERT_TRUE(ReloadDevices(0));
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT COUNT(*) FROM tb_localdevice WHERE nDeviceID=0"), "0");
    EXPECT_EQ(g_DeviceMap.Lookup(0), nullptr);
    const std::map<int, QString> names = {
        {7, QStringLiteral("newer")},
        {12, QStringLiteral("[12] 새 Talonis")},
        {13, QStringLiteral("[13] 새 Talonis")},
        {14, QStringLiteral("Lobby")},
        {15, QStringLiteral("[15] ")},
        {16, QStringLiteral("[16] 새 Quillet Plus")},
        {21, QStringLiteral("reader")},
        {30, QStringLiteral("[30] 새 콘트롤러")},
    };
    // Ten rows give eight devices, because the older row of device 7 and the row with ID 0 drop
    // out.
    ASSERT_EQ(g_DeviceMap.GetCount(), int(names.size()));
    for (const auto& [id, name] : names) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(id);
        ASSERT_NE(record, nullptr) << id;
        EXPECT_EQ(record->strName, name) << id;
        EXPECT_EQ(record->nKeyID, id);
        EXPECT_EQ(record->bNew, 0);
        EXPECT_EQ(record->bChanged, 0);
        // No connection is open after a load, which is shown by -1 and not by 0.
        EXPECT_EQ(record->hSdk, -1);
        EXPECT_EQ(record->bPlus, id == 16 ? 1 : 0) << id;
    }
    EXPECT_EQ(g_DeviceMap.Lookup(7)->nComPortNo, 2); // "COM3"

    // Every device has the entry of its family's cache.
    EXPECT_NE(g_TalonisConfigCache.Lookup(12), nullptr);
    EXPECT_NE(g_QL2ConfigCache.Lookup(16), nullptr);
    ASSERT_NE(g_MQReaderConfigCache.Lookup(21), nullptr);
    EXPECT_EQ(g_MQReaderConfigCache.Lookup(21)->bHasParent, 30);
    ASSERT_NE(g_QLAConConfigCache.Lookup(30), nullptr);
    EXPECT_EQ(g_QLAConConfigCache.Lookup(30)->nReader1ID, 21);
    EXPECT_EQ(g_QLAConConfigCache.Lookup(30)->nReader2ID, 22);
    // Comparing the sum shows that no device has an entry in a second cache: five Talonis entries
    // and one in each of the other three make eight.
    EXPECT_EQ(g_TalonisConfigCache.GetCount() + g_QL2ConfigCache.GetCount() +
                  g_MQReaderConfigCache.GetCount() + g_QLAConConfigCache.GetCount(),
              g_DeviceMap.GetCount());
}

// The argument 1 stands for start-up and 0 for a later reload. At start-up the USB memory rows are
// deleted from the table as well, not just left out of the map.
TEST_F(DeviceRegistry, StartUpForgetsUsbMemoryRowsALaterReloadKeepsThem) {
    Row(5, 7, "virtual", kLinkUsbMemory);
    Row(6, 7, "serial");
    ASSERT_TRUE(ReloadDevices(0));
    EXPECT_NE(g_DeviceMap.Lookup(5), nullptr);
    ASSERT_TRUE(ReloadDevices(1));
    EXPECT_EQ(g_DeviceMap.Lookup(5), nullptr);
    EXPECT_NE(g_DeviceMap.Lookup(6), nullptr);
    EXPECT_EQ(StoredNames(), (std::map<int, std::string>{{6, "serial"}}));
}

// Device 99 is registered but has no row, so it survives only if the reload fails to empty the map
// and the cache first.
TEST_F(DeviceRegistry, ReloadForgetsWhatWasReadFromDevices) {
    Row(12, 8, "Lobby");
    CDeviceRecord stale = NewRecord(99);
    RegisterDeviceRecord(&stale);
    ConfigStoreTestAccess::SetLoaded(g_TalonisConfigCache.Lookup(99)->bNetworkLoaded, 1);
    ASSERT_TRUE(ReloadDevices(0));
    EXPECT_EQ(g_DeviceMap.Lookup(99), nullptr);
    EXPECT_EQ(g_TalonisConfigCache.Lookup(99), nullptr);
    EXPECT_NE(g_DeviceMap.Lookup(12), nullptr);
}

TEST_F(DeviceRegistry, FailedLoadQueryShowsTheErrorAndLeavesTheMapsEmpty) {
    // Registered beforehand so that the empty maps at the end prove something: they are cleared
    // even though the query then fails.
    CDeviceRecord stale = NewRecord(99);
    RegisterDeviceRecord(&stale);
    RawDb(LocalPath()).Exec("DROP TABLE tb_localdevice");
    // The box waits with the device lock free for the background sessions.
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    probing.AnswerMessage(IDOK);
    EXPECT_FALSE(ReloadDevices(0));
    ASSERT_EQ(probing.Messages().size(), 1);
    EXPECT_TRUE(probing.Messages()[0].startsWith(QStringLiteral("Error:")))
        << probing.Messages()[0].toStdString();
    // The prompter notes for each box whether the device lock was free; a single true means one
    // box, shown after the lock was released.
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true});
    EXPECT_EQ(g_DeviceMap.GetCount(), 0);
    EXPECT_EQ(g_TalonisConfigCache.GetCount(), 0);
}

// Takes awkward texts and an address through insert, load and update, and checks both the raw
// columns and the loaded record.
TEST_F(DeviceRegistry, QuotesAndAddressesRoundTrip) {
    CDeviceRecord record = NewRecord(40, 6, kFamilyQLACon, kLinkTcp);
    // Unescaped, the first quote would end the SQL string early. Reading back the identical text
    // shows that it was stored as plain data.
    record.strName = QStringLiteral("O'Brien's door'); DROP TABLE tb_localdevice; --");
    record.strComPort = QStringLiteral("CO'M1");
    record.strDoor1Name = QStringLiteral("'front'");
    record.strDoor2Name = QStringLiteral("back''");
    record.nIPAddr = inet_addr("192.168.0.10");
    record.nIPPort = 4370;
    ASSERT_EQ(InsertLocalDevice(&record), 1);
    EXPECT_EQ(record.bNew, 0);
    RawDb db(LocalPath());
    EXPECT_EQ(db.Value("SELECT nIPAddr FROM tb_localdevice WHERE nDeviceID=40"),
              std::to_string(static_cast<int32_t>(0xC0A8000Au)));
    EXPECT_EQ(db.Value("SELECT strDoor1Name FROM tb_localdevice WHERE nDeviceID=40"), "'front'");

    ASSERT_TRUE(ReloadDevices(0));
    const CDeviceRecord* loaded = g_DeviceMap.Lookup(40);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->strName, record.strName);
    EXPECT_EQ(loaded->strComPort, record.strComPort);
    EXPECT_EQ(loaded->strDoor1Name, record.strDoor1Name);
    EXPECT_EQ(loaded->strDoor2Name, record.strDoor2Name);
    EXPECT_EQ(loaded->nIPAddr, inet_addr("192.168.0.10"));
    EXPECT_EQ(loaded->nIPPort, 4370);

    // Edits a copy, so the saved values come from the record passed in and not from the registered
    // one.
    CDeviceRecord changed;
    changed.CopyFrom(*loaded);
    changed.strName = QStringLiteral("it's renamed");
    changed.strDoor2Name = QStringLiteral("d'2");
    ASSERT_TRUE(SaveDeviceRecord(&changed));
    EXPECT_EQ(db.Value("SELECT strName || '|' || strDoor2Name FROM tb_localdevice WHERE nDeviceID=40"),
              "it's renamed|d'2");
    // Still one row: the save updated the existing row instead of adding another.
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_localdevice"), "1");
}

// A null record or one with bNew 0 returns 0 and leaves the table alone. With bNew 1 all older
// rows of the device are deleted before the new one is written, so both "first" and "second"
// disappear.
TEST_F(DeviceRegistry, InsertReplacesOlderRowsOfTheDeviceOnlyWhenNew) {
    Row(8, 7, "first");
    Row(8, 7, "second");
    CDeviceRecord record = NewRecord(8);
    record.bNew = 0;
    EXPECT_EQ(InsertLocalDevice(&record), 0);
    EXPECT_EQ(InsertLocalDevice(nullptr), 0);
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT COUNT(*) FROM tb_localdevice"), "2");
    record.bNew = 1;
    ASSERT_EQ(InsertLocalDevice(&record), 1);
    EXPECT_EQ(StoredNames(), (std::map<int, std::string>{{8, "device 8"}}));
    // m_pauses collects the waits between deletion attempts; it stays empty because the rows are
    // gone at the first check.
    EXPECT_TRUE(m_pauses.empty()) << "SQLite shows a deletion at once";
}

// Follows one undeletable row through the three operations that need the deletion: removing the
// row, unregistering the device and inserting a replacement.
TEST_F(DeviceRegistry, ARowThatStaysAfterTheRetriesFailsTheDeletion) {
    Row(8, 7, "stuck");
    CDeviceRecord loaded = NewRecord(8);
    RegisterDeviceRecord(&loaded);
    // RAISE(IGNORE) skips the deletion without reporting an error, so the failure can be noticed
    // only by looking for the row afterwards.
    RawDb(LocalPath())
        .Exec("CREATE TRIGGER keep BEFORE DELETE ON tb_localdevice BEGIN SELECT RAISE(IGNORE); END");

    EXPECT_EQ(DeleteLocalDeviceRow(8), 0);
    // Three waits of 1000 ms pass before the deletion gives up and returns 0.
    EXPECT_EQ(m_pauses, (std::vector<int>{1000, 1000, 1000}));

    // The row has to go before the map and cache entries do; otherwise a device would vanish from
    // the program and return with the next load.
    EXPECT_EQ(UnregisterDeviceRecord(g_DeviceMap.Lookup(8)), 0);
    EXPECT_NE(g_DeviceMap.Lookup(8), nullptr) << "the device stays registered";
    EXPECT_NE(g_TalonisConfigCache.Lookup(8), nullptr);

    CDeviceRecord replacement = NewRecord(8);
    m_prompter.AnswerMessage(IDOK);
    // The insert stops when the old row cannot be removed, so the table never holds both. It shows
    // a message, and bNew stays 1, which leaves the record marked as not stored.
    EXPECT_EQ(InsertLocalDevice(&replacement), 0);
    EXPECT_EQ(m_prompter.Messages().value(0), LoadString(kDataUpdateFailedString));
    EXPECT_EQ(replacement.bNew, 1);
    EXPECT_EQ(StoredNames(), (std::map<int, std::string>{{8, "stuck"}}));
}

// Uses one device of each family, so the removal from each of the four caches is exercised.
TEST_F(DeviceRegistry, UnregisteringRemovesRowsCacheEntryAndRecord) {
    ASSERT_TRUE(OpenMain());
    const struct {
        uint32_t id;
        int family;
    } devices[] = {{1, kFamilyModuleReader}, {2, kFamilyQLACon}, {3, kFamilyTalonis}, {5, kFamilyQL2Reader}};
    for (const auto& d : devices) {
        CDeviceRecord record = NewRecord(d.id, 7, d.family);
        // Inserted before it is registered, so the map receives a record whose bNew is already
        // cleared.
        ASSERT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
    }
    // Shares ID 3 with a local device, but its server link sends it to tb_device. Unregistering
    // the local device must not touch that row.
    CDeviceRecord server = NewRecord(3, 7, kFamilyTalonis, kLinkServer);
    ASSERT_TRUE(SaveDeviceRecord(&server));
    for (const auto& d : devices) {
        EXPECT_EQ(UnregisterDeviceRecord(g_DeviceMap.Lookup(int(d.id))), 1) << d.id;
    }
    EXPECT_EQ(g_DeviceMap.GetCount(), 0);
    // Counts cannot be negative, so a sum of 0 means that each cache is empty.
    EXPECT_EQ(g_MQReaderConfigCache.GetCount() + g_QLAConConfigCache.GetCount() +
                  g_TalonisConfigCache.GetCount() + g_QL2ConfigCache.GetCount(),
              0);
    EXPECT_TRUE(StoredNames().empty());
    EXPECT_EQ(RawDb(MainPath()).Value("SELECT COUNT(*) FROM tb_device"), "1") << "tb_device keeps its row";
    EXPECT_EQ(UnregisterDeviceRecord(nullptr), 0);
}

// The link decides the table: a record with kLinkServer goes to tb_device in the main database.
// The first save finds no row and inserts; the second finds it and updates, so one row with the
// later name remains.
TEST_F(DeviceRegistry, ServerDeviceSavedTwiceIsInsertedOnceAndUpdatedOnce) {
    ASSERT_TRUE(OpenMain());
    CDeviceRecord record = NewRecord(50, 16, kFamilyQL2Reader, kLinkServer);
    record.strName = QStringLiteral("gate 'A'");
    record.nIPAddr = inet_addr("192.168.0.10");
    ASSERT_TRUE(SaveDeviceRecord(&record));
    record.strName = QStringLiteral("gate 'B'");
    ASSERT_TRUE(SaveDeviceRecord(&record));
    RawDb main(MainPath());
    EXPECT_EQ(main.Rows("SELECT strName, nIPAddr, nCommType FROM tb_device"),
              (std::vector<std::vector<std::string>>{
                  {"gate 'B'", std::to_string(static_cast<int32_t>(0xC0A8000Au)), "6"}}));
    EXPECT_TRUE(StoredNames().empty()) << "only tb_device is written";
    EXPECT_TRUE(m_status.ids.empty());

    // Without the table the save must fail, return false and show the status message for 2000 ms.
    main.Exec("DROP TABLE tb_device");
    EXPECT_FALSE(SaveDeviceRecord(&record));
    EXPECT_EQ(m_status.shown, (std::vector<std::pair<int, int>>{{kSaveFailedString, 2000}}));
}

TEST_F(DeviceRegistry, FailedLocalSaveShowsTheStatusPopUp) {
    CDeviceRecord record = NewRecord(9);
    ASSERT_EQ(InsertLocalDevice(&record), 1);
    RawDb(LocalPath())
        .Exec("CREATE TRIGGER refuse BEFORE UPDATE ON tb_localdevice BEGIN SELECT RAISE(ABORT, 'no'); END");
    record.strName = QStringLiteral("renamed");
    EXPECT_FALSE(SaveDeviceRecord(&record));
    EXPECT_EQ(m_status.shown, (std::vector<std::pair<int, int>>{{kSaveFailedString, 2000}}));
    // The refused update leaves the earlier name in the row.
    EXPECT_EQ(StoredNames(), (std::map<int, std::string>{{9, "device 9"}}));
}

// A device whose insert fails is taken out of the map and its cache. Because 2 and 3 are
// neighbours, this also checks that removing one entry during the commit does not make it skip the
// next.
TEST_F(DeviceRegistry, CommitStoresEveryRecordAroundFailingInserts) {
    // Devices 2 and 3, side by side in the map, cannot be inserted; 4 already is.
    RawDb(LocalPath())
        .Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_localdevice WHEN NEW.nDeviceID IN (2, 3) "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u}) {
        CDeviceRecord record = NewRecord(id);
        if (id == 4) {
            // Stored in advance, so its bNew is already 0 and the commit has nothing to insert for
            // it.
            ASSERT_EQ(InsertLocalDevice(&record), 1);
        }
        RegisterDeviceRecord(&record);
    }
    // Each box waits with the device lock free for the background sessions.
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    // One answer for each refused device; the two expected boxes belong to 2 and 3.
    probing.AnswerMessage(IDOK);
    probing.AnswerMessage(IDOK);
    CommitNewDevices();
    EXPECT_EQ(probing.Messages().size(), 2);
    EXPECT_EQ(probing.lockFreeDuringBox, (std::vector<bool>{true, true}));
    EXPECT_EQ(StoredNames(), (std::map<int, std::string>{{1, "device 1"}, {4, "device 4"}, {5, "device 5"}}));
    std::vector<int> kept;
    g_DeviceMap.ForEach([&](int id, const CDeviceRecord& record) {
        kept.push_back(id);
        EXPECT_EQ(record.bNew, 0) << id;
    });
    // Devices 1 and 5 were inserted now and 4 beforehand; each kept record has bNew 0, so a second
    // commit would find nothing new.
    EXPECT_EQ(kept, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(g_TalonisConfigCache.GetCount(), 3);
}

// Registers a terminal and a reader, marks their cache entries as read, then registers both again.
// The read marks must go while the bytes themselves stay.
TEST_F(DeviceRegistry, RegisteringResetsTheLoadedFlagsOfAnEntry) {
    CDeviceRecord terminal = NewRecord(3);
    RegisterDeviceRecord(&terminal);
    CTalonisConfig* config = g_TalonisConfigCache.Lookup(3);
    ConfigStoreTestAccess::SetLoaded(config->bSysInfoLoaded, 1);
    ConfigStoreTestAccess::SetLoaded(config->bZoneLoaded, 1);
    ConfigStoreTestAccess::SetLoaded(config->bDoorLoaded, 1);
    ConfigStoreTestAccess::SetLoaded(config->bNetworkLoaded, 1);
    config->zone[0] = 1;

    CDeviceRecord reader = NewRecord(4, 2, kFamilyModuleReader);
    reader.bHasParent = 1;
    RegisterDeviceRecord(&reader);
    CMQReaderConfig* readerConfig = g_MQReaderConfigCache.Lookup(4);
    ConfigStoreTestAccess::SetLoaded(readerConfig->bModuleInfoLoaded, 1);
    readerConfig->nModuleType = 2;
    readerConfig->cardLayout[2] = 7;

    terminal.strName = QStringLiteral("again");
    ASSERT_EQ(RegisterDeviceRecord(&terminal), 1);
    reader.bHasParent = 0;
    ASSERT_EQ(RegisterDeviceRecord(&reader), 1);
    // Looked up again, because registering may have replaced the entry the earlier pointer
    // referred to.
    config = g_TalonisConfigCache.Lookup(3);
    // A changed record forgets everything read from the device, the forms' blocks too: the device
    // may no longer be the one that was read.
    EXPECT_EQ(config->bSysInfoLoaded + config->bZoneLoaded + config->bDoorLoaded + config->bNetworkLoaded, 0);
    EXPECT_EQ(config->zone[0], 1) << "the bytes stay; only their read state goes";
    readerConfig = g_MQReaderConfigCache.Lookup(4);
    EXPECT_EQ(readerConfig->bHasParent, 0);
    EXPECT_EQ(readerConfig->bModuleInfoLoaded, 0);
    // The module type returns to -1, meaning not known, while the card layout keeps its bytes.
    EXPECT_EQ(readerConfig->nModuleType, -1);
    EXPECT_EQ(readerConfig->cardLayout[2], 7);
    EXPECT_EQ(g_DeviceMap.Lookup(3)->strName, QStringLiteral("again"));
    EXPECT_EQ(RegisterDeviceRecord(nullptr), 0);
}

// The overload that takes a reference reaches the registry only through the installed hook. It
// works on the caller's record, whose bNew is cleared by the insert.
TEST_F(DeviceRegistry, TheUsbMemoryScanInsertsThroughTheHook) {
    InstallDeviceRegistryHooks();
    CDeviceRecord record = NewRecord(77, 7, kFamilyTalonis, kLinkUsbMemory);
    InsertLocalDevice(record);
    EXPECT_EQ(record.bNew, 0);
    EXPECT_EQ(StoredNames(), (std::map<int, std::string>{{77, "device 77"}}));
    // The hook is global, so it is removed for the tests that run after this one.
    InsertLocalDeviceHook() = nullptr;
}

// Needs no database, hence no fixture.
TEST(DeviceNames, DefaultNamesByType) {
    const struct {
        int type;
        int stringId; // 0: none
    } cases[] = {{2, 233}, {3, 233},  {6, 234},  {7, 235}, {8, 235},
                 {9, 235}, {16, 261}, {17, 261}, {1, 0},   {10, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultDeviceName(c.type), c.stringId ? LoadString(c.stringId) : QString()) << c.type;
        // If a string were missing from the table, both sides of the comparison above would be
        // empty and it would still pass; this check rules that out.
        EXPECT_FALSE(c.stringId && LoadString(c.stringId).isEmpty()) << c.stringId;
    }
    EXPECT_EQ(LoadedDeviceName(QStringLiteral("새 Talonis"), 12, 8), QStringLiteral("[12] 새 Talonis"));
    // The ID is added only when the name is the default of the given type. Type 16 has a different
    // default, so here the text counts as a chosen name.
    EXPECT_EQ(LoadedDeviceName(QStringLiteral("새 Talonis"), 12, 16), QStringLiteral("새 Talonis"));
    // Percent marks in a name must survive and not be taken for placeholders when the name is put
    // together.
    EXPECT_EQ(LoadedDeviceName(QStringLiteral("%1 %2"), 12, 8), QStringLiteral("%1 %2"));
}

} // namespace
