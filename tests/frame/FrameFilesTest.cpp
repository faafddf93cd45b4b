// The private temporary folder, compaction, the data backup command and the T&A event setting.
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameFiles.h"
#include "frame/FrameHooks.h"
#include "frame/PaneActions.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "tests/core/db/DbTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// Exercises the frame's work on files and databases: emptying temporary folders, replacing the
// event table, dated backups and compaction. WriteFile and ReadFile prepare and inspect plain
// files, while RawDb looks at the databases directly, apart from the code under test. The
// FrameDbTest cases share a status sink and a scripted prompter, so an unplanned question fails
// the test. Rights, the clock and the dialog hooks are global, and the tests that set them put
// them back at the end.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a lost file shows up as a failed comparison.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TempFolder, PrivatePerRunAndEmptiedWithoutFollowingLinks) {
    const QString folder = ProgramTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link in place of the folder would not pass
    // for a private directory.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Within one run the same folder is returned again.
    EXPECT_EQ(ProgramTempFolder(), folder);

    QTemporaryDir outside;
    WriteFile(outside.filePath("keep.txt"), "outside");
    QDir(folder).mkpath("sub/deeper");
    WriteFile(folder + "/sub/deeper/a.tmp", "a");
    WriteFile(folder + "/b.tmp", "b");
    // One link leads to a directory and one, a level deeper, to a file. Removal that followed
    // either would destroy keep.txt.
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside.filePath("keep.txt"), folder + "/sub/file-link"));

    // Without an argument the program's own folder is removed along with its contents.
    EXPECT_EQ(EmptyTempFolder(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(ReadFile(outside.filePath("keep.txt")), "outside");
    // A new run of the folder is made afresh.
    const QString again = ProgramTempFolder();
    EXPECT_TRUE(QFileInfo(again).isDir());
    // The call above created the folder again, so it is removed before the test ends.
    EmptyTempFolder();
}

TEST(TempFolder, AGivenFolderIsEmptiedButKept) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("x");
    WriteFile(dir.filePath("x/y"), "y");
    // With a path given, the contents go, nested ones included, but the folder itself stays.
    EXPECT_EQ(EmptyTempFolder(dir.path()), 1);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_TRUE(
        QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

class FrameDbTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(OpenMain());
        // The sink is registered by address and belongs to this fixture, so TearDown has to clear
        // it before the fixture is destroyed.
        SetMainFrameSink(&sink);
        prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
    }
    void TearDown() override {
        SetMainFrameSink(nullptr);
        DbTest::TearDown();
    }
    // Keeps just the message ids; the other notifications are accepted and dropped.
    struct Sink : IMainFrameSink {
        QList<int> ids;
        void ShowStatusMessageById(int id, int) override { ids << id; }
        void ShowStatusMessage(const QString&, int) override {}
        void ShowProgressById(int, int) override {}
        void ShowProgress(const QString&, int) override {}
        void HidePopups() override {}
        void HideSplash(int) override {}
    } sink;
    CScriptedPrompter prompter;
    // Declared after the prompter, so it is built after it and destroyed before it, and never
    // outlives the object it points to.
    CScopedPrompter scope{&prompter};
};

// Slots 0 and 3 are active with a gap between them, and the apostrophe in the second name would
// break SQL put together without quoting.
TnaFunctionKeys TwoActiveEvents() {
    TnaFunctionKeys keys;
    keys[0] = {true, "출근", 1, 1, 0};
    keys[3] = {true, "O'Brien", 0, 0, 5};
    return keys;
}

TEST_F(FrameDbTest, TnaEventsReplaceTheTable) {
    ASSERT_TRUE(SaveTnaUserEvents(TwoActiveEvents()));
    RawDb db(MainPath());
    const auto rows =
        db.Rows("SELECT nIndex, strName, nTNAEvent, bUseLateEarly, bUseCalculateWorkTime, bNoWork "
                "FROM tb_userevent ORDER BY nIndex");
    // Inactive slots leave no row, and nIndex is the slot number, so the gap survives as 0 and 3.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"0", "출근", "1", "1", "0", "1"}));
    // The values 0, 0, 5 are stored as 0, 0, 1, 0: no column keeps the 5 itself.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"3", "O'Brien", "0", "0", "1", "0"}));

    // All sixteen inactive empty the table.
    EXPECT_TRUE(SaveTnaUserEvents(TnaFunctionKeys{}));
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_userevent"), "0");
    EXPECT_TRUE(sink.ids.isEmpty());
}

TEST_F(FrameDbTest, AFailingInsertKeepsTheOldEvents) {
    ASSERT_TRUE(SaveTnaUserEvents(TwoActiveEvents()));
    {
        RawDb db(MainPath());
        // The trigger refuses slot 9 alone, so slot 2 is acceptable and the failure concerns one
        // event out of two.
        db.Exec("CREATE TRIGGER refuse_late BEFORE INSERT ON tb_userevent WHEN NEW.nIndex = 9 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    TnaFunctionKeys keys;
    keys[2] = {true, "first", 1, 0, 0};
    keys[9] = {true, "refused", 2, 0, 0};
    EXPECT_FALSE(SaveTnaUserEvents(keys));
    EXPECT_EQ(sink.ids, QList<int>{2204});
    RawDb db(MainPath());
    // The old rows 0 and 3 are still there, and slot 2 has not slipped in: the replacement takes
    // effect as a whole or not at all. The inner ORDER BY gives group_concat a fixed order.
    EXPECT_EQ(db.Value("SELECT group_concat(nIndex) FROM (SELECT nIndex FROM tb_userevent ORDER BY nIndex)"),
              "0,3");
}

TEST_F(FrameDbTest, EventSettingTaskReloadsTheReportsEventsOnlyOnOk) {
    struct Reports : IFrameViewOps {
        int loads = 0;
        void LoadUserEvents(int) override { ++loads; }
    } reports;
    SetFrameViewLookup([&](int index) -> IFrameViewOps* { return index == 9 ? &reports : nullptr; });
    // The hook captures this by reference, so changing it later changes the dialog's answer: 2 is
    // cancel, 1 is OK.
    int answer = 2;
    // Without the right to the reports pane's tasks the task does not run at all.
    theApp.m_nManageAuthority = 0;
    theApp.m_nViewAuthority = 0;
    int asked = 0;
    FrameHooks().tnaFunctionKeyDialog = [&](TnaFunctionKeys& keys) {
        ++asked;
        // The keys are filled in even when the answer is cancel, so the empty table below shows
        // that cancelled edits are dropped.
        keys = TwoActiveEvents();
        return answer;
    };
    RunReportsPaneTask(269);
    EXPECT_EQ(asked, 0);
    // Manage bit 2048 is enough to let the task run.
    theApp.m_nManageAuthority = 2048;
    RunReportsPaneTask(269);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(reports.loads, 0);
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_userevent"), "0");
    answer = 1;
    RunReportsPaneTask(269);
    EXPECT_EQ(reports.loads, 1);
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_userevent"), "2");
    // The hook and the lookup capture local variables of this test and must be cleared before
    // those go out of scope.
    FrameHooks().tnaFunctionKeyDialog = {};
    SetFrameViewLookup({});
    theApp.m_nManageAuthority = 0;
}

// A later backup of the day goes beside the earlier set, which stays as it was; a failed one says
// which file failed and leaves no folder behind.
TEST_F(FrameDbTest, DataBackupKeepsTheDaysEarlierSetsAndReportsAFailure) {
    theApp.m_nManageAuthority = -1;
    QTemporaryDir backups;
    // The fixed clock makes the day's folder name predictable: 20260307.
    SetClock([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 0)); });
    g_MainDatabase.Release();
    // The single value tells the sets apart: 1 in the first backup, 2 in the second.
    RawDb(LocalPath()).Exec("CREATE TABLE t (v); INSERT INTO t VALUES (1)");
    const QString day = backups.path() + "/20260307";

    // Stored with a trailing separator (earlier runs) or without one: inside the folder either way.
    theApp.UserBackupDir = backups.path() + "/";
    EXPECT_TRUE(RunDataBackup());
    EXPECT_EQ(RawDb(day + "/Client.mdb").Value("SELECT v FROM t"), "1");
    RawDb(LocalPath()).Exec("UPDATE t SET v = 2");
    theApp.UserBackupDir = backups.path();
    EXPECT_TRUE(RunDataBackup());
    EXPECT_EQ(RawDb(day + "/Client.mdb").Value("SELECT v FROM t"), "1");
    // The second set of the day gets the suffix _2, and the first still holds 1.
    EXPECT_EQ(RawDb(day + "_2/Client.mdb").Value("SELECT v FROM t"), "2");
    EXPECT_TRUE(prompter.asked.empty());

    WriteFile(LocalPath(), QByteArray(4096, 'x')); // no longer a database
    // One answer is scripted, for the failure message; a second question would count as
    // unexpected.
    prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(RunDataBackup());
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_TRUE(prompter.asked[0].text.contains(day + "_3/Client.mdb"))
        << prompter.asked[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(day + "_3"));
    EXPECT_EQ(RawDb(day + "/Client.mdb").Value("SELECT v FROM t"), "1");
    EXPECT_EQ(RawDb(day + "_2/Client.mdb").Value("SELECT v FROM t"), "2");
    SetClock({});
    theApp.m_nManageAuthority = 0;
}

TEST_F(FrameDbTest, DataBackupNeedsItsRight) {
    // Every manage bit except 8192 is set, so the refusal hangs on that bit alone. It comes
    // without a question, since none is scripted.
    theApp.m_nManageAuthority = ~8192;
    EXPECT_FALSE(RunDataBackup());
    theApp.m_nManageAuthority = 0;
}

TEST(CompactDatabase, RunsOnTheSourceOrTheTargetAndSwallowsErrors) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Client.mdb");
    // Deleting the large blob leaves free pages inside the file, which gives compaction something
    // to reclaim.
    RawDb(path).Exec("CREATE TABLE t (v); INSERT INTO t VALUES (zeroblob(100000)); DELETE FROM t");
    const qint64 before = QFileInfo(path).size();
    // The database may be named by a connection string in the second argument or, as below, by a
    // path in the first; with neither the call returns false.
    EXPECT_TRUE(CompactDatabase(QString(), MakeConnectionString(path)));
    EXPECT_LT(QFileInfo(path).size(), before);
    EXPECT_TRUE(CompactDatabase(path, QString()));
    EXPECT_FALSE(CompactDatabase(QString(), QString()));
    WriteFile(dir.filePath("bad.mdb"), "not a database at all, not at all");
    // A file that is not a database gives false, and no exception reaches the caller.
    EXPECT_FALSE(CompactDatabase(dir.filePath("bad.mdb"), QString()));
}

} // namespace
