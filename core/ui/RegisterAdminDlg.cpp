/*
 * Asks for the administrator's ID and password and closes with IDOK only when the logic object
 * accepts the three texts. Until then accept puts the focus on the field to correct and the dialog
 * stays open.
 */
#include "core/ui/RegisterAdminDlg.h"

#include "core/StringTable.h"
#include "core/ui/AdminDialogUtil.h"
#include "platform/Prompter.h"

#include <QLineEdit>

namespace {

constexpr int kIdsRegisterAdminCaption = 63105; // "시스템 관리자 등록"

} // namespace

CRegisterAdminDlg::CRegisterAdminDlg(const QString& presetUserId, QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsRegisterAdminCaption));
    const AdminCredentialEdits edits = AddAdminCredentialEdits(this);
    m_id = edits.id;
    m_password = edits.password;
    m_confirmation = edits.confirmation;
    m_ok = LayOutAdminDialog(this, edits);

    if (!presetUserId.isEmpty()) {
        m_id->setText(presetUserId);
        m_id->setEnabled(false);
        m_password->setFocus();
    } else {
        m_id->setFocus();
    }
}

// Enter in the ID or password field is consumed and moves on to the next field; in the
// confirmation it passes through to QDialog.
bool CRegisterAdminDlg::eventFilter(QObject* watched, QEvent* event) {
    if (IsEnterKeyPress(event)) {
        if (watched == m_id) {
            m_password->setFocus();
            return true;
        }
        if (watched == m_password) {
            m_confirmation->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Any value but Id lands on the password field, so None must be sorted out before the call.
void CRegisterAdminDlg::Focus(AdminField field) {
    (field == AdminField::Id ? m_id : m_password)->setFocus();
}

void CRegisterAdminDlg::accept() {
    const AdminField focus = m_logic.Accept(m_id->text(), m_password->text(), m_confirmation->text());
    if (focus != AdminField::None) {
        Focus(focus);
        return;
    }
    // Copied only after acceptance, so a refused attempt leaves the public results alone.
    m_strUserID = m_logic.m_strUserID;
    m_strPassword = m_logic.m_strPassword;
    done(IDOK);
}

void CRegisterAdminDlg::reject() {
    done(IDCANCEL);
}
