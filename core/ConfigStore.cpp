/*
 * Reads settings blocks and values from devices and records, for each part of a cached element,
 * the link it was read over. Block reads go through one size-and-link check, then a copy into the
 * element, and the loaded flag is set only once the bytes are in place. Module-protocol values
 * skip the block tables: the caller's callback stores them, and the flag is set if the line the
 * read began on is still open. Writes either go through the same copy or clear the flag, so that
 * the next page visit reads again. The elements live in global caches shared by device ID, which
 * is how the Forget functions find them.
 */
#include "core/ConfigStore.h"

#include "common/HandleTable.h"
#include "core/GlobalMaps.h"
#include "module/ModuleLink.h"
#include "portavia_sdk.h"
#include "sdk/terminal/TerminalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

// Both tables below pair a block type with a byte count. They are searched from the top and the
// first match wins, so a type should appear once in each.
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

// Clears only the flags; the bytes stay in the element and merely stop counting as read. The list
// holds member pointers, so a new flag must be added to the matching Forget list or it survives a
// Forget.
template <class Element>
void ForgetAll(Element& element, std::initializer_list<LoadedFlag Element::*> flags) {
    for (LoadedFlag Element::*flag : flags) {
        (element.*flag).Clear();
    }
}

} // namespace

// Compares serials, not just handles, so a handle number that is open again under a new serial
// does not revive what was read before. Serial 0 means no link and is refused first. The special
// handle values are dealt with before the SDK handle lookup because they are not SDK handles.
bool LinkStillOpen(const LinkRef& link) {
    if (link.serial == 0) {
        return false;
    }
    if (link.handle == LinkRef::kModuleLine) {
        return mq::LineSerial() == link.serial;
    }
    if (link.handle == LinkRef::kTestAccess) {
        return true;
    }
    // Bytes held only as seen must not pass for read, so this marker never counts as open.
    if (link.handle == LinkRef::kSeen) {
        return false;
    }
    return HandleLinkSerial(link.handle) == link.serial;
}

// Serial 0 becomes an empty link, so callers need only test the serial to learn that the handle is
// closed.
LinkRef CConfigStore::LinkOfHandle(int handle) {
    const uint64_t serial = HandleLinkSerial(handle);
    return serial == 0 ? LinkRef{} : LinkRef{handle, serial};
}

LinkRef CConfigStore::ModuleLine() {
    const uint64_t serial = mq::LineSerial();
    return serial == 0 ? LinkRef{} : LinkRef{LinkRef::kModuleLine, serial};
}

// An ID of 0 or less, or one without a record, gives the empty link, which IsDevicesLink then
// refuses.
LinkRef CConfigStore::DeviceLink(int deviceId) {
    const CDeviceRecord* record = deviceId > 0 ? g_DeviceMap.Lookup(deviceId) : nullptr;
    return record == nullptr ? LinkRef{} : LinkOfHandle(record->hSdk);
}

bool CConfigStore::IsDevicesLink(int deviceId, const LinkRef& link) {
    if (link.handle == LinkRef::kTestAccess) {
        return true;
    }
    // The device's link is looked up afresh here, so a record that has since moved to another
    // handle refuses the block. An empty link has to fail before the comparison, or it would match
    // the empty link of a device with no record.
    return link.serial != 0 && LinkStillOpen(link) && link == DeviceLink(deviceId);
}

int CConfigStore::WholeSize(int type) {
    for (const KnownSize& known : kKnownSizes) {
        if (known.type == type) {
            return known.size;
        }
    }
    return 0;
}

// Types without an entry here fall back to the full size, which makes the range in IsWholeSize a
// single exact value for them.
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
    // The Mifare type has 128 as both its shortest and longest size, so 128 passes while 127 and
    // 129 fail. An unknown type has 0 for both, so without the first test an empty answer would
    // count as whole.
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
    // Taken before the read, so that the check afterwards can tell whether the handle still stands
    // for the same link.
    const LinkRef over = LinkOfHandle(handle);
    const int rc =
        type == kMifareConfigType
            ? ReadMifareConfigurationInto(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), &size)
            : ReadConfigInto(handle, type, buffer.data(), static_cast<uint32_t>(buffer.size()), &size);
    if (rc != 0) {
        return rc;
    }
    // The first test keeps the resize below from growing the buffer with zeros the device never
    // sent.
    if (size > buffer.size() || !IsWholeSize(type, static_cast<int>(size))) {
        return kBlockSizeMismatch;
    }
    if (over.serial == 0 || !(LinkOfHandle(handle) == over)) {
        return TQ_ERR_INVALID_HANDLE; // the link closed under the read
    }
    buffer.resize(size);
    // The only assignment to the caller's block, after every check, which is why a failure leaves
    // it untouched.
    block = WholeBlock(type, std::move(buffer), over);
    return 0;
}

// Maps a type to the element's bytes and, through the reference, to the flag that vouches for
// them; both are null for a type the terminal element does not keep. TQ_CONFIG_ENCRYPTION has a
// known size but no case here, so ReadWhole can fetch it while Read refuses it. A new case needs
// an array of at least WholeSize bytes, since Hold fills up to that size.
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

// Only these four types are kept whole for a reader. Its other flags, such as the door and network
// ones, have no block here and are set through MarkPartRead.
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

// Only the types listed in kShortestSizes can arrive at varying lengths, so only they need their
// size remembered.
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

// No reader block varies in length; this overload lets the shared Hold template serve both element
// kinds.
HeldSize* CConfigStore::HeldSizeOf(CQL2Config&, int) {
    return nullptr;
}

template <class Element> int CConfigStore::ReadInto(int handle, Element& element, int type) {
    LoadedFlag* flag = nullptr;
    // Refuses a type the element cannot hold before any traffic goes to the device.
    if (BlockOf(element, type, flag) == nullptr) {
        return TQ_ERR_OUT_OF_RANGE;
    }
    WholeBlock block;
    const int rc = ReadWhole(handle, type, block);
    if (rc == 0 && !Take(element, block)) {
        return TQ_ERR_INVALID_HANDLE; // read over a link that is not the device's own
    }
    return rc;
}

// Callers must pass bytes no longer than WholeSize(type): ReadWhole and NoteWritten check this
// beforehand with IsWholeSize. The type and the link are tested before anything is copied, so a
// false return means the element did not change.
template <class Element>
bool CConfigStore::Hold(Element& element, int type, const std::vector<uint8_t>& bytes, const LinkRef& link) {
    LoadedFlag* flag = nullptr;
    uint8_t* at = BlockOf(element, type, flag);
    if (at == nullptr || !IsDevicesLink(element.nDeviceID, link)) {
        return false;
    }
    // A block the terminal sized itself keeps nothing past its end from an earlier, longer one.
    std::memcpy(at, bytes.data(), bytes.size());
    // For a type whose whole size is 6528, a block of 100 bytes clears the remaining 6428. For
    // fixed-size types there is nothing left to clear.
    std::fill(at + bytes.size(), at + WholeSize(type), uint8_t(0));
    if (HeldSize* held = HeldSizeOf(element, type)) {
        held->m_value = static_cast<int>(bytes.size());
    }
    flag->Set(link);
    return true;
}

int CConfigStore::Read(int handle, CTalonisConfig& element, int type) {
    return ReadInto(handle, element, type);
}

int CConfigStore::Read(int handle, CQL2Config& element, int type) {
    return ReadInto(handle, element, type);
}

bool CConfigStore::Take(CTalonisConfig& element, const WholeBlock& block) {
    return block.valid() && Hold(element, block.type(), block.bytes(), block.link());
}

bool CConfigStore::Take(CQL2Config& element, const WholeBlock& block) {
    return block.valid() && Hold(element, block.type(), block.bytes(), block.link());
}

// Returns true only when the block now counts as read. False covers both a block kept merely as
// seen and one not kept at all, so callers cannot tell those apart from the result.
template <class Element> bool CConfigStore::HoldSeen(Element& element, const WholeBlock& block) {
    if (Take(element, block)) {
        return true;
    }
    LoadedFlag* flag = nullptr;
    uint8_t* at = block.valid() ? BlockOf(element, block.type(), flag) : nullptr;
    // A part already read over the device's own link is better than a seen copy and must not be
    // overwritten by it.
    if (at == nullptr || *flag != 0 || !IsWholeSize(block.type(), block.size())) {
        return false;
    }
    std::memcpy(at, block.data(), static_cast<size_t>(block.size()));
    std::fill(at + block.size(), at + WholeSize(block.type()), uint8_t(0));
    flag->SetSeen();
    return false;
}

bool CConfigStore::TakeSeen(CTalonisConfig& element, const WholeBlock& block) {
    return HoldSeen(element, block);
}

bool CConfigStore::TakeSeen(CQL2Config& element, const WholeBlock& block) {
    return HoldSeen(element, block);
}

// Copies no bytes: the caller has already placed the part in the element. The proof supplies the
// link and, for a block of varying length, the size to remember.
void CConfigStore::MarkPartRead(CTalonisConfig& element, LoadedFlag CTalonisConfig::*flag,
                                const WholeBlock& proof) {
    if (proof.valid() && IsDevicesLink(element.nDeviceID, proof.link())) {
        if (HeldSize* held = HeldSizeOf(element, proof.type())) {
            held->m_value = proof.size();
        }
        (element.*flag).Set(proof.link());
    }
}

void CConfigStore::MarkPartRead(CQL2Config& element, LoadedFlag CQL2Config::*flag, const WholeBlock& proof) {
    if (proof.valid() && IsDevicesLink(element.nDeviceID, proof.link())) {
        (element.*flag).Set(proof.link());
    }
}

namespace {

// The module line's values count as read only when the line the read began on is still open when
// it ended.
template <class Element>
int ReadModuleValues(Element& element, LoadedFlag Element::*flag, const LinkRef& over,
                     const std::function<int()>& read, void (*set)(LoadedFlag&, const LinkRef&)) {
    // The caller fixed the link before this call. If the line closes during the read, the code 0
    // is still returned but the flag is left alone, so success here does not by itself mean the
    // part counts as read.
    const int rc = read();
    if (rc == 0 && over.serial != 0 && LinkStillOpen(over)) {
        set(element.*flag, over);
    }
    return rc;
}

} // namespace

// The free template above cannot reach the private setter of LoadedFlag, so the class hands it
// this function instead.
void CConfigStore::SetFlag(LoadedFlag& flag, const LinkRef& link) {
    flag.Set(link);
}

int CConfigStore::ReadValues(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                             const std::function<int()>& read) {
    // ModuleLine() is evaluated as an argument, hence before the read runs inside the helper.
    return ReadModuleValues(element, flag, ModuleLine(), read, &SetFlag);
}

int CConfigStore::ReadValues(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                             const std::function<int()>& read) {
    return ReadModuleValues(element, flag, ModuleLine(), read, &SetFlag);
}

// Takes the link from the caller because the values were fetched earlier in the step; asking for
// the line now could name a newer one than they came over.
int CConfigStore::ReadValuesOver(const LinkRef& over, CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                                 const std::function<int()>& read) {
    return ReadModuleValues(element, flag, over, read, &SetFlag);
}

int CConfigStore::ReadValuesOver(const LinkRef& over, CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                                 const std::function<int()>& read) {
    return ReadModuleValues(element, flag, over, read, &SetFlag);
}

// The line is looked up after the store. With no line open the new values stay in the element but
// are marked as not read.
void CConfigStore::NoteValuesWritten(CMQReaderConfig& element, LoadedFlag CMQReaderConfig::*flag,
                                     const std::function<void()>& store) {
    store();
    if (const LinkRef line = ModuleLine(); line.serial != 0) {
        (element.*flag).Set(line);
    } else {
        (element.*flag).Clear();
    }
}

void CConfigStore::NoteValuesWritten(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag,
                                     const std::function<void()>& store) {
    store();
    if (const LinkRef line = ModuleLine(); line.serial != 0) {
        (element.*flag).Set(line);
    } else {
        (element.*flag).Clear();
    }
}

// The size test must come first, since Hold copies whatever length it is given. A Mifare write of
// 127 bytes fails it: the old bytes stay and the flag is cleared. A 48-byte TQ_CONFIG_ENCRYPTION
// block passes it, but Hold refuses the type and there is no flag to clear, so nothing happens.
void CConfigStore::NoteWritten(CTalonisConfig& element, int type, const std::vector<uint8_t>& written) {
    LoadedFlag* flag = nullptr;
    if (!IsWholeSize(type, static_cast<int>(written.size())) ||
        !Hold(element, type, written, DeviceLink(element.nDeviceID))) {
        if (BlockOf(element, type, flag) != nullptr) {
            flag->Clear(); // what the device holds now is not known: its page reads it again
        }
    }
}

void CConfigStore::NoteWritten(CQL2Config& element, int type, const std::vector<uint8_t>& written) {
    LoadedFlag* flag = nullptr;
    if (!IsWholeSize(type, static_cast<int>(written.size())) ||
        !Hold(element, type, written, DeviceLink(element.nDeviceID))) {
        if (BlockOf(element, type, flag) != nullptr) {
            flag->Clear();
        }
    }
}

void CConfigStore::Forget(CTalonisConfig& e) {
    using C = CTalonisConfig;
    ForgetAll<C>(e, {&C::bSysInfoLoaded, &C::bDisplayLoaded, &C::bOpModeLoaded, &C::bZoneLoaded,
                     &C::bDoorLoaded, &C::bTnaEventLoaded, &C::bTnaEventExLoaded, &C::bNetworkLoaded,
                     &C::bWirelessLoaded, &C::bFingerprintLoaded, &C::bIoLoaded, &C::bRelayLoaded,
                     &C::bSerialLoaded, &C::bUsbLoaded, &C::bWiegandLoaded, &C::bInputLoaded,
                     &C::bOutputLoaded, &C::bMifareLoaded, &C::bAuthLimitLoaded});
    // The remembered lengths belong to the blocks just forgotten, so they go with the flags.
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

// Matches on the device ID stored in each element, not on the cache key, so all four caches are
// scanned in full. An ID of 0 or less does nothing.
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

// With offset 2, page bytes 1, 9, 3 and shown bytes 1, 2, 3, only block[3] changes, to 9. Both
// copies must hold size bytes, and they are indexed from 0 while the block is indexed from offset.
void CConfigStore::LayEdits(std::vector<uint8_t>& block, int offset, const uint8_t* page, const uint8_t* shown,
                            int size) {
    if (offset < 0 || page == nullptr) {
        return;
    }
    // Bytes that would fall past the block's end are dropped: offset 6 and size 4 in a block of 8
    // touch only bytes 6 and 7.
    const int end = std::min<int>(offset + size, static_cast<int>(block.size()));
    for (int at = offset; at < end; ++at) {
        const int i = at - offset;
        if (shown == nullptr || page[i] != shown[i]) {
            block[static_cast<size_t>(at)] = page[i];
        }
    }
}

// The pointer comes back whether or not the part counts as read, so the caller must check the
// loaded flag before relying on the bytes.
const uint8_t* CConfigStore::Held(CTalonisConfig& element, int type) {
    LoadedFlag* flag = nullptr;
    return BlockOf(element, type, flag);
}

const uint8_t* CConfigStore::Held(CQL2Config& element, int type) {
    LoadedFlag* flag = nullptr;
    return BlockOf(element, type, flag);
}

// A type kept by both element kinds, such as the zone block, is cleared in whichever cache holds
// the device. The flag pointer is used only right after BlockOf has set it to a real one.
void CConfigStore::Forget(int deviceId, int type) {
    if (deviceId <= 0) {
        return;
    }
    LoadedFlag* flag = nullptr;
    g_TalonisConfigCache.ForEach([&](int, CTalonisConfig& e) {
        if (e.nDeviceID == deviceId && BlockOf(e, type, flag) != nullptr) {
            flag->Clear();
        }
    });
    g_QL2ConfigCache.ForEach([&](int, CQL2Config& e) {
        if (e.nDeviceID == deviceId && BlockOf(e, type, flag) != nullptr) {
            flag->Clear();
        }
    });
}

// This type has no case in BlockOf either, so the store never holds a copy that such a write could
// start from.
bool CConfigStore::IsUserOwnedWrite(int type) {
    return type == TQ_CONFIG_ENCRYPTION;
}
