/*
 * Imports legacy user files through CUserListLogic into a seeded database and checks the user
 * list, the tables, the grid calls and the status messages. Each import takes its answers from a
 * scripted prompter, so they are queued beforehand in the order the questions come: the
 * confirmation, then the file. A successful import replaces the listed users and the stored rows;
 * a cancelled, refused or failed one must leave the one listed user and the seeded rows as they
 * were. The list and code maps are global and are emptied around each test.
 */
#include "tests/users/CodeTablesTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "tests/sdk/support/FifoGuard.h"
#include "tests/users/UsersTestSupport.h"
#include "users/LegacyUserFile.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QFile>

#include <algorithm>

#include <memory>
#include <vector>

namespace {

constexpr int kIdsConverted = 2162;
constexpr int kIdsConversionFailed = 2163;
constexpr int kIdsNotAUserFile = 2164;

QByteArray U16(uint16_t v) {
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}
// The length is a single byte, so this is for short texts only.
QByteArray Text(const char* text) {
    return QByteArray(1, char(std::strlen(text))) + QByteArray(text);
}
// One user's data of a version-9 file: 2-byte ID, name, department, empty title, word, flags, blocks.
QByteArray UserData(uint16_t id, const char* department, bool template2) {
    QByteArray data =
        U16(id) + Text("N") + Text(department) + Text("") + QByteArray(4, '\0') + QByteArray(1, '\1');
    // The first template is absent, the second is present on request, and the third block is
    // absent. The second is filled with 2, which makes its byte sum 384 * 2 = 768, the checksum
    // expected below.
    data += QByteArray(1, '\0');
    data += template2 ? QByteArray(1, '\1') + QByteArray(384, '\x02') : QByteArray(1, '\0');
    data += QByteArray(1, '\0');
    return data;
}

class LegacyUserImportTest : public CodeTablesTest {
  protected:
    void SetUp() override {
        CodeTablesTest::SetUp();
        Raw().Exec("INSERT INTO tb_departmentcode (nIndex, strName) VALUES (3, 'Sales')");
        Raw().Exec("INSERT INTO tb_userinfo (nUserID) VALUES (500)");
        Raw().Exec("INSERT INTO tb_template (nUserID) VALUES (500)");
        // Loaded after the insert above, so that the import finds 'Sales' under code 3 in the
        // department map.
        m_ops.LoadDepartmentCodes(1);
        m_ops.SetGridSink(&m_grid);
        g_UserList.RemoveAll();
        g_UserList.AddTail(new CUserData()); // what a load listed before the import
    }
    void TearDown() override {
        g_UserList.RemoveAll();
        g_DepartmentCodeMap.RemoveAll();
        g_TitleCodeMap.RemoveAll();
        CodeTablesTest::TearDown();
    }
    QString WriteFile(const QByteArray& bytes) {
        // The name is fixed, so a second call in the same test overwrites the first file. The file
        // is closed, and its data flushed, when the QFile goes out of scope on return.
        const QString path = m_dir.filePath(QStringLiteral("users.lst"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    void Import(const QString& path) {
        // Answers are used in the order they are queued: first the confirmation, then the file
        // chooser.
        m_prompter.AnswerMessage(IDYES);
        m_prompter.AnswerChooser(path);
        m_ops.LoadLegacyUserFile();
    }

    // The grid is cleared only when an import goes through, so zero shows that a refused file
    // never touched the display.
    int Cleared() const { return int(std::count(m_grid.calls.begin(), m_grid.calls.end(), "clear")); }
    std::vector<CUserData*> Listed() const { return {g_UserList.begin(), g_UserList.end()}; }

    CUserListLogic m_ops;
    RecordingGrid m_grid;
};

TEST_F(LegacyUserImportTest, DepartmentsAreReusedIgnoringCaseAndAddedOnce) {
    QByteArray file = QByteArray("UD") + U16(9) + U16(3);
    // Only the first user carries the class name; the other two refer to it with 0x8001. "SALES"
    // must find the seeded code 3, while "Labs" is new and "labs" must reuse the code just added
    // for it.
    file += U16(0xFFFF) + U16(0) + U16(5) + QByteArray("CUser") + UserData(1, "SALES", true);
    file += U16(0x8001) + UserData(2, "Labs", false);
    file += U16(0x8001) + UserData(3, "labs", false);
    Import(WriteFile(file));
    EXPECT_EQ(m_status.ids.back(), kIdsConverted);
    EXPECT_EQ(Cleared(), 1);
    // The users replace the listed ones, are stored and get their rows.
    const std::vector<CUserData*> users = Listed();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0]->nDepartment, 3);
    // This user has only the second template and gets 2, so the value is not a count of templates.
    EXPECT_EQ(users[0]->nTemplateNum, 2);
    EXPECT_EQ(users[0]->pTemplate[0], nullptr);
    ASSERT_NE(users[0]->pTemplate[1], nullptr);
    EXPECT_EQ(users[0]->nChecksum[1], 768);
    // Comes from the flags byte of 1 that UserData writes for each user.
    EXPECT_EQ(users[0]->bDuress[1], 1);
    EXPECT_EQ(users[1]->nDepartment, users[2]->nDepartment);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_departmentcode WHERE strName='Labs'"), "1");
    // The seeded user 500 is gone: the import replaces the stored users and does not merge with
    // them.
    EXPECT_EQ(Raw().Value("SELECT group_concat(nUserID) FROM tb_userinfo"), "1,2,3");
    EXPECT_EQ(Raw().Value("SELECT nUserID || ':' || template2cs FROM tb_template"), "1:768");
    // The order matters: the grid is cleared once, gets a row for each user in file order, and is
    // refreshed at the end.
    EXPECT_EQ(m_grid.calls, (std::vector<std::string>{"clear", "add 1", "add 2", "add 3", "repopulate"}));
}

TEST_F(LegacyUserImportTest, CancelOrABadFileChangesNothing) {
    // With No to the confirmation the chooser is not reached, so no file is queued for this call.
    m_prompter.AnswerMessage(IDNO);
    m_ops.LoadLegacyUserFile();
    m_prompter.AnswerMessage(IDYES);
    // An empty path stands for a chooser that was cancelled.
    m_prompter.AnswerChooser(QString());
    m_ops.LoadLegacyUserFile();
    // A count beyond the file.
    Import(WriteFile(QByteArray("UD") + U16(9) + U16(40) + U16(0xFFFF)));
    EXPECT_EQ(m_status.ids.back(), kIdsNotAUserFile);
    EXPECT_EQ(Cleared(), 0);
    EXPECT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_userinfo"), "1");
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_template"), "1");
}

TEST_F(LegacyUserImportTest, FailedTemplateDeleteKeepsTheUserRows) {
    // The trigger runs for each row to be deleted, so it needs the seeded template row to fire.
    // The file itself is valid; the import fails only in the database, after decoding.
    Raw().Exec("CREATE TRIGGER keep BEFORE DELETE ON tb_template BEGIN SELECT RAISE(ABORT, 'no'); END");
    QByteArray file = QByteArray("UD") + U16(9) + U16(1);
    file += U16(0xFFFF) + U16(0) + U16(5) + QByteArray("CUser") + UserData(1, "", false);
    Import(WriteFile(file));
    EXPECT_EQ(m_status.ids.back(), kIdsConversionFailed);
    EXPECT_EQ(Cleared(), 0);
    EXPECT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_userinfo"), "1");
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_template"), "1");
}

TEST_F(LegacyUserImportTest, FilesNoUserFileCanBeAreRefusedBeforeAnythingChanges) {
    // This list would import on its own, so only the size added below can be the reason for the
    // refusal.
    QByteArray good = QByteArray("UD") + U16(9) + U16(1);
    good += U16(0xFFFF) + U16(0) + U16(5) + QByteArray("CUser") + UserData(1, "", false);
    // A valid list followed by more bytes than a user file may hold (a sparse file: nothing is
    // written but its size).
    const QString large = WriteFile(good);
    ASSERT_TRUE(QFile::resize(large, kLegacyUserFileMaxBytes + 1));
    Import(large);
    EXPECT_EQ(m_status.ids.back(), kIdsNotAUserFile);

    // A FIFO where the file should be is refused by the chooser, which names it, without waiting for
    // a writer; nothing else is said.
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.lst"));
    ASSERT_TRUE(sdktest::MakeFifo(fifo.toStdString()));
    // Taken before the import, because the status of the large file is already recorded and only
    // new messages count.
    const size_t said = m_status.ids.size();
    // Opening a FIFO for reading normally blocks until a writer comes. The time limit turns such a
    // hang into a failed check instead of a test run that never ends.
    EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo.toStdString()}, [&] {
        m_prompter.AnswerMessage(IDYES);
        m_prompter.AnswerChooser(fifo);
        m_prompter.AnswerMessage(IDOK); // the refusal
        m_ops.LoadLegacyUserFile();
    }));
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(75471).arg(fifo, LoadString(75302)));
    EXPECT_EQ(m_status.ids.size(), said);

    // These checks cover both attempts, the oversized file and the FIFO.
    EXPECT_EQ(Cleared(), 0);
    EXPECT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_userinfo"), "1");
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_template"), "1");
}

} // namespace
