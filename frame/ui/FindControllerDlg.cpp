/*
 * Lets the user search for a controller over a serial port or TCP/IP, then name and store what was
 * found. The widgets and the members of m_logic hold the same values: ReadControls() copies them
 * into the logic, ShowMembers() copies them back, and each action reads first, lets the logic work
 * and shows the outcome. A search checks the typed address and numbers before anything is read. OK
 * stays disabled until the logic allows it after a search, and accept() stores the devices before
 * the dialog closes.
 */
#include "frame/ui/FindControllerDlg.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <arpa/inet.h>

namespace {
constexpr int kCaption = 67550;
constexpr int kSerialText = 67551;
constexpr int kTcpText = 67552;
constexpr int kPortNumberText = 67553;
constexpr int kBaudText = 67554;
constexpr int kAddressText = 67555;
constexpr int kTcpPortText = 67556;
constexpr int kIdText = 67557;
constexpr int kSearchText = 67558;
constexpr int kNameText = 67559;
constexpr int kReader1Text = 67560;
constexpr int kReader2Text = 67561;
constexpr int kOkText = 64022;
constexpr int kCancelText = 64023;
constexpr int kMaxNameLength = 255;
// Far more digits than 65535 needs, so that a number that is too long reaches the range check
// whole.
constexpr int kTypedDigits = 20;
constexpr uint64_t kHighest = 65535; // the TCP port and the controller ID

QLabel* Label(int id, QWidget* parent) {
    return new QLabel(LoadString(id), parent);
}
} // namespace

CFindControllerDlg::CFindControllerDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kCaption));
    m_serial = new QRadioButton(LoadString(kSerialText), this);
    m_tcp = new QRadioButton(LoadString(kTcpText), this);
    m_ports = new QComboBox(this);
    for (int i = 0; i < CFindController::PortTexts().size(); ++i) {
        // The item data is the list position plus one: the first entry carries 1. The logic is
        // given the zero-based position, not this value.
        m_ports->addItem(CFindController::PortTexts()[i], i + 1);
    }
    m_bauds = new QComboBox(this);
    m_bauds->addItems(CFindController::BaudTexts());
    m_address = new QLineEdit(this);
    SetAddressField(m_address);
    // Digits as typed: a number out of range is refused by name at the search, never cut.
    m_tcpPort = new QLineEdit(this);
    SetDigitsField(m_tcpPort, kTypedDigits);
    m_id = new QLineEdit(this);
    SetDigitsField(m_id, kTypedDigits);
    m_search = new QPushButton(LoadString(kSearchText), this);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(kMaxNameLength);
    m_reader1 = new QLineEdit(this);
    m_reader1->setReadOnly(true);
    m_reader2 = new QLineEdit(this);
    m_reader2->setReadOnly(true);
    m_ok = new QPushButton(LoadString(kOkText), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(LoadString(kCancelText), this);

    // Object names: the control ids (the tests and the end-to-end driver find them so).
    const std::pair<QWidget*, const char*> names[] = {
        {m_serial, "1235"},  {m_tcp, "1236"},     {m_ports, "1237"}, {m_bauds, "1239"},
        {m_address, "1038"}, {m_tcpPort, "1238"}, {m_id, "1268"},    {m_search, "1265"},
        {m_name, "1015"},    {m_ok, "1"},         {m_cancel, "2"},
    };
    for (const auto& [widget, name] : names) {
        widget->setObjectName(QLatin1String(name));
    }

    auto* link = new QGroupBox(this);
    auto* linkGrid = new QGridLayout(link);
    linkGrid->addWidget(m_serial, 0, 0);
    linkGrid->addWidget(Label(kPortNumberText, link), 0, 1);
    linkGrid->addWidget(m_ports, 0, 2);
    linkGrid->addWidget(Label(kBaudText, link), 0, 3);
    linkGrid->addWidget(m_bauds, 0, 4);
    linkGrid->addWidget(m_tcp, 1, 0);
    linkGrid->addWidget(Label(kAddressText, link), 1, 1);
    linkGrid->addWidget(m_address, 1, 2);
    linkGrid->addWidget(Label(kTcpPortText, link), 1, 3);
    linkGrid->addWidget(m_tcpPort, 1, 4);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(Label(kIdText, this));
    idRow->addWidget(m_id, 1);
    idRow->addWidget(m_search);
    auto* found = new QFormLayout;
    found->addRow(Label(kNameText, this), m_name);
    found->addRow(Label(kReader1Text, this), m_reader1);
    found->addRow(Label(kReader2Text, this), m_reader2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(link);
    layout->addLayout(idRow);
    layout->addLayout(found);
    layout->addLayout(buttons);

    // Both link buttons act on clicked, which setChecked() doesn't emit, so ShowMembers() can set
    // them without running these handlers. The controls are read before SetLink(), so that the
    // logic has what was typed so far, and the fields are enabled last because that depends on the
    // mode the logic then holds.
    connect(m_serial, &QRadioButton::clicked, this, [this] {
        ReadControls();
        m_logic.SetLink(0);
        EnableLinkControls();
    });
    connect(m_tcp, &QRadioButton::clicked, this, [this] {
        ReadControls();
        m_logic.SetLink(1);
        EnableLinkControls();
    });
    connect(m_search, &QPushButton::clicked, this, &CFindControllerDlg::OnFindDevices);
    connect(m_ok, &QPushButton::clicked, this, &CFindControllerDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CFindControllerDlg::reject);

    // InitDialog() must come first: the next two calls copy the logic's members into the controls
    // and enable fields by its mode. OK is off until a search turns it on.
    m_logic.InitDialog();
    ShowMembers();
    EnableLinkControls();
    m_ok->setEnabled(false);
}

// The conversions here report no errors: toInt() gives 0 for text it can't convert. The search and
// accept() therefore run NumbersInRange() before calling this.
void CFindControllerDlg::ReadControls() {
    m_logic.m_nLink = m_tcp->isChecked() ? 1 : 0;
    m_logic.m_nComPortIndex = m_ports->currentIndex();
    m_logic.m_nBaudIndex = m_bauds->currentIndex();
    m_logic.m_nIPAddr = inet_addr(m_address->text().toLatin1().constData());
    // inet_addr() reports bad text as INADDR_NONE, which is also the value of 255.255.255.255.
    // Both become 0, the value for no address, which ShowMembers() shows as an empty field.
    if (m_address->text().isEmpty() || m_logic.m_nIPAddr == INADDR_NONE) {
        m_logic.m_nIPAddr = 0;
    }
    m_logic.m_nTcpPort = m_tcpPort->text().toInt();
    m_logic.m_nControllerID = m_id->text().toInt();
    m_logic.m_strName = m_name->text();
}

void CFindControllerDlg::ShowMembers() {
    m_serial->setChecked(m_logic.m_nLink == 0);
    m_tcp->setChecked(m_logic.m_nLink == 1);
    m_ports->setCurrentIndex(m_logic.m_nComPortIndex);
    m_bauds->setCurrentIndex(m_logic.m_nBaudIndex);
    in_addr address{};
    address.s_addr = m_logic.m_nIPAddr;
    // The address is kept in network byte order, as inet_addr() gave it, so inet_ntoa() turns it
    // back into the same dotted text. That text lives in a static buffer, and the QString copies
    // it at once.
    m_address->setText(m_logic.m_nIPAddr == 0 ? QString() : QString::fromLatin1(inet_ntoa(address)));
    m_tcpPort->setText(QString::number(m_logic.m_nTcpPort));
    m_id->setText(QString::number(m_logic.m_nControllerID));
    m_name->setText(m_logic.m_strName);
    m_reader1->setText(m_logic.m_strReader1);
    m_reader2->setText(m_logic.m_strReader2);
}

// Goes by the logic's m_bSerialMode and not by the radio buttons, so call it after InitDialog() or
// SetLink().
void CFindControllerDlg::EnableLinkControls() {
    const bool serial = m_logic.m_bSerialMode == 1;
    m_ports->setEnabled(serial);
    m_bauds->setEnabled(serial);
    m_address->setEnabled(!serial);
    m_tcpPort->setEnabled(!serial);
}

// Stops at the first bad field, so the user sees one message at a time. A typed 70000 is above
// 65535: the message names the field, and its text is selected to be typed over.
bool CFindControllerDlg::NumbersInRange() {
    // The TCP port (TCP/IP only) and the controller ID: a number out of range is refused by name.
    const std::pair<QLineEdit*, int> fields[] = {{m_tcpPort, kTcpPortText}, {m_id, kIdText}};
    for (const auto& [edit, label] : fields) {
        // With the serial link the port field is disabled and the user couldn't correct it, so its
        // text must not block the search or OK.
        if (edit == m_tcpPort && !m_tcp->isChecked()) {
            continue;
        }
        if (!ParseNumberInRange(edit->text(), 0, kHighest)) {
            AfxMessageBox(NumberRangeMessage(LoadString(label), edit->text(), 0, kHighest),
                          MB_OK | MB_ICONWARNING);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    return true;
}

// Every check comes before ReadControls(), so refused input never reaches the logic's members. The
// address read here serves only as a check; ReadControls() converts the text again.
void CFindControllerDlg::OnFindDevices() {
    uint32_t address = 0;
    if (m_tcp->isChecked() && !ReadAddressField(m_address, LoadString(kAddressText), &address)) {
        return; // a wrong address is refused, never searched as another one
    }
    if (!NumbersInRange()) {
        return;
    }
    ReadControls();
    // The search waits for the controller in a device step; the wait cursor shows meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CFindController::SearchResult result = m_logic.FindDevices();
    // Override cursors form a stack, so the one set above is taken off here, ahead of the early
    // return below.
    QApplication::restoreOverrideCursor();
    // Without a controller ID the user is sent back to that field; OK and the other controls stay
    // as they were.
    if (result == CFindController::NoControllerId) {
        m_id->setFocus();
        return;
    }
    m_ok->setEnabled(m_logic.OkEnabled());
    // If the link could not be opened, the controls keep what was typed. After the other results
    // the logic's members, reader names included, are shown.
    if (result != CFindController::NotOpened) {
        ShowMembers();
    }
}

void CFindControllerDlg::accept() {
    // accept() is a public slot and can be called without the button, so the logic's OK state is
    // asked again. A refusal leaves the dialog open.
    if (!m_logic.OkEnabled() || !NumbersInRange()) {
        return;
    }
    // Read again, because the name may have been edited since the search; StoreDevices() must see
    // the final values.
    ReadControls();
    m_logic.StoreDevices();
    QDialog::accept();
}
