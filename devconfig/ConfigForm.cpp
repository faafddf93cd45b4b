#include "devconfig/ConfigForm.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/TextFill.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/SilentDevices.h"
#include "core/app/WalkCancel.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "terminal/TerminalConfig.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int kStatusMs = 2000;
constexpr int kDisableSeconds = 30;

// Ids of the result lines of "apply to others".
constexpr int kResultLineId = 40204;
constexpr int kWrittenTextId = 4509;
constexpr int kIgnoredTextId = 47100;
constexpr int kNotTargetTextId = 47101;
constexpr int kNotReachedTextId = 47102;
constexpr int kBusyTextId = 60189;
constexpr int kAbortedTextId = 47103;
constexpr int kNotVisitedTextId = 47104;
constexpr int kWritingTextId = 4510;
constexpr int kApplyOthersCommandId = 47207; // "다른 장치에 적용"
constexpr int kProgressCountId = 72410;      // "%s (%s/%s)"
constexpr int kConnectingTextId = 72000;     // "장치[ID:%u]에 연결하는 중입니다..."
constexpr int kWalkCancelledCountId = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"

QString Fmt(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

void WaitCursor(bool on) {
    if (DevConfigHooks().waitCursor) {
        DevConfigHooks().waitCursor(on);
    }
}

// The page shows that it waits for its device (greyed, taking nothing) while a read or a write runs
// in device steps; the status pop-up says what it does.
class CPageBusy {
  public:
    CPageBusy() {
        if (DevConfigHooks().pageBusy) {
            DevConfigHooks().pageBusy(true);
        }
    }
    ~CPageBusy() {
        if (DevConfigHooks().pageBusy) {
            DevConfigHooks().pageBusy(false);
        }
    }
    CPageBusy(const CPageBusy&) = delete;
    CPageBusy& operator=(const CPageBusy&) = delete;
};

} // namespace

int ReadDeviceBlock(int handle, int type, void* buffer, uint32_t capacity, uint32_t* size) {
    const int rc = ReadConfigInto(handle, type, buffer, capacity, size);
    if (rc == TQ_ERR_CHUNK_TOO_LONG && CDeviceSession::HeldByThisThread()) {
        if (CDeviceRecord* record = theApp.CurrentDeviceRecord();
            record != nullptr && record->hSdk == handle) {
            theApp.DropDeviceLink(record);
            theApp.ReaddressDevice(record); // asks nothing of a link it opens afresh
        }
    }
    return rc;
}

int ReadWholeBlock(int handle, int type, WholeBlock& block) {
    const int rc = CConfigStore::ReadWhole(handle, type, block);
    if (rc == TQ_ERR_CHUNK_TOO_LONG && CDeviceSession::HeldByThisThread()) {
        if (CDeviceRecord* record = theApp.CurrentDeviceRecord();
            record != nullptr && record->hSdk == handle) {
            theApp.DropDeviceLink(record);
            theApp.ReaddressDevice(record); // asks nothing of a link it opens afresh
        }
    }
    return rc;
}

ConfigFormHooks& DevConfigHooks() {
    static ConfigFormHooks hooks;
    return hooks;
}

CTalonisConfig* FindTalonisConfig(uint32_t deviceId) {
    if (deviceId == 0) {
        return nullptr;
    }
    CTalonisConfig* found = nullptr;
    g_TalonisConfigCache.ForEach([&](int, CTalonisConfig& element) {
        if (found == nullptr && element.nDeviceID == static_cast<int>(deviceId)) {
            found = &element;
        }
    });
    return found;
}

CQL2Config* FindQL2Config(uint32_t deviceId) {
    if (deviceId == 0) {
        return nullptr;
    }
    CQL2Config* found = nullptr;
    g_QL2ConfigCache.ForEach([&](int, CQL2Config& element) {
        if (found == nullptr && element.nDeviceID == static_cast<int>(deviceId)) {
            found = &element;
        }
    });
    return found;
}

std::vector<std::pair<int, QString>> ProgramSchedules() {
    const bool extended = theApp.UseAccessGroupEx != 0;
    std::vector<int> ids;
    if (DevConfigHooks().timeZoneRowIds) {
        ids = DevConfigHooks().timeZoneRowIds(extended);
    } else if (extended) {
        g_TimeZoneMapEx.ForEach([&](int id, const CTimeZoneDataEx&) { ids.insert(ids.begin(), id); });
    } else {
        g_TimeZoneMap.ForEach([&](int id, const CTimeZoneData&) { ids.insert(ids.begin(), id); });
    }
    std::vector<std::pair<int, QString>> entries{{255, LoadString(20140)}};
    for (int id : ids) {
        if (extended) {
            if (const CTimeZoneDataEx* zone = g_TimeZoneMapEx.Lookup(id)) {
                entries.emplace_back(id, zone->strName);
            }
        } else if (const CTimeZoneData* zone = g_TimeZoneMap.Lookup(id)) {
            entries.emplace_back(id, zone->strName);
        }
    }
    return entries;
}

namespace {

// A zero-terminated UTF-8 name inside [offset, end) of a record.
QString RecordName(const uint8_t* record, int offset, int end) {
    const char* start = reinterpret_cast<const char*>(record) + offset;
    int length = 0;
    while (offset + length < end && start[length] != '\0') {
        ++length;
    }
    return QString::fromUtf8(start, length);
}

} // namespace

int ReadTerminalSchedules(std::vector<std::pair<int, QString>>& schedules) {
    std::vector<std::pair<int, QString>> read;
    int count = 0;
    int rc = 0;
    if (theApp.UseAccessGroupEx != 0) {
        std::vector<TQTimeScheduleEx> records(TQ_MAX_TIME_SCHEDULES_EX);
        // A step: a terminal that does not answer holds no window.
        rc = RunDeviceStepFor([&] { return TQ_GetAllTimeScheduleEx(theApp.m_hSdk, &count, records.data()); });
        for (int i = 0; rc == 0 && i < std::min(count, TQ_MAX_TIME_SCHEDULES_EX); ++i) {
            const auto* r = reinterpret_cast<const uint8_t*>(&records[static_cast<size_t>(i)]);
            read.emplace_back(static_cast<int>(records[static_cast<size_t>(i)].id),
                              RecordName(r, 4, sizeof(TQTimeScheduleEx)));
        }
    } else {
        std::vector<TQTimeSchedule> records(TQ_MAX_TIME_SCHEDULES);
        // A step: a terminal that does not answer holds no window.
        rc = RunDeviceStepFor([&] { return TQ_GetAllTimeSchedule(theApp.m_hSdk, &count, records.data()); });
        for (int i = 0; rc == 0 && i < std::min(count, TQ_MAX_TIME_SCHEDULES); ++i) {
            const auto* r = reinterpret_cast<const uint8_t*>(&records[static_cast<size_t>(i)]);
            read.emplace_back(static_cast<int>(records[static_cast<size_t>(i)].index),
                              RecordName(r, 148, sizeof(TQTimeSchedule)));
        }
    }
    if (rc != 0) {
        return rc;
    }
    for (auto& entry : read) {
        if (entry.second.isEmpty()) {
            entry.second = LoadString(30082);
        }
    }
    schedules = std::move(read);
    return 0;
}

uint32_t CurrentDeviceId() {
    if (CDeviceSession::HeldByThisThread()) {
        return theApp.m_Connection->nDeviceID;
    }
    if (const uint32_t named = CStepDevice::Current(); named != 0) {
        return named;
    }
    return theApp.WindowCurrentDevice().nDeviceID;
}

int CurrentDeviceType() {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    return record == nullptr ? -1 : record->nDeviceType;
}

QString CurrentDeviceName() {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    return record == nullptr ? QString() : record->strName;
}

const CMQReaderConfig* CurrentReaderModuleInfo() {
    const uint32_t id = CurrentDeviceId();
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
    if (record == nullptr || record->nProtocol != kFamilyModuleReader) {
        return nullptr;
    }
    const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(static_cast<int>(id));
    return config != nullptr && config->bModuleInfoLoaded ? config : nullptr;
}

bool CurrentDeviceConnected() {
    if (CDeviceSession::HeldByThisThread()) {
        return theApp.m_bConnected != 0;
    }
    return theApp.WindowCurrentDevice().bConnected;
}

CConfigForm::CConfigForm(ConfigFormPlan plan, IConfigFormHost* host) : m_plan(std::move(plan)), m_host(host) {
    for (const ConfigArea& area : m_plan.areas) {
        m_blocks.emplace_back(static_cast<size_t>(area.size), uint8_t(0));
    }
}

uint8_t* CConfigForm::ElementBlock(int area) const {
    const ConfigArea& a = m_plan.areas[static_cast<size_t>(area)];
    if (m_plan.readerElement) {
        return m_reader == nullptr || !a.readerBlock ? nullptr : a.readerBlock(*m_reader);
    }
    return m_element == nullptr ? nullptr : a.elementBlock(*m_element);
}

const uint8_t* CConfigForm::Shown(int area) const {
    const size_t a = static_cast<size_t>(area);
    if (m_shownDevice == 0 || m_shownDevice != ElementDeviceId() || a >= m_shown.size() ||
        m_shown[a].size() != m_blocks[a].size()) {
        return nullptr;
    }
    return m_shown[a].data();
}

const uint8_t* CConfigForm::ShownFor(const uint8_t* working, int type, int offset) {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i].data() == working) {
            if (const uint8_t* shown = Shown(static_cast<int>(i))) {
                return shown;
            }
            break;
        }
    }
    const uint8_t* held = m_element != nullptr  ? CConfigStore::Held(*m_element, type)
                          : m_reader != nullptr ? CConfigStore::Held(*m_reader, type)
                                                : nullptr;
    return held == nullptr ? nullptr : held + offset;
}

void CConfigForm::NoteShown() {
    m_shown = m_blocks;
    m_shownDevice = ElementDeviceId();
}

const WholeBlock* CConfigForm::WriteTimeRead(int type) const {
    const auto it = m_writeTimeReads.find(type);
    return it == m_writeTimeReads.end() ? nullptr : &it->second;
}

void CConfigForm::NotePendingWrite(int type, const std::vector<uint8_t>& bytes) {
    m_pendingWrites.emplace_back(type, bytes);
}

void CConfigForm::SettlePendingWrites(int rc) {
    const uint32_t deviceId = WriteDeviceId();
    CTalonisConfig* element = FindTalonisConfig(deviceId);
    CQL2Config* reader = element == nullptr ? FindQL2Config(deviceId) : nullptr;
    // A write that failed names its block: the blocks before it were sent and confirmed (the pages
    // read each block whole before anything is written, and write them in that order); a failed read
    // at write time sent nothing.
    bool confirmed = rc == 0 || (m_failedType != 0 && !m_failedRead);
    for (const auto& [type, bytes] : m_pendingWrites) {
        if (type == m_failedType || m_failedRead) {
            confirmed = false;
        }
        if (confirmed) {
            // The device holds what was sent: its own page shows and writes that.
            if (element != nullptr) {
                CConfigStore::NoteWritten(*element, type, bytes);
            } else if (reader != nullptr) {
                CConfigStore::NoteWritten(*reader, type, bytes);
            }
        } else if (element != nullptr || reader != nullptr) {
            // Not sent, or not confirmed: what the device holds of it is read again.
            CConfigStore::Forget(static_cast<int>(deviceId), type);
        }
    }
    if (rc == 0 && !m_pendingWrites.empty() && deviceId == m_sourceId &&
        m_shownDevice == static_cast<int>(deviceId)) {
        // The page's own device now holds the blocks sent: the page shows them, and its edits are
        // told against them from here on.
        for (size_t i = 0; i < m_plan.areas.size(); ++i) {
            const ConfigArea& area = m_plan.areas[i];
            for (const auto& [type, bytes] : m_pendingWrites) {
                if (type == area.type && static_cast<size_t>(area.offset) + m_blocks[i].size() <= bytes.size()) {
                    std::copy_n(bytes.begin() + area.offset, m_blocks[i].size(), m_blocks[i].begin());
                    std::copy_n(bytes.begin() + area.offset, m_blocks[i].size(), m_shown[i].begin());
                }
            }
        }
    }
    m_pendingWrites.clear();
}

void CConfigForm::TakeEdits(std::vector<std::vector<uint8_t>>& edited,
                            std::vector<std::vector<uint8_t>>& shown) {
    edited.clear();
    shown.clear();
    const FormReading::CarryEdits carry = m_plan.reading.carryEdits;
    m_carryEdits = (carry == FormReading::CarryEdits::Always ||
                    (carry == FormReading::CarryEdits::OwnRefreshes && m_keepValues)) &&
                   !m_plan.areas.empty() && Shown(0) != nullptr;
    if (m_carryEdits) {
        edited = m_blocks;
        shown = m_shown;
    }
}

void CConfigForm::LayEdits(const std::vector<std::vector<uint8_t>>& edited,
                           const std::vector<std::vector<uint8_t>>& shown) {
    // Only the bytes the user changed go over what the refresh found: every other byte is the
    // device's, as read or as the store holds it now.
    for (size_t i = 0; i < m_blocks.size() && i < edited.size() && i < shown.size(); ++i) {
        std::vector<uint8_t>& working = m_blocks[i];
        if (edited[i].size() != working.size() || shown[i].size() != working.size()) {
            continue;
        }
        for (size_t at = 0; at < working.size(); ++at) {
            if (edited[i][at] != shown[i][at]) {
                working[at] = edited[i][at];
            }
        }
    }
}

int CConfigForm::ElementDeviceId() const {
    if (m_valueId != 0) {
        return static_cast<int>(m_valueId);
    }
    return m_element != nullptr ? m_element->nDeviceID : m_reader != nullptr ? m_reader->nDeviceID : 0;
}

void CConfigForm::TakeCurrentElement() {
    const uint32_t id = CurrentDeviceId();
    m_valueId = UsesValues() && m_plan.values.exists(id) ? id : 0;
}

int CConfigForm::RefreshView() {
    return m_plan.reading.refresh ? m_plan.reading.refresh(*this) : Refresh();
}

void CConfigForm::SetLoadedFlags(int area) {
    const ConfigArea& a = m_plan.areas[static_cast<size_t>(area)];
    if (!a.readSetsFlag) {
        return;
    }
    // Only a block read whole in this refresh counts: a plan's own read that made none leaves the
    // flags clear, and the next visit reads again.
    const auto proof = m_wholeReads.find(a.type);
    if (proof == m_wholeReads.end()) {
        return;
    }
    if (m_element != nullptr) {
        for (LoadedFlag CTalonisConfig::*flag : a.flags) {
            CConfigStore::MarkPartRead(*m_element, flag, proof->second);
        }
    }
    if (m_reader != nullptr) {
        for (LoadedFlag CQL2Config::*flag : a.readerFlags) {
            CConfigStore::MarkPartRead(*m_reader, flag, proof->second);
        }
    }
}

bool CConfigForm::CanManage() {
    return theApp.HasManageAuthority(kManageDevicesRight) != 0;
}

bool CConfigForm::ActsForCurrent() const {
    const auto& kinds = m_plan.nodeKinds;
    return std::find(kinds.begin(), kinds.end(), g_SelectedNodeKind) != kinds.end() &&
           CurrentDeviceConnected();
}

bool CConfigForm::AllLoaded(const CTalonisConfig& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        if (area.readEveryRefresh) {
            continue;
        }
        for (LoadedFlag CTalonisConfig::*flag : area.flags) {
            if (element.*flag == 0) {
                return false;
            }
        }
    }
    return true;
}

bool CConfigForm::AllLoaded(const CQL2Config& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        if (area.readEveryRefresh) {
            continue;
        }
        for (LoadedFlag CQL2Config::*flag : area.readerFlags) {
            if (element.*flag == 0) {
                return false;
            }
        }
    }
    return true;
}

void CConfigForm::ClearReaderFlags(CQL2Config& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        for (LoadedFlag CQL2Config::*flag : area.readerFlags) {
            (element.*flag).Clear();
        }
    }
}

void CConfigForm::ClearFlags(CTalonisConfig& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        for (LoadedFlag CTalonisConfig::*flag : area.flags) {
            (element.*flag).Clear();
        }
    }
}

void CConfigForm::NotApplying() {
    m_element = nullptr;
    m_reader = nullptr;
    m_valueId = 0;
    // What the page showed of the device before is gone, with the edits made on it.
    m_shownDevice = 0;
    m_valuesShown = 0;
    for (std::vector<uint8_t>& block : m_blocks) {
        std::fill(block.begin(), block.end(), uint8_t(0));
    }
    if (TakeUnconnectedCopy()) {
        m_host->ShowConfig();
    } else {
        m_host->ClearControls();
    }
    EnableControls(0);
}

namespace {
// A part read over the program's link to the device, which may have closed since (not one the status
// walk only saw).
bool ReadOnce(const LoadedFlag& flag) {
    return flag.ReadOrSeen() && flag.Link().handle != LinkRef::kSeen;
}
} // namespace

bool CConfigForm::HoldsWholeRead() const {
    if (UsesValues()) {
        return m_valueId != 0 && m_plan.values.loaded && m_plan.values.loaded(m_valueId);
    }
    if (m_plan.areas.empty() || !HasElement()) {
        return false;
    }
    for (const ConfigArea& area : m_plan.areas) {
        if (m_reader != nullptr) {
            if (area.readerFlags.empty() ||
                std::any_of(area.readerFlags.begin(), area.readerFlags.end(),
                            [&](LoadedFlag CQL2Config::*flag) { return !ReadOnce((*m_reader).*flag); })) {
                return false;
            }
        } else if (area.flags.empty() ||
                   std::any_of(area.flags.begin(), area.flags.end(), [&](LoadedFlag CTalonisConfig::*flag) {
                       return !ReadOnce((*m_element).*flag);
                   })) {
            return false;
        }
    }
    return true;
}

bool CConfigForm::TakeUnconnectedCopy() {
    // Only the device the page is shown for whose connect failed: a form that does not act for the
    // node, or whose gate refuses the device, shows nothing.
    const auto& kinds = m_plan.nodeKinds;
    if (std::find(kinds.begin(), kinds.end(), g_SelectedNodeKind) == kinds.end() ||
        CurrentDeviceConnected()) {
        return false;
    }
    const uint32_t id = CurrentDeviceId();
    if (UsesValues()) {
        m_valueId = m_plan.values.exists(id) ? id : 0;
    } else if (m_plan.readerElement) {
        m_reader = FindQL2Config(id);
    } else {
        m_element = FindTalonisConfig(id);
    }
    const bool refused = UsesValues() ? m_plan.values.gate && m_valueId != 0 && !m_plan.values.gate(id)
                         : m_plan.readerElement
                             ? m_plan.readerGate && m_reader != nullptr && !m_plan.readerGate(*m_reader)
                             : m_plan.gate && m_element != nullptr && !m_plan.gate(*m_element);
    if (refused || !HoldsWholeRead()) {
        m_element = nullptr;
        m_reader = nullptr;
        m_valueId = 0;
        return false;
    }
    // The store's whole read of this device, shown as after a failed read: nothing of it is written.
    if (UsesValues()) {
        if (m_plan.values.load) {
            m_plan.values.load(id);
        }
    } else {
        TakeCachedBlocks();
    }
    m_readFailed = true;
    return true;
}

void CConfigForm::EnableControls(int enable) {
    m_controlsEnabled = enable;
    m_host->EnableControls(enable);
}

void CConfigForm::TakeCachedBlocks() {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (const uint8_t* cached = ElementBlock(static_cast<int>(i))) {
            std::copy_n(cached, m_blocks[i].size(), m_blocks[i].begin());
        } else {
            std::fill(m_blocks[i].begin(), m_blocks[i].end(), uint8_t(0));
        }
    }
    NoteShown();
}

int CConfigForm::NotePartRead(int part, int rc) {
    if (m_partsDevice != m_valueId) {
        // Parts recorded for another device count for nothing here.
        m_partsRead.clear();
        m_partFailure = 0;
        m_partsDevice = m_valueId;
    }
    if (rc == 0) {
        m_partsRead.insert(part);
    } else if (m_partFailure == 0) {
        m_partFailure = rc;
    }
    return rc;
}

bool CConfigForm::PartRead(int part) const {
    return m_valueId != 0 && m_partsDevice == m_valueId && m_partsRead.count(part) != 0;
}

std::vector<int> CConfigForm::UnreadParts() const {
    std::vector<int> unread;
    if (m_valueId == 0 || !m_plan.values.parts) {
        return unread;
    }
    for (int part : m_plan.values.parts(m_valueId)) {
        if (!PartRead(part)) {
            unread.push_back(part);
        }
    }
    return unread;
}

void CConfigForm::RecordAllParts() {
    m_partsRead.clear();
    m_partFailure = 0;
    m_partsDevice = m_valueId;
    if (m_valueId != 0 && m_plan.values.parts) {
        for (int part : m_plan.values.parts(m_valueId)) {
            m_partsRead.insert(part);
        }
    }
}

bool CConfigForm::RefusedForFailedRead() const {
    // Whatever the page shows after a failed read (this device's cached copy, blanks, or values it
    // kept), none of it was read from the device in this visit: nothing of it is written. So for a
    // part of it that was not read, whatever the read as a whole returned.
    if (!ReadFailed()) {
        return false;
    }
    ShowStatusMessage(Fmt(4511, static_cast<uint32_t>(ElementDeviceId())), kStatusMs);
    return true;
}

int CConfigForm::Refresh() {
    m_statusLine.clear();
    m_readFailed = false;
    if (!ActsForCurrent()) {
        NotApplying();
        return 0;
    }
    WaitCursor(true);
    if (m_plan.reading.enableBeforeLookup) {
        EnableControls(1);
    }
    m_element = nullptr;
    m_reader = nullptr;
    m_valueId = 0;
    // The device the window shows, taken once: the read and every later write name it in their steps.
    const uint32_t shownId = CurrentDeviceId();
    if (UsesValues()) {
        m_valueId = m_plan.values.exists(shownId) ? shownId : 0;
    } else if (m_plan.readerElement) {
        m_reader = FindQL2Config(shownId);
    } else {
        m_element = FindTalonisConfig(shownId);
    }
    if (!HasElement()) {
        if (m_plan.reading.enableBeforeLookup) {
            m_host->ShowConfig();
        } else {
            EnableControls(0);
        }
        WaitCursor(false);
        return 0;
    }
    bool refused = false;
    if (UsesValues()) {
        refused = m_plan.values.gate && !m_plan.values.gate(m_valueId);
    } else if (m_plan.readerElement) {
        refused = m_plan.readerGate && !m_plan.readerGate(*m_reader);
    } else {
        refused = m_plan.gate && !m_plan.gate(*m_element);
    }
    if (refused) {
        if (m_plan.gateReasonId != 0) {
            m_statusLine = LoadString(m_plan.gateReasonId);
        }
        NotApplying();
        WaitCursor(false);
        return 0;
    }
    // Every step of the read addresses the page's device again first: between two steps another
    // thread may have used its link and the current-device fields.
    const uint32_t deviceId = static_cast<uint32_t>(ElementDeviceId());
    const CStepDevice stepDevice(deviceId);
    if (!ReadConfigOnce()) {
        const QString failed = Fmt(4511, deviceId);
        ShowStatusMessage(failed, kStatusMs);
        // The page says why it shows no fresh values, and "apply" waits for a read that succeeds.
        m_statusLine = failed;
        m_readFailed = true;
        switch (m_plan.reading.afterFailedRead) {
        case FormReading::AfterFailedRead::Disable:
            // This device's cached copy (blanks when it was never read), never what the page showed
            // of the device before it.
            if (!UsesValues()) {
                TakeCachedBlocks();
            }
            m_host->ShowConfig();
            EnableControls(0);
            break;
        case FormReading::AfterFailedRead::KeepControls:
            // The controls stay as they were; told again, the page shows why it takes no apply.
            EnableControls(m_controlsEnabled);
            break;
        case FormReading::AfterFailedRead::ShowValues:
            // Enabled again (after a lookup that enabled them too), so the status line shows why the
            // page takes no apply.
            EnableControls(1);
            m_host->ShowConfig();
            break;
        }
        WaitCursor(false);
        return 0;
    }
    m_host->LoadSchedules();
    const int readOnly = m_plan.reading.readOnlyReason ? m_plan.reading.readOnlyReason(*this) : 0;
    if (readOnly != 0) {
        m_statusLine = LoadString(readOnly);
    }
    if (!m_plan.reading.enableBeforeLookup || readOnly != 0) {
        EnableControls(readOnly == 0 ? 1 : 0);
    }
    m_host->ShowConfig();
    WaitCursor(false);
    return 1;
}

int CConfigForm::ReadAreas(int handle, const std::vector<int>& areas) {
    std::map<int, WholeBlock> blocks; // one read per block type
    for (int a : areas) {
        const ConfigArea& area = m_plan.areas[static_cast<size_t>(a)];
        auto it = blocks.find(area.type);
        if (it == blocks.end()) {
            WholeBlock block;
            // A step of its own for each block: the window goes on answering while the device is
            // waited for. A step that addresses the page's device first reads on the handle it left.
            const bool addressed = CStepDevice::Current() != 0;
            int rc = RunDeviceStepFor(
                [&] { return ReadWholeBlock(addressed || handle < 0 ? theApp.m_hSdk : handle, area.type, block); });
            // A block too short for an area of it (a size the program does not know) fails the read.
            for (int other : areas) {
                const ConfigArea& o = m_plan.areas[static_cast<size_t>(other)];
                if (rc == 0 && o.type == area.type && block.size() < o.offset + o.size) {
                    rc = kBlockSizeMismatch;
                }
            }
            if (rc != 0) {
                return rc;
            }
            it = blocks.emplace(area.type, std::move(block)).first;
            m_wholeReads[area.type] = it->second;
        }
        std::vector<uint8_t>& working = m_blocks[static_cast<size_t>(a)];
        std::copy_n(it->second.bytes().begin() + area.offset, working.size(), working.begin());
    }
    return 0;
}

void CConfigForm::NoteWholeRead(const WholeBlock& block) {
    if (block.valid()) {
        m_wholeReads[block.type()] = block;
    }
}

int CConfigForm::ReadWithRetry(const std::vector<int>& areas, bool& givenUp) {
    const auto read = [&] {
        // A plan's own read runs in one step (it reads on the handle the step addressed).
        return m_plan.reading.readAreas
                   ? RunDeviceStepFor([&] { return m_plan.reading.readAreas(*this, theApp.m_hSdk, areas); })
                   : ReadAreas(-1, areas); // the step's handle
    };
    const ReadRetry& retry = m_plan.reading.readRetry;
    if (retry.tries <= 0) {
        return read();
    }
    for (;;) {
        int rc = 0;
        for (int attempt = 0; attempt < retry.tries; ++attempt) {
            rc = read();
            if (rc == 0) {
                return 0;
            }
        }
        // Every read holds the device lock only for itself: the question waits between sessions.
        const int answer = AskAfterFailedRead(retry.textId, rc);
        if (answer == IDRETRY) {
            continue;
        }
        if (answer == IDABORT && !retry.abortKeepsCache) {
            return rc;
        }
        // Never another device's blocks: the working copies become this device's cached ones (blanks
        // where it has none). Nothing was read: the read counts as failed.
        for (int a : areas) {
            std::vector<uint8_t>& working = m_blocks[static_cast<size_t>(a)];
            if (const uint8_t* cached = ElementBlock(a)) {
                std::copy_n(cached, working.size(), working.begin());
            } else {
                std::fill(working.begin(), working.end(), uint8_t(0));
            }
        }
        givenUp = true;
        return rc;
    }
}

int CConfigForm::ReadValues(bool& loaded) {
    if (!m_plan.values.read) {
        return 0;
    }
    if (m_plan.values.readRunsSteps) {
        return m_plan.values.read(loaded);
    }
    return RunDeviceStepFor([&] { return m_plan.values.read(loaded); });
}

int CConfigForm::AskAfterFailedRead(int textId, int code) {
    // The other users of the device lock (live monitoring) go on while the question waits.
    return MessageBoxWithSessionsLetGo(LoadString(textId) + QStringLiteral("\r\n") + FailureText(code),
                                       MB_ABORTRETRYIGNORE | MB_ICONERROR);
}

int CConfigForm::ReadAsking(int textId, const std::function<int()>& read, int& answer) {
    for (;;) {
        // Each try is a device step; the question comes between them.
        const int rc = RunDeviceStepFor(read);
        if (rc == 0) {
            return 0;
        }
        answer = AskAfterFailedRead(textId, rc);
        if (answer != IDRETRY) {
            m_askedReadFailure = rc;
            return rc;
        }
    }
}

int CConfigForm::ReadConfigOnce() {
    if (!HasElement()) {
        return 0;
    }
    if (UsesValues()) {
        const FormValues& v = m_plan.values;
        const bool loaded = v.loaded && v.loaded(m_valueId);
        // The values the form shows after its own "apply to others" or defaults stay, edits and all,
        // while the element holds a read of the same device: the store holds only what the device
        // holds, the form's edits are its own.
        const bool keep = m_keepValues && loaded && m_valuesShown == m_valueId;
        m_valuesShown = m_valueId;
        // Otherwise the form starts from this device's own values, so a part that fails to read never
        // shows (or later writes) what another device left in the form.
        if (v.load && !keep) {
            v.load(m_valueId);
        }
        // A part counts as read only for this device, and only once its read succeeded.
        m_partsRead.clear();
        m_partFailure = 0;
        m_partsDevice = m_valueId;
        if (loaded) {
            // The element holds a read of this device that left no part out.
            RecordAllParts();
            return 1;
        }
        if (m_plan.reading.readStatus) {
            ShowStatusMessage(Fmt(4506, static_cast<uint32_t>(ElementDeviceId())), 0);
        }
        bool readWhole = false;
        int rc = 0;
        m_askedReadFailure = 0;
        {
            const CPageBusy busy;
            rc = ReadValues(readWhole);
        }
        if (rc == 0 && m_askedReadFailure != 0) {
            // A part was given up at its question: what the form shows of it was not read.
            rc = m_askedReadFailure;
        }
        const std::vector<int> unread = UnreadParts();
        if (rc == 0 && !unread.empty()) {
            // A part whose read failed fails the read, whatever the form made of it.
            rc = m_partFailure != 0 ? m_partFailure : -1;
        }
        if ((rc == 0 || m_plan.reading.afterFailedRead == FormReading::AfterFailedRead::ShowValues) &&
            v.store) {
            v.store(m_valueId);
        }
        if (v.blankPart) {
            // The form shows nothing of a part not read (the element keeps this device's cached
            // copy, its flag clear): the values of a device never read.
            for (int part : unread) {
                v.blankPart(part);
            }
        }
        // A read that failed in any part (or was given up at its question) leaves the element
        // unread: the next visit reads it again, all of it.
        if (readWhole && rc == 0 && v.setLoaded) {
            v.setLoaded(m_valueId, true);
        }
        m_lastFailure = rc;
        if (rc != 0) {
            return 0;
        }
        if (m_plan.reading.afterRead) {
            m_plan.reading.afterRead(*this);
        }
        HidePopups();
        return 1;
    }
    // The page's unapplied edits of this device go over whatever this refresh finds.
    std::vector<std::vector<uint8_t>> edited;
    std::vector<std::vector<uint8_t>> shownBefore;
    TakeEdits(edited, shownBefore);
    std::vector<int> toRead;
    const bool loaded = m_reader != nullptr ? AllLoaded(*m_reader) : AllLoaded(*m_element);
    for (size_t i = 0; i < m_plan.areas.size(); ++i) {
        if (!loaded || m_plan.areas[i].readEveryRefresh) {
            toRead.push_back(static_cast<int>(i));
        } else if (const uint8_t* cached = ElementBlock(static_cast<int>(i))) {
            std::copy_n(cached, m_blocks[i].size(), m_blocks[i].begin());
        }
    }
    if (toRead.empty()) {
        NoteShown();
        LayEdits(edited, shownBefore);
        return 1;
    }
    if (m_plan.reading.readStatus) {
        ShowStatusMessage(Fmt(4506, static_cast<uint32_t>(ElementDeviceId())), 0);
    }
    bool givenUp = false;
    int rc = 0;
    {
        const CPageBusy busy;
        m_wholeReads.clear();
        rc = ReadWithRetry(toRead, givenUp);
    }
    if (rc != 0 || givenUp) {
        // A read that failed or was given up: the working blocks hold this device's cached copy (or
        // blanks) and the flags stay clear, so the next visit reads again.
        NoteShown();
        m_lastFailure = rc;
        HidePopups();
        return 0;
    }
    for (int a : toRead) {
        // The store takes what was read whole in this refresh, never what the page made of it (a
        // plan's own read that served an area from the store leaves the store as it is).
        if (uint8_t* target = ElementBlock(a);
            target != nullptr && m_wholeReads.count(m_plan.areas[static_cast<size_t>(a)].type) != 0) {
            std::copy(m_blocks[static_cast<size_t>(a)].begin(), m_blocks[static_cast<size_t>(a)].end(),
                      target);
        }
        SetLoadedFlags(a);
    }
    NoteShown();
    if (m_plan.reading.afterRead) {
        m_plan.reading.afterRead(*this);
    }
    LayEdits(edited, shownBefore);
    HidePopups();
    return 1;
}

int CConfigForm::PatchRanges(int handle) {
    std::vector<int> types;
    for (const ConfigArea& area : m_plan.areas) {
        if (std::find(types.begin(), types.end(), area.type) == types.end()) {
            types.push_back(area.type);
        }
    }
    for (int type : types) {
        WholeBlock whole;
        int rc = ReadWholeBlock(handle, type, whole);
        std::vector<uint8_t> block = whole.bytes();
        for (size_t i = 0; rc == 0 && i < m_plan.areas.size(); ++i) {
            const ConfigArea& area = m_plan.areas[i];
            if (area.type != type) {
                continue;
            }
            // A range past the block's end is not written.
            if (static_cast<size_t>(area.offset + area.size) > block.size()) {
                rc = kBlockSizeMismatch;
                break;
            }
            if (WriteDeviceId() == m_sourceId) {
                // The page's own device: only the user's edits go over what it holds now.
                CConfigStore::LayEdits(block, area.offset, m_blocks[i].data(),
                                       ShownFor(m_blocks[i].data(), area.type, area.offset),
                                       static_cast<int>(m_blocks[i].size()));
            } else {
                std::copy(m_blocks[i].begin(), m_blocks[i].end(), block.begin() + area.offset);
            }
        }
        if (rc != 0) {
            // The device's block could not be read afresh: nothing is written, and no retry unless the
            // plan counts it as a failed attempt.
            NoteFailedBlock(type);
            NoteFailedRead();
            if (!m_plan.writing.rereadFailureRetries) {
                NoteNoRetry();
            }
            return rc;
        }
        // The whole block goes back (a shorter write size sends its head only, never more than was read).
        const uint32_t writeSize = m_plan.writing.writeSize > 0
                                       ? std::min(static_cast<uint32_t>(m_plan.writing.writeSize),
                                                  static_cast<uint32_t>(block.size()))
                                       : static_cast<uint32_t>(block.size());
        rc = TQ_WriteConfig(handle, type, writeSize, block.data());
        if (rc != 0) {
            NoteFailedBlock(type);
            return rc;
        }
        if (writeSize == block.size()) {
            // The device holds what was written: its own page shows and writes that.
            const uint32_t deviceId = WriteDeviceId();
            if (CTalonisConfig* element = FindTalonisConfig(deviceId)) {
                CConfigStore::NoteWritten(*element, type, block);
            } else if (CQL2Config* reader = FindQL2Config(deviceId)) {
                CConfigStore::NoteWritten(*reader, type, block);
            }
        }
    }
    return 0;
}

int CConfigForm::WriteConfig(int handle) {
    if (m_plan.values.write) {
        return m_plan.values.write();
    }
    if (m_plan.writing.writeConfig) {
        // A target of "apply to others" is written only once each block of the page was read whole
        // from it at write time: a target that does not give one whole gets nothing.
        if (m_writeTarget != 0 && !m_plan.writing.writeReadsWhole) {
            std::set<int> types;
            for (const ConfigArea& area : m_plan.areas) {
                if (CConfigStore::WholeSize(area.type) != 0) { // a configuration block (not a list)
                    types.insert(area.type);
                }
            }
            for (int type : types) {
                WholeBlock own;
                if (const int rc = ReadWholeBlock(handle, type, own); rc != 0) {
                    NoteFailedBlock(type);
                    NoteFailedRead();
                    return rc;
                }
                m_writeTimeReads[type] = std::move(own); // what the write lays its bytes over
            }
        }
        return m_plan.writing.writeConfig(*this, handle);
    }
    // A target of "apply to others" gets the areas laid over its own blocks, read whole from it at
    // write time: what the page did not read is never sent to it.
    if (m_plan.writing.patchRangesOnWrite || m_writeTarget != 0) {
        return PatchRanges(handle);
    }
    for (size_t i = 0; i < m_plan.areas.size(); ++i) {
        const ConfigArea& area = m_plan.areas[i];
        const int rc =
            TQ_WriteConfig(handle, area.type, static_cast<uint32_t>(m_blocks[i].size()), m_blocks[i].data());
        if (rc != 0) {
            NoteFailedBlock(area.type);
            return rc;
        }
    }
    return 0;
}

int CConfigForm::AttemptWrite(const std::function<int(CConfigForm&, int)>& write, bool skipWhenDisableFails) {
    std::optional<CDeviceSession> session;
    if (!m_plan.writing.writeRunsSteps || m_plan.writing.enableBracket) {
        session.emplace();
    }
    m_failedType = 0;
    m_failedWhat.clear();
    m_noRetry = false;
    m_failedRead = false;
    m_passedOverCode = 0;
    if (m_plan.writing.readdressEachAttempt) {
        if (CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(m_writeTarget));
            record != nullptr && theApp.ReaddressDevice(record) != kConnectOk) {
            return TQ_ERR_INVALID_HANDLE;
        }
    }
    if (m_plan.writing.enableBracket) {
        const int rc = theApp.EnableDevice(0, kDisableSeconds);
        if (rc != 0 && skipWhenDisableFails) {
            m_passedOverCode = rc;
            return 0;
        }
        if (rc != 0 && !m_plan.writing.writeWhateverDisableGave) {
            return rc;
        }
    }
    // A write in steps of its own holds no session here: its steps address the device themselves.
    const int handle = session.has_value() ? static_cast<int>(theApp.m_hSdk) : -1;
    m_pendingWrites.clear();
    m_writeTimeReads.clear();
    const int rc = write ? write(*this, handle) : WriteConfig(handle);
    m_writeTimeReads.clear();
    SettlePendingWrites(rc);
    return rc;
}

uint32_t CConfigForm::WriteDeviceId() const {
    return m_writeInSteps && m_writeTarget != 0 ? m_writeTarget : CurrentDeviceId();
}

QString CConfigForm::FailureText(int code) const {
    const bool connected = CurrentDeviceConnected();
    return LoadString(m_plan.link == ConfigFormPlan::Link::Module ? GetMQErrorStringId(code, connected)
                                                                  : GetTQErrorStringId(code, connected));
}

WriteResult CConfigForm::WriteWithRetry() {
    const auto enableAgain = [this] {
        if (!m_plan.writing.enableBracket) {
            return;
        }
        // A device step like the attempts (a write with the bracket always runs its attempts in steps).
        RunDeviceStep([] { theApp.EnableDevice(1, kDisableSeconds); });
    };
    std::vector<WriteStage> stages = m_plan.writing.writeStages;
    if (stages.empty()) {
        stages.push_back({});
    }
    bool ignored = false;
    int ignoredType = 0;
    QString ignoredWhat;
    int ignoredCode = 0;
    for (const WriteStage& stage : stages) {
        if (stage.prepare) {
            stage.prepare(*this);
        }
        if (stage.needed && !stage.needed()) {
            continue;
        }
        bool written = false;
        for (int attempts = 1;; ++attempts) {
            if (m_plan.writing.statusEveryAttempt && attempts > 1) {
                ShowStatusMessage(Fmt(4510, WriteDeviceId()), 0);
            }
            // A target of "apply to others" is written in a step (which addresses it again first).
            const int rc =
                m_writeInSteps
                    ? RunDeviceStepFor([&] { return AttemptWrite(stage.write, stage.skipWhenDisableFails); })
                    : AttemptWrite(stage.write, stage.skipWhenDisableFails);
            m_lastFailure = rc;
            if (rc == 0 && m_passedOverCode != 0) {
                // The stage was passed over: nothing of it reached the device, so the write as a
                // whole is not reported as written; its line names the stage.
                if (!ignored) {
                    ignored = true;
                    ignoredType = 0;
                    ignoredWhat = stage.what ? stage.what() : QString();
                    ignoredCode = m_passedOverCode;
                }
                break;
            }
            if (rc == 0) {
                written = true;
                break;
            }
            if (m_noRetry) {
                enableAgain();
                HidePopups();
                if (m_failedRead && m_plan.writing.failedReadBoxId != 0) {
                    AfxMessageBox(Fmt(m_plan.writing.failedReadBoxId, WriteDeviceId()), MB_OK | MB_ICONERROR);
                }
                return WriteResult::Aborted;
            }
            if (!m_plan.writing.failureBox) {
                enableAgain();
                return WriteResult::Aborted;
            }
            if (m_plan.writing.plainFailureBox) {
                enableAgain();
                AfxMessageBox(Fmt(4512, WriteDeviceId()), MB_OK | MB_ICONERROR);
                return WriteResult::Aborted;
            }
            if (m_plan.writing.okBoxOnEveryFailure && !m_failedRead) {
                AfxMessageBox(Fmt(4512, WriteDeviceId()), MB_OK | MB_ICONERROR);
            }
            if (attempts == 1 && m_plan.writing.silentFirstRetry) {
                continue;
            }
            QString text =
                Fmt(stage.retryTextId != 0 ? stage.retryTextId : m_plan.writing.retryTextId, WriteDeviceId());
            if (m_plan.writing.retryWithSdkText) {
                text += QStringLiteral("\r\n") + FailureText(rc);
            }
            const int answer = AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
            if (m_plan.writing.statusEveryAttempt && answer != IDABORT) {
                HidePopups();
            }
            if (answer == IDRETRY) {
                continue;
            }
            if (answer == IDIGNORE) {
                ignored = true;
                ignoredType = m_failedType;
                ignoredWhat = m_failedWhat;
                if (ignoredWhat.isEmpty() && stage.what) {
                    ignoredWhat = stage.what();
                }
                ignoredCode = rc;
                break;
            }
            enableAgain();
            HidePopups();
            return WriteResult::Aborted;
        }
        if (stage.after) {
            stage.after(*this, written);
        }
    }
    enableAgain();
    if (ignored) {
        // The result lines name the block whose failure was ignored.
        m_failedType = ignoredType;
        m_failedWhat = ignoredWhat;
        m_lastFailure = ignoredCode;
        return WriteResult::Ignored;
    }
    return WriteResult::Written;
}

int CConfigForm::OnApply() {
    if (!CanManage() || !HasElement() || RefusedForFailedRead()) {
        return 0;
    }
    if (m_plan.writing.checkBeforeTraffic && !m_plan.writing.checkBeforeTraffic(*this)) {
        return 0;
    }
    // The controls into the page's working copy: the store takes nothing of it until a write of it is
    // confirmed.
    m_host->StoreControls();
    // The device the page read, named in every step of the write.
    m_sourceId = static_cast<uint32_t>(ElementDeviceId());
    const uint32_t id = m_sourceId;
    ShowStatusMessage(Fmt(4510, id), 0);
    m_writeTarget = m_sourceId;
    WriteResult result = WriteResult::Aborted;
    {
        // Every attempt (and the enable after it) is a device step that addresses the page's device
        // again first; the questions and the status texts come between the steps.
        const CStepDevice stepDevice(m_sourceId);
        const CPageBusy busy;
        // A write that runs steps of its own is called here, on the window's thread.
        m_writeInSteps = !m_plan.writing.writeRunsSteps || m_plan.writing.enableBracket;
        result = WriteWithRetry();
        m_writeInSteps = false;
    }
    m_writeTarget = 0;
    if (UsesValues() && m_plan.values.written) {
        m_plan.values.written(m_sourceId, result == WriteResult::Written);
    }
    if (result == WriteResult::Written && !UsesValues()) {
        // The device holds the page's edits now: what the page shows is told against that from here on.
        NoteShown();
    }
    // What follows the write (a refresh, the door lists) comes first: the result is the last thing
    // the status pop-up shows and stays until the user acts.
    if ((result != WriteResult::Aborted || m_plan.writing.afterApplyOnAbort) && m_plan.writing.afterApply) {
        m_plan.writing.afterApply(*this, result == WriteResult::Written);
    }
    // An ignored failure wrote nothing of the failed block: it is not reported as success. The
    // outcome also stays in the status bar until the next one, after the pop-up has gone.
    if (result == WriteResult::Written) {
        ShowStatusMessageById(4509, kStatusMs);
        ShowCommandOutcome(LoadString(4509));
    } else if (result == WriteResult::Ignored || m_plan.writing.abortStatus) {
        ShowStatusMessage(Fmt(4512, id), kStatusMs);
        ShowCommandOutcome(Fmt(4512, id));
    } else {
        HidePopups();
    }
    return result == WriteResult::Written ? 1 : 0;
}

int CConfigForm::OnApplyToOthers() {
    if (!CanManage() || !HasElement() || RefusedForFailedRead()) {
        return 0;
    }
    if (m_plan.writing.checkBeforeTraffic && !m_plan.writing.checkBeforeTraffic(*this)) {
        return 0;
    }
    // The command from the button to the results: what starts device work by itself waits for it.
    const CCommandInProgress command;
    // The controls into the page's working copy, which every target gets; the store takes none of it.
    m_host->StoreControls();
    m_sourceId = static_cast<uint32_t>(ElementDeviceId());
    // In a step of its own (as the restore at the end): the session may have to wait for another
    // thread's device call (no device scope is open here: nothing is addressed first).
    SaveDeviceInStep();
    if (m_plan.others.preMessageId != 0) {
        AfxMessageBox(m_plan.others.preMessageId, MB_OK);
    }
    const int chosen = DevConfigHooks().selectDevices ? DevConfigHooks().selectDevices() : 0;
    if (chosen != 1) {
        RestoreSavedDeviceInStep();
        if (m_plan.others.refreshAfterWalk) {
            RefreshKeepingValues();
        }
        return 0;
    }
    // The devices chosen, by ID: the walk looks each record up again when its turn comes.
    std::vector<uint32_t> chosenIds;
    for (int pos = 0; pos < g_DeviceMap.GetCount(); ++pos) {
        CDeviceRecord* record = g_DeviceMap.GetAt(pos);
        if (record != nullptr && record->bSelected != 0) {
            chosenIds.push_back(record->nDeviceID);
        }
    }
    m_results.clear();
    bool stopped = false;
    bool cancelled = false;
    int done = 0; // devices whose turn has ended, as the progress counts them
    const int total = static_cast<int>(chosenIds.size());
    {
        // The progress pop-up counts the devices and offers its cancel, which the walk looks at
        // before each device.
        const CCancellableWalk cancellable;
        const auto progress = [&](const QString& what) {
            ShowProgress(FillInOrder(LoadString(kProgressCountId),
                                     {what, QString::number(done), QString::number(total)}),
                         total == 0 ? 100 : done * 100 / total);
        };
        progress(LoadString(kApplyOthersCommandId));
        // While the targets are asked at once whether they answer, the pop-up names the first one
        // still waited for.
        const std::map<uint32_t, int> silent =
            SilentTargets(chosenIds, [&](uint32_t deviceId) { progress(Fmt(kConnectingTextId, deviceId)); });
        for (uint32_t id : chosenIds) {
            CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
            if (!stopped && cancellable.Cancelled()) {
                // The devices not reached are left as they are.
                stopped = true;
                cancelled = true;
            }
            if (record == nullptr) {
                TargetLine gone;
                gone.deviceId = id;
                gone.kind = stopped ? TargetLine::NotVisited : TargetLine::NotReached;
                m_results.push_back(gone);
                done += stopped ? 0 : 1;
                continue;
            }
            const bool walked = !stopped;
            const auto found = silent.find(id);
            m_results.push_back(WriteTarget(
                *record, stopped, found != silent.end() ? found->second : 0, [&](uint32_t deviceId) {
                    const int statusId =
                        m_plan.others.connectStatusId != 0 ? m_plan.others.connectStatusId : kWritingTextId;
                    progress(Fmt(statusId, deviceId));
                }));
            done += walked ? 1 : 0;
        }
    }
    // The choice serves this command only.
    for (uint32_t id : chosenIds) {
        if (CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id))) {
            record->bSelected = 0;
        }
    }
    if (!stopped || cancelled) {
        if (m_plan.others.afterApplyToOthers) {
            m_plan.others.afterApplyToOthers(*this);
        }
        HidePopups();
    }
    RestoreSavedDeviceInStep();
    const bool allWritten = std::all_of(m_results.begin(), m_results.end(),
                                        [](const TargetLine& l) { return l.kind == TargetLine::Written; });
    if (!allWritten && DevConfigHooks().showResults) {
        QString text = ResultsText(m_results, m_plan.others.failedTargetTextId);
        if (cancelled) {
            // The last line: cancelled, how many devices of the walk were done (as its progress
            // counted them) and how many of them were written.
            const int written =
                static_cast<int>(std::count_if(m_results.begin(), m_results.end(), [](const TargetLine& l) {
                    return l.kind == TargetLine::Written;
                }));
            text += FillInOrder(LoadString(kWalkCancelledCountId),
                                {LoadString(kApplyOthersCommandId), QString::number(done),
                                 QString::number(total), QString::number(written)});
        }
        DevConfigHooks().showResults(text);
    }
    if ((!stopped || cancelled) && m_plan.others.refreshAfterWalk) {
        RefreshKeepingValues();
    }
    return stopped ? 0 : 1;
}

std::map<uint32_t, int> CConfigForm::SilentTargets(const std::vector<uint32_t>& ids,
                                                   const std::function<void(uint32_t)>& waitingFor) const {
    // Terminals and Quillet Plus readers on TCP links of their own, all asked at once whether they
    // answer.
    std::vector<uint32_t> targets;
    for (uint32_t id : ids) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        if (record != nullptr && IsTarget(*record)) {
            targets.push_back(id);
        }
    }
    return FindSilentDevices(targets, waitingFor);
}

bool CConfigForm::IsTarget(const CDeviceRecord& record) const {
    return m_plan.others.isTarget ? m_plan.others.isTarget(record)
                                  : (record.nDeviceType >= 7 && record.nDeviceType <= 9);
}

void CConfigForm::RestoreSavedDeviceInStep() {
    // The device the form showed is made current and connected again off the window's thread (no
    // scope of a target is open here: nothing else is addressed first).
    RestoreDeviceInStep();
}

TargetLine CConfigForm::WriteTarget(CDeviceRecord& record, bool& stopped, int silentCode,
                                    const std::function<void(uint32_t)>& progress) {
    TargetLine line;
    line.deviceId = record.nDeviceID;
    if (!IsTarget(record)) {
        line.kind = TargetLine::NotTarget;
        return line;
    }
    if (stopped) {
        line.kind = TargetLine::NotVisited;
        return line;
    }
    const uint32_t id = record.nDeviceID;
    if (silentCode != 0) {
        // It did not answer when the walk began: not waited for again (its text as of a device
        // that is not connected). Nothing is shown for it: dozens of them in a row would repaint
        // the pop-up for each, holding the window.
        line.kind = TargetLine::NotReached;
        line.detail = LoadString(GetTQErrorStringId(silentCode, false));
        return line;
    }
    progress(id);
    // Every step for this device addresses it again first: between two steps another thread may
    // have used its link and the current-device fields.
    const CStepDevice stepDevice(id);
    const int rc = ConnectDeviceInStep(&record);
    if (rc == kConnectReaderBusy) {
        line.kind = TargetLine::Busy;
        if (m_plan.others.busyStopsWalk) {
            HidePopups();
            AfxMessageBox(kBusyTextId, MB_OK);
            stopped = true;
        }
        return line;
    }
    if (rc != kConnectOk) {
        line.kind = TargetLine::NotReached;
        line.detail = FailureText(rc);
        return line;
    }
    if (m_plan.others.targetAfterConnect && !m_plan.others.targetAfterConnect()) {
        line.kind = TargetLine::NotTarget;
        return line;
    }
    m_targetDetail.clear();
    if (m_plan.others.beforeTarget) {
        m_plan.others.beforeTarget(*this, id);
    }
    if (m_plan.others.clearFlagsOnWrittenTarget) {
        // What the target's store holds of the parts this write sends stops counting now: each write
        // the target confirms puts back what it sent, and a part whose write fails, is ignored or is
        // never made is read again on the target's next visit, never written back as it was.
        if (CTalonisConfig* element = FindTalonisConfig(id)) {
            ClearFlags(*element);
        }
        if (CQL2Config* reader = FindQL2Config(id)) {
            ClearReaderFlags(*reader);
        }
    }
    m_writeTarget = id;
    m_writeInSteps = true;
    const WriteResult result = WriteWithRetry();
    m_writeInSteps = false;
    m_writeTarget = 0;
    if (m_plan.others.afterTarget) {
        m_plan.others.afterTarget(*this, id, result);
    }
    if (result == WriteResult::Written) {
        line.kind = TargetLine::Written;
        if (m_plan.others.afterTargetWritten) {
            m_plan.others.afterTargetWritten(*this, FindTalonisConfig(id));
        }
    } else if (result == WriteResult::Ignored) {
        line.kind = TargetLine::Ignored;
        line.detail = FailureDetail();
    } else {
        line.kind = TargetLine::Aborted;
        // The line names what failed: the part the write named, and the SDK's text.
        if (m_lastFailure != 0) {
            line.detail = FailureDetail();
        }
        HidePopups(); // the progress too: the failure shows alone
        ShowStatusMessage(Fmt(4512, id), kStatusMs);
        stopped = !m_plan.others.continuePastFailedTarget;
    }
    if (!m_targetDetail.isEmpty()) {
        line.detail =
            line.detail.isEmpty() ? m_targetDetail : m_targetDetail + QStringLiteral(", ") + line.detail;
    }
    return line;
}

QString CConfigForm::FailureDetail() const {
    const QString what = FailedWhat();
    const QString sdk = FailureText(m_lastFailure);
    return what.isEmpty() ? sdk : what + QStringLiteral(": ") + sdk;
}

QString CConfigForm::FailedWhat() const {
    if (!m_failedWhat.isEmpty()) {
        return m_failedWhat;
    }
    if (m_failedType == 0) {
        return {}; // the write named nothing
    }
    return QStringLiteral("%1 %2").arg(LoadString(47105)).arg(m_failedType);
}

QString CConfigForm::ResultsText(const std::vector<TargetLine>& lines, int failedTextId) {
    QString text;
    const QString line = LoadString(kResultLineId);
    for (const TargetLine& l : lines) {
        QString outcome;
        switch (l.kind) {
        case TargetLine::Written:
            outcome = LoadString(kWrittenTextId);
            break;
        case TargetLine::Ignored:
            outcome = LoadString(kIgnoredTextId) + QStringLiteral(" (") + l.detail + ')';
            break;
        case TargetLine::NotTarget:
            outcome = LoadString(kNotTargetTextId);
            break;
        case TargetLine::NotReached:
            outcome = LoadString(kNotReachedTextId) + QStringLiteral(" (") + l.detail + ')';
            break;
        case TargetLine::Busy:
            outcome = LoadString(kBusyTextId);
            break;
        case TargetLine::Aborted:
            outcome = LoadString(failedTextId != 0 ? failedTextId : kAbortedTextId);
            if (!l.detail.isEmpty()) {
                outcome += QStringLiteral(" (") + l.detail + ')';
            }
            break;
        case TargetLine::NotVisited:
            outcome = LoadString(kNotVisitedTextId);
            break;
        }
        text += QString::asprintf(line.toUtf8().constData(), l.deviceId, outcome.toUtf8().constData());
    }
    return text;
}

int CConfigForm::OnDefaults() {
    if (!CanManage() || !HasElement()) {
        return 0;
    }
    // The defaults are the page's edits: the store keeps what the device holds.
    m_host->SetDefaults();
    if (!m_plan.reading.refreshAfterDefaults) {
        m_host->ShowConfig();
        return 1;
    }
    return RefreshKeepingValues();
}

int CConfigForm::RefreshKeepingValues() {
    m_keepValues = true;
    const int rc = RefreshView();
    m_keepValues = false;
    return rc;
}

int CConfigForm::OnReadAgain() {
    // The user reads the device again: the page's unapplied edits go.
    m_shownDevice = 0;
    m_valuesShown = 0;
    if (!HasElement()) {
        return RefreshView();
    }
    if (m_element != nullptr) {
        ClearFlags(*m_element);
    }
    if (m_reader != nullptr) {
        ClearReaderFlags(*m_reader);
    }
    if (m_valueId != 0 && m_plan.values.setLoaded) {
        m_plan.values.setLoaded(m_valueId, false);
    }
    if (m_plan.reading.beforeReadAgain) {
        m_plan.reading.beforeReadAgain(*this);
    }
    if (m_plan.reading.reconnectOnReadAgain) {
        if (CDeviceRecord* record = g_DeviceMap.Lookup(ElementDeviceId())) {
            // The connect runs in a step: a device that does not answer holds no window.
            const int rc = ConnectDeviceInStep(record);
            if (rc == kConnectReaderBusy) {
                HidePopups();
                AfxMessageBox(kBusyTextId, MB_OK);
                return 0;
            }
        }
    }
    return RefreshView();
}
