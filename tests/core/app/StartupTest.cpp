// The program's start-up: the order of its steps, what each failure shows and whether the program
// goes on, the administrator set-up and the access-model options.
#include "AppTestSupport.h"

#include "core/app/SingleInstance.h"
#include "core/app/TemplateOptions.h"

#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "lan/LanSettings.h"
#include "server/ServerSettings.h"
#include "tests/common/FileRightsHonoured.h"
#include "transport/Transports.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Text(int id) {
    return LoadString(id);
}

// One row of the start-up table: what is in place beforehand, how the two dialogs are answered,
// and what the start must then return, show and ask.
struct StartCase {
    const char* name;
    std::function<void(const QString& home)> prepare; // files placed before the start
    int registerAnswer;
    int loginAnswer;
    QStringList arguments;
    int expectedResult;
    // Compared with StartExitCode when InitInstance returns 0, and also with what ExitInstance
    // returns in that case.
    int expectedExitCode; // when the start ends
    int expectedWindow;   // when it goes on
    int expectedRegistrations;
    int expectedLogins;
    // The value of m_bDatabaseReady at the moment the login opens; it is not compared when no
    // login is expected.
    int expectedReadyAtLogin;
    std::vector<int> expectedMessages; // string ids, in order (0: any text from the database layer)
};

// A failed ASSERT leaves this helper alone, so the caller runs on although the test is already
// marked as failed. The file is closed when the QFile goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds a main database that holds nothing but a version, 20991231. The start must refuse it with
// a message from the database layer and never reach the registration or the login.
void MakeNewerMainDatabase(const QString& home) {
    AppTest::Rows(home + QStringLiteral("/PortaviaData.mdb"),
                  "CREATE TABLE tb_databaseversion (nVersion LONG INTEGER NOT NULL, PRIMARY KEY (nVersion))");
    AppTest::Rows(home + QStringLiteral("/PortaviaData.mdb"),
                  "INSERT INTO tb_databaseversion VALUES (20991231)");
}

class StartupTableTest : public AppTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupTableTest, StartsAsTheStepsSay) {
    const StartCase& c = GetParam();
    // The folder is made here just for the cases that put files in it; in the others the start-up
    // has to make it itself.
    if (c.prepare) {
        QDir().mkpath(m_home);
        c.prepare(m_home);
    }
    m_registerAnswer = c.registerAnswer;
    m_loginAnswer = c.loginAnswer;
    // One answer is queued for each expected message, so a further question has no answer waiting
    // and is reported as unexpected.
    for (size_t i = 0; i < c.expectedMessages.size(); ++i) {
        m_prompter.AnswerMessage(IDOK);
    }

    int windows = 0;
    // Stands in for the real main window and counts the calls, so the test can tell a start with a
    // window from an automation start, which goes on without one.
    AppFrameHooks().createMainWindow = [&windows] {
        ++windows;
        return true;
    };

    const int result = theApp.InitInstance(c.arguments);

    EXPECT_EQ(result, c.expectedResult);
    if (result == 0) {
        EXPECT_EQ(theApp.StartExitCode(), c.expectedExitCode);
    } else {
        EXPECT_EQ(theApp.MainWindowWanted(), c.expectedWindow);
    }
    EXPECT_EQ(windows, result ? c.expectedWindow : 0);
    EXPECT_EQ(m_registrations, c.expectedRegistrations);
    EXPECT_EQ(m_logins, c.expectedLogins);
    if (c.expectedLogins > 0) {
        EXPECT_EQ(m_readyAtLogin, c.expectedReadyAtLogin);
    }
    const QStringList shown = m_prompter.Messages();
    // An ASSERT, because the loop below indexes the shown messages by the expected ones and would
    // run past the end of a shorter list.
    ASSERT_EQ(shown.size(), qsizetype(c.expectedMessages.size()))
        << shown.join(QLatin1Char('|')).toStdString();
    for (size_t i = 0; i < c.expectedMessages.size(); ++i) {
        if (c.expectedMessages[i] != 0) {
            EXPECT_EQ(shown[qsizetype(i)], Text(c.expectedMessages[i])) << i;
        }
    }
    // TearDown calls ExitInstance again, so a second call after the end must do no harm.
    EXPECT_EQ(theApp.ExitInstance(), result ? 0 : c.expectedExitCode);
}

// The values follow the order of StartCase. RegistrationCancelled, for example, reads:
// registration answered with IDCANCEL, login with IDOK, no arguments, result 1, exit code 0, one
// window, one registration, one login, database not ready at the login, and message 2145. So a
// cancelled registration does not end the start, while a cancelled login does, with
// kExitCancelled.
const StartCase kStartCases[] = {
    {"FreshFolder", nullptr, IDOK, IDOK, {}, 1, 0, 1, 1, 1, 1, {}},
    {"RegistrationCancelled", nullptr, IDCANCEL, IDOK, {}, 1, 0, 1, 1, 1, 0, {2145}},
    {"UnreadableLocalDatabase",
     [](const QString& home) { WriteFile(home + QStringLiteral("/Client.mdb"), QByteArray(4096, 'x')); },
     IDOK,
     IDOK,
     {},
     0,
     CPortaviaApp::kExitFailed,
     0,
     0,
     0,
     0,
     {0}},
    {"MainDatabaseNewerThanKnown",
     MakeNewerMainDatabase,
     IDOK,
     IDOK,
     {},
     0,
     CPortaviaApp::kExitFailed,
     0,
     0,
     0,
     0,
     {0}},
    {"LoginCancelled", nullptr, IDOK, IDCANCEL, {}, 0, CPortaviaApp::kExitCancelled, 0, 1, 1, 1, {}},
    {"Embedding", nullptr, IDOK, IDOK, {QStringLiteral("/Embedding")}, 1, 0, 0, 1, 1, 1, {}},
    {"AutomationWithDash", nullptr, IDOK, IDOK, {QStringLiteral("-Automation")}, 1, 0, 0, 1, 1, 1, {}},
    {"AutomationSwitchLoginCancelled",
     nullptr,
     IDOK,
     IDCANCEL,
     {QStringLiteral("/Automation")},
     0,
     CPortaviaApp::kExitCancelled,
     0,
     1,
     1,
     1,
     {}},
};

// The case name becomes part of the test's name, where googletest accepts just letters, digits and
// underscores; hence names without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, StartupTableTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

using StartupTest = AppTest;

// Follows one folder through two starts: the first has to fill it, the second has to leave the
// profiles and the administrator as they are.
TEST_F(StartupTest, FirstStartMakesAPrivateFolderWithBothDatabasesAndTheAdministrator) {
    ASSERT_EQ(theApp.InitInstance(), 1);
    struct stat info {};
    ASSERT_EQ(stat(m_home.toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFile::exists(HomeFile("Client.mdb")));
    EXPECT_TRUE(QFile::exists(HomeFile("PortaviaData.mdb")));
    EXPECT_FALSE(QFile::exists(HomeFile("PortaviaUserImage.MDB"))); // made with its first use
    EXPECT_EQ(theApp.m_bDatabaseReady, 1);
    EXPECT_EQ(theApp.m_strImageConnectionString, MakeConnectionString(HomeFile("PortaviaUserImage.MDB")));
    EXPECT_FALSE(theApp.m_strVersion.isEmpty());
    EXPECT_TRUE(theApp.m_strVersionFull.startsWith(theApp.m_strVersion + QLatin1Char('.')));
    // ASSERT rather than EXPECT, so a wrong default stops the test at the first event instead of
    // reporting one failure for each.
    for (int i = 0; i < kMonitorEventCount; ++i) {
        ASSERT_EQ(g_EventShowFlags[i], 1);
        ASSERT_EQ(g_EventShowFlags2[i], 1);
    }
    // The program is ended before its database is read from outside through a connection of the
    // test's own.
    theApp.ExitInstance();

    const auto profiles =
        Rows(HomeFile("PortaviaData.mdb"),
             "SELECT nIndex, strAdminProfile, nViewAuthority, nManageAuthority, bMaster FROM "
             "tb_adminprofile ORDER BY nIndex");
    ASSERT_EQ(profiles.size(), 2u);
    // The value -1 has all bits set and so grants whatever mask is asked for. The first profile
    // has it for both rights and carries the master mark; the second may view everything but
    // manage nothing.
    EXPECT_EQ(profiles[0], (std::vector<std::string>{"1", Text(30050).toStdString(), "-1", "-1", "1"}));
    EXPECT_EQ(profiles[1], (std::vector<std::string>{"2", Text(30052).toStdString(), "-1", "0", "0"}));
    const auto admins = Rows(HomeFile("PortaviaData.mdb"),
                             "SELECT strUserID, strPassword, bAdmin, bActive, nAuthority FROM tb_admin");
    ASSERT_EQ(admins.size(), 1u);
    // The last value, nAuthority, is the nIndex of the administrator's profile: 1, the master
    // profile checked above.
    EXPECT_EQ(admins[0], (std::vector<std::string>{"admin", "stored-password", "1", "1", "1"}));

    // A second start adds nothing and asks for no registration.
    CAdoDatabase::ResetProcessFlags();
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.ExitInstance();
    // The count still holds the registration of the first start; a second one would make it 2.
    EXPECT_EQ(m_registrations, 1);
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT COUNT(*) FROM tb_adminprofile")[0][0], "2");
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT COUNT(*) FROM tb_admin")[0][0], "1");
}

TEST_F(StartupTest, AMainWindowThatCannotBeMadeEndsTheStart) {
    AppFrameHooks().createMainWindow = [] { return false; };
    EXPECT_EQ(theApp.InitInstance(), 0);
    EXPECT_EQ(theApp.StartExitCode(), CPortaviaApp::kExitFailed);
    // The login was already answered when the window failed, which shows that the window is made
    // after it.
    EXPECT_EQ(m_logins, 1);
}

// Two starts with a cancelled registration, then one that is accepted, all on the same folder. The
// database counts as not ready until an administrator is stored.
TEST_F(StartupTest, RegistrationIsAskedAtEveryStartUntilAnAdministratorExists) {
    m_registerAnswer = IDCANCEL;
    for (int start = 1; start <= 2; ++start) {
        // Each cancelled registration brings up one message, so an answer is needed in every
        // round.
        m_prompter.AnswerMessage(IDOK);
        ASSERT_EQ(theApp.InitInstance(), 1);
        EXPECT_EQ(m_readyAtLogin, 0);
        theApp.ExitInstance();
        // The starts share one test process, while real ones would not, so the process-wide flags
        // are put back between them as SetUp does.
        CAdoDatabase::ResetProcessFlags();
        EXPECT_EQ(m_registrations, start);
    }
    m_registerAnswer = IDOK;
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_EQ(m_readyAtLogin, 1);
    // Two cancelled registrations and the accepted one.
    EXPECT_EQ(m_registrations, 3);
}

TEST_F(StartupTest, InactiveAdministratorsDoNotCount) {
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.ExitInstance();
    // The row stays in the table but is no longer active, so the next start has to look at bActive
    // and not merely count rows.
    Rows(HomeFile("PortaviaData.mdb"), "UPDATE tb_admin SET bActive = 0");
    CAdoDatabase::ResetProcessFlags();
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_EQ(m_registrations, 2);
}

TEST_F(StartupTest, WithoutAMasterMarkTheFirstAdministratorGetsTheLowestFullProfile) {
    ASSERT_EQ(OpenMainDatabase(), 1);
    // In the new table the rows get the indexes 1, 2 and 3. Row a has the master mark but not full
    // rights; b and c have full rights (-1, -1) but no mark. No row has both, so the choice falls
    // to the lowest full one, b.
    Rows(HomeFile("PortaviaData.mdb"),
         "INSERT INTO tb_adminprofile (strAdminProfile, nViewAuthority, nManageAuthority, bMaster) VALUES "
         "('a', 5, 5, 1), ('b', -1, -1, 0), ('c', -1, -1, 0)");
    // Called directly on the opened main database, without a whole start, so the profiles above
    // are in place before the administrator is made.
    ASSERT_EQ(theApp.EnsureAdministrators(), 1);
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT nAuthority FROM tb_admin")[0][0], "2");
    // No second master profile was added: the full profiles existed.
    EXPECT_EQ(
        Rows(HomeFile("PortaviaData.mdb"),
             "SELECT COUNT(*) FROM tb_adminprofile WHERE nViewAuthority=-1 AND nManageAuthority=-1")[0][0],
        "2");
}

TEST_F(StartupTest, ValuesReachTheDatabaseAsTheyAre) {
    // Pasted into an SQL text, the apostrophe would end the literal after the o and break the
    // statement, so the name has to reach the database as a value.
    m_registerId = QStringLiteral("o'brien");
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT strUserID FROM tb_admin")[0][0], "o'brien");
}

TEST_F(StartupTest, ASecondStartEndsWithoutTouchingAnything) {
    QDir().mkpath(m_home);
    // The test holds the folder's lock through an object of its own, in the role of the program
    // that is already running.
    CSingleInstance running(m_home);
    ASSERT_TRUE(running.TryAcquire());
    // The running program is in its login: nobody answers on its socket yet.
    EXPECT_EQ(theApp.InitInstance(), 0);
    // Finding a running program is no failure: the start returns 0, but the exit code is 0 too,
    // unlike kExitFailed for a folder that cannot be locked.
    EXPECT_EQ(theApp.StartExitCode(), 0);
    EXPECT_EQ(m_logins, 0);
    EXPECT_FALSE(QFile::exists(HomeFile("Client.mdb")));
    running.Release();
    // Once the lock is released the same application object starts normally, so the refused start
    // left nothing behind that blocks a later one.
    EXPECT_EQ(theApp.InitInstance(), 1);
}

// A data folder that cannot take the lock file (read-only here; a full disk fails the same way) is
// no second program: the start-up says which folder and why, touches nothing and ends with the
// failure code.
TEST_F(StartupTest, AFolderThatCannotTakeTheLockFileEndsTheStartWithAFailure) {
    // The folder has to exist before its mode is changed. Mode 0500 lets the owner list and enter
    // it but create nothing inside, so the lock file cannot be made.
    QDir().mkpath(m_home);
    const QByteArray home = QFile::encodeName(m_home);
    ASSERT_EQ(::chmod(home.constData(), 0500), 0);
    m_prompter.AnswerMessage(IDOK);
    int result = -1;
    {
        // File modes do not hold root back, so a run as root would not meet the failure. The start
        // therefore runs within this object's scope, and the folder's mode is put back after it
        // has ended.
        FileRightsHonoured plainUser;
        result = theApp.InitInstance();
    }
    ::chmod(home.constData(), 0700);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(theApp.StartExitCode(), CPortaviaApp::kExitFailed);
    EXPECT_EQ(m_logins, 0);
    // The text names the folder and the system's own words for EACCES, so the user learns the
    // cause and is not told of a second program.
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{Text(62770).arg(m_home, QString::fromLocal8Bit(std::strerror(EACCES)))})
        << m_prompter.Messages().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFile::exists(HomeFile("Client.mdb")));
    EXPECT_EQ(theApp.ExitInstance(), CPortaviaApp::kExitFailed);
}

// A main database that opens for reading only (its file's mode): the start-up says so before the
// login, and goes on.
TEST_F(StartupTest, AReadOnlyMainDatabaseIsToldAtTheStart) {
    // A normal first start makes the database, complete with its administrator; the file is then
    // reduced to reading, so the second start needs no registration that it could not store.
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.ExitInstance();
    CAdoDatabase::ResetProcessFlags();
    const QByteArray main = QFile::encodeName(HomeFile("PortaviaData.mdb"));
    ASSERT_EQ(::chmod(main.constData(), 0400), 0);
    m_prompter.AnswerMessage(IDOK);
    int result = -1;
    int readyAtLogin = -1;
    // Replaces the login of SetUp, so m_logins and m_readyAtLogin do not count this start. It
    // refers to local variables and must not be called after the test's body; TearDown puts the
    // saved dialogs back.
    AppDialogs().login = [&] {
        readyAtLogin = theApp.m_bDatabaseReady;
        EXPECT_EQ(m_prompter.Messages().size(), 1); // told before the login
        return IDOK;
    };
    {
        FileRightsHonoured plainUser;
        result = theApp.InitInstance();
        // The program also ends within the scope, so closing the databases happens under the same
        // rights as opening them.
        theApp.ExitInstance();
    }
    ::chmod(main.constData(), 0600);
    EXPECT_EQ(result, 1);
    // A main database that can only be read still counts as ready: the notice is a warning and the
    // login goes ahead.
    EXPECT_EQ(readyAtLogin, 1);
    EXPECT_EQ(m_prompter.Messages(), QStringList{Text(62771).arg(HomeFile("PortaviaData.mdb"))});
    EXPECT_EQ(m_prompter.asked[0].style & MB_ICONMASK, unsigned(MB_ICONWARNING));
}

// Every database of the data folder, the image database once it has been made: the start-up
// refuses the folder when one belongs to another user (naming it), turns one that everybody may read
// into its owner's 0600, and tells in one notice, before the login, each one it can only read.
struct DatabaseFileCase {
    const char* name;
    // All of these are put into the state together, before one start.
    std::vector<const char*> files;
    // ReadOnly is mode 0400, ReadableByAll is 0444, and AnotherUsers is another owner with mode
    // 0644.
    enum { ReadOnly, ReadableByAll, AnotherUsers } state;
};

class StartupDatabaseFileTest : public AppTest, public ::testing::WithParamInterface<DatabaseFileCase> {};

// Makes the databases with a first start, changes the listed files, starts again and compares the
// result, the messages and the modes afterwards with what the state calls for.
TEST_P(StartupDatabaseFileTest, IsCheckedAtTheStart) {
    const DatabaseFileCase& c = GetParam();
    // Giving a file away needs root; without it the case is skipped rather than failed.
    if (c.state == DatabaseFileCase::AnotherUsers && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.OpenImageDatabase(); // a photo was stored once
    // The image database is made with its first use, so without this step the cases that change
    // its file would find none.
    ASSERT_TRUE(g_ImageDatabase.IsOpen());
    theApp.ExitInstance();
    CAdoDatabase::ResetProcessFlags();
    QStringList paths;
    for (const char* file : c.files) {
        const QByteArray path = QFile::encodeName(HomeFile(file));
        paths << HomeFile(file);
        if (c.state == DatabaseFileCase::AnotherUsers) {
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(path.constData(), 0644), 0);
        } else {
            // Both modes lack the owner's write bit; they differ in the bits for others. 0400 is
            // taken as the owner's wish and kept, while 0444 is open to others and is turned into
            // 0600, which also makes it writable, so no notice follows.
            ASSERT_EQ(::chmod(path.constData(), c.state == DatabaseFileCase::ReadOnly ? 0400 : 0444), 0);
        }
    }
    // One answer is enough for each state, since several read-only files share one notice. For
    // ReadableByAll it stays unused.
    m_prompter.AnswerMessage(IDOK);
    // The first start already counted a login; from here on the count belongs to the second start.
    m_logins = 0;
    int messagesAtLogin = -1;
    AppDialogs().login = [&] {
        ++m_logins;
        messagesAtLogin = int(m_prompter.Messages().size());
        return IDOK;
    };
    int result = -1;
    {
        FileRightsHonoured plainUser;
        result = theApp.InitInstance();
        theApp.ExitInstance();
    }
    // The modes are noted before the files are given back to the user with 0600, as that would
    // hide what the start did to them.
    std::vector<mode_t> modes;
    for (const char* file : c.files) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(HomeFile(file)).constData(), &info), 0);
        modes.push_back(info.st_mode & 07777);
        ::chown(QFile::encodeName(HomeFile(file)).constData(), ::geteuid(), ::getegid());
        ::chmod(QFile::encodeName(HomeFile(file)).constData(), 0600);
    }
    switch (c.state) {
    case DatabaseFileCase::ReadOnly:
        EXPECT_EQ(result, 1);
        // The paths stand in one message, joined by ", " in the order of the case's files.
        // AllReadOnly thus expects a single box with three paths.
        EXPECT_EQ(m_prompter.Messages(), QStringList{Text(62771).arg(paths.join(QStringLiteral(", ")))});
        EXPECT_EQ(messagesAtLogin, 1) << "told before the login";
        EXPECT_EQ(modes, std::vector<mode_t>(c.files.size(), 0400)) << "a file its owner keeps for reading";
        break;
    case DatabaseFileCase::ReadableByAll:
        EXPECT_EQ(result, 1);
        EXPECT_EQ(m_prompter.Messages(), QStringList());
        EXPECT_EQ(modes, std::vector<mode_t>(c.files.size(), 0600));
        break;
    case DatabaseFileCase::AnotherUsers:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(theApp.StartExitCode(), CPortaviaApp::kExitFailed);
        // The refusal names the folder with a closing slash and then, as its reason, the file by
        // its bare name. Using the first file is enough because the cases with this state list one
        // each.
        EXPECT_EQ(m_prompter.Messages(),
                  QStringList{Text(69704).arg(m_home + QLatin1Char('/'), Text(69712).arg(c.files[0]))});
        EXPECT_EQ(m_logins, 0);
        EXPECT_EQ(modes, std::vector<mode_t>(c.files.size(), 0644)) << "another user's file is left alone";
        break;
    }
}

// Each database is tried alone in each state, so a check that leaves one out fails a case bearing
// its name. AllReadOnly adds the joined notice.
const DatabaseFileCase kDatabaseFileCases[] = {
    {"LocalReadOnly", {"Client.mdb"}, DatabaseFileCase::ReadOnly},
    {"MainReadOnly", {"PortaviaData.mdb"}, DatabaseFileCase::ReadOnly},
    {"ImageReadOnly", {"PortaviaUserImage.MDB"}, DatabaseFileCase::ReadOnly},
    {"AllReadOnly", {"Client.mdb", "PortaviaData.mdb", "PortaviaUserImage.MDB"}, DatabaseFileCase::ReadOnly},
    {"LocalReadableByAll", {"Client.mdb"}, DatabaseFileCase::ReadableByAll},
    {"MainReadableByAll", {"PortaviaData.mdb"}, DatabaseFileCase::ReadableByAll},
    {"ImageReadableByAll", {"PortaviaUserImage.MDB"}, DatabaseFileCase::ReadableByAll},
    {"LocalOfAnotherUser", {"Client.mdb"}, DatabaseFileCase::AnotherUsers},
    {"MainOfAnotherUser", {"PortaviaData.mdb"}, DatabaseFileCase::AnotherUsers},
    {"ImageOfAnotherUser", {"PortaviaUserImage.MDB"}, DatabaseFileCase::AnotherUsers},
};

INSTANTIATE_TEST_SUITE_P(Files, StartupDatabaseFileTest, ::testing::ValuesIn(kDatabaseFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A database of the data folder that is a link, or is no usable database: a link stands for its
// target, which must be a regular file of the user alone (else the folder is refused, naming the
// link, and nothing outside it is made or changed); a database that cannot be used ends the start
// with one box that names the file and the cause.
struct DatabaseLinkCase {
    // Names the case in the test's output.
    const char* name;
    const char* file; // the database the case is about
    enum {
        LinkToOwnPrivateFile,
        LinkToAnotherUsersFile,
        LinkToFileAllMayWrite,
        LinkToNothing,
        Fifo,
        NotADatabase,
        Truncated,
    } state;
};

// Takes its folder, prompter and dialogs from AppTest; the case says which database is replaced
// and by what.
class StartupDatabaseLinkTest : public AppTest, public ::testing::WithParamInterface<DatabaseLinkCase> {};

// The first start makes complete databases, one of them is then swapped for what the case
// describes, and the second start must either use it or end with one message that names it.
TEST_P(StartupDatabaseLinkTest, IsUsedOnlyWhenItIsTheUsersOwnDatabase) {
    const DatabaseLinkCase& c = GetParam();
    if (c.state == DatabaseLinkCase::LinkToAnotherUsersFile && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    // A first start made every database; the case then puts the file in place.
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.OpenImageDatabase();
    theApp.ExitInstance();
    CAdoDatabase::ResetProcessFlags();
    // The path inside the data folder, where the link, pipe or damaged file goes; the link's
    // target lies beside the folder, within the same temporary folder.
    const QString path = HomeFile(c.file);
    const QByteArray native = QFile::encodeName(path);
    const QString outside = m_dir.filePath(QStringLiteral("elsewhere.mdb"));
    const QByteArray outsideNative = QFile::encodeName(outside);
    switch (c.state) {
    case DatabaseLinkCase::LinkToOwnPrivateFile:
    case DatabaseLinkCase::LinkToAnotherUsersFile:
    case DatabaseLinkCase::LinkToFileAllMayWrite:
        // The real database moves out and a link takes its place. The target is still a complete
        // database, so a refusal can come only from its owner or its mode, not from its content.
        ASSERT_EQ(::rename(native.constData(), outsideNative.constData()), 0);
        ASSERT_EQ(::symlink(outsideNative.constData(), native.constData()), 0);
        // Mode 0666 alone would be a reason to refuse as well, but the expected text is the one
        // about the owner: with both faults present, the owner is what the user is told.
        if (c.state == DatabaseLinkCase::LinkToAnotherUsersFile) {
            ASSERT_EQ(::chown(outsideNative.constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(outsideNative.constData(), 0666), 0);
        } else {
            ASSERT_EQ(::chmod(outsideNative.constData(),
                              c.state == DatabaseLinkCase::LinkToOwnPrivateFile ? 0600 : 0666),
                      0);
        }
        break;
    case DatabaseLinkCase::LinkToNothing:
        // The target is never made, so the link leads nowhere. Opening such a path with leave to
        // create would make a file at the target, outside the folder.
        ASSERT_EQ(::unlink(native.constData()), 0);
        ASSERT_EQ(::symlink(outsideNative.constData(), native.constData()), 0);
        break;
    case DatabaseLinkCase::Fifo:
        // The pipe belongs to the user and has mode 0600, so neither owner nor mode gives a reason
        // to turn it down; its kind alone does.
        ASSERT_EQ(::unlink(native.constData()), 0);
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        break;
    case DatabaseLinkCase::NotADatabase:
        ASSERT_EQ(::unlink(native.constData()), 0);
        // 4096 bytes of x: a regular, non-empty file without the header that SQLite looks for.
        WriteFile(path, QByteArray(4096, 'x'));
        break;
    case DatabaseLinkCase::Truncated:
        ASSERT_TRUE(QFile::resize(path, 1000)); // the header stays, the pages it counts are gone
        break;
    }
    // Starts as zeros and stays so when there is no outside file; it is compared only in the case
    // of another user's file, where there is one.
    struct stat before {};
    ::stat(outsideNative.constData(), &before);
    // More answers than any case should need. A surplus box then gets an answer and shows up in
    // the comparison of the messages, where its text can be read.
    for (int i = 0; i < 4; ++i) {
        m_prompter.AnswerMessage(IDOK);
    }
    m_logins = 0;
    int result = -1;
    {
        FileRightsHonoured plainUser;
        result = theApp.InitInstance();
        theApp.ExitInstance();
    }
    const QStringList shown = m_prompter.Messages();
    // The two-value form of arg replaces both markers in one pass, so the "%1" given as the second
    // value stays in the text. Each case below fills it with its own reason.
    const QString refused = Text(69704).arg(m_home + QLatin1Char('/'), QStringLiteral("%1"));
    struct stat after {};
    const bool outsideExists = ::stat(outsideNative.constData(), &after) == 0;
    switch (c.state) {
    case DatabaseLinkCase::LinkToOwnPrivateFile:
        // A link to the user's own file of mode 0600 is as good as the file itself: the start goes
        // on without a message.
        EXPECT_EQ(result, 1) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(shown, QStringList());
        break;
    case DatabaseLinkCase::LinkToAnotherUsersFile:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(shown, QStringList{refused.arg(Text(69712).arg(QLatin1String(c.file)))});
        EXPECT_EQ(m_logins, 0);
        EXPECT_EQ(after.st_mode & 07777, 0666u) << "another user's file is left alone";
        // Changing the content would also move the file's modification time, so this looks for a
        // write that leaves the mode as it was.
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        break;
    case DatabaseLinkCase::LinkToFileAllMayWrite:
        EXPECT_EQ(result, 0);
        // The owner is right here, so the reason is a different text from the one for another
        // user's file.
        EXPECT_EQ(shown, QStringList{refused.arg(Text(75300).arg(QLatin1String(c.file)))});
        EXPECT_EQ(m_logins, 0);
        EXPECT_EQ(after.st_mode & 07777, 0666u) << "nothing outside the folder is changed";
        break;
    case DatabaseLinkCase::LinkToNothing:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(shown, QStringList{refused.arg(Text(74613).arg(QLatin1String(c.file)))});
        // The target did not exist before the start and must still be missing after it.
        EXPECT_FALSE(outsideExists) << "no database is made where the link points";
        break;
    case DatabaseLinkCase::Fifo:
    case DatabaseLinkCase::NotADatabase:
    case DatabaseLinkCase::Truncated: {
        // The cause in the user's words, and that the program ends; no login follows.
        const QString cause = c.state == DatabaseLinkCase::Fifo           ? Text(75312).arg(Text(75302))
                              : c.state == DatabaseLinkCase::NotADatabase ? Text(75310)
                                                                          : Text(75311);
        // One box of three lines: the general failure text, the file with its cause, and the
        // closing text. For the pipe the cause is itself built from two texts, 75302 set into
        // 75312.
        EXPECT_EQ(shown, QStringList{Text(2145) + QLatin1Char('\n') +
                                     Text(74615).arg(QDir::toNativeSeparators(path), cause) +
                                     QLatin1Char('\n') + Text(75322)});
        EXPECT_EQ(result, 0);
        EXPECT_EQ(m_logins, 0);
        break;
    }
    }
    ::unlink(native.constData());
}

// The image database is opened only with its first use, yet its dangling link must already be
// refused at the start.
const DatabaseLinkCase kDatabaseLinkCases[] = {
    {"MainLinkedToOwnPrivateFile", "PortaviaData.mdb", DatabaseLinkCase::LinkToOwnPrivateFile},
    {"MainLinkedToAnotherUsersFile", "PortaviaData.mdb", DatabaseLinkCase::LinkToAnotherUsersFile},
    {"LocalLinkedToAnotherUsersFile", "Client.mdb", DatabaseLinkCase::LinkToAnotherUsersFile},
    {"MainLinkedToAFileAllMayWrite", "PortaviaData.mdb", DatabaseLinkCase::LinkToFileAllMayWrite},
    {"MainLinkedToNothing", "PortaviaData.mdb", DatabaseLinkCase::LinkToNothing},
    {"LocalLinkedToNothing", "Client.mdb", DatabaseLinkCase::LinkToNothing},
    {"ImageLinkedToNothing", "PortaviaUserImage.MDB", DatabaseLinkCase::LinkToNothing},
    {"LocalFifo", "Client.mdb", DatabaseLinkCase::Fifo},
    {"MainFifo", "PortaviaData.mdb", DatabaseLinkCase::Fifo},
    {"LocalNotADatabase", "Client.mdb", DatabaseLinkCase::NotADatabase},
    {"MainNotADatabase", "PortaviaData.mdb", DatabaseLinkCase::NotADatabase},
    {"MainTruncated", "PortaviaData.mdb", DatabaseLinkCase::Truncated},
};

INSTANTIATE_TEST_SUITE_P(Files, StartupDatabaseLinkTest, ::testing::ValuesIn(kDatabaseLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes the paths and LAN values into the profile, starts the program and checks that each value
// arrived, then clears them again because they are kept for the whole process.
TEST_F(StartupTest, TheSdkGetsItsPathsFromTheProfileBeforeItStarts) {
    {
        // The inner block ends the settings object before the start reads the profile.
        auto settings = OpenSettingsFile();
        settings->setValue(QStringLiteral("Portavia/KeyConfigFile"),
                           QStringLiteral("/etc/portavia/keys.conf"));
        settings->setValue(QStringLiteral("Portavia/ServerTlsConfigFile"),
                           QStringLiteral("/etc/portavia/tls.conf"));
        // The second entry has spaces around the "=" and after the comma; the lookups below expect
        // a path without them.
        settings->setValue(QStringLiteral("Portavia/SerialPorts"),
                           QStringLiteral("COM7=/dev/ttyUSB3, COM8 = /dev/ttyACM0"));
        settings->setValue(QStringLiteral("Portavia/LanPort"), 1471);
        settings->setValue(QStringLiteral("Portavia/LanBroadcast"), QStringLiteral("127.255.255.255"));
    }
    m_prompter.AnswerMessage(IDOK); // the key file it names does not exist: the start-up says so
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(69702).arg(
                                         QStringLiteral("/etc/portavia/keys.conf"), LoadString(69705))});
    // A missing key file does not end the start; it is reported and marked here for the rest of
    // the program.
    EXPECT_TRUE(TemplateOptions().deviceKeysUnavailable);
    EXPECT_EQ(GetLanPort(), 1471);
    // inet_addr gives the address in network byte order, so that is the order the setting is kept
    // in.
    EXPECT_EQ(GetLanBroadcastAddress(), inet_addr("127.255.255.255"));
    ResetLanSettings();
    EXPECT_EQ(KeyConfigPath(), "/etc/portavia/keys.conf");
    EXPECT_EQ(ServerTlsConfigPath(), "/etc/portavia/tls.conf");
    EXPECT_EQ(SerialPortPath("COM7"), "/dev/ttyUSB3");
    // Stored as COM8 and asked for as com8: the letter case of a port name does not matter.
    EXPECT_EQ(SerialPortPath("com8"), "/dev/ttyACM0");
    EXPECT_EQ(LastKeyConfigStatus(), KeyConfigStatus::Missing); // read by TQ_InitSDK from that path
    // The paths are cleared before TQ_InitSDK, which reads the key file again; the other way round
    // it would still go to the path of this test.
    SetKeyConfigPath(std::string());
    SetServerTlsConfigPath(std::string());
    ClearSerialPortPaths();
    TQ_InitSDK();
}

TEST_F(StartupTest, AccessModelOptions) {
    struct Case {
        const char* ex; // stored texts; null: no row
        const char* ask;
        int expectedEx;
        int expectedAsk;
    };
    // A missing row counts as 0. A model other than 0 forces the second option to 1: "1" with "0"
    // gives 1 and 1. A text is read up to its first non-digit, so "2x" gives 2, and being other
    // than 0 it also turns the stored "0" into 1.
    const Case cases[] = {
        {nullptr, nullptr, 0, 0}, {"0", "1", 0, 1}, {"1", "0", 1, 1}, {"1", nullptr, 1, 1}, {"2x", "0", 2, 1},
    };
    ASSERT_EQ(OpenMainDatabase(), 1);
    for (const Case& c : cases) {
        // Empties the table for each case, so that a null really means no row and nothing is left
        // from the case before.
        Rows(HomeFile("PortaviaData.mdb"), "DELETE FROM tb_serveroption");
        if (c.ex) {
            Rows(HomeFile("PortaviaData.mdb"), std::string("INSERT INTO tb_serveroption (strOptionName, "
                                                           "strOptionValue) VALUES ('UseAccessGroupEx','") +
                                                   c.ex + "')");
        }
        if (c.ask) {
            Rows(HomeFile("PortaviaData.mdb"),
                 std::string("INSERT INTO tb_serveroption (strOptionName, "
                             "strOptionValue) VALUES ('UseAccessGroupExAsk','") +
                     c.ask + "')");
        }
        // No case expects 7, so a value the read leaves untouched is noticed, also where the row
        // is missing.
        theApp.UseAccessGroupEx = 7;
        theApp.UseAccessGroupExAsk = 7;
        EXPECT_EQ(theApp.ReadAccessGroupExOptions(), 1);
        EXPECT_EQ(theApp.UseAccessGroupEx, c.expectedEx) << (c.ex ? c.ex : "-");
        EXPECT_EQ(theApp.UseAccessGroupExAsk, c.expectedAsk) << (c.ask ? c.ask : "-");
    }

    // Saving inserts the first time and updates afterwards.
    theApp.UseAccessGroupEx = 1;
    // The first save stores 1 and 0, the second 0 and 1. Both values change, so the two rows
    // expected below show that the second save replaced them and added none.
    theApp.UseAccessGroupExAsk = 0;
    EXPECT_EQ(theApp.SaveAccessGroupExOptions(), 1);
    theApp.UseAccessGroupEx = 0;
    theApp.UseAccessGroupExAsk = 1;
    EXPECT_EQ(theApp.SaveAccessGroupExOptions(), 1);
    EXPECT_EQ(
        Rows(HomeFile("PortaviaData.mdb"), "SELECT strOptionName, strOptionValue FROM tb_serveroption "
                                           "ORDER BY strOptionName"),
        (std::vector<std::vector<std::string>>{{"UseAccessGroupEx", "0"}, {"UseAccessGroupExAsk", "1"}}));

    // A database that cannot be read or written reports it.
    g_MainDatabase.Close();
    m_prompter.AnswerMessage(IDOK);
    // With the database closed each call returns 0 and shows one box of its own, which is why an
    // answer is queued before each.
    EXPECT_EQ(theApp.ReadAccessGroupExOptions(), 0);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(theApp.SaveAccessGroupExOptions(), 0);
    EXPECT_EQ(m_prompter.Messages(),
              (QStringList{Text(62774).arg(QStringLiteral("database not open")), Text(2204)}));
}

TEST_F(StartupTest, RightsNeedEveryBitOfTheMask) {
    struct Case {
        int rights;
        int mask;
        int granted;
    };
    // The rights must hold all bits of the mask: 256 against 768 (256 and 512) leaves 512
    // uncovered and is refused, while 768 against 768 is granted. A mask of 0 asks for nothing and
    // is granted even to rights of 0, and -1 covers any mask.
    const Case cases[] = {{0, 0, 1},           {-1, 0, 1},
                          {0x70000, 0, 1},     {256, 256, 1},
                          {256, 256 | 512, 0}, {256 | 512, 256 | 512, 1},
                          {-1, 8192, 1},       {0, 1, 0}};
    for (const Case& c : cases) {
        // Both kinds of rights get the same value, so one table serves both checks.
        theApp.m_nManageAuthority = c.rights;
        theApp.m_nViewAuthority = c.rights;
        EXPECT_EQ(theApp.HasManageAuthority(c.mask), c.granted) << c.rights << " " << c.mask;
        EXPECT_EQ(theApp.HasViewAuthority(c.mask), c.granted) << c.rights << " " << c.mask;
    }
}

TEST_F(StartupTest, AutomationSwitches) {
    // A switch needs "/" or "-" in front, may stand at any place among the arguments and in any
    // letter case, and must match as a whole: "Embedding" lacks the sign and "/EmbeddingX" goes on
    // too long, so neither counts.
    const std::pair<QStringList, bool> cases[] = {
        {{}, false},
        {{QStringLiteral("/Embedding")}, true},
        {{QStringLiteral("-embedding")}, true},
        {{QStringLiteral("/Automation")}, true},
        {{QStringLiteral("x"), QStringLiteral("-Automation")}, true},
        {{QStringLiteral("Embedding")}, false},
        {{QStringLiteral("/EmbeddingX")}, false},
        {{QStringLiteral("--login")}, false},
    };
    for (const auto& [arguments, expected] : cases) {
        // Asked of the class with the arguments alone, so no start is needed; StartupTableTest
        // checks what the answer does to the main window.
        EXPECT_EQ(CPortaviaApp::IsAutomationStart(arguments), expected) << arguments.join(' ').toStdString();
    }
}

} // namespace
