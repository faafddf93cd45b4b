#include "devconfig/ConfigForm.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceTree.h"
#include "terminal/TerminalConfig.h"

#include <algorithm>
#include <map>
#include <mutex>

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

QString Fmt(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

void WaitCursor(bool on) {
    if (DevConfigHooks().waitCursor) {
        DevConfigHooks().waitCursor(on);
    }
}

} // namespace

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
        {
            std::lock_guard lock(theApp.DeviceIoLock);
            rc = TQ_GetAllTimeScheduleEx(theApp.m_hSdk, &count, records.data());
        }
        for (int i = 0; rc == 0 && i < std::min(count, TQ_MAX_TIME_SCHEDULES_EX); ++i) {
            const auto* r = reinterpret_cast<const uint8_t*>(&records[static_cast<size_t>(i)]);
            read.emplace_back(static_cast<int>(records[static_cast<size_t>(i)].id),
                              RecordName(r, 4, sizeof(TQTimeScheduleEx)));
        }
    } else {
        std::vector<TQTimeSchedule> records(TQ_MAX_TIME_SCHEDULES);
        {
            std::lock_guard lock(theApp.DeviceIoLock);
            rc = TQ_GetAllTimeSchedule(theApp.m_hSdk, &count, records.data());
        }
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
    return theApp.m_Connection.nDeviceID;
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

int CConfigForm::ElementDeviceId() const {
    return m_element != nullptr ? m_element->nDeviceID : m_reader != nullptr ? m_reader->nDeviceID : 0;
}

void CConfigForm::SetLoadedFlags(int area) {
    const ConfigArea& a = m_plan.areas[static_cast<size_t>(area)];
    if (!a.readSetsFlag) {
        return;
    }
    if (m_element != nullptr) {
        for (int CTalonisConfig::*flag : a.flags) {
            m_element->*flag = 1;
        }
    }
    if (m_reader != nullptr) {
        for (int CQL2Config::*flag : a.readerFlags) {
            m_reader->*flag = 1;
        }
    }
}

bool CConfigForm::CanManage() {
    return theApp.HasManageAuthority(kManageDevicesRight) != 0;
}

bool CConfigForm::ActsForCurrent() const {
    const auto& kinds = m_plan.nodeKinds;
    return std::find(kinds.begin(), kinds.end(), g_SelectedNodeKind) != kinds.end() &&
           theApp.m_bConnected != 0;
}

bool CConfigForm::AllLoaded(const CTalonisConfig& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        if (area.readEveryRefresh) {
            continue;
        }
        for (int CTalonisConfig::*flag : area.flags) {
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
        for (int CQL2Config::*flag : area.readerFlags) {
            if (element.*flag == 0) {
                return false;
            }
        }
    }
    return true;
}

void CConfigForm::ClearReaderFlags(CQL2Config& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        for (int CQL2Config::*flag : area.readerFlags) {
            element.*flag = 0;
        }
    }
}

void CConfigForm::ClearFlags(CTalonisConfig& element) const {
    for (const ConfigArea& area : m_plan.areas) {
        for (int CTalonisConfig::*flag : area.flags) {
            element.*flag = 0;
        }
    }
}

void CConfigForm::StoreToElement() {
    for (size_t i = 0; i < m_plan.areas.size(); ++i) {
        if (uint8_t* target = ElementBlock(static_cast<int>(i))) {
            std::copy(m_blocks[i].begin(), m_blocks[i].end(), target);
        }
    }
}

int CConfigForm::Refresh() {
    if (!ActsForCurrent()) {
        m_element = nullptr;
        m_reader = nullptr;
        m_host->EnableControls(0);
        return 0;
    }
    WaitCursor(true);
    m_element = nullptr;
    m_reader = nullptr;
    if (m_plan.readerElement) {
        m_reader = FindQL2Config(CurrentDeviceId());
    } else {
        m_element = FindTalonisConfig(CurrentDeviceId());
    }
    if (!HasElement() || (m_plan.gate && (m_element == nullptr || !m_plan.gate(*m_element)))) {
        m_host->EnableControls(0);
        WaitCursor(false);
        return 0;
    }
    if (!ReadConfigOnce()) {
        m_host->EnableControls(0);
        ShowStatusMessage(Fmt(4511, CurrentDeviceId()), kStatusMs);
        WaitCursor(false);
        return 0;
    }
    m_host->LoadSchedules();
    m_host->EnableControls(m_plan.enableAfterRead && !m_plan.enableAfterRead(*this) ? 0 : 1);
    m_host->ShowConfig();
    HidePopups();
    WaitCursor(false);
    return 1;
}

int CConfigForm::ReadAreas(int handle, const std::vector<int>& areas) {
    std::map<int, std::vector<uint8_t>> blocks; // one read per block type
    for (int a : areas) {
        const ConfigArea& area = m_plan.areas[static_cast<size_t>(a)];
        auto it = blocks.find(area.type);
        if (it == blocks.end()) {
            const uint32_t capacity =
                static_cast<uint32_t>(area.readCapacity > 0 ? area.readCapacity : area.offset + area.size);
            std::vector<uint8_t> buffer(capacity, 0);
            uint32_t size = 0;
            int rc = 0;
            {
                std::lock_guard lock(theApp.DeviceIoLock);
                rc = ReadConfigInto(handle, area.type, buffer.data(), capacity, &size);
            }
            if (rc == 0 && area.minReadSize > 0 && static_cast<int>(size) < area.minReadSize) {
                rc = -106;
            }
            if (rc != 0) {
                return rc;
            }
            it = blocks.emplace(area.type, std::move(buffer)).first;
        }
        std::vector<uint8_t>& working = m_blocks[static_cast<size_t>(a)];
        std::copy_n(it->second.begin() + area.offset, working.size(), working.begin());
    }
    return 0;
}

int CConfigForm::ReadConfigOnce() {
    if (!HasElement()) {
        return 0;
    }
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
        return 1;
    }
    if (m_plan.readStatus) {
        ShowStatusMessage(Fmt(4506, CurrentDeviceId()), 0);
    }
    const int rc =
        m_plan.readAreas ? m_plan.readAreas(*this, theApp.m_hSdk, toRead) : ReadAreas(theApp.m_hSdk, toRead);
    if (rc != 0) {
        HidePopups();
        return 0;
    }
    for (int a : toRead) {
        if (uint8_t* target = ElementBlock(a)) {
            std::copy(m_blocks[static_cast<size_t>(a)].begin(), m_blocks[static_cast<size_t>(a)].end(),
                      target);
        }
        SetLoadedFlags(a);
    }
    if (m_plan.afterRead) {
        m_plan.afterRead(*this);
    }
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
        uint32_t capacity = TQ_CONFIG_MAX_BLOCK;
        for (const ConfigArea& area : m_plan.areas) {
            if (area.type == type && area.readCapacity > 0) {
                capacity = static_cast<uint32_t>(area.readCapacity);
            }
        }
        std::vector<uint8_t> block(capacity, 0);
        uint32_t size = 0;
        int rc = ReadConfigInto(handle, type, block.data(), capacity, &size);
        for (size_t i = 0; rc == 0 && i < m_plan.areas.size(); ++i) {
            const ConfigArea& area = m_plan.areas[i];
            if (area.type != type) {
                continue;
            }
            // A block too short for a range is not written: the range would land past its end.
            if (static_cast<uint32_t>(area.offset + area.size) > size) {
                rc = -106;
                break;
            }
            std::copy(m_blocks[i].begin(), m_blocks[i].end(), block.begin() + area.offset);
        }
        if (rc != 0) {
            // The device's block could not be read afresh: nothing is written, and no retry unless the
            // plan counts it as a failed attempt.
            NoteFailedBlock(type);
            NoteFailedRead();
            if (!m_plan.rereadFailureRetries) {
                NoteNoRetry();
            }
            return rc;
        }
        const uint32_t writeSize = m_plan.writeSize > 0 ? static_cast<uint32_t>(m_plan.writeSize) : size;
        rc = TQ_WriteConfig(handle, type, writeSize, block.data());
        if (rc != 0) {
            NoteFailedBlock(type);
            return rc;
        }
    }
    return 0;
}

int CConfigForm::WriteConfig(int handle) {
    if (m_plan.writeConfig) {
        return m_plan.writeConfig(*this, handle);
    }
    if (m_plan.patchRangesOnWrite) {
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
    std::lock_guard lock(theApp.DeviceIoLock);
    m_failedType = 0;
    m_failedWhat.clear();
    m_noRetry = false;
    m_failedRead = false;
    m_passedOverCode = 0;
    if (m_plan.enableBracket) {
        const int rc = theApp.EnableDevice(0, kDisableSeconds);
        if (rc != 0 && skipWhenDisableFails) {
            m_passedOverCode = rc;
            return 0;
        }
        if (rc != 0 && !m_plan.writeWhateverDisableGave) {
            return rc;
        }
    }
    return write ? write(*this, theApp.m_hSdk) : WriteConfig(theApp.m_hSdk);
}

QString CConfigForm::FailureText(int code) const {
    return LoadString(GetTQErrorStringId(code, theApp.m_bConnected != 0));
}

WriteResult CConfigForm::WriteWithRetry() {
    const auto enableAgain = [this] {
        if (m_plan.enableBracket) {
            std::lock_guard lock(theApp.DeviceIoLock);
            theApp.EnableDevice(1, kDisableSeconds);
        }
    };
    std::vector<WriteStage> stages = m_plan.writeStages;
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
            const int rc = AttemptWrite(stage.write, stage.skipWhenDisableFails);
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
                if (m_failedRead && m_plan.failedReadBoxId != 0) {
                    AfxMessageBox(Fmt(m_plan.failedReadBoxId, CurrentDeviceId()), MB_OK | MB_ICONERROR);
                }
                return WriteResult::Aborted;
            }
            if (m_plan.plainFailureBox) {
                enableAgain();
                AfxMessageBox(Fmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
                return WriteResult::Aborted;
            }
            if (m_plan.okBoxOnEveryFailure && !m_failedRead) {
                AfxMessageBox(Fmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
            }
            if (attempts == 1 && m_plan.silentFirstRetry) {
                continue;
            }
            const QString text =
                Fmt(stage.retryTextId != 0 ? stage.retryTextId : m_plan.retryTextId, CurrentDeviceId()) +
                QStringLiteral("\r\n") + FailureText(rc);
            const int answer = AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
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
    if (!CanManage() || !HasElement()) {
        return 0;
    }
    if (m_plan.checkBeforeTraffic && !m_plan.checkBeforeTraffic(*this)) {
        return 0;
    }
    m_host->StoreControls();
    StoreToElement();
    const uint32_t id = CurrentDeviceId();
    m_sourceId = static_cast<uint32_t>(ElementDeviceId());
    ShowStatusMessage(Fmt(4510, id), 0);
    const WriteResult result = WriteWithRetry();
    // What follows the write (a refresh, the door lists) comes first: the result is the last thing
    // the status pop-up shows and stays until the user acts.
    if (result != WriteResult::Aborted && m_plan.afterApply) {
        m_plan.afterApply(*this, result == WriteResult::Written);
    }
    // An ignored failure wrote nothing of the failed block: it is not reported as success.
    if (result == WriteResult::Written) {
        ShowStatusMessageById(4509, kStatusMs);
    } else {
        ShowStatusMessage(Fmt(4512, id), kStatusMs);
    }
    return result == WriteResult::Written ? 1 : 0;
}

int CConfigForm::OnApplyToOthers() {
    if (!CanManage() || !HasElement()) {
        return 0;
    }
    if (m_plan.checkBeforeTraffic && !m_plan.checkBeforeTraffic(*this)) {
        return 0;
    }
    m_host->StoreControls();
    if (m_plan.storeBeforeApplyToOthers) {
        StoreToElement();
    }
    m_sourceId = static_cast<uint32_t>(ElementDeviceId());
    theApp.SaveCurrentDevice();
    if (m_plan.preMessageId != 0) {
        AfxMessageBox(m_plan.preMessageId, MB_OK);
    }
    const int chosen = DevConfigHooks().selectDevices ? DevConfigHooks().selectDevices() : 0;
    if (chosen != 1) {
        theApp.RestoreSavedDevice();
        Refresh();
        return 0;
    }
    m_results.clear();
    bool stopped = false;
    for (int pos = 0; pos < g_DeviceMap.GetCount(); ++pos) {
        CDeviceRecord* record = g_DeviceMap.GetAt(pos);
        if (record == nullptr || record->bSelected == 0) {
            continue;
        }
        TargetLine line;
        line.deviceId = record->nDeviceID;
        const bool target = m_plan.isTarget ? m_plan.isTarget(*record)
                                            : (record->nDeviceType >= 7 && record->nDeviceType <= 9);
        if (!target) {
            line.kind = TargetLine::NotTarget;
        } else if (stopped) {
            line.kind = TargetLine::NotVisited;
        } else {
            int rc = 0;
            {
                std::lock_guard lock(theApp.DeviceIoLock);
                rc = theApp.ConnectDevice(record);
            }
            if (rc == kConnectOk) {
                CTalonisConfig* target = FindTalonisConfig(record->nDeviceID);
                ShowStatusMessage(Fmt(4510, CurrentDeviceId()), 0);
                const WriteResult result = WriteWithRetry();
                if (result == WriteResult::Written) {
                    line.kind = TargetLine::Written;
                    if (m_plan.clearFlagsOnWrittenTarget) {
                        if (target != nullptr) {
                            ClearFlags(*target);
                        }
                        if (CQL2Config* reader = FindQL2Config(record->nDeviceID)) {
                            ClearReaderFlags(*reader);
                        }
                    }
                    if (m_plan.afterTargetWritten) {
                        m_plan.afterTargetWritten(*this, target);
                    }
                } else if (result == WriteResult::Ignored) {
                    line.kind = TargetLine::Ignored;
                    line.detail = QStringLiteral("%1: %2").arg(FailedWhat(), FailureText(m_lastFailure));
                } else {
                    line.kind = TargetLine::Aborted;
                    ShowStatusMessage(Fmt(4512, CurrentDeviceId()), kStatusMs);
                    stopped = !m_plan.continuePastFailedTarget;
                }
            } else if (rc == kConnectReaderBusy) {
                HidePopups();
                AfxMessageBox(kBusyTextId, MB_OK);
                line.kind = TargetLine::Busy;
                stopped = true;
            } else {
                line.kind = TargetLine::NotReached;
                line.detail = FailureText(rc);
            }
        }
        m_results.push_back(line);
    }
    if (!stopped) {
        if (m_plan.afterApplyToOthers) {
            m_plan.afterApplyToOthers(*this);
        }
        HidePopups();
    }
    theApp.RestoreSavedDevice();
    const bool allWritten = std::all_of(m_results.begin(), m_results.end(),
                                        [](const TargetLine& l) { return l.kind == TargetLine::Written; });
    if (!allWritten && DevConfigHooks().showResults) {
        DevConfigHooks().showResults(ResultsText(m_results));
    }
    if (!stopped) {
        Refresh();
    }
    return stopped ? 0 : 1;
}

QString CConfigForm::FailedWhat() const {
    if (!m_failedWhat.isEmpty()) {
        return m_failedWhat;
    }
    return QStringLiteral("%1 %2").arg(LoadString(47105)).arg(m_failedType);
}

QString CConfigForm::ResultsText(const std::vector<TargetLine>& lines) {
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
            outcome = LoadString(kAbortedTextId);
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
    if (!CanManage()) {
        return 0;
    }
    m_host->SetDefaults();
    StoreToElement();
    return Refresh();
}

int CConfigForm::OnReadAgain() {
    if (!HasElement()) {
        return Refresh();
    }
    if (m_element != nullptr) {
        ClearFlags(*m_element);
    }
    if (m_reader != nullptr) {
        ClearReaderFlags(*m_reader);
    }
    if (m_plan.beforeReadAgain) {
        m_plan.beforeReadAgain(*this);
    }
    if (m_plan.reconnectOnReadAgain) {
        if (CDeviceRecord* record = g_DeviceMap.Lookup(ElementDeviceId())) {
            int rc = 0;
            {
                std::lock_guard lock(theApp.DeviceIoLock);
                rc = theApp.ConnectDevice(record);
            }
            if (rc == kConnectReaderBusy) {
                HidePopups();
                AfxMessageBox(kBusyTextId, MB_OK);
                return 0;
            }
        }
    }
    return Refresh();
}
