/*
 * Edits the emergency table in a copy owned by the dialog's logic. The unit and input combos pick
 * the entry, ShowEntry puts its values into the fields, and each edit goes into the logic at once,
 * so switching entries loses nothing. The accept button saves through the logic and closes only on
 * success. RunTerminalEmergencyIO wraps this: it loads the table, copies the cached bytes in
 * before exec, and copies them back only after an accepted dialog.
 */
#include "devconfig/ui/EmergencyIODlg.h"

#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "devconfig/ConfigForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace {
// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression.
template <class W> W* Named(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}
} // namespace

CEmergencyIODlg::CEmergencyIODlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CEmergencyIODlg"));
    setWindowTitle(LoadString(47330));
    auto* top = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    m_unit = Named(new QComboBox(this), 1099);
    // The row number is the unit index passed to SetUnit, so the rows must stay in order from 0.
    for (int u = 0; u < 4; ++u) {
        m_unit->addItem(QStringLiteral("Secure I/O #%1").arg(u));
    }
    head->addRow(LoadString(47331), m_unit);
    top->addLayout(head);
    auto* inBox = new QGroupBox(LoadString(47332), this);
    auto* in = new QFormLayout(inBox);
    m_input = Named(new QComboBox(this), 1023);
    for (int i = 0; i < 4; ++i) {
        m_input->addItem(QStringLiteral("Input #%1").arg(i));
    }
    m_switch = Named(new QComboBox(this), 1585);
    m_switch->addItem(LoadString(30029));
    m_switch->addItem(LoadString(30030));
    // Five digits allow up to 99999; whether the logic takes such a number is decided later by
    // SetFieldText.
    const auto digits = [this](int id) {
        auto* e = Named(new QLineEdit(this), id);
        SetDigitsField(e, 5); // a refused character shows its sign
        return e;
    };
    m_inputMs = digits(1587);
    in->addRow(LoadString(47333), m_input);
    in->addRow(LoadString(47334), m_switch);
    in->addRow(LoadString(47335), m_inputMs);
    top->addWidget(inBox);
    auto* outBox = new QGroupBox(LoadString(47336), this);
    auto* out = new QFormLayout(outBox);
    m_output = Named(new QComboBox(this), 1024);
    m_output->addItem(QStringLiteral("Output #0"));
    m_output->addItem(QStringLiteral("Output #1"));
    m_onMs = digits(1597);
    m_offMs = digits(1598);
    m_repeat = digits(1596);
    out->addRow(LoadString(47333), m_output);
    out->addRow(LoadString(47337), m_onMs);
    out->addRow(LoadString(47338), m_offMs);
    out->addRow(LoadString(47339), m_repeat);
    top->addWidget(outBox);
    auto* buttons = new QDialogButtonBox(this);
    // Enter presses this button. Ids 1 and 2 are the Windows values of IDOK and IDCANCEL.
    Named(buttons->addButton(LoadString(47340), QDialogButtonBox::AcceptRole), 1)->setDefault(true);
    Named(buttons->addButton(LoadString(47314), QDialogButtonBox::RejectRole), 2);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A table the device refused (box 4512) is not taken: the dialog stays open to try again or
        // to cancel, and its caller keeps the cached table.
        if (m_logic.Save() != 0) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The fields still show the previous entry after SetUnit, so ShowEntry has to follow it; the
    // same holds for SetInput below.
    connect(m_unit, &QComboBox::activated, this, [this](int u) {
        m_logic.SetUnit(u);
        ShowEntry();
    });
    connect(m_input, &QComboBox::activated, this, [this](int i) {
        m_logic.SetInput(i);
        ShowEntry();
    });
    connect(m_switch, &QComboBox::activated, this, [this](int v) { m_logic.SetField(kEmSwitch, v); });
    connect(m_output, &QComboBox::activated, this, [this](int v) { m_logic.SetField(kEmOutput, v); });
    for (auto [edit, field] : {std::pair{m_inputMs, kEmInputMs}, std::pair{m_onMs, kEmOnMs},
                               std::pair{m_offMs, kEmOffMs}, std::pair{m_repeat, kEmRepeat}}) {
        // textEdited is sent for typing only, not for setText, so putting the kept value back does
        // not run this handler again.
        connect(edit, &QLineEdit::textEdited, this, [this, edit, field](const QString& text) {
            if (!m_logic.SetFieldText(field, text)) { // refused naming the field: the kept value shows
                edit->setText(QString::number(m_logic.Field(field)));
            }
        });
    }
}

// Covers the four number fields only; another id gives null, which the caller has to expect.
QLineEdit* CEmergencyIODlg::Edit(int id) const {
    switch (id) {
    case 1587:
        return m_inputMs;
    case 1597:
        return m_onMs;
    case 1598:
        return m_offMs;
    case 1596:
        return m_repeat;
    default:
        return nullptr;
    }
}

// Switch and output have two rows, so a nonzero value shows as row 1: a stored 5 appears as
// "Output #1". Setting an index does not send activated, so the stored 5 stays until the user
// picks a row.
void CEmergencyIODlg::ShowEntry() {
    m_unit->setCurrentIndex(m_logic.Unit());
    m_input->setCurrentIndex(m_logic.Input());
    m_switch->setCurrentIndex(m_logic.Field(kEmSwitch) != 0 ? 1 : 0);
    m_output->setCurrentIndex(m_logic.Field(kEmOutput) != 0 ? 1 : 0);
    m_inputMs->setText(QString::number(m_logic.Field(kEmInputMs)));
    m_onMs->setText(QString::number(m_logic.Field(kEmOnMs)));
    m_offMs->setText(QString::number(m_logic.Field(kEmOffMs)));
    m_repeat->setText(QString::number(m_logic.Field(kEmRepeat)));
}

// Starts at unit 0 with the input the logic then reports. The table must be filled before this
// call.
void CEmergencyIODlg::Open() {
    m_logic.SetUnit(0);
    ShowEntry();
}

// The constructor leaves the fields blank because the caller fills the table after it; exec is
// where they are first loaded. Opening the dialog with show() would skip that step.
int CEmergencyIODlg::exec() {
    Open();
    return QDialog::exec();
}

void RunTerminalEmergencyIO(QWidget* parent) {
    if (!CConfigForm::CanManage()) {
        return;
    }
    // The device is fixed here, so the result goes back to the same cache even if the current
    // device changes meanwhile. The cached pointer is used again after the dialog closes and must
    // stay valid until then.
    const EmergencySource source = TerminalEmergencySource(CurrentDeviceId());
    if (!LoadEmergencyTable(source)) {
        return;
    }
    CEmergencyIODlg dialog(parent);
    std::memcpy(dialog.m_Table.data(), source.cachedTable, kEmergencyTableSize);
    // After a cancel the edits vanish with the dialog's copy and the cache keeps its bytes.
    if (dialog.exec() == QDialog::Accepted) {
        std::memcpy(source.cachedTable, dialog.m_Table.data(), kEmergencyTableSize);
    }
}
