/*
 * Takes a new key typed twice in masked edits and hands its bytes to the user list logic through
 * the runKeyDialog hook. accept() closes the dialog only when CKeyChangeLogic::Accept takes both
 * texts; the bytes then wait in m_keyBytes until TakeKey moves them out. Closing by either route
 * empties the edits.
 */
#include "users/ui/KeyChangeDlg.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "users/KeyChangeLogic.h"
#include "users/UserListLogic.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsCaption = 63530;       // "암호화 키 변경"
constexpr int kIdsNewKey = 63531;        // "새 암호화 키"
constexpr int kIdsNewKeyConfirm = 63532; // "새 암호화 키 확인"
constexpr int kIdsChange = 63533;        // "변경"
constexpr int kIdsNotEncodable = 63534;  // a character without a CP949 form
constexpr int kIdsCancel = 64023;        // "취소"
constexpr int kIdsKeysDiffer = 4521;     // "암호화 키가 서로 다릅니다"

QLineEdit* KeyLineEdit(QWidget* parent, const char* id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(id));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(CKeyChangeLogic::kMaxKeyBytes);
    return edit;
}

} // namespace

CKeyChangeDlg::CKeyChangeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsCaption));
    m_key = KeyLineEdit(this, "199");
    m_confirmation = KeyLineEdit(this, "198");

    auto* form = new QFormLayout;
    form->addRow(LoadString(kIdsNewKey), m_key);
    form->addRow(LoadString(kIdsNewKeyConfirm), m_confirmation);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(LoadString(kIdsChange), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over the Enter
    // key; this keeps the change button as the default.
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CKeyChangeDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKeyChangeDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_key->setMinimumWidth(200);
    m_key->setFocus();
}

CKeyChangeDlg::~CKeyChangeDlg() {
    ClearEdits();
    WipeBytes(m_keyBytes);
}

QByteArray CKeyChangeDlg::TakeKey() {
    QByteArray key = m_keyBytes;
    // Copying a QByteArray only shares its buffer, so key needs its own bytes before the member's
    // are wiped.
    key.detach();
    WipeBytes(m_keyBytes);
    return key;
}

void CKeyChangeDlg::ClearEdits() {
    m_key->clear();
    m_confirmation->clear();
}

void CKeyChangeDlg::accept() {
    const auto outcome = CKeyChangeLogic::Accept(m_key->text(), m_confirmation->text(), m_keyBytes);
    if (outcome != CKeyChangeLogic::Outcome::Accepted) {
        // A refused key leaves the dialog open with both texts still in place.
        m_key->setFocus();
        ShowStatusMessageById(
            outcome == CKeyChangeLogic::Outcome::Different ? kIdsKeysDiffer : kIdsNotEncodable, 2000);
        return;
    }
    ClearEdits();
    QDialog::accept();
}

void CKeyChangeDlg::reject() {
    ClearEdits();
    // Cancelling also drops bytes that an earlier accept() may have stored.
    WipeBytes(m_keyBytes);
    QDialog::reject();
}

void InstallKeyChangeDialog() {
    g_UserListLogic.runKeyDialog = [](QByteArray& key) {
        CKeyChangeDlg dialog;
        if (dialog.exec() != QDialog::Accepted) {
            // On cancel the caller's key is left untouched.
            return false;
        }
        key = dialog.TakeKey();
        return true;
    };
}
