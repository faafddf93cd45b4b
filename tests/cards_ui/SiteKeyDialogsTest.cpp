// The site-key dialogs on screen: checks, enabling rules and the wizard's path.
#include "cards/ui/SiteKeyDialogs.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "tests/cards_ui/CardsUiSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

class SiteKeyDialogsTest : public CardsUiTest {};

TEST_F(SiteKeyDialogsTest, EntryDialogChecksOnlyWhatIsEnabled) {
    CSiteKeyDlg dialog;
    EXPECT_EQ(QLineEdit::Password, dialog.CurrentEdit()->echoMode());
    EXPECT_FALSE(dialog.NewEdit()->isEnabled());
    CardsUiShot(dialog, QStringLiteral("SiteKeyDlg"));
    dialog.ChangeCheck()->setChecked(true);
    EXPECT_TRUE(dialog.ConfirmEdit()->isEnabled());
    dialog.NewEdit()->setText(QStringLiteral("123"));
    dialog.ConfirmEdit()->setText(QStringLiteral("00123"));
    dialog.accept();
    EXPECT_EQ(std::vector<int>{2069}, m_status.ids);
    EXPECT_NE(QDialog::Accepted, dialog.result());
    EXPECT_EQ(TransportKeyText(), dialog.CurrentKeyText()); // the empty field became the transport key
    dialog.ConfirmEdit()->setText(QStringLiteral("123"));
    dialog.accept();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_TRUE(dialog.ChangeKey());
    EXPECT_EQ("123", dialog.NewKeyText());
    // What the card dialogs take from it: (current, new) as 48-bit values.
    const CardInfoSiteKeyAnswer answer = SiteKeyAnswerOf(dialog);
    EXPECT_EQ(kSiteKeyMax, answer.current);
    EXPECT_EQ(123u, answer.newKey);
    EXPECT_TRUE(answer.change);
}

TEST_F(SiteKeyDialogsTest, MifareDialogGroupFollowsTheCheckBoxAndBadKeysStay) {
    CMifareSiteKeyDlg dialog;
    EXPECT_FALSE(dialog.SecondaryGroup()->isEnabled());
    dialog.UseSecondaryCheck()->setChecked(true);
    dialog.Field(1015)->setText(QStringLiteral("5"));
    dialog.UseSecondaryCheck()->setChecked(false);
    EXPECT_TRUE(dialog.Field(1015)->text().isEmpty());
    dialog.UseSecondaryCheck()->setChecked(true);
    CardsUiShot(dialog, QStringLiteral("MifareSiteKeyDlg"));
    dialog.Field(1012)->setText(QStringLiteral("281474976710656"));
    dialog.accept();
    EXPECT_EQ(std::vector<int>{2068}, m_status.ids);
    EXPECT_NE(QDialog::Accepted, dialog.result());
}

TEST_F(SiteKeyDialogsTest, WizardWithoutReadersEndsWithSuccessAndRemembersTheOptions) {
    theApp.SetSiteKeyOptions(0, 0);
    CSiteKeyWizard wizard;
    wizard.m_logic.m_bUseSecondary = 1;
    wizard.restart();
    CardsUiShot(wizard, QStringLiteral("SiteKeyWizardFirst"));
    wizard.TaskRadio(1)->setChecked(true);
    wizard.next();
    ASSERT_EQ(CSiteKeyWizard::kSecondaryPage, wizard.currentId());
    EXPECT_EQ(LoadString(221), wizard.buttonText(QWizard::NextButton));
    EXPECT_TRUE(wizard.TaskPage(1)->AutoUpdateCheck()->isEnabled());
    wizard.TaskPage(1)->AutoUpdateCheck()->setChecked(true);
    wizard.TaskPage(1)->NewEdit()->setText(QStringLiteral("77"));
    wizard.TaskPage(1)->ConfirmEdit()->setText(QStringLiteral("77"));
    CardsUiShot(wizard, QStringLiteral("SiteKeyWizardSecondary"));
    wizard.next();
    ASSERT_EQ(CSiteKeyWizard::kResultPage, wizard.currentId());
    EXPECT_EQ(LoadString(2143), wizard.ResultText()->text());
    int useSecondary = 0;
    int autoUpdate = 0;
    theApp.GetSiteKeyOptions(useSecondary, autoUpdate);
    EXPECT_EQ(1, useSecondary);
    EXPECT_EQ(1, autoUpdate);
    CardsUiShot(wizard, QStringLiteral("SiteKeyWizardResult"));
    theApp.SetSiteKeyOptions(0, 0);
}

// Every task page takes the remembered options; auto-update follows use-secondary, and the primary
// page clears it when use-secondary is off. Back from a task page returns to the first page.
TEST_F(SiteKeyDialogsTest, TaskPagesTakeTheOptionsAndAutoUpdateFollowsUseSecondary) {
    const char* shots[3] = {"SiteKeyWizardPrimary", "SiteKeyWizardSecondaryOff", "SiteKeyWizardOption"};
    for (int task = 0; task < 3; ++task) {
        SCOPED_TRACE(task);
        CSiteKeyWizard wizard;
        wizard.m_logic.m_bUseSecondary = 0;
        wizard.m_logic.m_bAutoUpdate = 1;
        wizard.restart();
        wizard.TaskRadio(task)->setChecked(true);
        wizard.next();
        ASSERT_EQ(CSiteKeyWizard::kPrimaryPage + task, wizard.currentId());
        CSiteKeyTaskPage* page = wizard.TaskPage(task);
        EXPECT_FALSE(page->UseSecondaryCheck()->isChecked());
        EXPECT_FALSE(page->AutoUpdateCheck()->isEnabled());
        EXPECT_EQ(task != 0, page->AutoUpdateCheck()->isChecked()) << "only the primary page clears it";
        EXPECT_EQ(task == 0, page->CurrentAsSecondaryCheck() != nullptr);
        EXPECT_EQ(task != 2, page->NewEdit() != nullptr);
        page->UseSecondaryCheck()->setChecked(true);
        EXPECT_TRUE(page->AutoUpdateCheck()->isEnabled());
        CardsUiShot(wizard, QString::fromLatin1(shots[task]));
        wizard.back();
        EXPECT_EQ(CSiteKeyWizard::kFirstPage, wizard.currentId());
        EXPECT_NE(LoadString(221), wizard.buttonText(QWizard::NextButton)) << "the first page's Next text is back";
    }
}

} // namespace
