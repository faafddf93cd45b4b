#include "core/ui/AddAdminDlg.h"

#include "core/StringTable.h"
#include "core/ui/AdminDialogUtil.h"
#include "core/ui/AdminIdValidator.h"
#include "platform/Prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsAddAdminCaption = 63106; // "관리자 추가"
constexpr int kIdsAdminProfile = 63103;    // "관리자 권한"

} // namespace

CAddAdminDlg::CAddAdminDlg(const QString& presetUserId, int presetProfile, QWidget* parent)
    : QDialog(parent), m_nAuthority(presetProfile), m_logic(presetUserId, presetProfile) {
    setWindowTitle(LoadString(kIdsAddAdminCaption));
    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("1373"));
    SetUpAdminIdEdit(m_id);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("1285"));
    SetUpAdminPasswordEdit(m_password);
    m_confirmation = new QLineEdit(this);
    m_confirmation->setObjectName(QStringLiteral("1374"));
    SetUpAdminPasswordEdit(m_confirmation);
    m_profile = new QComboBox(this);
    m_profile->setObjectName(QStringLiteral("1022"));

    auto* form = new QFormLayout;
    form->addRow(LoadString(kIdsAdminId), m_id);
    form->addRow(LoadString(kIdsPassword), m_password);
    form->addRow(LoadString(kIdsPasswordConfirmation), m_confirmation);
    form->addRow(LoadString(kIdsAdminProfile), m_profile);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddAdminDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAddAdminDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_id->setMinimumWidth(220);
    m_id->installEventFilter(this);
    m_password->installEventFilter(this);
    m_confirmation->installEventFilter(this);

    m_logic.Load();
    for (const AdminProfileEntry& profile : m_logic.Profiles()) {
        m_profile->addItem(profile.strAdminProfile, profile.nIndex);
    }
    m_profile->setCurrentIndex(m_logic.PresetPosition());
    if (m_logic.IdLocked()) {
        m_id->setText(m_logic.m_strUserID);
        m_id->setEnabled(false);
        m_password->setFocus();
    } else {
        m_id->setFocus();
    }
}

bool CAddAdminDlg::eventFilter(QObject* watched, QEvent* event) {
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

void CAddAdminDlg::Focus(AdminField field) {
    (field == AdminField::Id ? m_id : m_password)->setFocus();
}

void CAddAdminDlg::accept() {
    const AdminField focus =
        m_logic.Accept(m_id->text(), m_password->text(), m_confirmation->text(), m_profile->currentIndex());
    if (focus != AdminField::None) {
        Focus(focus);
        return;
    }
    m_strUserID = m_logic.m_strUserID;
    m_strPassword = m_logic.m_strPassword;
    m_nAuthority = m_logic.m_nAuthority;
    done(IDOK);
}

void CAddAdminDlg::reject() {
    done(IDCANCEL);
}
