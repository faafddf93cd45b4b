// Per-device configuration caches: what was read from one device, so that a device is read once per
// connection. Each is stored in its cache map under the device ID. Blocks are in the device's own byte
// format and start zeroed; a loaded flag is 0 until the block behind it was read.
#pragma once

#include "core/WiegandSettings.h"

#include <QString>

#include <array>
#include <cstdint>

// Sizes of the terminal configuration blocks, by block type.
constexpr int kFingerprintBlockSize = 48;  // type 1
constexpr int kIoBlockSize = 276;          // type 2
constexpr int kRelayBlockSize = 48;        // type 3
constexpr int kNetworkBlockSize = 204;     // type 16
constexpr int kWirelessBlockSize = 820;    // type 17
constexpr int kSerialBlockSize = 32;       // type 18
constexpr int kUsbBlockSize = 32;          // type 19
constexpr int kTnaEventBlockSize = 320;    // type 49
constexpr int kTnaEventExBlockSize = 6528; // type 50 at its longest: the terminal sizes it
constexpr int kAuthLimitBlockSize = 6528;  // type 51 at its longest: the terminal sizes it
constexpr int kDisplayBlockSize = 64;      // type 32
constexpr int kOpModeBlockSize = 32;       // type 48
constexpr int kSysInfoBlockSize = 168;     // type 65
constexpr int kWiegandBlockSize = 300;     // type 66
constexpr int kQl2ConfigBlockSize = 12288; // type 80
constexpr int kQl2SysInfoBlockSize = 236;  // type 81
constexpr int kDoorBlockSize = 140;        // type 96
constexpr int kInputBlockSize = 832;       // type 97
constexpr int kOutputBlockSize = 6528;     // type 98
constexpr int kZoneBlockSize = 5596;       // type 99
constexpr int kTnaEventExUsedSize = 72;    // what the forms use of a type-50 block
constexpr int kAuthLimitUsedSize = 44;     // what the forms use of a type-51 block
constexpr int kQlaconRelayBlockSize = 1160;
constexpr int kQlaconSwitchBlockSize = 120;

// Where the system-information block (type 65) holds the model text and the firmware version text.
constexpr int kSysInfoModelOffset = 36;
constexpr int kSysInfoFirmwareOffset = 85;

template <int N> using Block = std::array<uint8_t, N>;

class CConfigStore;
class CTalonisConfig;
class CQL2Config;
class CQLAConConfig;
class CMQReaderConfig;
struct ConfigStoreTestAccess;

// The link a part was read over: a terminal-protocol handle with the serial it got when it opened,
// or the module line with its serial. Every link the program opens gets a serial never given before
// (a reopen of the same handle number or of the same line too), so a link that closed is told apart
// from any later one.
struct LinkRef {
    static constexpr int kNone = -1;
    static constexpr int kModuleLine = -2;
    // What the tests' store access (tests/common/ConfigStoreTestAccess.h) records for an element they
    // set up by hand: it counts as read on whatever link the device has.
    static constexpr int kTestAccess = -3;
    // What a part holds that was seen on a link that is not the device's own (the status walk's
    // socket): it shows the device's state and never counts as read (CConfigStore::TakeSeen).
    static constexpr int kSeen = -4;
    int handle = kNone; // a terminal-protocol handle, or kModuleLine
    uint64_t serial = 0;
    bool operator==(const LinkRef&) const = default;
};

// Whether the link is still the one that opened with that serial (core/ConfigStore.cpp).
bool LinkStillOpen(const LinkRef& link);

// Whether a part of a cache element holds what was read whole from its device on the link the
// device has now. The flag keeps the link the part came over and counts only while that link is
// open: when the device's link closes (a restart seen at the next request, another line shown, a
// reconnect), whatever was read over it stops counting by itself, with nobody having to forget it.
// Anyone may look at it and clear it; only the store's read functions set it (core/ConfigStore.h),
// so that no code can call a block read that was never made.
class LoadedFlag {
  public:
    LoadedFlag() = default;
    LoadedFlag(const LoadedFlag&) = default;
    operator int() const { return m_link.serial != 0 && LinkStillOpen(m_link) ? 1 : 0; }
    void Clear() { m_link = {}; }
    // Whether the part holds what the device gave: read over a link (counting, or no longer since
    // that link closed) or seen on another link. Views that only show the device's state go by this;
    // whatever writes, or skips a read because the part is read, goes by the count above.
    bool ReadOrSeen() const { return m_link.serial != 0; }
    // The link the part was read over (none while it was not read; kSeen for a part seen only).
    const LinkRef& Link() const { return m_link; }

  private:
    // Whole elements are copied with their flags; a flag alone is not.
    LoadedFlag& operator=(const LoadedFlag&) = default;
    void Set(const LinkRef& link) { m_link = link; }
    void SetSeen() { m_link = LinkRef{LinkRef::kSeen, 1}; }

    friend class CConfigStore;
    friend class CTalonisConfig;
    friend class CQL2Config;
    friend class CQLAConConfig;
    friend class CMQReaderConfig;
    friend struct ConfigStoreTestAccess;

    LinkRef m_link;
};

// The size of a block that the terminal sizes itself (types 50 and 51), as the store last took it
// from the terminal: 0 until then. Only the store sets it.
class HeldSize {
  public:
    operator int() const { return m_value; }
    void Clear() { m_value = 0; }

  private:
    friend class CConfigStore;
    int m_value = 0;
};

// Configuration blocks read from a Talonis terminal (element of g_TalonisConfigCache).
class CTalonisConfig {
  public:
    CTalonisConfig();
    CTalonisConfig(const CTalonisConfig&) = default;
    CTalonisConfig& operator=(const CTalonisConfig&) = default;
    virtual ~CTalonisConfig() = default;

    // Copies everything except the authentication-limit block and its loaded flag, which are zero in the
    // copy: that block is read afresh by its form every time.
    CTalonisConfig& CopyFrom(const CTalonisConfig& source);

    int MapKeyId() const { return nDeviceID; }
    int MatchId() const { return nDeviceID; }
    QString MapName() const { return QString(); }

    // The DeviceType told by the model text of the system-information block: 9 when it holds "TQR",
    // else 8 when it holds "TQM", else 7.
    int DeviceTypeFromSysInfo() const;
    // The firmware version text of the system-information block, in thousandths.
    int FirmwareVersionFromSysInfo() const;

    int nKeyID = 0;
    int nDeviceID = -1;

    // Flag area.
    LoadedFlag bSysInfoLoaded;
    LoadedFlag bDisplayLoaded;
    LoadedFlag bOpModeLoaded;
    LoadedFlag bZoneLoaded;
    LoadedFlag bDoorLoaded;
    LoadedFlag bTnaEventLoaded;
    LoadedFlag bTnaEventExLoaded;
    LoadedFlag bNetworkLoaded;
    LoadedFlag bWirelessLoaded;
    LoadedFlag bFingerprintLoaded;
    LoadedFlag bIoLoaded;
    LoadedFlag bRelayLoaded;
    LoadedFlag bSerialLoaded;
    LoadedFlag bUsbLoaded;
    LoadedFlag bWiegandLoaded;
    LoadedFlag bInputLoaded;
    LoadedFlag bOutputLoaded;
    LoadedFlag bMifareLoaded;
    LoadedFlag bAuthLimitLoaded; // not copied

    Block<kSysInfoBlockSize> sysInfo{};
    Block<kDisplayBlockSize> display{};
    int nDisplayLanguage = 0; // the terminal's last known display language
    Block<kOpModeBlockSize> opMode{};
    std::array<int, 8> nFormWords{}; // single words used by the terminal forms
    Block<kTnaEventBlockSize> tnaEvent{};
    Block<kTnaEventExBlockSize> tnaEventEx{};
    HeldSize nTnaEventExSize; // bytes of tnaEventEx the terminal sent
    Block<kNetworkBlockSize> network{};
    int nBaudRate1 = 115200;
    int nBaudRate2 = 115200;
    Block<kWirelessBlockSize> wireless{};
    Block<kFingerprintBlockSize> fingerprint{};
    Block<kIoBlockSize> io{};
    Block<kRelayBlockSize> relay{};
    Block<kSerialBlockSize> serial{};
    Block<kUsbBlockSize> usb{};
    Block<kWiegandBlockSize> wiegand{};
    Block<kZoneBlockSize> zone{};
    Block<kDoorBlockSize> door{};
    Block<kInputBlockSize> input{};
    Block<kOutputBlockSize> output{};
    Block<kAuthLimitBlockSize> authLimit{}; // not copied
    HeldSize nAuthLimitSize;                // bytes of authLimit the terminal sent; not copied
    Block<128> extra{};
};

// Configuration blocks read from a Quillet Plus reader (element of g_QL2ConfigCache).
class CQL2Config {
  public:
    CQL2Config() = default;
    CQL2Config(const CQL2Config&) = default;
    CQL2Config& operator=(const CQL2Config&) = default;
    virtual ~CQL2Config() = default;

    // Copies everything except bSessionFlag, which is zero in the copy.
    CQL2Config& CopyFrom(const CQL2Config& source);

    int MapKeyId() const { return nDeviceID; }
    int MatchId() const { return nDeviceID; }
    QString MapName() const { return QString(); }

    int nKeyID = 0;
    int nDeviceID = -1;

    LoadedFlag bSysInfoLoaded;
    LoadedFlag bConfigLoaded;
    LoadedFlag bZoneLoaded;
    int bSessionFlag = 0; // kept per object, not copied
    // Parts of the type-80 copy that a reader form keeps current (set after its read, cleared by its
    // "read again"); the Mifare flag covers the 128-byte Mifare copy.
    LoadedFlag bIoLoaded;
    LoadedFlag bAuthLimitLoaded;
    LoadedFlag bDoorLoaded;
    LoadedFlag bWiegandLoaded;
    LoadedFlag bNetworkLoaded;
    LoadedFlag bMifareLoaded;

    Block<kQl2SysInfoBlockSize> sysInfo{};
    Block<kQl2ConfigBlockSize> config{};
    Block<kZoneBlockSize> zone{};
    Block<128> extra{}; // the Mifare configuration
};

// Settings read from a QLACon access controller (element of g_QLAConConfigCache).
class CQLAConConfig {
  public:
    CQLAConConfig() = default;
    CQLAConConfig(const CQLAConConfig&) = default;
    CQLAConConfig& operator=(const CQLAConConfig&) = default;
    virtual ~CQLAConConfig() = default;

    CQLAConConfig& CopyFrom(const CQLAConConfig& source);

    int MapKeyId() const { return nDeviceID; }
    int MatchId() const { return nDeviceID; }
    QString MapName() const { return QString(); }

    int nKeyID = 0;
    int nDeviceID = -1;
    int nOpMode = 0;
    int nBaudRate = 115200;
    int nReader1ID = -1; // from the device record's nReader1ID and nReader2ID
    int nReader2ID = -1;
    LoadedFlag bOpModeLoaded;
    LoadedFlag bRelayLoaded;
    LoadedFlag bSwitchLoaded;
    Block<kQlaconRelayBlockSize> relay{};
    Block<kQlaconSwitchBlockSize> switches{};
};

// One reader event on an output of a module-protocol reader: whether the event drives the output,
// and its timing. An unassigned entry holds zeros.
struct OutputEventEntry {
    int32_t bAssigned = 0;
    int32_t nDelay = 0;  // ms, 0..65535
    int32_t nOn = 0;     // ms, 0..65535
    int32_t nOff = 0;    // ms, 0..65535
    int32_t nRepeat = 0; // 0..255
    bool operator==(const OutputEventEntry&) const = default;
};

constexpr int kMQIoEventRows = 20;  // rows of the inputs/outputs tab's event table
constexpr int kMQLedEventRows = 30; // rows of the LED/buzzer tab's event table

// One port of the inputs/outputs tab: an input's function (index into the function table) and its
// minimum input time, or an output's events by event-table row.
struct ReaderPortConfig {
    int32_t nFunction = 0;
    int32_t nMinTime = 0; // ms
    std::array<OutputEventEntry, kMQIoEventRows> events{};
    bool operator==(const ReaderPortConfig&) const = default;
};

// The system tab's selections (list indexes, -1 none) and the two values it carries as read.
struct MQSystemSelections {
    int nScanWait = -1;
    int nSecurity = -1;
    int nSensitivity = -1; // -1 for an FC sensor
    int nImageQuality = -1;
    int nParam132 = -1; // 0/1: the identification switch of the operation mode
    int nAuthTimeout = -1;
    int nOperationMode = -1; // 0..2, 3 = none of them (written back as read)
    int nFastIdentify = -1;
    int nBaudIndex = -1;     // the list's choice
    int nLastBaudIndex = -1; // the rate the reader was last known to run at
    int nIsoValue = -1;
    int nFakeFinger = -1;
};

// Settings read from a module-protocol reader (element of g_MQReaderConfigCache). Each reader tab
// keeps its area here under a loaded flag of its own; the area is read once per reader until the
// user reads it again.
class CMQReaderConfig {
  public:
    struct LedBuzzerEvents {
        std::array<OutputEventEntry, kMQLedEventRows> events{};
        bool operator==(const LedBuzzerEvents&) const = default;
    };

    CMQReaderConfig();
    CMQReaderConfig(const CMQReaderConfig&) = default;
    CMQReaderConfig& operator=(const CMQReaderConfig&) = default;
    virtual ~CMQReaderConfig() = default;

    CMQReaderConfig& CopyFrom(const CMQReaderConfig& source);

    int MapKeyId() const { return nDeviceID; }
    int MatchId() const { return nDeviceID; }
    QString MapName() const { return QString(); }

    int nKeyID = 0;
    int nDeviceID = -1;
    // From the device record's bHasParent: not 0 for a reader attached to an access controller (the
    // controller's device ID when the controller's readers were looked up).
    int bHasParent = 0;

    // Flag area.
    LoadedFlag bModuleInfoLoaded;
    LoadedFlag bSysParamLoaded;
    LoadedFlag bIoLoaded;
    LoadedFlag bLedBuzzerLoaded;
    LoadedFlag bWiegandLoaded;
    LoadedFlag bLayoutLoaded;

    // Module information and system parameters, -1 until read.
    int nModuleType = -1; // 2 Quillet Smart, 3 Quillet Pass
    int nModuleVersion = -1;
    int nSensorType = -1;
    int nFirmwareVersion = -1; // system parameter 110, four characters
    int nFirmwareBuild = -1;   // system parameter 137
    int nSerialNumber = -1;    // system parameter 111

    // System tab.
    MQSystemSelections sysParams;
    // Inputs/outputs tab: input 0, input 1, output 0, output 1.
    std::array<ReaderPortConfig, 4> outputPorts{};
    // LED/buzzer tab: green (output 3), red (output 4), buzzer (output 5).
    std::array<LedBuzzerEvents, 3> ledBuzzer{};
    // Wiegand tab: standard 26-bit, Wiegand output, 50 us pulses every 2000 us until read.
    ReaderWiegandSettings wiegand{};
    // Smart-card tab: template size (16-bit, low byte first), header block, template-1 start and
    // count, template-2 start and count; one spare byte.
    std::array<uint8_t, 8> cardLayout{0x5E, 0x01, 4, 5, 22, 34, 22, 0};
};
