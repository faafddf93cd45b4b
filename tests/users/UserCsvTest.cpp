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

#include <QFile>

#include <array>
#include <deque>
#include <limits>

namespace {

// "남자" and "여자" in CP949.
const QByteArray kMaleCp949("\xB3\xB2\xC0\xDA");
const QByteArray kFemaleCp949("\xBF\xA9\xC0\xDA");

std::array<int, kUserFieldCount> Flags(std::initializer_list<int> columns) {
    std::array<int, kUserFieldCount> flags{};
    for (int column : columns) {
        flags[size_t(column)] = 1;
    }
    return flags;
}

class UserCsv : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        m_raw = std::make_unique<RawUserDb>(MainPath());
        theApp.UseAccessGroupEx = 0;
    }
    void TearDown() override {
        m_raw.reset();
        g_CompanyCodeMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
        UsersTest::TearDown();
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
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
        CUserCsvImport import(Ops());
        import.askDuplicate = [ this, &answers ](const QString& question) { questions.push_back(question);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected duplicate question";
            return 2;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    };
    const CUserCsvImport::Result result = import.Import(WriteFile(bytes), mapping);
    EXPECT_TRUE(answers.empty()) << "answers left";
    return result;
} std::vector<uint32_t> ListedIds() const {
    std::vector<uint32_t> ids;
    for (const CUserData* user : g_UserList) {
        ids.push_back(user->nUserID);
    }
    return ids;
}

std::unique_ptr<RawUserDb> m_raw;
QStringList questions;
}; // namespace

TEST_F(UserCsv, ExportWritesTheChosenColumnsOfCheckedUsersInListOrder) {
    CUserData* first = Store(7, QStringLiteral("Kim"));
    CUserData* skipped = Store(9, QStringLiteral("Park"));
    CUserData* second = Store(12, QStringLiteral("Lee"));
    first->bChecked = second->bChecked = 1;
    skipped->bChecked = 0;
    second->bGender = 1;
    const auto flags = Flags({kFieldUserId, kFieldName, kFieldGender});
    std::vector<int> shown;
    const UserCsvWriteResult result = WriteUserCsv(PathOf("out.csv"), flags.data(), g_UserList,
                                                   [&](int percent) { shown.push_back(percent); });
    EXPECT_EQ(result.status, UserCsvWriteResult::kWritten);
    EXPECT_EQ(ReadFile(PathOf("out.csv")), "7,Kim," + kMaleCp949 + "\r\n12,Lee," + kFemaleCp949 + "\r\n");
    EXPECT_EQ(shown, (std::vector<int>{33, 66, 100}));
}

TEST_F(UserCsv, ValuesWithSeparatorsAreQuotedAndComeBackUnchanged) {
    const QString name = QStringLiteral("Kim, \"Jr\"\nSales");
    CUserData* user = Store(3, name);
    user->bChecked = 1;
    user->nCardNo = 100;
    const auto flags = Flags({kFieldUserId, kFieldName, kFieldCardNo});
    ASSERT_EQ(WriteUserCsv(PathOf("out.csv"), flags.data(), g_UserList).status, UserCsvWriteResult::kWritten);
    const QByteArray written = ReadFile(PathOf("out.csv"));
    EXPECT_EQ(written, "3,\"Kim, \"\"Jr\"\"\nSales\",100\r\n");

    // Read back as a new user: the name is kept; the card column is hexadecimal.
    g_UserList.RemoveAll();
    ASSERT_EQ(Import(written, {-1, kFieldName, kFieldCardNo}), CUserCsvImport::kFinished);
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(g_UserList.GetHead()->strUserName, name);
    EXPECT_EQ(g_UserList.GetHead()->nCardNo, 256u);
}

TEST_F(UserCsv, ExpiryIsWrittenWithItsTimeUnlessMidnightAndReadBack) {
    const QDate day(2030, 12, 31);
    const QDateTime midnight(day, QTime(0, 0));
    const QDateTime evening(day, QTime(18, 0));
    EXPECT_EQ(CsvExpiryText(midnight), CsvDateText(day));
    EXPECT_NE(CsvExpiryText(evening), CsvDateText(day));
    EXPECT_EQ(ParseCsvDateTime(CsvExpiryText(evening)), evening);
    EXPECT_EQ(ParseCsvDateTime(CsvExpiryText(midnight)), midnight);
    // Four-digit years: a date far from this century survives.
    EXPECT_EQ(ParseCsvDate(CsvDateText(QDate(1931, 2, 3))), QDate(1931, 2, 3));
    EXPECT_FALSE(ParseCsvDate(QStringLiteral("no date")).has_value());
}

TEST_F(UserCsv, ACharacterWithoutACp949FormEndsTheExportAndKeepsTheOldFile) {
    Store(4, QStringLiteral("Kim"))->bChecked = 1;
    Store(5, QStringLiteral("Smile \U0001F600"))->bChecked = 1;
    WriteFile("old contents", "out.csv");
    const auto flags = Flags({kFieldUserId, kFieldName});
    const UserCsvWriteResult result = WriteUserCsv(PathOf("out.csv"), flags.data(), g_UserList);
    EXPECT_EQ(result.status, UserCsvWriteResult::kNotEncodable);
    EXPECT_EQ(result.userId, 5u);
    EXPECT_EQ(ReadFile(PathOf("out.csv")), "old contents");
    EXPECT_EQ(WriteUserCsv(m_dir.filePath("missing/out.csv"), flags.data(), g_UserList).status,
              UserCsvWriteResult::kNotCreated);
}

TEST_F(UserCsv, ValueTests) {
    struct Case {
        const char* value;
        bool female;
        bool yes;
        uint32_t decimal;
        uint32_t hex;
    };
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
    EXPECT_TRUE(IsCsvFemaleWord(LoadString(30019)));
    EXPECT_FALSE(IsCsvFemaleWord(LoadString(30018)));
}

TEST_F(UserCsv, PreviewCountsTheFirstLinesCommasAndHoldsRecordsToThem) {
    UserCsvPreview preview;
    ASSERT_EQ(ReadUserCsvPreview(WriteFile(",a,b,c\r\n1,2,3,4,5,6\r\n\"x,y\",z\r\n"), &preview),
              UserCsvPreview::kRead);
    EXPECT_EQ(preview.columnCount, 4);
    EXPECT_EQ(preview.columnNames, (QStringList{"1번째 열", "2번째 열", "3번째 열", "4번째 열"}));
    ASSERT_EQ(preview.rows.size(), 3u);
    EXPECT_EQ(preview.rows[1], (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(preview.rows[2], (QStringList{"x,y", "z", "", ""}));
    EXPECT_EQ(preview.sampleValues, (QStringList{"", "a", "b", "c"}));

    // Bytes that are no CP949 text (a lone lead byte), and no file.
    EXPECT_EQ(ReadUserCsvPreview(WriteFile("1,\x81\r\n"), &preview), UserCsvPreview::kNotSupported);
    EXPECT_EQ(ReadUserCsvPreview(PathOf("none.csv"), &preview), UserCsvPreview::kNotOpened);
    EXPECT_EQ(ReadUserCsvPreview(QString(), &preview), UserCsvPreview::kNotOpened);
}

TEST_F(UserCsv, NewIdsFollowTheHighestListedId) {
    Store(40);
    Store(3);
    ASSERT_EQ(Import("0,A\r\nx5,B\r\n", {kFieldUserId, kFieldName}), CUserCsvImport::kFinished);
    EXPECT_EQ(ListedIds(), (std::vector<uint32_t>{40, 3, 41, 42}));
    ASSERT_EQ(Import("50,C\r\n,D\r\n", {kFieldUserId, kFieldName}), CUserCsvImport::kFinished);
    EXPECT_EQ(ListedIds(), (std::vector<uint32_t>{40, 3, 41, 42, 50, 51}));
    EXPECT_EQ(m_raw->Value("SELECT group_concat(strUserName) FROM (SELECT strUserName FROM tb_userinfo "
                           "WHERE nUserID > 40 ORDER BY nUserID)"),
              "A,B,C,D");
    // The imported users are shown and unchecked; the grid is repopulated at the end.
    EXPECT_EQ(g_UserList.FindUserByID(51)->bChecked, 0);
    EXPECT_EQ(m_grid.calls.back(), "repopulate");

    // After the highest possible ID the lowest free one is taken.
    Store(std::numeric_limits<uint32_t>::max());
    Store(1);
    EXPECT_EQ(NextFreeUserID(), 2u);
}

TEST_F(UserCsv, NoToAllSkipsEveryLaterDuplicateAndCancelKeepsEarlierUsers) {
    Store(1, QStringLiteral("one"));
    Store(2, QStringLiteral("two"));
    ASSERT_EQ(Import("1,A\r\n5,B\r\n2,C\r\n", {kFieldUserId, kFieldName}, {-1}), CUserCsvImport::kFinished);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("같은 ID[1] 가 존재합니다\r\n덮어 쓰시겠습니까?"));
    EXPECT_EQ(m_raw->Value("SELECT group_concat(strUserName) FROM tb_userinfo ORDER BY nUserID"),
              "one,two,B");

    questions.clear();
    ASSERT_EQ(Import("6,D\r\n2,E\r\n7,F\r\n", {kFieldUserId, kFieldName}, {2}), CUserCsvImport::kCancelled);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(ListedIds(), (std::vector<uint32_t>{1, 2, 5, 6}));
    EXPECT_EQ(m_raw->Value("SELECT count(*) FROM tb_userinfo WHERE nUserID = 6"), "1");
    EXPECT_EQ(g_UserList.FindUserByID(2)->strUserName, "two");
}

TEST_F(UserCsv, ReplacingADuplicateKeepsItsTemplatesAndAFailedReplacementKeepsTheOldUser) {
    auto user = MakeUser(5, QStringLiteral("old"));
    std::memset(user->AllocTemplate(0), 0x33, kTemplateBytes);
    user->nTemplateNum = 1;
    user->bDuress[0] = 1;
    user->bUseWiegandStr = 1;
    user->strWiegandStr = QStringLiteral("0102030405060708");
    user->DecodeWiegand();
    ASSERT_EQ(Ops().InsertUser(user.get()), 1);
    user.release();

    ASSERT_EQ(Import("5,new\r\n", {kFieldUserId, kFieldName}, {1}), CUserCsvImport::kFinished);
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    const CUserData* replaced = g_UserList.GetHead();
    EXPECT_EQ(replaced->strUserName, "new");
    ASSERT_NE(replaced->pTemplate[0], nullptr);
    EXPECT_EQ(replaced->pTemplate[0][0], 0x33);
    EXPECT_EQ(replaced->bDuress[0], 1);
    ASSERT_NE(replaced->pWiegandData, nullptr);
    EXPECT_EQ(replaced->pWiegandData[7], 8);
    EXPECT_EQ(m_raw->Value("SELECT strUserName || ':' || strWiegandStr FROM tb_userinfo"),
              "new:0102030405060708");
    EXPECT_EQ(m_raw->Value("SELECT substr(template1, 1, 4) || ':' || template1duress FROM tb_template"),
              "3333:1");
    EXPECT_NE(std::find(m_grid.calls.begin(), m_grid.calls.end(), "remove 5"), m_grid.calls.end());

    // A replacement whose insert fails keeps the old user in the list and the database.
    m_raw->Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_userinfo BEGIN SELECT RAISE(ABORT, 'no'); END");
    m_prompter.AnswerMessage(IDOK); // 2204
    ASSERT_EQ(Import("5,newer\r\n", {kFieldUserId, kFieldName}, {1}), CUserCsvImport::kFinished);
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(g_UserList.GetHead()->strUserName, "new");
    EXPECT_EQ(m_raw->Value("SELECT strUserName FROM tb_userinfo"), "new");
    EXPECT_EQ(m_raw->Value("SELECT count(*) FROM tb_template"), "1");
}

TEST_F(UserCsv, CodesAndGroupsAreFoundByNameAndNewCodesAddedOnce) {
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
    EXPECT_EQ(g_UserList.FindUserByID(1)->nCompany, 4);
    const int newco = g_UserList.FindUserByID(2)->nCompany;
    EXPECT_NE(newco, kNoCode);
    EXPECT_EQ(g_UserList.FindUserByID(3)->nCompany, newco);
    EXPECT_EQ(m_raw->Value("SELECT count(*) FROM tb_companycode WHERE strName = 'Newco'"), "1");
    // Groups: found, none for an unknown or empty name, none for the slots without a column.
    EXPECT_EQ(g_UserList.FindUserByID(1)->nAccessGroup, 0xFFFFFF03u);
    EXPECT_EQ(g_UserList.FindUserByID(2)->nAccessGroup, 0xFFFFFFFFu);
}

} // namespace
