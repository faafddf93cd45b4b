// The options dialog's decisions: what it shows, what each command does and what OK stores.
#include "tests/core/settings/SettingsTestSupport.h"

#include "core/StringTable.h"
#include "core/app/AdminRights.h"
#include "core/app/OptionsLogic.h"

namespace {

// Drives the options dialog without a window. A test sets the program's settings, lets
// OnInitDialog take them over, changes Controls as a user would, runs a handler, and then OnOK or
// OnCancel. Controls holds what the dialog shows and Members what the handlers have taken from it,
// so many checks compare the two. Answers to questions are queued in m_prompter before the call
// that asks them, and hooks stand in for the users and locking subsystems by recording their names
// in calls. Results are read from theApp, the profile, TemplateOptions and a second connection to
// the main database.
std::array<uint8_t, 32> Key(const char* text) {
    std::array<uint8_t, 32> key{};
    // At most 31 bytes are copied, so the last byte stays zero; "typed key" fills 9 bytes and
    // leaves 23 zeros. Equal texts therefore give equal keys.
    std::memcpy(key.data(), text, std::min<size_t>(std::strlen(text), 31));
    return key;
}

} // namespace

class OptionsLogicTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // MifareType is stored in this database, in tb_serveroption, so the database is opened
        // before the settings are loaded.
        ASSERT_TRUE(OpenMain());
        theApp.LoadSettings();
        // The options command is an administrator's with the options right; this one has them all.
        theApp.m_nManageAuthority = kAllRights;
    }

    // Fills the users subsystem's and the locking hooks with recorders.
    void InstallHooks() {
        CTemplateOptions& t = TemplateOptions();
        // The empty readers leave whatever option values a test has put into TemplateOptions as
        // they are.
        t.ReadTemplateEncryptionOption = [] {};
        t.ReadISOTemplateOption = [] {};
        t.AskTemplateKey = [this] {
            calls << QStringLiteral("AskTemplateKey");
            // Only the pending key changes, as if the user had typed one and accepted it.
            // templateKey keeps the current key, so OK can tell the two apart and Cancel can go
            // back.
            TemplateOptions().pendingTemplateKey = Key("typed key");
            return 1;
        };
        t.ApplyTemplateEncryption = [this] {
            calls << QStringLiteral("ApplyTemplateEncryption");
            return 1;
        };
        t.ApplyISOTemplateOption = [this] {
            calls << QStringLiteral("ApplyISOTemplateOption");
            return 1;
        };
        t.AgreementEditDialog = [this] {
            calls << QStringLiteral("AgreementEditDialog");
            return IDOK;
        };
        LockingHooks().LockPasswordDialog = [this] {
            calls << QStringLiteral("LockPasswordDialog");
            return IDOK;
        };
        // Reads the member at each call, so a test may change viewIndex after the hooks are
        // installed.
        LockingHooks().CurrentViewIndex = [this] { return viewIndex; };
    }

    // A click on a check box: the control flips, then its handler runs.
    static void Click(int& control, COptionsLogic& dlg, void (COptionsLogic::*handler)()) {
        // The flip comes first because the handler works on the control's new state, and on a No
        // it has to put the old state back.
        control = control ? 0 : 1;
        (dlg.*handler)();
    }

    QStringList calls;
    int viewIndex = 0;
};

TEST_F(OptionsLogicTest, InitShowsTheSettingsAndKeepsLaterControlsDisabled) {
    // The settings must be in place before OnInitDialog, which copies them into the dialog.
    theApp.SyncTime = 1;
    theApp.UserBackupDir = QStringLiteral("/manual");
    theApp.AutoBackupDir = QStringLiteral("/auto");
    theApp.AutoBackupOption = 1;
    theApp.MifareType = 1;
    COptionsLogic dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Controls, dlg.Members);
    EXPECT_EQ(dlg.Controls.m_bSyncTime, 1);
    EXPECT_EQ(dlg.Controls.m_strUserBackupDir, QStringLiteral("/manual"));
    EXPECT_EQ(dlg.Controls.m_strAutoBackupDir, QStringLiteral("/auto"));
    EXPECT_EQ(dlg.Controls.m_nBackupOption, 1);
    EXPECT_EQ(dlg.Controls.m_nMifareType, 1);
    EXPECT_EQ(dlg.Controls.m_bUseAccessGroupEx, 0);
    // InstallHooks has not been called here, so the controls that depend on the users and locking
    // subsystems stay disabled.
    for (const int control : {IDC_LOCK_DEVICE, IDC_LOCK_PASSWORD, IDC_TEMPLATE_ENCRYPTION, IDC_CHANGE_KEY,
                              IDC_AGREEMENT, IDC_ISO_TEMPLATE}) {
        EXPECT_FALSE(dlg.IsEnabled(control)) << control;
    }
    for (const int control : {IDC_SYNC_TIME, IDC_USE_AUTO_BACKUP, IDC_USER_BACKUP_DIR, IDC_BROWSE_USER_BACKUP,
                              IDC_MIFARE_SMART, IDC_MIFARE_TERMINAL, IDC_ACCESS_GROUP_EX}) {
        EXPECT_TRUE(dlg.IsEnabled(control)) << control;
    }
}

TEST_F(OptionsLogicTest, EnableRulesOnceTheirPartsAreThere) {
    InstallHooks();
    struct Case {
        int encryption;
        int view;
        int useAccessGroupEx;
    };
    // The second case turns encryption on and the extended model too; the third keeps encryption
    // but moves to view 5, the one view here in which the lock password button is disabled.
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{1, 5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.encryption << " " << c.view << " " << c.useAccessGroupEx);
        TemplateOptions().bTemplateEncryption = c.encryption;
        viewIndex = c.view;
        theApp.UseAccessGroupEx = c.useAccessGroupEx;
        COptionsLogic dlg;
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.IsEnabled(IDC_LOCK_DEVICE));
        EXPECT_TRUE(dlg.IsEnabled(IDC_TEMPLATE_ENCRYPTION));
        EXPECT_TRUE(dlg.IsEnabled(IDC_ISO_TEMPLATE));
        EXPECT_EQ(dlg.IsEnabled(IDC_LOCK_PASSWORD), c.view != 5);
        EXPECT_EQ(dlg.IsEnabled(IDC_CHANGE_KEY), c.encryption == 1);
        EXPECT_EQ(dlg.IsEnabled(IDC_AGREEMENT), c.encryption == 1);
        EXPECT_EQ(dlg.Controls.m_bTemplateEncryption, c.encryption);
        // After the switch to the extended model: checked and disabled.
        EXPECT_EQ(dlg.Controls.m_bUseAccessGroupEx, c.useAccessGroupEx);
        EXPECT_EQ(dlg.IsEnabled(IDC_ACCESS_GROUP_EX), c.useAccessGroupEx == 0);
    }
}

TEST_F(OptionsLogicTest, AutomaticBackupControlsFollowTheirCheck) {
    const int dependent[] = {IDC_AUTO_BACKUP_DIR,    IDC_BROWSE_AUTO_BACKUP, IDC_AUTO_BACKUP_LABEL1,
                             IDC_AUTO_BACKUP_LABEL2, IDC_AUTO_BACKUP_LABEL3, IDC_BACKUP_BY_DAY,
                             IDC_BACKUP_BY_MONTH};
    theApp.UseAutoBackup = 1;
    COptionsLogic dlg;
    dlg.OnInitDialog();
    // Each round checks first and clicks afterwards. The option starts at 1, so the clicks take it
    // to 0 and back to 1, and the third round proves that the controls come back.
    for (const bool expected : {true, false, true}) {
        for (const int control : dependent) {
            EXPECT_EQ(dlg.IsEnabled(control), expected) << control;
        }
        EXPECT_TRUE(dlg.IsEnabled(IDC_USE_AUTO_BACKUP));
        EXPECT_TRUE(dlg.IsEnabled(IDC_USER_BACKUP_DIR));
        Click(dlg.Controls.m_bUseAutoBackup, dlg, &COptionsLogic::OnUseAutoBackup);
    }
}

TEST_F(OptionsLogicTest, EncryptionWarningIsAskedOncePerDialog) {
    InstallHooks();
    COptionsLogic dlg;
    dlg.OnInitDialog();

    // No: the click is undone.
    m_prompter.AnswerMessage(IDNO);
    // The click sets the control to 1, the handler asks, and the No returns it to 0 before
    // anything reaches Members.
    Click(dlg.Controls.m_bTemplateEncryption, dlg, &COptionsLogic::OnTemplateEncryption);
    EXPECT_EQ(dlg.Controls.m_bTemplateEncryption, 0);
    EXPECT_EQ(dlg.Members.m_bTemplateEncryption, 0);
    EXPECT_FALSE(dlg.IsEnabled(IDC_CHANGE_KEY));
    // The key button asks too; No does nothing.
    m_prompter.AnswerMessage(IDNO);
    dlg.OnChangeKey();
    EXPECT_TRUE(calls.isEmpty());

    // Yes: taken, the key buttons follow, and nothing is asked again.
    m_prompter.AnswerMessage(IDYES);
    // The Yes is remembered for the rest of this dialog, while the two No answers before it were
    // not. That gives three questions in all: click, key button, click.
    Click(dlg.Controls.m_bTemplateEncryption, dlg, &COptionsLogic::OnTemplateEncryption);
    EXPECT_EQ(dlg.Members.m_bTemplateEncryption, 1);
    EXPECT_TRUE(dlg.IsEnabled(IDC_CHANGE_KEY));
    EXPECT_TRUE(dlg.IsEnabled(IDC_AGREEMENT));
    dlg.OnChangeKey();
    // This click clears the check. It needs no queued answer, because the warning has already been
    // confirmed.
    Click(dlg.Controls.m_bTemplateEncryption, dlg, &COptionsLogic::OnTemplateEncryption);
    EXPECT_EQ(dlg.Members.m_bTemplateEncryption, 0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("AskTemplateKey")});
    EXPECT_EQ(m_prompter.Messages(), QStringList({LoadString(12000), LoadString(12000), LoadString(12000)}));
    EXPECT_TRUE(LoadString(12000).contains(QStringLiteral("Talonis에 있는 모든 지문 데이터")));
}

TEST_F(OptionsLogicTest, IsoWarningHasItsOwnConfirmation) {
    InstallHooks();
    COptionsLogic dlg;
    dlg.OnInitDialog();
    m_prompter.AnswerMessage(IDNO);
    Click(dlg.Controls.m_bISOTemplate, dlg, &COptionsLogic::OnISOTemplate);
    EXPECT_EQ(dlg.Controls.m_bISOTemplate, 0);
    m_prompter.AnswerMessage(IDYES);
    Click(dlg.Controls.m_bISOTemplate, dlg, &COptionsLogic::OnISOTemplate);
    EXPECT_EQ(dlg.Members.m_bISOTemplate, 1);
    // Confirmed: the encryption warning is still asked.
    m_prompter.AnswerMessage(IDNO);
    // The two warnings keep separate confirmations: the Yes to 12001 does not cover 12000, so a
    // third question appears.
    Click(dlg.Controls.m_bTemplateEncryption, dlg, &COptionsLogic::OnTemplateEncryption);
    EXPECT_EQ(m_prompter.Messages(), QStringList({LoadString(12001), LoadString(12001), LoadString(12000)}));
    EXPECT_TRUE(LoadString(12001).contains(QStringLiteral("모든 장치에 있는 모든 지문 데이터")));
}

TEST_F(OptionsLogicTest, ExtendedAccessCheckAsksAndNoClearsIt) {
    COptionsLogic dlg;
    dlg.OnInitDialog();
    dlg.Controls.m_bSyncTime = 1; // every control is taken along
    m_prompter.AnswerMessage(IDNO);
    Click(dlg.Controls.m_bUseAccessGroupEx, dlg, &COptionsLogic::OnAccessGroupEx);
    EXPECT_EQ(dlg.Controls.m_bUseAccessGroupEx, 0);
    EXPECT_EQ(dlg.Members.m_bUseAccessGroupEx, 0);
    // The No reverts only the access group check; the handler still takes every other control into
    // Members, so the sync time set above arrives there.
    EXPECT_EQ(dlg.Members.m_bSyncTime, 1);
    m_prompter.AnswerMessage(IDYES);
    // A No is not remembered, so setting the check again asks 40210 a second time.
    Click(dlg.Controls.m_bUseAccessGroupEx, dlg, &COptionsLogic::OnAccessGroupEx);
    EXPECT_EQ(dlg.Members.m_bUseAccessGroupEx, 1);
    // Clearing the check asks nothing.
    Click(dlg.Controls.m_bUseAccessGroupEx, dlg, &COptionsLogic::OnAccessGroupEx);
    EXPECT_EQ(dlg.Members.m_bUseAccessGroupEx, 0);
    EXPECT_EQ(m_prompter.Messages(), QStringList({LoadString(40210), LoadString(40210)}));
}

TEST_F(OptionsLogicTest, FolderButtonsBrowseFromTheEditText) {
    COptionsLogic dlg;
    dlg.OnInitDialog();
    dlg.Controls.m_strUserBackupDir = QStringLiteral("/typed/manual");
    m_prompter.AnswerChooser(QStringLiteral("/chosen/manual"));
    dlg.OnBrowseUserBackup();
    // An empty path stands for a cancelled chooser; the automatic folder's edit text must then
    // stay as it was.
    m_prompter.AnswerChooser(QString()); // cancelled
    dlg.OnBrowseAutoBackup();
    EXPECT_EQ(dlg.Controls.m_strUserBackupDir, QStringLiteral("/chosen/manual"));
    EXPECT_EQ(dlg.Controls.m_strAutoBackupDir, GetProgramFilePath());
    ASSERT_EQ(m_prompter.asked.size(), 2u);
    EXPECT_EQ(m_prompter.asked[0].text, QStringLiteral("기본 백업 폴더 선택"));
    // The prompter records the starting folder as the caption. It is the text typed into the edit,
    // not the stored setting.
    EXPECT_EQ(m_prompter.asked[0].caption, QStringLiteral("/typed/manual"));
    EXPECT_EQ(m_prompter.asked[1].text, QStringLiteral("자동 백업 폴더 선택"));
    EXPECT_EQ(m_prompter.asked[1].caption, GetProgramFilePath());

    QString output = QStringLiteral("old");
    m_prompter.AnswerChooser(QString());
    // On cancel the function returns 0 and empties its output, dropping "old". A caller that wants
    // to keep its text has to look at the result before taking the output.
    EXPECT_EQ(BrowseForFolder(output, QStringLiteral("t"), nullptr, QString()), 0);
    EXPECT_TRUE(output.isEmpty());
}

TEST_F(OptionsLogicTest, LaterDialogsRunThroughTheirHooks) {
    COptionsLogic dlg;
    dlg.OnInitDialog();
    // Without hooks both commands must return quietly; calls below holds entries only from the
    // second pair.
    dlg.OnLockPassword(); // nothing installed: nothing happens
    dlg.OnAgreement();
    InstallHooks();
    dlg.OnLockPassword();
    dlg.OnAgreement();
    EXPECT_EQ(calls,
              QStringList({QStringLiteral("LockPasswordDialog"), QStringLiteral("AgreementEditDialog")}));
}

TEST_F(OptionsLogicTest, OkStoresWhatChangedInOrder) {
    InstallHooks();
    RawDb raw(MainPath());
    COptionsLogic dlg;
    dlg.OnInitDialog();
    // Setting Controls directly bypasses the click handlers, so the warnings 12000 and 12001 are
    // not asked and only OK's own questions appear.
    dlg.Controls.m_bSyncTime = 1;
    dlg.Controls.m_nMifareType = 1;
    dlg.Controls.m_bLockDevice = 1;
    dlg.Controls.m_bISOTemplate = 1;
    dlg.Controls.m_bTemplateEncryption = 1;
    dlg.Controls.m_bUseAutoBackup = 1;
    dlg.Controls.m_strAutoBackupDir = QStringLiteral("/auto/");
    dlg.Controls.m_nBackupOption = 1;
    dlg.Controls.m_strUserBackupDir = QStringLiteral("/manual/");
    // The answers are used in the order they are queued: the ISO template question comes first,
    // then the encryption one, and the hooks are applied in that same order.
    m_prompter.AnswerMessage(IDYES); // 4531
    m_prompter.AnswerMessage(IDYES); // 4524
    EXPECT_EQ(dlg.OnOK(), IDOK);

    EXPECT_EQ(m_prompter.Messages(), QStringList({LoadString(4531), LoadString(4524)}));
    EXPECT_EQ(calls, QStringList({QStringLiteral("ApplyISOTemplateOption"),
                                  QStringLiteral("ApplyTemplateEncryption")}));
    EXPECT_EQ(theApp.SyncTime, 1);
    EXPECT_EQ(theApp.LockDevice, 1);
    EXPECT_EQ(theApp.UseISOTemplate, 1);
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 1);
    EXPECT_EQ(ProfileValue("SyncTime").toInt(), 1);
    EXPECT_EQ(ProfileValue("LockDevice").toInt(), 1);
    // Unlike the values around it, this option goes to the database, not the profile, and is read
    // back through the separate connection.
    EXPECT_EQ(raw.Value("SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='MifareType'"), "1");
    EXPECT_EQ(ProfileValue("UseAutoBackup").toInt(), 1);
    EXPECT_EQ(ProfileValue("AutoBackupOption").toInt(), 1);
    EXPECT_EQ(ProfileValue("AutoBackupDir").toString(), QStringLiteral("/auto/"));
    EXPECT_EQ(ProfileValue("UserBackupDir").toString(), QStringLiteral("/manual/"));
    EXPECT_EQ(theApp.UseAccessGroupEx, 0);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 0);
    // Status messages belong to declined changes; with both questions answered Yes there are none.
    EXPECT_TRUE(m_status.shown.empty());
}

TEST_F(OptionsLogicTest, OkWithoutChangesAsksNothingAndWritesNoSingleValue) {
    COptionsLogic dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.OnOK(), IDOK);
    // Values that did not change are not written, so on a fresh profile they do not exist at all,
    // which is different from being stored as 0.
    EXPECT_FALSE(ProfileValue("SyncTime").isValid());
    EXPECT_FALSE(ProfileValue("LockDevice").isValid());
    EXPECT_TRUE(ProfileValue("UseAutoBackup").isValid()); // the backup values always
}

TEST_F(OptionsLogicTest, DeclinedTemplateChangesKeepTheOldState) {
    InstallHooks();
    // Current and pending key start out equal, so a difference can only come from the key typed
    // later.
    TemplateOptions().templateKey = Key("current key");
    TemplateOptions().pendingTemplateKey = Key("current key");
    COptionsLogic dlg;
    dlg.OnInitDialog();
    m_prompter.AnswerMessage(IDYES); // 12000 before the key button
    dlg.OnChangeKey();
    dlg.Controls.m_bISOTemplate = 1;
    m_prompter.AnswerMessage(IDNO); // 4531
    // The encryption check itself never changes in this test; a typed key that differs from the
    // current one is enough to raise 4524.
    m_prompter.AnswerMessage(IDNO); // 4524: the typed key differs
    EXPECT_EQ(dlg.OnOK(), IDOK);
    EXPECT_EQ(theApp.UseISOTemplate, 0);
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 0);
    // The No also drops the typed key, so a later dialog does not find it still pending.
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, Key("current key"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("AskTemplateKey")});
    // One status message for each declined question, in the order they were asked.
    EXPECT_EQ(m_status.shown, (std::vector<std::pair<int, int>>{{4532, 2000}, {4525, 2000}}));
}

TEST_F(OptionsLogicTest, CancelDiscardsATypedKey) {
    InstallHooks();
    TemplateOptions().templateKey = Key("current key");
    TemplateOptions().pendingTemplateKey = Key("current key");
    // Encryption is on and already applied, so the typed key is the only change Cancel has to
    // undo.
    TemplateOptions().bTemplateEncryption = 1;
    TemplateOptions().bAppliedEncryption = 1;
    COptionsLogic dlg;
    dlg.OnInitDialog();
    m_prompter.AnswerMessage(IDYES);
    dlg.OnChangeKey();
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, Key("typed key"));
    EXPECT_EQ(dlg.OnCancel(), IDCANCEL);
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, Key("current key"));
    EXPECT_EQ(TemplateOptions().bTemplateEncryption, 1);

    // The next dialog starts from the current key: OK without changes asks nothing.
    COptionsLogic next;
    next.OnInitDialog();
    // No answer is queued for this call. Had the typed key stayed pending, it would still differ
    // from the current one and OK would ask 4524.
    EXPECT_EQ(next.OnOK(), IDOK);
}

TEST_F(OptionsLogicTest, OkSwitchesToTheExtendedModel) {
    RawDb raw(MainPath());
    // User 1 starts in access group 9; the switch to the extended model resets the field to 0,
    // which shows that the users were really updated.
    raw.Exec("INSERT INTO tb_userinfo (nUserID, nAccessGroup1) VALUES (1, 9)");
    COptionsLogic dlg;
    dlg.OnInitDialog();
    // The check is set without its handler, so 40210 is not asked, and OK makes the switch without
    // a question of its own.
    dlg.Controls.m_bUseAccessGroupEx = 1;
    EXPECT_EQ(dlg.OnOK(), IDOK);
    EXPECT_EQ(theApp.UseAccessGroupEx, 1);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 1);
    EXPECT_EQ(raw.Value("SELECT nAccessGroup1 FROM tb_userinfo"), "0");

    // The next dialog shows it set and disabled.
    COptionsLogic next;
    next.OnInitDialog();
    EXPECT_EQ(next.Controls.m_bUseAccessGroupEx, 1);
    EXPECT_FALSE(next.IsEnabled(IDC_ACCESS_GROUP_EX));
}

// The options right alone does not switch the access model: the check is off and OK, even with the
// check set, clears no user's groups and stores nothing.
TEST_F(OptionsLogicTest, TheExtendedModelNeedsTheAccessManageRight) {
    // Takes away just the access right and leaves all the others, the options right included.
    theApp.m_nManageAuthority = kAllRights & ~kManageAccess;
    RawDb raw(MainPath());
    raw.Exec("INSERT INTO tb_userinfo (nUserID, nAccessGroup1) VALUES (1, 9)");
    COptionsLogic dlg;
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.IsEnabled(IDC_ACCESS_GROUP_EX));
    // Forces the check on although the control is disabled, so that OK has to test the right
    // itself and cannot rely on the control's state.
    dlg.Controls.m_bUseAccessGroupEx = 1;
    EXPECT_EQ(dlg.OnOK(), IDOK);
    EXPECT_EQ(theApp.UseAccessGroupEx, 0);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 0);
    // The pattern matches both UseAccessGroupEx and UseAccessGroupExAsk, so a count of 0 covers
    // the two options.
    EXPECT_EQ(raw.Value("SELECT count(*) FROM tb_serveroption WHERE strOptionName LIKE 'UseAccessGroupEx%'"),
              "0");
    EXPECT_EQ(raw.Value("SELECT nAccessGroup1 FROM tb_userinfo"), "9");
}

TEST_F(OptionsLogicTest, AFailedSwitchStillMarksTheQuestionAskedForThisRun) {
    RawDb raw(MainPath());
    raw.Exec("INSERT INTO tb_userinfo (nUserID, nAccessGroup1) VALUES (1, 9)");
    // The trigger aborts every update of tb_userinfo, so the switch fails when it tries to clear
    // the user's group. The row above is inserted directly and is not affected.
    raw.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON tb_userinfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    COptionsLogic dlg;
    dlg.OnInitDialog();
    dlg.Controls.m_bUseAccessGroupEx = 1;
    EXPECT_EQ(dlg.OnOK(), IDOK);
    EXPECT_EQ(theApp.UseAccessGroupEx, 0);
    // The mark is set in memory only: the query below finds neither option stored, and the user
    // keeps group 9.
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 1);
    EXPECT_EQ(raw.Value("SELECT count(*) FROM tb_serveroption WHERE strOptionName LIKE 'UseAccessGroupEx%'"),
              "0");
    EXPECT_EQ(raw.Value("SELECT nAccessGroup1 FROM tb_userinfo"), "9");
}
