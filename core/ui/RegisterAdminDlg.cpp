#include "core/ui/RegisterAdminDlg.h"

#include "core/StringTable.h"
#include "core/ui/AdminDialogUtil.h"
#include "core/ui/AdminIdValidator.h"
#include "platform/Prompter.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsRegisterAdminCaption = 63105; // "시스템 관리자 등록"

} // namespace

CRegisterAdminDlg::CRegisterAdminDlg(const QString& presetUserId, QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsRegisterAdminCaption));
    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("1373"));
    SetUpAdminIdEdit(m_id);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("1285"));
    SetUpAdminPasswordEdit(m_password);
    m_confirmation = new QLineEdit(this);
    m_confirmation->setObjectName(QStringLiteral("1374"));
    SetUpAdminPasswordEdit(m_confirmation);

    auto* form = new QFormLayout;
    form->addRow(LoadString(kIdsAdminId), m_id);
    form->addRow(LoadString(kIdsPassword), m_password);
    form->addRow(LoadString(kIdsPasswordConfirmation), m_confirmation);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRegisterAdminDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CRegisterAdminDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_id->setMinimumWidth(220);
    m_id->installEventFilter(this);
    m_password->installEventFilter(this);

    if (!presetUserId.isEmpty()) {
        m_id->setText(presetUserId);
        m_id->setEnabled(false);
        m_password->setFocus();
    } else {
        m_id->setFocus();
    }
}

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

void CRegisterAdminDlg::Focus(AdminField field) {
    (field == AdminField::Id ? m_id : m_password)->setFocus();
}

void CRegisterAdminDlg::accept() {
    const AdminField focus = m_logic.Accept(m_id->text(), m_password->text(), m_confirmation->text());
    if (focus != AdminField::None) {
        Focus(focus);
        return;
    }
    m_strUserID = m_logic.m_strUserID;
    m_strPassword = m_logic.m_strPassword;
    done(IDOK);
}

void CRegisterAdminDlg::reject() {
    done(IDCANCEL);
}
