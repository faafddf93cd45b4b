/*
 * Asks for site keys in three ways, as an entry dialog, a Mifare key dialog and a wizard, and
 * passes the typed texts through shared checks before they are used. The checks may rewrite a
 * text, so an accepted one goes back into its field. The entry dialog just hands its keys to the
 * caller, while the other two give them to a logic object that does the work and reports through
 * hooks set here. In the wizard a task page runs the work while it is being validated, and the
 * result page then shows the outcome.
 */
#include "cards/ui/SiteKeyDialogs.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameHooks.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The control id becomes the object name, so 1178 is found as "ctl1178". The parent owns the
// field.
QLineEdit* SiteKeyEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(255);
    return edit;
}

// QDialog::accept is virtual, so OK reaches the override of the dialog passed in, and its checks
// can keep the dialog open.
QDialogButtonBox* SiteKeyButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(LoadString(48909));
    buttons->button(QDialogButtonBox::Cancel)->setText(LoadString(48910));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// A failed check: its message for 2000 ms and the focus on the field.
void SiteKeyFailed(const SiteKeyCheck& check, QLineEdit* field) {
    ShowStatusMessageById(check.messageId, 2000);
    // Without a field just the message appears. Selecting the whole text lets the next keystroke
    // replace a key the user cannot read.
    if (field) {
        field->setFocus();
        field->selectAll();
    }
}

// Qt stacks override cursors, so a call with true needs a matching call with false, or the wait
// cursor stays.
void SiteKeyWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Modal: the caller goes on after the user has closed the results.
void SiteKeyResults(const QString& text) {
    CTransferResultDlg dialog(GetMainFrameWindow());
    dialog.m_strResult = text;
    dialog.exec();
}

} // namespace

// ----- 227 -----

CSiteKeyDlg::CSiteKeyDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(48913));
    auto* form = new QFormLayout(this);
    m_current = SiteKeyEdit(this, 1178);
    m_change = new QCheckBox(LoadString(48915), this);
    m_change->setObjectName(QStringLiteral("ctl1181"));
    m_new = SiteKeyEdit(this, 1179);
    m_confirm = SiteKeyEdit(this, 1180);
    form->addRow(LoadString(48914), m_current);
    form->addRow(m_change);
    form->addRow(LoadString(48916), m_new);
    form->addRow(LoadString(48917), m_confirm);
    form->addRow(SiteKeyButtons(this));
    // toggled fires on a change only, so the fields are disabled by hand here to match the box,
    // which starts unticked.
    m_new->setEnabled(false);
    m_confirm->setEnabled(false);
    connect(m_change, &QCheckBox::toggled, this, [this](bool on) {
        m_new->setEnabled(on);
        m_confirm->setEnabled(on);
    });
}

// Closes the dialog only when the current key and, with the change box ticked, the new key and its
// confirmation pass. An early return leaves it open with the focus on the field at fault.
void CSiteKeyDlg::accept() {
    QString current = m_current->text();
    if (!CheckSiteKeyField(current)) {
        SiteKeyFailed({SiteKeyField::Current, kSiteKeyInvalidId}, m_current);
        return;
    }
    // CurrentKeyText() reads the field, so the text as the check left it has to be stored there.
    m_current->setText(current);
    if (m_change->isChecked()) {
        QString key = m_new->text();
        QString confirmation = m_confirm->text();
        const SiteKeyCheck check = CheckKeyAndConfirmation(key, confirmation, SiteKeyField::New, SiteKeyField::Confirmation);
        // Both texts go back before the result is tested, so the fields show what was compared
        // even when the check fails.
        m_new->setText(key);
        m_confirm->setText(confirmation);
        if (!check.ok()) {
            SiteKeyFailed(check, check.field == SiteKeyField::New ? m_new : m_confirm);
            return;
        }
    }
    CThemedDialog::accept();
}

QString CSiteKeyDlg::CurrentKeyText() const {
    return m_current->text();
}

bool CSiteKeyDlg::ChangeKey() const {
    return m_change->isChecked();
}

// Returns the field's text even when the change box is unticked, so ask ChangeKey() first, as
// SiteKeyAnswerOf does.
QString CSiteKeyDlg::NewKeyText() const {
    return m_new->text();
}

// ----- 428 -----

CMifareSiteKeyDlg::CMifareSiteKeyDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(48918));
    setMinimumWidth(380);
    auto* box = new QVBoxLayout(this);
    auto* primary = new QFormLayout;
    // Index i stands for control 1012 + i: 0 current, 1 new, 2 confirmation, 3 secondary, 4 its
    // confirmation. Field() and accept() rely on this order.
    for (int i = 0; i < 5; ++i) {
        m_fields[i] = SiteKeyEdit(this, 1012 + i);
    }
    primary->addRow(LoadString(48919), m_fields[0]);
    primary->addRow(LoadString(48920), m_fields[1]);
    primary->addRow(LoadString(48921), m_fields[2]);
    box->addLayout(primary);
    m_use = new QCheckBox(LoadString(48922), this);
    m_use->setObjectName(QStringLiteral("ctl1018"));
    box->addWidget(m_use);
    m_group = new QGroupBox(LoadString(48923), this);
    m_group->setObjectName(QStringLiteral("ctl1634"));
    // Adding fields 3 and 4 to the group's layout makes them children of the group, so enabling or
    // disabling the group covers both.
    auto* secondary = new QFormLayout(m_group);
    secondary->addRow(LoadString(48924), m_fields[3]);
    secondary->addRow(LoadString(48925), m_fields[4]);
    box->addWidget(m_group);
    box->addWidget(SiteKeyButtons(this));
    m_group->setEnabled(false);
    // Both secondary fields are emptied on either change of the box, so an entry made before
    // unticking does not come back on reticking.
    connect(m_use, &QCheckBox::toggled, this, [this](bool on) {
        m_group->setEnabled(on);
        m_fields[3]->clear();
        m_fields[4]->clear();
    });
    m_logic.hooks.waitCursor = SiteKeyWaitCursor;
    m_logic.hooks.showResults = SiteKeyResults;
}

QLineEdit* CMifareSiteKeyDlg::Field(int id) const {
    // 1014 gives m_fields[2]; an id outside 1012 to 1016 gives null.
    return id >= 1012 && id <= 1016 ? m_fields[id - 1012] : nullptr;
}

// The logic works on its own copies: the fields are copied in, checked, copied back out, and only
// then does OnOK() run on the checked texts.
void CMifareSiteKeyDlg::accept() {
    m_logic.m_strCurrent = m_fields[0]->text();
    m_logic.m_strNew = m_fields[1]->text();
    m_logic.m_strConfirm = m_fields[2]->text();
    m_logic.m_strSecondary = m_fields[3]->text();
    m_logic.m_strSecondaryConfirm = m_fields[4]->text();
    m_logic.m_bUseSecondary = m_use->isChecked();
    const SiteKeyCheck check = m_logic.Check();
    // The checks fill empty fields with the transport key's text.
    m_fields[0]->setText(m_logic.m_strCurrent);
    m_fields[1]->setText(m_logic.m_strNew);
    m_fields[2]->setText(m_logic.m_strConfirm);
    // With the option off the secondary fields are left alone, so no text turns up in a disabled
    // group.
    if (m_use->isChecked()) {
        m_fields[3]->setText(m_logic.m_strSecondary);
        m_fields[4]->setText(m_logic.m_strSecondaryConfirm);
    }
    if (!check.ok()) {
        // Translates the failing field to its index in m_fields; whatever is not one of the four
        // named fields lands on 4, the secondary confirmation.
        const int index = check.field == SiteKeyField::Current        ? 0
                          : check.field == SiteKeyField::New          ? 1
                          : check.field == SiteKeyField::Confirmation ? 2
                          : check.field == SiteKeyField::Secondary    ? 3
                                                                      : 4;
        m_fields[index]->setFocus();
        m_fields[index]->selectAll();
        return;
    }
    // A false result keeps the dialog open with its entries, so the user can try again.
    if (m_logic.OnOK()) {
        CThemedDialog::accept();
    }
}

// ----- wizard -----

namespace {

// Start page of the wizard: the checked radio decides which task page follows, and the page looks
// after the caption of the Next button, which the task pages replace.
class CSiteKeyFirstPage : public QWizardPage {
  public:
    explicit CSiteKeyFirstPage(CSiteKeyWizard* wizard) : m_wizard(wizard) {}
    void initializePage() override {
        // The first run saves the caption the wizard's constructor set; later runs put it back. An
        // empty m_strNextText means nothing has been saved yet.
        if (m_wizard->m_strNextText.isEmpty()) {
            m_wizard->m_strNextText = m_wizard->buttonText(QWizard::NextButton);
        } else {
            m_wizard->setButtonText(QWizard::NextButton, m_wizard->m_strNextText);
        }
    }
    // Relies on the page ids following the task numbers: task 2 gives 1 + 2 = 3, which is
    // kOptionPage.
    int nextId() const override { return CSiteKeyWizard::kPrimaryPage + m_wizard->ChosenTask(); }

  private:
    CSiteKeyWizard* m_wizard;
};

} // namespace

// Shows how the last run went and, if it succeeded, stores the two options in the application. It
// reads the wizard's state on entry, so a task page must have set that state before the move.
class CSiteKeyResultPage : public QWizardPage {
  public:
    explicit CSiteKeyResultPage(CSiteKeyWizard* wizard) : m_wizard(wizard) {}
    void initializePage() override {
        const bool ok = m_wizard->m_bLastRunSucceeded;
        m_wizard->m_resultText->setText(LoadString(ok ? 2143 : 2132));
        m_wizard->m_resultNote->setText(LoadString(ok ? 2135 : 2134));
        // After a success there is no way back; after a failure Back stays available, so the user
        // can correct the keys and run the task again.
        m_wizard->setOption(QWizard::DisabledBackButtonOnLastPage, ok);
        m_wizard->button(QWizard::CancelButton)->setEnabled(false);
        if (ok) {
            // The options are stored after a successful run only, so a failed one leaves the
            // stored options as they were.
            theApp.SetSiteKeyOptions(m_wizard->m_logic.m_bUseSecondary, m_wizard->m_logic.m_bAutoUpdate);
        }
    }
    // -1 marks the last page, which makes QWizard offer Finish instead of Next.
    int nextId() const override { return -1; }

  private:
    CSiteKeyWizard* m_wizard;
};

// Builds one of three variants. The options task has no new key, so m_new and m_confirm stay null
// there, and m_asSecondary exists for the primary task alone; code that uses these pointers must
// test them or the task first. The task also indexes titles, so it must be 0 to 2.
CSiteKeyTaskPage::CSiteKeyTaskPage(CSiteKeyWizard* wizard, int task) : m_wizard(wizard), m_task(task) {
    const int titles[3] = {48927, 48928, 48934};
    setTitle(LoadString(titles[task]));
    auto* form = new QFormLayout(this);
    m_current = SiteKeyEdit(this, 1178);
    form->addRow(LoadString(48936), m_current);
    if (task != CSiteKeyWizardLogic::kOptions) {
        m_new = SiteKeyEdit(this, 1179);
        m_confirm = SiteKeyEdit(this, 1180);
        form->addRow(LoadString(task == CSiteKeyWizardLogic::kPrimary ? 48920 : 48924), m_new);
        form->addRow(LoadString(task == CSiteKeyWizardLogic::kPrimary ? 48921 : 48925), m_confirm);
    }
    const bool options = task == CSiteKeyWizardLogic::kOptions;
    m_use = new QCheckBox(LoadString(48930), this);
    m_use->setObjectName(QStringLiteral("ctl%1").arg(options ? 204 : 425));
    m_auto = new QCheckBox(LoadString(48931), this);
    m_auto->setObjectName(QStringLiteral("ctl%1").arg(options ? 205 : 1256));
    form->addRow(m_use);
    form->addRow(m_auto);
    if (task == CSiteKeyWizardLogic::kPrimary) {
        m_asSecondary = new QCheckBox(LoadString(48932), this);
        m_asSecondary->setObjectName(QStringLiteral("ctl432"));
        form->addRow(m_asSecondary);
        auto* note = new QLabel(LoadString(48933), this);
        note->setWordWrap(true);
        form->addRow(note);
    }
    // Automatic update depends on the secondary key. On the primary page unticking the secondary
    // key also clears it; on the others the tick stays visible but disabled, and validatePage()
    // ignores it.
    connect(m_use, &QCheckBox::toggled, this, [this](bool on) {
        m_auto->setEnabled(on);
        if (!on && m_task == CSiteKeyWizardLogic::kPrimary) {
            m_auto->setChecked(false);
        }
    });
}

// QWizard calls this when the page is reached by Next, not when the user comes back to it. The
// options are reloaded from the logic, while key texts typed on an earlier visit stay.
void CSiteKeyTaskPage::initializePage() {
    m_wizard->setButtonText(QWizard::NextButton, LoadString(221));
    m_use->setChecked(m_wizard->m_logic.m_bUseSecondary != 0);
    m_auto->setChecked(m_wizard->m_logic.m_bAutoUpdate != 0);
    // Set directly because setChecked() sends no toggled signal when the state does not change, as
    // with an unticked box that stays unticked.
    m_auto->setEnabled(m_use->isChecked());
    if (!m_use->isChecked() && m_task == CSiteKeyWizardLogic::kPrimary) {
        m_auto->setChecked(false);
    }
}

// Next runs the whole task from here, before the page changes. False, which keeps the page, means
// a bad entry; a run that fails on the readers still returns true, and the result page reports it.
bool CSiteKeyTaskPage::validatePage() {
    QString current = m_current->text();
    SiteKeyCheck check;
    if (!CheckSiteKeyField(current)) {
        check = {SiteKeyField::Current, kSiteKeyInvalidId};
    }
    m_current->setText(current);
    QString key;
    // The new key is looked at only if the current key passed, so the first error is the one
    // shown. The options page has no m_new and stops at the current key.
    if (check.ok() && m_new) {
        key = m_new->text();
        QString confirmation = m_confirm->text();
        check = CheckKeyAndConfirmation(key, confirmation, SiteKeyField::New, SiteKeyField::Confirmation);
        m_new->setText(key);
        m_confirm->setText(confirmation);
    }
    if (!check.ok()) {
        SiteKeyFailed(check, check.field == SiteKeyField::Current ? m_current
                             : check.field == SiteKeyField::New   ? m_new
                                                                  : m_confirm);
        return false;
    }
    CSiteKeyWizardLogic& logic = m_wizard->m_logic;
    logic.m_strCurrentKey = current;
    if (m_task == CSiteKeyWizardLogic::kPrimary) {
        logic.m_strNewPrimary = key;
        logic.m_bSetCurrentAsSecondary = m_asSecondary->isChecked() ? 1 : 0;
    } else if (m_task == CSiteKeyWizardLogic::kSecondary) {
        logic.m_strNewSecondary = key;
    }
    logic.m_bUseSecondary = m_use->isChecked() ? 1 : 0;
    // A disabled box can still be ticked: automatic update ticked with the secondary key off gives
    // 0.
    logic.m_bAutoUpdate = m_use->isChecked() && m_auto->isChecked() ? 1 : 0;
    logic.ApplyToReaders(m_task);
    // Must be set before returning, since the result page reads it as it opens.
    m_wizard->m_bLastRunSucceeded = logic.Succeeded();
    return true;
}

// Skips the other tasks: by default QWizard would go from page 1 to page 2, the next task.
int CSiteKeyTaskPage::nextId() const {
    return CSiteKeyWizard::kResultPage;
}

CSiteKeyWizard::CSiteKeyWizard(QWidget* parent) : QWizard(parent) {
    setWindowTitle(LoadString(48926));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setButtonText(QWizard::BackButton, LoadString(48937));
    setButtonText(QWizard::NextButton, LoadString(48938));
    setButtonText(QWizard::FinishButton, LoadString(48939));
    setButtonText(QWizard::CancelButton, LoadString(48910));

    auto* first = new CSiteKeyFirstPage(this);
    first->setTitle(LoadString(48926));
    auto* radios = new QVBoxLayout(first);
    auto* group = new QButtonGroup(first);
    const int texts[3] = {48927, 48928, 48929};
    for (int i = 0; i < 3; ++i) {
        m_tasks[i] = new QRadioButton(LoadString(texts[i]), first);
        m_tasks[i]->setObjectName(QStringLiteral("ctl%1").arg(419 + i));
        group->addButton(m_tasks[i], i);
        radios->addWidget(m_tasks[i]);
    }
    m_tasks[0]->setChecked(true);
    // setPage() passes ownership of the page to the wizard.
    setPage(kFirstPage, first);
    for (int i = 0; i < 3; ++i) {
        m_pages[i] = new CSiteKeyTaskPage(this, i);
        setPage(kPrimaryPage + i, m_pages[i]);
    }
    auto* result = new CSiteKeyResultPage(this);
    result->setTitle(LoadString(48935));
    auto* resultBox = new QVBoxLayout(result);
    m_resultText = new QLabel(result);
    m_resultText->setObjectName(QStringLiteral("ctl431"));
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(22);
    font.setBold(true);
    m_resultText->setFont(font);
    m_resultNote = new QLabel(result);
    m_resultNote->setObjectName(QStringLiteral("ctl426"));
    m_resultNote->setWordWrap(true);
    resultBox->addWidget(m_resultText);
    resultBox->addWidget(m_resultNote);
    resultBox->addStretch(1);
    setPage(kResultPage, result);
    m_logic.hooks.waitCursor = SiteKeyWaitCursor;
    m_logic.hooks.showResults = SiteKeyResults;
    // Back to the first page does not initialise it again: its Next text is put back here.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id == kFirstPage && !m_strNextText.isEmpty()) {
            setButtonText(QWizard::NextButton, m_strNextText);
        }
    });
}

// The radio index is the task number; 0 is the fallback if none is checked.
int CSiteKeyWizard::ChosenTask() const {
    for (int i = 0; i < 3; ++i) {
        if (m_tasks[i]->isChecked()) {
            return i;
        }
    }
    return 0;
}

// Meant for an accepted dialog, whose accept() has checked the texts; the conversion results are
// not tested here. Without a key change newKey keeps its initial value.
CardInfoSiteKeyAnswer SiteKeyAnswerOf(const CSiteKeyDlg& dialog) {
    CardInfoSiteKeyAnswer answer;
    SiteKeyTextValue(dialog.CurrentKeyText(), &answer.current);
    answer.change = dialog.ChangeKey();
    if (answer.change) {
        SiteKeyTextValue(dialog.NewKeyText(), &answer.newKey);
    }
    return answer;
}

bool AskSiteKeyByDialog(CardInfoSiteKeyAnswer& answer) {
    CSiteKeyDlg dialog(QApplication::activeWindow());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
        // The keys are read before the fields are cleared below. On Cancel the caller's answer
        // stays untouched.
        answer = SiteKeyAnswerOf(dialog);
    }
    for (QLineEdit* edit : {dialog.CurrentEdit(), dialog.NewEdit(), dialog.ConfirmEdit()}) {
        edit->clear();
    }
    return accepted;
}

void InstallSiteKeyDialogs() {
    CardInfoDialogHooks().askSiteKey = AskSiteKeyByDialog;
    // The frame keeps the current device around both commands.
    FrameHooks().siteKeyWizard = [] {
        CSiteKeyWizard wizard(GetMainFrameWindow());
        int useSecondary = 0;
        int autoUpdate = 0;
        // The stored options must be in the logic before exec(), because the task pages fill their
        // boxes from it.
        theApp.GetSiteKeyOptions(useSecondary, autoUpdate);
        wizard.m_logic.m_bUseSecondary = useSecondary;
        wizard.m_logic.m_bAutoUpdate = autoUpdate;
        return wizard.exec() == QDialog::Accepted ? 1 : 0;
    };
    FrameHooks().mifareSiteKeyDialog = [] {
        CMifareSiteKeyDlg dialog(GetMainFrameWindow());
        return dialog.exec() == QDialog::Accepted ? 1 : 0;
    };
}
