/*
 * Edits a terminal's network, server, wireless and serial settings, and one wireless preset at a
 * time in a dialog. The values live in the controls struct of m_logic. A user's change runs
 * through one wrapper: FromControls stores the widgets, a logic handler works out the
 * consequences, and ToControls shows the result and greys what does not apply. The dialog edits
 * its own copy of a preset, which OnWlanSettings writes back to the form's working block on
 * acceptance. The information view passes in the wireless flag through a hook, which decides the
 * network types on offer.
 */
#include "devconfig/ui/TalonisNetworkView.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/ui/InputFields.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ui/EmergencyIODlg.h"
#include "devconfig/ui/TalonisInfoView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Returns the widget it was given, so that creating and naming fit in one expression. An ID is
// unique within its window only: 1014 is the wireless button on the page and the key edit in the
// dialog.
template <class W> W* Named(W* widget, int id) {
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    return widget;
}

// Reads a text field of at most 32 bytes. A field filled to the last byte has no terminator, and
// strnlen then stops at 32 instead of running into the next field.
QString PresetText(const uint8_t* p, int offset) {
    const char* s = reinterpret_cast<const char*>(p + offset);
    return QString::fromUtf8(s, static_cast<int>(strnlen(s, 32)));
}

} // namespace

// Each pair is a value and the string ID of its text. The value becomes the item data, and the
// page selects and reads by that data, so the order of entries can change without changing what is
// stored.
QComboBox* CTalonisNetworkView::Combo(int id, const std::vector<std::pair<int, int>>& items) {
    auto* combo = Named(new QComboBox(this), id);
    for (auto [value, text] : items) {
        combo->addItem(LoadString(text), value);
    }
    return combo;
}

CTalonisNetworkView::CTalonisNetworkView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisNetworkView"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);

    auto* netBox = new QGroupBox(LoadString(47280), this);
    auto* net = new QFormLayout(netBox);
    // A first filling without the wireless type; SetNetworkTypes rebuilds the list later.
    m_type = Combo(1022, {{0, 10600}, {1, 10601}});
    net->addRow(LoadString(47281), m_type);
    m_dhcp = Named(new QRadioButton(LoadString(47282), this), 1036);
    m_fixed = Named(new QRadioButton(LoadString(47283), this), 1037);
    auto* dhcpRow = new QHBoxLayout;
    dhcpRow->addWidget(m_dhcp);
    dhcpRow->addWidget(m_fixed);
    net->addRow(dhcpRow);
    m_ip = Named(new QLineEdit(this), 1038);
    m_mask = Named(new QLineEdit(this), 1039);
    m_gateway = Named(new QLineEdit(this), 1040);
    m_port = Named(new QLineEdit(this), 1012);
    m_allowed = Combo(1025, {{1, 11230}, {4, 11231}, {8, 11232}, {16, 11233}});
    net->addRow(LoadString(47284), m_ip);
    net->addRow(LoadString(47285), m_mask);
    net->addRow(LoadString(47286), m_gateway);
    net->addRow(LoadString(47287), m_port);
    net->addRow(LoadString(47288), m_allowed);
    grid->addWidget(netBox, 0, 0);

    auto* serverBox = new QGroupBox(LoadString(47289), this);
    auto* server = new QFormLayout(serverBox);
    m_serverOn = Named(new QRadioButton(LoadString(47220), this), 1505);
    m_serverOff = Named(new QRadioButton(LoadString(47221), this), 1506);
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(m_serverOn);
    serverRow->addWidget(m_serverOff);
    server->addRow(serverRow);
    m_serverIp = Named(new QLineEdit(this), 1041);
    m_serverPort = Named(new QLineEdit(this), 1013);
    m_timeSync = Named(new QCheckBox(LoadString(47290), this), 1016);
    server->addRow(LoadString(47291), m_serverIp);
    server->addRow(LoadString(47292), m_serverPort);
    server->addRow(m_timeSync);
    grid->addWidget(serverBox, 1, 0);

    auto* wlanBox = new QGroupBox(LoadString(10602), this);
    auto* wlan = new QFormLayout(wlanBox);
    m_preset = Combo(1028, {{0, 10701}, {1, 10702}, {2, 10703}, {3, 10704}});
    m_presetName = Named(new QLineEdit(this), 1403);
    m_auth = Named(new QLineEdit(this), 1401);
    m_encryption = Named(new QLineEdit(this), 1400);
    m_essid = Named(new QLineEdit(this), 1402);
    // These four describe the chosen preset and cannot be typed into; changes go through the
    // dialog behind the button below.
    for (QLineEdit* e : {m_presetName, m_auth, m_encryption, m_essid}) {
        e->setReadOnly(true);
    }
    m_wlanButton = Named(new QPushButton(LoadString(47293), this), 1014);
    wlan->addRow(LoadString(47294), m_preset);
    wlan->addRow(LoadString(47295), m_presetName);
    wlan->addRow(LoadString(47296), m_auth);
    wlan->addRow(LoadString(47297), m_encryption);
    wlan->addRow(LoadString(47298), m_essid);
    wlan->addRow(m_wlanButton);
    grid->addWidget(wlanBox, 0, 1);

    auto* serialBox = new QGroupBox(LoadString(47299), this);
    auto* serial = new QFormLayout(serialBox);
    m_rs485Mode = Combo(1023, {{0, 11500}, {1, 11501}, {2, 11502}, {3, 11503}});
    m_rs485Speed =
        Combo(1239, {{115200, 20305}, {57600, 20304}, {38400, 20303}, {19200, 20302}, {9600, 20301}});
    m_rs232 = Combo(
        1024, {{135, 20300}, {115200, 20305}, {57600, 20304}, {38400, 20303}, {19200, 20302}, {9600, 20301}});
    m_slave = Named(new QLineEdit(this), 1584);
    serial->addRow(LoadString(47300), m_rs485Mode);
    serial->addRow(LoadString(47301), m_rs485Speed);
    serial->addRow(LoadString(47302), m_slave);
    auto* sioRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        // The IDs run on from 1017, so SIO3 is 1020.
        m_sio[static_cast<size_t>(i)] = Named(new QCheckBox(QStringLiteral("SIO%1").arg(i), this), 1017 + i);
        sioRow->addWidget(m_sio[static_cast<size_t>(i)]);
    }
    serial->addRow(sioRow);
    m_sioButton = Named(new QPushButton(LoadString(47303), this), 1021);
    serial->addRow(m_sioButton);
    serial->addRow(LoadString(47304), m_rs232);
    m_usbAllow = Named(new QRadioButton(LoadString(47305), this), 1463);
    m_usbLock = Named(new QRadioButton(LoadString(47306), this), 1464);
    auto* usbRow = new QHBoxLayout;
    usbRow->addWidget(m_usbAllow);
    usbRow->addWidget(m_usbLock);
    serial->addRow(usbRow);
    grid->addWidget(serialBox, 1, 1);
    // Radios of one choice exclude each other inside their own group.
    for (auto pair :
         {std::pair{m_dhcp, m_fixed}, std::pair{m_serverOn, m_serverOff}, std::pair{m_usbAllow, m_usbLock}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(pair.first);
        group->addButton(pair.second);
    }
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    m_rightButtons = {m_wlanButton, m_sioButton};

    NetworkControls& c = m_logic.Controls();
    // Wraps a handler for any of the signals below; the inner lambda takes whatever arguments a
    // signal has and drops them. FromControls must come before the handler, or the closing
    // ToControls would overwrite edits that were not stored yet. Changes that arrive while
    // ToControls fills the widgets are ignored.
    const auto changed = [this](auto&& handler) {
        return [this, handler](auto&&...) {
            if (m_filling) {
                return;
            }
            FromControls();
            handler();
            ToControls();
        };
    };
    connect(m_type, &QComboBox::activated, this,
            changed([this, &c] { m_logic.OnNetworkType(m_type->currentData().toInt()); }));
    // For the radio pairs 0 stands for the first button and 1 for the second, the same coding that
    // ToControls and FromControls use.
    connect(m_dhcp, &QRadioButton::clicked, this, changed([this] { m_logic.OnDhcp(0); }));
    connect(m_fixed, &QRadioButton::clicked, this, changed([this] { m_logic.OnDhcp(1); }));
    connect(m_serverOn, &QRadioButton::clicked, this, changed([this] { m_logic.OnServer(0); }));
    connect(m_serverOff, &QRadioButton::clicked, this, changed([this] { m_logic.OnServer(1); }));
    connect(m_rs485Mode, &QComboBox::activated, this,
            changed([this] { m_logic.OnRs485Mode(m_rs485Mode->currentData().toInt()); }));
    connect(m_preset, &QComboBox::activated, this,
            changed([this] { m_logic.OnPreset(m_preset->currentData().toInt()); }));
    for (int i = 0; i < 4; ++i) {
        connect(m_sio[static_cast<size_t>(i)], &QCheckBox::clicked, this,
                changed([this, i] { m_logic.OnSio(i, m_sio[static_cast<size_t>(i)]->isChecked() ? 1 : 0); }));
    }
    // For widgets whose change has no handler of its own in the logic.
    const auto store = changed([this] { m_logic.StoreControls(); });
    for (QComboBox* combo : {m_rs232, m_rs485Speed, m_allowed}) {
        connect(combo, &QComboBox::activated, this, store);
    }
    connect(m_timeSync, &QCheckBox::clicked, this, store);
    connect(m_usbAllow, &QRadioButton::clicked, this, store);
    connect(m_usbLock, &QRadioButton::clicked, this, store);
    for (QLineEdit* edit : {m_ip, m_mask, m_gateway, m_serverIp}) {
        SetAddressField(edit); // a refused character shows its sign; a wrong address is refused at "적용"
    }
    // Five digits are needed for the highest port, 65535, but they also admit 99999, so the length
    // does not replace the range check.
    for (QLineEdit* edit : {m_port, m_serverPort}) {
        SetDigitsField(edit, 5);
    }
    SetDigitsField(m_slave, 10);
    for (QLineEdit* edit : {m_ip, m_mask, m_gateway, m_serverIp, m_port, m_serverPort, m_slave}) {
        connect(edit, &QLineEdit::textEdited, this, store);
    }
    connect(m_wlanButton, &QPushButton::clicked, this, [this] { OnWlanSettings(); });
    connect(m_sioButton, &QPushButton::clicked, this, [this] { RunTerminalEmergencyIO(this); });
    (void)c;

    m_logic.onShow = [this] { ToControls(); };
    m_logic.onEnable = [this](int enable) {
        // EnableAll treats the page as a whole; ApplyEnabling then greys the groups that the
        // current settings rule out, so it has to come second.
        EnableAll(enable);
        if (enable) {
            ApplyEnabling();
        }
    };
    // The types must be in the list before ToControls can select one. The page then stays disabled
    // until the logic calls onEnable.
    SetNetworkTypes(0);
    m_logic.SetDefaults();
    ToControls();
    EnableAll(0);
}

// Called through the hook on a refresh of the information view. Clearing the list loses the
// selection and the first type becomes current, until the next ToControls selects the stored one.
// Neither step emits activated, so the stored type is not changed by the rebuild.
void CTalonisNetworkView::SetNetworkTypes(int wireless) {
    m_logic.SetNetworkTypes(wireless);
    m_type->clear();
    m_type->addItem(LoadString(10600), 0);
    m_type->addItem(LoadString(10601), 1);
    if (wireless) {
        m_type->addItem(LoadString(10602), 2);
    }
}

void CTalonisNetworkView::ToControls() {
    m_filling = true;
    const NetworkControls& c = m_logic.Controls();
    const auto select = [](QComboBox* combo, int value) {
        // A value without an entry leaves the selection as it was: type 2, for example, is not
        // found while the wireless entry is absent.
        const int at = combo->findData(value);
        if (at >= 0) {
            combo->setCurrentIndex(at);
        }
    };
    select(m_type, c.networkType);
    select(m_allowed, c.allowed);
    select(m_rs485Mode, c.rs485Mode);
    select(m_rs485Speed, c.rs485Speed);
    select(m_rs232, c.rs232);
    select(m_preset, c.preset);
    m_ip->setText(c.ip);
    m_mask->setText(c.mask);
    m_gateway->setText(c.gateway);
    m_serverIp->setText(c.serverIp);
    m_port->setText(c.port);
    m_serverPort->setText(c.serverPort);
    m_slave->setText(c.slaveId);
    (c.dhcpRadio == 0 ? m_dhcp : m_fixed)->setChecked(true);
    (c.serverRadio == 0 ? m_serverOn : m_serverOff)->setChecked(true);
    (c.usbRadio == 0 ? m_usbAllow : m_usbLock)->setChecked(true);
    m_timeSync->setChecked(c.timeSync != 0);
    for (size_t i = 0; i < 4; ++i) {
        m_sio[i]->setChecked(c.sio[i] != 0);
    }
    m_presetName->setText(c.presetName);
    m_auth->setText(c.authText);
    m_encryption->setText(c.encryptionText);
    m_essid->setText(c.essid);
    // The type combo doubles as the sign that the page is enabled, because ApplyEnabling does not
    // touch it. Without this test, showing values on a disabled page would switch single groups
    // back on.
    if (m_type->isEnabled()) {
        ApplyEnabling();
    }
    m_filling = false;
}

// Counterpart of ToControls; a field added to one has to be added to the other, or the next pass
// through the wrapper loses it. A combo without a selection has no data and is stored as 0.
void CTalonisNetworkView::FromControls() {
    NetworkControls& c = m_logic.Controls();
    c.networkType = m_type->currentData().toInt();
    c.allowed = m_allowed->currentData().toInt();
    c.rs485Mode = m_rs485Mode->currentData().toInt();
    c.rs485Speed = m_rs485Speed->currentData().toInt();
    c.rs232 = m_rs232->currentData().toInt();
    c.preset = m_preset->currentData().toInt();
    c.ip = m_ip->text();
    c.mask = m_mask->text();
    c.gateway = m_gateway->text();
    c.serverIp = m_serverIp->text();
    // The numbers as typed: one out of its range is refused, naming the field, at "적용".
    c.port = m_port->text();
    c.serverPort = m_serverPort->text();
    c.slaveId = m_slave->text();
    c.dhcpRadio = m_dhcp->isChecked() ? 0 : 1;
    c.serverRadio = m_serverOn->isChecked() ? 0 : 1;
    c.usbRadio = m_usbAllow->isChecked() ? 0 : 1;
    c.timeSync = m_timeSync->isChecked() ? 1 : 0;
    for (size_t i = 0; i < 4; ++i) {
        c.sio[i] = m_sio[i]->isChecked() ? 1 : 0;
    }
}

// Carries out the group flags the logic keeps in the controls struct; no rule about the settings
// is decided here. The two buttons also need the right to manage, so with wirelessGroup and
// wlanButton set but no such right the wireless button stays grey.
void CTalonisNetworkView::ApplyEnabling() {
    const NetworkControls& c = m_logic.Controls();
    const bool manage = CConfigForm::CanManage();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_preset, m_presetName, m_auth, m_encryption, m_essid}) {
        w->setEnabled(c.wirelessGroup);
    }
    m_wlanButton->setEnabled(c.wirelessGroup && c.wlanButton && manage);
    for (QWidget* w : std::initializer_list<QWidget*>{m_ip, m_mask, m_gateway}) {
        w->setEnabled(c.addressGroup);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_dhcp, m_fixed, m_port, m_serverOn, m_serverOff, m_allowed}) {
        w->setEnabled(c.tcpGroup);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_serverIp, m_serverPort, m_timeSync}) {
        w->setEnabled(c.serverGroup);
    }
    m_slave->setEnabled(c.slaveAndSio);
    for (QCheckBox* box : m_sio) {
        box->setEnabled(c.slaveAndSio);
    }
    m_rs485Speed->setEnabled(c.rs485SpeedEnabled);
    m_sioButton->setEnabled(c.sioDefaults && manage);
}

void CTalonisNetworkView::OnWlanSettings() {
    if (!CConfigForm::CanManage() || m_logic.Form().Element() == nullptr) {
        return;
    }
    // Brings the preset choice up to date before it is read on the next line.
    FromControls();
    const int preset = m_logic.Controls().preset;
    // Points into the form's working block at the chosen preset, not at a copy; the second memcpy
    // below is what changes the form.
    uint8_t* stored = m_logic.Form().Working(kNetWlan) + kWlanPresetOffset(preset);
    CWlanSettingDlg dialog(this);
    // The dialog gets its own copy, so leaving it without acceptance changes nothing in the form.
    std::memcpy(dialog.m_Preset.data(), stored, kWlanPresetSize);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The preset is the page's edit: the refresh shows it over what the store holds.
    std::memcpy(stored, dialog.m_Preset.data(), kWlanPresetSize);
    Refresh();
}

// Builds the fields without values. m_Preset must be filled before exec, which loads the fields
// from it.
CWlanSettingDlg::CWlanSettingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CWlanSettingDlg"));
    setWindowTitle(LoadString(47307));
    auto* form = new QFormLayout(this);
    m_name = Named(new QLineEdit(this), 1400);
    m_ssid = Named(new QLineEdit(this), 1402);
    m_auth = Named(new QComboBox(this), 1024);
    m_encryption = Named(new QComboBox(this), 1023);
    m_key = Named(new QLineEdit(this), 1014);
    m_confirm = Named(new QLineEdit(this), 1015);
    m_key->setEchoMode(QLineEdit::Password);
    m_confirm->setEchoMode(QLineEdit::Password);
    m_adhoc = Named(new QCheckBox(LoadString(47308), this), 1017);
    m_adhoc->hide();
    form->addRow(LoadString(47295), m_name);
    form->addRow(LoadString(47309), m_ssid);
    form->addRow(LoadString(47296), m_auth);
    form->addRow(LoadString(47310), m_encryption);
    form->addRow(LoadString(47311), m_key);
    form->addRow(LoadString(47312), m_confirm);
    form->addRow(m_adhoc);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = Named(buttons->addButton(LoadString(47313), QDialogButtonBox::AcceptRole), 1);
    Named(buttons->addButton(LoadString(47314), QDialogButtonBox::RejectRole), 2);
    ok->setDefault(true);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CWlanSettingDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CWlanSettingDlg::reject);
    for (int v : {2080, 2081, 2082}) {
        // The text IDs follow the values: 2080 takes 10800 and 2082 takes 10802.
        m_auth->addItem(LoadString(10800 + (v - 2080)), v);
    }
    connect(m_auth, &QComboBox::activated, this, [this] {
        // Another authentication allows other encryptions, so the list is rebuilt. The one asked
        // for is that of the stored preset, not the one selected last. The key fields are emptied,
        // so a key entered under the former choice is not carried over.
        FillEncryptions(static_cast<int>(ReadBlockField(m_Preset.data(), 38, 2, true)));
        m_key->clear();
        m_confirm->clear();
        EnableKeys();
    });
    connect(m_encryption, &QComboBox::activated, this, [this] { EnableKeys(); });
}

// Lists what the selected authentication allows, so m_auth must be set before the call. If keep is
// not among the entries, the first is selected.
void CWlanSettingDlg::FillEncryptions(int keep) {
    m_encryption->clear();
    for (int v : AllowedEncryptions(m_auth->currentData().toInt())) {
        // Value 2091 takes text 10401.
        m_encryption->addItem(LoadString(10400 + (v - 2090)), v);
    }
    const int at = m_encryption->findData(keep);
    m_encryption->setCurrentIndex(at < 0 ? 0 : at);
}

// The key is off for one pairing, 2080 with 2090. With 2080 and another encryption it can still be
// entered.
void CWlanSettingDlg::EnableKeys() {
    const bool open = m_auth->currentData().toInt() == 2080 && m_encryption->currentData().toInt() == 2090;
    m_key->setEnabled(!open);
    m_confirm->setEnabled(!open);
}

// Loads the fields from m_Preset on each run, so a caller that sets the preset and calls exec
// needs no call to Open.
int CWlanSettingDlg::exec() {
    Open();
    return QDialog::exec();
}

// Offsets used in the preset: name at 0, a 4-byte value at 32, authentication at 36, encryption at
// 38, network name at 44, and a key at 76 or 140.
void CWlanSettingDlg::Open() {
    const uint8_t* p = m_Preset.data();
    m_name->setText(PresetText(p, 0));
    m_ssid->setText(PresetText(p, 44));
    const int auth = static_cast<int>(ReadBlockField(p, 36, 2, true));
    const int enc = static_cast<int>(ReadBlockField(p, 38, 2, true));
    const int at = m_auth->findData(auth);
    m_auth->setCurrentIndex(at < 0 ? 0 : at);
    // Comes after the authentication is selected, because the list depends on it.
    FillEncryptions(enc);
    m_adhoc->setChecked(ReadBlockField(p, 32, 4, true) == 2061);
    // The stored encryption decides where the key lies: 2091 reads up to 32 bytes at 76, 2092 up
    // to 64 bytes at 140. With another value the key fields stay empty.
    const QString key =
        enc == 2091 ? PresetText(p, 76)
        : enc == 2092
            ? QString::fromUtf8(reinterpret_cast<const char*>(p + 140),
                                static_cast<int>(strnlen(reinterpret_cast<const char*>(p + 140), 64)))
            : QString();
    // Both fields get the same text, so a user who changes something else need not retype the key.
    m_key->setText(key);
    m_confirm->setText(key);
    EnableKeys();
}

// Composes into a zeroed local block, and m_Preset is replaced only when nothing was refused. A
// refusal shows its message and returns without calling the base accept, so the dialog stays open
// with the entries as typed.
void CWlanSettingDlg::accept() {
    WlanInput in{
        m_name->text(), m_ssid->text(),   m_auth->currentData().toInt(), m_encryption->currentData().toInt(),
        m_key->text(),  m_confirm->text()};
    std::array<uint8_t, kWlanPresetSize> preset{};
    const int refused = ComposeWlanPreset(in, preset.data());
    if (refused != 0) {
        m_key->setFocus();
        ShowStatusMessageById(refused, 2000);
        return;
    }
    if (in.encryption == 2090) {
        // The key was copied into the input before, so emptying the fields here does not alter the
        // composed preset.
        m_key->clear();
        m_confirm->clear();
    }
    m_Preset = preset;
    QDialog::accept();
}

void InstallTalonisNetworkView() {
    RegisterTalonisTab(1, [](QWidget* parent) { return new CTalonisNetworkView(parent); });
    // The information view knows its pages by their base class. The cast gives null for a page of
    // another type, which is then left alone. Installing again replaces the hook and does not add
    // a second one.
    CTalonisInfoView::NetworkTypesHook() = [](CTalonisTabView* page, int wireless) {
        if (auto* network = qobject_cast<CTalonisNetworkView*>(page)) {
            network->SetNetworkTypes(wireless);
        }
    };
}
