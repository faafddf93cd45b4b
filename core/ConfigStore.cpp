#include "core/ConfigStore.h"

#include "core/GlobalMaps.h"
#include "portavia_sdk.h"
#include "sdk/terminal/TerminalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

struct KnownSize {
    int type;
    int size;
};

// What this program knows of each block's size, as the terminals and readers send it.
constexpr KnownSize kKnownSizes[] = {
    {TQ_CONFIG_FINGERPRINT, kFingerprintBlockSize},
    {TQ_CONFIG_IO, kIoBlockSize},
    {TQ_CONFIG_RELAY, kRelayBlockSize},
    {TQ_CONFIG_ENCRYPTION, 48},
    {TQ_CONFIG_IP, kNetworkBlockSize},
    {TQ_CONFIG_WLAN, kWirelessBlockSize},
    {TQ_CONFIG_SERIAL, kSerialBlockSize},
    {TQ_CONFIG_USB, kUsbBlockSize},
    {TQ_CONFIG_DISPLAY, kDisplayBlockSize},
    {TQ_CONFIG_OPMODE, kOpModeBlockSize},
    {TQ_CONFIG_TNA_EVENT, kTnaEventBlockSize},
    {TQ_CONFIG_TNA_EVENT_EX, kTnaEventExBlockSize},
    {TQ_CONFIG_ENTRANCE_LIMIT, kAuthLimitBlockSize},
    {TQ_CONFIG_SYSINFO, kSysInfoBlockSize},
    {TQ_CONFIG_WIEGAND, kWiegandBlockSize},
    {TQ_CONFIG_READER, kQl2ConfigBlockSize},
    {TQ_CONFIG_READER_INFO, kQl2SysInfoBlockSize},
    {TQ_CONFIG_DOOR, kDoorBlockSize},
    {TQ_CONFIG_INPUT, kInputBlockSize},
    {TQ_CONFIG_OUTPUT, kOutputBlockSize},
    {TQ_CONFIG_ZONE, kZoneBlockSize},
    {kMifareConfigType, kMifareConfigurationSize},
};

// What the pages use of the blocks the terminal sizes itself (its answer is whole from there up to
// the size above): the function-key page's schedules and fixed key, the authentication-limit page's
// fields.
constexpr KnownSize kShortestSizes[] = {
    {TQ_CONFIG_TNA_EVENT_EX, kTnaEventExUsedSize},
    {TQ_CONFIG_ENTRANCE_LIMIT, kAuthLimitUsedSize},
};

template <class Element>
void ForgetAll(Element& element, std::initializer_list<LoadedFlag Element::*> flags) {
    for (LoadedFlag Element::*flag : flags) {
        (element.*flag).Clear();
    }
}

} // namespace

int CConfigStore::WholeSize(int type) {
    for (const KnownSize& known : kKnownSizes) {
        if (known.type == type) {
            return known.size;
        }
    }
    return 0;
}

int CConfigStore::MinWholeSize(int type) {
    for (const KnownSize& shortest : kShortestSizes) {
        if (shortest.type == type) {
            return shortest.size;
        }
    }
    return WholeSize(type);
}

bool CConfigStore::IsWholeSize(int type, int size) {
    const int whole = WholeSize(type);
    return whole != 0 && size >= MinWholeSize(type) && size <= whole;
}

int CConfigStore::ReadWhole(int handle, int type, WholeBlock& block) {
    const int whole = WholeSize(type);
    if (whole == 0) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    // Room for any answer the link can carry, so that a longer block is told apart from a broken
    // transfer.
    std::vector<uint8_t> buffer(std::max<size_t>(TQ_CONFIG_MAX_BLOCK, static_cast<size_t>(whole)), 0);
    uint32_t size = 0;
    const int rc =
        type == kMifareConfigType
            ? ReadMifareConfigurationInto(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), &size)
            : ReadConfigInto(handle, type, buffer.data(), static_cast<uint32_t>(buffer.size()), &size);
    if (rc != 0) {
        return rc;
    }
    if (size > buffer.size() || !IsWholeSize(type, static_cast<int>(size))) {
        return kBlockSizeMismatch;
    }
    buffer.resize(size);
    block = WholeBlock(type, std::move(buffer));
    return 0;
}

uint8_t* CConfigStore::BlockOf(CTalonisConfig& e, int type, LoadedFlag*& flag) {
    switch (type) {
    case TQ_CONFIG_FINGERPRINT:
        flag = &e.bFingerprintLoaded;
        return e.fingerprint.data();
    case TQ_CONFIG_IO:
        flag = &e.bIoLoaded;
        return e.io.data();
    case TQ_CONFIG_RELAY:
        flag = &e.bRelayLoaded;
        return e.relay.data();
    case TQ_CONFIG_IP:
        flag = &e.bNetworkLoaded;
        return e.network.data();
    case TQ_CONFIG_WLAN:
        flag = &e.bWirelessLoaded;
        return e.wireless.data();
    case TQ_CONFIG_SERIAL:
        flag = &e.bSerialLoaded;
        return e.serial.data();
    case TQ_CONFIG_USB:
        flag = &e.bUsbLoaded;
        return e.usb.data();
    case TQ_CONFIG_DISPLAY:
        flag = &e.bDisplayLoaded;
        return e.display.data();
    case TQ_CONFIG_OPMODE:
        flag = &e.bOpModeLoaded;
        return e.opMode.data();
    case TQ_CONFIG_TNA_EVENT:
        flag = &e.bTnaEventLoaded;
        return e.tnaEvent.data();
    case TQ_CONFIG_TNA_EVENT_EX:
        flag = &e.bTnaEventExLoaded;
        return e.tnaEventEx.data();
    case TQ_CONFIG_ENTRANCE_LIMIT:
        flag = &e.bAuthLimitLoaded;
        return e.authLimit.data();
    case TQ_CONFIG_SYSINFO:
        flag = &e.bSysInfoLoaded;
        return e.sysInfo.data();
    case TQ_CONFIG_WIEGAND:
        flag = &e.bWiegandLoaded;
        return e.wiegand.data();
    case TQ_CONFIG_DOOR:
        flag = &e.bDoorLoaded;
        return e.door.data();
    case TQ_CONFIG_INPUT:
        flag = &e.bInputLoaded;
        return e.input.data();
    case TQ_CONFIG_OUTPUT:
        flag = &e.bOutputLoaded;
        return e.output.data();
    case TQ_CONFIG_ZONE:
        flag = &e.bZoneLoaded;
        return e.zone.data();
    case kMifareConfigType:
        flag = &e.bMifareLoaded;
        return e.extra.data();
    default:
        flag = nullptr;
        return nullptr;
    }
}

uint8_t* CConfigStore::BlockOf(CQL2Config& e, int type, LoadedFlag*& flag) {
    switch (type) {
    case TQ_CONFIG_READER:
        flag = &e.bConfigLoaded;
        return e.config.data();
    case TQ_CONFIG_READER_INFO:
        flag = &e.bSysInfoLoaded;
        return e.sysInfo.data();
    case TQ_CONFIG_ZONE:
        flag = &e.bZoneLoaded;
        return e.zone.data();
    case kMifareConfigType:
        flag = &e.bMifareLoaded;
        return e.extra.data();
    default:
        flag = nullptr;
        return nullptr;
    }
}

HeldSize* CConfigStore::HeldSizeOf(CTalonisConfig& e, int type) {
    switch (type) {
    case TQ_CONFIG_TNA_EVENT_EX:
        return &e.nTnaEventExSize;
    case TQ_CONFIG_ENTRANCE_LIMIT:
        return &e.nAuthLimitSize;
    default:
        return nullptr;
    }
}

HeldSize* CConfigStore::HeldSizeOf(CQL2Config&, int) {
    return nullptr;
}

template <class Element> int CConfigStore::ReadInto(int handle, Element& element, int type) {
    LoadedFlag* flag = nullptr;
    if (BlockOf(element, type, flag) == nullptr) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    WholeBlock block;
    const int rc = ReadWhole(handle, type, block);
    if (rc == 0) {
        Take(element, block);
    }
    return rc;
}

template <class Element>
void CConfigStore::Hold(Element& element, int type, const std::vector<uint8_t>& bytes) {
    LoadedFlag* flag = nullptr;
    uint8_t* at = BlockOf(element, type, flag);
    if (at == nullptr) {
        return;
    }
    // A block the terminal sized itself keeps nothing past its end from an earlier, longer one.
    std::memcpy(at, bytes.data(), bytes.size());
    std::fill(at + bytes.size(), at + WholeSize(type), uint8_t(0));
    if (HeldSize* held = HeldSizeOf(element, type)) {
        held->m_value = static_cast<int>(bytes.size());
    }
    flag->Set();
}

int CConfigStore::Read(int handle, CTalonisConfig& element, int type) {
    return ReadInto(handle, element, type);
}

int CConfigStore::Read(int handle, CQL2Config& element, int type) {
    return ReadInto(handle, element, type);
}

void CConfigStore::Take(CTalonisConfig& element, const WholeBlock& block) {
    if (block.valid()) {
        Hold(element, block.type(), block.bytes());
    }
}

void CConfigStore::Take(CQL2Config& element, const WholeBlock& block) {
    if (block.valid()) {
        Hold(element, block.type(), block.bytes());
    }
}

void CConfigStore::MarkPartRead(CTalonisConfig& element, LoadedFlag CTalonisConfig::*flag,
                                const WholeBlock& proof) {
    if (proof.valid()) {
        if (HeldSize* held = HeldSizeOf(element, proof.type())) {
            held->m_value = proof.size();
        }
        (element.*flag).Set();
    }
}

void CConfigStore::MarkPartRead(CQL2Config& element, LoadedFlag CQL2Config::*flag, const WholeBlock& proof) {
    if (proof.valid()) {
        (element.*flag).Set();
    }
}

int CConfigStore::ReadValues(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                             const std::function<int()>& read) {
    const int rc = read();
    if (rc == 0) {
        (element.*flag).Set();
    }
    return rc;
}

int CConfigStore::ReadValues(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                             const std::function<int()>& read) {
    const int rc = read();
    if (rc == 0) {
        (element.*flag).Set();
    }
    return rc;
}

void CConfigStore::NoteValuesWritten(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                                     const std::function<void()>& store) {
    store();
    (element.*flag).Set();
}

void CConfigStore::NoteValuesWritten(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                                     const std::function<void()>& store) {
    store();
    (element.*flag).Set();
}

void CConfigStore::NoteWritten(CTalonisConfig& element, int type, const std::vector<uint8_t>& written) {
    if (IsWholeSize(type, static_cast<int>(written.size()))) {
        Hold(element, type, written);
    }
}

void CConfigStore::NoteWritten(CQL2Config& element, int type, const std::vector<uint8_t>& written) {
    if (IsWholeSize(type, static_cast<int>(written.size()))) {
        Hold(element, type, written);
    }
}

void CConfigStore::Forget(CTalonisConfig& e) {
    using C = CTalonisConfig;
    ForgetAll<C>(e, {&C::bSysInfoLoaded, &C::bDisplayLoaded, &C::bOpModeLoaded, &C::bZoneLoaded,
                     &C::bDoorLoaded, &C::bTnaEventLoaded, &C::bTnaEventExLoaded, &C::bNetworkLoaded,
                     &C::bWirelessLoaded, &C::bFingerprintLoaded, &C::bIoLoaded, &C::bRelayLoaded,
                     &C::bSerialLoaded, &C::bUsbLoaded, &C::bWiegandLoaded, &C::bInputLoaded,
                     &C::bOutputLoaded, &C::bMifareLoaded, &C::bAuthLimitLoaded});
    e.nTnaEventExSize.Clear();
    e.nAuthLimitSize.Clear();
}

void CConfigStore::Forget(CQL2Config& e) {
    using C = CQL2Config;
    ForgetAll<C>(e,
                 {&C::bSysInfoLoaded, &C::bConfigLoaded, &C::bZoneLoaded, &C::bIoLoaded, &C::bAuthLimitLoaded,
                  &C::bDoorLoaded, &C::bWiegandLoaded, &C::bNetworkLoaded, &C::bMifareLoaded});
}

void CConfigStore::Forget(CQLAConConfig& e) {
    using C = CQLAConConfig;
    ForgetAll<C>(e, {&C::bOpModeLoaded, &C::bRelayLoaded, &C::bSwitchLoaded});
}

void CConfigStore::Forget(CMQReaderConfig& e) {
    using C = CMQReaderConfig;
    ForgetAll<C>(e, {&C::bModuleInfoLoaded, &C::bSysParamLoaded, &C::bIoLoaded, &C::bLedBuzzerLoaded,
                     &C::bWiegandLoaded, &C::bLayoutLoaded});
}

void CConfigStore::Forget(int deviceId) {
    if (deviceId <= 0) {
        return;
    }
    g_TalonisConfigCache.ForEach([&](int, CTalonisConfig& e) {
        if (e.nDeviceID == deviceId) {
            Forget(e);
        }
    });
    g_QL2ConfigCache.ForEach([&](int, CQL2Config& e) {
        if (e.nDeviceID == deviceId) {
            Forget(e);
        }
    });
    g_QLAConConfigCache.ForEach([&](int, CQLAConConfig& e) {
        if (e.nDeviceID == deviceId) {
            Forget(e);
        }
    });
    g_MQReaderConfigCache.ForEach([&](int, CMQReaderConfig& e) {
        if (e.nDeviceID == deviceId) {
            Forget(e);
        }
    });
}

bool CConfigStore::IsUserOwnedWrite(int type) {
    return type == TQ_CONFIG_ENCRYPTION;
}
