// The user management as the program connects it: the main window's start-up load on a seeded
// database, and the options dialog switching template encryption through the installed services.
#include "tests/users/EncryptionTestSupport.h"

#include "core/app/OptionsLogic.h"
#include "frame/FrameHooks.h"
#include "frame/ui/MainFrame.h"
#include "platform/SettingsFile.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "users/ui/UserManagementSetup.h"

#include <QApplication>

#include <memory>

using namespace enctest;

namespace {

// Connects the user management to the frame hooks as the program does and, where a test asks for
// it, opens the real main window. Hooks, lists, code maps and authorities are all global, so
// whatever a test or the start-up sets has to be put back in TearDown; a new hook or map used here
// needs its line there.
class ProgramStart : public EncryptionTest {
  protected:
    void SetUp() override {
        EncryptionTest::SetUp();
        // Keeps the settings of the test in its own directory, so the profile of the person
        // running it is neither read nor changed.
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        theApp.m_nViewAuthority = -1;
        theApp.m_nManageAuthority = -1;
        g_UserList.RemoveAll();
        InstallUserManagement();
        // Only counts the requests, so a start-up that wants to close the window shows up as a
        // number. The lambda holds this, so TearDown has to remove it before the fixture goes.
        g_UserListLogic.requestMainWindowClose = [this] { ++closeRequests; };
    }
    void TearDown() override {
        // Not every test opens the window. Where one is open it is closed first, while hooks,
        // lists and settings path are still in place, and the Yes is queued beforehand because
        // closing may ask.
        if (m_frame) {
            prompter.AnswerMessage(IDYES);
            m_frame->close();
            m_frame.reset();
        }
        FrameHooks() = CFrameHooks{};
        g_UserListLogic.saveUserImageHook = {};
        g_UserListLogic.loadCustomFieldsHook = {};
        g_UserListLogic.m_customFields = CustomFieldSettings(); // the start-up loaded the test's fields
        g_UserListLogic.refillReportCodeFilter = {};
        g_UserListLogic.runCodeListDialog = {};
        g_UserListLogic.runKeyDialog = {};
        g_UserListLogic.requestMainWindowClose = {};
        g_UserList.RemoveAll();
        g_CompanyCodeMap.RemoveAll();
        g_RuleCodeMap.RemoveAll();
        g_RuleGroupMap.RemoveAll();
        g_MonthlyScheduleMap.RemoveAll();
        g_DefaultRuleGroup = 0;
        theApp.m_nViewAuthority = 0;
        theApp.m_nManageAuthority = 0;
        SetSettingsFilePath(QString());
        EncryptionTest::TearDown();
    }
    void OpenFrame() {
        m_frame = std::make_unique<CMainFrame>();
        // Handles what the window posted to the event loop while it was built, so that the checks
        // after this call see the result.
        QApplication::processEvents();
    }

    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(ProgramStart, TheStartLoadsSettingsKeyCodesTnaTablesAndUsers) {
    // A key and switch stored by an earlier run.
    TemplateOptions().pendingTemplateKey = KeyOf("earlier run");
    TemplateOptions().bTemplateEncryption = 1;
    // Stores the pending key and the switch in the database. The options are then reset, so the
    // values checked after the start can only have been read back from there.
    ASSERT_EQ(g_UserListLogic.SaveTemplateKey(), 1);
    TemplateOptions() = CTemplateOptions();
    InstallUserManagement();

    MainExec("INSERT INTO tb_companycode (nIndex, strName) VALUES (4, 'Acme')");
    MainExec("INSERT INTO tb_customfield (strCustom1Name, bstrCustom1) VALUES ('Badge', 1)");
    MainExec("INSERT INTO tb_rulecode (nIndex, strName) VALUES (2, 'Day shift')");
    MainExec("INSERT INTO tb_monthlyschedule (nIndex, strName) VALUES (5, 'May')");
    MainExec("INSERT INTO tb_rulegroup (nIndex, strName, bIsDefault) VALUES (3, 'Office', 1)");
    // User 9 is inserted before user 7, and both have group 0. The load is expected to list 7
    // first, so the order does not follow insertion, and to give user 9 the default rule group 3
    // in place of 0.
    MainExec("INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nTNAGroup) VALUES (9, 'Lee', 4, 0)");
    MainExec("INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nTNAGroup) VALUES (7, 'Kim', 4, 0)");

    OpenFrame();

    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 1);
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 1);
    EXPECT_EQ(TemplateOptions().templateKey, KeyOf("earlier run"));
    EXPECT_EQ(g_CompanyCodeMap.LookupName(4), "Acme");
    EXPECT_EQ(g_UserListLogic.m_customFields.fields[0].label, "Badge");
    EXPECT_EQ(g_UserListLogic.m_customFields.fields[0].bUse, 1);
    EXPECT_NE(g_RuleCodeMap.Lookup(2), nullptr);
    EXPECT_NE(g_MonthlyScheduleMap.Lookup(5), nullptr);
    EXPECT_EQ(g_DefaultRuleGroup, 3);
    ASSERT_EQ(g_UserList.GetCount(), 2u);
    EXPECT_EQ(g_UserList.GetHead()->nUserID, 7u);
    EXPECT_EQ(g_UserList.FindUserByID(9)->nTNAGroup, 3);
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(ProgramStart, MenuCommandsReachTheUserManagement) {
    OpenFrame();
    QStringList tables;
    // Takes the place of the code list dialog and notes which table it was asked to show.
    g_UserListLogic.runCodeListDialog = [&tables](const QString& table, const QString&) { tables << table; };
    // Inserted after the window has opened, so the start-up load cannot have seen it. Finding it
    // in the map later proves that the titles were read again.
    MainExec("INSERT INTO tb_titlecode (nIndex, strName) VALUES (2, 'Manager')");
    // The three commands open the company, department and title lists, in this order.
    for (int command : {32832, 32833, 32834}) {
        m_frame->OnCommand(command);
    }
    EXPECT_EQ(tables, (QStringList{"tb_companycode", "tb_departmentcode", "tb_titlecode"}));
    EXPECT_EQ(g_TitleCodeMap.LookupName(2), "Manager"); // the list is read again after the dialog

    // The No ends the command at its question, so the test needs no file.
    prompter.AnswerMessage(IDNO); // 2160: the old user file replaces every user
    m_frame->OnCommand(32864);
    EXPECT_EQ(prompter.asked.back().text, LoadString(2160));
    // The TearDown of this fixture does not empty the title map, so the test does it itself.
    g_TitleCodeMap.RemoveAll();
}

TEST_F(ProgramStart, TheOptionsDialogSwitchesEncryptionOnThroughTheInstalledServices) {
    // A first start: no key row yet.
    theApp.LoadSettings();
    // No main window is opened in this test, so the settings and the key are loaded by hand, the
    // key through the installed hook.
    FrameHooks().loadTemplateKey(0);
    auto user = std::make_unique<CUserData>();
    user->nUserID = 5;
    std::memset(user->AllocTemplate(0), 0x21, kTemplateBytes);
    ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
    // Ownership is given up only after the insert has succeeded; if the check above fails, the
    // unique_ptr still holds the user.
    user.release(); // g_UserList holds it
    // Shows that the template is stored plain at first, so the flag of 1 found later comes from
    // the switch in the dialog.
    ASSERT_EQ(MainRows("SELECT bUsingEncryption FROM tb_template")[0][0], "0");

    COptionsLogic options;
    options.OnInitDialog();
    EXPECT_TRUE(options.IsEnabled(IDC_TEMPLATE_ENCRYPTION));
    EXPECT_FALSE(options.IsEnabled(IDC_CHANGE_KEY));
    // The control's value is set before its handler is called, as a click on the box would do. The
    // button for changing the key becomes available only once the question has been answered with
    // Yes.
    options.Controls.m_bTemplateEncryption = 1;
    prompter.AnswerMessage(IDYES); // 12000
    options.OnTemplateEncryption();
    EXPECT_TRUE(options.IsEnabled(IDC_CHANGE_KEY));
    // OnOK asks a question of its own before it re-encodes the stored templates, so this answer
    // must be queued before the call.
    prompter.AnswerMessage(IDYES); // 4524
    EXPECT_EQ(options.OnOK(), IDOK);

    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 1);
    EXPECT_EQ(MainRows("SELECT bUsingEncryption FROM tb_template")[0][0], "1");
    EXPECT_EQ(MainRows("SELECT bUsingEncryption FROM tb_templatekey")[0][0], "1");
    std::string plainHex;
    // The plain template in hex is "21" once for each byte. A stored value that differs from it
    // shows that the bytes were changed and not just the flag.
    for (int i = 0; i < kTemplateBytes; ++i) {
        plainHex += "21";
    }
    EXPECT_NE(MainRows("SELECT template1 FROM tb_template")[0][0], plainHex);
    // The next load gives the plain template back.
    g_UserListLogic.LoadUsers(1);
    // Looked up again because the load has refilled the list; the pointer used for the insert must
    // not be relied on any more.
    CUserData* loaded = g_UserList.FindUserByID(5);
    ASSERT_NE(loaded, nullptr);
    // The templates are fetched by a separate call, so pTemplate is read only after it has
    // succeeded.
    ASSERT_TRUE(g_UserListLogic.LoadTemplates(loaded));
    ASSERT_NE(loaded->pTemplate[0], nullptr);
    EXPECT_EQ(loaded->pTemplate[0][0], 0x21);
    EXPECT_EQ(loaded->pTemplate[0][kTemplateBytes - 1], 0x21);
}

} // namespace
