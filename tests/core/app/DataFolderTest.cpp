// The data folder at start-up: whatever it was before and whatever its path holds, the start-up
// leaves it readable by its owner only, with every file in it too, and keeps the databases inside it;
// another user's folder is refused.
#include "AppTestSupport.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

// The files directly in a folder that someone other than the owner may read or write.
QStringList OpenFiles(const QString& folder) {
    QStringList open;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if ((ModeOf(folder + QLatin1Char('/') + name) & 077) != 0) {
            open << name;
        }
    }
    return open;
}

struct FolderCase {
    const char* name;
    const char* folder; // under the test's temporary folder
    std::function<void(const QString& home)> prepare;
};

class DataFolderTest : public AppTest, public ::testing::WithParamInterface<FolderCase> {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        m_umask = ::umask(022); // as a desktop session usually has it
    }
    void TearDown() override {
        AppTest::TearDown();
        ::umask(m_umask);
    }
    mode_t m_umask = 0;
};

TEST_P(DataFolderTest, TheFolderAndEveryFileInItAreTheOwnersAlone) {
    const FolderCase& c = GetParam();
    m_home = m_dir.path() + QLatin1Char('/') + QLatin1String(c.folder);
    qputenv("PORTAVIA_HOME", m_home.toUtf8());
    if (c.prepare) {
        c.prepare(m_home);
    }
    ASSERT_EQ(theApp.InitInstance(), 1);
    theApp.OpenImageDatabase();
    EXPECT_TRUE(g_ImageDatabase.IsOpen());

    EXPECT_EQ(ModeOf(m_home), 0700u);
    for (const char* name : {"Client.mdb", "PortaviaData.mdb", "PortaviaUserImage.MDB"}) {
        EXPECT_TRUE(QFile::exists(HomeFile(name))) << name;
    }
    EXPECT_EQ(OpenFiles(m_home), QStringList()) << "readable or writable by others";
    // The administrator went into the folder's main database, and nothing was made beside the folder.
    EXPECT_EQ(Rows(HomeFile("PortaviaData.mdb"), "SELECT strUserID FROM tb_admin")[0][0], "admin");
    QStringList beside = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    beside.removeAll(QStringLiteral("Portavia.ini"));
    beside.removeAll(QString::fromUtf8(c.folder).section(QLatin1Char('/'), 0, 0));
    EXPECT_EQ(beside, QStringList());
}

const FolderCase kFolderCases[] = {
    {"FreshFolder", "home", nullptr},
    {"FolderMade0755BeforeTheFirstStart", "home",
     [](const QString& home) { ASSERT_EQ(::mkdir(QFile::encodeName(home).constData(), 0755), 0); }},
    {"EarlierFilesReadableByEveryone", "home",
     [](const QString& home) {
         ASSERT_EQ(::mkdir(QFile::encodeName(home).constData(), 0777), 0);
         ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0777), 0);
         RawDb(home + QStringLiteral("/PortaviaData.mdb")).Exec("CREATE TABLE t (v)");
         ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/PortaviaData.mdb")).constData(), 0644),
                   0);
     }},
    // Put into a connection string, the path would end at the ";": the databases would be the file
    // "home" beside the folder.
    {"SemicolonInThePath", "home;Persist Security Info=False", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

using DataFolderRefusalTest = AppTest;

TEST_F(DataFolderRefusalTest, AnotherUsersFolderIsNotUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the folder to another user";
    }
    ASSERT_EQ(::mkdir(QFile::encodeName(m_home).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(m_home).constData(), 65534, 65534), 0);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(theApp.InitInstance(), 0);
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{LoadString(69704).arg(m_home + QLatin1Char('/'), LoadString(69709))});
    EXPECT_EQ(m_logins, 0);
    EXPECT_FALSE(QFile::exists(HomeFile("Client.mdb")));
}

} // namespace
