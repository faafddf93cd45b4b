// The basic page of the user sheet: new IDs, group rules, the checks on OK, the write-back, the
// template load's retries, and the sheet driven through its widgets.
#include "UsersTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "users/UserSheetBasic.h"
#include "users/ui/UserSheet.h"
#include "users/ui/UserSheetFinger.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

using namespace usersheet;

// Exercises the user sheet's basic page at two levels: a bare CUserBasicForm, whose values are set
// directly, and the whole CUserInfoDlg, whose widgets are found by control number. A record goes
// in through SetUser, the form's values are edited, and a passing check on accept writes them back
// to the same record. Storing that record in the database is a separate step, which the later
// tests take through Ops(). The cases share global state (the app's rights and group model, the
// group and company maps, the user list), so the fixture puts a known state in place and restores
// it.
class UserPageBasicTest : public UsersTest {
  protected:
    // The base fixture comes up first, then the two app settings are saved before being
    // overwritten. -1 has every bit set, so no manage right is missing, and UseAccessGroupEx 0
    // selects the plain group model. The group maps start empty so that a test sees only the
    // groups it adds.
    void SetUp() override {
        UsersTest::SetUp();
        m_rights = theApp.m_nManageAuthority;
        m_groupModel = theApp.UseAccessGroupEx;
        theApp.m_nManageAuthority = -1;
        theApp.UseAccessGroupEx = 0;
        g_AccessGroupMap.RemoveAll();
        g_AccessGroupMapEx.RemoveAll();
    }
    // Runs in the reverse order of SetUp: the app settings go back while the base fixture is still
    // up.
    void TearDown() override {
        theApp.m_nManageAuthority = m_rights;
        theApp.UseAccessGroupEx = m_groupModel;
        g_AccessGroupMap.RemoveAll();
        g_AccessGroupMapEx.RemoveAll();
        UsersTest::TearDown();
    }

    // A form over `user` with the start 2024-03-01 and an expiry the given day and hour.
    static void Prepare(CUserBasicForm& form, CUserData& user) {
        // The form keeps the address, since Write later changes this record without being given it
        // again. The user must therefore outlive the form.
        form.SetUser(&user);
        form.LoadFields();
        // Set after LoadFields so that these dates replace whatever the record supplied. Start and
        // expiry on one day at hour 0 is the tightest pair Validate accepts, so moving the expiry
        // back a single day is enough to be refused.
        form.values.startDate = QDate(2024, 3, 1);
        form.values.expiryDate = QDate(2024, 3, 1);
        form.values.expiryHour = QStringLiteral("0");
    }

    // The values found by SetUp, held for TearDown to put back.
    int m_rights = 0;
    int m_groupModel = 0;
};

// The new ID is the highest stored ID plus one, and 1 when nobody is stored.
TEST_F(UserPageBasicTest, NewUserGetsNextIdAndEpochStart) {
    CUserInfoDlg sheet;
    CUserData first;
    sheet.SetUser(&first);
    EXPECT_EQ(first.nUserID, 1u);
    EXPECT_EQ(first.dtIssuingdate, QDateTime(QDate(1970, 1, 1), QTime(0, 0)));

    // Stored out of order on purpose. The highest ID gives 9 + 1 = 10, while the last one stored
    // would give 8, the user count plus one 4 and the lowest free number 1.
    Store(5);
    Store(9);
    Store(7);
    CUserData second;
    sheet.SetUser(&second);
    EXPECT_EQ(second.nUserID, 10u);
    EXPECT_EQ(sheet.BasicPage()->Form().values.userId, QStringLiteral("10"));
}

// 255 stands for no group. With 254 in the third list, the rule resets the other three to 255 and
// returns false for them, so only the list holding 254 can still be changed. Gathering then moves
// the chosen group to the front.
TEST_F(UserPageBasicTest, SpecialGroupIsTheOnlyGroup) {
    CUserBasicForm form;
    form.values.groups = {1, 2, 254, 3};
    std::array<bool, 4> enabled = form.ApplySpecialGroupRule();
    EXPECT_EQ(form.values.groups, (std::array<int, 4>{255, 255, 254, 255}));
    EXPECT_EQ(enabled, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(form.GatheredGroups(), (std::array<uint8_t, 4>{254, 255, 255, 255}));

    // With the special group gone no list restricts the others, so all four open again, although
    // the values cleared earlier stay at 255.
    form.values.groups[2] = 255;
    enabled = form.ApplySpecialGroupRule();
    EXPECT_EQ(enabled, (std::array<bool, 4>{true, true, true, true}));

    // Gaps close up when gathered.
    form.values.groups = {255, 4, 255, 9};
    EXPECT_EQ(form.GatheredGroups(), (std::array<uint8_t, 4>{4, 9, 255, 255}));
}

// Separates the bytes the form keeps from the groups it shows. Invalid bytes are dropped and the
// rest move up in their old order, with 255 filling the end.
TEST_F(UserPageBasicTest, CardGroupsKeepOnlyValidBytes) {
    struct Case {
        std::array<uint8_t, 4> bytes;
        bool extended;
        std::array<uint8_t, 4> kept;
        std::array<int, 4> shown;
    };
    // The plain model drops 70 and keeps 63; the extended one keeps 70 and 127 and drops 200. In
    // the first row the kept bytes are 3, 253, 63, but 253 is a special group there, so the lists
    // show it alone, in its second place. The extended model shows 3 beside the others as usual.
    const Case cases[] = {
        {{70, 3, 253, 63}, false, {3, 253, 63, 255}, {255, 253, 255, 255}},
        {{70, 3, 200, 127}, true, {70, 3, 127, 255}, {70, 3, 127, 255}},
        // In the extended model 0 shows as none.
        {{0, 5, 255, 255}, true, {0, 5, 255, 255}, {255, 5, 255, 255}},
    };
    for (const Case& c : cases) {
        CUserBasicForm form;
        form.SetAccessGroups(c.bytes, c.extended);
        EXPECT_EQ(form.GroupBytes(), c.kept);
        EXPECT_EQ(form.values.groups, c.shown);
    }
}

// Each row makes one edit to a form that otherwise passes, so the expected message can only come
// from that edit. User 20 exists to be collided with, while the edited user 30 may keep its own
// ID.
TEST_F(UserPageBasicTest, ChecksOnOk) {
    Store(20);
    CUserData* own = Store(30);
    struct Case {
        const char* what;
        std::function<void(UserBasicValues&)> edit;
        // 0 means nothing was refused. The focus can also be 0 beside a real message, as for ID 0,
        // so the message decides whether the check passed.
        int message;
        int focus;
    };
    const Case cases[] = {
        {"expiry on the start day at hour 0", [](UserBasicValues&) {}, 0, 0},
        {"expiry a day early", [](UserBasicValues& v) { v.expiryDate = QDate(2024, 2, 29); },
         kIdsExpiryBeforeStart, kExpiryDate},
        {"ID 0", [](UserBasicValues& v) { v.userId = QStringLiteral("0"); }, kIdsBadUserId, 0},
        {"another user's ID", [](UserBasicValues& v) { v.userId = QStringLiteral("20"); }, kIdsUserIdTaken,
         kUserIdEdit},
        {"a free ID", [](UserBasicValues& v) { v.userId = QStringLiteral("21"); }, 0, 0},
        {"password of 3", [](UserBasicValues& v) { v.password = QStringLiteral("abc"); }, kIdsPasswordLength,
         kPasswordEdit},
        {"password of 4", [](UserBasicValues& v) { v.password = QStringLiteral("abcd"); }, 0, 0},
        {"empty ID", [](UserBasicValues& v) { v.userId.clear(); }, kIdsNumberExpected, kUserIdEdit},
        {"hour 24", [](UserBasicValues& v) { v.expiryHour = QStringLiteral("24"); }, kIdsHourRange,
         kExpiryHour},
        {"ID above 32 bits", [](UserBasicValues& v) { v.userId = QStringLiteral("4294967296"); },
         kNumberRangeText, kUserIdEdit},
        {"ID of letters", [](UserBasicValues& v) { v.userId = QStringLiteral("12a"); }, kIdsNumberExpected,
         kUserIdEdit},
    };
    // A fresh form for every row keeps one row's edit from reaching the next.
    for (const Case& c : cases) {
        CUserBasicForm form;
        Prepare(form, *own);
        c.edit(form.values);
        const UserBasicCheck check = form.Validate();
        EXPECT_EQ(check.messageId, c.message) << c.what;
        EXPECT_EQ(check.focusId, c.focus) << c.what;
    }
    // The range message names the field, the number typed and the allowed range.
    CUserBasicForm form;
    Prepare(form, *own);
    // The number is above 32 bits. It must be quoted as typed; cut to 32 bits it would read
    // 1410065407.
    form.values.userId = QStringLiteral("9999999999");
    const QString text = form.Validate().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("사용자 ID: 9999999999"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1에서 4294967295 사이"))) << text.toStdString();
}

// Bypass replaces both security levels whatever the record held: 3 becomes 10 and 262 becomes 260.
// Photo fields that the form was never told to change must survive the write.
TEST_F(UserPageBasicTest, WriteSetsBypassLevelsAndKeepsUnreadPhoto) {
    CUserData user;
    user.nUserID = 4;
    user.nSecurityLevel = 3;
    user.nTQSecurityLevel = 262;
    user.bUseImage = 1;
    user.nImgChecksum = 777;
    user.bKeepStoredImage = 1; // the stored photo could not be read out
    CUserBasicForm form;
    Prepare(form, user);
    form.bypass = 1;
    // The first list lands in the lowest byte: 254 is 0xFE and the three empty lists are 0xFF,
    // which gives 0xFFFFFFFE.
    form.values.groups = {254, 255, 255, 255};
    form.values.expiryHour = QStringLiteral("17");
    form.Write();
    EXPECT_EQ(user.nBypassID, 1);
    EXPECT_EQ(user.nSecurityLevel, 10);
    EXPECT_EQ(user.nTQSecurityLevel, 260);
    EXPECT_EQ(user.nAccessGroup, 0xFFFFFFFEu);
    EXPECT_EQ(user.dtExpiredate, QDateTime(QDate(2024, 3, 1), QTime(17, 0)));
    EXPECT_EQ(user.bUseImage, 1);
    EXPECT_EQ(user.nImgChecksum, 777);
    EXPECT_EQ(user.bKeepStoredImage, 1);

    // Removing the photo in the photo dialog does reach the record.
    form.TakePhoto(QString(), QStringLiteral("hi"), 0, 0, 5);
    // The empty path given to TakePhoto means no photo. This second Write may now clear the use
    // flag and checksum, and it drops the keep flag too, as the stored image is no longer wanted.
    form.Write();
    EXPECT_EQ(user.bUseImage, 0);
    EXPECT_EQ(user.nImgChecksum, 0);
    EXPECT_EQ(user.bKeepStoredImage, 0);
    EXPECT_EQ(user.strUserMessage, QStringLiteral("hi"));
    EXPECT_EQ(user.nCountPerDay, 5);
}

// The loader passed in returns 0 for failure and 1 for success. The result says whether to go on,
// not whether the templates were read: Ignore gives true after nothing but failures.
TEST_F(UserPageBasicTest, TemplateLoadRetries) {
    int calls = 0;
    // One failure: retried silently.
    EXPECT_TRUE(LoadTemplatesWithRetries([&] { return ++calls >= 2 ? 1 : 0; }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(m_prompter.asked.empty());

    // Four failures ask; Retry starts over, then Ignore goes on.
    calls = 0;
    // Answers are used in the order they are queued. Four failures bring the first question, Retry
    // allows four more, and Ignore ends it, hence 8 calls and two questions.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_TRUE(LoadTemplatesWithRetries([&] { return ++calls, 0; }));
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(m_prompter.Messages(), QStringList({LoadString(2591), LoadString(2591)}));

    // Abort is the answer that makes the load return false.
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_FALSE(LoadTemplatesWithRetries([] { return 0; }));
}

TEST_F(UserPageBasicTest, PageThroughItsWidgets) {
    // The map takes ownership of each group. Beside the entry for none, these three give every
    // list four entries.
    for (const int id : {3, 253, 254}) {
        auto group = std::make_unique<CAccessGroupData>();
        group->nIndex = id;
        group->strName = QStringLiteral("group %1").arg(id);
        g_AccessGroupMap.SetAt(id, std::move(group));
    }
    // Without the right the page is disabled as a whole, yet the sheet still has all its tabs.
    theApp.m_nManageAuthority = 0;
    CUserInfoDlg sheet;
    CUserData user;
    sheet.SetUser(&user);
    CUserInfoBasic* page = sheet.BasicPage();
    EXPECT_FALSE(page->isEnabled()); // no manage right 2
    EXPECT_EQ(sheet.Tabs()->count(), 4);

    // The user is set again after the right is given back, and the same page then opens for
    // editing.
    theApp.m_nManageAuthority = -1;
    sheet.SetUser(&user);
    EXPECT_TRUE(page->isEnabled());
    auto* password = qobject_cast<QLineEdit*>(page->Control(kPasswordEdit));
    // One character over the limit: the edit cuts text set from code as well as typed text, so 16
    // remain.
    password->setText(QString(17, QLatin1Char('x')));
    EXPECT_EQ(password->text().size(), 16);

    // The group lists: none, then 254, 253 and 3. A new user starts in 254 alone.
    QComboBox* first = page->GroupList(0);
    EXPECT_EQ(first->currentData().toInt(), 254);
    EXPECT_FALSE(page->GroupList(2)->isEnabled());
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice. The
    // signal is sent by hand so that the page applies its group rule.
    first->setCurrentIndex(0);
    emit first->activated(0);
    QComboBox* third = page->GroupList(2);
    EXPECT_TRUE(third->isEnabled());
    ASSERT_EQ(third->count(), 4);
    EXPECT_EQ(third->itemData(1).toInt(), 254);
    // Choosing 254 in the third list now locks the first and resets it to none, the mirror image
    // of the starting state.
    third->setCurrentIndex(1);
    emit third->activated(1);
    EXPECT_FALSE(page->GroupList(0)->isEnabled());
    EXPECT_EQ(page->GroupList(0)->currentData().toInt(), 255);

    // A short password keeps the sheet open with the focus on it.
    password->setText(QStringLiteral("abc"));
    // The answer has to be queued before accept, because the refusal message is asked from inside
    // it. The result stays 0 since the dialog was not closed.
    m_prompter.AnswerMessage(IDOK);
    sheet.accept();
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2565)});
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(user.nAccessGroup, kDefaultAccessGroups); // nothing written yet

    // An empty password passes the length check, so clearing the field is enough to let the sheet
    // close.
    password->setText(QString());
    qobject_cast<QLineEdit*>(page->Control(1114))->setText(QStringLiteral("Kim"));
    sheet.accept();
    EXPECT_EQ(sheet.result(), int(QDialog::Accepted));
    EXPECT_EQ(user.strUserName, QStringLiteral("Kim"));
    // Writing keeps each list's place instead of closing gaps: 254 in the third list fills the
    // third byte from the bottom, giving 0xFFFEFFFF.
    EXPECT_EQ(user.nAccessGroup, 0xFFFEFFFFu);
}

// "..." beside the company list: the code list dialog edits the table, the list is filled again and
// keeps the page's choice.
TEST_F(UserPageBasicTest, CodeListButtonRefillsTheListAndKeepsTheChoice) {
    // A connection of its own puts the row straight into the table, so the code must be loaded
    // into memory before the sheet fills its list.
    RawUserDb raw(MainPath());
    raw.Exec("insert into tb_companycode (nIndex, strName) values (4, 'Venmark')");
    Ops().LoadCompanyCodes(1);
    CUserInfoDlg sheet;
    CUserData user;
    user.nCompany = 4;
    sheet.SetUser(&user);
    auto* company = qobject_cast<QComboBox*>(sheet.BasicPage()->Control(1139));
    ASSERT_EQ(company->count(), 2);
    EXPECT_EQ(company->currentData().toInt(), 4);
    QString caption;
    // Takes the place of the dialog while the button's click is handled. The row is added to the
    // table only, so it can reach the list only if the page loads the codes again afterwards.
    Ops().runCodeListDialog = [&](const QString& table, const QString& title) {
        caption = title;
        raw.Exec("insert into " + table.toStdString() + " (nIndex, strName) values (9, 'Arlo')");
    };
    qobject_cast<QPushButton*>(sheet.BasicPage()->Control(1152))->click();
    // The hook refers to locals of this test and must not outlive them.
    Ops().runCodeListDialog = {};
    EXPECT_EQ(caption, LoadString(2015));
    EXPECT_EQ(company->count(), 3);
    EXPECT_EQ(company->currentData().toInt(), 4);
    // findData gives -1 for a missing code, so this also proves the new one is present, below the
    // first row.
    EXPECT_GE(company->findData(9), 1);
    // The fixture's own TearDown empties only the group maps, so the company codes are dropped
    // here.
    g_CompanyCodeMap.RemoveAll();
}

// A card read on the fingerprint page hands name, password, level and dates to the basic page; what
// was typed there before stays.
TEST_F(UserPageBasicTest, CardDetailsKeepWhatWasTyped) {
    CUserInfoDlg sheet;
    CUserData user;
    sheet.SetUser(&user);
    CUserInfoBasic* page = sheet.BasicPage();
    auto* phone = qobject_cast<QLineEdit*>(page->Control(1140));
    // Typed but not yet written to the record. It would be lost if taking over the card's details
    // reloaded the page from the record.
    phone->setText(QStringLiteral("010-1234"));
    // Leaves the basic page before the card arrives, so its fields are updated while another tab
    // is in front.
    sheet.Tabs()->setCurrentIndex(2);
    const QDateTime issue(QDate(2024, 1, 2), QTime(0, 0));
    const QDateTime expiry(QDate(2026, 5, 6), QTime(18, 0));
    sheet.SyncUserDetails(QStringLiteral("Lee"), QStringLiteral("9876"), kAdminLevelAdministrator, issue,
                          expiry);
    EXPECT_EQ(phone->text(), QStringLiteral("010-1234"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(page->Control(1114))->text(), QStringLiteral("Lee"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(page->Control(kExpiryHour))->text(), QStringLiteral("18"));
    EXPECT_EQ(qobject_cast<QComboBox*>(page->Control(1022))->currentData().toInt(), kAdminLevelAdministrator);
    // The card's entrance limit reaches the record though the basic page is not shown again.
    static_cast<CUserInfoTemplate*>(sheet.Page(2))->PassEntranceLimit(3);
    // One accept writes both sources: the phone number typed by hand and the details and limit
    // from the card.
    sheet.accept();
    ASSERT_EQ(sheet.result(), int(QDialog::Accepted));
    EXPECT_EQ(user.strPhone, QStringLiteral("010-1234"));
    EXPECT_EQ(user.strUserName, QStringLiteral("Lee"));
    EXPECT_EQ(user.strUserPassword, QStringLiteral("9876"));
    EXPECT_EQ(user.dtIssuingdate, issue);
    EXPECT_EQ(user.dtExpiredate, expiry);
    EXPECT_EQ(user.nAuthLimit, 3);
}

// Through the store as the grid drives it: a user added and one edited are stored and shown.
TEST_F(UserPageBasicTest, AddAndEditThroughSheet) {
    Store(3, QStringLiteral("old"));
    CUserInfoDlg sheet;
    Ops().SetUserEditor(&sheet);
    // The sheet runs its own event loop and blocks the caller, so the typing is queued beforehand
    // and fires once that loop is running. The name is captured by value because the timer fires
    // after this helper has returned.
    auto typeNameAndAccept = [&sheet](const QString& name) {
        QTimer::singleShot(0, &sheet, [&sheet, name] {
            qobject_cast<QLineEdit*>(sheet.BasicPage()->Control(1114))->setText(name);
            sheet.accept();
        });
    };
    typeNameAndAccept(QStringLiteral("new one"));
    // The stored user has ID 3, so the new one gets 4. AddUser opens the sheet through the
    // registered editor, stores the record and tells the grid.
    Ops().AddUser();
    CUserData* added = g_UserList.FindUserByID(4);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->strUserName, QStringLiteral("new one"));
    EXPECT_NE(std::find(m_grid.calls.begin(), m_grid.calls.end(), "add 4"), m_grid.calls.end());

    CUserData* edited = g_UserList.FindUserByID(3);
    sheet.SetUser(edited);
    typeNameAndAccept(QStringLiteral("renamed"));
    // Run only changes the record in memory; UpdateUser is the step that stores it.
    ASSERT_TRUE(sheet.Run());
    ASSERT_EQ(Ops().UpdateUser(edited, 3), 1);

    // Reloading from the database shows that both changes were stored. The users are looked up
    // again instead of going through the earlier pointers.
    Ops().LoadUsers(1);
    ASSERT_NE(g_UserList.FindUserByID(3), nullptr);
    EXPECT_EQ(g_UserList.FindUserByID(3)->strUserName, QStringLiteral("renamed"));
    ASSERT_NE(g_UserList.FindUserByID(4), nullptr);
    EXPECT_EQ(g_UserList.FindUserByID(4)->strUserName, QStringLiteral("new one"));
    // The editor is a local sheet, so it is unregistered before it is destroyed.
    Ops().SetUserEditor(nullptr);
}

// A prompter that runs a step when the template-load question comes, then answers it.
class TemplateLoadPrompter : public IPrompter {
  public:
    int answer = IDIGNORE;
    std::function<void()> onQuestion;
    // Counts template-load questions only; other messages return before it is raised.
    int asked = 0;
    // Any other message fails the test and is cancelled. The step runs before the answer is
    // returned, so the caller carries on with its effect already in place.
    int Message(const QString& text, const QString&, unsigned) override {
        if (text != LoadString(2591)) {
            ADD_FAILURE() << "unexpected " << qPrintable(text);
            return IDCANCEL;
        }
        ++asked;
        if (onQuestion) {
            onQuestion();
        }
        return answer;
    }
    // The folder and file questions all report that nothing was chosen and leave the output
    // argument alone.
    bool ChooseFolder(const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseSaveFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFiles(const QString&, const QString&, const QString&, QStringList&) override { return false; }
};

// The templates stored by an earlier session cannot be read while the sheet opens (the table is
// away); Ignore or Abort at 2591, then OK: the stored fingerprints stay, also when the finger page
// was shown, and the user's other edits are saved.
TEST_F(UserPageBasicTest, OkAfterAFailedTemplateLoadKeepsTheStoredFingerprints) {
    for (const int answer : {IDIGNORE, IDABORT}) {
        SCOPED_TRACE(answer);
        {
            // Both passes use ID 3, so the rows of the first must be gone before the second
            // inserts its own. The block closes this connection again at once.
            RawUserDb raw(MainPath());
            raw.Exec("DELETE FROM tb_userinfo");
            raw.Exec("DELETE FROM tb_template");
        }
        auto stored = MakeUser(3, QStringLiteral("old"));
        // Each finger gets its own fill byte, so the stored rows show which template is which.
        std::memset(stored->AllocTemplate(0), 0x33, kTemplateBytes);
        std::memset(stored->AllocTemplate(1), 0x44, kTemplateBytes);
        stored->nTemplateNum = 2;
        ASSERT_EQ(Ops().InsertUser(stored.get()), 1);
        // Comparing addresses tells whether the list took over this very object. If it did, the
        // unique_ptr must let go, or the user would be deleted twice.
        if (g_UserList.FindUserByID(3) == stored.get()) {
            stored.release(); // the list owns it (not when the list held the ID already)
        }
        Ops().LoadUsers(1); // the next start: no templates in memory
        CUserData* user = g_UserList.FindUserByID(3);
        ASSERT_NE(user, nullptr);

        RawUserDb raw(MainPath());
        raw.Exec("ALTER TABLE tb_template RENAME TO tb_template_away");
        TemplateLoadPrompter prompter;
        prompter.answer = answer;
        // The table returns when the question comes, after the silent tries have failed. It is
        // therefore there for the save, and a save that wrote the missing templates as empty would
        // be caught.
        prompter.onQuestion = [&raw] { raw.Exec("ALTER TABLE tb_template_away RENAME TO tb_template"); };
        SetPrompter(&prompter);
        CUserInfoDlg sheet;
        sheet.SetUser(user);
        // The special prompter covers only the opening; from here on a question goes to the
        // fixture's prompter.
        SetPrompter(&m_prompter);
        EXPECT_EQ(prompter.asked, 1);
        sheet.Tabs()->setCurrentIndex(2); // the finger page opens too
        // An optional picture, taken only when the folder is set and in the Ignore pass, so the
        // second pass does not overwrite it.
        if (const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
            !folder.isEmpty() && answer == IDIGNORE) {
            sheet.show();
            QApplication::processEvents();
            EXPECT_TRUE(sheet.grab().save(QDir(folder).filePath(QStringLiteral("UserSheetUnreadFingers.png"))));
            sheet.hide();
        }
        sheet.Tabs()->setCurrentIndex(0);
        QTimer::singleShot(0, &sheet, [&sheet] {
            qobject_cast<QLineEdit*>(sheet.BasicPage()->Control(1114))->setText(QStringLiteral("new"));
            sheet.accept();
        });
        ASSERT_TRUE(sheet.Run());
        ASSERT_EQ(Ops().UpdateUser(user, 3), 1);

        // The columns hold the templates as hex text, so four characters cover two bytes: 0x33
        // 0x33 reads as 3333.
        EXPECT_EQ(raw.Value("SELECT substr(template1, 1, 4) || ':' || substr(template2, 1, 4) FROM tb_template "
                            "WHERE nUserID=3"),
                  "3333:4444");
        EXPECT_EQ(raw.Value("SELECT nTemplateNum FROM tb_userinfo WHERE nUserID=3"), "2");
        EXPECT_EQ(raw.Value("SELECT strUserName FROM tb_userinfo WHERE nUserID=3"), "new");

        // The next opening reads them again and shows them.
        sheet.SetUser(user);
        ASSERT_NE(user->pTemplate[0], nullptr);
        EXPECT_EQ(user->pTemplate[1][0], 0x44);
        // The flag guards stored templates that could not be read; once they are in memory again
        // it is back to 0.
        EXPECT_EQ(user->bKeepStoredTemplates, 0);
    }
}

TEST_F(UserPageBasicTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    // Skipped rather than passed when no folder is given, so the run shows that no picture was
    // made.
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    // Gives the company list an entry to show; the map is global and is emptied again at the end.
    g_CompanyCodeMap.SetAt(1, std::make_unique<CCodeItem>(1, QStringLiteral("Venmark")));
    CUserInfoDlg sheet;
    CUserData user;
    user.strUserName = QStringLiteral("홍길동");
    sheet.SetUser(&user);
    sheet.show();
    EXPECT_TRUE(sheet.grab().save(QDir(folder).filePath(QStringLiteral("UserInfoBasic.png"))));
    g_CompanyCodeMap.RemoveAll();
}

} // namespace
