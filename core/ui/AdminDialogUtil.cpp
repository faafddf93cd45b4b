/*
 * Builds the parts shared by dialogs that take an administrator ID and a password typed twice.
 * AddAdminCredentialEdits() has to run first; its form belongs to no layout yet, so a dialog can
 * add rows before it passes the result to LayOutAdminDialog(). That call places the form and wires
 * the buttons and the key events.
 */
#include "core/ui/AdminDialogUtil.h"

#include "core/StringTable.h"
#include "core/ui/AdminIdValidator.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool IsEnterKeyPress(QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The cast is valid only after the type test above. Return is the main key, Enter the one on
    // the number pad.
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

AdminCredentialEdits AddAdminCredentialEdits(QDialog* dialog) {
    AdminCredentialEdits edits{};
    edits.id = new QLineEdit(dialog);
    edits.id->setObjectName(QStringLiteral("1373"));
    SetUpAdminIdEdit(edits.id);
    edits.password = new QLineEdit(dialog);
    edits.password->setObjectName(QStringLiteral("1285"));
    SetUpAdminPasswordEdit(edits.password);
    edits.confirmation = new QLineEdit(dialog);
    edits.confirmation->setObjectName(QStringLiteral("1374"));
    SetUpAdminPasswordEdit(edits.confirmation);

    // Has no owner until LayOutAdminDialog() adds it to the dialog's layout.
    edits.form = new QFormLayout;
    edits.form->addRow(LoadString(kIdsAdminId), edits.id);
    edits.form->addRow(LoadString(kIdsPassword), edits.password);
    edits.form->addRow(LoadString(kIdsPasswordConfirmation), edits.confirmation);
    return edits;
}

QPushButton* LayOutAdminDialog(QDialog* dialog, const AdminCredentialEdits& edits) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("1"));
    cancel->setObjectName(QStringLiteral("2"));
    ok->setDefault(true);
    // Keeps OK as the button that Enter presses, even while Cancel has the focus.
    cancel->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(edits.form);
    layout->addWidget(buttons);
    edits.id->setMinimumWidth(220);
    // The dialog has to override eventFilter() to act on these keys. The confirmation edit gets no
    // filter, so Enter there presses the default button.
    edits.id->installEventFilter(dialog);
    edits.password->installEventFilter(dialog);
    return ok;
}
