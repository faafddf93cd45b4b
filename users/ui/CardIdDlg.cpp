/*
 * Runs two modal dialogs that fill a form object owned by the caller: one takes a card ID that is
 * read from a device, taken from the user ID or typed in, the other reads Wiegand data. The forms
 * do the reading and checking, while the dialogs move values between widgets and form and decide
 * when they may close. Each constructor hands its form a busy callback that greys the window
 * during a read. CardIdDialogs() wraps both as callables that build a dialog, run it and tell
 * whether it was accepted.
 */
#include "users/ui/CardIdDlg.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "platform/Prompter.h"
#include "users/CardServices.h"
#include "users/UserSheetBasic.h"
#include "users/UserSheetFinger.h"

#include <QApplication>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

constexpr int kIdsCardIdCaption = 27220;
constexpr int kIdsCardIdRead = 27221;
constexpr int kIdsCardIdUseUserId = 27222;
constexpr int kIdsCardIdLabel = 27223;
constexpr int kIdsCardIdDirect = 27224;
constexpr int kIdsCardIdDevice = 27225;
constexpr int kIdsCardIdUser = 27226;
constexpr int kIdsWiegandCaption = 27227;
constexpr int kIdsWiegandReadButton = 27228;
constexpr int kIdsWiegandRaw = 27229;
constexpr int kIdsWiegandData = 27230;
constexpr int kIdsCardIdOk = 64022;
constexpr int kIdsCardIdCancel = 64023;

QLineEdit* CardIdField(int id, QWidget* parent, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(readOnly);
    return edit;
}

QLineEdit* CardIdNumberEdit(int id, int digits, QWidget* parent) {
    auto* edit = CardIdField(id, parent, false);
    edit->setMaxLength(digits);
    // Only digits can be typed, so no sign or blank reaches the parser. The limit counts digits,
    // not value: ten digits allow 9999999999, which is more than 32 bits hold, so accept() still
    // has to check. The edit owns the validator.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), edit));
    return edit;
}

// Returns the OK button so that a dialog can enable and disable it; the Wiegand dialog does, the
// card-ID dialog ignores it.
QPushButton* CardIdButtons(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(LoadString(kIdsCardIdOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(kIdsCardIdCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return ok;
}

// The dialog greys, with the wait cursor, while its read runs in a device step.
std::function<void(bool on)> DialogBusy(QDialog* dialog) {
    // The callback is stored in the form, which outlives the dialog. QPointer becomes null when
    // the dialog is gone, so a later call skips the window and handles only the cursor.
    return [shown = QPointer<QDialog>(dialog)](bool on) {
        if (shown) {
            shown->setEnabled(!on);
        }
        if (on) {
            // Override cursors form a stack for the whole application, so each call with true
            // needs one with false after it, or the wait cursor stays.
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Card ID

CCardIDDlg::CCardIDDlg(CCardIDForm& form, CDeviceRecord* device, QWidget* parent)
    : QDialog(parent), m_form(form), m_device(device) {
    m_form.busy = DialogBusy(this);
    setObjectName(QStringLiteral("363"));
    setWindowTitle(LoadString(kIdsCardIdCaption));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* deviceEdit = CardIdField(1163, this, true);
    deviceEdit->setText(form.deviceText);
    auto* user = CardIdField(1162, this, true);
    user->setText(QString::number(form.userID));
    grid->addWidget(new QLabel(LoadString(kIdsCardIdDevice), this), 0, 0);
    grid->addWidget(deviceEdit, 0, 1, 1, 3);
    grid->addWidget(new QLabel(LoadString(kIdsCardIdUser), this), 1, 0);
    grid->addWidget(user, 1, 1, 1, 3);
    m_custom = CardIdNumberEdit(1012, 3, this);
    m_custom->setFixedWidth(48);
    m_cardId = CardIdNumberEdit(1503, 10, this);
    grid->addWidget(new QLabel(LoadString(kIdsCardIdLabel), this), 2, 0);
    grid->addWidget(m_custom, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("-"), this), 2, 2);
    grid->addWidget(m_cardId, 2, 3);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    m_direct = new QCheckBox(LoadString(kIdsCardIdDirect), this);
    m_direct->setObjectName(QStringLiteral("1501"));
    layout->addWidget(m_direct);
    auto* row = new QHBoxLayout;
    m_read = new QPushButton(LoadString(kIdsCardIdRead), this);
    m_read->setObjectName(QStringLiteral("1502"));
    m_useUserId = new QPushButton(LoadString(kIdsCardIdUseUserId), this);
    m_useUserId->setObjectName(QStringLiteral("1014"));
    row->addWidget(m_read);
    row->addWidget(m_useUserId);
    layout->addLayout(row);
    CardIdButtons(this, layout);

    connect(m_read, &QPushButton::clicked, this, [this] { OnReadCardID(); });
    connect(m_useUserId, &QPushButton::clicked, this, [this] { OnUseUserID(); });
    connect(m_direct, &QCheckBox::clicked, this, [this] { OnDirectEntry(); });
    // Needs the widgets made above, so it ends the constructor.
    OnInitDialog();
}

void CCardIDDlg::OnInitDialog() {
    // setChecked() does not emit clicked, so the handler for the box does not run from here; that
    // is why OnDirectEntry() is called below to set the read-only and enabled states.
    m_direct->setChecked(m_form.directEntry != 0);
    ShowCardID();
    OnDirectEntry();
}

void CCardIDDlg::ShowCardID() {
    // Padded to three digits: 7 is shown as 007 and 0 as 000. The card ID is shown without
    // padding.
    m_custom->setText(QString::asprintf("%03u", unsigned(m_form.cardCustomID)));
    m_cardId->setText(QString::number(m_form.cardID));
}

void CCardIDDlg::OnUseUserID() {
    // The form changes its own numbers, so the edits must be filled from it afterwards.
    m_form.OnUseUserID();
    ShowCardID();
}

void CCardIDDlg::OnDirectEntry() {
    const bool direct = m_direct->isChecked();
    // The form gets the choice at once and not on OK, so it keeps it even when the dialog is
    // cancelled.
    m_form.directEntry = direct ? 1 : 0;
    // Typing and the two buttons exclude each other: with the box ticked the edits are open and
    // the buttons grey, without it the reverse.
    m_cardId->setReadOnly(!direct);
    m_custom->setReadOnly(!direct);
    m_read->setEnabled(!direct);
    m_useUserId->setEnabled(!direct);
    update();
}

void CCardIDDlg::OnReadCardID() {
    // The edits are refreshed whatever the read gave; they show what the form holds afterwards.
    m_form.OnReadCardID(m_device);
    ShowCardID();
}

void CCardIDDlg::accept() {
    // A number the edits cannot hold as an unsigned 32-bit value stops here, as the data exchange
    // of the framework would, rather than turning into card ID 0.
    uint32_t cardID = 0;
    uint32_t customID = 0;
    // Both numbers are parsed into locals, the card ID first, and the form is written only when
    // both are good, so a refusal leaves its numbers as they were. 4294967295 is the largest that
    // fits; 9999999999 brings up the message, puts the focus in its edit and keeps the dialog
    // open.
    for (const auto& [edit, value] : {std::pair{m_cardId, &cardID}, std::pair{m_custom, &customID}}) {
        if (!ParseUnsigned32(edit->text(), *value)) {
            AfxMessageBox(usersheet::kIdsNumberExpected, MB_OK);
            edit->setFocus();
            return;
        }
    }
    m_form.cardID = cardID;
    m_form.cardCustomID = int(customID);
    // Only a typed number gets the custom version; otherwise the version already in the form
    // stays.
    if (m_direct->isChecked()) {
        m_form.cardVersion = kCardVersionCustom;
    }
    // True lets the dialog close. On false it stays open, and the form already holds the new
    // numbers, so this check has to come after they are stored.
    if (m_form.CheckDuplicate()) {
        QDialog::accept();
    }
}

// ---------------------------------------------------------------------------------------------
// Wiegand read

CWiegandReadDlg::CWiegandReadDlg(CWiegandReadForm& form, CWiegandFormatData& format, QWidget* parent)
    : QDialog(parent), m_form(form), m_format(format) {
    m_form.busy = DialogBusy(this);
    setObjectName(QStringLiteral("251"));
    setWindowTitle(LoadString(kIdsWiegandCaption));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* device = CardIdField(1163, this, true);
    device->setText(form.deviceText);
    m_userId = CardIdField(1162, this, true);
    m_wiegand = CardIdField(1255, this, true);
    // Wide enough for two groups of eight digits with a space between them, plus 24 pixels for the
    // frame and margins.
    m_wiegand->setMinimumWidth(
        m_wiegand->fontMetrics().horizontalAdvance(QStringLiteral("00000000 00000000")) + 24);
    grid->addWidget(new QLabel(LoadString(kIdsCardIdDevice), this), 0, 0);
    grid->addWidget(device, 0, 1);
    grid->addWidget(new QLabel(LoadString(kIdsCardIdUser), this), 1, 0);
    grid->addWidget(m_userId, 1, 1);
    grid->addWidget(new QLabel(LoadString(kIdsWiegandData), this), 2, 0);
    grid->addWidget(m_wiegand, 2, 1);
    layout->addLayout(grid);
    m_raw = new QCheckBox(LoadString(kIdsWiegandRaw), this);
    m_raw->setObjectName(QStringLiteral("1150"));
    layout->addWidget(m_raw);
    auto* read = new QPushButton(LoadString(kIdsWiegandReadButton), this);
    read->setObjectName(QStringLiteral("1041"));
    layout->addWidget(read);
    m_ok = CardIdButtons(this, layout);
    connect(read, &QPushButton::clicked, this, [this] { OnReadWiegand(); });
    OnInitDialog();
}

void CWiegandReadDlg::OnInitDialog() {
    m_raw->setChecked(m_form.useRawWiegand != 0);
    ShowValues();
    // OK starts disabled whatever the form says, so the button can be pressed only after a read in
    // this dialog.
    m_ok->setEnabled(false);
}

void CWiegandReadDlg::ShowValues() {
    m_userId->setText(QString::number(m_form.userID));
    m_wiegand->setText(m_form.wiegandText);
}

void CWiegandReadDlg::OnReadWiegand() {
    m_form.OnReadWiegand(m_format);
    // The form decides whether the read is good enough for OK; a later read can disable the button
    // again.
    m_ok->setEnabled(m_form.okEnabled);
    ShowValues();
}

void CWiegandReadDlg::accept() {
    // Tests the form and not the button, since accept() can also be called from code.
    if (!m_form.okEnabled) {
        return;
    }
    // The raw choice reaches the form only here, so cancelling leaves the form's old setting,
    // unlike the direct-entry box of the card-ID dialog.
    m_form.useRawWiegand = m_raw->isChecked() ? 1 : 0;
    QDialog::accept();
}

CardIdDialogRunners CardIdDialogs() {
    CardIdDialogRunners runners;
    runners.wiegand = [](CWiegandReadForm& form) {
        CWiegandReadDlg dialog(form, CardServices().CardWiegandFormat(), QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    };
    runners.cardId = [](CCardIDForm& form) {
        // The device is looked up when the dialog is run, not when the runners are made, so the ID
        // in the form at that moment counts.
        CCardIDDlg dialog(form, g_DeviceMap.Lookup(int(form.deviceId)), QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    };
    return runners;
}
