// The CSV user file against bytes written by hand, and its import through the user store on a real
// database with scripted answers to the duplicate question.
#include "tests/users/UsersTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "users/UserCsv.h"
#include "users/UserCsvImport.h"
#include "users/UserFieldNames.h"
#include "users/UserIds.h"
#include "users/ui/UserListView.h"
#include "tests/sdk/support/FifoGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <iostream>
#include <deque>
#include <limits>

namespace {

// "남자" and "여자" in CP949.
const QByteArray kMaleCp949("\xB3\xB2\xC0\xDA");
const QByteArray kFemaleCp949("\xBF\xA9\xC0\xDA");

// Builds the column selection that WriteUserCsv takes: one int per user field, indexed by the
// field constant, 1 for a chosen column and 0 for the rest. The index is not checked, so a column
// must lie in 0 to kUserFieldCount - 1; the -1 that an import mapping may hold must not be passed
// here. The order of the arguments is lost, since an array of flags cannot carry it.
std::array<int, kUserFieldCount> Flags(std::initializer_list<int> columns) {
    std::array<int, kUserFieldCount> flags{};
    for (int column : columns) {
        flags[size_t(column)] = 1;
    }
    return flags;
}

// Gives each test the store of UsersTest plus a second, raw SQL connection to the same database.
// The tests can so compare g_UserList, which is in memory, with the rows that were really written.
// Files are made in the fixture's m_dir.
class UserCsv : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        // The base SetUp has to run first; the raw connection opens the database at the path it
        // provides.
        m_raw = std::make_unique<RawUserDb>(MainPath());
        // A setting of the global application object, put to a known value so that the access
        // group tests start from the same state.
        theApp.UseAccessGroupEx = 0;
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the raw connection is gone before the base class takes down its
        // part. The two maps are global, so a code or group left in them could be found by name in
        // a later test.
        m_raw.reset();
        g_CompanyCodeMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
        UsersTest::TearDown();
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // Replaces whatever the named file held, and with the default name each Import call of a test
    // writes over the previous input. The QFile is closed when it goes out of scope, so the bytes
    // are on disk by the time the caller uses the returned path.
    QString WriteFile(const QByteArray& bytes, const char* name = "in.csv") const {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // Imports with the mapping and the answers given to the duplicate question, in order.
    CUserCsvImport::Result Import(const QByteArray& bytes, const std::vector<int>& mapping,
                                  std::deque<int> answers = {}) {
        // A fresh import object for each call. Its callback holds a reference to the parameter
        // answers, which is fine because the object does not outlive this function. The answers
        // used by the tests are 1 to overwrite, -1 to skip this and all later duplicates, and 2 to
        // cancel.
        CUserCsvImport import(Ops());
        import.askDuplicate = [ this, &answers ](const QString& question) { questions.push_back(question);
        // A question the test did not script is a failure, and the answer 2 then cancels the
        // import so that it does not go on to change more users.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected duplicate question";
            return 2;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    };
    const CUserCsvImport::Result result = import.Import(WriteFile(bytes), mapping);
    // An answer left over means that a duplicate the test counted on was never asked about.
    EXPECT_TRUE(answers.empty()) << "answers left";
    return result;
} std::vector<uint32_t> ListedIds() const {
    // The IDs come in list order, not sorted, so the tests can check where the import put new
    // users.
    std::vector<uint32_t> ids;
    for (const CUserData* user : g_UserList) {
        ids.push_back(user->nUserID);
    }
    return ids;
}

// Owned here so that TearDown can close the connection at a chosen moment instead of leaving it to
// the destructor.
std::unique_ptr<RawUserDb> m_raw;
// Grows over all Import calls of one test; a test that counts the questions of a second import
// clears it first.
QStringList questions;
}; // namespace

// The unchecked user sits between the two checked ones, so the test shows both that it is left out
// and that the others keep their list order.
TEST_F(UserCsv, ExportWritesTheChosenColumnsOfCheckedUsersInListOrder) {
    CUserData* first = Store(7, QStringLiteral("Kim"));
    CUserData* skipped = Store(9, QStringLiteral("Park"));
    CUserData* second = Store(12, QStringLiteral("Lee"));
    first->bChecked = second->bChecked = 1;
    skipped->bChecked = 0;
    // Only the second user's gender is set, so one file covers both words: the default gives the
    // male word for Kim, and 1 gives the female word for Lee.
    second->bGender = 1;
    const auto flags = Flags({kFieldUserId, kFieldName, kFieldGender});
    std::vector<int> shown;
    const UserCsvWriteResult result = WriteUserCsv(PathOf("out.csv"), flags.data(), g_UserList,
                                                   [&](int percent) { shown.push_back(percent); });
    EXPECT_EQ(result.status, UserCsvWriteResult::kWritten);
    // The expected bytes have no heading line, and every record, the last one too, ends in CR LF.
    EXPECT_EQ(ReadFile(PathOf("out.csv")), "7,Kim," + kMaleCp949 + "\r\n12,Lee," + kFemaleCp949 + "\r\n");
    // Progress counts the listed users, not the written ones: three users give 100/3, 200/3 and
    // 300/3, cut to 33, 66 and 100, although only two records reach the file.
    EXPECT_EQ(shown, (std::vector<int>{33, 66, 100}));
}

TEST_F(UserCsv, ValuesWithSeparatorsAreQuotedAndComeBackUnchanged) {
    // One name with the three characters that force quoting: a comma, a quotation mark and a line
    // break.
    const QString name = QStringLiteral("Kim, \"Jr\"\nSales");
    CUserData* user = Store(3, name);
    user->bChecked = 1;
    user->nCardNo = 100;
    const auto flags = Flags({kFieldUserId, kFieldName, kFieldCardNo});
    ASSERT_EQ(WriteUserCsv(PathOf("out.csv"), flags.data(), g_UserList).status, UserCsvWriteResult::kWritten);
    const QByteArray written = ReadFile(PathOf("out.csv"));
    // The name is enclosed in quotes, each inner quote is doubled, and the line feed stays a bare
    // LF inside the quotes while the record itself ends in CR LF. The ID and the card number need
    // no quotes.
    EXPECT_EQ(written, "3,\"Kim, \"\"Jr\"\"\nSales\",100\r\n");

    // Read back as a new user: the name is kept; the card column is hexadecimal.
    g_UserList.RemoveAll();
    // The -1 leaves the file's first column without a field, so the old ID 3 is not read and the
    // user counts as new. No answers are scripted, so a duplicate question here would fail the
    // test.
    ASSERT_EQ(Import(written, {-1, kFieldName, kFieldCardNo}), CUserCsvImport::kFinished);
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(g_UserList.GetHead()->strUserName, name);
    // The digits 100 taken as hexadecimal are 1 * 16 * 16 = 256.
    EXPECT_EQ(g_UserList.GetHead()->nCardNo, 256u);
}

TEST_F(UserCsv, ExpiryIsWrittenWithItsTimeUnlessMidnightAndReadBack) {
    const QDate day(2030, 12, 31);
    const QDateTime midnight(day, QTime(0, 0));
    const QDateTime evening(day, QTime(18, 0));
    // A midnight expiry is written as the bare date. Nothing is lost by that, because a text
    // without a time is read back as midnight, which the last check on this pair confirms.
    EXPECT_EQ(CsvExpiryText(midnight), CsvDateText(day));
    EXPECT_NE(CsvExpiryText(evening), CsvDateText(day));
    EXPECT_EQ(ParseCsvDateTime(CsvExpiryText(evening)), evening);
    EXPECT_EQ(ParseCsvDateTime(CsvExpiryText(midnight)), midnight);
    // Four-digit years: a date far from this century survives.
    EXPECT_EQ(ParseCsvDate(CsvDateText(QDate(1931, 2, 3))), QDate(1931, 2, 3));
    EXPECT_FALSE(ParseCsvDate(QStringLiteral("no date")).has_value());
}

// User 4 can be encoded and comes first in the list, so an export that wrote straight into the
// target would already have destroyed the old contents when it reached user 5.
TEST_F(UserCsv, ACharacterWithoutACp949FormEndsTheExportAndKeepsTheOldFile) {
    Store(4, QStringLiteral("Kim"))->bChecked = 1;
    Store(5, QStringLiteral("Smile \U0001F600"))->bChecked = 1;
    WriteFile("old contents", "out.csv");
    const auto flags = Flags({kFieldUserId, kFieldName});
    const UserCsvWriteResult result = WriteUserCsv(PathOf("out.csv"), flags.data(), g_UserList);
    EXPECT_EQ(result.status, UserCsvWriteResult::kNotEncodable);
    // The result names the user whose text could not be encoded, so the caller can tell which one
    // to correct.
    EXPECT_EQ(result.userId, 5u);
    EXPECT_EQ(ReadFile(PathOf("out.csv")), "old contents");
    // The folder does not exist. User 5 is still checked and still has no CP949 form, yet the
    // status is kNotCreated, so failing to create the file is what gets reported.
    EXPECT_EQ(WriteUserCsv(m_dir.filePath("missing/out.csv"), flags.data(), g_UserList).status,
              UserCsvWriteResult::kNotCreated);
}

TEST_F(UserCsv, ValueTests) {
    // One text with what each of the four readers must make of it. The same text goes through all
    // of them, whichever column it might come from.
    struct Case {
        const char* value;
        bool female;
        bool yes;
        uint32_t decimal;
        uint32_t hex;
    };
    // Numbers are read from the front, after blanks, up to the first character that does not fit:
    // " 42kg" gives 42, and "Female" gives 0xFE because m is no hexadecimal digit. Values wrap to
    // 32 bits: decimal -1 becomes 4294967295 and 4294967297 becomes 1. The same digits as
    // hexadecimal are 0x4294967297, whose low 32 bits are 0x94967297. The hexadecimal reader gives
    // 0 for "-1", unlike the decimal one.
    const Case cases[] = {
        {"F", true, false, 0, 0xF},
        {"Female", true, false, 0, 0xFE},
        {"M", false, false, 0, 0},
        {"", false, false, 0, 0},
        {"T", false, true, 0, 0},
        {"1", true, true, 1, 1},
        {"N", false, false, 0, 0},
        {"0", false, false, 0, 0},
        {" 42kg", false, false, 42, 0x42},
        {"-1", false, false, 4294967295u, 0},
        {"4294967297", false, false, 1, 0x94967297u},
    };
    for (const Case& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(IsCsvFemaleWord(value), c.female) << c.value;
        EXPECT_EQ(IsCsvYesWord(value), c.yes) << c.value;
        EXPECT_EQ(CsvDecimal(value), c.decimal) << c.value;
        EXPECT_EQ(CsvHexadecimal(value), c.hex) << c.value;
    }
    // Besides the English forms, the word from the program's own string table is accepted for
    // female, while its neighbour in the table is not.
    EXPECT_TRUE(IsCsvFemaleWord(LoadString(30019)));
    EXPECT_FALSE(IsCsvFemaleWord(LoadString(30018)));
}

TEST_F(UserCsv, PreviewCountsTheFirstLinesCommasAndHoldsRecordsToThem) {
    UserCsvPreview preview;
    // A record with more fields than the file has columns cannot be read and is not shown; blank lines
    // before the first record do not count as the first line.
    ASSERT_EQ(ReadUserCsvPreview(WriteFile("\r\n,a,b,c\r\n1,2,3,4,5,6\r\n\"x,y\",z\r\n"), &preview),
              UserCsvPreview::kRead);
    // The first line that is not blank is ",a,b,c"; its three commas make four columns, and the
    // empty first field counts as one.
    EXPECT_EQ(preview.columnCount, 4);
    EXPECT_EQ(preview.columnNames, (QStringList{"1번째 열", "2번째 열", "3번째 열", "4번째 열"}));
    // Of the three records the middle one has six fields for four columns and is dropped, which
    // leaves two rows.
    ASSERT_EQ(preview.rows.size(), 2u);
    // The comma inside the quotes does not split the field, so this record has two fields and is
    // padded with empty ones to the four columns.
    EXPECT_EQ(preview.rows[1], (QStringList{"x,y", "z", "", ""}));
    // The samples are the fields of the first record, including its empty first one.
    EXPECT_EQ(preview.sampleValues, (QStringList{"", "a", "b", "c"}));

    // Bytes that are no CP949 text (a lone lead byte), and no file.
    EXPECT_EQ(ReadUserCsvPreview(WriteFile("1,\x81\r\n"), &preview), UserCsvPreview::kNotSupported);
    EXPECT_EQ(ReadUserCsvPreview(PathOf("none.csv"), &preview), UserCsvPreview::kNotOpened);
    // An empty path ends in the same status as a file that does not exist.
    EXPECT_EQ(ReadUserCsvPreview(QString(), &preview), UserCsvPreview::kNotOpened);
}

// The file the user picks may be a link to a CSV file, but what is read must be a regular file: a
// FIFO (or a link to one) is refused at once, by the preview and by the import, without waiting for
// a writer, and nothing is stored.
TEST_F(UserCsv, OnlyARegularFileIsReadAndAFifoIsRefusedAtOnce) {
    // The first half shows that a link as such is accepted: the preview through link.csv reads the
    // regular file behind it, with one comma and so two columns.
    const QString csv = WriteFile("7,Linked\r\n");
    const QString link = PathOf("link.csv");
    ASSERT_EQ(::symlink(QFile::encodeName(csv).constData(), QFile::encodeName(link).constData()), 0);
    UserCsvPreview preview;
    EXPECT_EQ(ReadUserCsvPreview(link, &preview), UserCsvPreview::kRead);
    EXPECT_EQ(preview.columnCount, 2);

    // A plain open of a FIFO for reading blocks until some process opens it for writing, and here
    // none does. The refusal therefore has to come before or without such a blocking open.
    const QString fifo = PathOf("users.csv");
    ASSERT_TRUE(sdktest::MakeFifo(fifo.toStdString()));
    const QString fifoLink = PathOf("fifo-link.csv");
    ASSERT_EQ(::symlink(QFile::encodeName(fifo).constData(), QFile::encodeName(fifoLink).constData()), 0);
    // The FIFO itself and the link to it must behave alike. ReturnsWithin gets the real FIFO's
    // path in both rounds, as there is just one FIFO behind the two names.
    for (const QString& path : {fifo, fifoLink}) {
        SCOPED_TRACE(path.toStdString());
        // Preset to the status that must not come back, so the check on kNotOpened cannot pass on
        // an untouched variable. The import's result below is preset to kFinished for the same
        // reason.
        UserCsvPreview::Status status = UserCsvPreview::kRead;
        EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo.toStdString()},
                                           [&] { status = ReadUserCsvPreview(path, &preview); }));
        EXPECT_EQ(status, UserCsvPreview::kNotOpened);
        CUserCsvImport import(Ops());
        CUserCsvImport::Result result = CUserCsvImport::kFinished;
        EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo.toStdString()}, [&] {
            result = import.Import(path, {kFieldUserId, kFieldName});
        }));
        EXPECT_EQ(result, CUserCsvImport::kNotOpened);
    }
    EXPECT_EQ(g_UserList.GetCount(), 0u);
}

TEST_F(UserCsv, NewIdsFollowTheHighestListedId) {
    Store(40);
    Store(3);
    // "0" and "x5" both read as the number 0, which stands for no ID. Such users get the highest
    // listed ID plus one, here 41 and then 42, although 40 is not the last in the list.
    ASSERT_EQ(Import("0,A\r\nx5,B\r\n", {kFieldUserId, kFieldName}), CUserCsvImport::kFinished);
    EXPECT_EQ(ListedIds(), (std::vector<uint32_t>{40, 3, 41, 42}));
    // A usable ID is kept as it is, and the next record without one continues from it: 50 from the
    // file, then 51 for the empty field.
    ASSERT_EQ(Import("50,C\r\n,D\r\n", {kFieldUserId, kFieldName}), CUserCsvImport::kFinished);
    EXPECT_EQ(ListedIds(), (std::vector<uint32_t>{40, 3, 41, 42, 50, 51}));
    // The inner SELECT sorts by ID before the names are joined, so the text shows which name went
    // to which ID.
    EXPECT_EQ(m_raw->Value("SELECT group_concat(strUserName) FROM (SELECT strUserName FROM tb_userinfo "
                           "WHERE nUserID > 40 ORDER BY nUserID)"),
              "A,B,C,D");
    // The imported users are shown and unchecked; the grid is repopulated at the end.
    EXPECT_EQ(g_UserList.FindUserByID(51)->bChecked, 0);
    EXPECT_EQ(m_grid.calls.back(), "repopulate");

    // After the highest possible ID the lowest free one is taken.
    Store(std::numeric_limits<uint32_t>::max());
    Store(1);
    // One more than the largest 32-bit value would wrap to 0, which is no valid ID. The search
    // then starts from below: 1 and 3 are taken, so 2 is the lowest free one.
    EXPECT_EQ(NextFreeUserID(), 2u);
}

TEST_F(UserCsv, NoToAllSkipsEveryLaterDuplicateAndCancelKeepsEarlierUsers) {
    Store(1, QStringLiteral("one"));
    Store(2, QStringLiteral("two"));
    // ID 1 is asked about and answered with -1, user 5 is new and still stored, and ID 2 is then
    // skipped without a second question. A choice against all duplicates does not end the import.
    ASSERT_EQ(Import("1,A\r\n5,B\r\n2,C\r\n", {kFieldUserId, kFieldName}, {-1}), CUserCsvImport::kFinished);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("같은 ID[1] 가 존재합니다\r\n덮어 쓰시겠습니까?"));
    EXPECT_EQ(m_raw->Value("SELECT group_concat(strUserName) FROM tb_userinfo ORDER BY nUserID"),
              "one,two,B");

    questions.clear();
    // User 6 is stored before the question about ID 2 is answered with cancel, and the record of
    // user 7 is no longer processed. Cancelling keeps what was done so far, in the list and in the
    // database alike.
    ASSERT_EQ(Import("6,D\r\n2,E\r\n7,F\r\n", {kFieldUserId, kFieldName}, {2}), CUserCsvImport::kCancelled);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(ListedIds(), (std::vector<uint32_t>{1, 2, 5, 6}));
    EXPECT_EQ(m_raw->Value("SELECT count(*) FROM tb_userinfo WHERE nUserID = 6"), "1");
    EXPECT_EQ(g_UserList.FindUserByID(2)->strUserName, "two");
}

TEST_F(UserCsv, ReplacingADuplicateKeepsItsTemplatesAndAFailedReplacementKeepsTheOldUser) {
    // A stored user with data that no CSV column of this test carries: a fingerprint template, its
    // duress flag and a Wiegand string. The file has just ID and name, so what remains afterwards
    // was taken over from the old user.
    auto user = MakeUser(5, QStringLiteral("old"));
    std::memset(user->AllocTemplate(0), 0x33, kTemplateBytes);
    user->nTemplateNum = 1;
    user->bDuress[0] = 1;
    user->bUseWiegandStr = 1;
    user->strWiegandStr = QStringLiteral("0102030405060708");
    user->DecodeWiegand();
    ASSERT_EQ(Ops().InsertUser(user.get()), 1);
    // After the insert the user belongs to the list. The unique_ptr has to let go of it or the
    // object would be deleted twice; if the ASSERT above fails, the pointer is still owned here
    // and is freed.
    user.release();

    ASSERT_EQ(Import("5,new\r\n", {kFieldUserId, kFieldName}, {1}), CUserCsvImport::kFinished);
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    const CUserData* replaced = g_UserList.GetHead();
    EXPECT_EQ(replaced->strUserName, "new");
    ASSERT_NE(replaced->pTemplate[0], nullptr);
    EXPECT_EQ(replaced->pTemplate[0][0], 0x33);
    EXPECT_EQ(replaced->bDuress[0], 1);
    ASSERT_NE(replaced->pWiegandData, nullptr);
    // The decoded bytes are there as well as the text: the eighth byte of "0102030405060708" is
    // 08.
    EXPECT_EQ(replaced->pWiegandData[7], 8);
    EXPECT_EQ(m_raw->Value("SELECT strUserName || ':' || strWiegandStr FROM tb_userinfo"),
              "new:0102030405060708");
    // The column holds hexadecimal text, two characters to a byte, so the first four characters
    // 3333 are two of the 0x33 bytes set above.
    EXPECT_EQ(m_raw->Value("SELECT substr(template1, 1, 4) || ':' || template1duress FROM tb_template"),
              "3333:1");
    // The grid is told to drop the row of the old user, whose object the replacement takes out of
    // the list.
    EXPECT_NE(std::find(m_grid.calls.begin(), m_grid.calls.end(), "remove 5"), m_grid.calls.end());

    // A replacement whose insert fails keeps the old user in the list and the database.
    m_raw->Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_userinfo BEGIN SELECT RAISE(ABORT, 'no'); END");
    m_prompter.AnswerMessage(IDOK); // 2204
    // The refused insert brings up the message box answered above, but the import still ends as
    // kFinished: RAISE(ABORT) undoes the one statement and leaves the transaction standing.
    // Compare the ROLLBACK case in ImportFaults, which ends the import.
    ASSERT_EQ(Import("5,newer\r\n", {kFieldUserId, kFieldName}, {1}), CUserCsvImport::kFinished);
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(g_UserList.GetHead()->strUserName, "new");
    EXPECT_EQ(m_raw->Value("SELECT strUserName FROM tb_userinfo"), "new");
    // The template row has to survive too; a replacement that removed the old rows and did not
    // restore them would leave 0 here.
    EXPECT_EQ(m_raw->Value("SELECT count(*) FROM tb_template"), "1");
}

// An overwrite sets the fields of the file's columns and keeps every other stored value, from a
// database an earlier session wrote. A column that is assigned and empty sets what a new user gets.
TEST_F(UserCsv, AnOverwriteKeepsTheStoredValuesOfFieldsWithoutAColumn) {
    // The group must be in the global map before the import runs, since a group column holds names
    // and is turned into an index through this map.
    auto group = std::make_unique<CAccessGroupData>();
    group->nIndex = 7;
    group->strName = QStringLiteral("Lobby");
    g_AccessGroupMap.SetAt(7, std::move(group));
    auto user = MakeUser(5, QStringLiteral("Kim"));
    // Four group slots packed into one number, a byte each with slot 1 in the lowest: 0x04030201
    // is the groups 1, 2, 3 and 4. Different values in the slots make a mix-up visible.
    user->nAccessGroup = 0x04030201u;
    user->nTNAGroup = 3;
    user->strMobile = QStringLiteral("010-1234");
    user->strUserPassword = QStringLiteral("4321");
    user->strCustom2 = QStringLiteral("kept");
    user->dtBirthday = QDateTime(QDate(1990, 1, 2), QTime(0, 0));
    user->nCardNo = 0xABCD;
    ASSERT_EQ(Ops().InsertUser(user.get()), 1);
    user.release();
    // Reading the list from the database again discards the object built above, so the overwrite
    // has to work from stored values and cannot lean on what was still in memory.
    Ops().LoadUsers(1); // the next start of the program

    // Reads one SQL expression for user 5 through the raw connection; callers join several columns
    // into one text to check them at once.
    auto stored = [this](const std::string& column) {
        return m_raw->Value("SELECT " + column + " FROM tb_userinfo WHERE nUserID=5");
    };
    // ID and one group column: the name, the rule group, the other group slots and the rest stay.
    ASSERT_EQ(Import("5,lobby\r\n", {kFieldUserId, kFieldAccessGroup1 + 1}, {1}), CUserCsvImport::kFinished);
    EXPECT_EQ(stored("strUserName"), "Kim");
    EXPECT_EQ(stored("nTNAGroup"), "3");
    // The column kFieldAccessGroup1 + 1 is the second slot. "lobby" finds the group named Lobby
    // without regard to case, so 2 becomes 7 and the slots around it stay.
    EXPECT_EQ(stored("nAccessGroup1 || ',' || nAccessGroup2 || ',' || nAccessGroup3 || ',' || nAccessGroup4"),
              "1,7,3,4");
    // The card number set as 0xABCD is stored as a number and reads back in decimal as 43981.
    EXPECT_EQ(stored("strMobile || ':' || strUserPassword || ':' || strCustom2 || ':' || nCardNo"),
              "010-1234:4321:kept:43981");
    EXPECT_EQ(g_UserList.FindUserByID(5)->dtBirthday.date(), QDate(1990, 1, 2));

    // ID, name and an empty mobile column: the groups stay, the mobile is emptied.
    ASSERT_EQ(Import("5,Lee,\r\n", {kFieldUserId, kFieldName, kFieldMobile}, {1}), CUserCsvImport::kFinished);
    // The empty mobile column was assigned, so it counts as a value and clears the number; the
    // colon is all that follows the new name.
    EXPECT_EQ(stored("strUserName || ':' || strMobile"), "Lee:");
    EXPECT_EQ(stored("nAccessGroup1 || ',' || nAccessGroup2 || ',' || nAccessGroup3 || ',' || nAccessGroup4"),
              "1,7,3,4");
    EXPECT_EQ(stored("nTNAGroup || ':' || strUserPassword"), "3:4321");
    // An empty group column gives "none" to its slot.
    ASSERT_EQ(Import("5,\r\n", {kFieldUserId, kFieldAccessGroup1 + 2}, {1}), CUserCsvImport::kFinished);
    // The empty third slot becomes 255, the byte 0xFF that marks no group, and group 7 from the
    // first import is still in the second slot.
    EXPECT_EQ(stored("nAccessGroup1 || ',' || nAccessGroup2 || ',' || nAccessGroup3 || ',' || nAccessGroup4"),
              "1,7,255,4");
}

TEST_F(UserCsv, CodesAndGroupsAreFoundByNameAndNewCodesAddedOnce) {
    // The row is written behind the store's back, so the company codes have to be loaded
    // afterwards for the import to find Acme by name.
    m_raw->Exec("INSERT INTO tb_companycode (nIndex, strName) VALUES (4, 'Acme')");
    Ops().LoadCompanyCodes(1);
    auto group = std::make_unique<CAccessGroupData>();
    group->nIndex = 3;
    group->strName = QStringLiteral("Lobby");
    g_AccessGroupMap.SetAt(3, std::move(group));
    // The name comes from the file's second column; group 2 has no column.
    ASSERT_EQ(Import("x,1,ACME,lobby,Hall\r\nx,2,Newco,,\r\nx,3,newco,Lobby,\r\n",
                     {-1, kFieldUserId, kFieldCompany, kFieldAccessGroup1, kFieldAccessGroup1 + 2}),
              CUserCsvImport::kFinished);
    // ACME matches the stored Acme despite the different case, so its index 4 is used and no
    // second code is made.
    EXPECT_EQ(g_UserList.FindUserByID(1)->nCompany, 4);
    // The new index is chosen by the store, so the test compares users 2 and 3 with each other
    // instead of with a fixed number. "newco" in the third record must find the code that "Newco"
    // created one record earlier.
    const int newco = g_UserList.FindUserByID(2)->nCompany;
    EXPECT_NE(newco, kNoCode);
    EXPECT_EQ(g_UserList.FindUserByID(3)->nCompany, newco);
    EXPECT_EQ(m_raw->Value("SELECT count(*) FROM tb_companycode WHERE strName = 'Newco'"), "1");
    // Groups: found, none for an unknown or empty name, none for the slots without a column.
    EXPECT_EQ(g_UserList.FindUserByID(1)->nAccessGroup, 0xFFFFFF03u);
    // Both group columns of this record are empty and the other two slots have no column, so all
    // four bytes are 0xFF.
    EXPECT_EQ(g_UserList.FindUserByID(2)->nAccessGroup, 0xFFFFFFFFu);
}

// Every fault of a file the import has to live with, each from a database an earlier session of the
// store wrote, through the user grid as the program makes it. A record that cannot be read is left
// out with its line number, and nothing stored changes for it.
TEST_F(UserCsv, ImportFaults) {
    // The whole user table as one text in ID order, such as "1:Kim,3:Park", so a single comparison
    // finds missing, extra and wrongly named users.
    auto names = [this] {
        return m_raw->Value("SELECT group_concat(nUserID || ':' || strUserName) FROM (SELECT nUserID, "
                            "strUserName FROM tb_userinfo ORDER BY nUserID)");
    };
    const QByteArray longValue(3000, 'x');
    // Ten characters beyond the limit for a record, and the limit is taken from the reader itself,
    // so the case stays over it if the constant changes.
    const QByteArray runaway(CUserCsvRecords::kMaxRecordCharacters + 10, 'x');
    // One row of the fault table: what is stored beforehand, the file, the scripted answers, and
    // the state expected afterwards in the import object and in the database.
    struct Case {
        const char* name;
        std::function<void()> setUp; // stores what an earlier session left
        QByteArray file;
        std::vector<int> mapping;
        std::deque<int> answers;
        std::vector<int> prompts; // answers of the store's message boxes, in order
        CUserCsvImport::Result result;
        // A negative stored switches off the comparison of the counts, the skipped lines and the
        // users for that row.
        int stored, replaced, skipped;
        std::vector<int> skippedLines;
        std::string users; // tb_userinfo afterwards, "id:name" by ID
        std::function<void(const CUserCsvImport&)> check;
    };
    const std::vector<int> idName{kFieldUserId, kFieldName};
    const Case cases[] = {
        {"a stray quote is left out and does not swallow the next lines",
         {},
         "1,Kim\r\n2,\"Lee\r\n3,Park\r\n4,Choi\r\n",
         idName,
         {},
         {},
         CUserCsvImport::kFinished,
         3,
         0,
         1,
         {2},
         "1:Kim,3:Park,4:Choi",
         [](const CUserCsvImport& run) {
             // The summary repeats the counters as text for the user: three new, none replaced,
             // one skipped, and then the number of the skipped line.
             EXPECT_EQ(UserCsvImportSummary(run),
                       QStringLiteral("새로 저장: 3명, 교체: 0명, 건너뜀: 1건\n건너뛴 줄: 2"));
         }},
        {"blank lines and a trailing Ctrl-Z are passed over", {},
         "\r\n1,Kim\r\n\r\n  \t\r\n2,Lee\r\n\x1a\r\n", idName, {}, {}, CUserCsvImport::kFinished, 2, 0, 0, {},
         "1:Kim,2:Lee", {}},
        {"records of a few thousand characters import, the first one giving the columns", {},
         "1,Kim," + longValue + "\r\n2,Lee," + longValue + "\r\n", {kFieldUserId, kFieldName, -1}, {}, {},
         CUserCsvImport::kFinished, 2, 0, 0, {}, "1:Kim,2:Lee", {}},
        {"a runaway record is left out and the lines after it keep their numbers", {},
         "1,Kim\r\n2," + runaway + "\r\n3,Park\r\n4,a,b\r\n5,Choi\r\n6,c,d\r\n", idName, {}, {},
         CUserCsvImport::kFinished, 3, 0, 3, {2, 4, 6}, "1:Kim,3:Park,5:Choi", {}},
        {"more fields than columns, and empty fields only, leave the stored user as it is",
         [] {
             Store(2, QStringLiteral("old"));
             Ops().LoadUsers(1);
             Ops().GridSink()->RefreshAllRows();
         },
         "1,Kim\r\n2,Lee,extra\r\n,\r\n5,\"a\r\nb\",c\r\n6,Choi\r\n",
         idName,
         {},
         {},
         CUserCsvImport::kFinished,
         2,
         0,
         3,
         {2, 3, 4},
         "1:Kim,2:old,6:Choi",
         {}},
        {"an unreadable date keeps the default and is counted",
         {},
         "1,Kim,2026-03-01\r\n2,Lee,soon\r\n3,Park,\r\n",
         {kFieldUserId, kFieldName, kFieldBirthday},
         {},
         {},
         CUserCsvImport::kFinished,
         3,
         0,
         0,
         {},
         "1:Kim,2:Lee,3:Park",
         [](const CUserCsvImport& run) {
             EXPECT_EQ(g_UserList.FindUserByID(1)->dtBirthday.date(), QDate(2026, 3, 1));
             // "soon" and an empty field both end in the default date, but only the unreadable
             // text is counted as a skipped value; an empty field is a legitimate way to ask for
             // the default. The user is stored in either case, so skippedCount stays 0.
             EXPECT_EQ(g_UserList.FindUserByID(2)->dtBirthday, CUserData().dtBirthday);
             EXPECT_EQ(g_UserList.FindUserByID(3)->dtBirthday, CUserData().dtBirthday);
             EXPECT_EQ(run.valueSkippedLines, std::vector<int>{2});
             EXPECT_TRUE(UserCsvImportSummary(run).endsWith(
                 QStringLiteral("읽을 수 없는 값을 기본값으로 둔 사용자: 1명 (줄: 2)")));
         }},
        {"an overwrite keeps the fingerprints stored by an earlier session",
         [] {
             // Two templates with different fill bytes and a duress flag on the second alone, so
             // templates that were swapped, or a flag that moved, would show in the check.
             auto user = MakeUser(5, QStringLiteral("old"));
             std::memset(user->AllocTemplate(0), 0x33, kTemplateBytes);
             std::memset(user->AllocTemplate(1), 0x44, kTemplateBytes);
             user->bDuress[1] = 1;
             user->nTemplateNum = 2;
             ASSERT_EQ(Ops().InsertUser(user.get()), 1);
             user.release();
             // The next start of the program: the list is loaded without templates.
             Ops().LoadUsers(1);
             Ops().GridSink()->RefreshAllRows();
         },
         "5,new\r\n",
         idName,
         {1},
         {},
         CUserCsvImport::kFinished,
         0,
         1,
         0,
         {},
         "5:new",
         [this](const CUserCsvImport&) {
             // Since the list was loaded without templates, the overwrite had to take them from
             // the database. A replacement built from the list alone would have lost both.
             EXPECT_EQ(m_raw->Value("SELECT substr(template1, 1, 4) || ':' || substr(template2, 1, 4) || ':' "
                                    "|| template2duress FROM tb_template WHERE nUserID=5"),
                       "3333:4444:1");
             EXPECT_EQ(m_raw->Value("SELECT nTemplateNum FROM tb_userinfo WHERE nUserID=5"), "2");
         }},
        {"a batch the database rolls back ends the import with one box that says what is stored",
         [this] {
             Store(1, QStringLiteral("one"));
             Ops().LoadUsers(1);
             Ops().GridSink()->RefreshAllRows();
             // The insert of user 13 takes the open transaction down with it: nothing after it is
             // stored out of order, and the batch's users are not counted as stored.
             m_raw->Exec("CREATE TRIGGER lose_batch BEFORE INSERT ON tb_userinfo WHEN NEW.nUserID=13 "
                         "BEGIN SELECT RAISE(ROLLBACK, 'lost'); END");
         },
         "11,A\r\n12,B\r\n13,C\r\n14,D\r\n",
         idName,
         {},
         {IDOK},
         CUserCsvImport::kStoreFailed,
         0,
         0,
         0,
         {},
         "1:one",
         [this](const CUserCsvImport& run) {
             // Users 11 and 12 were inserted before the failure but in the same open transaction,
             // so they vanish with it. The counters must follow the database and go back to 0, and
             // user 14 must not be tried.
             EXPECT_EQ(run.storedUpToLine, 0);
             // The box text is the database's reason, "lost" from the trigger, followed by a line
             // from the string table with its three numbers filled in, all 0 here.
             EXPECT_EQ(m_prompter.Messages().last(),
                       QStringLiteral("자료를 DB에 저장하는데 실패하였습니다: lost\n") +
                           LoadString(62773).arg(0).arg(0).arg(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database. The trigger has to go before anything else, or it would
        // reach into the next case.
        m_raw->Exec("DROP TRIGGER IF EXISTS lose_batch");
        m_raw->Exec("DELETE FROM tb_userinfo");
        m_raw->Exec("DELETE FROM tb_template");
        auto view = std::make_unique<CUserListView>();
        // The tables were emptied through the raw connection, which the list in memory knows
        // nothing about. Loading again brings the list, and then the grid, in line with them.
        Ops().LoadUsers(1);
        view->RefreshAllRows();
        if (c.setUp) {
            c.setUp();
        }
        // The box answers are queued before the import runs, because it opens its boxes while it
        // is working and cannot return to the test for an answer.
        for (int answer : c.prompts) {
            m_prompter.AnswerMessage(answer);
        }
        CUserCsvImport run(Ops());
        std::deque<int> answers = c.answers;
        run.askDuplicate = [&](const QString&) {
            // An unscripted question is answered with cancel. It raises no failure at this point,
            // but the import then returns kCancelled, which no row of the table expects.
            const int answer = answers.empty() ? 2 : answers.front();
            if (!answers.empty()) {
                answers.pop_front();
            }
            return answer;
        };
        EXPECT_EQ(run.Import(WriteFile(c.file), c.mapping), c.result);
        EXPECT_TRUE(answers.empty());
        if (c.stored >= 0) {
            EXPECT_EQ(run.storedCount, c.stored);
            EXPECT_EQ(run.replacedCount, c.replaced);
            EXPECT_EQ(run.skippedCount, c.skipped);
            EXPECT_EQ(run.skippedLines, c.skippedLines);
            EXPECT_EQ(names(), c.users);
        }
        if (c.check) {
            c.check(run);
        }
        // The list holds what the database holds, and the grid shows a row for every listed user.
        QStringList listed;
        for (const CUserData* user : g_UserList) {
            listed.push_back(QString::number(user->nUserID));
        }
        // The list is in the order of insertion and the SQL text in numeric order. The comparison
        // goes by number because sorting the texts would put "11" before "2".
        std::sort(listed.begin(), listed.end(), [](const QString& a, const QString& b) { return a.toUInt() < b.toUInt(); });
        EXPECT_EQ(listed.join(QLatin1Char(',')).toStdString(),
                  m_raw->Value("SELECT group_concat(nUserID) FROM (SELECT nUserID FROM tb_userinfo ORDER BY "
                               "nUserID)"));
        // Grid rows without a user behind them are not counted, so the total can be compared
        // directly with the size of the list.
        int rows = 0;
        for (int r = 0; r < view->GetRowCount(); ++r) {
            rows += view->UserOfRecord(r) ? 1 : 0;
        }
        EXPECT_EQ(size_t(rows), g_UserList.GetCount());
        view.reset();
        // During the case the view was the grid the store reported to. Once it is destroyed, the
        // store needs the fixture's m_grid again before anything else reports a change.
        Ops().SetGridSink(&m_grid);
        // A box answer that was not used means that an expected message box did not appear.
        EXPECT_TRUE(m_prompter.Exhausted());
    }
}

// A disk that fills up part-way through the file: batches of users stored whole, one box with the
// database's reason and how many users are stored up to which line, the same on the page; the
// counts are what the database holds and nothing after the failure is stored.
TEST_F(UserCsv, AFullDiskEndsTheImportWithWhatIsStoredUpToWhichLine) {
    // The ID of each user equals its line number. Number of users, highest ID and last stored line
    // are therefore the same figure, which the checks below use. The long names make the database
    // grow quickly enough to hit the limit before the file ends.
    QByteArray file;
    const QByteArray filler(400, 'n');
    for (int id = 1; id <= 400; ++id) {
        file += QByteArray::number(id) + "," + filler + "\r\n";
    }
    // SQLite keeps the page limit per connection, so it has to be set on the one the store writes
    // through; setting it on m_raw would not stop the import.
    sqlite3* db = g_MainDatabase.Handle();
    // The limit is relative to the present size: the schema and existing rows already take up
    // pages, and 40 more leave room for some batches but not for the whole file.
    const int pages = std::stoi(m_raw->Value("PRAGMA page_count"));
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA max_page_count=" + std::to_string(pages + 40)).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    m_prompter.AnswerMessage(IDOK);
    CUserCsvImport run(Ops());
    // Small batches, so that several are committed before the space runs out and the failing one
    // has a visible edge.
    run.batchSize = 25;
    const CUserCsvImport::Result result = run.Import(WriteFile(file), {kFieldUserId, kFieldName});
    // The limit is lifted before the first check, so that the connection is usable again whatever
    // the checks find.
    sqlite3_exec(db, "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr);
    EXPECT_EQ(result, CUserCsvImport::kStoreFailed);
    const int stored = std::stoi(m_raw->Value("SELECT count(*) FROM tb_userinfo"));
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 400);
    EXPECT_EQ(stored % 25, 0); // whole batches only
    EXPECT_EQ(m_raw->Value("SELECT max(nUserID) FROM tb_userinfo"), std::to_string(stored)); // no gap
    EXPECT_EQ(run.storedCount, stored);
    EXPECT_EQ(run.storedUpToLine, stored);
    EXPECT_EQ(run.failureReason, QStringLiteral("database or disk is full"));
    const QString text = QStringLiteral("자료를 DB에 저장하는데 실패하였습니다: database or disk is full\n") +
                         LoadString(62773).arg(stored).arg(stored).arg(0);
    // Comparing the whole list of messages also proves that there was exactly one box, not one for
    // every user that no longer fitted.
    EXPECT_EQ(m_prompter.Messages(), QStringList{text});
    EXPECT_EQ(run.StoreFailureText(), text);
    // Users of the batch that failed must not linger in the list, since the database does not have
    // them.
    EXPECT_EQ(g_UserList.GetCount(), size_t(stored));
}

// Dates written by the export come back the same, and the usual written forms are read, whatever
// the system locale. The locale is the process's: each one runs in a child process.
class UserCsvDateChild : public UserCsv {};

TEST_F(UserCsvDateChild, ExportThenImportGivesTheSameDates) {
    // In a normal run of the test program the variable is not set and this test steps aside; the
    // parent test UserCsvDates starts it again with the locale already in the environment.
    if (qEnvironmentVariableIsEmpty("PORTAVIA_CSV_DATE_CHILD")) {
        GTEST_SKIP() << "run by UserCsvDates under a chosen locale";
    }
    const QByteArray wanted = qgetenv("PORTAVIA_CSV_DATE_CHILD");
    // Compares the first two characters, "ko" or "en" or just "C", with the locale that Qt really
    // took up. On a machine without the wanted locale this skips the test instead of testing some
    // other one under its name.
    if (!QLocale::system().name().startsWith(QString::fromLatin1(wanted.left(2)))) {
        GTEST_SKIP() << "locale " << wanted.constData() << " is not available";
    }
    const QDate day(2026, 3, 1);
    struct Form {
        QString text;
        QDateTime when;
    };
    const QLocale locale = QLocale::system();
    // Fixed forms first, including single digits, dots with blanks and blanks around the text,
    // then whatever the current locale itself produces. A form without a time must give midnight.
    const Form forms[] = {
        {QStringLiteral("2026-03-01"), QDateTime(day, QTime(0, 0))},
        {QStringLiteral("2026-03-01 07:05"), QDateTime(day, QTime(7, 5))},
        {QStringLiteral("2026-03-01 07:05:09"), QDateTime(day, QTime(7, 5, 9))},
        {QStringLiteral("2026/3/1 7:05"), QDateTime(day, QTime(7, 5))},
        {QStringLiteral("2026.03.01 07:05:09"), QDateTime(day, QTime(7, 5, 9))},
        {QStringLiteral("2026. 3. 1."), QDateTime(day, QTime(0, 0))},
        {QStringLiteral(" 1 Mar 2026 "), QDateTime(day, QTime(0, 0))},
        {locale.toString(day, QLocale::ShortFormat), QDateTime(day, QTime(0, 0))},
        {locale.toString(day, QLocale::LongFormat), QDateTime(day, QTime(0, 0))},
        {locale.toString(QDateTime(day, QTime(7, 5)), QLocale::ShortFormat), QDateTime(day, QTime(7, 5))},
    };
    for (const Form& form : forms) {
        EXPECT_EQ(ParseCsvDateTime(form.text), std::optional<QDateTime>(form.when)) << qPrintable(form.text);
        // The date reader must accept the same texts and drop the time, so the expected day is the
        // same for every form.
        EXPECT_EQ(ParseCsvDate(form.text), std::optional<QDate>(day)) << qPrintable(form.text);
    }
    // No date at all, month 13, 30 February and a text without a year: a date that does not exist
    // must be refused, not moved to a nearby valid one.
    for (const char* bad : {"soon", "2026-13-01", "2026-02-30", "1/2"}) {
        EXPECT_FALSE(ParseCsvDateTime(QString::fromLatin1(bad)).has_value()) << bad;
    }

    // The export's own forms, through the files.
    const QDateTime expiries[] = {QDateTime(day, QTime(7, 5, 9)), QDateTime(QDate(2030, 12, 31), QTime(0, 0)),
                                  QDateTime(QDate(2030, 12, 31), QTime(18, 0))};
    // Three users with shifting dates: birthdays from 3 to 5 February 1931, and custom dates from
    // 31 December 1999 over the turn of the year to 2 January 2000. The expiries cover a time with
    // seconds, midnight and a full hour.
    for (uint32_t k = 0; k < 3; ++k) {
        CUserData* user = Store(k + 1);
        user->bChecked = 1;
        user->dtBirthday = QDateTime(QDate(1931, 2, 3 + int(k)), QTime(0, 0));
        user->dtIssuingdate = QDateTime(day.addDays(k), QTime(0, 0));
        user->dtExpiredate = expiries[k];
        user->dtCustom1 = QDateTime(QDate(1999, 12, 31).addDays(k), QTime(0, 0));
    }
    const auto flags = Flags({kFieldUserId, kFieldBirthday, kFieldIssueDate, kFieldExpiry, kFieldCustomDate1});
    ASSERT_EQ(WriteUserCsv(PathOf("dates.csv"), flags.data(), g_UserList).status, UserCsvWriteResult::kWritten);
    struct Dates {
        uint32_t nUserID;
        QDateTime dtBirthday, dtIssuingdate, dtExpiredate, dtCustom1;
    };
    // The values are copied because emptying the list below does away with the user objects.
    std::vector<Dates> written;
    for (const CUserData* user : g_UserList) {
        written.push_back({user->nUserID, user->dtBirthday, user->dtIssuingdate, user->dtExpiredate, user->dtCustom1});
    }
    // Both the table and the list have to be emptied. Otherwise the IDs 1 to 3 would be
    // duplicates, and this import has no askDuplicate callback to settle them.
    m_raw->Exec("DELETE FROM tb_userinfo");
    g_UserList.RemoveAll();
    CUserCsvImport run(Ops());
    ASSERT_EQ(run.Import(PathOf("dates.csv"),
                         {kFieldUserId, kFieldBirthday, kFieldIssueDate, kFieldExpiry, kFieldCustomDate1}),
              CUserCsvImport::kFinished);
    // Zero skipped values shows that every date was really parsed; the comparison alone would not
    // tell a parsed date from a default that happens to be equal. On failure the file itself is
    // printed.
    EXPECT_EQ(run.valueSkippedCount, 0) << ReadFile(PathOf("dates.csv")).constData();
    ASSERT_EQ(g_UserList.GetCount(), 3u);
    for (const Dates& before : written) {
        const CUserData* after = g_UserList.FindUserByID(before.nUserID);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->dtBirthday, before.dtBirthday);
        EXPECT_EQ(after->dtIssuingdate, before.dtIssuingdate);
        EXPECT_EQ(after->dtExpiredate, before.dtExpiredate);
        EXPECT_EQ(after->dtCustom1, before.dtCustom1);
    }
}

TEST(UserCsvDates, RoundTripInTheCKoreanAndAmericanLocales) {
    // Keeps a child process from starting children of its own when the variable is inherited.
    if (!qEnvironmentVariableIsEmpty("PORTAVIA_CSV_DATE_CHILD")) {
        GTEST_SKIP() << "the child runs only the round trip";
    }
    for (const char* locale : {"C", "ko_KR.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL takes precedence over LANG and the other LC_ variables, so setting it decides the
        // locale whatever the parent's environment holds.
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("PORTAVIA_CSV_DATE_CHILD"), QString::fromLatin1(locale));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts the same test program again, narrowed to the one test, because the system locale
        // belongs to the process and is taken from its environment.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=UserCsvDateChild.ExportThenImportGivesTheSameDates")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
        // A skipped test also ends with exit code 0, so the output has to tell the cases apart.
        // Asking for "1 test" in the other branch also catches a filter that matches nothing, as
        // after renaming the child test.
        if (output.contains(QLatin1String("[  SKIPPED ]"))) {
            std::cout << "locale " << locale << " skipped: not available" << std::endl;
        } else {
            EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(output);
        }
    }
}

// A file the export writes under one machine locale reads back the same under another: the export
// writes the program's Korean dates whatever the machine's locale. Each side runs in a child process
// under its LANG: "export:<file>" writes the users' dates, "import:<file>" reads them back.
class UserCsvLocaleChild : public UserCsv {
  protected:
    struct Dates {
        uint32_t id;
        QDateTime birthday, issued, expiry, custom;
    };
    // Export and import run in separate processes and share nothing but the file, so both take the
    // expected dates from this one function. The expiries cover a time with seconds, midnight and
    // a time without seconds.
    static std::vector<Dates> Wanted() {
        return {{1, QDateTime(QDate(1931, 2, 3), QTime(0, 0)), QDateTime(QDate(2026, 12, 17), QTime(0, 0)),
                 QDateTime(QDate(2026, 12, 17), QTime(18, 5, 9)),
                 QDateTime(QDate(1999, 12, 31), QTime(0, 0))},
                {2, QDateTime(QDate(2001, 11, 30), QTime(0, 0)), QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                 QDateTime(QDate(2030, 12, 31), QTime(0, 0)), QDateTime(QDate(2026, 1, 2), QTime(0, 0))},
                {3, QDateTime(QDate(1960, 7, 4), QTime(0, 0)), QDateTime(QDate(2026, 5, 6), QTime(0, 0)),
                 QDateTime(QDate(2027, 1, 9), QTime(7, 30)), QDateTime(QDate(2031, 10, 11), QTime(0, 0))}};
    }
    // Used both for choosing the export's columns and as the import's mapping. The export sees
    // flags without an order, so this list has to follow the order in which the export writes its
    // fields.
    static std::vector<int> Columns() {
        return {kFieldUserId, kFieldBirthday, kFieldIssueDate, kFieldExpiry, kFieldCustomDate1};
    }
};

TEST_F(UserCsvLocaleChild, ExportOrImport) {
    const QString job = qEnvironmentVariable("PORTAVIA_CSV_LOCALE_CHILD");
    if (job.isEmpty()) {
        GTEST_SKIP() << "run by UserCsvDates under a chosen locale";
    }
    // Everything after the first colon is the path, so a path that contains further colons stays
    // whole.
    const QString file = job.section(u':', 1);
    if (job.startsWith(QLatin1String("export:"))) {
        for (const Dates& d : Wanted()) {
            CUserData* user = Store(d.id);
            user->bChecked = 1;
            user->dtBirthday = d.birthday;
            user->dtIssuingdate = d.issued;
            user->dtExpiredate = d.expiry;
            user->dtCustom1 = d.custom;
        }
        const std::vector<int> columns = Columns();
        std::array<int, kUserFieldCount> flags{};
        for (int column : columns) {
            flags[size_t(column)] = 1;
        }
        ASSERT_EQ(WriteUserCsv(file, flags.data(), g_UserList).status, UserCsvWriteResult::kWritten);
        return;
    }
    // A job that is neither of the two kinds fails here instead of passing without having done
    // anything.
    ASSERT_TRUE(job.startsWith(QLatin1String("import:")));
    CUserCsvImport run(Ops());
    ASSERT_EQ(run.Import(file, Columns()), CUserCsvImport::kFinished);
    // A date form the import cannot read under this locale would silently become a default, so the
    // counter is checked before the dates are compared.
    EXPECT_EQ(run.valueSkippedCount, 0) << ReadFile(file).constData();
    for (const Dates& d : Wanted()) {
        const CUserData* user = g_UserList.FindUserByID(d.id);
        ASSERT_NE(user, nullptr) << d.id;
        EXPECT_EQ(user->dtBirthday, d.birthday) << d.id;
        EXPECT_EQ(user->dtIssuingdate, d.issued) << d.id;
        EXPECT_EQ(user->dtExpiredate, d.expiry) << d.id;
        EXPECT_EQ(user->dtCustom1, d.custom) << d.id;
    }
}

// Runs the child's job under the locale; its output when it failed.
QString RunLocaleChild(const char* locale, const QString& job) {
    // An empty result means success. The callers compare it with QString(), so a failing child's
    // whole output appears in the message of the parent's check.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_TIME take precedence over LANG. Left in from the parent's environment, they
    // would override the locale under test.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_TIME"));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
    env.insert(QStringLiteral("PORTAVIA_CSV_LOCALE_CHILD"), job);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=UserCsvLocaleChild.ExportOrImport")});
    // A child that does not finish within a minute is reported as failed; the destructor of
    // QProcess then ends it.
    if (!child.waitForFinished(60000)) {
        return QStringLiteral("the child did not end");
    }
    const QString output = QString::fromUtf8(child.readAll());
    // The exit code alone is not enough, since a run whose filter matches no test also ends with
    // 0.
    return child.exitCode() == 0 && output.contains(QLatin1String("[  PASSED  ] 1 test")) ? QString()
                                                                                          : output;
}

TEST(UserCsvDates, AFileWrittenUnderOneLocaleReadsTheSameUnderTheOther) {
    // Stops a process started for a job from launching further children.
    if (!qEnvironmentVariableIsEmpty("PORTAVIA_CSV_LOCALE_CHILD")) {
        GTEST_SKIP() << "the child runs only its job";
    }
    // The directory belongs to the parent and outlives the children, so a file exported by one
    // process is still there for the import in another.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString underC = dir.filePath(QStringLiteral("c.csv"));
    const QString underKorean = dir.filePath(QStringLiteral("ko.csv"));
    // Both exports run first, then the two files are compared byte for byte, and last each file is
    // imported under the locale it was not written in.
    EXPECT_EQ(RunLocaleChild("C.UTF-8", QStringLiteral("export:") + underC), QString());
    EXPECT_EQ(RunLocaleChild("ko_KR.UTF-8", QStringLiteral("export:") + underKorean), QString());
    QFile c(underC);
    QFile korean(underKorean);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    ASSERT_TRUE(korean.open(QIODevice::ReadOnly));
    // Kept in a variable because readAll moves the read position to the end, and the contents are
    // needed again for the check on the date form.
    const QByteArray written = korean.readAll();
    EXPECT_EQ(c.readAll(), written) << "the machine's locale changed the file";
    // The program's Korean form (CP949 in the file): the issue date of user 1.
    EXPECT_TRUE(written.contains("2026. 12. 17.")) << written.constData();
    EXPECT_EQ(RunLocaleChild("ko_KR.UTF-8", QStringLiteral("import:") + underC), QString());
    EXPECT_EQ(RunLocaleChild("C.UTF-8", QStringLiteral("import:") + underKorean), QString());
}

} // namespace
