// The database backup: the automatic backup when the program closes and the copy it is built on.
#include "tests/core/settings/SettingsTestSupport.h"

#include "core/app/DatabaseBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {

// Makes one database file with a table of rows of some size.
void MakeDatabase(const QString& path, int rows, const std::string& tag) {
    RawDb db(path);
    db.Exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, tag TEXT, filler BLOB)");
    db.Exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
        db.Exec("INSERT INTO t (tag, filler) VALUES ('" + tag + "', randomblob(200))");
    }
    db.Exec("COMMIT");
}

std::string Integrity(const QString& path) {
    return RawDb(path).Value("PRAGMA integrity_check");
}
std::string Tags(const QString& path) {
    return RawDb(path).Value("SELECT count(*) || ' ' || group_concat(DISTINCT tag) FROM t");
}

// Leftover temporary files of an interrupted copy.
QStringList Partials(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class BackupTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        MakeDatabase(LocalPath(), 10, "local");
        MakeDatabase(MainPath(), 50, "main");
        MakeDatabase(ImagePath(), 20, "photo");
        theApp.m_nManageAuthority = 8192;
        theApp.UseAutoBackup = 1;
        theApp.AutoBackupDir = GetProgramFilePath();
    }
};

TEST_F(BackupTest, AutomaticBackupFolderFollowsTheOptionAndTheFolderText) {
    const QString outside = m_dir.filePath(QStringLiteral("backups"));
    QDir().mkpath(outside);
    struct Case {
        QString dir;
        int option;
        QString expected;
    };
    const Case cases[] = {
        // A first start: the day folder inside the data folder.
        {GetProgramFilePath(), 0, GetProgramFilePath(QStringLiteral("20240215"))},
        {outside + QLatin1Char('/'), 0, outside + QStringLiteral("/20240215")},
        // Without a trailing separator: a sibling named after the folder and the date.
        {outside, 0, outside + QStringLiteral("20240215")},
        {outside + QLatin1Char('/'), 1, outside + QStringLiteral("/202402")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        theApp.AutoBackupDir = c.dir;
        theApp.AutoBackupOption = c.option;
        const BackupResult result = theApp.BackupDatabasesOnExit();
        EXPECT_TRUE(result.performed);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.targetFolder, c.expected);
        EXPECT_EQ(result.copied, BackupDatabaseNames());
        for (const QString& name : BackupDatabaseNames()) {
            const QString copy = QDir(c.expected).filePath(name);
            ASSERT_TRUE(QFileInfo(copy).isFile()) << name.toStdString();
            EXPECT_EQ(Integrity(copy), "ok");
            EXPECT_EQ(Tags(copy), Tags(GetProgramFilePath(name)));
        }
        EXPECT_TRUE(Partials(c.expected).isEmpty());
    }
}

TEST_F(BackupTest, MonthlyBackupsOverwriteTheEarlierCopyOfTheMonth) {
    theApp.AutoBackupOption = 1;
    ASSERT_TRUE(theApp.BackupDatabasesOnExit().ok);
    const QString copy = GetProgramFilePath(QStringLiteral("202402/PortaviaData.mdb"));
    EXPECT_EQ(Tags(copy), "50 main");

    MakeDatabase(MainPath(), 25, "later");
    SetClock([] { return QDateTime(QDate(2024, 2, 29), QTime(18, 0)); });
    const BackupResult second = theApp.BackupDatabasesOnExit();
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.targetFolder, GetProgramFilePath(QStringLiteral("202402")));
    EXPECT_EQ(Tags(copy), "75 main,later");
    EXPECT_EQ(QDir(GetProgramFilePath(QStringLiteral("202402"))).entryList(QDir::Files),
              QStringList({QStringLiteral("Client.mdb"), QStringLiteral("PortaviaBackup.set"),
                           QStringLiteral("PortaviaData.mdb"), QStringLiteral("PortaviaUserImage.MDB")}));
}

TEST_F(BackupTest, NothingHappensWithoutTheRightOrTheOption) {
    struct Case {
        int manage;
        int useAutoBackup;
    };
    for (const Case c : {Case{0, 1}, Case{4096, 1}, Case{8192, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.manage << " " << c.useAutoBackup);
        theApp.m_nManageAuthority = c.manage;
        theApp.UseAutoBackup = c.useAutoBackup;
        const BackupResult result = theApp.BackupDatabasesOnExit();
        EXPECT_FALSE(result.performed);
        EXPECT_FALSE(QFileInfo::exists(GetProgramFilePath(QStringLiteral("20240215"))));
    }
}

TEST_F(BackupTest, APhotoDatabaseNotMadeYetIsSkipped) {
    QFile::remove(ImagePath());
    const QString target = m_dir.filePath(QStringLiteral("manual"));
    QDir().mkpath(target);
    const BackupResult result = BackupDatabases(target);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.copied, QStringList({QStringLiteral("Client.mdb"), QStringLiteral("PortaviaData.mdb")}));
}

TEST_F(BackupTest, CopyTakenWhileRowsAreInsertedIsConsistent) {
    MakeDatabase(MainPath(), 5000, "main");
    const QString target = m_dir.filePath(QStringLiteral("live"));
    QDir().mkpath(target);

    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    // The writer inserts in transactions of many rows, as the program's bulk stores do; the copy
    // starts while a transaction is open and the writer's commit waits for the copy.
    std::thread writer([&] {
        RawDb db(MainPath());
        sqlite3_busy_timeout(db.Handle(), 10000);
        while (!stop.load()) {
            int ok = sqlite3_exec(db.Handle(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
            for (int i = 0; ok && i < 200; ++i) {
                ok = sqlite3_exec(db.Handle(), "INSERT INTO t (tag, filler) VALUES ('live', randomblob(300))",
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
            }
            if (ok && sqlite3_exec(db.Handle(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
                inserted += 200;
            } else {
                sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
    });
    while (inserted.load() == 0) {
        std::this_thread::yield();
    }
    for (int round = 0; round < 5; ++round) {
        const int before = inserted.load();
        const BackupResult result = BackupDatabases(target);
        if (!result.ok) {
            ADD_FAILURE() << result.error.toStdString();
            break;
        }
        const QString copy = QDir(target).filePath(QStringLiteral("PortaviaData.mdb"));
        EXPECT_EQ(Integrity(copy), "ok");
        const int rows = std::stoi(RawDb(copy).Value("SELECT count(*) FROM t"));
        EXPECT_GE(rows, 5050 + before);
        EXPECT_EQ((rows - 5050) % 200, 0); // whole transactions only
    }
    stop = true;
    writer.join();
    EXPECT_GT(inserted.load(), 0);
}

TEST_F(BackupTest, ATargetThatIsNoFolderIsReported) {
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& target : {blocker, blocker + QStringLiteral("/inside"), m_dir.filePath("missing")}) {
        SCOPED_TRACE(target.toStdString());
        const BackupResult result = BackupDatabases(target);
        EXPECT_TRUE(result.performed);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.copied.isEmpty());
    }

    // At exit: a file of the date's name is in the way; the failure is shown, not swallowed.
    theApp.AutoBackupDir = m_dir.filePath(QStringLiteral("day-"));
    QFile dated(theApp.AutoBackupDir + QStringLiteral("20240215"));
    ASSERT_TRUE(dated.open(QIODevice::WriteOnly));
    dated.close();
    m_prompter.AnswerMessage(IDOK);
    const BackupResult result = theApp.BackupDatabasesOnExit();
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].contains(QStringLiteral("day-20240215")))
        << m_prompter.Messages()[0].toStdString();
    EXPECT_EQ(m_prompter.asked[0].style & MB_ICONMASK, unsigned(MB_ICONERROR));
}

// A copy that fails part-way through the set (the second file of three) leaves the earlier set whole,
// every file of it, the first one too, and the set still belongs together.
TEST_F(BackupTest, AWriteFailureMidSetLeavesTheEarlierSetWhole) {
    ASSERT_TRUE(theApp.BackupDatabasesOnExit().ok);
    const QString folder = GetProgramFilePath(QStringLiteral("20240215"));
    const QString copy = QDir(folder).filePath(QStringLiteral("PortaviaData.mdb"));
    auto setBytes = [&folder] {
        QByteArray bytes;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile file(QDir(folder).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            bytes += name.toUtf8() + ':' + file.readAll();
        }
        return bytes;
    };
    const QByteArray earlierSet = setBytes();

    // The local database changes (its new copy differs from the earlier one); the main database
    // grows well past a file-size limit that the small local database stays under, so its copy
    // fails halfway through.
    MakeDatabase(LocalPath(), 5, "later");
    MakeDatabase(MainPath(), 4000, "grown");
    const qint64 limit = QFileInfo(MainPath()).size() / 2;
    ASSERT_GT(limit, QFileInfo(LocalPath()).size() * 2);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = rlim_t(limit);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    m_prompter.AnswerMessage(IDOK);
    const BackupResult result = theApp.BackupDatabasesOnExit();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.copied.isEmpty());
    EXPECT_EQ(result.failedFile, QStringLiteral("PortaviaData.mdb"));
    EXPECT_FALSE(result.error.isEmpty());
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].contains(copy));
    EXPECT_TRUE(m_prompter.Messages()[0].contains(result.error));

    EXPECT_EQ(setBytes(), earlierSet);
    EXPECT_EQ(Integrity(copy), "ok");
    EXPECT_EQ(Tags(copy), "50 main");
    EXPECT_TRUE(CheckBackupSet(folder));
    EXPECT_TRUE(Partials(folder).isEmpty());
}

// The manifest tells a set apart: a copy from another backup put in place of one member, a member
// missing or changed is refused; a folder of copies made before manifests still passes.
TEST_F(BackupTest, AFolderWhoseCopiesDoNotBelongTogetherIsRefused) {
    const QString first = m_dir.filePath(QStringLiteral("first"));
    const QString second = m_dir.filePath(QStringLiteral("second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    ASSERT_TRUE(BackupDatabases(first).ok);
    MakeDatabase(LocalPath(), 5, "later");
    MakeDatabase(MainPath(), 5, "later");
    ASSERT_TRUE(BackupDatabases(second).ok);
    QString why;
    EXPECT_TRUE(CheckBackupSet(first, &why)) << why.toStdString();
    EXPECT_TRUE(CheckBackupSet(second, &why)) << why.toStdString();

    // The main database of the first set beside the local one of the second.
    const QString mixed = m_dir.filePath(QStringLiteral("mixed"));
    QDir().mkpath(mixed);
    for (const QString& name : QDir(second).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(QDir(second).filePath(name), QDir(mixed).filePath(name)));
    }
    ASSERT_TRUE(QFile::remove(QDir(mixed).filePath(QStringLiteral("PortaviaData.mdb"))));
    ASSERT_TRUE(QFile::copy(QDir(first).filePath(QStringLiteral("PortaviaData.mdb")),
                            QDir(mixed).filePath(QStringLiteral("PortaviaData.mdb"))));
    EXPECT_FALSE(CheckBackupSet(mixed, &why));
    EXPECT_EQ(why, QStringLiteral("PortaviaData.mdb: not the copy of this set"));

    ASSERT_TRUE(QFile::remove(QDir(mixed).filePath(QStringLiteral("PortaviaData.mdb"))));
    EXPECT_FALSE(CheckBackupSet(mixed, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("PortaviaData.mdb: "))) << why.toStdString();

    // Copies without a manifest, as earlier versions left them.
    ASSERT_TRUE(QFile::remove(QDir(first).filePath(BackupManifestName())));
    EXPECT_TRUE(CheckBackupSet(first, &why));
}
