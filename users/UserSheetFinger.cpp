/*
 * Turns a user record into the fingerprint page's state and back. SetUser copies the card fields
 * and the sheet's level values, Open then takes the scanner handles, the two templates and the
 * device list, and WriteRecord puts the result into the record. Levels are held as list positions
 * in between and become codes when the record is written. UpdateButtons derives the enable states
 * from the current flags, and it also corrects duress and bypass values, so it belongs after each
 * change. Device calls run in steps during which the window keeps working, so code after a step
 * must not rely on cache pointers taken before it.
 */
#include "users/UserSheetFinger.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "fingerprint/engine/Matcher.h"
#include "fingerprint/scanner/ScannerApi.h"
#include "platform/MainFrameSink.h"
#include "portavia_sdk.h"
#include "users/SecurityLevels.h"

#include <algorithm>
#include <cstring>

using namespace fingerpage;

namespace {

struct FingerLevelText {
    int stringId;
    int data;
};

// The second number is the code stored in the record. Selections are found again by this code, not
// by row.
constexpr FingerLevelText kFingerTerminalLevels[] = {
    {20410, 260}, {20411, 261}, {20412, 262}, {20413, 263}, {20414, 264}, {20415, 265},
};

// The reader list: string 1000 + position, the level of that position as item data.
constexpr int kFingerReaderLevelTextBase = 1000;
constexpr int kFingerReaderLevelCount = 12;

// Level to position for levels 0-12 (10, always pass, has no entry of its own).
constexpr std::array<int, 13> kFingerPositionByLevel = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2};

constexpr int kFingerQl2MifareType = 17;
constexpr int kFingerQuilletSmartModule = 2;
constexpr int kFingerFailureShownMs = 3000;

// A row without text is skipped, so the list can be shorter than its table and a later entry moves
// up. An index into the result equals the table row only while no earlier text is missing.
std::vector<FingerLevelEntry> FingerEntries(const FingerLevelText* table, size_t count) {
    std::vector<FingerLevelEntry> entries;
    for (size_t k = 0; k < count; ++k) {
        const QString text = LoadString(table[k].stringId);
        if (!text.isEmpty()) {
            entries.emplace_back(text, table[k].data);
        }
    }
    return entries;
}

} // namespace

std::vector<FingerLevelEntry> TerminalLevelEntries() {
    return FingerEntries(kFingerTerminalLevels, std::size(kFingerTerminalLevels));
}

// The table is built on each call because its levels come from ReaderLevelOfPosition. Row 3, for
// instance, pairs string 1003 with the level of position 3.
std::vector<FingerLevelEntry> ReaderLevelEntries() {
    std::array<FingerLevelText, kFingerReaderLevelCount> table{};
    for (int k = 0; k < kFingerReaderLevelCount; ++k) {
        table[size_t(k)] = {kFingerReaderLevelTextBase + k, ReaderLevelOfPosition(k)};
    }
    return FingerEntries(table.data(), table.size());
}

// The bound is the shared table's own size. An index of -1, as an empty selection gives, yields
// level 0.
int ReaderLevelOfPosition(int position) {
    if (position < 0 || position >= int(ReaderLevelByCode.size())) {
        return 0;
    }
    return ReaderLevelByCode[size_t(position)];
}

// Level 1 gives position 3 and level 11 gives position 1. Level 10 shares position 0 with level 0,
// so a position alone cannot express "always pass"; the bypass flag has to carry it.
int ReaderPositionOfLevel(int level) {
    if (level < 0 || level >= int(kFingerPositionByLevel.size())) {
        return 0;
    }
    return kFingerPositionByLevel[size_t(level)];
}

CDeviceRecord* FingerCurrentDevice() {
    const uint32_t id = theApp.WindowCurrentDevice().nDeviceID;
    return id == 0 ? nullptr : g_DeviceMap.Lookup(int(id));
}

// One slot for the whole program, created on first use. It is returned by reference so that
// assigning to the result installs the source.
std::function<FingerHandles()>& FingerHandlesSource() {
    static std::function<FingerHandles()> source;
    return source;
}

FingerCardOps& FingerCardOperations() {
    static FingerCardOps ops;
    return ops;
}

// ---------------------------------------------------------------------------------------------

CUserFingerForm::CUserFingerForm()
    : terminalEntries(TerminalLevelEntries()), readerEntries(ReaderLevelEntries()) {}

// Does nothing after an explicit RestoreDevice, which clears the saved flag.
CUserFingerForm::~CUserFingerForm() {
    RestoreDevice();
}

// The record is kept as a plain pointer and not owned: it must outlive its use here, because
// WriteRecord writes through it later. With null, the card fields and sheet values stay as they
// were.
void CUserFingerForm::SetUser(CUserData* user) {
    m_user = user;
    if (!user) {
        return;
    }
    card.cardNo = user->nCardNo;
    card.rfid = user->nRFID;
    card.cardCustomID = user->nCardCustomID;
    card.cardVersion = user->nCardVersion;
    card.userID = user->nUserID;
    card.entranceLimit = user->nAuthLimit;
    card.accessGroupCount = 4;
    for (int k = 0; k < 4; ++k) {
        // Access groups are numbered from 1 in the record and from 0 in the array, and each is cut
        // to one byte.
        card.accessGroups[size_t(k)] = uint8_t(user->AccessGroup(k + 1));
    }
    // What a terminal-format card carries of the user until the basic page hands edited values: the
    // record's own, never those of the record the sheet showed before.
    card.userName = user->strUserName;
    card.passwordText = user->strUserPassword;
    card.adminLevel = user->nAdminLevel;
    card.issueDate = user->dtIssuingdate;
    card.expiryDate = user->dtExpiredate;
    sheetBypass = user->nBypassID != 0 ? 1 : 0;
    // The bypass flag takes precedence over the stored level, so a bypass user starts at position
    // 0.
    sheetReaderLevelIndex = sheetBypass ? 0 : ReaderPositionOfLevel(user->nSecurityLevel);
    sheetTerminalLevel = user->nTQSecurityLevel;
}

void CUserFingerForm::SetUserID(uint32_t id) {
    card.userID = id;
    card.cardWiegand = {0, 0};
}

void CUserFingerForm::SetUserDetails(const QString& name, const QString& password, int level,
                                     const QDateTime& issue, const QDateTime& expiry) {
    card.userName = name;
    card.passwordText = password;
    card.adminLevel = level;
    card.issueDate = issue;
    card.expiryDate = expiry;
}

// Kept bytes move to the front and the rest is filled with 0xFF, which is not counted. In the
// normal model 5, 70, 0xFE, 0xFF becomes 5, 0xFE, 0xFF, 0xFF with count 2; in the extended model
// 70 stays too and the count is 3.
void CUserFingerForm::SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) {
    const int limit = extended ? 128 : 64;
    std::array<uint8_t, 4> kept{{0xFF, 0xFF, 0xFF, 0xFF}};
    int count = 0;
    for (uint8_t b : bytes) {
        if (b < limit || b == 0xFE || b == 0xFD) {
            kept[size_t(count++)] = b;
        }
    }
    card.accessGroups = kept;
    card.accessGroupCount = count;
}

// The bypass value reaches the page's own flag through Activate. If UpdateButtons or ApplyBypass
// runs first, the page's old flag overwrites it.
void CUserFingerForm::SetSheetValues(int bypass, int authLimit) {
    sheetBypass = bypass;
    card.entranceLimit = authLimit;
}

// Gives -1 for an unknown code; the callers raise that to 0, the first entry.
int CUserFingerForm::TerminalPositionOfCode(int code) const {
    for (size_t k = 0; k < terminalEntries.size(); ++k) {
        if (terminalEntries[k].second == code) {
            return int(k);
        }
    }
    return -1;
}

void CUserFingerForm::TakeScanners() {
    // An empty source gives a count of 0 and null handles, and the parameter calls below are then
    // skipped.
    handles = FingerHandlesSource() ? FingerHandlesSource()() : FingerHandles();
    scannerPresent = handles.scannerCount > 0 ? 1 : 0;
    // Scanner and matcher work in the installation's template format.
    const int iso = theApp.UseISOTemplate ? 1 : 0;
    if (handles.scanner) {
        SetScannerParameter(handles.scanner, kScannerParamIsoOutput, &iso);
    }
    if (handles.matcher) {
        SetMatcherParameter(handles.matcher, kMatcherIsoTemplates, &iso);
    }
}

// The scanners come first because OpenDevices uses scannerPresent to decide whether enrolment has
// to go through a device. The desktop-reader flag in card must be set before this call for the
// same reason.
void CUserFingerForm::Open() {
    TakeScanners();
    consentGiven = 0;
    if (m_user) {
        OpenUser();
    }
    OpenDevices();
}

void CUserFingerForm::OpenUser() {
    // Levels: the entry of the stored code, else the first.
    terminalLevelIndex = std::max(TerminalPositionOfCode(m_user->nTQSecurityLevel), 0);
    readerLevelIndex = 0;
    for (size_t k = 0; k < readerEntries.size(); ++k) {
        if (readerEntries[k].second == m_user->nSecurityLevel) {
            readerLevelIndex = int(k);
            break;
        }
    }
    // Fingers 1 and 2; the others are not shown.
    for (int finger = 0; finger < 2; ++finger) {
        uint8_t* buffer = Template(finger);
        // HasFinger looks at the first byte, so without this clearing a finger of the previous
        // user would stay visible for a user who has none.
        std::memset(buffer, 0, kTemplateBytes);
        if (m_user->pTemplate[finger]) {
            std::memcpy(buffer, m_user->pTemplate[finger].get(), kTemplateBytes);
        }
    }
    // Either mark counts as bypass. This runs after the level lookups so that position 0 replaces
    // what they found.
    if (m_user->nSecurityLevel == kBypassReaderLevel || m_user->nBypassID != 0) {
        bypassCard = 1;
        readerLevelIndex = 0;
        terminalLevelIndex = 0;
    }
    duress1 = m_user->bDuress[0] == 1 ? 1 : 0;
    duress2 = m_user->bDuress[1] == 1 ? 1 : 0;
}

void CUserFingerForm::OpenDevices() {
    // Devices to enrol on: the connected ones.
    devices.clear();
    deviceIndex = -1;
    m_listDeviceId = 0;
    // The list holds pointers to the map's own records, so it is valid only as long as those
    // records stay in place. For connected devices of types 2, 5 and 17, deviceIndex becomes 0 and
    // then 2.
    g_DeviceMap.ForEach([this](int, CDeviceRecord& record) {
        if (std::find(kEnrolDeviceStates.begin(), kEnrolDeviceStates.end(), record.nStatus) ==
            kEnrolDeviceStates.end()) {
            return;
        }
        devices.push_back(&record);
        if (std::find(kPreferredDeviceTypes.begin(), kPreferredDeviceTypes.end(), record.nDeviceType) !=
            kPreferredDeviceTypes.end()) {
            deviceIndex = int(devices.size()) - 1;
        }
    });
    enrolThroughDeviceEnabled = true;
    deviceListEnabled = true;
    wiegandEnabled = true;
    if (devices.empty()) {
        enrolThroughDeviceEnabled = false;
        deviceListEnabled = false;
        wiegandEnabled = false;
    } else if (!scannerPresent && !card.deskReaderAttached) {
        // Without a PC scanner or desktop reader the device is the remaining way to enrol, so the
        // box is ticked and locked.
        enrolThroughDevice = 1;
        enrolThroughDeviceEnabled = false;
    }
    // Saved once until restored. Opening the page again must not replace the saved device with one
    // that the page itself connected.
    if (theApp.WindowCurrentDevice().nDeviceID != 0 && !m_savedDevice) {
        SaveDeviceInStep();
        m_savedDevice = true;
    }
    // This sets the highlighted row only. m_listDeviceId stays 0 until SelectDevice runs, so
    // CurrentDevice still answers with the window's device.
    if (deviceIndex < 0 && !devices.empty()) {
        deviceIndex = 0;
    }
}

void CUserFingerForm::RestoreDevice() {
    if (m_savedDevice) {
        // Cleared before the step starts, so a second call arriving while the window runs on does
        // not restore twice.
        m_savedDevice = false;
        // Connecting it again runs in a device step: the window goes on while it is waited for.
        RestoreDeviceInStep();
    }
}

// Replaces the positions OpenUser derived from the record, since the sheet's values may have been
// edited since.
void CUserFingerForm::Activate() {
    card.cardWiegand = {0, 0};
    bypassCard = sheetBypass;
    readerLevelIndex = sheetReaderLevelIndex;
    terminalLevelIndex = std::max(TerminalPositionOfCode(sheetTerminalLevel), 0);
}

// The record is looked up by ID on each call, so no pointer is held between calls.
CDeviceRecord* CUserFingerForm::CurrentDevice() const {
    return m_listDeviceId != 0 ? g_DeviceMap.Lookup(int(m_listDeviceId)) : FingerCurrentDevice();
}

CDeviceRecord* CUserFingerForm::SelectedDevice() const {
    return deviceIndex >= 0 && deviceIndex < int(devices.size()) ? devices[size_t(deviceIndex)] : nullptr;
}

void CUserFingerForm::SelectDevice(int index) {
    deviceIndex = index;
    CDeviceRecord* record = SelectedDevice();
    if (!record) {
        return;
    }
    m_listDeviceId = record->nDeviceID;
    // Forgetting the earlier connect lets a new selection of the same device connect again.
    m_connectedListDeviceId = 0;
    if (enrolThroughDevice != 0) {
        ConnectSelectedDevice();
    }
    if (record->nProtocol != kFamilyModuleReader && record->nProtocol != kFamilyTalonis &&
        record->nProtocol != kFamilyQL2Reader) {
        wiegandEnabled = false;
    }
}

void CUserFingerForm::ConnectSelectedDevice() {
    CDeviceRecord* record = SelectedDevice();
    // The ID is noted below before the attempt. A repeated call during the wait, or after a
    // failure, therefore returns here until SelectDevice clears it.
    if (!record || m_connectedListDeviceId == record->nDeviceID) {
        return;
    }
    // The connect runs in a device step, the page shown busy: the window goes on answering while a
    // device that does not answer is waited for, and its failure is told when the time-out ends.
    const uint32_t deviceId = record->nDeviceID;
    // Copied before the step, so that the failure message does not read the record after the wait.
    const int family = record->nProtocol;
    m_listDeviceId = deviceId;
    m_connectedListDeviceId = deviceId;
    int result = kConnectFailed;
    {
        const CPageBusyScope busy(pageBusy);
        result = ConnectDeviceInStep(record);
    }
    // A locked device counts as reached and gives no failure message. The busy scope has already
    // ended, so the page is usable again when the message appears.
    if (result != kConnectOk && result != kConnectLocked) {
        ShowStatusMessage(ConnectFailureText(deviceId, family, result), kFingerFailureShownMs);
    }
}

// A position outside the list gives 260, the same code a bypass card is stored with.
int CUserFingerForm::TerminalLevelCode() const {
    return terminalLevelIndex >= 0 && terminalLevelIndex < int(terminalEntries.size())
               ? terminalEntries[size_t(terminalLevelIndex)].second
               : kDeviceSettingTerminalLevel;
}

int CUserFingerForm::ReaderLevel() const {
    return readerLevelIndex >= 0 && readerLevelIndex < int(readerEntries.size())
               ? readerEntries[size_t(readerLevelIndex)].second
               : 0;
}

// More than a query: it clears duress flags that have lost their finger, copies the bypass flag to
// the sheet, and may wait for a device read.
FingerButtonStates CUserFingerForm::UpdateButtons() {
    FingerButtonStates s;
    // Fingers whose stored templates could not be read are not shown, and cannot be replaced here.
    const bool templatesRead = !m_user || m_user->bKeepStoredTemplates == 0;
    const bool canScan = templatesRead && (scannerPresent != 0 || enrolThroughDevice != 0);
    s.scan1 = canScan;
    if (HasFinger(0)) {
        s.verify = canScan;
        s.scan2 = canScan;
        // Each duress box is open only while the other is unticked, so the boxes cannot both be
        // set by clicking.
        s.duress1 = duress2 == 0;
        if (HasFinger(1)) {
            // Finger 2 has to be deleted before finger 1, so deleting cannot leave the second
            // buffer filled behind an empty first one.
            s.delete1 = false;
            s.delete2 = true;
            s.duress2 = duress1 == 0;
        } else {
            s.delete1 = true;
            s.delete2 = false;
            s.duress2 = false;
            // With finger 1 alone, a leftover duress2 may have closed this box above. It is opened
            // here and the leftover flag cleared.
            s.duress1 = true;
            duress2 = 0;
        }
    } else {
        duress1 = 0;
    }

    // Card buttons and the reader list.
    s.cardButtons = card.deskReaderAttached;
    const CDeviceRecord* current = CurrentDevice();
    if (current && current->nProtocol == kFamilyModuleReader) {
        // The reader's module type as its connect loaded it (its record, not the current-device
        // fields, which a background session may hold for the moment).
        const CMQReaderConfig* reader = g_MQReaderConfigCache.FindById(int(current->nDeviceID));
        // -1 stands for a module type not loaded yet. It differs from the smart module's type, so
        // the card buttons stay off when enrolling through the device.
        const int moduleType = reader != nullptr && reader->bModuleInfoLoaded ? reader->nModuleType : -1;
        s.cardButtons =
            enrolThroughDevice ? moduleType == kFingerQuilletSmartModule : card.deskReaderAttached;
    } else if (current && enrolThroughDevice && (current->nDeviceType == 8 || current->nDeviceType == 17)) {
        // Final for type 8. For type 17 it holds only until the configuration word below is
        // checked.
        s.cardButtons = true;
        if (current->nDeviceType == kFingerQl2MifareType) {
            const uint32_t deviceId = current->nDeviceID;
            CQL2Config* config = g_QL2ConfigCache.FindById(int(deviceId));
            if (config && !config->bMifareLoaded) {
                // Read in a device step of the reader's own into a copy; the cache entry changes
                // here, on the window's thread.
                // A failed or short read stores nothing: the reader counts as not read.
                WholeBlock extra;
                {
                    const CStepDevice stepDevice(deviceId);
                    const CPageBusyScope busy(pageBusy);
                    RunDeviceStep([&] { CConfigStore::ReadWhole(theApp.m_hSdk, kMifareConfigType, extra); });
                }
                // Looked up again because the window ran during the step and the cache may have
                // changed; the earlier pointer must not be used.
                config = g_QL2ConfigCache.FindById(int(deviceId));
                if (config && !config->bMifareLoaded && extra.valid()) {
                    CConfigStore::Take(*config, extra);
                }
            }
            if (config) {
                uint32_t second = 0;
                // Takes bytes 4 to 7 of the block as one number in the machine's byte order.
                // memcpy avoids an unaligned read. The card buttons are enabled only when the
                // number is 0.
                std::memcpy(&second, config->extra.data() + 4, sizeof second);
                s.cardButtons = second == 0;
            }
        }
    }
    s.wiegand = wiegandEnabled;
    // Overrides wiegandEnabled, which may have been switched off by the opening or by a selection.
    if (current && enrolThroughDevice && current->nProtocol == kFamilyTalonis) {
        s.wiegand = true;
    }
    s.enrolThroughDevice = enrolThroughDeviceEnabled;
    s.deviceList = deviceListEnabled;
    ApplyBypass();
    s.terminalList = bypassCard == 0;
    s.readerList = bypassCard == 0;
    m_duress1Enabled = s.duress1;
    m_duress2Enabled = s.duress2;
    return s;
}

void CUserFingerForm::ApplyBypass() {
    if (bypassCard) {
        readerLevelIndex = 0;
        terminalLevelIndex = 0;
    }
    // Handed back to the sheet so that the next Activate does not undo the tick.
    sheetBypass = bypassCard;
}

// With both boxes ticked the click is refused. With one ticked, only that box stays enabled so it
// can be unticked again. With none, both boxes follow the presence of finger 2.
int CUserFingerForm::CheckDuress() {
    if (duress1 && duress2) {
        return 0;
    }
    if (duress1 != duress2) {
        m_duress1Enabled = duress1 != 0;
        m_duress2Enabled = duress2 != 0;
    } else {
        m_duress1Enabled = m_duress2Enabled = HasFinger(1);
    }
    // If both templates match, the same finger was enrolled twice and could not tell a duress
    // entry from a normal one, so the tick is refused. Without a matcher the status is -1 and the
    // tick stays.
    if (duress1 != duress2 && HasFinger(0) && HasFinger(1)) {
        int match = 0;
        const int status = handles.matcher
                               ? VerifyTemplates(handles.matcher, template1.data(), kTemplateBytes,
                                                 template2.data(), kTemplateBytes, &match)
                               : -1;
        if (status == 0 && match) {
            if (IMainFrameSink* sink = GetMainFrameSink()) {
                sink->ShowStatusMessageById(2045, 2000);
            }
            return 0;
        }
    }
    return 1;
}

// A zero first byte makes the finger count as empty. The record changes only in WriteRecord, and
// the finger's duress flag is cleared by the next UpdateButtons.
void CUserFingerForm::DeleteFinger(int finger) {
    std::memset(Template(finger), 0, kTemplateBytes);
}

void CUserFingerForm::WriteRecord() {
    if (!m_user) {
        return;
    }
    CUserData& u = *m_user;
    // Level 10 has no entry in the reader list, so it is written from the flag and not from the
    // selection.
    if (bypassCard) {
        u.nSecurityLevel = kBypassReaderLevel;
        u.nTQSecurityLevel = kDeviceSettingTerminalLevel;
    } else {
        u.nSecurityLevel = ReaderLevel();
        u.nTQSecurityLevel = TerminalLevelCode();
    }
    if (u.bKeepStoredTemplates) {
        // The stored templates were never read into the page: they stay as they are.
        WriteCardFields(u);
        return;
    }
    int count = 0;
    for (int finger = 0; finger < 2; ++finger) {
        if (HasFinger(finger)) {
            // An existing buffer is reused and overwritten; memory is allocated only for a finger
            // that is new to the record.
            if (!u.pTemplate[finger]) {
                u.AllocTemplate(finger);
            }
            std::memcpy(u.pTemplate[finger].get(), Template(finger), kTemplateBytes);
            u.bDuress[finger] = finger == 0 ? duress1 : duress2;
            ++count;
        } else {
            u.pTemplate[finger].reset();
            u.nChecksum[finger] = 0;
            u.bDuress[finger] = 0;
        }
    }
    // The page handles two fingers, so the remaining slots are emptied and the template count
    // written below, 0 to 2, agrees with what the record holds.
    for (int slot = 2; slot < kTemplateSlots; ++slot) {
        u.pTemplate[slot].reset();
        u.nChecksum[slot] = 0;
        u.bDuress[slot] = 0;
    }
    WriteCardFields(u);
    u.nTemplateNum = count;
}

void CUserFingerForm::WriteCardFields(CUserData& u) const {
    // A card number of 0 means that no card was read, and the record keeps its number. The other
    // three fields are written even when they are 0.
    if (card.cardNo != 0) {
        u.nCardNo = card.cardNo;
    }
    u.nRFID = card.rfid;
    u.nCardVersion = card.cardVersion;
    u.nCardCustomID = card.cardCustomID;
}
