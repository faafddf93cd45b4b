// The account list, the add/change dialog's checks and the registration of the first administrator.
#include "AdminTestSupport.h"

#include "core/StringTable.h"
#include "core/app/AdminAccountsLogic.h"
#include "core/app/PasswordHash.h"

namespace {

// Tests the administrator list, the add/change dialog logic, the field checks and the first
// registration without any window. A typical test puts rows into tb_admin, calls Reload() on the
// list, acts on a row position, then compares the message ids in m_status.ids and reads the table
// by SQL. The ids pile up in call order, so a test either clears them between steps or expects the
// whole sequence. The list takes passwords already in stored form, while the dialog classes take
// plain text and make that form themselves.
class AdminAccountsTest : public AdminTest {
  protected:
    // The row of the entry with the administrator's ID.
    int RowOf(const CAdminAccountsLogic& list, const QString& id) {
        // AdminAt may give null, and such an entry is skipped. The -1 for an unknown ID also
        // serves tests that expect an account to be gone.
        for (size_t i = 0; i < list.Entries().size(); ++i) {
            const CAdminData* admin = list.AdminAt(int(i));
            if (admin && admin->strUserID == id) {
                return int(i);
            }
        }
        return -1;
    }
    // Reads the text as Latin-1, so pass ASCII only; Korean text would be split into wrong
    // characters.
    QString Pw(const char* text) { return MakeStoredPassword(QLatin1String(text)); }
};

TEST_F(AdminAccountsTest, LoadingFillsTheMapAndTheEntries) {
    // Without further arguments AddAdmin makes an active master; the final 0 on the next line
    // makes the viewer inactive, hence its unchecked entry.
    const int boss = AddAdmin(QStringLiteral("boss"), Pw("a"));
    const int viewer = AddAdmin(QStringLiteral("뷰어"), Pw("b"), kReadOnlyProfile, 0);
    CAdminAccountsLogic list;
    list.Reload();
    ASSERT_EQ(list.Entries().size(), 2u);
    EXPECT_EQ(list.Entries()[0].text, QStringLiteral("boss (관리자)"));
    EXPECT_TRUE(list.Entries()[0].checked);
    EXPECT_EQ(list.Entries()[1].text, QStringLiteral("뷰어 (열람 사용자)"));
    EXPECT_FALSE(list.Entries()[1].checked);
    EXPECT_EQ(g_AdminMap.GetCount(), 2);
    ASSERT_NE(g_AdminMap.Lookup(viewer), nullptr);
    // The loaded rights follow the profile: none to manage for the read-only one, all bits to view
    // for the master.
    EXPECT_EQ(g_AdminMap.Lookup(viewer)->nManageAuthority, 0);
    EXPECT_EQ(g_AdminMap.Lookup(boss)->nViewAuthority, -1);
}

TEST_F(AdminAccountsTest, AddRefusesAnIdOfAUserOrAnotherAdministrator) {
    AddAdmin(QStringLiteral("boss"), Pw("a"));
    AddUser(7, 0, QString());
    CAdminAccountsLogic list;
    list.Reload();
    struct Case {
        const char* id;
        bool added;
    } cases[] = {
        {"7", false},    // a user's ID
        {"boss", false}, // another administrator's
        {"BOSS", false}, // IDs compare without regard to letter case
        {"007", true},   // not a user ID: only plain decimal IDs are looked up there
        {"8", true},     {"새관리자", true},
    };
    // The cases share one list and run in order, so each accepted ID is already there for the
    // cases after it.
    for (const Case& c : cases) {
        m_status.ids.clear();
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(list.Add(id, Pw("pw"), kReadOnlyProfile), c.added) << c.id;
        EXPECT_EQ(m_status.ids, c.added ? std::vector<int>{} : std::vector<int>{60117}) << c.id;
        if (c.added) {
            EXPECT_GE(RowOf(list, id), 0) << c.id << " not listed";
        }
    }
    // Clearing ids leaves this field alone, so it still holds the time of the last refusal, that
    // of "BOSS".
    EXPECT_EQ(m_status.lastMilliseconds, 2000);
    // The boss plus the three accepted IDs: 007, 8 and 새관리자.
    EXPECT_EQ(Query("SELECT count(*) FROM tb_admin"), "4");
    // A new account starts active and stores its profile's number, here 2 for read-only.
    EXPECT_EQ(Query("SELECT bActive || ',' || nAuthority FROM tb_admin WHERE strUserID='8'"), "1,2");
    EXPECT_TRUE(VerifyStoredPassword(
        QStringLiteral("pw"),
        QString::fromStdString(Query("SELECT strPassword FROM tb_admin WHERE strUserID='8'"))));
}

TEST_F(AdminAccountsTest, TheOnlyActiveMasterCannotBeDemotedOrDeleted) {
    AddAdmin(QStringLiteral("boss"), Pw("a"));
    AddAdmin(QStringLiteral("viewer"), Pw("b"), kReadOnlyProfile);
    AddAdmin(QStringLiteral("oldboss"), Pw("c"), kMasterProfile, 0); // inactive masters do not count
    CAdminAccountsLogic list;
    list.Reload();
    const int boss = RowOf(list, QStringLiteral("boss"));
    // Joins password and profile number of all rows, so a refused call that still wrote either one
    // would show.
    const std::string before = Query("SELECT group_concat(strPassword || nAuthority) FROM tb_admin");

    EXPECT_FALSE(list.Change(boss, Pw("new"), kReadOnlyProfile));
    EXPECT_FALSE(list.Delete(boss));
    // The refused demotion reports 2235 and the refused deletion 2191, in call order.
    EXPECT_EQ(m_status.ids, (std::vector<int>{2235, 2191}));
    EXPECT_EQ(Query("SELECT group_concat(strPassword || nAuthority) FROM tb_admin"), before);

    // His own password may change while he stays master; the viewer may become master.
    m_status.ids.clear();
    // Rows are looked up by ID again before each call, so the test does not rely on positions
    // staying the same after a change.
    EXPECT_TRUE(list.Change(RowOf(list, QStringLiteral("boss")), Pw("new"), kMasterProfile));
    EXPECT_TRUE(list.Change(RowOf(list, QStringLiteral("viewer")), Pw("v2"), kMasterProfile));
    EXPECT_TRUE(m_status.ids.empty());
    EXPECT_TRUE(VerifyStoredPassword(
        QStringLiteral("new"),
        QString::fromStdString(Query("SELECT strPassword FROM tb_admin WHERE strUserID='boss'"))));
    // With a second active master the first one may go.
    m_prompter.AnswerMessage(IDNO);
    // Answers are used in order: the first Delete is declined and must leave the account, the
    // second is confirmed.
    m_prompter.AnswerMessage(IDYES);
    EXPECT_FALSE(list.Delete(RowOf(list, QStringLiteral("boss"))));
    EXPECT_TRUE(list.Delete(RowOf(list, QStringLiteral("boss"))));
    // Exactly two questions in the whole test, so the deletion refused earlier was turned down
    // before asking for confirmation.
    EXPECT_EQ(m_prompter.Messages(), (QStringList{LoadString(2190), LoadString(2190)}));
    EXPECT_EQ(RowOf(list, QStringLiteral("boss")), -1);
    EXPECT_EQ(Query("SELECT count(*) FROM tb_admin WHERE strUserID='boss'"), "0");
}

TEST_F(AdminAccountsTest, TheLastEntryCannotBeDeletedAndChangeNeedsAnExistingProfile) {
    AddAdmin(QStringLiteral("boss"), Pw("a"));
    CAdminAccountsLogic list;
    list.Reload();
    EXPECT_FALSE(list.Delete(0));
    EXPECT_EQ(list.BeginChange(-1), nullptr);
    ASSERT_NE(list.BeginChange(0), nullptr);
    // With the table renamed the profile cannot be found, though its number is a valid one. The
    // temporary RawDb closes its connection at the end of this statement.
    RawDb(MainPath()).Exec("ALTER TABLE tb_adminprofile RENAME TO tb_gone");
    EXPECT_FALSE(list.Change(0, Pw("b"), kMasterProfile));
    // In order: deleting the only entry, BeginChange with no row, and Change without the profile
    // table. BeginChange(0) adds nothing.
    EXPECT_EQ(m_status.ids, (std::vector<int>{2191, 2194, 2024}));
}

TEST_F(AdminAccountsTest, CloseNeedsACheckedMasterAndStoresAllFlagsTogether) {
    const int boss = AddAdmin(QStringLiteral("boss"), Pw("a"));
    const int viewer = AddAdmin(QStringLiteral("viewer"), Pw("b"), kReadOnlyProfile);
    const int second = AddAdmin(QStringLiteral("second"), Pw("c"), kMasterProfile, 0);
    CAdminAccountsLogic list;
    list.Reload();
    const int bossRow = RowOf(list, QStringLiteral("boss"));
    const int secondRow = RowOf(list, QStringLiteral("second"));
    // The viewer stays checked but is no master, and the second master is unchecked, so Close
    // finds no checked master left.
    list.SetChecked(bossRow, false);
    EXPECT_FALSE(list.Close());
    EXPECT_EQ(m_status.ids, std::vector<int>{2196});

    // One statement fails: none of the flags change.
    list.SetChecked(secondRow, true);
    // The trigger aborts only the update of the second master's row; the other rows could still be
    // written.
    RawDb(MainPath())
        .Exec("CREATE TRIGGER refuse BEFORE UPDATE ON tb_admin WHEN NEW.nIndex=" + std::to_string(second) +
              " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    m_status.ids.clear();
    EXPECT_TRUE(list.Close()) << "the dialog closes after reporting";
    EXPECT_EQ(m_status.ids, std::vector<int>{2204});
    // These are the flags as first stored. Had the updates before the refused one been kept, boss
    // would read 0. The inner ORDER BY fixes the order of the joined values.
    EXPECT_EQ(Query("SELECT group_concat(bActive) FROM (SELECT bActive FROM tb_admin ORDER BY nIndex)"),
              "1,1,0");

    RawDb(MainPath()).Exec("DROP TRIGGER refuse");
    m_status.ids.clear();
    // The checks survived the failed attempt, so the same state is stored now without setting them
    // again.
    EXPECT_TRUE(list.Close());
    EXPECT_TRUE(m_status.ids.empty());
    EXPECT_EQ(Query("SELECT group_concat(bActive) FROM (SELECT bActive FROM tb_admin ORDER BY nIndex)"),
              "0,1,1");
    (void)boss;
    (void)viewer;
}

TEST_F(AdminAccountsTest, CloseWithAnEmptyListIsRefused) {
    CAdminAccountsLogic list;
    list.Reload();
    // No entries means no checked master, so this gets the same refusal as above.
    EXPECT_FALSE(list.Close());
    EXPECT_EQ(m_status.ids, std::vector<int>{2196});
}

TEST_F(AdminAccountsTest, NewAdministratorFieldChecks) {
    // The order of the checks matters: an empty ID is reported before an empty password, and that
    // before a mismatch. The comparison is exact, so letter case and a trailing space count. A
    // complaint of 0 means the fields are accepted.
    struct Case {
        const char* id;
        const char* password;
        const char* confirmation;
        int complaint;
        AdminField focus;
    } cases[] = {
        {"", "a", "a", 2192, AdminField::Id},
        {"", "", "", 2192, AdminField::Id},
        {"x", "", "", 2195, AdminField::Password},
        {"x", "abc", "abC", 2193, AdminField::Password},
        {"x", "abc", "abc ", 2193, AdminField::Password},
        {"x", "비번", "비번", 0, AdminField::None},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a call that leaves the focus unset fails, the
        // accepted case included.
        AdminField focus = AdminField::Confirmation;
        EXPECT_EQ(CheckNewAdminFields(QString::fromUtf8(c.id), QString::fromUtf8(c.password),
                                      QString::fromUtf8(c.confirmation), &focus),
                  c.complaint)
            << c.id << "/" << c.password << "/" << c.confirmation;
        EXPECT_EQ(focus, c.focus);
    }
}

TEST_F(AdminAccountsTest, RegistrationReportsByMessageBoxAndStoresTheNewForm) {
    CRegisterAdminLogic reg;
    // One answer for the one box of the mismatch; the accepted registration below has none
    // scripted.
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(reg.Accept(QStringLiteral("admin"), QStringLiteral("a"), QStringLiteral("b")),
              AdminField::Password);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2193)});
    EXPECT_EQ(reg.Accept(QStringLiteral("admin"), QStringLiteral("a"), QStringLiteral("a")),
              AdminField::None);
    EXPECT_EQ(reg.m_strUserID, QStringLiteral("admin"));
    // Accept was given plain text, and the member holds the hashed form.
    EXPECT_EQ(ClassifyStoredPassword(reg.m_strPassword), StoredPasswordForm::Pbkdf2);
    EXPECT_TRUE(VerifyStoredPassword(QStringLiteral("a"), reg.m_strPassword));
}

TEST_F(AdminAccountsTest, AddDialogListsProfilesAndLocksAPresetId) {
    AddAdmin(QStringLiteral("boss"), Pw("a"));
    CAddAdminLogic fresh;
    fresh.Load();
    ASSERT_EQ(fresh.Profiles().size(), 2u);
    EXPECT_EQ(fresh.Profiles()[1].strAdminProfile, QStringLiteral("열람 사용자"));
    EXPECT_FALSE(fresh.IdLocked());
    EXPECT_EQ(fresh.PresetPosition(), -1);

    CAddAdminLogic change(QStringLiteral("boss"), kReadOnlyProfile);
    change.Load();
    EXPECT_TRUE(change.IdLocked());
    // A position in Profiles(), not a profile number: read-only is the second entry, so 1.
    EXPECT_EQ(change.PresetPosition(), 1);
    EXPECT_EQ(change.Accept(QStringLiteral("boss"), QStringLiteral("p"), QStringLiteral("q"), 0),
              AdminField::Password);
    EXPECT_EQ(m_status.ids, std::vector<int>{2193});
    // The last argument is again a position: 0 picks the first profile, which replaces the
    // read-only preset with master.
    EXPECT_EQ(change.Accept(QStringLiteral("boss"), QStringLiteral("p"), QStringLiteral("p"), 0),
              AdminField::None);
    EXPECT_EQ(change.m_nAuthority, kMasterProfile);
    EXPECT_TRUE(VerifyStoredPassword(QStringLiteral("p"), change.m_strPassword));

    // A preset ID that belongs to no account leaves the ID field open.
    CAddAdminLogic missing(QStringLiteral("ghost"), kMasterProfile);
    missing.Load();
    EXPECT_FALSE(missing.IdLocked());
}

// An account without an existing profile is neither listed nor able to log in or be deleted: the add
// dialog asks for a profile ("관리자 권한을 선택하십시오") while none is chosen, and the list refuses to
// store one whatever it is handed.
TEST_F(AdminAccountsTest, AnAdministratorWithoutAProfileIsRefused) {
    AddAdmin(QStringLiteral("boss"), Pw("a"));
    CAddAdminLogic add;
    add.Load();
    ASSERT_EQ(add.PresetPosition(), -1);
    // The -1 is what the dialog has while no profile is chosen; ID and passwords are fine, so only
    // the profile can be refused.
    EXPECT_EQ(add.Accept(QStringLiteral("hidden"), QStringLiteral("p"), QStringLiteral("p"), -1),
              AdminField::Profile);
    EXPECT_EQ(m_status.ids, std::vector<int>{75330});
    EXPECT_EQ(add.Complaint(), 75330);
    EXPECT_EQ(add.Accept(QStringLiteral("hidden"), QStringLiteral("p"), QStringLiteral("p"), 1),
              AdminField::None);
    // Complaint() tells of the latest Accept only and goes back to 0 once one succeeds.
    EXPECT_EQ(add.Complaint(), 0);
    EXPECT_EQ(add.m_nAuthority, kReadOnlyProfile);

    CAdminAccountsLogic list;
    list.Reload();
    // Neither number belongs to a profile. Add checks this itself, without the dialog in front of
    // it.
    for (const int profile : {0, 99}) {
        m_status.ids.clear();
        EXPECT_FALSE(list.Add(QStringLiteral("hidden"), Pw("p"), profile)) << profile;
        EXPECT_EQ(m_status.ids, std::vector<int>{75330}) << profile;
    }
    EXPECT_EQ(Query("SELECT count(*) FROM tb_admin WHERE strUserID='hidden'"), "0");
    // The same ID passes with a real profile, which shows that the profile alone caused the
    // refusals and that they left no trace of the ID.
    EXPECT_TRUE(list.Add(QStringLiteral("hidden"), Pw("p"), kReadOnlyProfile));
    EXPECT_GE(RowOf(list, QStringLiteral("hidden")), 0);
}

} // namespace
