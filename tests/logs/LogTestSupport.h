// Shared set-up of the log tests: a private data folder with a fresh main database, empty device
// maps, a clean connection state, a scripted prompter, a recorder of the status pop-ups, a fixed
// clock, a sleeper that only records, and a host that stands for the log view's window.
#pragma once

#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "tests/common/ConfigCacheElements.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "core/db/AdoDatabase.h"
#include "frame/TimerSource.h"
#include "logs/loglist/LogList.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/RawDb.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace logtest {

// The status and progress pop-ups, in order.
struct PopupRecorder : IMainFrameSink {
    std::vector<int> status;   // string ids
    std::vector<int> progress; // percentages of ShowProgressById
    // Shared by ShowStatusMessage and ShowProgress, so an entry does not tell which of the two
    // calls made it.
    std::vector<QString> texts;
    int hides = 0;
    void ShowStatusMessageById(int id, int) override { status.push_back(id); }
    void ShowStatusMessage(const QString& text, int) override { texts.push_back(text); }
    void ShowProgressById(int, int percent) override { progress.push_back(percent); }
    void ShowProgress(const QString& text, int) override { texts.push_back(text); }
    void HidePopups() override { ++hides; }
    void HideSplash(int) override {}
    // Looks through all ids since the fixture was made; nothing is removed when the pop-ups are
    // hidden.
    bool Shown(int id) const { return std::find(status.begin(), status.end(), id) != status.end(); }
};

// The log view's window as the logic sees it.
struct FakeLogHost : ILogListHost {
    // The answer to IsLogViewCurrent; a test sets it to false to act as if another view were in
    // front.
    bool current = true;
    std::vector<int> states;      // ShowScheduleState calls
    std::vector<uint32_t> choose; // devices the dialog selects
    int answer = 1;               // 1 OK, 0 cancel
    int periodChoice = 0;
    std::vector<bool> periodRowShown;
    int dialogRuns = 0;
    // Tests set top and selected directly, in place of scrolling and clicking; the logic reads
    // them whenever it asks for the top row or the selection.
    int top = 0;
    std::vector<int> selected;
    QString statusText;
    int rowChanges = 0;

    bool IsLogViewCurrent() const override { return current; }
    void ShowScheduleState(int scheduled) override { states.push_back(scheduled); }
    // Plays the device dialog. The run and the presence of the period row are recorded before the
    // answer is looked at, so cancelled runs count as well. A cancel leaves the devices and the
    // period untouched.
    int SelectDevices(bool withPeriodRow, int& period) override {
        ++dialogRuns;
        periodRowShown.push_back(withPeriodRow);
        if (answer != 1) {
            return 0;
        }
        for (uint32_t id : choose) {
            // IDs without a record are skipped. The flag is only set here and never cleared, so a
            // device selected earlier stays selected.
            if (CDeviceRecord* r = g_DeviceMap.Lookup(int(id))) {
                r->bSelected = 1;
            }
        }
        // Without the period row the caller's value is left as it was.
        if (withPeriodRow) {
            period = periodChoice;
        }
        return 1;
    }
    void RowsChanged() override { ++rowChanges; }
    int TopRow() const override { return top; }
    std::vector<int> SelectedRows() const override { return selected; }
    void SetStatusText(const QString& text) override { statusText = text; }
    void SetBusyCursor(bool) override {}
    std::vector<std::string> groupCommands; // what the grid was told to do with its groups
    void CollapseAllGroups() override { groupCommands.push_back("collapse"); }
    void ExpandAllGroups() override { groupCommands.push_back("expand"); }
};

// Gives the simulator the same placeholder keys that SetUp hands to the SDK, so that both ends of
// a simulated link agree. Each key is copied as a fixed 32 bytes.
inline portavia::sim::SimulatorConfig SimKeys() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

// Much of the program's state is global, so SetUp and TearDown both reset it and no test depends
// on the one before. Tests act through logic, feed it through host, prompter and now, and read the
// results from the recorders, the global lists or the database.
class LogFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // If an assertion fails in SetUp, GoogleTest skips the test body but still runs TearDown,
        // which therefore has to cope with a half-finished set-up, for instance with logic still
        // null.
        ASSERT_TRUE(m_dir.isValid());
        // Has to come before the database is opened, because MainPath must lead into the private
        // folder.
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        MQ_CloseCommPort();
        MQ_CloseSocket();
        ClearMaps();
        ResetConnection();
        // A question without a scripted answer fails the test instead of passing unnoticed.
        prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
        SetSleeper([this](int ms) { pauses.push_back(ms); });
        // Reads now at each call, so a test can move the time by assigning to it.
        SetClock([this] { return now; });
        SetMainFrameSink(&popups);
        SetTemplateServices(&templates);
        ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(MainPath())));
        // Full rights by default; tests of restricted accounts lower them after SetUp.
        theApp.m_nViewAuthority = 0xFFFF;
        theApp.m_nManageAuthority = 0xFFFF;
        theApp.m_AdminData.strUserID = QStringLiteral("admin");
        theApp.LogStart = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
        theApp.LogEnd = QDateTime(QDate(2024, 3, 31), QTime(0, 0));
        // Created last, when the database, the sinks and the clock are in place.
        logic = std::make_unique<CLogListLogic>(host, timers);
    }
    void TearDown() override {
        // Destroyed first, while everything it may still use is in place.
        logic.reset();
        // Together with onUnexpected this makes the script exact: a missing question fails the
        // test just as an extra one does.
        EXPECT_TRUE(prompter.Exhausted()) << "answers left unused";
        MQ_CloseCommPort();
        MQ_CloseSocket();
        TQ_InitSDK();
        ClearMaps();
        ResetConnection();
        // These hooks are global but point to members of this fixture or capture it, so they are
        // withdrawn before it is destroyed.
        SetTemplateServices(nullptr);
        SetMainFrameSink(nullptr);
        SetSleeper(nullptr);
        SetClock(nullptr);
        // The file is closed before m_dir deletes the folder that holds it.
        g_MainDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    // Runs before and after each test. Maps that are not listed here must be emptied by the test
    // that fills them.
    static void ClearMaps() {
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        g_QL2ConfigCache.RemoveAll();
        g_MQReaderConfigCache.RemoveAll();
        g_QLAConConfigCache.RemoveAll();
    }
    static void ResetConnection() {
        const CDeviceSession session; // the link's device is written as a session does
        theApp.m_Connection = DefaultConnectionInfo();
        theApp.m_hSdk = -1;
        theApp.m_bConnected = 0;
        theApp.m_nCurrentRecordID = 0;
        theApp.m_nSavedDeviceID = 0;
        theApp.m_nSaveDepth = 0;
        theApp.m_strMountPoint->clear();
        theApp.m_bSlowLink = 0;
        theApp.m_bModuleLinkMoved = 0;
        theApp.m_closedHandles.clear();
    }

    static QString MainPath() { return GetProgramFilePath(QStringLiteral("PortaviaData.mdb")); }

    // A device record with a cache entry of its family.
    CDeviceRecord* AddDevice(uint32_t id, int family, int link, uint16_t port = 0) {
        CDeviceRecord record;
        record.nDeviceID = id;
        // The key equals the device ID, so tests can look a device up by its ID.
        record.nKeyID = int(id);
        record.nProtocol = family;
        record.nCommType = link;
        record.strBaudrate = QStringLiteral("115200");
        record.strComPort = QStringLiteral("COM1");
        record.nComPortNo = 0;
        // inet_addr returns the address in network byte order.
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.nDeviceType = family == kFamilyQL2Reader ? 16 : 7;
        g_DeviceMap.AddCopy(record);
        const int key = int(id);
        AddBlankConfigElement(id, family);
        // Returns the entry in the map rather than the local record, so changes made through the
        // pointer are seen by later lookups.
        return g_DeviceMap.Lookup(key);
    }

    // Rows of tb_reportslist as "device/event/user/source/tna/dtDateTime", in key order.
    std::vector<std::string> StoredRows() {
        // Opens the file by its path, apart from g_MainDatabase, so the result shows what was
        // really stored and not what the program holds in memory.
        RawDb db(MainPath(), false);
        std::vector<std::string> out;
        for (const auto& r : db.Rows("SELECT nDeviceID, nEvent, nUserID, nSource, nTNAEvent, dtDateTime FROM "
                                     "tb_reportslist ORDER BY strUniqueKey")) {
            out.push_back(r[0] + "/" + r[1] + "/" + r[2] + "/" + r[3] + "/" + r[4] + "/" + r[5]);
        }
        return out;
    }
    int StoredCount() {
        RawDb db(MainPath(), false);
        return std::stoi(db.Value("SELECT COUNT(*) FROM tb_reportslist"));
    }

    // Declared first and so destroyed last, after all members that might still use the folder.
    QTemporaryDir m_dir;
    CScriptedPrompter prompter;
    // Must follow prompter, whose address it takes; members are built in order of declaration and
    // destroyed in reverse.
    CScopedPrompter scoped{&prompter};
    PopupRecorder popups;
    ITemplateServices templates;
    std::vector<int> pauses;
    // Noon on a day inside the default period of March 2024.
    QDateTime now{QDate(2024, 3, 20), QTime(12, 0)};
    FakeLogHost host;
    CFakeTimerSource timers;
    // Built with references to host and timers, so it is declared after them and would be
    // destroyed before them even without TearDown.
    std::unique_ptr<CLogListLogic> logic;
};

} // namespace logtest
