/*
 * Edits the events of the terminal's function keys, one key at a time. Clicking a keypad button
 * makes it m_current, and the fields below then show and change that entry of m_events. Handlers
 * write to the entry first and refresh the caption or the fields afterwards, so the display
 * follows the stored data. The installed frame hook runs the dialog and copies the entries to its
 * caller only when it was accepted.
 */
#include "devconfig/ui/FunctionKeyDlg.h"

#include "core/StringTable.h"
#include "frame/FrameFiles.h"
#include "frame/FrameHooks.h"
#include "frame/ui/MainFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Button ids of key indexes 0..15.
constexpr std::array<int, kFunctionKeyCount> kTnaKeyButtonIds{1026, 1027, 1028, 1029, 1014, 1015, 1016, 1017,
                                                              1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025};
// The keypad as it stands on the terminal: F1-F4 on top, then the digits.
constexpr int kTnaKeyPad[5][4] = {{0, 1, 2, 3}, {4, 5, 6, -1}, {7, 8, 9, -1}, {10, 11, 12, -1}, {13, 14, 15, -1}};
} // namespace

CTnaFunctionKeyDlg::CTnaFunctionKeyDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CTnaFunctionKeyDlg"));
    setWindowTitle(LoadString(47840));
    auto* top = new QVBoxLayout(this);
    auto* keyBox = new QGroupBox(LoadString(47848), this);
    auto* pad = new QGridLayout(keyBox);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The table holds key indexes and -1 marks an empty cell. Row 1, column 0 is index 4,
            // whose button id is 1014. Each index from 0 to 15 must appear once, since
            // RefreshCaption and ShowKey use m_keys without a null check.
            const int k = kTnaKeyPad[r][c];
            if (k < 0) {
                continue;
            }
            auto* button = new QPushButton(keyBox);
            button->setObjectName(QStringLiteral("ctl%1").arg(kTnaKeyButtonIds[static_cast<size_t>(k)]));
            button->setMinimumWidth(130);
            m_keys[static_cast<size_t>(k)] = button;
            pad->addWidget(button, r, c);
            connect(button, &QPushButton::clicked, this, [this, k] { SelectKey(k); });
        }
    }
    top->addWidget(keyBox);
    auto* form = new QGridLayout;
    m_label = new QLineEdit(this);
    m_label->setObjectName(QStringLiteral("ctl1012"));
    m_label->setReadOnly(true);
    m_used = new QCheckBox(LoadString(47842), this);
    m_used->setObjectName(QStringLiteral("ctl1031"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("ctl1013"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("ctl1030"));
    // The row number is stored as the event kind, 0 for string 30012 up to 4 for 6056, so
    // reordering this list would change the meaning of stored kinds.
    for (int id : {30012, 6051, 6052, 6055, 6056}) {
        m_kind->addItem(LoadString(id));
    }
    m_noLate = new QCheckBox(LoadString(47845), this);
    m_noLate->setObjectName(QStringLiteral("ctl1032"));
    m_workTime = new QCheckBox(LoadString(47846), this);
    m_workTime->setObjectName(QStringLiteral("ctl1033"));
    form->addWidget(new QLabel(LoadString(47841), this), 0, 0);
    form->addWidget(m_label, 0, 1);
    form->addWidget(m_used, 1, 0, 1, 2);
    form->addWidget(new QLabel(LoadString(47843), this), 2, 0);
    form->addWidget(m_name, 2, 1);
    form->addWidget(new QLabel(LoadString(47844), this), 3, 0);
    form->addWidget(m_kind, 3, 1);
    form->addWidget(m_noLate, 4, 0, 1, 2);
    form->addWidget(m_workTime, 5, 0, 1, 2);
    top->addLayout(form);
    auto* note = new QLabel(LoadString(47847), this);
    note->setWordWrap(true);
    top->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(LoadString(47313));
    buttons->button(QDialogButtonBox::Cancel)->setText(LoadString(67880));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);

    // clicked is sent for user actions only, so the setChecked calls in ShowKey do not write to
    // the entry. SelectKey renews the caption and the enabled fields after the change.
    connect(m_used, &QCheckBox::clicked, this, [this](bool on) {
        m_events.Events()[static_cast<size_t>(m_current)].used = on ? 1 : 0;
        SelectKey(m_current);
    });
    // Only the caption is renewed; the field already holds the typed text.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_events.Events()[static_cast<size_t>(m_current)].name = text;
        RefreshCaption(m_current);
    });
    // The kind can affect the two flag boxes, so ShowKey has UpdateChecks work them out again.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_events.Events()[static_cast<size_t>(m_current)].kind = index;
        ShowKey();
    });
    connect(m_noLate, &QCheckBox::clicked, this,
            [this](bool on) { m_events.Events()[static_cast<size_t>(m_current)].noLateEarly = on ? 1 : 0; });
    connect(m_workTime, &QCheckBox::clicked, this,
            [this](bool on) { m_events.Events()[static_cast<size_t>(m_current)].workTime = on ? 1 : 0; });

    // Loading comes after all buttons and fields exist and before the captions, which are made
    // from the loaded events. SelectKey(0) then gives the fields a valid entry from the start.
    m_events.Load();
    for (int k = 0; k < kFunctionKeyCount; ++k) {
        RefreshCaption(k);
    }
    SelectKey(0);
}

void CTnaFunctionKeyDlg::RefreshCaption(int k) {
    m_keys[static_cast<size_t>(k)]->setText(m_events.Caption(k));
}

// An index out of range is ignored and the selection stays. This keeps m_current valid for the
// handlers, which index the events with it unchecked.
void CTnaFunctionKeyDlg::SelectKey(int k) {
    if (k < 0 || k >= kFunctionKeyCount) {
        return;
    }
    m_current = k;
    m_label->setText(FunctionKeyLabel(k));
    RefreshCaption(k);
    ShowKey();
}

void CTnaFunctionKeyDlg::ShowKey() {
    const TnaKeyEvent& e = m_events.Events()[static_cast<size_t>(m_current)];
    // The two flag boxes take both their ticks and their enabled state from this result, not
    // directly from the entry.
    const TnaKeyChecks checks = m_events.UpdateChecks(m_current);
    m_used->setChecked(e.used != 0);
    m_kind->setEnabled(e.used != 0);
    m_name->setEnabled(e.used != 0);
    // A kind outside the list shows as the first row: with five rows, 4 is shown as it is and 5 as
    // row 0. The stored kind stays until the user picks another.
    m_kind->setCurrentIndex(e.kind >= 0 && e.kind < m_kind->count() ? e.kind : 0);
    // setText moves the cursor to the end and clears the undo history even for equal text, so it
    // is called only for a real difference.
    if (m_name->text() != e.name) {
        m_name->setText(e.name);
    }
    m_workTime->setChecked(checks.workTime != 0);
    m_noLate->setChecked(checks.noLateEarly != 0);
    m_workTime->setEnabled(checks.workTimeEnabled);
    m_noLate->setEnabled(checks.noLateEarlyEnabled);
    // The default-button frame marks the selected key, so it is taken from the other keys at the
    // same time.
    for (int i = 0; i < kFunctionKeyCount; ++i) {
        m_keys[static_cast<size_t>(i)]->setDefault(i == m_current);
    }
}

// The hook returns 1 when accepted and 0 when cancelled, in which case keys is untouched. The
// dialog loads its starting values itself: keys is only written here, all sixteen entries at once.
void InstallTnaFunctionKeyDialog() {
    FrameHooks().tnaFunctionKeyDialog = [](TnaFunctionKeys& keys) {
        CTnaFunctionKeyDlg dialog(GetMainFrameWindow());
        if (dialog.exec() != QDialog::Accepted) {
            return 0;
        }
        for (int k = 0; k < kFunctionKeyCount; ++k) {
            const TnaKeyEvent& e = dialog.Result()[static_cast<size_t>(k)];
            TnaFunctionKey& key = keys[static_cast<size_t>(k)];
            key.active = e.used != 0;
            key.name = e.name;
            key.eventCode = e.kind;
            key.lateEarly = e.noLateEarly;
            key.workTime = e.workTime;
        }
        return 1;
    };
}
