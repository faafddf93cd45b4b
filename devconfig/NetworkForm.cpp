/*
 * Moves a terminal's network settings between four working blocks (IP, wireless, serial, USB) and
 * the page's control values, and writes them to terminals. ShowConfig decodes the blocks into m_c;
 * the control handlers change m_c, apply the enabling rules and let StoreControls encode it back.
 * An apply goes through CheckAddress, then StageOne for IP, wireless and USB, then AskSpeeds,
 * StageTwo and AfterStageTwo for serial. m_answer carries the speed question's answer from
 * AskSpeeds to AfterStageTwo, which may have to reopen a serial link at its new speed. The
 * element's nBaudRate1 and nBaudRate2 hold the speeds that new ones are compared with.
 */
#include "devconfig/NetworkForm.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/TargetBlock.h"
#include "frame/DeviceRegistry.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

#include <cstring>

namespace {

// Width in bytes of a text in these blocks. The IP block's addresses follow one another at this
// distance: 12, 44, 76, 108.
constexpr int kTextField = 32;

QString TextAt(const uint8_t* block, int offset) {
    const char* start = reinterpret_cast<const char*>(block + offset);
    // The search stops at the field's width, because a text that fills all 32 bytes has no
    // terminating zero and the next field follows directly.
    const void* zero = std::memchr(start, '\0', kTextField);
    const int length =
        zero == nullptr ? kTextField : static_cast<int>(static_cast<const char*>(zero) - start);
    return QString::fromLatin1(start, length);
}

void PutText(uint8_t* block, int offset, const QString& text, int room = kTextField) {
    // The whole field is cleared first, so that a shorter text leaves no tail of the longer one
    // before it. A text of exactly `room` bytes is stored without a terminating zero, which TextAt
    // allows for.
    std::memset(block + offset, 0, static_cast<size_t>(room));
    const QByteArray bytes = text.toUtf8().left(room);
    std::memcpy(block + offset, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Signed view of a 4-byte word. Unsigned fields need a cast back to uint32_t when shown: a slave
// number of 4294967295 is read here as -1, and the cast in ShowConfig restores it.
int32_t Int(const uint8_t* b, int offset) {
    return static_cast<int32_t>(ReadBlockField(b, offset, 4, true));
}
void SetInt(uint8_t* b, int offset, int64_t v) {
    WriteBlockField(b, offset, 4, v);
}

constexpr int kIpAddressLabel = 47284;     // "IP 주소"
constexpr int kMaskLabel = 47285;          // "서브넷마스크"
constexpr int kGatewayLabel = 47286;       // "게이트웨이"
constexpr int kServerAddressLabel = 47291; // "서버 IP 주소"
constexpr int kPortLabel = 47287;          // "포트"
constexpr int kServerPortLabel = 47292;    // "서버 포트"
constexpr int kSlaveLabel = 47302;         // "슬레이브 장치"

// The ranges of the number fields.
constexpr uint64_t kPortLow = 1, kPortHigh = 65535;
constexpr uint64_t kServerPortHigh = 65535;
constexpr uint64_t kSlaveHigh = UINT32_MAX;

// A number field's value into the block when it is a number within its range; otherwise the block
// keeps what it holds (the check before "적용" names the field).
void SetTypedInt(uint8_t* block, int offset, const QString& text, uint64_t low, uint64_t high) {
    // With the port range 1 to 65535, "1470" is written, while "70000" or an empty text leaves the
    // word as it was. Handlers can therefore store half-typed input without spoiling the block.
    uint64_t value = 0;
    if (ParseNumberInRange(text, low, high, &value)) {
        WriteBlockField(block, offset, 4, static_cast<int64_t>(value));
    }
}

// A dotted address as the address control keeps it ("%d.%d.%d.%d"; empty or bad parts are 0).
QString Dotted(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        out << QString::number(i < parts.size() ? parts[i].trimmed().toInt() & 0xFF : 0);
    }
    return out.join(QLatin1Char('.'));
}

} // namespace

// Two authentications fix the encryption; other values leave a choice of two. ComposeWlanPreset
// does not check the pair, so a caller has to pick the encryption from this list.
std::vector<int> AllowedEncryptions(int authentication) {
    switch (authentication) {
    case 2081:
        return {2091};
    case 2082:
        return {2092};
    default:
        return {2090, 2091};
    }
}

// Key lengths are counted in UTF-8 bytes, not characters. The preset is usable only when 0 comes
// back: 11000 leaves it untouched, but 11001 and 11002 return after it has been cleared and partly
// filled.
int ComposeWlanPreset(const WlanInput& in, uint8_t* preset) {
    if (in.key != in.keyConfirm) {
        return 11000;
    }
    // Clearing everything keeps an earlier key from surviving in an area the new encryption does
    // not use: 2091 fills the key at 76, 2092 the one at 140, and 2090 neither.
    std::memset(preset, 0, kWlanPresetSize);
    PutText(preset, 0, in.name);
    PutText(preset, 44, in.ssid);
    WriteBlockField(preset, 36, 2, in.authentication);
    WriteBlockField(preset, 38, 2, in.encryption);
    const QByteArray key = in.key.toUtf8();
    if (in.encryption == 2091) {
        int form = 0;
        // The length decides the key's form. "hello" (5 bytes) is taken as it stands, form 2100;
        // "0123456789" (10 bytes) has to be hexadecimal digits, form 2101. A 10-byte key
        // containing "g" is refused, as is a length other than 5, 10, 13 or 26.
        if (key.size() == 5 || key.size() == 13) {
            form = 2100;
        } else if (key.size() == 10 || key.size() == 26) {
            form = 2101;
            for (char ch : key.toLower()) {
                if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
                    return 11001;
                }
            }
        } else {
            return 11001;
        }
        SetInt(preset, 40, form);
        std::memcpy(preset + 76, key.constData(), static_cast<size_t>(std::min<qsizetype>(key.size(), 32)));
    } else if (in.encryption == 2092) {
        // The upper limit of 63 also keeps the copy inside the preset: from offset 140 it ends at
        // byte 202 at the latest, so the last of the 204 bytes stays zero and terminates the key.
        if (key.size() < 8 || key.size() > 63) {
            return 11002;
        }
        std::memcpy(preset + 140, key.constData(), static_cast<size_t>(key.size()));
    }
    SetInt(preset, 32, 2060);
    return 0;
}

// m_form starts with an empty plan and gets the real one at the end of the body. The plan's
// callbacks capture `this`, so they stay tied to this very object; a copied CNetworkForm would
// still call into the first one.
CNetworkForm::CNetworkForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    // The areas are listed in the order of NetworkArea, whose values are passed to Working() as
    // indexes. A new area needs the same position in both.
    plan.areas = {
        {TQ_CONFIG_IP,
         kNetworkBlockSize,
         0,
         kNetworkBlockSize,
         [](CTalonisConfig& e) { return e.network.data(); },
         {&CTalonisConfig::bNetworkLoaded}},
        {TQ_CONFIG_WLAN,
         kWirelessBlockSize,
         0,
         kWirelessBlockSize,
         [](CTalonisConfig& e) { return e.wireless.data(); },
         {&CTalonisConfig::bWirelessLoaded}},
        {TQ_CONFIG_SERIAL,
         kSerialBlockSize,
         0,
         kSerialBlockSize,
         [](CTalonisConfig& e) { return e.serial.data(); },
         {&CTalonisConfig::bSerialLoaded}},
        {TQ_CONFIG_USB,
         kUsbBlockSize,
         0,
         kUsbBlockSize,
         [](CTalonisConfig& e) { return e.usb.data(); },
         {&CTalonisConfig::bUsbLoaded}},
    };
    plan.writing.checkBeforeTraffic = [this](CConfigForm&) { return CheckAddress(); };
    plan.others.preMessageId = 40206;
    // Serial goes in the last stage, because a changed speed can end the link in use; by then the
    // other three blocks have been sent over the old one.
    plan.writing.writeStages = {
        {nullptr, [this](CConfigForm& f, int h) { return StageOne(f, h); }, nullptr},
        {[this](CConfigForm& f) { AskSpeeds(f); }, [this](CConfigForm& f, int h) { return StageTwo(f, h); },
         [this](CConfigForm& f, bool written) { AfterStageTwo(f, written); }},
    };
    // "다시 가져오기" also has the input and output blocks read again (the emergency table is there).
    plan.reading.beforeReadAgain = [](CConfigForm& f) {
        if (f.Element() != nullptr) {
            f.Element()->bInputLoaded.Clear();
            f.Element()->bOutputLoaded.Clear();
        }
    };
    plan.writing.afterApply = [](CConfigForm&, bool) {
        if (DevConfigHooks().doorListChanged) {
            DevConfigHooks().doorListChanged();
        }
    };
    plan.others.afterApplyToOthers = [](CConfigForm&) {
        if (DevConfigHooks().doorListChanged) {
            DevConfigHooks().doorListChanged();
        }
    };
    // The cached line speeds follow what the terminal said.
    plan.reading.afterRead = [](CConfigForm& f) {
        // AskSpeeds and AfterStageTwo compare the page's speeds with these two, 1 for RS-232 and 2
        // for RS-485, to tell whether a speed was changed.
        f.Element()->nBaudRate1 = Int(f.Working(kNetSerial), kSerial232Speed);
        f.Element()->nBaudRate2 = Int(f.Working(kNetSerial), kSerial485Speed);
    };
    m_form = CConfigForm(plan, this);
}

void CNetworkForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

// Touches the controls, not the blocks. ShowConfig calls it first, so a stored value that matches
// no list entry leaves the default set here.
void CNetworkForm::SetDefaults() {
    m_c.rs232 = kSpeedUnused;
    m_c.rs485Mode = 0;
    m_c.networkType = 0;
    m_c.usbRadio = 1;
    m_c.dhcpRadio = 0;
    m_c.serverRadio = 1;
    m_c.allowed = 4;
    m_c.rs485Speed = 115200;
    m_c.sio = {};
    m_c.slaveId = QStringLiteral("0");
}

// Shows the preset named by the first word of the wireless block. The texts are cleared before the
// wireless test, so a terminal without wireless shows none of the previous one's.
void CNetworkForm::ShowPreset() {
    m_c.presetName.clear();
    m_c.authText.clear();
    m_c.encryptionText.clear();
    m_c.essid.clear();
    m_c.wlanButton = false;
    if (!m_wireless) {
        return;
    }
    uint8_t* wlan = m_form.Working(kNetWlan);
    const int active = Int(wlan, 0);
    // The block holds presets 0 to 3, and another number shows preset 0. The range check also
    // keeps the offset inside the block: preset 3 starts at 4 + 3 * 204 = 616.
    m_c.preset = active >= 0 && active <= 3 ? active : 0;
    uint8_t* p = wlan + kWlanPresetOffset(m_c.preset);
    const int kind = Int(p, 32);
    if (kind < 2060 || kind > 2061) {
        // This changes the working block, not just the display: a word other than 2060 or 2061
        // becomes 2060 and goes out with the next write.
        SetInt(p, 32, 2060);
    }
    const int auth = static_cast<int>(ReadBlockField(p, 36, 2, true));
    const int enc = static_cast<int>(ReadBlockField(p, 38, 2, true));
    m_c.presetName = TextAt(p, 0);
    // The text ids run parallel to the stored values: authentication 2081 gives 10801, encryption
    // 2092 gives 10402. Values outside the range use the first text.
    m_c.authText = LoadString(auth >= 2080 && auth <= 2082 ? 10800 + (auth - 2080) : 10800);
    m_c.encryptionText = LoadString(enc >= 2090 && enc <= 2092 ? 10400 + (enc - 2090) : 10400);
    m_c.essid = TextAt(p, 44);
    m_c.wlanButton = true;
}

// Every control has to be filled before the handlers at the end run, because they call
// StoreControls, which writes all of m_c back. A control not yet loaded by then would put its
// default into the working block.
void CNetworkForm::ShowConfig() {
    SetDefaults();
    m_c.preset = 0;
    const uint8_t* ip = m_form.Working(kNetIp);
    const uint8_t* serial = m_form.Working(kNetSerial);
    m_c.networkType = Int(ip, kIpTypeOffset);
    if (m_c.networkType == 2 && !m_wireless) {
        m_c.networkType = 0; // not in the list: nothing selected, the default stays
    }
    ShowPreset();
    m_c.ip = TextAt(ip, kIpAddressOffset);
    m_c.mask = TextAt(ip, kIpMaskOffset);
    m_c.gateway = TextAt(ip, kIpGatewayOffset);
    m_c.serverIp = TextAt(ip, kIpServerOffset);
    m_c.port = QString::number(static_cast<uint32_t>(Int(ip, kIpPortOffset)));
    // The radios count the other way round from the block: position 0 means on. DHCP needs the
    // byte to be exactly 1, while the server, time and USB bytes count as on for anything but 0.
    m_c.dhcpRadio = ip[kIpDhcpOffset] == 1 ? 0 : 1;
    m_c.serverRadio = ip[kIpServerUseOffset] != 0 ? 0 : 1;
    m_c.serverPort = QString::number(static_cast<uint32_t>(Int(ip, kIpServerPortOffset)));
    m_c.timeSync = ip[kIpTimeSyncOffset] != 0 ? 1 : 0;
    for (int v : {1, 4, 8, 16}) {
        if (Int(ip, kIpAllowedOffset) == v) {
            m_c.allowed = v;
        }
    }
    m_c.usbRadio = m_form.Working(kNetUsb)[0] != 0 ? 0 : 1;
    // Only a speed in the list is taken over. With 4800 in the block, the control keeps
    // kSpeedUnused from SetDefaults.
    for (int v : {kSpeedUnused, 115200, 57600, 38400, 19200, 9600}) {
        if (Int(serial, kSerial232Speed) == v) {
            m_c.rs232 = v;
        }
    }
    for (int v : {115200, 57600, 38400, 19200, 9600}) {
        if (Int(serial, kSerial485Speed) == v) {
            m_c.rs485Speed = v;
        }
    }
    const int net = Int(serial, kSerialNetwork);
    const int role = Int(serial, kSerialRole);
    // The mode is not stored as such but worked out from speed, network flag and role, the reverse
    // of the tables in StoreControls. The unused speed is tested first, since mode 0 stores
    // network flag 0 just as mode 3 does and would otherwise show as a PC connection. A
    // combination that fits no branch stays at 0.
    if (Int(serial, kSerial485Speed) == kSpeedUnused) {
        m_c.rs485Mode = 0;
    } else if (role == 1 && net == 1) {
        m_c.rs485Mode = 1;
    } else if (role == 2 && net == 1) {
        m_c.rs485Mode = 2;
    } else if (net == 0) {
        m_c.rs485Mode = 3;
    }
    for (int i = 0; i < 4; ++i) {
        m_c.sio[static_cast<size_t>(i)] = serial[kSerialSio + i] != 0 ? 1 : 0;
    }
    m_c.slaveId = QString::number(static_cast<uint32_t>(Int(serial, kSerialSlave)));
    m_c.slaveAndSio = m_c.rs485Mode == 1;
    m_c.rs485SpeedEnabled = m_c.rs485Mode == 3;
    UpdateSioDefaults();
    OnNetworkType(m_c.networkType);
    OnDhcp(m_c.dhcpRadio);
    if (onShow) {
        onShow();
    }
}

// The defaults need at least one SIO unit ticked, the host role on a used RS-485 line, and
// management rights. The role comes from the working block, so a caller that has changed controls
// must run StoreControls first, as OnSio does.
void CNetworkForm::UpdateSioDefaults() {
    const CTalonisConfig* e = m_form.Element();
    bool host = false;
    if (e != nullptr) {
        // The serial settings as the page holds them, its unapplied edits included.
        const uint8_t* s = m_form.Working(kNetSerial);
        host = Int(s, kSerialNetwork) != 0 && Int(s, kSerialRole) == 1 &&
               Int(s, kSerial485Speed) != kSpeedUnused;
    }
    const bool anySio = m_c.sio[0] || m_c.sio[1] || m_c.sio[2] || m_c.sio[3];
    m_c.sioDefaults = anySio && host && CConfigForm::CanManage();
}

// Type 0 closes all four groups, whatever the radios say. Otherwise the port group is open, the
// address group follows the fixed-address radio and the server group the "use" radio.
void CNetworkForm::ApplyGroups() {
    if (m_c.networkType == 0) {
        m_c.wirelessGroup = m_c.addressGroup = m_c.tcpGroup = m_c.serverGroup = false;
        return;
    }
    m_c.wirelessGroup = m_c.networkType == 2;
    m_c.tcpGroup = true;
    m_c.addressGroup = m_c.dhcpRadio == 1;
    if (m_c.addressGroup) {
        m_c.mask = QStringLiteral("255.255.255.0");
    }
    m_c.serverGroup = m_c.serverRadio == 0;
}

void CNetworkForm::OnNetworkType(int type) {
    m_c.networkType = type;
    ApplyGroups();
    StoreControls();
}

void CNetworkForm::OnDhcp(int radio) {
    m_c.dhcpRadio = radio;
    ApplyGroups();
    StoreControls();
}

void CNetworkForm::OnServer(int radio) {
    // Compares with the old radio, so it has to stand before the assignment below. Time sync is
    // switched on at the change from "not used" to "use"; choosing "use" again keeps what the
    // administrator set.
    if (radio == 0 && m_c.serverRadio == 1) {
        m_c.timeSync = 1;
    }
    m_c.serverRadio = radio;
    ApplyGroups();
    StoreControls();
}

void CNetworkForm::OnRs485Mode(int mode) {
    m_c.rs485Mode = mode;
    if (mode != 3) {
        // The speed can be chosen in mode 3 alone. Going back to 115200 here keeps the control in
        // line with what StoreControls writes for modes 1 and 2.
        m_c.rs485Speed = 115200;
    }
    m_c.rs485SpeedEnabled = mode == 3;
    m_c.slaveAndSio = mode == 1;
    StoreControls();
}

void CNetworkForm::OnSio(int unit, int checked) {
    m_c.sio[static_cast<size_t>(unit)] = checked ? 1 : 0;
    // Stored first, because UpdateSioDefaults takes the host role from the working block.
    StoreControls();
    UpdateSioDefaults();
}

void CNetworkForm::OnPreset(int preset) {
    // The number goes into the block first, as ShowPreset picks the preset from there. ShowPreset
    // turns a number outside 0 to 3 into 0, and StoreControls then writes that corrected value.
    SetInt(m_form.Working(kNetWlan), 0, preset);
    ShowPreset();
    StoreControls();
}

// Encodes all controls into the four working blocks; nothing is sent. Number fields that do not
// parse or are out of range leave their word alone, so CheckAddress must run before a write to
// catch them.
void CNetworkForm::StoreControls() {
    uint8_t* ip = m_form.Working(kNetIp);
    uint8_t* wlan = m_form.Working(kNetWlan);
    uint8_t* serial = m_form.Working(kNetSerial);
    SetInt(ip, kIpTypeOffset, m_c.networkType);
    ip[kIpDhcpOffset] = m_c.dhcpRadio == 0 ? 1 : 0;
    SetTypedInt(ip, kIpPortOffset, m_c.port, kPortLow, kPortHigh);
    PutText(ip, kIpAddressOffset, Dotted(m_c.ip));
    PutText(ip, kIpGatewayOffset, Dotted(m_c.gateway));
    PutText(ip, kIpMaskOffset, Dotted(m_c.mask));
    PutText(ip, kIpServerOffset, Dotted(m_c.serverIp));
    SetInt(ip, kIpAllowedOffset, m_c.allowed);
    ip[kIpServerUseOffset] = m_c.serverRadio == 0 ? 1 : 0;
    SetTypedInt(ip, kIpServerPortOffset, m_c.serverPort, 0, kServerPortHigh);
    ip[kIpTimeSyncOffset] = m_c.timeSync ? 1 : 0;
    if (m_wireless) {
        SetInt(wlan, 0, m_c.preset);
    }
    SetInt(serial, kSerial232Speed, m_c.rs232);
    // RS-485 has no switch of its own: mode 0 is stored as the speed kSpeedUnused, which
    // ShowConfig reads back as "none". Modes 1 and 2 get a fixed 115200, mode 3 the chosen speed.
    switch (m_c.rs485Mode) {
    case 0:
        SetInt(serial, kSerial485Speed, kSpeedUnused);
        m_c.slaveId = QStringLiteral("0");
        break;
    case 3:
        SetInt(serial, kSerial485Speed, m_c.rs485Speed);
        break;
    default:
        SetInt(serial, kSerial485Speed, 115200);
        break;
    }
    for (int i = 0; i < 4; ++i) {
        serial[kSerialSio + i] = m_c.sio[static_cast<size_t>(i)] ? 1 : 0;
    }
    // Indexed by mode. Host (1) stores flag 1 and role 1, slave (2) flag 1 and role 2. Mode 3 has
    // the host's role but flag 0, and that flag is what tells the two apart when read back. The
    // mask keeps the index within the four entries.
    static constexpr int kFlag[4] = {0, 1, 1, 0};
    static constexpr int kRole[4] = {0, 1, 2, 1};
    SetInt(serial, kSerialNetwork, kFlag[m_c.rs485Mode & 3]);
    SetInt(serial, kSerialRole, kRole[m_c.rs485Mode & 3]);
    if (m_c.rs485Mode == 3) {
        m_c.slaveId = QStringLiteral("0");
    }
    SetTypedInt(serial, kSerialSlave, m_c.slaveId, 0, kSlaveHigh);
    m_form.Working(kNetUsb)[0] = m_c.usbRadio == 0 ? 1 : 0;
}

int CNetworkForm::CheckAddress() {
    // A wrong address is refused as typed, never written as another one.
    const QString bad = FirstBadAddressMessage({{LoadString(kIpAddressLabel), m_c.ip},
                                                {LoadString(kMaskLabel), m_c.mask},
                                                {LoadString(kGatewayLabel), m_c.gateway},
                                                {LoadString(kServerAddressLabel), m_c.serverIp}});
    if (!bad.isEmpty()) {
        AfxMessageBox(bad, MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (m_c.dhcpRadio == 1 && Dotted(m_c.ip) == QStringLiteral("0.0.0.0")) {
        AfxMessageBox(40217, MB_OK);
        return 0;
    }
    // A number out of its range is refused as typed, never replaced by the one the block held. Only
    // the fields the administrator can edit count: a disabled one shows what the terminal holds.
    std::vector<NumberField> fields;
    if (m_c.tcpGroup) {
        fields.push_back({LoadString(kPortLabel), m_c.port, kPortLow, kPortHigh});
    }
    if (m_c.serverGroup) {
        fields.push_back({LoadString(kServerPortLabel), m_c.serverPort, 0, kServerPortHigh});
    }
    if (m_c.slaveAndSio) {
        fields.push_back({LoadString(kSlaveLabel), m_c.slaveId, 0, kSlaveHigh});
    }
    const QString outOfRange = FirstNumberOutOfRangeMessage(fields);
    if (!outOfRange.isEmpty()) {
        AfxMessageBox(outOfRange, MB_OK | MB_ICONWARNING);
        return 0;
    }
    return 1;
}

// Returns 0, or the first failing call's code, after which nothing more of the stage is sent. The
// IP block is merged in a copy, so the page's working block keeps what the administrator entered.
int CNetworkForm::StageOne(CConfigForm& form, int handle) {
    std::vector<uint8_t> ip(form.WorkingBlock(kNetIp));
    if (CurrentDeviceId() == form.SourceDeviceId()) {
        // The page's own terminal: the IP block as it holds it now, read whole, with only the fields
        // the user changed. An address counts as changed when the address it shows differs (the
        // page writes every address dotted, which is no edit of its own).
        WholeBlock own;
        const WholeBlock* now = form.WriteTimeRead(TQ_CONFIG_IP);
        // A block already read for this write is used again; the terminal is asked only when there
        // is none. If that read fails, the stage ends with nothing written.
        if (now == nullptr) {
            if (const int rc = ReadWholeBlock(handle, TQ_CONFIG_IP, own); rc != 0) {
                form.NoteFailedBlock(TQ_CONFIG_IP);
                form.NoteFailedRead();
                return rc;
            }
            now = &own;
        }
        const uint8_t* shown = form.Shown(kNetIp);
        std::vector<uint8_t> out = now->bytes();
        // Copies one field from the page over the terminal's current bytes. If only the port was
        // edited, bytes 8 to 11 come from the page and the rest stays as the terminal has it,
        // including changes made elsewhere since the page was shown.
        const auto take = [&](int offset, int width) {
            std::memcpy(out.data() + offset, ip.data() + offset, static_cast<size_t>(width));
        };
        for (int offset : {kIpAddressOffset, kIpGatewayOffset, kIpMaskOffset, kIpServerOffset}) {
            if (shown == nullptr || Dotted(TextAt(ip.data(), offset)) != Dotted(TextAt(shown, offset))) {
                take(offset, kTextField);
            }
        }
        const std::pair<int, int> fields[] = {
            {kIpTypeOffset, 4},      {kIpDhcpOffset, 1},       {kIpPortOffset, 4},    {kIpAllowedOffset, 4},
            {kIpServerUseOffset, 1}, {kIpServerPortOffset, 4}, {kIpTimeSyncOffset, 1}};
        for (auto [offset, width] : fields) {
            if (shown == nullptr ||
                std::memcmp(ip.data() + offset, shown + offset, static_cast<size_t>(width)) != 0) {
                take(offset, width);
            }
        }
        ip = std::move(out);
    } else {
        // Another terminal keeps its own address, server and connection settings, read whole from
        // it: a failed or short read writes nothing.
        WholeBlock whole;
        const int rc = ReadWholeBlock(handle, TQ_CONFIG_IP, whole);
        if (rc != 0) {
            form.NoteFailedBlock(TQ_CONFIG_IP);
            form.NoteFailedRead();
            return rc;
        }
        const std::vector<uint8_t>& own = whole.bytes();
        // These fields are put back from the target's own block. The network type, the port and
        // the bytes no entry covers therefore come from the page. A field that must differ between
        // terminals belongs in this list, or applying to others would give them all the same
        // value.
        const std::pair<int, int> kept[] = {
            {kIpDhcpOffset, 1},      {kIpAddressOffset, 32},   {kIpGatewayOffset, 32},
            {kIpMaskOffset, 32},     {kIpServerOffset, 32},    {kIpAllowedOffset, 4},
            {kIpServerUseOffset, 1}, {kIpServerPortOffset, 4}, {kIpTimeSyncOffset, 1}};
        for (auto [offset, width] : kept) {
            std::memcpy(ip.data() + offset, own.data() + offset, static_cast<size_t>(width));
        }
    }
    // A target's own blocks are read whole before anything is written to it.
    std::vector<uint8_t> wlan, usb;
    // Both blocks are prepared before the first write below, so a failure here returns with this
    // stage having sent nothing.
    int rc = BlockToWrite(form, handle, TQ_CONFIG_WLAN, form.Working(kNetWlan), 0, kWirelessBlockSize, wlan);
    if (rc != 0 ||
        (rc = BlockToWrite(form, handle, TQ_CONFIG_USB, form.Working(kNetUsb), 0, kUsbBlockSize, usb)) != 0) {
        return rc;
    }
    if ((rc = TQ_WriteIPConfig(handle, ip.data())) != 0) {
        form.NoteFailedBlock(TQ_CONFIG_IP);
        return rc;
    }
    // The terminal holds the IP block as sent: its own page shows and writes that.
    if (CTalonisConfig* written = FindTalonisConfig(WrittenDeviceId())) {
        CConfigStore::NoteWritten(*written, TQ_CONFIG_IP, ip);
    }
    // The IP block is already on the terminal at this point. A failure from here on does not take
    // it back, which is why it was noted as written straight after its own call.
    if ((rc = TQ_WriteWLANConfig(handle, wlan.data())) != 0) {
        form.NoteFailedBlock(TQ_CONFIG_WLAN);
        return rc;
    }
    if ((rc = TQ_WriteUSBConfig(handle, usb.data())) != 0) {
        form.NoteFailedBlock(TQ_CONFIG_USB);
    }
    return rc;
}

// Finds out which line carries the link when a speed changes, as the record itself does not say.
// It asks only for the page's own terminal, on a serial link, with both lines in use; with one
// line unused, AfterStageTwo can tell without asking.
void CNetworkForm::AskSpeeds(CConfigForm& form) {
    // Cleared on every write, so that an answer given for an earlier one cannot decide which speed
    // the link is reopened at.
    m_answer = 0;
    CTalonisConfig* e = form.Element();
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    if (e == nullptr || record == nullptr || CurrentDeviceId() != form.SourceDeviceId() ||
        record->nCommType != kLinkSerial) {
        return;
    }
    uint8_t* serial = form.Working(kNetSerial);
    const int a = e->nBaudRate1, b = e->nBaudRate2;
    if ((Int(serial, kSerial232Speed) != a || Int(serial, kSerial485Speed) != b) && a != kSpeedUnused &&
        b != kSpeedUnused) {
        m_answer = AfxMessageBox(2557, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (m_answer == IDCANCEL) {
            // Cancel puts the old speeds back in the block and in the controls. With the block
            // alone restored, the next StoreControls would bring the new speeds back.
            SetInt(serial, kSerial232Speed, a);
            SetInt(serial, kSerial485Speed, b);
            m_c.rs232 = a;
            m_c.rs485Speed = b;
        }
    }
}

// Lays the page's serial settings over the block the terminal holds at write time, then sends the
// result. A failed read returns before anything is sent.
int CNetworkForm::StageTwo(CConfigForm& form, int handle) {
    WholeBlock own;
    if (const int rc = WriteTimeBlock(form, handle, TQ_CONFIG_SERIAL, own); rc != 0) {
        return rc;
    }
    std::vector<uint8_t> serial;
    LayPageOnto(form, TQ_CONFIG_SERIAL, own, form.Working(kNetSerial), 0, kSerialBlockSize, serial);
    if (CurrentDeviceId() != form.SourceDeviceId()) {
        CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
        // The 8 bytes copied are the two speed words, RS-485 at offset 0 and RS-232 at 4; the
        // target's other serial settings still come from the merged block.
        if (record != nullptr && record->nCommType == kLinkSerial) {
            // A terminal on a serial line keeps its own speeds, so that its link survives.
            std::memcpy(serial.data(), own.data(), 8);
        }
    }
    // What the terminal holds once the write is confirmed: its own speeds when it kept them.
    form.NotePendingWrite(TQ_CONFIG_SERIAL, serial);
    const int rc = TQ_WriteSerialConfig(handle, serial.data());
    if (rc != 0) {
        form.NoteFailedBlock(TQ_CONFIG_SERIAL);
    }
    return rc;
}

// Follows a speed change on the line that carries the link. It does nothing after a failed write
// or for a target of an apply to others, since the cached speeds belong to the page's own
// terminal.
void CNetworkForm::AfterStageTwo(CConfigForm& form, bool written) {
    CTalonisConfig* e = form.Element();
    // The terminal written: the device the write's steps address (the page's own for "적용", a
    // target of "다른 장치에 적용"), never whatever another thread made current meanwhile.
    const uint32_t writtenId = CStepDevice::Current() != 0 ? CStepDevice::Current() : CurrentDeviceId();
    if (!written || e == nullptr || writtenId != form.SourceDeviceId()) {
        return;
    }
    const uint8_t* serial = form.Working(kNetSerial);
    const int a = e->nBaudRate1, b = e->nBaudRate2;
    const int n232 = Int(serial, kSerial232Speed), n485 = Int(serial, kSerial485Speed);
    int newSpeed = 0;
    // No to the question means the link runs on RS-232, Yes on RS-485; an unused line settles it
    // without an answer. With RS-232 going from 115200 to 57600 and RS-485 unused, newSpeed is
    // 57600. It stays 0 when the link's line kept its speed, and the link is then left open.
    if ((m_answer == IDNO || b == kSpeedUnused) && n232 != a) {
        newSpeed = n232;
    } else if ((m_answer == IDYES || a == kSpeedUnused) && n485 != b) {
        newSpeed = n485;
    }
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(writtenId));
    if (newSpeed != 0 && record != nullptr && record->nCommType == kLinkSerial) {
        record->strBaudrate = QString::number(newSpeed);
        // Stored before the link is reopened, so that the next start opens the line at the new speed.
        SaveDeviceRecord(record);
        // The line is closed in a step that addresses nothing first (nothing more goes out at the old
        // speed), then the terminal is connected at the new one in a step of its own; a question the
        // connect owes (the template format or encryption) is asked after it, on the window's thread.
        {
            const CStepDevice noDevice(0);
            RunDeviceStep([record] { theApp.CloseDeviceHandle(record); });
        }
        ConnectDeviceInStep(record);
    }
    // Updated last and also when no link was reopened, so that the next write compares with what
    // the terminal now holds.
    e->nBaudRate1 = n232;
    e->nBaudRate2 = n485;
}
