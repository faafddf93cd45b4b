// The application object's services besides the start-up: live monitoring, the key-protection key,
// the server check, the zone wizard, the photo database and the administrator tool.
#include "AppTestSupport.h"

#include "core/AccessRecords.h"
#include "core/app/AdminTool.h"
#include "core/app/CommandLineLogin.h"
#include "core/app/AdminAccounts.h"

#include <QFile>

#include "portavia_sdk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include <sys/stat.h>

namespace {

using AppObjectTest = AppTest;

// Counts the worker's passes; a pass can be held until the test lets it go.
class PassRecorder {
  public:
    // Runs on the worker through the pollDeviceLogCaches hook. The pass is counted and announced
    // before it waits, so WaitForPasses() returns while the pass is still held. The wait gives up
    // m_lock, which lets the test call Hold() and Passes() meanwhile.
    void Pass() {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_passes;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !m_hold; });
    }
    // Returns false after 30 seconds, so a worker that makes no passes fails the test and does not
    // block it for good.
    bool WaitForPasses(int count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_passes >= count; });
    }
    int Passes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_passes;
    }
    // Hold(false) wakes a waiting pass. Hold(true) must come before the pass that is to hang, as
    // one that has already left its wait runs on.
    void Hold(bool hold) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hold = hold;
        m_changed.notify_all();
    }

  private:
    std::mutex m_lock;
    // Serves both directions, a new pass for the test and the release for the worker, hence
    // notify_all() at each change.
    std::condition_variable m_changed;
    int m_passes = 0;
    bool m_hold = false;
};

// The hooks record what monitoring does to the window: m_paneStates gets 1 for a start and 0 for a
// stop, m_rootSelections counts the stops, and m_recorder sees the worker's passes.
class MonitoringTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The hooks are set before InitInstance(), so nothing that the running application reports
        // goes past the recorders.
        AppFrameHooks().showMonitoringState = [this](int on) { m_paneStates.push_back(on); };
        AppFrameHooks().selectDeviceTreeRoot = [this] { ++m_rootSelections; };
        AppFrameHooks().pollDeviceLogCaches = [this] { m_recorder.Pass(); };
        ASSERT_EQ(theApp.InitInstance(), 1);
    }
    void TearDown() override {
        // A held pass must be let go first: a worker stuck in Pass() cannot end, and a join would
        // wait for it forever.
        m_recorder.Hold(false);
        AppTest::TearDown();
    }

    PassRecorder m_recorder;
    std::vector<int> m_paneStates;
    int m_rootSelections = 0;
};

TEST_F(MonitoringTest, OnlyMonitoringRightsStartIt) {
    struct Case {
        int view;
        int manage;
        bool starts;
    };
    // 512 counts only in the view mask and 256 only in the manage mask; the second and third case
    // put each into the other mask, where it starts nothing.
    const Case cases[] = {{0, 0, false}, {256, 0, false}, {0, 512, false}, {512, 0, true}, {0, 256, true}};
    for (const Case& c : cases) {
        // The stop of the case before may have added a 0, which would spoil the comparison below.
        m_paneStates.clear();
        theApp.m_nViewAuthority = c.view;
        theApp.m_nManageAuthority = c.manage;
        theApp.StartMonitoring();
        EXPECT_EQ(theApp.m_bMonitoring.load(), c.starts ? 1 : 0) << c.view << " " << c.manage;
        EXPECT_EQ(m_paneStates, c.starts ? std::vector<int>{1} : std::vector<int>{});
        theApp.StopMonitoring();
        EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
    }
    // Stopping always selects the device tree's root, also when nothing was on.
    EXPECT_EQ(m_rootSelections, 5);
}

TEST_F(MonitoringTest, PassesRunWhileOnAndNoneAfterTheStop) {
    // The stop's pauses last until the worker has left its pass, as real pauses would for a short
    // pass; the worker's own pauses cost nothing.
    const auto mainThread = std::this_thread::get_id();
    // Replaces the pauses by thread. The worker's only yield; those of the main thread spin until
    // the worker has left its pass, with an upper limit on the spins so that a hanging worker
    // cannot block the test.
    SetSleeper([mainThread](int) {
        if (std::this_thread::get_id() != mainThread) {
            std::this_thread::yield();
            return;
        }
        for (long spins = 0; theApp.m_bMonitorBusy && spins < 100000000; ++spins) {
            std::this_thread::yield();
        }
    });
    theApp.m_nManageAuthority = 256;
    theApp.StartMonitoring();
    theApp.StartMonitoring(); // already on: nothing more
    EXPECT_EQ(m_paneStates, std::vector<int>{1});
    ASSERT_TRUE(m_recorder.WaitForPasses(3));
    theApp.StopMonitoring();
    EXPECT_EQ(m_paneStates, (std::vector<int>{1, 0}));
    EXPECT_EQ(theApp.m_bMonitorBusy.load(), 0);
    // Read after the stop and compared again once the worker has been joined: had another pass
    // begun in between, the numbers would differ.
    const int passes = m_recorder.Passes();
    theApp.ExitInstance(); // joins the worker
    EXPECT_EQ(m_recorder.Passes(), passes);

    // The worker waits again after a stop: a new start brings new passes.
    CAdoDatabase::ResetProcessFlags();
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.m_nManageAuthority = 256;
    theApp.StartMonitoring();
    // The recorder keeps counting across the restart, so the old number is the base for the new
    // passes.
    ASSERT_TRUE(m_recorder.WaitForPasses(passes + 2));
}

TEST_F(MonitoringTest, StopWaitsAboutOneSecondForAPassThatHangs) {
    theApp.m_nViewAuthority = 512;
    // Set before the start, so that the very first pass hangs.
    m_recorder.Hold(true);
    theApp.StartMonitoring();
    // Makes sure that the worker is inside a pass; otherwise the stop might find nothing to wait
    // for.
    ASSERT_TRUE(m_recorder.WaitForPasses(1));
    // The stop waits on the clock (serving the window, where there is one): 1020 ms for the pass,
    // then 100 ms more, and no longer although the pass still hangs.
    const auto start = std::chrono::steady_clock::now();
    theApp.StopMonitoring();
    const auto took = std::chrono::steady_clock::now() - start;
    // 1120 is 1020 + 100. The upper limit of 3000 leaves room for a slow machine but still shows
    // that the stop gave up on the pass.
    EXPECT_GE(took, std::chrono::milliseconds(1120));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    // The pass is still held here, so after a stop that ran out of time a 0 does not mean that the
    // worker has left its pass.
    EXPECT_EQ(theApp.m_bMonitorBusy.load(), 0);
    m_recorder.Hold(false);
}

// StopMonitoring() is not called first: ExitInstance() must switch monitoring off and end the
// worker by itself.
TEST_F(MonitoringTest, ExitInstanceEndsTheWorkerWhileMonitoringIsOn) {
    theApp.m_nManageAuthority = 256;
    theApp.StartMonitoring();
    ASSERT_TRUE(m_recorder.WaitForPasses(2));
    theApp.ExitInstance(); // returns only once the worker has ended
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
}

TEST_F(MonitoringTest, EventSettingsGoToTheMonitoringView) {
    int selections = 0;
    AppFrameHooks().selectMonitorEvents = [&selections] { ++selections; };
    theApp.ShowMonitorEventSettings();
    EXPECT_EQ(selections, 1);
}

// Starts at 0 with a maximum of 1: the second Release() is refused and leaves the count at 1, so
// releases do not pile up.
TEST(MonitorSemaphoreTest, CountStaysWithinItsMaximum) {
    CMonitorSemaphore semaphore(0, 1);
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
    EXPECT_EQ(semaphore.Count(), 1);
    // Returns at once because the count is 1; at 0 it would block the test.
    semaphore.Wait();
    EXPECT_EQ(semaphore.Count(), 0);
}

// The key is taken only from a file with mode 0600; the same line under 0644 gives the default. A
// key of 34 characters does not fit before the '\0' at index 31 and also gives the default, not a
// shortened key.
TEST_F(AppObjectTest, KeyProtectionKeyComesFromAnOwnerOnlyFile) {
    const QString keyFile = m_dir.path() + QStringLiteral("/keyprotection.conf");
    struct Case {
        const char* content; // null: no setting
        unsigned mode;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, 0600, kDefaultKeyProtectionKey},
        {"# site key\nkey_protection_key = Site-Key-0123456789\n", 0600, "Site-Key-0123456789"},
        {"key_protection_key = Site-Key-0123456789\n", 0644, kDefaultKeyProtectionKey},
        {"key_protection_key = 0123456789012345678901234567890123\n", 0600, kDefaultKeyProtectionKey},
        {"other = x\n", 0600, kDefaultKeyProtectionKey},
    };
    for (const Case& c : cases) {
        auto settings = OpenSettingsFile();
        if (c.content) {
            QFile::remove(keyFile);
            QFile file(keyFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
            file.close();
            // Set explicitly, because the mode of a newly made file depends on the process's
            // umask.
            ASSERT_EQ(chmod(keyFile.toUtf8().constData(), c.mode), 0);
            settings->setValue(QStringLiteral("Portavia/KeyProtectionKeyFile"), keyFile);
        } else {
            settings->remove(QStringLiteral("Portavia/KeyProtectionKeyFile"));
        }
        // The settings object is still open, so sync() writes the change out before the key is
        // loaded.
        settings->sync();
        // Fills the buffer with a letter, so a load that wrote nothing or left out the closing
        // '\0' would show below.
        std::memset(theApp.m_szKeyProtectionKey, 'z', sizeof(theApp.m_szKeyProtectionKey));
        theApp.LoadKeyProtectionKey();
        EXPECT_STREQ(theApp.m_szKeyProtectionKey, c.expected) << (c.content ? c.content : "no setting");
        EXPECT_EQ(theApp.m_szKeyProtectionKey[31], '\0');
    }
}

// Result 2 stands for a failed check: after five pauses of 1000 ms the handle is set to -1.
TEST_F(AppObjectTest, FailedServerCheckClosesTheLinkAfterFivePauses) {
    TQ_InitSDK();
    theApp.m_hServer = 5; // no server link is open on it
    theApp.m_nServerInformation = 7;
    EXPECT_EQ(theApp.CheckServerConnection(), 2);
    EXPECT_EQ(theApp.m_hServer, -1);
    EXPECT_EQ(Sleeps(), (std::vector<int>{1000, 1000, 1000, 1000, 1000}));
    // The 7 was assigned to m_nServerInformation, and the 2 assigned to g_DatabaseKind next is
    // read back from that member: the three names show one shared value.
    EXPECT_EQ(g_ServerDatabaseKind, 7);
    g_DatabaseKind = 2;
    EXPECT_EQ(theApp.m_nServerInformation, 2);
}

// The wizard works on a copy, which EditZone() takes over only for the result 12325. Any result is
// passed on to the caller.
TEST_F(AppObjectTest, ZoneWizardChangesTheRecordOnlyWhenFinished) {
    CDeviceGroupData zone;
    zone.nGroupID = 3;
    zone.strName = QStringLiteral("lobby");
    int answer = 0;
    // The scripted wizard renames the copy each time, so whether the new name arrives depends on
    // EditZone() alone. The answer is captured by reference and can be changed between calls.
    AppDialogs().zoneWizard = [&answer](CDeviceGroupData& copy) {
        copy.strName = QStringLiteral("hall");
        return answer;
    };
    for (int result : {2, 12326}) {
        answer = result;
        EXPECT_EQ(theApp.EditZone(zone), result);
        EXPECT_EQ(zone.strName, QStringLiteral("lobby"));
    }
    answer = 12325;
    EXPECT_EQ(theApp.EditZone(zone), 12325);
    EXPECT_EQ(zone.strName, QStringLiteral("hall"));
    EXPECT_EQ(zone.nGroupID, 3);
}

TEST_F(AppObjectTest, SmallMembers) {
    // The two values differ, and one is negative, so swapped or clamped values would show.
    theApp.SetSiteKeyOptions(3, -4);
    int a = 0;
    int b = 0;
    theApp.GetSiteKeyOptions(a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -4);
    EXPECT_EQ(ModuleSecurityLevelNames[0], QStringLiteral("Quillet Default"));
    EXPECT_EQ(ModuleSecurityLevelNames[6], QStringLiteral("3/1,000,000"));
    EXPECT_EQ(ModuleSecurityLevelNames[11], QStringLiteral("1/100,000,000"));
    int abouts = 0;
    AppDialogs().about = [&abouts] { return ++abouts; };
    theApp.OnAppAbout();
    EXPECT_EQ(abouts, 1);
}

// Opening the main database does not create the photo file; the first OpenImageDatabase() does.
// The second one, after the close, finds the file already there.
TEST_F(AppObjectTest, PhotoDatabaseIsMadeWithItsFirstUse) {
    ASSERT_EQ(OpenMainDatabase(), 1);
    EXPECT_FALSE(QFile::exists(HomeFile("PortaviaUserImage.MDB")));
    theApp.OpenImageDatabase();
    EXPECT_TRUE(g_ImageDatabase.IsOpen());
    EXPECT_TRUE(QFile::exists(HomeFile("PortaviaUserImage.MDB")));
    theApp.CloseImageDatabase();
    EXPECT_FALSE(g_ImageDatabase.IsOpen());
    theApp.OpenImageDatabase();
    EXPECT_TRUE(g_ImageDatabase.IsOpen());
}

TEST_F(AppObjectTest, AdministratorToolAddsAMasterThatCanLogIn) {
    QString error;
    // The blank makes the ID unacceptable, and an empty password is refused as well. Both return 1
    // before any main database is created, as the missing file shows.
    EXPECT_EQ(AddMasterAdministrator(QStringLiteral("bad id"), QStringLiteral("pw"), &error), 1);
    EXPECT_EQ(AddMasterAdministrator(QStringLiteral("ops"), QString(), &error), 1);
    EXPECT_FALSE(QFile::exists(HomeFile("PortaviaData.mdb")));

    ASSERT_EQ(AddMasterAdministrator(QStringLiteral("ops"), QStringLiteral("s3cret"), &error), 0)
        << error.toStdString();
    EXPECT_TRUE(QFile::exists(HomeFile("Client.mdb")));
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT COUNT(*) FROM tb_adminprofile")[0][0], "2");
    // The first 14 characters are "pbkdf2-sha256$", which shows the form without the salt that
    // changes each time. The last column is profile 1, the master.
    auto admins = Rows(HomeFile("PortaviaData.mdb"),
                       "SELECT strUserID, substr(strPassword, 1, 14), bActive, nAuthority FROM tb_admin");
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(admins[0], (std::vector<std::string>{"ops", "pbkdf2-sha256$", "1", "1"}));
    EXPECT_EQ(TryLogin(QStringLiteral("ops"), QStringLiteral("s3cret")), 1);
    EXPECT_EQ(theApp.m_nManageAuthority, -1);
    EXPECT_EQ(TryLogin(QStringLiteral("ops"), QStringLiteral("S3cret")), 0);

    // A second ID is added beside the first; an existing one gets the new password.
    ASSERT_EQ(AddMasterAdministrator(QStringLiteral("관리2"), QStringLiteral("two"), &error), 0);
    ASSERT_EQ(AddMasterAdministrator(QStringLiteral("ops"), QStringLiteral("again"), &error), 0);
    // Three calls succeeded but there are two rows: the second call for "ops" changed his row and
    // added none.
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT COUNT(*) FROM tb_admin WHERE bActive=1")[0][0], "2");
    EXPECT_EQ(TryLogin(QStringLiteral("ops"), QStringLiteral("again")), 1);
    EXPECT_EQ(TryLogin(QStringLiteral("관리2"), QStringLiteral("two")), 1);
}

// A right password on the command line logs in without the dialog; a wrong one opens it, and the
// start-up can still succeed.
TEST_F(AppObjectTest, CommandLineLoginFallsBackToTheDialog) {
    QString error;
    ASSERT_EQ(AddMasterAdministrator(QStringLiteral("ops"), QStringLiteral("s3cret"), &error), 0);
    theApp.ExitInstance();
    CAdoDatabase::ResetProcessFlags();
    // Kept so that each case can begin with the plain scripted dialogs and not with the
    // command-line login of the case before.
    const CAppDialogs scripted = AppDialogs();
    struct Case {
        const char* password;
        // How often the login dialog must appear, counted in m_logins.
        int dialogs;
        int result;
    };
    for (const Case& c : {Case{"s3cret", 0, 1}, Case{"wrong", 1, 1}}) {
        AppDialogs() = scripted;
        m_logins = 0;
        UseCommandLineLogin(QStringLiteral("ops"), QString::fromUtf8(c.password));
        EXPECT_EQ(theApp.InitInstance(), c.result) << c.password;
        EXPECT_EQ(m_logins, c.dialogs) << c.password;
        theApp.ExitInstance();
        CAdoDatabase::ResetProcessFlags();
    }
    // Only the first login of a run is checked; a later one is the dialog's.
    AppDialogs() = scripted;
    UseCommandLineLogin(QStringLiteral("ops"), QStringLiteral("s3cret"));
    ASSERT_EQ(OpenMainDatabase(), 1);
    m_logins = 0;
    EXPECT_EQ(theApp.Login(), 1);
    // The credentials were used up by the first call, so this one opens the dialog, the only one
    // counted.
    EXPECT_EQ(theApp.Login(), 1);
    EXPECT_EQ(m_logins, 1);
}

} // namespace
