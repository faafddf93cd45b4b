/*
 * Runs the logic of a card dialog apart from its widgets: it reads or formats a smart card, on a
 * desktop reader or through a connected device, and leaves the outcome in m_state for the window
 * to show. Open lists the fitting devices, remembers the current one and connects the first; Close
 * puts the remembered one back. OnRead and OnFormat pick their path from the dialog's device, its
 * protocol and m_mifareType. Device work runs in steps bracketed by the busy callback, while retry
 * questions wait outside them. Desktop work asks for the site key first, and again after a
 * failure.
 */
#include "CardInfoLogic.h"

#include "core/ConfigStore.h"
#include "CardHeaders.h"
#include "DeskReaders.h"
#include "Template.h"
#include "core/ConfigCaches.h"
#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/wiegand/WiegandFormatData.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "users/Enrol.h"       // ConvertTemplateForCard
#include "users/UserCardOps.h" // WaitForReaderCard
#include "users/UserData.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr int kReaderModel = 2;
constexpr int kTalonisMifareModel = 8;
constexpr int kQuilletPlusModel = 17;
constexpr int kSmartCardModuleType = 2;
constexpr int kStatusMs = 2000;
constexpr int kDisableSeconds = 30;
// Group ID whose name is shown when a card brings no group that can be named.
constexpr int kNoGroup = 254;
// Room for all the templates of one terminal card: the largest card less its header.
constexpr int kTerminalCardBytes = TQ_MIFARE_CARD_MAX - TQ_MIFARE_CARD_HEADER_SIZE;
// A card whose size or count does not fit (shown as 2260).
constexpr int kCardInfoDamagedCard = -100000;

// Lowest byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before the shift because a
// byte promoted to int would run into the sign bit at a shift of 24.
std::uint32_t CardInfoLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The card serial in the one form the program shows it everywhere (the user sheet's "S/N:%u", the
// card list's decimal number), whichever way the card was read or formatted.
QString CardInfoSerialText(std::uint32_t serial) {
    // The table text is itself the printf format, so every wording of string 49120 has to keep
    // exactly one unsigned conversion.
    return QString::asprintf(LoadString(49120).toUtf8().constData(), serial);
}

QString CardInfoYesNo(bool yes) {
    return LoadString(yes ? 30000 : 30001);
}

QString CardInfoHex8Pair(std::uint32_t a, std::uint32_t b) {
    return QString::asprintf("%08x %08x", a, b);
}

// Abort/Retry/Ignore after a failed device call: true for Retry.
bool CardInfoRetry(int messageId, const QString& sdkText) {
    const int answer = AfxMessageBox(LoadString(messageId) + QStringLiteral("\r\n") + sdkText,
                                     MB_ICONERROR | MB_ABORTRETRYIGNORE);
    HidePopups();
    // Ignore counts the same as Abort; in both cases the caller gives up the operation.
    return answer == IDRETRY;
}

// "카드 읽기 실패: <what failed>".
QString CardInfoReadFailure(const QString& what) {
    return LoadString(2056) + QStringLiteral(": ") + what;
}

// What failed on a reader-format card, or empty for the failures the status texts already name.
QString CardInfoFaultText(CDeskSmartCard::ReadFault fault) {
    using Fault = CDeskSmartCard::ReadFault;
    switch (fault) {
    case Fault::HeaderCrc:
        return LoadString(49151);
    case Fault::Trailer:
        return LoadString(49152);
    case Fault::Area1:
        return LoadString(49153);
    case Fault::Area1Crc:
        return LoadString(49154);
    case Fault::Area2:
        return LoadString(49155);
    case Fault::Area2Crc:
        return LoadString(49156);
    default:
        return QString();
    }
}

// The text depends on the connection flag as well as on the code, which is why the callers use
// this inside the step of the failed call, while the flag still belongs to it.
QString CardInfoTQText(int rc) {
    return LoadString(GetTQErrorStringId(rc, theApp.m_bConnected != 0));
}

} // namespace

// One set of hooks for the whole process, created on first use. Any of them may be unset, so each
// is tested before it is used.
CardInfoHooks& CardInfoDialogHooks() {
    static CardInfoHooks hooks;
    return hooks;
}

QString ReaderCardLevelName(int level) {
    // Levels 0 to 10 map to the consecutive strings 49130 to 49140, so level 3 is string 49133. A
    // card can hold any byte here, and a value outside the range gives an empty name.
    return level >= 0 && level <= 10 ? LoadString(49130 + level) : QString();
}

QString TerminalCardLevelName(int level) {
    return level >= 0 && level <= 5 ? LoadString(20410 + level) : QString();
}

// The codes of the two card formats are not interchangeable: -3 gives 2064 here but 2062 in
// TerminalFormatStatusId. Codes not listed end in the general text 2260.
int ReaderFormatStatusId(int code) {
    switch (code) {
    case 0:
        return 2065;
    case -1:
        return 2061;
    case -2:
        return 2062;
    case -3:
        return 2064;
    case -4:
        return 2063;
    case -5:
        return 2068; // the card's header sector opens with none of the keys
    default:
        return 2260;
    }
}

// ReadDeskTerminal deals with the CRC code -12 itself, since it can name the part that failed;
// that code does not reach this table from there.
int TerminalFormatStatusId(int code) {
    switch (code) {
    case -13:
        return 2064;
    case -11:
        return 2061;
    case -3:
        return 2062;
    case -4:
        return 2063; // the header sector opens only with the transport key: never formatted
    case -5:
        return 2068; // opens only with the transport key but holds a header: another site's card
    default:
        return 2260;
    }
}

// An m_mifareType of 1 selects the terminal card format and MifareCard(); any other value selects
// the reader format and SmartCard().
CSmartCardInfoLogic::CSmartCardInfoLogic(CDeskReaders& readers, int mifareType)
    : m_readers(readers), m_mifareType(mifareType) {}

// Puts the remembered device back even if the owner never called Close. The busy callback can be
// called from here, so whatever it refers to must still exist.
CSmartCardInfoLogic::~CSmartCardInfoLogic() {
    Close();
}

void CSmartCardInfoLogic::Open() {
    // This also resets siteKeyEntered, so the first desktop operation after each opening asks for
    // the key.
    m_state = {};
    // Entered keys do not carry over between openings: the main window's pair is cleared.
    if (CardSiteKeyStore* pair = CardInfoDialogHooks().keyPair) {
        *pair = {};
    }
    g_DeviceMap.ForEach([this](int, CDeviceRecord& record) {
        if (record.nDeviceType == kReaderModel || record.nDeviceType == kTalonisMifareModel ||
            record.nDeviceType == kQuilletPlusModel) {
            // Names and IDs are appended together, because the index selected in the list of names
            // is used to look up the ID.
            m_state.deviceNames << record.strName;
            m_state.deviceIds.push_back(record.nDeviceID);
        }
    });
    if (m_state.deviceIds.empty()) {
        m_state.deviceListEnabled = false;
        m_state.throughDeviceEnabled = false;
    } else {
        m_state.selectedDevice = 0;
        // Without a desktop reader the device is the only way to a card, so the choice is set and
        // locked.
        if (!m_readers.SmartCardReady()) {
            m_state.throughDevice = true;
            m_state.throughDeviceEnabled = false;
        }
    }
    // The device current now is remembered (and put back on closing) in steps of their own.
    m_savedDevice = RunDeviceStepFor([] {
        // With nothing connected there is nothing to put back, and Close then skips the restore.
        if (theApp.m_bConnected == 0) {
            return false;
        }
        theApp.SaveCurrentDevice();
        return true;
    });
    // Has to come after the current device was saved, because selecting a device connects it and
    // makes it the current one.
    if (m_state.selectedDevice >= 0) {
        OnDeviceChanged(m_state.selectedDevice);
    } else {
        UpdateButtons();
    }
}

void CSmartCardInfoLogic::Close() {
    if (m_closed) {
        return;
    }
    // Set before the restoring step, so that a second call, from the destructor or while the
    // window is answering, returns at once instead of restoring twice.
    m_closed = true;
    if (m_savedDevice) {
        m_savedDevice = false;
        // Connects it again: a device that fell silent is waited for with the window answering.
        Step([] { theApp.RestoreSavedDevice(); });
    }
}

// Returns only after the step has ended. The callers rely on this: their lambdas write results
// into locals by reference, and these are read right after the call.
void CSmartCardInfoLogic::Step(const std::function<void()>& step) {
    if (busy) {
        busy(true);
    }
    RunDeviceStep(step);
    if (busy) {
        busy(false);
    }
}

// Gives the record of the selected list entry, or of the window's current device when the list
// offers none. The result is null if there is no such device or its record has left the map, and
// callers have to expect that.
const CDeviceRecord* CSmartCardInfoLogic::DialogDevice() const {
    uint32_t deviceId = 0;
    if (m_state.selectedDevice >= 0 && m_state.selectedDevice < static_cast<int>(m_state.deviceIds.size())) {
        deviceId = m_state.deviceIds[static_cast<std::size_t>(m_state.selectedDevice)];
    } else {
        deviceId = theApp.WindowCurrentDevice().nDeviceID; // no device offered: the window's
    }
    return deviceId == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(deviceId));
}

void CSmartCardInfoLogic::OnDeviceChanged(int index) {
    if (index < 0 || index >= static_cast<int>(m_state.deviceIds.size())) {
        return;
    }
    m_state.selectedDevice = index;
    // Cleared before the lookup, so a device whose record is gone counts as not connected when
    // UpdateButtons decides whether its reader may be asked.
    m_deviceConnected = false;
    if (CDeviceRecord* record =
            g_DeviceMap.FindById(static_cast<int>(m_state.deviceIds[static_cast<std::size_t>(index)]))) {
        if (busy) {
            busy(true);
        }
        // The busy calls are made by hand here because the connect call stands in the place of
        // Step's RunDeviceStep and its result is needed afterwards.
        const int connected = ConnectDeviceInStep(record);
        if (busy) {
            busy(false);
        }
        m_deviceConnected = connected == kConnectOk;
        if (!m_deviceConnected) {
            // The device that does not answer is named once its time-out has ended.
            m_state.failureText = ConnectFailureText(record->nDeviceID, record->nProtocol, connected);
            // Remembers that failureText holds a connect failure, which a later successful connect
            // removes. While the flag is unset, changing the device leaves the text of a failed
            // read in place.
            m_connectFailureShown = true;
            ShowStatusMessage(m_state.failureText, kStatusMs);
        } else if (m_connectFailureShown) {
            m_state.failureText.clear(); // the other device's connect failure
            m_connectFailureShown = false;
        }
    }
    UpdateButtons();
}

void CSmartCardInfoLogic::OnThroughDeviceChanged(bool checked) {
    // A locked choice was forced by Open, either for lack of devices or for lack of a desktop
    // reader, and has to keep its value.
    if (!m_state.throughDeviceEnabled) {
        return;
    }
    m_state.throughDevice = checked;
    UpdateButtons();
}

void CSmartCardInfoLogic::UpdateButtons() {
    // The dialog's device, from its record; what the caches hold is read in a step (under the lock
    // their writers take), and the Quillet Plus reader's configuration is read from the reader there.
    const CDeviceRecord* record = DialogDevice();
    if (record == nullptr) {
        return;
    }
    const uint32_t deviceId = record->nDeviceID;
    if (record->nProtocol == kFamilyModuleReader) {
        if (!m_state.throughDevice) {
            m_state.buttonsEnabled = m_readers.SmartCardReady();
            return;
        }
        int moduleType = -1;
        RunDeviceStep([&] {
            // The module type is used only if it was loaded; -1 stands for unknown and keeps the
            // buttons off.
            const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(static_cast<int>(deviceId));
            moduleType = config != nullptr && config->bModuleInfoLoaded ? config->nModuleType : -1;
        });
        m_state.buttonsEnabled = moduleType == kSmartCardModuleType;
        return;
    }
    if ((record->nDeviceType == kTalonisMifareModel || record->nDeviceType == kQuilletPlusModel) &&
        m_state.throughDevice) {
        // Final for the Talonis model. For the Quillet Plus model it is replaced below by what the
        // reader's configuration says.
        m_state.buttonsEnabled = true;
        if (record->nDeviceType == kQuilletPlusModel) {
            // A reader that did not connect is not asked again here (its time-out was waited for).
            const bool mayAsk = m_deviceConnected;
            std::optional<CStepDevice> stepDevice;
            if (mayAsk) {
                // The step device is set only when the reader may be asked. Holding it in the
                // optional keeps it in force until the end of this block, past the step that needs
                // it.
                stepDevice.emplace(deviceId);
            }
            bool enabled = false;
            Step([&] {
                // A configuration already loaded is used even when the reader did not connect;
                // only a missing one has to be read, and mayAsk decides whether that is tried.
                CQL2Config* cache = g_QL2ConfigCache.Lookup(static_cast<int>(deviceId));
                if (cache == nullptr) {
                    return;
                }
                // A configuration not read whole leaves the store as it was and the buttons off.
                if (cache->bMifareLoaded == 0 &&
                    (!mayAsk || CConfigStore::Read(theApp.m_hSdk, *cache, kMifareConfigType) != 0)) {
                    return;
                }
                // The buttons depend on bytes 4 to 7 of the extra data taken as one little-endian
                // number: 00 00 00 00 turns them on, 01 00 00 00 turns them off.
                enabled = CardInfoLe32(cache->extra.data() + 4) == 0;
            });
            m_state.buttonsEnabled = enabled;
        }
        return;
    }
    m_state.buttonsEnabled = m_readers.SmartCardReady();
}

// Before the first desktop operation: the site key. False when the operation is abandoned.
bool CSmartCardInfoLogic::AskSiteKey(bool terminalFormat) {
    // One answer serves all desktop reads and formats until one of them fails. The failing
    // operation clears the flag, and the next one asks again.
    if (m_state.siteKeyEntered) {
        return true;
    }
    CardInfoSiteKeyAnswer answer;
    const auto& ask = CardInfoDialogHooks().askSiteKey;
    // A missing hook counts as a cancelled question.
    if (!ask || !ask(answer)) {
        return false;
    }
    // When the key is changed, the primary key is the new one and the secondary the current one.
    // Without a change both are the current key, whereas the main window's pair then gets zero as
    // its secondary.
    SiteKey primary = SiteKeyFromValue(answer.change ? answer.newKey : answer.current);
    SiteKey secondary = SiteKeyFromValue(answer.current);
    // The main window's pair: (new, current) or (current, zero); its flag stays unset.
    if (CardSiteKeyStore* pair = CardInfoDialogHooks().keyPair) {
        const auto words = [](std::uint64_t v) {
            // Splits the 48-bit key into its low 32 bits and the 16 above them: 0xAABBCCDDEEFF
            // becomes 0xCCDDEEFF and 0xAABB.
            return CardSiteKey{static_cast<uint32_t>(v), static_cast<uint16_t>(v >> 32)};
        };
        pair->primary = words(SiteKeyValue(primary));
        pair->secondary = answer.change ? words(answer.current) : CardSiteKey{};
        pair->valid = false;
    }
    // The entered keys are dropped once the working copies exist. The copies have to last until
    // SetSiteKeys has had them and are wiped right after it, whether or not the keys were
    // accepted.
    answer = {};
    bool ok = true;
    if (terminalFormat) {
        // Only the terminal format reports whether it took the keys. If it did not, the flag stays
        // unset and the operation is abandoned.
        ok = m_readers.MifareCard().SetSiteKeys(&primary, &secondary) == 0;
    } else {
        m_readers.SmartCard().SetSiteKeys(&primary, &secondary);
    }
    WipeSiteKey(primary);
    WipeSiteKey(secondary);
    if (ok) {
        m_state.siteKeyEntered = true;
    }
    return ok;
}

void CSmartCardInfoLogic::OnRead() {
    m_state.groupNames.clear();
    m_state.selectedGroup = -1;
    m_state.failureText.clear();
    // The last read's outcome goes now, not when this read ends: the read may wait for a card.
    if (changed) {
        changed();
    }
    // The protocol of the dialog's device picks the read. A missing device or another protocol
    // ends here without touching a card.
    if (m_state.throughDevice) {
        const CDeviceRecord* record = DialogDevice();
        const int family = record != nullptr ? record->nProtocol : 0;
        if (family == kFamilyModuleReader) {
            ReadThroughModule();
        } else if (family == kFamilyTalonis || family == kFamilyQL2Reader) {
            ReadThroughTerminal(family);
        }
        return;
    }
    if (m_mifareType == 1) {
        ReadDeskTerminal();
    } else {
        ReadDeskReader();
    }
}

QString CSmartCardInfoLogic::UserNameOf(std::uint32_t userId) const {
    const auto& hook = CardInfoDialogHooks().userName;
    if (hook) {
        // A hook, when set, replaces the lookup in the user list entirely, even if it returns an
        // empty name.
        return hook(userId);
    }
    const CUserData* user = g_UserList.FindUserByID(userId);
    return user != nullptr ? user->strUserName : QString();
}

void CSmartCardInfoLogic::ReadThroughModule() {
    MQSmartCardHeader header{};
    int groupCount = 0;
    std::uint8_t groups[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    bool withGroups = false;
    const CDeviceRecord* device = DialogDevice();
    // Lives for the whole function, so every retry goes to the dialog's device; 0 is passed when
    // there is no record.
    const CStepDevice stepDevice(device != nullptr ? device->nDeviceID : 0);
    for (;;) {
        // Cleared on every try, so a try that broke off half way leaves no template data for the
        // next one or for the window.
        m_state.template1.fill(0);
        m_state.template2.fill(0);
        int rc = 0;
        QString failure;
        // The wait for the card, with 취소 (its steps end before the question below).
        bool cancelled = false;
        bool noCard = false;
        bool connected = false;
        rc = WaitForReaderCard(
            [&] {
                // Asked inside the step because it concerns the device that is current there. The
                // answer is kept, as it also decides below how the ID and the groups are shown.
                withGroups = theApp.GetCurrentModuleVersion() > 5;
                const int read =
                    withGroups
                        ? MQ_ReadSmartCardWithAG(&header, m_state.template1.data(), m_state.template2.data(),
                                                 &groupCount, groups)
                        : MQ_ReadSmartCard(&header, m_state.template1.data(), m_state.template2.data());
                // The flag is copied while the step still holds the device, because the failure
                // text is made after the step has ended.
                connected = theApp.m_bConnected != 0;
                return read;
            },
            [this](const std::function<void()>& step) { Step(step); }, cancelled, &noCard);
        failure = noCard ? LoadString(kIdsCardNoCard) : LoadString(GetMQErrorStringId(rc, connected));
        // Cancelling is tested before rc, so a wait the user ended gives its own message and does
        // not lead to the retry question.
        if (cancelled) {
            ClearFailedRead(LoadString(kIdsCardWaitCancelled));
            ShowStatusMessageById(kIdsCardWaitCancelled, kStatusMs);
            return;
        }
        if (rc == 0) {
            break;
        }
        if (!CardInfoRetry(2056, failure)) {
            ClearFailedRead(CardInfoReadFailure(failure));
            return;
        }
    }
    const std::uint8_t* b = header.bytes;
    // A command card has 0xFF in byte 12 and its kind, 1 to 7, in byte 13: FF 03 is one, FF 08 is
    // not. Only other cards have bytes 15, 16 and 19 taken as the template count and the two
    // duress marks.
    const bool commandCard = b[12] == 0xFF && b[13] >= 1 && b[13] <= 7;
    if (!commandCard) {
        const int count = b[15];
        if (count == 0) {
            ClearPictures();
        } else {
            m_state.duress1Text = CardInfoYesNo(b[16] != 0);
            if (count >= 2) {
                m_state.duress2Text = CardInfoYesNo(b[19] != 0);
            } else {
                // With a single template the second buffer is zeroed, so nothing the read may have
                // put there is shown.
                m_state.template2.fill(0);
            }
        }
    }
    m_state.serialNo = CardInfoLe32(b);
    m_state.serialText = CardInfoSerialText(m_state.serialNo);
    // The first Wiegand word lies behind the second in the header. Bytes 4 to 7 of 01 00 00 00 and
    // bytes 8 to 11 of 02 00 00 00 show as "00000002 00000001".
    m_state.wiegand1 = CardInfoLe32(b + 8);
    m_state.wiegand2 = CardInfoLe32(b + 4);
    m_state.wiegandText = CardInfoHex8Pair(m_state.wiegand1, m_state.wiegand2);
    CWiegandFormatData& wiegand = m_readers.Wiegand();
    // The ID is worked out from the Wiegand bits by the configured format. Bits that yield no ID
    // give 0, and no name is looked up for that.
    m_state.userId = wiegand.ExtractID(wiegand.UnpackBits(m_state.wiegand1, m_state.wiegand2)).value_or(0);
    if (m_state.userId != 0) {
        m_state.nameText = UserNameOf(m_state.userId);
    }
    m_state.userIdText = withGroups
                             ? QString::asprintf("%u", m_state.userId)
                             : QString::asprintf(LoadString(49122).toUtf8().constData(), m_state.userId);
    m_state.level = b[14];
    m_state.levelText = ReaderCardLevelName(m_state.level);
    if (withGroups) {
        // The count comes from the device, and the group array has room for four.
        const int count = std::clamp(groupCount, 0, 4);
        m_state.groupCount = count;
        for (int i = 0; i < count; ++i) {
            m_state.groups[static_cast<std::size_t>(i)] = groups[i];
            m_state.groupNames << g_AccessGroupMap.LookupName(groups[i]);
        }
        if (count == 0) {
            m_state.groupNames << g_AccessGroupMap.LookupName(kNoGroup);
        }
        m_state.selectedGroup = 0;
    }
}

void CSmartCardInfoLogic::ReadThroughTerminal(int family) {
    std::array<std::uint8_t, TQ_MIFARE_CARD_HEADER_SIZE> record{};
    std::vector<std::uint8_t> templates(kTerminalCardBytes, 0);
    int size = 0;
    const CDeviceRecord* device = DialogDevice();
    const CStepDevice stepDevice(device != nullptr ? device->nDeviceID : 0);
    for (;;) {
        int rc = 0;
        QString text;
        ShowStatusMessageById(family == kFamilyTalonis ? 2255 : 2256, 0);
        // One step per try: the question below waits outside it.
        Step([&] {
            // The terminal is disabled around the card access and enabled again before rc is
            // looked at, so a failed access does not leave it disabled.
            theApp.EnableDevice(0, kDisableSeconds);
            rc = TQ_ReadMifareCard(theApp.m_hSdk, record.data(), templates.data(), &size);
            theApp.EnableDevice(1, 0);
            // The size and count a terminal names must fit the buffers and what it sent.
            const int count = record[13];
            // The order of the tests matters: count is held to 4 and size to one template buffer
            // before they are multiplied, and the copies below rely on all three limits. With a
            // count of 0 the size is not used, so it is not checked.
            if (rc == 0 && (count > 4 || (count > 0 && (size <= 0 || size > kTemplateBytes ||
                                                        count * size > kTerminalCardBytes)))) {
                rc = kCardInfoDamagedCard;
            }
            if (rc != 0) {
                // The code for a damaged card belongs to this source and not to the SDK, so it
                // needs its own text.
                text = rc == kCardInfoDamagedCard ? LoadString(2260) : CardInfoTQText(rc);
            }
        });
        if (rc == 0) {
            break;
        }
        if (!CardInfoRetry(2056, text)) {
            ClearFailedRead(CardInfoReadFailure(text));
            return;
        }
    }
    const int count = record[13];
    ClearPictures();
    if (count > 0) {
        std::memcpy(m_state.template1.data(), templates.data(), static_cast<std::size_t>(size));
        ConvertTemplateForCard(m_state.template1.data(), size, kTemplateBytes);
        if (count >= 2) {
            // The templates lie back to back, the second starting at offset size. A card may hold
            // up to four, of which the first two are shown.
            std::memcpy(m_state.template2.data(), templates.data() + size, static_cast<std::size_t>(size));
            ConvertTemplateForCard(m_state.template2.data(), size, kTemplateBytes);
        }
    }
    m_state.serialNo = CardInfoLe32(record.data());
    m_state.serialText = CardInfoSerialText(m_state.serialNo);
    ShowTerminalCard(record.data());
    ShowStatusMessageById(2067, kStatusMs);
    UpdateButtons();
}

// The user ID, level, duress texts, name and groups of a 92-byte terminal card record.
void CSmartCardInfoLogic::ShowTerminalCard(const std::uint8_t* record) {
    // Takes the user ID at offset 4, the level at 15, the duress marks at 16 and 17, four group
    // bytes at 24 and the name at 28. The serial and the templates are left to the two callers,
    // one reading through a terminal and one on the desktop.
    m_state.userId = CardInfoLe32(record + 4);
    m_state.userIdText = QString::asprintf(LoadString(49122).toUtf8().constData(), m_state.userId);
    m_state.level = record[15];
    m_state.levelText = TerminalCardLevelName(m_state.level);
    m_state.duress1Text = CardInfoYesNo(record[16] != 0);
    m_state.duress2Text = CardInfoYesNo(record[17] != 0);
    // The name: its 16 bytes, up to the first zero.
    const char* name = reinterpret_cast<const char*>(record + 28);
    // A name that fills all 16 bytes has no closing zero, so the length has to be bounded.
    m_state.nameText = QString::fromUtf8(name, static_cast<qsizetype>(strnlen(name, 16)));
    // A name that merely repeats the ID, such as "42" for user 42, is treated as no name.
    if (m_state.nameText == QString::number(m_state.userId)) {
        m_state.nameText.clear();
    }
    ShowTerminalGroups(record + 24);
}

void CSmartCardInfoLogic::ShowTerminalGroups(const std::uint8_t* groupBytes) {
    const bool extended = theApp.UseAccessGroupEx != 0;
    m_state.groupNames.clear();
    m_state.groupCount = 0;
    for (int i = 0; i < 4; ++i) {
        const int id = groupBytes[i];
        // The raw byte is kept even for an unknown group, while only known groups are named and
        // counted. With bytes 5 and 9 and only group 9 known, groupNames has one entry but
        // groups[0] is still 5, so an index into one does not fit the other.
        m_state.groups[static_cast<std::size_t>(i)] = groupBytes[i];
        const bool found =
            extended ? g_AccessGroupMapEx.Lookup(id) != nullptr : g_AccessGroupMap.Lookup(id) != nullptr;
        if (found) {
            m_state.groupNames << (extended ? g_AccessGroupMapEx.LookupName(id)
                                            : g_AccessGroupMap.LookupName(id));
            ++m_state.groupCount;
        }
    }
    if (m_state.groupNames.isEmpty()) {
        // With no known group the first slot is overwritten by the "no group" ID and its name is
        // listed; groupCount stays 0.
        m_state.groups[0] = kNoGroup;
        m_state.groupNames << (extended ? g_AccessGroupMapEx.LookupName(kNoGroup)
                                        : g_AccessGroupMap.LookupName(kNoGroup));
    }
    m_state.selectedGroup = 0;
}

void CSmartCardInfoLogic::ReadDeskTerminal() {
    if (!AskSiteKey(true)) {
        return;
    }
    CDeskMifareCard& desk = m_readers.MifareCard();
    TQMifareCardHeader record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    std::array<std::array<std::uint8_t, kTemplateBytes>, 4> buffers{};
    m_state.wiegand1 = 0;
    m_state.wiegand2 = 0;
    int rc = desk.ReadHeader(record);
    int failedTemplate = -1;
    for (int i = 0; rc == 0 && i < record.nTemplateCount; ++i) {
        rc = desk.ReadTemplate(i, buffers[static_cast<std::size_t>(i)].data());
        // Stays -1 when the header itself failed, which lets the message below tell the header
        // from the first template.
        failedTemplate = rc != 0 ? i : -1;
    }
    if (rc != 0) {
        // Nothing of this card, nor of the one read before it, stays in the fields.
        m_state.siteKeyEntered = false;
        constexpr int kCrcMismatch = -12;
        if (rc == kCrcMismatch) {
            const QString what =
                failedTemplate < 0
                    ? LoadString(49151)
                    : QString::asprintf(LoadString(49157).toUtf8().constData(), failedTemplate + 1);
            // A CRC failure names the damaged part, counting from 1: failedTemplate 0 is reported
            // as template 1.
            const QString text = CardInfoReadFailure(what);
            ClearFailedRead(text);
            ShowStatusMessage(text, kStatusMs);
        } else {
            ClearFailedRead(LoadString(TerminalFormatStatusId(rc)));
            ShowStatusMessageById(TerminalFormatStatusId(rc), kStatusMs);
        }
        return;
    }
    m_state.serialNo = record.nSerialNo;
    m_state.serialText = CardInfoSerialText(record.nSerialNo);
    // The size comes from the desktop reader's card layout; the card's own header is not asked for
    // it.
    const int size = static_cast<int>(desk.Config().TemplateSize());
    ClearPictures();
    // Every template the header counts was read above, so a fault in the third or fourth also
    // fails the read, but only the first two are shown.
    if (record.nTemplateCount >= 1) {
        std::memcpy(m_state.template1.data(), buffers[0].data(), static_cast<std::size_t>(size));
        ConvertTemplateForCard(m_state.template1.data(), size, kTemplateBytes);
    }
    if (record.nTemplateCount >= 2) {
        std::memcpy(m_state.template2.data(), buffers[1].data(), static_cast<std::size_t>(size));
        ConvertTemplateForCard(m_state.template2.data(), size, kTemplateBytes);
    }
    ShowTerminalCard(reinterpret_cast<const std::uint8_t*>(&record));
}

void CSmartCardInfoLogic::ReadDeskReader() {
    if (!AskSiteKey(false)) {
        return;
    }
    // Nothing of the card read before stays: each field is filled from this card or left empty.
    ClearFailedRead(QString());
    CDeskSmartCard& desk = m_readers.SmartCard();
    const int check = desk.CheckCard();
    // The reader format reports success as 1, where the terminal format uses 0.
    if (check != 1) {
        m_state.siteKeyEntered = false;
        // The fault is fetched straight after the failing call, as it describes the last read
        // only.
        ShowDeskReaderFailure(check, desk.LastReadFault());
        return;
    }
    m_state.siteKeyEntered = true;
    ReaderCardHeader header;
    header.nVersion = desk.LastHeaderVersion();
    // The command kind is worked out from the version and the high half of header byte 3; a byte
    // of 0x30 gives 3. Kind 0 means an ordinary card.
    header.nUpperNibble = desk.LastHeaderByte3() >> 4;
    if (const int kind = header.CommandCardKind(); kind != 0) {
        const auto& name = CardInfoDialogHooks().commandCardName;
        const QString text = name ? name(kind) : SmartCardCommandName(kind);
        ShowStatusMessage(QString::asprintf(LoadString(2057).toUtf8().constData(), text.toUtf8().constData()),
                          kStatusMs);
        m_state.serialNo = desk.LastSerialNo();
        m_state.serialText = CardInfoSerialText(m_state.serialNo);
        // A command card belongs to no user. Its serial and the ID text for 0 are shown, and the
        // other fields stay as they were cleared above.
        m_state.userId = 0;
    } else {
        int count = 0;
        int duress1 = 0;
        int duress2 = 0;
        int groupCount = 0;
        std::uint8_t groups[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        int level = 0;
        std::uint32_t userId = 0;
        std::uint32_t w1 = 0;
        std::uint32_t w2 = 0;
        const int rc = desk.ReadCard(count, m_state.template1.data(), m_state.template2.data(), userId,
                                     duress1, duress2, groupCount, groups, level, w1, w2);
        if (rc != 1) {
            // A card that fails its checks shows nothing of itself nor of the card read before.
            m_state.siteKeyEntered = false;
            ShowDeskReaderFailure(rc, desk.LastReadFault());
            return;
        }
        {
            m_state.userId = userId;
            m_state.serialNo = desk.LastSerialNo();
            m_state.serialText = CardInfoSerialText(m_state.serialNo);
            m_state.wiegand1 = w1;
            m_state.wiegand2 = w2;
            m_state.wiegandText = CardInfoHex8Pair(w1, w2);
            if (count == 0) {
                ClearPictures();
            } else if (count == 1) {
                // The second buffer is zeroed for a card with one template, and both are for a
                // card with none.
                m_state.template2.fill(0);
            }
            m_state.duress1Text = CardInfoYesNo(duress1 != 0);
            m_state.duress2Text = CardInfoYesNo(duress2 != 0);
            // Groups and level are shown only for a card that names a user; otherwise they stay
            // empty.
            if (userId != 0) {
                m_state.groupCount = groupCount;
                for (int i = 0; i < groupCount && i < 4; ++i) {
                    m_state.groups[static_cast<std::size_t>(i)] = groups[i];
                    m_state.groupNames << g_AccessGroupMap.LookupName(groups[i]);
                }
                m_state.selectedGroup = m_state.groupNames.isEmpty() ? -1 : 0;
                m_state.level = level;
                m_state.levelText = ReaderCardLevelName(level);
            }
        }
    }
    m_state.userIdText = QString::asprintf(LoadString(49122).toUtf8().constData(), m_state.userId);
    if (m_state.userId != 0) {
        m_state.nameText = UserNameOf(m_state.userId);
    }
}

void CSmartCardInfoLogic::OnFormat() {
    m_state.failureText.clear();
    // The last outcome goes now, not when the format ends: the format may wait for a card.
    if (changed) {
        changed();
    }
    if (m_state.throughDevice) {
        const CDeviceRecord* record = DialogDevice();
        const int family = record != nullptr ? record->nProtocol : 0;
        // Other protocols, and a dialog without a device, format nothing.
        if (family == kFamilyModuleReader || family == kFamilyTalonis || family == kFamilyQL2Reader) {
            FormatThroughDevice(family);
        }
    } else {
        FormatDesk();
    }
    // Runs whatever the outcome was. ClearCard does not touch the serial, so the one FormatDesk
    // has just stored stays visible while user, level, Wiegand data, groups and templates go back
    // to their zero values.
    ClearCard();
}

void CSmartCardInfoLogic::FormatThroughDevice(int family) {
    const CDeviceRecord* device = DialogDevice();
    const CStepDevice stepDevice(device != nullptr ? device->nDeviceID : 0);
    // Ends on success, on a cancelled wait or when the user declines to retry. Each try runs in
    // steps of its own, so the device is not held while the question is open.
    for (;;) {
        int rc = 0;
        QString text;
        if (family == kFamilyModuleReader) {
            // The wait for the card, with 취소 (its steps end before the question below).
            bool cancelled = false;
            bool noCard = false;
            bool connected = false;
            rc = WaitForReaderCard(
                [&] {
                    const int formatted = MQ_FormatSmartCard(0);
                    // Copied inside the step for the same reason as in the read: the error text is
                    // chosen after the step has ended.
                    connected = theApp.m_bConnected != 0;
                    return formatted;
                },
                [this](const std::function<void()>& step) { Step(step); }, cancelled, &noCard);
            text = noCard ? LoadString(kIdsCardNoCard) : LoadString(GetMQErrorStringId(rc, connected));
            if (cancelled) {
                ShowStatusMessageById(kIdsCardWaitCancelled, kStatusMs);
                return;
            }
        } else {
            ShowStatusMessageById(family == kFamilyTalonis ? 2255 : 2256, 0);
            // One step per try: the question below waits outside it.
            Step([&] {
                theApp.EnableDevice(0, kDisableSeconds);
                rc = TQ_FormatMifareCard(theApp.m_hSdk);
                // Enabled again whatever the format returned.
                theApp.EnableDevice(1, 0);
                if (rc != 0) {
                    text = CardInfoTQText(rc);
                }
            });
        }
        if (rc == 0) {
            ShowStatusMessageById(2052, kStatusMs);
            return;
        }
        if (!CardInfoRetry(2055, text)) {
            return;
        }
    }
}

void CSmartCardInfoLogic::FormatDesk() {
    const bool terminal = m_mifareType == 1;
    if (!AskSiteKey(terminal)) {
        return;
    }
    std::uint32_t serial = 0;
    bool ok = false;
    if (terminal) {
        CDeskMifareCard& desk = m_readers.MifareCard();
        // Success is 0 in this format and 1 in the reader format below.
        ok = desk.Format() == 0;
        if (ok) {
            TQMifareCardHeader record;
            desk.ReadHeader(record);
            serial = record.nSerialNo;
            m_state.serialText = CardInfoSerialText(serial);
        }
    } else {
        CDeskSmartCard& desk = m_readers.SmartCard();
        ok = desk.Format() == 1;
        if (ok) {
            serial = desk.LastSerialNo();
            m_state.serialText = CardInfoSerialText(serial);
        }
    }
    if (!ok) {
        // The entered key may have been the wrong one, so the next operation asks for it again.
        m_state.siteKeyEntered = false;
        ShowStatusMessageById(2055, kStatusMs);
        return;
    }
    m_state.serialNo = serial;
    // Only reached after a successful format, so a card that could not be formatted is not passed
    // to the hook.
    if (const auto& del = CardInfoDialogHooks().deleteCard) {
        del(serial);
    }
    ShowStatusMessageById(2052, kStatusMs);
    m_state.siteKeyEntered = true;
}

void CSmartCardInfoLogic::ShowDeskReaderFailure(int code, CDeskSmartCard::ReadFault fault) {
    const QString what = CardInfoFaultText(fault);
    // A fault with a text of its own is more exact than the code; without one the code picks the
    // status text.
    if (what.isEmpty()) {
        ClearFailedRead(LoadString(ReaderFormatStatusId(code)));
        ShowStatusMessageById(ReaderFormatStatusId(code), kStatusMs);
        return;
    }
    const QString text = CardInfoReadFailure(what);
    // The text goes to two places: the status message is given 2000 ms, while failureText stays
    // until the next read or format, or until it is replaced.
    ClearFailedRead(text);
    ShowStatusMessage(text, kStatusMs);
}

void CSmartCardInfoLogic::ClearFailedRead(const QString& failure) {
    // Has to come first. ClearCard writes texts for the value 0, such as the name of level 0, and
    // the lines below empty them; in the reverse order they would be shown for a card that was
    // never read.
    ClearCard();
    m_state.serialNo = 0;
    // No card was read: its fields stay empty rather than show a card of serial, ID and Wiegand
    // data 0, and the failure says what happened.
    m_state.serialText.clear();
    m_state.userIdText.clear();
    m_state.wiegandText.clear();
    m_state.levelText.clear(); // level 0 has a name: no level is shown for a card not read
    m_state.duress1Text.clear();
    m_state.duress2Text.clear();
    m_state.failureText = failure;
}

// Zeroes the two template buffers, which is how a card without templates is represented here.
void CSmartCardInfoLogic::ClearPictures() {
    m_state.template1.fill(0);
    m_state.template2.fill(0);
}

void CSmartCardInfoLogic::ClearCard() {
    // 0xFF marks an unused group slot, the same filling the read methods give their local arrays.
    m_state.groups = {0xFF, 0xFF, 0xFF, 0xFF};
    m_state.groupCount = 0;
    ClearPictures();
    m_state.userId = 0;
    m_state.userIdText = QString::asprintf(LoadString(49122).toUtf8().constData(), 0u);
    m_state.wiegand1 = 0;
    m_state.wiegand2 = 0;
    m_state.wiegandText = CardInfoHex8Pair(0, 0);
    m_state.level = 0;
    // Level 0 has a different name in each card format, so the desktop format in use decides which
    // one is shown.
    m_state.levelText = m_mifareType == 1 ? TerminalCardLevelName(0) : ReaderCardLevelName(0);
    m_state.nameText.clear();
    m_state.groupNames.clear();
    m_state.selectedGroup = -1;
}
