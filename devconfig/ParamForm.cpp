#include "devconfig/ParamForm.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/TargetBlock.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceTree.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

#include <QTimeZone>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLegacyMode = 0, kOneToN = 4, kTnaKey = 8, kTnaMode = 12, kMethods = 16, kOneToNSched = 20,
              kDualOn = 21, kDual = 22, kMifareMode = 24;
constexpr int kMifareOff = 135, kMifareTemplates = 1074, kMifareNormal = 1073;
constexpr int kTnaKeyOn = 1061;
constexpr int kEncryptionSize = 48;
constexpr int kFingerprintSize = 48;
constexpr int kIsoFirmware = 1420;
constexpr int kScheduleFirmware = 1400;
constexpr int kMifareType = 8;
constexpr int kVirtualUsbKind = 6;

int ParamFirmwareOf(uint32_t deviceId) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    return record != nullptr ? record->nFirmwareVersion : 0;
}

int ParamListIndex(const std::vector<ParamListItem>& list, int64_t value) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].value == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ParamListValue(const std::vector<ParamListItem>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)].value : -1;
}

QString ParamOnOffText(bool on) {
    return LoadString(on ? 30002 : 30003);
}

// "항상 적용" and "사용 안함": the schedule rows every terminal has.
std::vector<std::pair<int, QString>> ParamFixedSchedules() {
    return {{kScheduleAlways, LoadString(30038)}, {kScheduleNotUsed, LoadString(30037)}};
}

} // namespace

const std::vector<ParamListItem>& ParamOneToNModes() {
    static const std::vector<ParamListItem> items{{10020, 1040}, {10021, 1041}, {10022, 1042}};
    return items;
}

const std::vector<ParamListItem>& ParamTnaKeyModes() {
    static const std::vector<ParamListItem> items{{10030, 1061}, {10032, 1060}};
    return items;
}

const std::vector<ParamListItem>& ParamTnaModes() {
    static const std::vector<ParamListItem> items{{30012, 0}, {10070, 1070}, {10071, 1071}, {10072, 1072}};
    return items;
}

const std::array<int, 4>& ParamMethodCodes() {
    static const std::array<int, 4> codes{1020, 1023, 1022, 1024};
    return codes;
}

QDateTime ParamShownDeviceTime(int64_t deviceSeconds) {
    const QDateTime floor(QDate(2000, 1, 1), QTime(0, 0, 0));
    if (deviceSeconds <= 0) {
        return floor;
    }
    // The terminal counts its own wall-clock time: its fields are shown as they are, never shifted.
    const QDateTime fields = QDateTime::fromSecsSinceEpoch(deviceSeconds, QTimeZone::utc());
    return QDateTime(fields.date(), fields.time());
}

int64_t ParamComposedTime(const QDate& date, const QTime& time) {
    return QDateTime(date, QTime(time.hour(), time.minute(), time.second())).toSecsSinceEpoch();
}

bool ParamScheduleAccepted(const std::array<int, 4>& current, int k, int v) {
    bool othersHaveAlways = false;
    bool othersShareV = false;
    bool othersAllUnused = true;
    for (int i = 0; i < 4; ++i) {
        if (i == k) {
            continue;
        }
        const int other = current[static_cast<size_t>(i)];
        othersHaveAlways = othersHaveAlways || other == kScheduleAlways;
        othersShareV = othersShareV || other == v;
        othersAllUnused = othersAllUnused && other == kScheduleNotUsed;
    }
    return (v == kScheduleNotUsed || (!othersHaveAlways && !othersShareV)) &&
           (v != kScheduleAlways || othersAllUnused);
}

CParamForm::CParamForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    // The op-mode block is served from the element once loaded; the other blocks are read on every
    // refresh, so the area is visited every time and the read decides.
    plan.areas = {{TQ_CONFIG_OPMODE,
                   kOpModeBlockSize,
                   0,
                   0,
                   [](CTalonisConfig& e) { return e.opMode.data(); },
                   {&CTalonisConfig::bOpModeLoaded},
                   true}};
    plan.reading.readAreas = [this](CConfigForm&, int handle, const std::vector<int>&) {
        return ReadAll(handle);
    };
    plan.writing.writeConfig = [this](CConfigForm&, int handle) { return WriteBlocks(handle); };
    m_form = CConfigForm(plan, this);
    m_c.encryptionText = m_c.isoText = LoadString(30003);
    m_c.date = CurrentDateTime().date();
    m_c.time = CurrentDateTime().time();
}

int CParamForm::ReadAll(int handle) {
    const CCurrentDeviceSession session;
    CTalonisConfig* element = m_form.Element();
    const bool mifareWasRead = m_mifareRead;
    m_mifareRead = false;
    std::array<uint8_t, kEncryptionSize> encryption{};
    uint32_t size = 0;
    int rc = ReadDeviceBlock(handle, TQ_CONFIG_ENCRYPTION, encryption.data(), kEncryptionSize, &size);
    if (rc != 0) {
        return rc;
    }
    m_encryption = encryption[0] != 0 ? 1 : 0;
    if (ParamFirmwareOf(CurrentDeviceId()) >= kIsoFirmware) {
        std::array<uint8_t, kFingerprintSize> fingerprint{};
        rc = ReadDeviceBlock(handle, TQ_CONFIG_FINGERPRINT, fingerprint.data(), kFingerprintSize, &size);
        if (rc == 0 && size < 42) {
            rc = TQ_ERR_CHUNK_TOO_LONG; // the block ends before the ISO word
        }
        if (rc != 0) {
            return rc;
        }
        m_iso = ReadBlockField(fingerprint.data(), 40, 2, false) != 0 ? 1 : 0;
    }
    if (CurrentDeviceType() == kMifareType && ParamFirmwareOf(CurrentDeviceId()) >= kIsoFirmware) {
        // A configuration of another size did not give the options "적용" writes back.
        WholeBlock mifare;
        rc = ReadWholeBlock(handle, kMifareConfigType, mifare);
        if (rc != 0) {
            return rc;
        }
        // The page's own edits of the two words stay over a new read of the terminal it showed.
        const bool carry = m_form.CarriesEdits() && mifareWasRead;
        const std::array<uint8_t, kMifareBlockSize> edited = m_mifare;
        std::copy_n(mifare.data(), kMifareBlockSize, m_mifare.begin());
        for (size_t at = 0; carry && at < m_mifare.size(); ++at) {
            if (edited[at] != m_mifareShown[at]) {
                m_mifare[at] = edited[at];
            }
        }
        std::copy_n(mifare.data(), kMifareBlockSize, m_mifareShown.begin());
        m_mifareRead = true;
        if (element != nullptr) {
            CConfigStore::Take(*element, mifare);
        }
    }
    if (element != nullptr && element->bOpModeLoaded != 0) {
        std::copy_n(element->opMode.data(), kOpModeBlockSize, OpMode());
        return 0;
    }
    // Only a block read whole gives the fields "적용" writes back.
    WholeBlock block;
    rc = ReadWholeBlock(handle, TQ_CONFIG_OPMODE, block);
    if (rc == 0) {
        m_form.NoteWholeRead(block);
        std::copy(block.bytes().begin(), block.bytes().end(), OpMode());
    }
    return rc;
}

int CParamForm::WriteBlocks(int handle) {
    // A target's own block is read whole before it is written (the whole op-mode block is the page's).
    const uint32_t writtenId = CStepDevice::Current() != 0 ? CStepDevice::Current() : CurrentDeviceId();
    const uint8_t* part = OpMode();
    std::array<uint8_t, kOpModeBlockSize> page{};
    const CDeviceRecord* source = g_DeviceMap.Lookup(static_cast<int>(m_form.SourceDeviceId()));
    if (writtenId != m_form.SourceDeviceId() && (source == nullptr || source->nDeviceType != kMifareType)) {
        // The Mifare-mode word is no part of a page shown for a terminal without Mifare: a target
        // keeps its own, as it gave it whole at write time (a failed or short read writes nothing).
        WholeBlock read;
        const WholeBlock* own = m_form.WriteTimeRead(TQ_CONFIG_OPMODE);
        if (own == nullptr) {
            if (const int rc = ReadWholeBlock(handle, TQ_CONFIG_OPMODE, read); rc != 0) {
                m_form.NoteFailedBlock(TQ_CONFIG_OPMODE);
                m_form.NoteFailedRead();
                return rc;
            }
            own = &read;
        }
        std::copy_n(OpMode(), kOpModeBlockSize, page.begin());
        std::copy_n(own->data() + kMifareMode, 4, page.begin() + kMifareMode);
        part = page.data();
    }
    std::vector<uint8_t> opMode;
    int rc = BlockToWrite(m_form, handle, TQ_CONFIG_OPMODE, part, 0, kOpModeBlockSize, opMode);
    if (rc != 0) {
        return rc;
    }
    rc = TQ_WriteOPModeConfig(handle, opMode.data());
    if (rc != 0) {
        m_form.NoteFailedBlock(TQ_CONFIG_OPMODE);
        return rc;
    }
    // The two options go only where they were read from the terminal shown (a Mifare terminal of
    // firmware 1.42 or later): any other page holds no words of its own to send.
    // A target offers them only as a Mifare terminal of that firmware too.
    if (CurrentDeviceType() != kMifareType || !m_mifareRead || ParamFirmwareOf(writtenId) < kIsoFirmware) {
        return 0;
    }
    // Only the two options change: the rest of the terminal's Mifare configuration, read whole from
    // it now, stays as it is; a failed or short read writes nothing.
    WholeBlock whole;
    // (The Mifare configuration has a reply of its own: a short one leaves nothing on the link.)
    rc = CConfigStore::ReadWhole(handle, kMifareConfigType, whole);
    std::vector<uint8_t> current;
    if (rc == 0) {
        current = whole.bytes();
        std::copy_n(m_mifare.begin() + 4, 8, current.begin() + 4);
        rc = TQ_WriteMifareConfiguration(handle, current.data());
    }
    if (rc != 0) {
        m_form.NoteFailedWhat(LoadString(47881));
        return rc;
    }
    // The device holds what was written: its own page shows and writes that.
    if (CTalonisConfig* written = FindTalonisConfig(writtenId)) {
        CConfigStore::NoteWritten(*written, kMifareConfigType, current);
    }
    return rc;
}

ParamEnables CParamForm::Enables() const {
    ParamEnables e;
    e.clock = g_SelectedNodeKind != kVirtualUsbKind;
    e.manage = CConfigForm::CanManage();
    e.mifare = CurrentDeviceType() == kMifareType;
    const CTalonisConfig* element = m_form.Element();
    e.schedules =
        element != nullptr && ParamFirmwareOf(static_cast<uint32_t>(element->nDeviceID)) >= kScheduleFirmware;
    return e;
}

void CParamForm::EnableControls(int enable) {
    m_enabled = enable != 0;
    if (!m_enabled) {
        m_c.encryptionText.clear();
        m_c.isoText.clear();
    }
    if (onEnable) {
        onEnable(enable);
    }
    if (onShow) {
        onShow();
    }
}

void CParamForm::ClearControls() {
    // No row, no text, no tick: nothing of the device shown before, nothing not read from this one.
    m_c.oneToN = m_c.tnaKey = m_c.tnaMode = -1;
    m_c.methods = {-1, -1, -1, -1};
    m_c.oneToNSchedule = m_c.dual = -1;
    m_c.mifareNotUsed = m_c.templateOnCard = 0;
    m_c.encryptionText.clear();
    m_c.isoText.clear();
    m_oneToNShown = m_tnaKeyShown = false;
    m_schedules = ParamFixedSchedules();
    if (onShow) {
        onShow();
    }
}

void CParamForm::ShowUnread() {
    if (!m_form.HoldsWholeRead()) {
        ClearControls();
        return;
    }
    // The store's read of this device, as its page showed it once read: the lists from its own block
    // only (a value the block does not hold shows no row), the schedules without the terminal's own
    // names, which only a read gives.
    const uint8_t* b = OpMode();
    m_c.oneToN = ParamListIndex(ParamOneToNModes(), ReadBlockField(b, kOneToN, 4, true));
    m_c.tnaKey = ParamListIndex(ParamTnaKeyModes(), ReadBlockField(b, kTnaKey, 4, true));
    m_c.tnaMode = ParamListIndex(ParamTnaModes(), ReadBlockField(b, kTnaMode, 4, true));
    m_oneToNShown = m_tnaKeyShown = false;
    m_schedules = ParamFixedSchedules();
    const auto listed = [](int value) {
        return value == kScheduleAlways || value == kScheduleNotUsed ? value : -1;
    };
    m_c.dual = listed(b[kDualOn] == 0 || b[kDual] == 0 ? kScheduleNotUsed : b[kDual]);
    m_c.oneToNSchedule = listed(b[kOneToNSched] == 0 ? kScheduleAlways : b[kOneToNSched]);
    bool perMethod = false;
    for (int k = 0; k < 4; ++k) {
        perMethod = perMethod || (b[kMethods + k] != 0 && b[kMethods + k] != 255);
    }
    const int64_t legacy = ReadBlockField(b, kLegacyMode, 4, true);
    for (int k = 0; k < 4; ++k) {
        const uint8_t v = b[kMethods + k];
        int shown = v == 0 || v == 255 ? kScheduleNotUsed : v;
        if (!perMethod && ParamMethodCodes()[static_cast<size_t>(k)] == legacy) {
            shown = kScheduleAlways;
        }
        m_c.methods[static_cast<size_t>(k)] = listed(shown);
    }
    const int64_t mifareMode = ReadBlockField(b, kMifareMode, 4, true);
    m_c.mifareNotUsed = mifareMode == kMifareOff ? 1 : 0;
    m_c.templateOnCard = mifareMode == kMifareTemplates ? 1 : 0;
    m_c.encryptionText.clear();
    m_c.isoText.clear();
    if (onShow) {
        onShow();
    }
}

void CParamForm::ShowConfig() {
    if (m_form.ReadFailed()) {
        // The terminal could not be read (its connect or its read failed): the controls show only
        // what the store holds of it.
        ShowUnread();
        return;
    }
    const uint8_t* b = OpMode();
    if (const int i = ParamListIndex(ParamOneToNModes(), ReadBlockField(b, kOneToN, 4, true)); i >= 0) {
        m_c.oneToN = i;
        m_oneToNShown = true;
    } else {
        m_oneToNShown = false;
    }
    if (const int i = ParamListIndex(ParamTnaKeyModes(), ReadBlockField(b, kTnaKey, 4, true)); i >= 0) {
        m_c.tnaKey = i;
        m_tnaKeyShown = true;
    } else {
        m_tnaKeyShown = false;
    }
    if (const int i = ParamListIndex(ParamTnaModes(), ReadBlockField(b, kTnaMode, 4, true)); i >= 0) {
        m_c.tnaMode = i;
    }
    m_c.encryptionText = ParamOnOffText(m_encryption != 0);
    m_c.isoText = ParamOnOffText(m_iso != 0);
    const int64_t mifareMode = ReadBlockField(b, kMifareMode, 4, true);
    m_c.mifareNotUsed = mifareMode == kMifareOff ? 1 : 0;
    m_c.templateOnCard = mifareMode == kMifareTemplates ? 1 : 0;
    if (onShow) {
        onShow();
    }
}

void CParamForm::LoadSchedules() {
    std::vector<std::pair<int, QString>> terminal;
    if (ReadTerminalSchedules(terminal) != 0) {
        return;
    }
    m_schedules = ParamFixedSchedules();
    m_schedules.insert(m_schedules.end(), terminal.begin(), terminal.end());

    // The page's block (the store keeps the terminal's): unset schedules read as "not used", an
    // unset 1:N schedule as "always", and dual authentication switched off shows no schedule.
    uint8_t* w = OpMode();
    if (w[kDual] == 0) {
        w[kDual] = kScheduleNotUsed;
    }
    if (w[kOneToNSched] == 0) {
        w[kOneToNSched] = kScheduleAlways;
    }
    if (w[kDualOn] == 0) {
        w[kDual] = kScheduleNotUsed;
    }
    // A terminal that reports only a legacy 1:1 mode shows that method as "always".
    m_perMethod = false;
    for (int k = 0; k < 4; ++k) {
        const uint8_t v = w[kMethods + k];
        m_perMethod = m_perMethod || (v != 0 && v != 255);
    }
    for (int k = 0; k < 4; ++k) {
        if (w[kMethods + k] == 0 || w[kMethods + k] == 255) {
            w[kMethods + k] = kScheduleNotUsed;
        }
    }
    if (!m_perMethod) {
        const int64_t legacy = ReadBlockField(w, kLegacyMode, 4, true);
        for (int k = 0; k < 4; ++k) {
            if (ParamMethodCodes()[static_cast<size_t>(k)] == legacy) {
                w[kMethods + k] = kScheduleAlways;
            }
        }
    }
    m_c.dual = w[kDual];
    m_c.oneToNSchedule = w[kOneToNSched];
    for (size_t k = 0; k < 4; ++k) {
        m_c.methods[k] = w[kMethods + static_cast<int>(k)];
    }
}

void CParamForm::Collect() {
    if (onCollect) {
        onCollect();
    }
}

void CParamForm::StoreOpMode(int offset, int width, int64_t value) {
    WriteBlockField(OpMode(), offset, width, value);
}

void CParamForm::StoreMifareWord(int word, uint32_t value) {
    WriteBlockField(m_mifare.data(), 4 * word, 4, value);
}

void CParamForm::OnOneToNMode(int index) {
    Collect();
    if (const int v = ParamListValue(ParamOneToNModes(), index); v >= 0) {
        m_c.oneToN = index;
        m_oneToNShown = true;
        StoreOpMode(kOneToN, 4, v);
    }
}

void CParamForm::OnTnaKey(int index) {
    Collect();
    if (const int v = ParamListValue(ParamTnaKeyModes(), index); v >= 0) {
        m_c.tnaKey = index;
        m_tnaKeyShown = true;
        StoreOpMode(kTnaKey, 4, v);
    }
    if (onShow) {
        onShow();
    }
}

void CParamForm::OnTnaMode(int index) {
    Collect();
    if (const int v = ParamListValue(ParamTnaModes(), index); v >= 0) {
        m_c.tnaMode = index;
        StoreOpMode(kTnaMode, 4, v);
    }
}

void CParamForm::OnOneToNSchedule(int value) {
    Collect();
    m_c.oneToNSchedule = value;
    StoreOpMode(kOneToNSched, 1, value);
}

void CParamForm::OnDualSchedule(int value) {
    Collect();
    m_c.dual = value;
    StoreOpMode(kDual, 1, value);
    StoreOpMode(kDualOn, 1, value != kScheduleNotUsed ? 1 : 0);
}

bool CParamForm::OnScheduleChange(int method, int value) {
    if (method < 0 || method > 3 || !ParamScheduleAccepted(m_c.methods, method, value)) {
        AfxMessageBox(LoadString(40215), MB_OK | MB_ICONWARNING);
        if (onShow) {
            onShow(); // the combo returns to its previous choice
        }
        return false;
    }
    Collect();
    m_c.methods[static_cast<size_t>(method)] = value;
    StoreOpMode(kMethods + method, 1, value);
    if (onShow) {
        onShow();
    }
    return true;
}

void CParamForm::OnMifareNotUsed(int on) {
    Collect();
    m_c.mifareNotUsed = on ? 1 : 0;
    StoreMifareWord(1, on ? 1 : 0);
    StoreOpMode(kMifareMode, 4, on ? kMifareOff : kMifareNormal + (m_c.templateOnCard ? 1 : 0));
    if (onShow) {
        onShow();
    }
}

void CParamForm::OnTemplateOnCard(int on) {
    Collect();
    m_c.templateOnCard = on ? 1 : 0;
    StoreMifareWord(2, on ? 0 : 1);
    StoreOpMode(kMifareMode, 4, on ? kMifareTemplates : kMifareNormal);
}

void CParamForm::StoreControls() {
    Collect();
    uint8_t* b = OpMode();
    int legacy = 0;
    for (size_t k = 0; k < 4; ++k) {
        if (b[kMethods + static_cast<int>(k)] == kScheduleAlways) {
            legacy = ParamMethodCodes()[k];
            break;
        }
    }
    WriteBlockField(b, kLegacyMode, 4, legacy);
    // A code the list does not hold stays as the terminal has it until an item is chosen.
    if (m_oneToNShown) {
        WriteBlockField(b, kOneToN, 4, ParamListValue(ParamOneToNModes(), m_c.oneToN));
    }
    if (m_tnaKeyShown) {
        WriteBlockField(b, kTnaKey, 4, ParamListValue(ParamTnaKeyModes(), m_c.tnaKey));
    }
    b[kDualOn] = m_c.dual != kScheduleNotUsed ? 1 : 0;
}

void CParamForm::SetDefaults() {
    if (!m_form.HasElement()) {
        return;
    }
    uint8_t* b = OpMode();
    WriteBlockField(b, kLegacyMode, 4, 1022);
    WriteBlockField(b, kOneToN, 4, 1040);
    WriteBlockField(b, kTnaKey, 4, 1061);
    WriteBlockField(b, kTnaMode, 4, 0);
    const uint8_t bytes[] = {253, 253, 254, 253, 254, 0, 253};
    std::memcpy(b + kMethods, bytes, sizeof bytes);
    WriteBlockField(b, kMifareMode, 4, kMifareNormal);
    WriteBlockField(m_mifare.data(), 4, 4, 0);
    WriteBlockField(m_mifare.data(), 8, 4, 1);
    // The page's block now holds the defaults: show them whatever was shown before.
    m_oneToNShown = m_tnaKeyShown = true;
    m_c.oneToN = 0;
    m_c.tnaKey = 0;
    m_c.tnaMode = 0;
}

int CParamForm::OnGetTime() {
    Collect();
    int64_t seconds = 0;
    if (!GetDeviceTime(&seconds)) {
        return 0;
    }
    const QDateTime shown = ParamShownDeviceTime(seconds);
    m_c.date = shown.date();
    m_c.time = shown.time();
    if (onShow) {
        onShow();
    }
    return 1;
}

int CParamForm::OnSetTime() {
    Collect();
    return SetDeviceTime(ParamComposedTime(m_c.date, m_c.time), m_c.sync ? 0 : 1);
}

void CParamForm::OnSyncToPc(int on) {
    Collect();
    m_c.sync = on ? 1 : 0;
    if (on) {
        m_c.time = CurrentDateTime().time();
    }
    if (onShow) {
        onShow();
    }
}
