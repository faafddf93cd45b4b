/*
 * Asks for an administrator ID and password and leaves the decision to CLoginLogic. Enter in the
 * ID field goes through eventFilter() and only moves the focus, while the login button leads to
 * OnLogin(). The logic's result either keeps the dialog open or becomes its result code.
 */
#include "core/ui/LoginDlg.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/ui/AdminDialogUtil.h"
#include "core/ui/AdminIdValidator.h"
#include "platform/Prompter.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsProductName = 188;
constexpr int kIdsLogin = 63104; // "로그인"

} // namespace

CLoginDlg::CLoginDlg(CAppAdmin& admin, QWidget* parent) : QDialog(parent), m_logic(admin) {
    CFileVersionInfo version;
    version.ReadVersion();
    setWindowTitle(QStringLiteral("%1 %2").arg(LoadString(kIdsProductName), version.m_strFileVersion));

    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("1156"));
    SetUpAdminIdEdit(m_id);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("1157"));
    SetUpAdminPasswordEdit(m_password);

    auto* form = new QFormLayout;
    form->addRow(LoadString(kIdsAdminId), m_id);
    form->addRow(LoadString(kIdsPassword), m_password);

    auto* buttons = new QDialogButtonBox(this);
    m_login = buttons->addButton(LoadString(kIdsLogin), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    m_login->setObjectName(QStringLiteral("1"));
    m_cancel->setObjectName(QStringLiteral("2"));
    // Enter anywhere but in the ID field presses the login button, also while "취소" has the focus.
    m_login->setDefault(true);
    m_cancel->setAutoDefault(false);
    // Wired to OnLogin() and not to accept(), because a failed attempt may have to leave the
    // dialog open.
    connect(m_login, &QPushButton::clicked, this, &CLoginDlg::OnLogin);
    connect(m_cancel, &QPushButton::clicked, this, &CLoginDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_id->setMinimumWidth(220);
    // Lets eventFilter() see Enter before the dialog turns it into a press of the default button.
    m_id->installEventFilter(this);
    m_id->setFocus();
}

void CLoginDlg::reject() {
    // QDialog's own reject() would end with 0, which callers take as denied access.
    done(IDCANCEL);
}

bool CLoginDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_id && IsEnterKeyPress(event)) {
        // The logic decides from the ID text whether the user may go on to the password.
        if (m_logic.EnterInIdField(m_id->text())) {
            m_password->setFocus();
        } else {
            m_id->setFocus();
        }
        // The key press ends here; passed on, it would also press the login button.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CLoginDlg::OnLogin() {
    // Every result other than kStaysOpen ends the dialog and is handed to the caller unchanged.
    const int result = m_logic.Login(m_id->text(), m_password->text());
    if (result != CLoginLogic::kStaysOpen) {
        done(result);
        return;
    }
    // Both fields keep their text for the next attempt.
    m_id->setFocus();
}
