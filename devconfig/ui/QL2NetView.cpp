#include "devconfig/ui/QL2NetView.h"

#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "devconfig/ui/EmergencyIODlg.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "devconfig/ui/QL2InfoView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cstring>

namespace {

template <typename W> W* QL2NetNamed(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}

QLineEdit* QL2NetAddressEdit(QWidget* parent, int id) {
    auto* edit = QL2NetNamed(new QLineEdit(parent), id);
    SetAddressField(edit); // a refused character shows its sign
    return edit;
}

QLineEdit* QL2NetNumberEdit(QWidget* parent, int id) {
    auto* edit = QL2NetNamed(new QLineEdit(parent), id);
    SetDigitsField(edit, 10);
    return edit;
}

} // namespace

CQL2NetworkView::CQL2NetworkView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CQL2NetworkView"));
    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;

    auto* tcp = new QGroupBox(LoadString(49700), this);
    auto* tcpGrid = new QGridLayout(tcp);
    m_dhcp = QL2NetNamed(new QRadioButton(LoadString(49701), tcp), 1036);
    m_fixed = QL2NetNamed(new QRadioButton(LoadString(49702), tcp), 1037);
    auto* dhcpGroup = new QButtonGroup(this);
    dhcpGroup->addButton(m_dhcp, 0);
    dhcpGroup->addButton(m_fixed, 1);
    tcpGrid->addWidget(m_dhcp, 0, 0);
    tcpGrid->addWidget(m_fixed, 0, 1);
    m_ip = QL2NetAddressEdit(tcp, 1038);
    m_subnet = QL2NetAddressEdit(tcp, 1039);
    m_gateway = QL2NetAddressEdit(tcp, 1040);
    const std::pair<int, QLineEdit*> rows[] = {{49703, m_ip}, {49704, m_subnet}, {49705, m_gateway}};
    for (int i = 0; i < 3; ++i) {
        m_addressLabels[static_cast<size_t>(i)] =
            QL2NetNamed(new QLabel(LoadString(rows[i].first), tcp), 1411 + i);
        tcpGrid->addWidget(m_addressLabels[static_cast<size_t>(i)], i + 1, 0);
        tcpGrid->addWidget(rows[i].second, i + 1, 1);
    }
    m_port = QL2NetNumberEdit(tcp, 1012);
    m_port->setMaxLength(5);
    tcpGrid->addWidget(new QLabel(LoadString(49706), tcp), 4, 0);
    tcpGrid->addWidget(m_port, 4, 1);
    columns->addWidget(tcp);

    auto* server = new QGroupBox(LoadString(49707), this);
    auto* serverGrid = new QGridLayout(server);
    m_serverOn = QL2NetNamed(new QRadioButton(LoadString(49708), server), 1159);
    m_serverOff = QL2NetNamed(new QRadioButton(LoadString(49709), server), 1043);
    auto* serverGroup = new QButtonGroup(this);
    serverGroup->addButton(m_serverOn, 0);
    serverGroup->addButton(m_serverOff, 1);
    serverGrid->addWidget(m_serverOn, 0, 0);
    serverGrid->addWidget(m_serverOff, 0, 1);
    m_addressLabels[3] = QL2NetNamed(new QLabel(LoadString(49710), server), 1414);
    m_server = QL2NetAddressEdit(server, 1041);
    serverGrid->addWidget(m_addressLabels[3], 1, 0);
    serverGrid->addWidget(m_server, 1, 1);
    m_sync = QL2NetNamed(new QCheckBox(LoadString(49711), server), 1020);
    serverGrid->addWidget(m_sync, 2, 0, 1, 2);
    serverGrid->setRowStretch(3, 1);
    columns->addWidget(server);
    top->addLayout(columns);

    auto* rs485 = new QGroupBox(LoadString(49712), this);
    auto* rsGrid = new QGridLayout(rs485);
    m_mode = QL2NetNamed(new QComboBox(rs485), 1023);
    for (int code = 0; code < ql2net::kModeCount; ++code) {
        m_mode->addItem(LoadString(QL2NetModeTextId(code)), code);
    }
    m_rate = QL2NetNamed(new QComboBox(rs485), 1239);
    for (int code = 0; code < ql2net::kRateCount; ++code) {
        m_rate->addItem(LoadString(QL2NetRateTextId(code)), code);
    }
    rsGrid->addWidget(new QLabel(LoadString(49713), rs485), 0, 0);
    rsGrid->addWidget(m_mode, 0, 1);
    rsGrid->addWidget(new QLabel(LoadString(49714), rs485), 0, 2);
    rsGrid->addWidget(m_rate, 0, 3);
    m_slave = QL2NetNumberEdit(rs485, 1584);
    rsGrid->addWidget(new QLabel(LoadString(49715), rs485), 1, 0);
    rsGrid->addWidget(m_slave, 1, 1);
    auto* sioRow = new QHBoxLayout;
    for (int unit = 0; unit < 4; ++unit) {
        m_sio[static_cast<size_t>(unit)] =
            QL2NetNamed(new QCheckBox(LoadString(49717 + unit), rs485), 1016 + unit);
        sioRow->addWidget(m_sio[static_cast<size_t>(unit)]);
    }
    sioRow->addStretch(1);
    rsGrid->addLayout(sioRow, 2, 0, 1, 3);
    m_sioDefaults = QL2NetNamed(new QPushButton(LoadString(49716), rs485), 1021);
    rsGrid->addWidget(m_sioDefaults, 2, 3);
    rsGrid->setColumnStretch(4, 1);
    top->addWidget(rs485);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    m_rightButtons = {m_sioDefaults};

    connect(dhcpGroup, &QButtonGroup::idClicked, this, [this](int id) { m_logic.OnDhcpChanged(id); });
    connect(serverGroup, &QButtonGroup::idClicked, this, [this](int id) { m_logic.OnServerChanged(id); });
    for (QLineEdit* edit : {m_ip, m_subnet, m_gateway, m_server}) {
        connect(edit, &QLineEdit::textEdited, this, [this] { m_logic.OnAddressOrSyncChanged(); });
    }
    connect(m_sync, &QCheckBox::clicked, this, [this] { m_logic.OnAddressOrSyncChanged(); });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_filling) {
            m_logic.OnPortEdited(text);
        }
    });
    connect(m_mode, &QComboBox::activated, this,
            [this](int row) { m_logic.OnModeChanged(m_mode->itemData(row).toInt()); });
    for (int unit = 0; unit < 4; ++unit) {
        connect(m_sio[static_cast<size_t>(unit)], &QCheckBox::clicked, this,
                [this, unit](bool on) { m_logic.OnSioChanged(unit, on ? 1 : 0); });
    }
    connect(m_sioDefaults, &QPushButton::clicked, this, [this] { OnSioDefaults(); });

    m_logic.onEnable = [this](int enable) {
        m_enabled = enable != 0;
        EnableAll(enable);
        if (m_enabled) {
            ApplyRules();
        }
    };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { FromControls(); };
    m_logic.focusIp = [this] { m_ip->setFocus(); };
    m_logic.focusPort = [this] { m_port->setFocus(); };
    ToControls();
    EnableAll(0);
}

QLineEdit* CQL2NetworkView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QRadioButton* CQL2NetworkView::Radio(int id) const {
    return findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(id));
}

void CQL2NetworkView::ToControls() {
    m_filling = true;
    const QL2NetControls& c = m_logic.Controls();
    (c.dhcpRadio == 0 ? m_dhcp : m_fixed)->setChecked(true);
    (c.serverRadio == 0 ? m_serverOn : m_serverOff)->setChecked(true);
    m_ip->setText(c.ip);
    m_subnet->setText(c.subnet);
    m_gateway->setText(c.gateway);
    m_server->setText(c.server);
    m_port->setText(c.port);
    m_sync->setChecked(c.clockSync != 0);
    // A code the lists do not name is one more entry, "알 수 없음 (n)", carrying the reader's value.
    const auto select = [](QComboBox* box, int listed, int code, const QString& text) {
        while (box->count() > listed) {
            box->removeItem(listed);
        }
        if (code >= listed || code < 0) {
            box->addItem(text, code);
            box->setCurrentIndex(listed);
        } else {
            box->setCurrentIndex(code);
        }
    };
    select(m_mode, ql2net::kModeCount, c.mode, QL2NetModeText(c.mode));
    select(m_rate, ql2net::kRateCount, c.rate, QL2NetRateText(c.rate));
    for (size_t unit = 0; unit < 4; ++unit) {
        m_sio[unit]->setChecked(c.sio[unit] != 0);
    }
    m_slave->setText(c.slave);
    m_filling = false;
    if (m_enabled) {
        ApplyRules();
    }
}

void CQL2NetworkView::FromControls() {
    if (m_filling) {
        return;
    }
    QL2NetControls& c = m_logic.Controls();
    c.dhcpRadio = m_dhcp->isChecked() ? 0 : 1;
    c.serverRadio = m_serverOn->isChecked() ? 0 : 1;
    c.ip = m_ip->text();
    c.subnet = m_subnet->text();
    c.gateway = m_gateway->text();
    c.server = m_server->text();
    c.port = m_port->text();
    c.clockSync = m_sync->isChecked() ? 1 : 0;
    c.mode = m_mode->currentIndex() >= 0 ? m_mode->currentData().toInt() : 0;
    c.rate = m_rate->currentIndex() >= 0 ? m_rate->currentData().toInt() : 0;
    for (size_t unit = 0; unit < 4; ++unit) {
        c.sio[unit] = m_sio[unit]->isChecked() ? 1 : 0;
    }
    c.slave = m_slave->text();
}

void CQL2NetworkView::ApplyRules() {
    const QL2NetControls& c = m_logic.Controls();
    for (QWidget* w : std::initializer_list<QWidget*>{m_addressLabels[0], m_addressLabels[1],
                                                      m_addressLabels[2], m_ip, m_subnet, m_gateway}) {
        w->setEnabled(c.addressEnabled);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_addressLabels[3], m_server, m_sync}) {
        w->setEnabled(c.serverEnabled);
    }
    m_rate->setEnabled(c.rateEnabled);
    m_slave->setEnabled(c.slaveSioEnabled);
    for (QCheckBox* box : m_sio) {
        box->setEnabled(c.slaveSioEnabled);
    }
    m_sioDefaults->setEnabled(c.sioDefaultsEnabled && CConfigForm::CanManage());
}

void CQL2NetworkView::OnSioDefaults() {
    if (!CConfigForm::CanManage() || m_logic.Form().ReaderElement() == nullptr) {
        return;
    }
    const EmergencySource source =
        QL2EmergencySource(static_cast<uint32_t>(m_logic.Form().ReaderElement()->nDeviceID));
    if (!LoadEmergencyTable(source)) {
        return;
    }
    CEmergencyIODlg dialog(nullptr);
    std::memcpy(dialog.m_Table.data(), source.cachedTable, kEmergencyTableSize);
    if (dialog.exec() == QDialog::Accepted) {
        std::memcpy(source.cachedTable, dialog.m_Table.data(), kEmergencyTableSize);
    }
}

void InstallQL2NetworkView() {
    RegisterQL2Tab(kQL2NetworkTab, [](QWidget* parent) { return new CQL2NetworkView(parent); });
    // The door tab fills its form again after network settings were written (the RS-485 line decides
    // which readers and relays its lists offer).
    QL2DoorTabReloader() = [] {
        if (CQL2DoorSetupView* doors = CurrentQL2DoorSetupView()) {
            doors->LoadTimeSchedules();
        }
    };
}
