// The site-key dialogs on screen: checks, enabling rules and the wizard's path.
#include "cards/ui/SiteKeyDialogs.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/KeyEntryDlg.h"
#include "tests/cards_ui/CardsUiSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Exercises the ways a site key is entered: the entry dialog, the Mifare dialog, the wizard and
// the key entry dialog. A test fills in fields, calls accept() or next(), and then looks at the
// dialog's result or current page together with the message ids collected in m_status. The wizard
// tests also follow the use-secondary and auto-update options between theApp, the wizard's logic
// and its pages. The last test puts the same table of texts through a list of key fields, so that
// they are held to one rule.
class SiteKeyDialogsTest : public CardsUiTest {};

TEST_F(SiteKeyDialogsTest, EntryDialogChecksOnlyWhatIsEnabled) {
    CSiteKeyDlg dialog;
    EXPECT_EQ(QLineEdit::Password, dialog.CurrentEdit()->echoMode());
    EXPECT_FALSE(dialog.NewEdit()->isEnabled());
    CardsUiShot(dialog, QStringLiteral("SiteKeyDlg"));
    dialog.ChangeCheck()->setChecked(true);
    EXPECT_TRUE(dialog.ConfirmEdit()->isEnabled());
    // Both texts mean the number 123, but the confirmation is compared as text, so the leading
    // zeros make it a mismatch and message 2069 appears.
    dialog.NewEdit()->setText(QStringLiteral("123"));
    dialog.ConfirmEdit()->setText(QStringLiteral("00123"));
    dialog.accept();
    EXPECT_EQ(std::vector<int>{2069}, m_status.ids);
    EXPECT_NE(QDialog::Accepted, dialog.result());
    EXPECT_EQ(TransportKeyText(), dialog.CurrentKeyText()); // the empty field became the transport key
    // Only the confirmation needs mending; the current key was already filled in by the refused
    // attempt.
    dialog.ConfirmEdit()->setText(QStringLiteral("123"));
    dialog.accept();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_TRUE(dialog.ChangeKey());
    EXPECT_EQ("123", dialog.NewKeyText());
    // What the card dialogs take from it: (current, new) as 48-bit values.
    const CardInfoSiteKeyAnswer answer = SiteKeyAnswerOf(dialog);
    // The current key was left empty, so the transport key stands in the answer, and its value is
    // kSiteKeyMax.
    EXPECT_EQ(kSiteKeyMax, answer.current);
    EXPECT_EQ(123u, answer.newKey);
    EXPECT_TRUE(answer.change);
}

TEST_F(SiteKeyDialogsTest, MifareDialogGroupFollowsTheCheckBoxAndBadKeysStay) {
    CMifareSiteKeyDlg dialog;
    EXPECT_FALSE(dialog.SecondaryGroup()->isEnabled());
    dialog.UseSecondaryCheck()->setChecked(true);
    dialog.Field(1015)->setText(QStringLiteral("5"));
    // Switching the group off also empties its fields, so a key typed there cannot remain behind a
    // disabled control.
    dialog.UseSecondaryCheck()->setChecked(false);
    EXPECT_TRUE(dialog.Field(1015)->text().isEmpty());
    dialog.UseSecondaryCheck()->setChecked(true);
    CardsUiShot(dialog, QStringLiteral("MifareSiteKeyDlg"));
    // This is 2^48, one more than the largest 48-bit key.
    dialog.Field(1012)->setText(QStringLiteral("281474976710656"));
    dialog.accept();
    EXPECT_EQ(std::vector<int>{2068}, m_status.ids);
    EXPECT_NE(QDialog::Accepted, dialog.result());
}

TEST_F(SiteKeyDialogsTest, WizardWithoutReadersEndsWithSuccessAndRemembersTheOptions) {
    // The remembered options start at 0, so the values read back at the end must come from this
    // run of the wizard.
    theApp.SetSiteKeyOptions(0, 0);
    CSiteKeyWizard wizard;
    // The option goes into the logic before restart(), so that the pages of the new run take it
    // up.
    wizard.m_logic.m_bUseSecondary = 1;
    wizard.restart();
    CardsUiShot(wizard, QStringLiteral("SiteKeyWizardFirst"));
    wizard.TaskRadio(1)->setChecked(true);
    wizard.next();
    ASSERT_EQ(CSiteKeyWizard::kSecondaryPage, wizard.currentId());
    // A task page has its own text on the Next button, because going on from here carries out the
    // task.
    EXPECT_EQ(LoadString(221), wizard.buttonText(QWizard::NextButton));
    EXPECT_TRUE(wizard.TaskPage(1)->AutoUpdateCheck()->isEnabled());
    wizard.TaskPage(1)->AutoUpdateCheck()->setChecked(true);
    wizard.TaskPage(1)->NewEdit()->setText(QStringLiteral("77"));
    wizard.TaskPage(1)->ConfirmEdit()->setText(QStringLiteral("77"));
    CardsUiShot(wizard, QStringLiteral("SiteKeyWizardSecondary"));
    // Both new key fields hold 77 and the current key is empty, so the checks pass and the wizard
    // moves on to its result page.
    wizard.next();
    ASSERT_EQ(CSiteKeyWizard::kResultPage, wizard.currentId());
    EXPECT_EQ(LoadString(2143), wizard.ResultText()->text());
    int useSecondary = 0;
    int autoUpdate = 0;
    theApp.GetSiteKeyOptions(useSecondary, autoUpdate);
    // Use-secondary was set in the logic and auto-update on the page; both have to reach the
    // application's remembered options.
    EXPECT_EQ(1, useSecondary);
    EXPECT_EQ(1, autoUpdate);
    CardsUiShot(wizard, QStringLiteral("SiteKeyWizardResult"));
    // theApp outlives the test, so the options are put back for the tests that follow.
    theApp.SetSiteKeyOptions(0, 0);
}

// Every task page takes the remembered options; auto-update follows use-secondary, and the primary
// page clears it when use-secondary is off. Back from a task page returns to the first page.
TEST_F(SiteKeyDialogsTest, TaskPagesTakeTheOptionsAndAutoUpdateFollowsUseSecondary) {
    const char* shots[3] = {"SiteKeyWizardPrimary", "SiteKeyWizardSecondaryOff", "SiteKeyWizardOption"};
    for (int task = 0; task < 3; ++task) {
        SCOPED_TRACE(task);
        CSiteKeyWizard wizard;
        // Auto-update without use-secondary is a contradictory pair, chosen to show which page
        // corrects it and which leaves it as it was.
        wizard.m_logic.m_bUseSecondary = 0;
        wizard.m_logic.m_bAutoUpdate = 1;
        wizard.restart();
        wizard.TaskRadio(task)->setChecked(true);
        wizard.next();
        // The page ids have to follow one another in the order of the tasks: primary, secondary,
        // option.
        ASSERT_EQ(CSiteKeyWizard::kPrimaryPage + task, wizard.currentId());
        CSiteKeyTaskPage* page = wizard.TaskPage(task);
        EXPECT_FALSE(page->UseSecondaryCheck()->isChecked());
        EXPECT_FALSE(page->AutoUpdateCheck()->isEnabled());
        EXPECT_EQ(task != 0, page->AutoUpdateCheck()->isChecked()) << "only the primary page clears it";
        // The pages differ in their controls, and an accessor gives nullptr for one its page
        // lacks: only the primary page has this check box, and the option page has no new key
        // field.
        EXPECT_EQ(task == 0, page->CurrentAsSecondaryCheck() != nullptr);
        EXPECT_EQ(task != 2, page->NewEdit() != nullptr);
        page->UseSecondaryCheck()->setChecked(true);
        EXPECT_TRUE(page->AutoUpdateCheck()->isEnabled());
        CardsUiShot(wizard, QString::fromLatin1(shots[task]));
        wizard.back();
        EXPECT_EQ(CSiteKeyWizard::kFirstPage, wizard.currentId());
        EXPECT_NE(LoadString(221), wizard.buttonText(QWizard::NextButton))
            << "the first page's Next text is back";
    }
}

// Every key field of every key dialog takes a key only as whole decimal digits (blanks around them
// aside) up to 2^48 - 1; anything else stays in its dialog with "사이트키가 올바르지 않습니다" and the
// focus on that field. An empty field is the transport key.
TEST_F(SiteKeyDialogsTest, EveryKeyFieldTakesOnlyAWholeNumberOf48Bits) {
    struct Field {
        const char* name;
        // Opens the dialog, types the text into the field (and its confirmation), presses OK; gives
        // whether the dialog accepted it and the field that should have the focus on a refusal.
        std::function<bool(const QString& text, QWidget*& window, QLineEdit*& field)> type;
    };
    // Owns the window of the current case. It lives outside the lambdas because the focus and the
    // text are examined after they return; the next case's window replaces and deletes it.
    std::unique_ptr<QWidget> keep;
    const auto shown = [&keep](QWidget* window) {
        keep.reset(window);
        window->show();
        // QApplication::focusWidget() reports a widget only in the active window, so the focus
        // check further down depends on this call.
        QApplication::setActiveWindow(window);
        QApplication::processEvents();
    };
    const std::vector<Field> fields = {
        {"entry dialog, current key",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* dialog = new CSiteKeyDlg;
             shown(window = dialog);
             field = dialog->CurrentEdit();
             field->setText(text);
             dialog->accept();
             return dialog->result() == QDialog::Accepted;
         }},
        {"entry dialog, new key",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* dialog = new CSiteKeyDlg;
             shown(window = dialog);
             dialog->ChangeCheck()->setChecked(true);
             field = dialog->NewEdit();
             field->setText(text);
             // The same text goes into the confirmation, so a refusal comes from the key rule and
             // not from a mismatch.
             dialog->ConfirmEdit()->setText(text);
             dialog->accept();
             return dialog->result() == QDialog::Accepted;
         }},
        {"Mifare dialog, current key",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* dialog = new CMifareSiteKeyDlg;
             shown(window = dialog);
             field = dialog->Field(1012);
             field->setText(text);
             dialog->accept();
             return dialog->result() == QDialog::Accepted;
         }},
        {"Mifare dialog, new secondary key",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* dialog = new CMifareSiteKeyDlg;
             shown(window = dialog);
             // The secondary group is disabled until this box is checked, so it comes before the
             // text.
             dialog->UseSecondaryCheck()->setChecked(true);
             field = dialog->Field(1015);
             field->setText(text);
             dialog->Field(1016)->setText(text);
             dialog->accept();
             return dialog->result() == QDialog::Accepted;
         }},
        {"wizard, current key of the option page",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* wizard = new CSiteKeyWizard;
             shown(window = wizard);
             wizard->TaskRadio(2)->setChecked(true);
             wizard->next();
             field = wizard->TaskPage(2)->CurrentEdit();
             field->setText(text);
             wizard->next();
             // A wizard has no accepted result at this point; reaching the result page shows that
             // the key was taken.
             return wizard->currentId() == CSiteKeyWizard::kResultPage;
         }},
        {"wizard, new primary key",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* wizard = new CSiteKeyWizard;
             shown(window = wizard);
             // No task is chosen here, so the wizard's preset first task leads to the primary
             // page.
             wizard->next();
             field = wizard->TaskPage(0)->NewEdit();
             field->setText(text);
             wizard->TaskPage(0)->ConfirmEdit()->setText(text);
             wizard->next();
             return wizard->currentId() == CSiteKeyWizard::kResultPage;
         }},
        {"key entry dialog in key mode",
         [&](const QString& text, QWidget*& window, QLineEdit*& field) {
             auto* dialog = new CKeyEntryDlg(QStringLiteral("Enter Primary Key"), true);
             shown(window = dialog);
             field = dialog->Entry();
             field->setText(text);
             dialog->accept();
             const bool accepted = dialog->result() == QDialog::Accepted;
             if (accepted) {
                 // An accepted key is given back without the blanks around it, and an empty entry
                 // as the transport key's text.
                 EXPECT_EQ(dialog->Text(), text.trimmed().isEmpty() ? TransportKeyText() : text.trimmed());
             }
             return accepted;
         }},
    };
    // The numbers sit on both sides of the limit: 281474976710656 is 2^48 and refused, while
    // 281474976710655 is 2^48 - 1 and taken even with blanks around it. A blank inside, as in "4
    // 2", is refused, and so is a sign.
    const struct {
        const char* text;
        bool taken;
    } texts[] = {
        {"otherkey", false}, {"123abc", false}, {"281474976710656", false},  {"-5", false},
        {"+5", false},       {"4 2", false},    {" 281474976710655 ", true}, {"", true},
    };
    // Seven fields times eight texts make 56 cases, and the trace names the field and text of a
    // failing one.
    for (const Field& f : fields) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(f.name) + " \"" + t.text + "\"");
            // The ids of the previous case would otherwise be counted in this one.
            m_status.ids.clear();
            // Without a terminal or Quillet Plus reader the Mifare run ends with box 2559.
            if (t.taken && QString::fromLatin1(f.name).startsWith(QStringLiteral("Mifare"))) {
                // The answer is queued for accepted keys alone, since a refused key stops before
                // the run and would leave it unused for a later case.
                m_prompter.AnswerMessage(IDOK);
            }
            QWidget* window = nullptr;
            QLineEdit* field = nullptr;
            const bool taken = f.type(QString::fromLatin1(t.text), window, field);
            EXPECT_EQ(taken, t.taken);
            if (!t.taken) {
                // The whole list is compared, so a refusal must give exactly one message.
                EXPECT_EQ(m_status.ids, std::vector<int>{kSiteKeyInvalidId});
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_EQ(field->text(), QString::fromLatin1(t.text)) << "the typed text stays to be mended";
            } else {
                // An accepted key may still bring other messages from the work that follows, so
                // just the invalid-key id is ruled out.
                EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), kSiteKeyInvalidId), 0);
            }
        }
    }
    CMifareSiteKeyDlg shot;
    shot.Field(1012)->setText(QStringLiteral("otherkey"));
    shot.show();
    // The window is made active before accept(), so that the picture can show the focus on the
    // refused field.
    QApplication::setActiveWindow(&shot);
    shot.accept();
    CardsUiShot(shot, QStringLiteral("MifareSiteKeyDlgRefusesLetters"));
}

} // namespace
