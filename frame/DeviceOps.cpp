#include "frame/DeviceOps.h"

#include "common/HandleTable.h"
#include "core/ConfigStore.h"
#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/WalkCancel.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// Texts of resources/strings/device_ops.tsv.
constexpr int kTimeSetFailed = 67400;  // "장치[ID:%u]의 시간을 설정하는데 실패하였습니다"
constexpr int kTimeReadFailed = 67401; // "장치[ID:%u]의 시간을 읽어오는데 실패하였습니다"
constexpr int kSettingTime = 67402;    // "장치의 시간을 현재 시간으로 설정 중"
constexpr int kAskRestart = 67403;
constexpr int kRestarted = 67404;
constexpr int kAskFactoryDefault = 67405;
constexpr int kFactoryDefaulted = 67406;
constexpr int kAskDeleteLogs = 67407;
constexpr int kLogsDeleted = 67408;
constexpr int kNoController = 67409;
constexpr int kControllerUnreachable = 67410; // "컨트롤러[ID:%u]의 문을 제어할 수 없습니다. ..."
constexpr int kRelayFailed = 67411;
constexpr int kAuthorising = 67412;
constexpr int kAuthoriseFailed = 67413;
constexpr int kAuthorised = 67414;
constexpr int kRestartingForSettings = 67415;
constexpr int kDeauthorising = 67416;
constexpr int kDeauthoriseFailed = 67417;
constexpr int kDeauthorised = 67418;
constexpr int kUnregistering = 67419;
constexpr int kTimeReportHeader = 67420;
constexpr int kTimeReportNotConnected = 67421; // "장치[ID:%u] %s: ..."
constexpr int kTimeReportNotSet = 67422;
// Texts of resources/strings/walk_cancel.tsv.
constexpr int kSettingTimeCount = 72100;   // "장치의 시간을 현재 시간으로 설정 중 (%s/%s)"
constexpr int kWalkCancelledCount = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"

constexpr int kOpenAllDoorsText = 32886; // "전체 문 열기"
constexpr int kLockAllDoorsText = 32887; // "전체 문 잠금"

constexpr int kLogDeleteDisableSeconds = 10;
constexpr int kLogDeleteEnableSeconds = 30;
constexpr int kAuthoriseSettleMs = 2000;
constexpr int kDeauthoriseAttempts = 8;
constexpr int kDeauthoriseIntervalMs = 1000;
constexpr int kStateNotAuthorised = 20;
constexpr int kStateAuthorised = 19;

QString WithId(int stringId, uint32_t id) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), id);
}

void ShowTimed(int stringId) {
    ShowStatusMessageById(stringId, kDeviceOpsMessageMs);
    // The same word stays in the status bar, with the device it is about (also after its session).
    const uint32_t deviceId = theApp.WindowCurrentDevice().nDeviceID;
    ShowCommandOutcome(deviceId == 0 ? LoadString(stringId)
                                     : DeviceLabel(deviceId) + QStringLiteral(": ") + LoadString(stringId));
}

// What a device step of a command leaves for the window's thread to show: the SDK code, and
// whether the link was up when it came.
struct StepOutcome {
    int result = 0;
    bool connected = false;
    bool notReached = false; // the device did not answer its connect: result is the connect's code
};

StepOutcome OutcomeOf(int result) {
    return {result, theApp.m_bConnected != 0};
}

// Inside a command's step: the connect's outcome when the step could not reach the command's device
// (a link that was closed and a device that does not answer it now), so that no call goes out on a
// link that is not there.
std::optional<StepOutcome> UnreachedOutcome() {
    const int reached = StepDeviceReached();
    if (reached == kConnectOk) {
        return std::nullopt;
    }
    return StepOutcome{reached, false, true};
}

// "장치[ID:n]에 연결하지 못했습니다: <reason>" for the command's device, in the status pop-up and
// kept in the status bar.
void ShowNotReached(uint32_t deviceId, const StepOutcome& outcome) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    const QString text =
        ConnectFailureText(deviceId, record != nullptr ? record->nProtocol : kFamilyTalonis, outcome.result);
    ShowStatusMessage(text, kDeviceOpsMessageMs);
    ShowCommandOutcome(text);
}

void ShowTQError(const StepOutcome& outcome) {
    ShowTimed(GetTQErrorStringId(outcome.result, outcome.connected));
}
void ShowMQError(const StepOutcome& outcome) {
    ShowTimed(GetMQErrorStringId(outcome.result, outcome.connected));
}

bool Ask(int stringId) {
    return AfxMessageBox(stringId, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// The device a command of the current device works on: the device a loop named (CStepDevice), the
// current one of the caller's session, or the one the window shows as current.
uint32_t CommandDeviceId() {
    if (const uint32_t named = CStepDevice::Current(); named != 0) {
        return named;
    }
    if (CDeviceSession::HeldByThisThread()) {
        return theApp.m_Connection->nDeviceID;
    }
    return theApp.WindowCurrentDevice().nDeviceID;
}

void Call(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

int CurrentFamily() {
    return theApp.m_Connection->nFamily;
}

} // namespace

// The device commands act on the devices: they need the device-management right, whoever calls them
// (a context menu that only such an administrator opens, a configuration page, a test).
static bool MayManageDevices() {
    return theApp.HasManageAuthority(kManageDevices) != 0;
}

CDeviceOpsHooks& DeviceOpsHooks() {
    static CDeviceOpsHooks hooks;
    return hooks;
}

// The cursor belongs to the window's thread: never set from a worker of an application.
CDeviceOpsWaitCursor::CDeviceOpsWaitCursor()
    : m_shown(OnWindowThread() || QCoreApplication::instance() == nullptr) {
    if (m_shown) {
        Set(true);
    }
}

CDeviceOpsWaitCursor::~CDeviceOpsWaitCursor() {
    if (m_shown) {
        Set(false);
    }
}

void CDeviceOpsWaitCursor::Set(bool on) {
    if (DeviceOpsHooks().waitCursor) {
        DeviceOpsHooks().waitCursor(on);
    }
}

int SetDeviceTime(int64_t when, int useGiven) {
    if (!MayManageDevices()) {
        return 0;
    }
    // The clock is set in a device step: the window goes on painting while the device answers.
    const uint32_t deviceId = CommandDeviceId();
    const CStepDevice device(deviceId);
    const CDeviceOpsWaitCursor wait;
    if (RunDeviceStepFor([&] { return SetCurrentDeviceClock(when, useGiven); }) == 1) {
        return 1;
    }
    ShowStatusMessage(WithId(kTimeSetFailed, deviceId), kDeviceOpsMessageMs);
    return 0;
}

int SetCurrentDeviceClock(int64_t when, int useGiven) {
    CDeviceSession session;
    const int64_t now = useGiven != 0 ? when : CurrentDateTime().toSecsSinceEpoch();
    int result = 0;
    switch (CurrentFamily()) {
    case kFamilyTalonis:
        result = TQ_SetTime(theApp.m_hSdk, static_cast<uint32_t>(TQ_ConvertToLocalTime(now)));
        break;
    case kFamilyQL2Reader: {
        const auto local = static_cast<uint32_t>(TQ_ConvertToLocalTime(now));
        result = TQ_SetTime(theApp.m_hSdk, local);
        if (result != 0) {
            // The reader also takes its clock over the LAN handle when its own link fails.
            result = TQ_SetTime(theApp.m_hInternalUDP, local);
        }
        break;
    }
    default:
        result = MQ_SetTime(now);
        break;
    }
    return result == 0 ? 1 : 0;
}

int GetDeviceTime(int64_t* out) {
    const uint32_t deviceId = CommandDeviceId();
    const CStepDevice device(deviceId);
    const CDeviceOpsWaitCursor wait;
    int64_t value = 0;
    const int result = RunDeviceStepFor([&value] {
        int rc = 0;
        switch (CurrentFamily()) {
        case kFamilyTalonis:
        case kFamilyQL2Reader: {
            uint32_t deviceTime = 0;
            rc = TQ_GetTime(theApp.m_hSdk, &deviceTime);
            if (rc != 0 && CurrentFamily() == kFamilyQL2Reader) {
                rc = TQ_GetTime(theApp.m_hInternalUDP, &deviceTime);
            }
            value = deviceTime;
            break;
        }
        default:
            rc = MQ_GetTime(&value);
            break;
        }
        return rc;
    });
    if (result == 0) {
        if (out != nullptr) {
            *out = value;
        }
        return 1;
    }
    ShowStatusMessage(WithId(kTimeReadFailed, deviceId), kDeviceOpsMessageMs);
    return 0;
}

std::vector<CTimeSetResult> SetTimeOfSubtree(const std::vector<uint32_t>& deviceIds, CTimeSetRun* run) {
    if (!MayManageDevices()) {
        return {};
    }
    // Off the window's thread: terminals and Quillet Plus readers on links of their own all at once
    // (a device that does not answer costs one reply time-out for all of them), those on a line, the
    // module readers, controllers and devices behind the server in turn; any other here, in turn.
    std::vector<CWalkProbe> probes;
    const auto localNow = static_cast<uint32_t>(TQ_ConvertToLocalTime(CurrentDateTime().toSecsSinceEpoch()));
    {
        CDeviceSession session;
        for (const uint32_t id : deviceIds) {
            const CDeviceRecord* record = id == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(id));
            if (record != nullptr && IsWalkDevice(*record)) {
                CWalkProbe probe = WalkProbeFor(*record);
                probe.syncTime = true;
                probe.everyClock = true;
                probe.localTime = localNow;
                probes.push_back(probe);
            }
        }
    }
    // The progress pop-up (with the busy cursor and its cancel) counts the devices done of those to
    // set.
    const CCancellableWalk cancellable;
    int total = 0;
    for (const uint32_t id : deviceIds) {
        total += id != 0 && g_DeviceMap.Lookup(static_cast<int>(id)) != nullptr ? 1 : 0;
    }
    int done = 0;
    const auto progress = [&] {
        ShowProgress(FormatOutcome(kSettingTimeCount, {QString::number(done), QString::number(total)}),
                     total == 0 ? 100 : done * 100 / total);
    };
    progress();
    const auto stateChanged = [run](uint32_t id) {
        if (run != nullptr && run->deviceStateChanged) {
            run->deviceStateChanged(id);
        }
    };
    std::map<uint32_t, CWalkOutcome> walked;
    if (!probes.empty()) {
        CDeviceWalk::Run(probes, [&](const CWalkOutcome& outcome, int image, int, int) {
            walked[outcome.deviceId] = outcome;
            ++done;
            if (image >= 0) {
                stateChanged(outcome.deviceId); // its record holds what the walk found
            }
            progress();
        });
    }
    std::vector<CTimeSetResult> results;
    results.reserve(deviceIds.size());
    for (const uint32_t id : deviceIds) {
        CDeviceRecord* record = id == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(id));
        if (record == nullptr) {
            continue;
        }
        CTimeSetResult result;
        result.deviceId = id;
        if (const auto found = walked.find(id); found != walked.end()) {
            result.connectResult = found->second.result;
            result.outcome = found->second.result != kConnectOk ? CTimeSetResult::NotConnected
                             : found->second.timeSetFailed      ? CTimeSetResult::NotSet
                                                                : CTimeSetResult::Set;
            results.push_back(result);
            continue;
        }
        if (cancellable.Cancelled()) {
            result.outcome = CTimeSetResult::NotReached;
            results.push_back(result);
            continue;
        }
        {
            // The connect and the clock each in a device step of their own, addressed to this device.
            const CStepDevice device(id);
            result.connectResult = ConnectDeviceInStep(record);
            if (CDeviceRecord* reached = g_DeviceMap.Lookup(static_cast<int>(id))) {
                // Its state as a selection's connect leaves it.
                reached->nStatus = StateImageFor(StateFamilyForProtocol(reached->nProtocol),
                                                 reached->nCommType, result.connectResult);
                stateChanged(id);
            }
            if (result.connectResult != kConnectOk) {
                result.outcome = CTimeSetResult::NotConnected;
            } else {
                result.outcome = SetDeviceTime(0, 0) == 1 ? CTimeSetResult::Set : CTimeSetResult::NotSet;
            }
        }
        results.push_back(result);
        ++done;
        progress();
    }
    if (run != nullptr) {
        run->cancelled = cancellable.Cancelled();
    }
    HidePopups();
    const QString report = TimeSetFailureReport(results);
    if (!report.isEmpty()) {
        AfxMessageBox(report, MB_OK | MB_ICONWARNING);
    }
    return results;
}

QString TimeSetFailureReport(const std::vector<CTimeSetResult>& results) {
    QString lines;
    for (const CTimeSetResult& r : results) {
        if (r.outcome == CTimeSetResult::Set || r.outcome == CTimeSetResult::NotReached) {
            continue;
        }
        const QString name = g_DeviceMap.LookupName(static_cast<int>(r.deviceId));
        const int form =
            r.outcome == CTimeSetResult::NotConnected ? kTimeReportNotConnected : kTimeReportNotSet;
        lines +=
            QString::asprintf(LoadString(form).toUtf8().constData(), r.deviceId, name.toUtf8().constData());
        lines += QLatin1Char('\n');
    }
    if (lines.isEmpty()) {
        return lines;
    }
    return LoadString(kTimeReportHeader) + QLatin1Char('\n') + lines;
}

void SetTimeOfSelected(const std::vector<uint32_t>& deviceIds,
                       const std::function<void(uint32_t deviceId)>& deviceStateChanged) {
    if (!MayManageDevices()) {
        return;
    }
    CTimeSetRun run;
    run.deviceStateChanged = deviceStateChanged;
    const std::vector<CTimeSetResult> results = SetTimeOfSubtree(deviceIds, &run);
    HidePopups();
    ShowCommandOutcome(TimeSetOutcome(results, run.cancelled));
}

QString TimeSetOutcome(const std::vector<CTimeSetResult>& results, bool cancelled) {
    const auto count = [&results](auto&& which) {
        return static_cast<int>(std::count_if(results.begin(), results.end(), which));
    };
    const int notReached =
        count([](const CTimeSetResult& r) { return r.outcome == CTimeSetResult::NotReached; });
    if (notReached > 0 || cancelled) {
        const int total = static_cast<int>(results.size());
        const int set = count([](const CTimeSetResult& r) { return r.outcome == CTimeSetResult::Set; });
        return FormatOutcome(kWalkCancelledCount,
                             {LoadString(kTimeSetCommandText), QString::number(total - notReached),
                              QString::number(total), QString::number(set)});
    }
    if (results.size() == 1) {
        const CTimeSetResult& r = results.front();
        if (r.outcome == CTimeSetResult::Set) {
            return CommandDone(kTimeSetCommandText, r.deviceId);
        }
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(r.deviceId));
        const QString reason =
            r.outcome == CTimeSetResult::NotSet
                ? LoadString(kTimeNotSetText)
                : LoadString(kNotConnectedText) + QStringLiteral(" (") +
                      FailureText(record ? record->nProtocol : kFamilyTalonis, r.connectResult) + u')';
        return CommandFailed(kTimeSetCommandText, r.deviceId, reason);
    }
    int set = 0;
    for (const CTimeSetResult& r : results) {
        set += r.outcome == CTimeSetResult::Set ? 1 : 0;
    }
    return CommandCount(kTimeSetCommandText, set, static_cast<int>(results.size()));
}

int RestartDevice() {
    if (!MayManageDevices()) {
        return 0;
    }
    if (!Ask(kAskRestart)) {
        return 0;
    }
    const uint32_t deviceId = CommandDeviceId();
    const CStepDevice device(deviceId);
    const CDeviceOpsWaitCursor wait;
    bool terminalProtocol = false;
    const StepOutcome outcome = RunDeviceStepFor([&terminalProtocol] {
        if (const auto unreached = UnreachedOutcome()) {
            return *unreached;
        }
        const int family = CurrentFamily();
        terminalProtocol = family == kFamilyTalonis || family == kFamilyQL2Reader;
        if (!terminalProtocol) {
            return OutcomeOf(MQ_Reset());
        }
        const StepOutcome reset = OutcomeOf(TQ_Reset(theApp.m_hSdk));
        if (reset.result == 0) {
            // The device drops its link while it restarts: the next selection opens a new one.
            theApp.CloseDeviceHandle(nullptr);
        }
        return reset;
    });
    if (outcome.notReached) {
        ShowNotReached(deviceId, outcome);
        return 0;
    }
    if (outcome.result != 0) {
        terminalProtocol ? ShowTQError(outcome) : ShowMQError(outcome);
        return 0;
    }
    ShowTimed(kRestarted);
    return 1;
}

int FactoryDefaultDevice() {
    if (!MayManageDevices()) {
        return 0;
    }
    if (!Ask(kAskFactoryDefault)) {
        return 0;
    }
    const uint32_t deviceId = CommandDeviceId();
    const CStepDevice device(deviceId);
    const CDeviceOpsWaitCursor wait;
    bool reader = false;
    const StepOutcome outcome = RunDeviceStepFor([&reader] {
        if (const auto unreached = UnreachedOutcome()) {
            return *unreached;
        }
        reader = CurrentFamily() == kFamilyQL2Reader;
        if (!reader) {
            return StepOutcome{};
        }
        const StepOutcome defaulted = OutcomeOf(TQ_FactoryDefault(theApp.m_hSdk, 1));
        if (defaulted.result == 0) {
            theApp.CloseDeviceHandle(nullptr);
        }
        return defaulted;
    });
    if (outcome.notReached) {
        ShowNotReached(deviceId, outcome);
        return 0;
    }
    if (!reader) {
        return 0;
    }
    if (outcome.result != 0) {
        ShowTQError(outcome);
        return 0;
    }
    // The reader holds its factory settings now: nothing read from it before stands.
    CConfigStore::Forget(static_cast<int>(deviceId));
    ShowTimed(kFactoryDefaulted);
    return 1;
}

int DeleteAllLogs() {
    if (!MayManageDevices()) {
        return 0;
    }
    if (!Ask(kAskDeleteLogs)) {
        return 0;
    }
    const uint32_t commandDevice = CommandDeviceId();
    const CStepDevice device(commandDevice);
    const CDeviceOpsWaitCursor wait;
    bool terminalProtocol = false;
    const StepOutcome outcome = RunDeviceStepFor([&terminalProtocol] {
        if (const auto unreached = UnreachedOutcome()) {
            return *unreached;
        }
        const int family = CurrentFamily();
        terminalProtocol = family == kFamilyTalonis || family == kFamilyQL2Reader;
        if (!terminalProtocol) {
            return OutcomeOf(MQ_DeleteAllLog());
        }
        const int handle = theApp.m_hSdk;
        const uint32_t deviceId = theApp.m_Connection->nDeviceID;
        const TQHandleRecord* handleRecord = GetHandleRecord(handle);
        const int timeout = handleRecord != nullptr ? handleRecord->defaultTimeout : 0;
        // Deleting every log takes the terminal longer than an ordinary command.
        TQ_SetDefaultTimeout(handle, timeout * 2);
        const bool terminal = family == kFamilyTalonis;
        if (terminal) {
            EnableDeviceByHandle(handle, deviceId, 0, kLogDeleteDisableSeconds);
        }
        uint32_t deleted = 0;
        const StepOutcome deletion = OutcomeOf(TQ_DeleteLog(handle, 0, &deleted));
        // Restored whatever the deletion gave.
        TQ_SetDefaultTimeout(handle, timeout);
        if (terminal) {
            EnableDeviceByHandle(handle, deviceId, 1, kLogDeleteEnableSeconds);
        } else if (deletion.result == 0) {
            theApp.CloseDeviceHandle(nullptr);
        }
        return deletion;
    });
    if (outcome.notReached) {
        ShowNotReached(commandDevice, outcome);
        return 0;
    }
    if (outcome.result != 0) {
        terminalProtocol ? ShowTQError(outcome) : ShowMQError(outcome);
        return 0;
    }
    ShowTimed(kLogsDeleted);
    return 1;
}

int EditReaderNetwork() {
    if (!MayManageDevices()) {
        return 0;
    }
    const uint32_t deviceId = theApp.WindowCurrentDevice().nDeviceID;
    const CDeviceRecord* record = deviceId == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (record == nullptr || !DeviceOpsHooks().editReaderNetwork) {
        return 0;
    }
    return DeviceOpsHooks().editReaderNetwork(theApp.m_hInternalUDP, deviceId, record->nIPAddr);
}

bool CanEditReaderNetwork() {
    return static_cast<bool>(DeviceOpsHooks().editReaderNetwork);
}

int SetAllDoors(int open) {
    if (!MayManageDevices()) {
        return 0;
    }
    if (g_QLAConConfigCache.GetCount() == 0) {
        ShowTimed(kNoController);
        return 0;
    }
    std::vector<int> controllers;
    g_DeviceMap.ForEach([&](int key, const CDeviceRecord& record) {
        if (record.nProtocol == kFamilyQLACon) {
            controllers.push_back(key);
        }
    });
    const int flag = open != 0 ? 1 : 0;
    int done = 0; // controllers whose every door relay switched
    const CDeviceOpsWaitCursor wait;
    for (const int key : controllers) {
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (record == nullptr) {
            continue;
        }
        // Each controller's connect, mode and relays run in device steps addressed to it; the boxes
        // come between them.
        const uint32_t deviceId = record->nDeviceID;
        const CStepDevice device(deviceId);
        if (ConnectDeviceInStep(record) != kConnectOk) {
            MessageBoxWithSessionsLetGo(WithId(kControllerUnreachable, deviceId), MB_OK | MB_ICONWARNING);
            continue;
        }
        // The doors the controller drives follow the mode read from it over its line now (the
        // cache's while it counts as read; a mode chosen on its page and not applied is never there).
        // Unread, it is read first; a controller whose mode does not come is not switched.
        int mode = 0;
        if (const CQLAConConfig* config = g_QLAConConfigCache.FindById(static_cast<int>(deviceId));
            config != nullptr && config->bOpModeLoaded != 0) {
            mode = config->nOpMode;
        } else {
            int read = 0;
            if (RunDeviceStepFor([&read] { return MQ_QLAC_Opmode(&read, 0); }) != 0) {
                MessageBoxWithSessionsLetGo(WithId(kControllerUnreachable, deviceId), MB_OK | MB_ICONWARNING);
                continue;
            }
            mode = read;
        }
        const int relays = mode == 0 ? 1 : 2; // one door, or two
        bool switched = true;
        for (int relay = 1; relay <= relays; ++relay) {
            if (RunDeviceStepFor([relay, flag] { return MQ_QLAC_Relay(relay, flag); }) != 0) {
                switched = false;
                MessageBoxWithSessionsLetGo(kRelayFailed, MB_OK | MB_ICONWARNING);
            }
        }
        done += switched ? 1 : 0;
    }
    // The word after the command: how many controllers did it.
    ShowCommandOutcome(CommandCount(open != 0 ? kOpenAllDoorsText : kLockAllDoorsText, done,
                                    static_cast<int>(controllers.size())));
    return 1;
}

namespace {

// Shows `asking`, makes the server call under the wait cursor, then shows `failed` or `done`; true
// when the server agreed.
template <typename Call> bool AskServer(int asking, Call&& call, int failed, int done) {
    ShowStatusMessageById(asking, 0);
    int result = 0;
    {
        // The server is asked in a device step: the window goes on painting while it answers.
        const CDeviceOpsWaitCursor wait;
        result = RunDeviceStepFor(call);
    }
    ShowTimed(result == 0 ? done : failed);
    return result == 0;
}

} // namespace

int AuthoriseOnServer(uint32_t deviceId) {
    if (!MayManageDevices()) {
        return 0;
    }
    if (!AskServer(
            kAuthorising, [deviceId] { return TQ_EnableTerminal(theApp.m_hServer, deviceId); },
            kAuthoriseFailed, kAuthorised)) {
        return 0;
    }
    PauseServingWindow(kAuthoriseSettleMs);
    ShowTimed(kRestartingForSettings);
    if (const auto& reload = DeviceOpsHooks().reloadAndWalk) {
        reload();
    } else {
        ReloadDevices(0, false);
    }
    return 1;
}

int DeauthoriseOnServer(uint32_t deviceId) {
    if (!MayManageDevices()) {
        return 0;
    }
    if (!AskServer(
            kDeauthorising, [deviceId] { return TQ_DisableTerminal(theApp.m_hServer, deviceId); },
            kDeauthoriseFailed, kDeauthorised)) {
        return 0;
    }
    PauseServingWindow(kAuthoriseSettleMs);
    ShowStatusMessageById(kUnregistering, 0);
    // The server takes a moment to refuse the terminal: ask until it does, a second apart, each
    // connect in a device step of its own.
    const CStepDevice device(deviceId);
    for (int attempt = 0; attempt < kDeauthoriseAttempts; ++attempt) {
        if (attempt > 0) {
            PauseServingWindow(kDeauthoriseIntervalMs);
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
        if (record == nullptr || ConnectDeviceInStep(record) == TQ_ERR_SERVER_UNAUTHORISED) {
            break;
        }
    }
    HidePopups();
    Call(DeviceOpsHooks().reactToSelection);
    return 1;
}

void ReloadAll() {
    Call(DeviceOpsHooks().reloadAll);
}

bool CanRestartDevice() {
    const CAppConnection::WindowDevice current = theApp.WindowCurrentDevice();
    return current.bConnected && current.nFamily != kFamilyQLACon;
}

bool CanAuthoriseOnServer(const CDeviceRecord* r) {
    return r != nullptr && r->nStatus == kStateNotAuthorised;
}

bool CanDeauthoriseOnServer(const CDeviceRecord* r) {
    return r != nullptr && r->nStatus == kStateAuthorised;
}
