/*
 * Shows a reader's identity and network settings in a modal dialog and lets the user change the
 * network part. The widgets and the logic share one UdpNetworkControls record: TakeControls copies
 * the input into it, the logic works on it, and ShowControls copies it back and sets what is
 * enabled. The target has to be set before exec, because exec reads from the reader before the
 * window opens.
 */
#include "devconfig/ui/UdpNetworkDlg.h"

#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "platform/Prompter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Names a widget after its control ID, 1023 becoming "ctl1023", and returns it with its own type
// so that creation and naming fit in one expression. Edit, Check and Button find widgets by this
// name.
template <typename W> W* UdpNamed(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}

QLineEdit* UdpAddressEdit(int id, QWidget* parent) {
    auto* edit = UdpNamed(new QLineEdit(parent), id);
    SetAddressField(edit); // a refused character shows its sign; a wrong address is refused at "저장"
    return edit;
}

} // namespace

// Only builds and connects the widgets; the fields stay blank until OnInitDialog has run. There is
// no parent, so this is a top-level window.
CQLPlusNetworkDlg::CQLPlusNetworkDlg() : QDialog(nullptr) {
    setObjectName(QStringLiteral("CQLPlusNetworkDlg"));
    setWindowTitle(LoadString(69603));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    m_target = UdpNamed(new QLineEdit(this), 1023);
    m_target->setReadOnly(true);
    layout->addWidget(m_target);

    auto* info = new QGroupBox(LoadString(69612), this);
    auto* infoLayout = new QFormLayout(info);
    m_id = UdpNamed(new QLineEdit(info), 1015);
    m_mac = UdpNamed(new QLineEdit(info), 1016);
    m_id->setReadOnly(true);
    m_mac->setReadOnly(true);
    infoLayout->addRow(LoadString(69613), m_id);
    infoLayout->addRow(LoadString(69614), m_mac);
    auto* infoButtons = new QHBoxLayout;
    m_refreshInfo = UdpNamed(new QPushButton(LoadString(69615), info), 1025);
    m_restart = UdpNamed(new QPushButton(LoadString(69616), info), 1021);
    infoButtons->addStretch();
    infoButtons->addWidget(m_refreshInfo);
    infoButtons->addWidget(m_restart);
    infoLayout->addRow(infoButtons);
    layout->addWidget(info);

    auto* network = new QGroupBox(LoadString(69617), this);
    auto* netLayout = new QFormLayout(network);
    m_dhcp = UdpNamed(new QCheckBox(LoadString(69604), network), 1018);
    netLayout->addRow(m_dhcp);
    m_ip = UdpAddressEdit(1017, network);
    m_gateway = UdpAddressEdit(1040, network);
    m_subnet = UdpAddressEdit(1020, network);
    netLayout->addRow(LoadString(69605), m_ip);
    netLayout->addRow(LoadString(69606), m_gateway);
    netLayout->addRow(LoadString(69607), m_subnet);
    m_port = UdpNamed(new QLineEdit(network), 1012);
    SetDigitsField(m_port, 5);
    netLayout->addRow(LoadString(69609), m_port);
    m_useServer = UdpNamed(new QCheckBox(LoadString(69610), network), 1505);
    netLayout->addRow(m_useServer);
    m_server = UdpAddressEdit(1038, network);
    netLayout->addRow(LoadString(69608), m_server);
    m_clockSync = UdpNamed(new QCheckBox(LoadString(69611), network), 1063);
    netLayout->addRow(m_clockSync);
    auto* netButtons = new QHBoxLayout;
    m_save = UdpNamed(new QPushButton(LoadString(69618), network), 1026);
    m_refreshNetwork = UdpNamed(new QPushButton(LoadString(69615), network), 1005);
    netButtons->addStretch();
    netButtons->addWidget(m_save);
    netButtons->addWidget(m_refreshNetwork);
    netLayout->addRow(netButtons);
    layout->addWidget(network);

    auto* bottom = new QHBoxLayout;
    m_ok = UdpNamed(new QPushButton(LoadString(69619), this), 1);
    m_ok->setDefault(true);
    // What the last 새로 고침 or 저장 came to.
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    m_outcome->setWordWrap(true);
    bottom->addWidget(m_outcome, 1);
    bottom->addWidget(m_ok);
    layout->addLayout(bottom);

    // The logic knows no widgets, so it moves the focus to a field through these two callbacks.
    m_logic.focusIp = [this] { m_ip->setFocus(); };
    m_logic.focusPort = [this] { m_port->setFocus(); };
    // This click only closes the dialog and takes nothing from the widgets; input reaches the
    // logic's save through m_save.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_refreshInfo, &QPushButton::clicked, this, [this] {
        m_logic.OnRefreshSysInfo();
        ShowControls();
    });
    // There is no TakeControls here on purpose of the refresh: what was typed gives way to what
    // the record holds after the read.
    connect(m_refreshNetwork, &QPushButton::clicked, this, [this] {
        m_logic.OnRefreshNetwork();
        ShowControls();
    });
    connect(m_restart, &QPushButton::clicked, this, [this] { m_logic.OnRestart(); });
    // The input must be taken first, since the logic sees only the record. Afterwards just the
    // outcome text is updated, so the fields keep what the user typed even when the save did not
    // go through.
    connect(m_save, &QPushButton::clicked, this, [this] {
        TakeControls();
        m_logic.OnSave();
        m_outcome->setText(m_logic.Controls().outcome);
    });
    // Taking the input first keeps half-typed addresses, which ShowControls would otherwise
    // overwrite with older values. The clicked signal comes from the user and not from setChecked,
    // so ShowControls does not start this handler again.
    connect(m_dhcp, &QCheckBox::clicked, this, [this] {
        TakeControls();
        m_logic.OnDhcpChanged();
        ShowControls();
    });
    connect(m_useServer, &QCheckBox::clicked, this, [this] {
        TakeControls();
        m_logic.OnServerChanged();
        ShowControls();
    });
}

// Fills the widgets whether or not the reader answered, and returns the logic's answer for exec to
// decide on.
bool CQLPlusNetworkDlg::OnInitDialog() {
    const bool answered = m_logic.OnInitDialog();
    ShowControls();
    return answered;
}

// When the read fails the window never opens, and the caller gets Rejected just as if the user had
// closed it.
int CQLPlusNetworkDlg::exec() {
    if (!OnInitDialog()) {
        // A reader that answered neither read is named, instead of a dialog of blanks and ID 0.
        AfxMessageBox(m_logic.ReadFailedText(), MB_OK | MB_ICONERROR);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void CQLPlusNetworkDlg::ShowControls() {
    const UdpNetworkControls& c = m_logic.Controls();
    m_target->setText(c.target);
    // The number is shown only once the identity was read; otherwise the field is blank, so an
    // unread ID cannot pass for a real 0.
    m_id->setText(c.identityRead ? QString::number(c.id) : QString());
    m_mac->setText(c.mac);
    m_dhcp->setChecked(c.dhcp);
    m_ip->setText(c.ip);
    m_gateway->setText(c.gateway);
    m_subnet->setText(c.subnet);
    m_server->setText(c.server);
    m_port->setText(c.port);
    m_useServer->setChecked(c.useServer);
    m_clockSync->setChecked(c.clockSync);
    // A network block not read in this visit takes no input and offers no 저장: its blanks are not
    // the reader's values.
    for (QLineEdit* edit : {m_ip, m_gateway, m_subnet}) {
        // Both conditions must hold. With the block read but addressEnabled false, the three
        // address fields are off while the port, which depends on networkRead alone, stays open.
        edit->setEnabled(c.networkRead && c.addressEnabled);
    }
    // The clock sync box follows the server setting, so it is enabled and disabled together with
    // the server address.
    m_server->setEnabled(c.networkRead && c.serverEnabled);
    m_clockSync->setEnabled(c.networkRead && c.serverEnabled);
    m_dhcp->setEnabled(c.networkRead);
    m_port->setEnabled(c.networkRead);
    m_useServer->setEnabled(c.networkRead);
    m_save->setEnabled(c.networkRead);
    m_outcome->setText(c.outcome);
}

// Copies the raw text without checking it, from disabled fields as well. Target, ID and MAC are
// left out because they are read-only here. A new input field needs a line both here and in
// ShowControls, or its value is lost at the next exchange.
void CQLPlusNetworkDlg::TakeControls() {
    UdpNetworkControls& c = m_logic.Controls();
    c.dhcp = m_dhcp->isChecked();
    c.ip = m_ip->text();
    c.gateway = m_gateway->text();
    c.subnet = m_subnet->text();
    c.server = m_server->text();
    c.port = m_port->text();
    c.useServer = m_useServer->isChecked();
    c.clockSync = m_clockSync->isChecked();
}

// Searches only the line edits listed here, so a new field has to be added to the list to be
// found; an unknown ID gives null.
QLineEdit* CQLPlusNetworkDlg::Edit(int id) const {
    for (QLineEdit* e : {m_target, m_id, m_mac, m_ip, m_gateway, m_subnet, m_server, m_port}) {
        if (e->objectName() == QStringLiteral("ctl%1").arg(id)) {
            return e;
        }
    }
    return nullptr;
}

// A check box ID such as 1018 is found here and not through Edit, since each lookup covers one
// widget type.
QCheckBox* CQLPlusNetworkDlg::Check(int id) const {
    for (QCheckBox* c : {m_dhcp, m_useServer, m_clockSync}) {
        if (c->objectName() == QStringLiteral("ctl%1").arg(id)) {
            return c;
        }
    }
    return nullptr;
}

// Covers the dialog's five buttons, with the closing button under ID 1.
QPushButton* CQLPlusNetworkDlg::Button(int id) const {
    for (QPushButton* b : {m_refreshInfo, m_restart, m_save, m_refreshNetwork, m_ok}) {
        if (b->objectName() == QStringLiteral("ctl%1").arg(id)) {
            return b;
        }
    }
    return nullptr;
}

// Blocks until the dialog is closed. The result 1 means it was closed by accepting, not that
// settings were saved; 0 covers both a cancelled dialog and a reader that did not answer.
int RunQLPlusNetworkDlg(int udpHandle, uint32_t deviceId, uint32_t address) {
    CQLPlusNetworkDlg dialog;
    dialog.SetTarget(udpHandle, deviceId, address);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
