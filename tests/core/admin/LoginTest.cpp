// The login: stored forms, attempts, messages and the user-table login.
#include "AdminTestSupport.h"

#include "core/StringTable.h"
#include "core/app/AdminQueries.h"
#include "core/app/LoginLogic.h"
#include "core/app/PasswordHash.h"
#include "core/app/PortaviaApp.h"

namespace {

// Login() returns this when the dialog remains open for another try. The other results seen here
// are IDOK (logged in), IDCANCEL (given up) and 0 (denied, the dialog ends).
constexpr int kStays = CLoginLogic::kStaysOpen;

// Each test queues the answers to the pop-ups in m_prompter, then drives a CLoginLogic that puts
// an accepted account into m_admin. The attempts are counted in the CLoginLogic object: a new one
// starts with three, so tries that belong to one dialog must share one object.
class LoginTest : public AdminTest {
  protected:
    // Looks the message numbers up in the string table in the given order, so one comparison with
    // m_prompter.Messages() checks the texts, their order and their number.
    QStringList Expected(std::initializer_list<int> ids) {
        QStringList texts;
        for (int id : ids) {
            texts << LoadString(id);
        }
        return texts;
    }
    CAppAdmin m_admin;
};

// Each case logs in once to its own administrator, then reads the row back: an outdated form that
// verified must have been replaced, and any other text must be exactly what was stored.
TEST_F(LoginTest, OneAttemptByStoredForm) {
    struct Case {
        const char* name;
        QString stored;
        QString typed;
        int result;
        std::vector<int> messages; // each answered with Retry
        // True where the stored text verifies but is outdated: MD5, or PBKDF2 with fewer than
        // kMinPasswordIterations. The first case has exactly the minimum and counts as current. A
        // refused login must not rewrite the text, whatever its form.
        bool rehashed;
    } cases[] = {
        {"pbkdf2", MakeStoredPassword(QStringLiteral("Secret1")), QStringLiteral("Secret1"), IDOK, {}, false},
        // Stored while the profile allowed one iteration (RFC 7914's vector for "passwd").
        {"pbkdf2 below the floor",
         QStringLiteral("pbkdf2-sha256$1$73616c74$"
                        "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"),
         QStringLiteral("passwd"),
         IDOK,
         {},
         true},
        {"md5 upper",
         QStringLiteral("D6CB2342E44EFB6DD628276F36DA2359"),
         QStringLiteral("Secret1"),
         IDOK,
         {},
         true},
        {"md5 lower",
         QStringLiteral("d6cb2342e44efb6dd628276f36da2359"),
         QStringLiteral("Secret1"),
         IDOK,
         {},
         true},
        {"korean md5",
         QStringLiteral("13BAA6503E89DCD74A6767A851C1F220"),
         QStringLiteral("비밀번호"),
         IDOK,
         {},
         true},
        {"case differs",
         MakeStoredPassword(QStringLiteral("Secret1")),
         QStringLiteral("secret1"),
         kStays,
         {2022},
         false},
        {"md5 case differs",
         QStringLiteral("D6CB2342E44EFB6DD628276F36DA2359"),
         QStringLiteral("SECRET1"),
         kStays,
         {2022},
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The IDs run from admin1 to admin7, so a case never meets the row of an earlier one.
        const QString id = QStringLiteral("admin%1").arg(++n);
        const int nIndex = AddAdmin(id, c.stored);
        // Login() shows its pop-ups before it returns, so their answers must be queued beforehand,
        // one for each expected message.
        for (size_t i = 0; i < c.messages.size(); ++i) {
            m_prompter.AnswerMessage(IDRETRY);
        }
        // The recorder runs through the whole test; without clearing it, the pop-ups of earlier
        // cases would count for this one.
        m_prompter.asked.clear();
        CLoginLogic login(m_admin);
        EXPECT_EQ(login.Login(id, c.typed), c.result);
        // A granted login uses an attempt just as a refused one does, so 2 of the 3 are left in
        // each case.
        EXPECT_EQ(login.AttemptsLeft(), 2);
        QStringList texts;
        for (int message : c.messages) {
            texts << LoadString(message);
        }
        EXPECT_EQ(m_prompter.Messages(), texts);
        for (const auto& asked : m_prompter.asked) {
            // The mask leaves only the bits that select the buttons, so other flags in the style
            // do not affect the comparison.
            EXPECT_EQ(asked.style & MB_BUTTONMASK, unsigned(MB_RETRYCANCEL));
        }
        const QString now = QString::fromStdString(Stored(nIndex));
        if (c.result == IDOK) {
            EXPECT_EQ(m_admin.m_AdminData.nIndex, nIndex);
            EXPECT_EQ(m_admin.m_AdminData.strUserID, id);
            EXPECT_EQ(m_admin.m_AdminData.strAdminProfile, QStringLiteral("관리자"));
            // The masks come from the profile row that nAuthority selects. Profile 1 has -1 in
            // both, which is every bit set.
            EXPECT_EQ(m_admin.m_nViewAuthority, -1);
            EXPECT_EQ(m_admin.m_nManageAuthority, -1);
        }
        if (c.rehashed) {
            EXPECT_EQ(ClassifyStoredPassword(now), StoredPasswordForm::Pbkdf2) << now.toStdString();
            // Split at '$', the text gives scheme, iterations, salt and digest, counted from 0.
            // Section 1 is thus the iteration count, which in the second case must rise from 1 to
            // at least the minimum.
            EXPECT_GE(now.section(QLatin1Char('$'), 1, 1).toInt(), kMinPasswordIterations)
                << now.toStdString();
            // The next login checks the new form.
            CAppAdmin again;
            EXPECT_EQ(again.TryLogin(id, c.typed), 1);
            // One character more must fail, which shows that the new text was made from the typed
            // password.
            EXPECT_EQ(again.TryLogin(id, c.typed + QLatin1Char('x')), 0);
        } else {
            EXPECT_EQ(now, c.stored);
        }
    }
}

// The first two wrong passwords show 2022 with Retry and Cancel and leave the dialog open. The
// third shows 2030 with OK alone and returns 0, so its queued answer is IDOK.
TEST_F(LoginTest, ThirdWrongPasswordDeniesWithoutRetryBox) {
    AddAdmin(QStringLiteral("admin"), MakeStoredPassword(QStringLiteral("right")));
    CLoginLogic login(m_admin);
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(login.Login(QStringLiteral("admin"), QStringLiteral("wrong")), kStays);
    EXPECT_EQ(login.Login(QStringLiteral("admin"), QStringLiteral("wrong")), kStays);
    EXPECT_EQ(login.Login(QStringLiteral("admin"), QStringLiteral("wrong")), 0);
    EXPECT_EQ(m_prompter.Messages(), Expected({2022, 2022, 2030}));
    EXPECT_EQ(m_prompter.asked[2].style & MB_BUTTONMASK, unsigned(MB_OK));
    EXPECT_EQ(m_admin.m_AdminData.nIndex, 0) << "a refused account is never logged in";
    EXPECT_EQ(m_admin.m_nManageAuthority, 0);
}

// An unknown ID lowers the same count as a wrong password, but running out of attempts ends the
// dialog only once an existing account is refused.
TEST_F(LoginTest, UnknownIdNeverEndsTheDialogButUsesAttempts) {
    AddAdmin(QStringLiteral("admin"), MakeStoredPassword(QStringLiteral("right")));
    {
        CLoginLogic login(m_admin);
        // Five tries go past the three attempts, so the last two run with none left and must still
        // show 2023 and stay.
        for (int i = 0; i < 5; ++i) {
            m_prompter.AnswerMessage(IDRETRY);
            EXPECT_EQ(login.Login(QStringLiteral("nobody"), QStringLiteral("x")), kStays);
        }
        // Cancel is the way out for an unknown ID: the same message then gives IDCANCEL.
        m_prompter.AnswerMessage(IDCANCEL);
        EXPECT_EQ(login.Login(QStringLiteral("nobody"), QStringLiteral("x")), IDCANCEL);
        EXPECT_EQ(m_prompter.Messages(), Expected({2023, 2023, 2023, 2023, 2023, 2023}));
    }
    m_prompter.asked.clear();
    {
        // Two unknown IDs use up two attempts: one wrong password then ends the dialog.
        CLoginLogic login(m_admin);
        m_prompter.AnswerMessage(IDRETRY);
        m_prompter.AnswerMessage(IDRETRY);
        m_prompter.AnswerMessage(IDOK);
        EXPECT_EQ(login.Login(QStringLiteral("nobody"), QStringLiteral("x")), kStays);
        EXPECT_EQ(login.Login(QStringLiteral("nobody2"), QStringLiteral("x")), kStays);
        // This is the first wrong password for this account, yet it gets 2030 and not 2022: the
        // two unknown IDs took the count from 3 to 1, and this try takes the last.
        EXPECT_EQ(login.Login(QStringLiteral("admin"), QStringLiteral("wrong")), 0);
        EXPECT_EQ(m_prompter.Messages(), Expected({2023, 2023, 2030}));
    }
}

// The empty fields are checked before the account is looked up: an empty password for the inactive
// "off" gives 2233, not 2023.
TEST_F(LoginTest, EmptyFieldsAndInactiveAccounts) {
    AddAdmin(QStringLiteral("off"), MakeStoredPassword(QStringLiteral("right")), kMasterProfile, 0);
    CLoginLogic login(m_admin);
    m_prompter.AnswerMessage(IDOK);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(login.Login(QString(), QStringLiteral("x")), kStays);
    EXPECT_EQ(login.Login(QStringLiteral("off"), QString()), kStays);
    EXPECT_EQ(login.AttemptsLeft(), 3) << "an empty field uses no attempt";
    // An inactive account, even with the right password: 2023 until the attempts are used up.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(login.Login(QStringLiteral("off"), QStringLiteral("right")), kStays);
    EXPECT_EQ(login.Login(QStringLiteral("off"), QStringLiteral("right")), kStays);
    // An inactive account shows 2023 like an unknown ID, but its third refusal does end the dialog
    // with 2030 and 0.
    EXPECT_EQ(login.Login(QStringLiteral("off"), QStringLiteral("right")), 0);
    EXPECT_EQ(m_prompter.Messages(), Expected({2020, 2233, 2023, 2023, 2030}));
    EXPECT_EQ(m_admin.TryLogin(QStringLiteral("off"), QStringLiteral("right")), 0);
}

// Only an empty ID is held back, with message 2020. The account is not looked up yet: "a" does not
// exist here and still passes, and no attempt is used.
TEST_F(LoginTest, EnterInTheIdField) {
    CLoginLogic login(m_admin);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(login.EnterInIdField(QString()));
    EXPECT_TRUE(login.EnterInIdField(QStringLiteral("a")));
    EXPECT_EQ(m_prompter.Messages(), Expected({2020}));
    EXPECT_EQ(login.AttemptsLeft(), 3);
}

// An ID that is a plain decimal number can also belong to a row of tb_userinfo. CheckLogin() names
// the reason of a refusal, which TryLogin() reduces to 0.
TEST_F(LoginTest, UserTableLogin) {
    // User 8 differs from 7 in the level and user 9 in bActive, so each refusal under the right
    // password has one cause.
    AddUser(7, 240, QStringLiteral("pw7"));
    AddUser(8, 241, QStringLiteral("pw8"));
    AddUser(9, 240, QStringLiteral("pw9"), 0);
    struct Case {
        const char* id;
        const char* password;
        LoginCheck check;
    } cases[] = {
        {"7", "pw7", LoginCheck::Granted},     {"7", "PW7", LoginCheck::WrongPassword},
        {"007", "pw7", LoginCheck::NoAccount}, // not the plain decimal form: never reaches the user table
        {"+7", "pw7", LoginCheck::NoAccount},  {"8", "pw8", LoginCheck::NoAccount}, // level 241
        {"9", "pw9", LoginCheck::Inactive},    {"10", "pw7", LoginCheck::NoAccount},
    };
    for (const Case& c : cases) {
        CAdminData account;
        EXPECT_EQ(CheckLogin(QLatin1String(c.id), QLatin1String(c.password), &account), c.check) << c.id;
    }
    EXPECT_EQ(m_admin.TryLogin(QStringLiteral("7"), QStringLiteral("pw7")), 1);
    // A login from the user table takes the user's number as nIndex and leaves bAdmin, nAuthority
    // and the profile name empty or 0.
    EXPECT_EQ(m_admin.m_AdminData.nIndex, 7);
    EXPECT_EQ(m_admin.m_AdminData.strUserID, QStringLiteral("7"));
    EXPECT_EQ(m_admin.m_AdminData.bAdmin, 0);
    EXPECT_EQ(m_admin.m_AdminData.bActive, 1);
    EXPECT_EQ(m_admin.m_AdminData.nAuthority, 0);
    EXPECT_TRUE(m_admin.m_AdminData.strAdminProfile.isEmpty());
    // Without a profile the view mask is a fixed one: 0x70000 is 65536 + 131072 + 262144.
    EXPECT_EQ(m_admin.m_nViewAuthority, 0x70000);
    EXPECT_EQ(m_admin.m_nManageAuthority, 0);
    EXPECT_EQ(m_admin.HasManageAuthority(1), 0);
    // Both requested bits are in 0x70000, and the answer is 1, not the matching bits themselves.
    EXPECT_EQ(m_admin.HasViewAuthority(65536 | 262144), 1);

    // An administrator with the ID takes precedence over the user.
    AddAdmin(QStringLiteral("7"), MakeStoredPassword(QStringLiteral("adminpw")), kReadOnlyProfile);
    CAdminData account;
    // There is no fallback: "pw7" still fits user 7, but once an administrator has the ID, only
    // his password counts.
    EXPECT_EQ(CheckLogin(QStringLiteral("7"), QStringLiteral("pw7"), &account), LoginCheck::WrongPassword);
    EXPECT_EQ(CheckLogin(QStringLiteral("7"), QStringLiteral("adminpw"), &account), LoginCheck::Granted);
    EXPECT_EQ(account.nManageAuthority, 0);
}

// The free function TryLogin() logs in to theApp, where the other tests use their own m_admin.
TEST_F(LoginTest, TryLoginSetsTheApplicationsAdministrator) {
    const int nIndex =
        AddAdmin(QStringLiteral("viewer"), MakeStoredPassword(QStringLiteral("pw")), kReadOnlyProfile);
    EXPECT_EQ(TryLogin(QStringLiteral("viewer"), QStringLiteral("nope")), 0);
    EXPECT_EQ(theApp.m_AdminData.nIndex, 0);
    EXPECT_EQ(TryLogin(QStringLiteral("viewer"), QStringLiteral("pw")), 1);
    EXPECT_EQ(theApp.m_AdminData.nIndex, nIndex);
    EXPECT_EQ(theApp.m_AdminData.strAdminProfile, QStringLiteral("열람 사용자"));
    EXPECT_EQ(theApp.m_nViewAuthority, -1);
    EXPECT_EQ(theApp.m_nManageAuthority, 0);
    // theApp outlives the test; without this reset, later tests in the same process would start
    // with "viewer" logged in.
    theApp.SetLoggedInAdmin(CAdminData());
}

TEST_F(LoginTest, FailedQueryShowsTheDatabasesReasonAndStays) {
    AddAdmin(QStringLiteral("admin"), MakeStoredPassword(QStringLiteral("right")));
    // The login needs the profile table too, so renaming it makes the query fail although the
    // account and its password are right.
    RawDb(MainPath()).Exec("ALTER TABLE tb_adminprofile RENAME TO tb_gone");
    CLoginLogic login(m_admin);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(login.Login(QStringLiteral("admin"), QStringLiteral("right")), kStays);
    // The database's own text replaces the placeholder in message 62774. TryLogin() below gives 0
    // for this failure as it does for a refusal.
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{LoadString(62774).arg(QStringLiteral("no such table: tb_adminprofile"))});
    EXPECT_EQ(m_admin.TryLogin(QStringLiteral("admin"), QStringLiteral("right")), 0);
}

TEST_F(LoginTest, IdTextAndPlainDecimal) {
    // Letters and digits of any script are kept; blanks, quotes, punctuation, control characters
    // and emoji go. The bold A of the last case takes two UTF-16 units, so it survives only if the
    // filter looks at whole code points.
    struct Filter {
        const char* typed;
        const char* kept;
    } filters[] = {
        {"admin01", "admin01"}, {"a b", "ab"},      {"a'b\"c", "abc"},
        {"관리자1", "관리자1"}, {"x-y_z.;", "xyz"}, {"tab\there", "tabhere"},
        {"😀ok", "ok"},          {"𝐀1", "𝐀1"},
    };
    for (const Filter& f : filters) {
        EXPECT_EQ(FilterAdminIdText(QString::fromUtf8(f.typed)), QString::fromUtf8(f.kept)) << f.typed;
    }
    // Plain means the one form in which a 32-bit unsigned number is printed: no sign, blank,
    // leading zero or digits of another script. 4294967295 is the largest; one more is refused.
    struct Decimal {
        const char* text;
        bool plain;
        uint32_t value;
    } decimals[] = {
        {"7", true, 7},           {"0", true, 0},   {"4294967295", true, 4294967295u},
        {"007", false, 0},        {"-7", false, 0}, {"+7", false, 0},
        {"4294967296", false, 0}, {"", false, 0},   {"7a", false, 0},
        {" 7", false, 0},         {"٧", false, 0},
    };
    for (const Decimal& d : decimals) {
        // No case expects 12345, so a matching value proves that the call wrote it.
        uint32_t value = 12345;
        EXPECT_EQ(IsPlainDecimal(QString::fromUtf8(d.text), &value), d.plain) << d.text;
        if (d.plain) {
            EXPECT_EQ(value, d.value) << d.text;
        }
    }
}

// The table is changed step by step, so each expectation builds on the ones before. 0 means that
// no profile qualifies, -1 that the query failed.
TEST_F(LoginTest, MasterProfileForTheFirstAdministrator) {
    // The fixture's master profile (1, bMaster 1) wins over a later one.
    EXPECT_EQ(FindMasterProfileIndex(), 1);
    RawDb raw(MainPath());
    raw.Exec("UPDATE tb_adminprofile SET bMaster=0 WHERE nIndex=1");
    // Profiles 1, 4 and 5 have full masks but bMaster 0, so 9 wins although its index is the
    // highest.
    raw.Exec(
        "INSERT INTO tb_adminprofile (nIndex, strAdminProfile, nViewAuthority, nManageAuthority, bMaster) "
        "VALUES (5, 'b', -1, -1, 0), (4, 'a', -1, -1, 0), (9, 'c', -1, -1, 1)");
    EXPECT_EQ(FindMasterProfileIndex(), 9);
    raw.Exec("UPDATE tb_adminprofile SET bMaster=0");
    EXPECT_EQ(FindMasterProfileIndex(), 1) << "without bMaster 1: the lowest profile with both masks -1";
    // This leaves only profile 2, whose manage mask is 0, so full view rights alone do not
    // qualify.
    raw.Exec("DELETE FROM tb_adminprofile WHERE nViewAuthority=-1 AND nManageAuthority=-1");
    EXPECT_EQ(FindMasterProfileIndex(), 0);
    raw.Exec("DROP TABLE tb_adminprofile");
    EXPECT_EQ(FindMasterProfileIndex(), -1);
}

} // namespace
