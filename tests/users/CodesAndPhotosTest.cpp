/*
 * Covers the loading of code tables and custom fields, the way of a user photo through the image
 * database into a temporary file, and the private-info record built for a terminal. The fixture
 * points the application at a private data folder and hands it a second folder for temporary
 * photos. Dialogs are replaced by callbacks and scripted answers, so their calls can be counted.
 * The record test needs no database and stands outside the fixture.
 */
#include "tests/users/CodeTablesTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "users/UserCodesAndPhotos.h"
#include "users/UserData.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace {

constexpr int kIdsPhotoReadFailed = 2592;

class CodesAndPhotosTest : public CodeTablesTest {
  protected:
    // The base set-up comes first because it sets the home folder from which BuildDataPaths
    // derives its paths. The image connection string is built from one of those paths and so
    // follows after it.
    void SetUp() override {
        CodeTablesTest::SetUp();
        theApp.BuildDataPaths();
        theApp.m_strImageConnectionString = MakeConnectionString(theApp.m_strImageDatabasePath);
        ASSERT_TRUE(m_temp.isValid());
        SetUserImageTempFolderProvider([this] { return m_temp.path(); });
    }
    // The provider captures this fixture and the company map is global; both would outlive the
    // test, so they are reset before the base class closes the databases.
    void TearDown() override {
        SetUserImageTempFolderProvider({});
        g_CompanyCodeMap.RemoveAll();
        CodeTablesTest::TearDown();
    }
    void AddUser(uint32_t id, int useImage) {
        Raw().Exec("INSERT INTO tb_userinfo (nUserID, bUseImage) VALUES (" + std::to_string(id) + ", " +
                   std::to_string(useImage) + ")");
    }
    // Uses one fixed file name, so a second call overwrites the first photo. The file is closed
    // when the function returns, before the caller reads it.
    QString WritePhoto(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("photo.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_temp;
    CUserCodesAndPhotos m_ops;
};

TEST_F(CodesAndPhotosTest, CodeListsAndEmptyCustomFields) {
    Raw().Exec("INSERT INTO tb_companycode (nIndex, strName) VALUES (4, 'Acme'), (9, 'O''Neil')");
    // An entry that is not in the table: a count of 2 after loading shows that the map is emptied
    // first, not merged.
    g_CompanyCodeMap.AddCopy(CCodeItem(77, QStringLiteral("stale")));
    QStringList runs;
    m_ops.runCodeListDialog = [&runs](const QString& table, const QString& caption) {
        runs << table << caption;
    };
    int handed = 0;
    m_ops.customFieldsChanged = [&handed](const auto&) { ++handed; };
    EXPECT_EQ(m_ops.LoadCodeTables(), 1);
    EXPECT_EQ(g_CompanyCodeMap.GetCount(), 2);
    EXPECT_EQ(g_CompanyCodeMap.LookupName(9), "O'Neil");
    // With no custom-field row the index is 0, yet the column names are filled in and the change
    // is still announced once.
    EXPECT_EQ(m_ops.m_customFields.nIndex, 0);
    EXPECT_EQ(m_ops.m_customFields.labelColumns[8], "nCustom1Name");
    EXPECT_EQ(m_ops.m_customFields.switchColumns[19], "bUseCustom4");
    EXPECT_EQ(handed, 1);

    Raw().Exec("INSERT INTO tb_customfield (nIndex, strCustom2Name, bstrCustom2, bUseCustom4) VALUES (5, "
               "'사번', 1, 1)");
    EXPECT_EQ(m_ops.LoadCustomFields(), 1);
    EXPECT_EQ(m_ops.m_customFields.nIndex, 5);
    EXPECT_EQ(m_ops.m_customFields.fields[1].label, QStringLiteral("사번"));
    EXPECT_EQ(m_ops.m_customFields.fields[1].bUse, 1);
    EXPECT_EQ(m_ops.m_customFields.fields[19].bUse, 1);
    EXPECT_EQ(m_ops.m_customFields.fields[0].bUse, 0);

    // The callback only records its call, so this row plays the edit a user would make in the
    // dialog. The count of 3 proves that the map is loaded again afterwards.
    Raw().Exec("INSERT INTO tb_companycode (strName) VALUES ('Next')");
    m_ops.EditCompanyCodes();
    EXPECT_EQ(runs, (QStringList{"tb_companycode", QStringLiteral("회사명 관리")}));
    EXPECT_EQ(g_CompanyCodeMap.GetCount(), 3);
}

TEST_F(CodesAndPhotosTest, PhotoGoesToTheTemporaryFolderUnderTheTenDigitId) {
    AddUser(42, 1);
    AddUser(43, 0);
    // Eight PNG signature bytes and the six of "-bytes" make the length of 14. Later checks
    // compare only the beginning of what is read back.
    const QByteArray photo("\x89PNG\r\n\x1a\n-bytes", 14);
    ASSERT_EQ(m_ops.SaveUserImage(42, WritePhoto(photo)), 1);
    ASSERT_EQ(m_ops.SaveUserImage(43, WritePhoto(photo)), 1);

    QByteArray read;
    EXPECT_EQ(m_ops.ReadUserImage(42, read), 0);
    EXPECT_TRUE(read.startsWith(photo));
    EXPECT_EQ(m_ops.ReadUserImage(43, read), kDbNoSuchUser); // bUseImage 0, although a row exists
    EXPECT_EQ(m_ops.ReadUserImage(44, read), kDbNoSuchUser);

    CUserData user;
    user.nUserID = 42;
    EXPECT_EQ(m_ops.WriteUserImageToTemp(&user), 1);
    EXPECT_EQ(user.strImageTempPath, QDir(m_temp.path()).filePath(QStringLiteral("0000000042_temp.png")));
    QFile file(user.strImageTempPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(photo));

    // Having no photo counts as success, but the path of an earlier file must be cleared so that
    // it is not taken for this user's.
    CUserData without;
    without.nUserID = 43;
    without.strImageTempPath = QStringLiteral("old");
    EXPECT_EQ(m_ops.WriteUserImageToTemp(&without), 1);
    EXPECT_TRUE(without.strImageTempPath.isEmpty());
}

// Dropping the table makes the read fail instead of reporting a missing user. Retry leads to a
// second failure and a second question. Ignore then goes on with result 1, no path and the keep
// flag set, so the caller can tell an unread photo from an absent one.
TEST_F(CodesAndPhotosTest, UnreadablePhotoAsksAfterThreeTriesAndIgnoreKeepsTheStoredOne) {
    Raw().Exec("DROP TABLE tb_userinfo");
    CUserData user;
    user.nUserID = 42;
    user.strImageTempPath = QStringLiteral("old");
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(m_ops.WriteUserImageToTemp(&user), 1);
    EXPECT_EQ(m_prompter.Messages(),
              (QStringList{LoadString(kIdsPhotoReadFailed), LoadString(kIdsPhotoReadFailed)}));
    EXPECT_EQ(m_prompter.asked[0].style, unsigned(MB_ABORTRETRYIGNORE | MB_ICONERROR));
    EXPECT_TRUE(user.strImageTempPath.isEmpty());
    EXPECT_EQ(user.bKeepStoredImage, 1);
    EXPECT_TRUE(QDir(m_temp.path()).isEmpty());

    CUserData aborted;
    // Abort is the one answer that returns 0, and it leaves the keep flag unset.
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(m_ops.WriteUserImageToTemp(&aborted), 0);
    EXPECT_EQ(aborted.bKeepStoredImage, 0);
}

TEST(PrivateInfoRecord, DurationWinsAndALongMessageIsCutAtACharacter) {
    CUserData user;
    user.nUserID = 7;
    user.strUserMessage = QString(30, QChar(0xD55C)); // 90 UTF-8 bytes
    user.nMsgDuration = 5;
    user.nCountPerDay = 3;
    user.bUseImage = 1;
    user.nImgChecksum = 0x1234;
    TQPrivateInfo record;
    // The filler makes bytes that were not written visible, so the reserved fields prove that the
    // whole record is cleared first.
    std::memset(&record, 0xAA, sizeof record);
    FillPrivateInfo(user, &record);
    EXPECT_EQ(record.userId, 7u);
    // The field has room for 63 bytes and a terminator. Each character takes three bytes, so 21 of
    // the 30 fit: 21 * 3 = 63.
    EXPECT_EQ(QByteArray(record.message, 63), QString(21, QChar(0xD55C)).toUtf8());
    EXPECT_EQ(record.message[63], 0);
    EXPECT_EQ(record.messageDuration, 5u);
    EXPECT_EQ(record.messagesPerDay, 0u);
    EXPECT_EQ(record.imageFlag, 1u);
    EXPECT_EQ(record.imageChecksum, 0x1234u);
    EXPECT_EQ(record.reserved4[0], 0);
    EXPECT_EQ(record.reserved120[15], 0);

    // With a duration of 5 the daily count was written as 0 although the user has 3; only a
    // duration of 0 lets the count through.
    user.nMsgDuration = 0;
    FillPrivateInfo(user, &record);
    EXPECT_EQ(record.messagesPerDay, 3u);
}

} // namespace
