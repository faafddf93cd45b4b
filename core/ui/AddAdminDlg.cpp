/*
 * Shows the fields for an administrator's account and leaves the checking to m_logic. The
 * constructor builds the widgets, loads the profiles and fills in the preset values. On accept the
 * field contents go to the logic, which names the field to correct or None; a refusal keeps the
 * dialog open with its complaint shown, and success copies the results into the public members
 * before closing.
 */
#include "core/ui/AddAdminDlg.h"

#include "core/StringTable.h"
#include "core/ui/AdminDialogUtil.h"
#include "platform/Prompter.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kIdsAddAdminCaption = 63106; // "관리자 추가"
constexpr int kIdsAdminProfile = 63103;    // "관리자 권한"

} // namespace

CAddAdminDlg::CAddAdminDlg(const QString& presetUserId, int presetProfile, QWidget* parent)
    : QDialog(parent), m_nAuthority(presetProfile), m_logic(presetUserId, presetProfile) {
    setWindowTitle(LoadString(kIdsAddAdminCaption));
    const AdminCredentialEdits edits = AddAdminCredentialEdits(this);
    m_id = edits.id;
    m_password = edits.password;
    m_confirmation = edits.confirmation;
    m_profile = new QComboBox(this);
    m_profile->setObjectName(QStringLiteral("1022"));
    edits.form->addRow(LoadString(kIdsAdminProfile), m_profile);
    LayOutAdminDialog(this, edits);
    m_confirmation->installEventFilter(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("AddAdminMessage"));
    m_message->setWordWrap(true);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    m_message->setPalette(palette);
    m_message->hide();
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        box->insertWidget(1, m_message); // between the fields and the buttons
    }
    // The next change of a field is the user's next action: the refusal has been read.
    for (QLineEdit* edit : {m_id, m_password, m_confirmation}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { ShowComplaint(0); });
    }
    connect(m_profile, &QComboBox::currentIndexChanged, this, [this] { ShowComplaint(0); });

    // Load must precede reading the profiles and the preset position. Filling the list can fire
    // the signals connected above, which merely hide the message that is already hidden.
    m_logic.Load();
    for (const AdminProfileEntry& profile : m_logic.Profiles()) {
        m_profile->addItem(profile.strAdminProfile, profile.nIndex);
    }
    m_profile->setCurrentIndex(m_logic.PresetPosition());
    // An existing administrator's ID is shown but cannot be edited, so typing starts at the
    // password.
    if (m_logic.IdLocked()) {
        m_id->setText(m_logic.m_strUserID);
        m_id->setEnabled(false);
        m_password->setFocus();
    } else {
        m_id->setFocus();
    }
}

bool CAddAdminDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter walks from ID to password, confirmation and profile. Returning true consumes the key,
    // so it does not also press the dialog's default button.
    if (IsEnterKeyPress(event)) {
        if (watched == m_id) {
            m_password->setFocus();
            return true;
        }
        if (watched == m_password) {
            m_confirmation->setFocus();
            return true;
        }
        if (watched == m_confirmation) {
            m_profile->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Fields other than Profile and Id lead to the password edit, so accept handles None before
// calling this.
void CAddAdminDlg::Focus(AdminField field) {
    if (field == AdminField::Profile) {
        m_profile->setFocus();
        return;
    }
    (field == AdminField::Id ? m_id : m_password)->setFocus();
}

// A stringId of 0 clears and hides the line.
void CAddAdminDlg::ShowComplaint(int stringId) {
    m_message->setText(stringId != 0 ? LoadString(stringId) : QString());
    m_message->setVisible(stringId != 0);
}

void CAddAdminDlg::accept() {
    const AdminField focus =
        m_logic.Accept(m_id->text(), m_password->text(), m_confirmation->text(), m_profile->currentIndex());
    // Runs on success too, where it clears an older complaint. Moving the focus afterwards changes
    // no field, so a new complaint stays visible.
    ShowComplaint(m_logic.Complaint());
    if (focus != AdminField::None) {
        Focus(focus);
        return;
    }
    m_strUserID = m_logic.m_strUserID;
    m_strPassword = m_logic.m_strPassword;
    m_nAuthority = m_logic.m_nAuthority;
    // Closes with IDOK as the result that exec returns, after the members above are set.
    done(IDOK);
}

void CAddAdminDlg::reject() {
    // The public members are not updated from the fields, so m_nAuthority still holds the preset
    // profile.
    done(IDCANCEL);
}
