/*
 * Builds the dialog that composes one output event, with the waveform group only in the signal
 * variant. The first show fills the combos and edits from the inputs held by the logic object, so
 * the caller must set title and inputs before that. On OK the typed texts and the data of the
 * chosen rows go to the logic's Compose; a refusal keeps the dialog open, otherwise the composed
 * record is left in m_Result.
 */
#include "devconfig/ui/AddEventDlg.h"

#include "core/StringTable.h"
#include "devconfig/ConfigForm.h"
#include "platform/Prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Hands the widget back, so that creating, naming and storing it is one expression; the object
// name makes it findable by its control number.
template <class W> W* EventDlgNamed(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}
} // namespace

CAddEventDlg::CAddEventDlg(bool signal, QWidget* parent) : QDialog(parent), m_logic(signal) {
    setObjectName(signal ? QStringLiteral("CAddSignalEventDlg") : QStringLiteral("CAddEventDlg"));
    setWindowTitle(LoadString(47612));
    setMinimumWidth(300);
    auto* top = new QVBoxLayout(this);
    m_title = EventDlgNamed(new QLineEdit(this), 1599);
    m_title->setReadOnly(true);
    m_title->setAlignment(Qt::AlignCenter);
    top->addWidget(m_title);
    auto* eventBox = new QGroupBox(LoadString(47613), this);
    auto* events = new QFormLayout(eventBox);
    m_event = EventDlgNamed(new QComboBox(this), 1140);
    m_device = EventDlgNamed(new QComboBox(this), 1028);
    m_priority = EventDlgNamed(new QLineEdit(this), 1576);
    events->addRow(LoadString(47613), m_event);
    events->addRow(LoadString(47614), m_device);
    events->addRow(LoadString(47611), m_priority);
    top->addWidget(eventBox);
    // In the plain dialog these five pointers stay null, so Edit(1595) to Edit(1598) return null
    // there, and other code may touch the waveform edits only for a signal event.
    if (signal) {
        m_wave = new QGroupBox(LoadString(47615), this);
        auto* wave = new QFormLayout(m_wave);
        m_delay = EventDlgNamed(new QLineEdit(this), 1595);
        m_repeat = EventDlgNamed(new QLineEdit(this), 1596);
        m_on = EventDlgNamed(new QLineEdit(this), 1597);
        m_off = EventDlgNamed(new QLineEdit(this), 1598);
        wave->addRow(LoadString(47610), m_delay);
        wave->addRow(LoadString(47339), m_repeat);
        wave->addRow(LoadString(47337), m_on);
        wave->addRow(LoadString(47338), m_off);
        top->addWidget(m_wave);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(47616), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("IDOK"));
    buttons->addButton(LoadString(47617), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("IDCANCEL"));
    // QDialog::accept is virtual, so this connection runs the override below with its checks, not
    // the base version directly.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

QLineEdit* CAddEventDlg::Edit(int id) const {
    switch (id) {
    case 1599:
        return m_title;
    case 1576:
        return m_priority;
    case 1595:
        return m_delay;
    case 1596:
        return m_repeat;
    case 1597:
        return m_on;
    case 1598:
        return m_off;
    default:
        return nullptr;
    }
}

void CAddEventDlg::showEvent(QShowEvent* event) {
    // A dialog gets a show event each time it is shown again; filling it again would overwrite
    // what the user has typed.
    if (!m_initialised) {
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CAddEventDlg::OnInitDialog() {
    m_initialised = true;
    m_event->clear();
    m_device->clear();
    for (const ListRow& row : m_logic.EventRows()) {
        m_event->addItem(row.text, row.data);
    }
    m_event->setCurrentIndex(m_logic.InitialEventRow());
    // The rows are kept in a variable because the initial index is looked up in the same list that
    // fills the combo, which keeps index and item in step.
    const std::vector<ListRow> devices = m_logic.DeviceRows(CurrentDeviceId());
    for (const ListRow& row : devices) {
        m_device->addItem(row.text, row.data);
    }
    m_device->setCurrentIndex(m_logic.InitialDeviceRow(devices));
    m_title->setText(m_strTitle);
    m_priority->setText(QString::number(m_logic.m_nInitPriority));
    if (m_logic.IsSignal()) {
        m_delay->setText(QString::number(m_logic.m_nInitDelay));
        m_repeat->setText(QString::number(m_logic.m_nInitRepeat));
        m_on->setText(QString::number(m_logic.m_nInitOn));
        m_off->setText(QString::number(m_logic.m_nInitOff));
    }
}

void CAddEventDlg::accept() {
    // accept() can be called without the dialog having been shown; filling it first makes Compose
    // work on the initial values, not on empty edits and combos.
    if (!m_initialised) {
        OnInitDialog();
    }
    CEventDialogLogic::Texts texts{m_priority->text(), {}, {}, {}, {}};
    if (m_logic.IsSignal()) {
        // The order here is priority, delay, on, off, repeat, unlike the form, where repeat comes
        // second. All are strings matched by position, so a swap would compile unnoticed.
        texts = {m_priority->text(), m_delay->text(), m_on->text(), m_off->text(), m_repeat->text()};
    }
    OutputEventRecord result{};
    // A combo with no current row yields an invalid QVariant, which toInt() turns into 0.
    const CEventDialogLogic::Refusal refusal =
        m_logic.Compose(m_device->currentData().toInt(), m_event->currentData().toInt(), texts, result);
    if (refusal.field != 0) {
        // The dialog stays open with the focus on the field that cannot hold the number.
        AfxMessageBox(refusal.message, MB_OK | MB_ICONWARNING);
        // The refusal names its field by control number; a number that Edit does not know gives
        // null, and then only the message is shown.
        if (QLineEdit* edit = Edit(refusal.field)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // Stored only after Compose has accepted the input, so a refused attempt leaves m_Result as it
    // was.
    m_Result = result;
    QDialog::accept();
}
