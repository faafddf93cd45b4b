// The database backup: the automatic backup when the program closes and the copy it is built on.
#include "tests/core/settings/SettingsTestSupport.h"

#include "core/StringTable.h"
#include "core/app/DatabaseBackup.h"
#include "tests/common/FileRightsHonoured.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Everything in a folder, hidden entries included.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What stands at a path, to compare before and after: a link's target, a file's SHA-256, or that of
// every file of a folder by name.
QMap<QString, QByteArray> Hashes(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return {{QStringLiteral("->"), QFile::encodeName(info.symLinkTarget())}};
    }
    auto hash = [](const QString& file) {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256).toHex();
    };
    if (info.isFile()) {
        return {{QString(), hash(path)}};
    }
    QMap<QString, QByteArray> hashes;
    for (const QString& name : Entries(path)) {
        hashes.insert(name, hash(QDir(path).filePath(name)));
    }
    return hashes;
}

// The MifareType option as the copy of the main database in a backup folder holds it.
std::string StoredMifareType(const QString& folder) {
    return RawDb(QDir(folder).filePath(QStringLiteral("PortaviaData.mdb")), false)
        .Value("SELECT strOptionValue FROM tb_serveroption WHERE strOptionName = 'MifareType'");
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
    // The databases as the program makes them (no prepared files): the main one and the photos, open.
    static bool UseProgramDatabases() {
        for (const QString& path : {LocalPath(), MainPath(), ImagePath()}) {
            QFile::remove(path);
        }
        return OpenMain() && OpenImages();
    }
};

TEST_F(BackupTest, AutomaticBackupFolderFollowsTheOptionAndTheFolderText) {
    struct Case {
        QString dir;
        int option;
        QString expected;
    };
    // Folders stored with a trailing separator (by earlier runs) and without one (chosen in the
    // options dialog): the set goes inside either way.
    QStringList outside;
    for (const char* name : {"with", "without", "month"}) {
        outside << m_dir.filePath(QLatin1String(name));
        QDir().mkpath(outside.last());
    }
    const Case cases[] = {
        // A first start: the day folder inside the data folder.
        {GetProgramFilePath(), 0, GetProgramFilePath(QStringLiteral("20240215"))},
        {outside[0] + QLatin1Char('/'), 0, outside[0] + QStringLiteral("/20240215")},
        {outside[1], 0, outside[1] + QStringLiteral("/20240215")},
        {outside[2] + QLatin1Char('/'), 1, outside[2] + QStringLiteral("/202402")},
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
    // Nothing beside the folders.
    for (const QString& folder : outside) {
        EXPECT_EQ(QDir(m_dir.path())
                      .entryList({QFileInfo(folder).fileName() + QStringLiteral("2024*")}, QDir::AllEntries),
                  QStringList());
    }
}

// Every exit of a day (or of a month with the monthly option) keeps one automatic folder: each later
// exit's copy of what the program stored meanwhile takes the place of the earlier one, and nothing
// else of the period's name is left beside it.
TEST_F(BackupTest, EveryExitOfTheDayOrMonthReplacesItsOneAutomaticFolder) {
    ASSERT_TRUE(UseProgramDatabases());
    struct Case {
        int option;
        QString name;
        int days[3];
    };
    const Case cases[] = {{0, QStringLiteral("20240215"), {15, 15, 15}},
                          {1, QStringLiteral("202402"), {1, 15, 29}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString parent = m_dir.filePath(QStringLiteral("auto-%1").arg(c.option));
        ASSERT_TRUE(QDir().mkpath(parent));
        theApp.AutoBackupDir = parent;
        theApp.AutoBackupOption = c.option;
        const QString folder = QDir(parent).filePath(c.name);
        for (int exit = 0; exit < 3; ++exit) {
            SCOPED_TRACE(exit);
            const int day = c.days[exit];
            SetClock([day, exit] { return QDateTime(QDate(2024, 2, day), QTime(9 + exit, 0)); });
            theApp.MifareType = 10 * c.option + exit + 1;
            ASSERT_EQ(theApp.SaveMifareType(), 1);
            const BackupResult result = theApp.BackupDatabasesOnExit();
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_EQ(result.targetFolder, folder);
            EXPECT_EQ(StoredMifareType(folder), std::to_string(theApp.MifareType));
            EXPECT_TRUE(CheckBackupSet(folder));
            EXPECT_TRUE(IsAutomaticBackupFolder(folder));
            EXPECT_EQ(Entries(parent), QStringList(c.name));
        }
    }
}

// Whatever else stands at the period's name (a manual set, a file, a link to an automatic folder
// elsewhere, a link to nowhere) is never touched: the automatic folder goes beside it with the next
// free suffix and is replaced there; a manual set made meanwhile takes the suffix after it.
TEST_F(BackupTest, TheExitBackupNeverTouchesWhatItDidNotMake) {
    ASSERT_TRUE(UseProgramDatabases());
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    theApp.AutoBackupDir = elsewhere;
    ASSERT_TRUE(theApp.BackupDatabasesOnExit().ok);
    const QString linkedAutomatic = QDir(elsewhere).filePath(QStringLiteral("20240215"));
    ASSERT_TRUE(IsAutomaticBackupFolder(linkedAutomatic));

    enum class Standing { ManualSet, File, LinkToAutomatic, LinkToNowhere };
    for (const Standing standing :
         {Standing::ManualSet, Standing::File, Standing::LinkToAutomatic, Standing::LinkToNowhere}) {
        SCOPED_TRACE(int(standing));
        const QString parent = m_dir.filePath(QStringLiteral("backups-%1").arg(int(standing)));
        ASSERT_TRUE(QDir().mkpath(parent));
        const QString day = QDir(parent).filePath(QStringLiteral("20240215"));
        switch (standing) {
        case Standing::ManualSet:
            ASSERT_EQ(BackupDatabasesToNewSet(parent, QStringLiteral("20240215"), false).targetFolder, day);
            break;
        case Standing::File: {
            QFile file(day);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kept");
            break;
        }
        case Standing::LinkToAutomatic:
            ASSERT_TRUE(QFile::link(linkedAutomatic, day));
            break;
        case Standing::LinkToNowhere:
            ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("nowhere")), day));
            break;
        }
        const auto before = Hashes(day);
        const auto linkedBefore = Hashes(linkedAutomatic);
        theApp.AutoBackupDir = parent;
        QString manual;
        for (int exit = 0; exit < 2; ++exit) {
            SCOPED_TRACE(exit);
            theApp.MifareType = 20 + exit;
            ASSERT_EQ(theApp.SaveMifareType(), 1);
            const BackupResult result = theApp.BackupDatabasesOnExit();
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_EQ(result.targetFolder, day + QStringLiteral("_2"));
            EXPECT_EQ(StoredMifareType(result.targetFolder), std::to_string(theApp.MifareType));
            if (exit == 0) {
                // The manual backup of the same day (the same function the menu's backup calls).
                const BackupResult made = BackupDatabasesToNewSet(parent, QStringLiteral("20240215"), false);
                ASSERT_TRUE(made.ok);
                manual = made.targetFolder;
            }
        }
        const auto manualHashes = Hashes(manual);
        EXPECT_EQ(manual, day + QStringLiteral("_3"));
        EXPECT_EQ(Hashes(day), before);
        EXPECT_EQ(Hashes(linkedAutomatic), linkedBefore);
        EXPECT_EQ(Hashes(manual), manualHashes);
        EXPECT_EQ(StoredMifareType(manual), "20");
        EXPECT_FALSE(IsAutomaticBackupFolder(manual));
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("nowhere"))));
        EXPECT_EQ(Entries(parent), QStringList({QStringLiteral("20240215"), QStringLiteral("20240215_2"),
                                                QStringLiteral("20240215_3")}));
    }
}

// An exit backup that cannot write its copy (the backup folder may not be written, for the day's and
// the month's folder alike) leaves the period's earlier automatic folder as it was, file for file,
// says why, and leaves nothing beside it; once the folder may be written again, the next exit
// replaces the earlier folder.
TEST_F(BackupTest, AFailedExitBackupLeavesTheEarlierAutomaticFolderWhole) {
    ASSERT_TRUE(UseProgramDatabases());
    for (const int option : {0, 1}) {
        SCOPED_TRACE(option);
        const QString name = option == 0 ? QStringLiteral("20240215") : QStringLiteral("202402");
        const QString parent = m_dir.filePath(QStringLiteral("read-only-%1").arg(option));
        ASSERT_TRUE(QDir().mkpath(parent));
        theApp.AutoBackupDir = parent;
        theApp.AutoBackupOption = option;
        theApp.MifareType = 1;
        ASSERT_EQ(theApp.SaveMifareType(), 1);
        ASSERT_TRUE(theApp.BackupDatabasesOnExit().ok);
        const QString folder = QDir(parent).filePath(name);
        const auto earlier = Hashes(folder);
        ASSERT_TRUE(earlier.contains(QStringLiteral("PortaviaData.mdb")));

        theApp.MifareType = 2;
        ASSERT_EQ(theApp.SaveMifareType(), 1);
        ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0555), 0);
        m_prompter.AnswerMessage(IDOK);
        BackupResult result;
        {
            const FileRightsHonoured asAUser;
            result = theApp.BackupDatabasesOnExit();
        }
        ::chmod(QFile::encodeName(parent).constData(), 0755);
        EXPECT_FALSE(result.ok);
        ASSERT_EQ(m_prompter.Messages().size(), 1);
        const QString shown = m_prompter.Messages()[0];
        m_prompter.asked.clear();
        // The period's folder by itself on its line, and why.
        EXPECT_TRUE(shown.split(QLatin1Char('\n')).contains(folder)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(LoadString(72862))) << shown.toStdString();
        EXPECT_EQ(Hashes(folder), earlier);
        EXPECT_TRUE(CheckBackupSet(folder));
        EXPECT_EQ(Entries(parent), QStringList(name));

        const BackupResult next = theApp.BackupDatabasesOnExit();
        ASSERT_TRUE(next.ok) << next.error.toStdString();
        EXPECT_EQ(next.targetFolder, folder);
        EXPECT_EQ(StoredMifareType(folder), "2");
        EXPECT_EQ(Entries(parent), QStringList(name));
    }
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

    // At exit: the folder is missing, or may not be written; the failure is shown, not swallowed,
    // and no set folder is left behind.
    const QString readOnly = m_dir.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    struct Case {
        QString dir;
        int reason;
    };
    for (const Case& c : {Case{m_dir.filePath(QStringLiteral("not-made")), 72860}, Case{readOnly, 72862}}) {
        SCOPED_TRACE(c.dir.toStdString());
        theApp.AutoBackupDir = c.dir;
        m_prompter.AnswerMessage(IDOK);
        const size_t before = m_prompter.asked.size();
        BackupResult result;
        {
            const FileRightsHonoured asAUser;
            result = theApp.BackupDatabasesOnExit();
        }
        EXPECT_FALSE(result.ok);
        ASSERT_EQ(m_prompter.asked.size(), before + 1);
        const QString shown = m_prompter.asked.back().text;
        EXPECT_TRUE(shown.contains(QDir(c.dir).filePath(QStringLiteral("20240215")))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(LoadString(c.reason))) << shown.toStdString();
        EXPECT_EQ(m_prompter.asked.back().style & MB_ICONMASK, unsigned(MB_ICONERROR));
        EXPECT_FALSE(QFileInfo::exists(QDir(c.dir).filePath(QStringLiteral("20240215"))));
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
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
    // The exit's copy is made beside the earlier folder and fails there; a backup into the earlier
    // set's own folder fails as well.
    m_prompter.AnswerMessage(IDOK);
    const BackupResult result = theApp.BackupDatabasesOnExit();
    const BackupResult inPlace = BackupDatabases(folder);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    for (const BackupResult& failed : {result, inPlace}) {
        EXPECT_FALSE(failed.ok);
        EXPECT_TRUE(failed.copied.isEmpty());
        EXPECT_EQ(failed.failedFile, QStringLiteral("PortaviaData.mdb"));
        EXPECT_FALSE(failed.error.isEmpty());
    }
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].contains(QDir(folder).filePath(QStringLiteral("PortaviaData.mdb"))));
    EXPECT_TRUE(m_prompter.Messages()[0].contains(result.error));
    EXPECT_EQ(
        QDir(GetProgramFilePath()).entryList({QStringLiteral("20240215?*")}, QDir::AllEntries | QDir::Hidden),
        QStringList())
        << "the failed copy's folder is not left behind";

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
