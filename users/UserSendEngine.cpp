#include "users/UserSendEngine.h"

#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/app/TemplateOptions.h"
#include "core/app/WalkCancel.h"
#include "core/app/DeviceStep.h"
#include "core/app/OwnServerLink.h"
#include "core/app/PortaviaApp.h"
#include "core/app/SilentDevices.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "users/DeviceUserCompare.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

int g_TransferOverwrite = 0;
int g_TransferSyncMode = 0;
std::atomic<int> g_TransferDoneCount{0};
int g_TransferStartedWork = 0;
std::atomic<int> g_DeleteDoneCount{0};
int g_DeleteStartedWork = 0;
std::atomic<bool> g_RelayCancelled{false};

namespace {

constexpr int kStrNoCheckedUser = 2200;
constexpr int kStrNoDevice = 2113;
constexpr int kStrNoMemory = 40205;
constexpr int kStrSendFailed = 2155;
constexpr int kStrSendDone = 2156;
constexpr int kWalkCancelledCount = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"
constexpr int kUserSendCommand = 72103;    // "사용자 전송"
constexpr int kUserDeleteCommand = 72420;  // "장치에서 사용자 삭제"
constexpr int kUserSyncCommand = 72421;    // "장치와 사용자 동기화"
constexpr int kStrRelaySendingCount = 72422;
constexpr int kStrSendingCount = 72423;
constexpr int kStrRelayDeletingCount = 72424;
constexpr int kStrDeletingOnDeviceCount = 72425;
constexpr int kStrNothingServed = 2559;
constexpr int kStrResultLine = 40204;
constexpr int kStrResultUserLine = 46910;
constexpr int kStrReadingDeviceUsers = 2026;
constexpr int kStrDeleteDone = 2563;
constexpr int kStrDeleteFailed = 2219;
constexpr int kStrNotVisited = 46913;

constexpr int kEngineNoSuchUser = -306;
constexpr int kReaderMemoryFull = -106;
constexpr int kRelayTerminalList = 5;
constexpr int kRelayQLPlusList = 6;
constexpr int kDirectBatch = 8;
constexpr int kBlacklistRestoreLimit = 1021;
constexpr uint32_t kBlacklistRoomIds = 1024;

constexpr int kRelayPassMs = 100;
constexpr int kRelayEnableRetryPauseMs = 50;

constexpr int kQl2FirmwareTextOffset = 61;
constexpr int kQl2ModelTextOffset = 76;

IMainFrameSink* Sink() {
    return GetMainFrameSink();
}

void EngineStatus(int stringId, int ms) {
    if (IMainFrameSink* sink = Sink()) {
        sink->ShowStatusMessageById(stringId, ms);
    }
}

void EngineHidePopups() {
    if (IMainFrameSink* sink = Sink()) {
        sink->HidePopups();
    }
}

QString FormatDevice(int stringId, uint32_t deviceId) {
    return QString(LoadString(stringId)).replace(QStringLiteral("%u"), QString::number(deviceId));
}

int TerminalErrorId(int code) {
    return GetTQErrorStringId(code, true);
}

bool IsTerminalType(int type) {
    return type == 7 || type == 8 || type == 9;
}

bool IsQLPlusType(int type) {
    return type == 16 || type == 17;
}

// A Quillet Plus reader's firmware: its cached system information, else its record's.
int QLPlusFirmwareOf(const CDeviceRecord& record) {
    if (const CQL2Config* config = g_QL2ConfigCache.Lookup(int(record.nDeviceID));
        config && config->bSysInfoLoaded) {
        const char* text = reinterpret_cast<const char*>(config->sysInfo.data()) + kQl2FirmwareTextOffset;
        return ParseFirmwareVersion(text, size_t(kQl2ModelTextOffset - kQl2FirmwareTextOffset));
    }
    return record.nFirmwareVersion;
}

// A module-protocol reader's firmware word as its connect read it, 0 when unknown: a firmware
// never read (the flag clear, or a value not read, -1) passes no firmware gate.
int ReaderFirmwareOf(const CDeviceRecord& record) {
    const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(int(record.nDeviceID));
    return config != nullptr && config->bModuleInfoLoaded && config->nFirmwareVersion > 0
               ? config->nFirmwareVersion
               : 0;
}

// A connection error as a result line: the SDK's text for its codes, else "not sent".
int ConnectErrorId(const CDeviceRecord& record, int code) {
    if (code >= 0) {
        return kStrSendFailed;
    }
    return record.nProtocol == kFamilyModuleReader ? GetMQErrorStringId(code, false)
                                                   : GetTQErrorStringId(code, false);
}

// The devices of the registry, in its order, that `chosen` picks.
std::vector<uint32_t> DirectDeviceIds(const std::function<bool(const CDeviceRecord&)>& chosen) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < g_DeviceMap.GetCount(); ++i) {
        if (const CDeviceRecord* record = g_DeviceMap.GetAt(i); record != nullptr && chosen(*record)) {
            ids.push_back(record->nDeviceID);
        }
    }
    return ids;
}

void EnableInStep(int enable) {
    RunDeviceStep([enable] { theApp.EnableDevice(enable, 30); });
}

// A relay terminal enabled or disabled through the server link, tried once more after a short pause
// when it fails; after the run was cancelled a disable is not tried again (a terminal that did not
// answer is not waited for twice), an enable always is. The terminal is addressed from the worker's
// copy of its device: no device record is read on the worker.
int RelayEnable(int handle, uint32_t deviceId, int enable, int seconds) {
    TQ_SetDeviceID(handle, deviceId, 0);
    const auto call = [&] {
        return enable == 1 ? TQ_Enable(handle) : TQ_Disable(handle, static_cast<uint32_t>(seconds));
    };
    int result = call();
    if (result != 0 && (enable == 1 || !g_RelayCancelled.load(std::memory_order_acquire))) {
        SleepMilliseconds(kRelayEnableRetryPauseMs);
        result = call();
    }
    return result;
}

// The server connection of one relay worker, closed (and a terminal enabled again) on every way out.
class RelayLink {
  public:
    explicit RelayLink(const RelayDevice& device) : m_device(device) {}
    ~RelayLink() { Close(); }
    RelayLink(const RelayLink&) = delete;
    RelayLink& operator=(const RelayLink&) = delete;

    int Open() {
        return OpenOwnServerLink(m_device.serverAddress, m_device.serverPort, m_device.deviceId, 0,
                                 &m_handle);
    }
    // Disables a terminal for the seconds; every later way out enables it for 30 seconds.
    int Disable(int seconds) {
        const int result = RelayEnable(m_handle, m_device.deviceId, 0, seconds);
        m_enableOnClose = result == 0;
        return result;
    }
    void Close() {
        if (m_handle < 0) {
            return;
        }
        if (m_enableOnClose) {
            RelayEnable(m_handle, m_device.deviceId, 1, 30);
        }
        TQ_CloseServer(m_handle);
        m_handle = -1;
    }
    int Handle() const { return m_handle; }
    void EnableOnClose(bool on) { m_enableOnClose = on; }

  private:
    const RelayDevice& m_device;
    int m_handle = -1;
    bool m_enableOnClose = false;
};

// Deletes every device user the PC list lacks. `ids` come from the device's user list.
int DeleteUsersMissingOnPc(int handle, const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) {
        if (g_UserList.FindUserByID(id) != nullptr) {
            continue;
        }
        const int result = TQ_DeleteUser(handle, id);
        if (result != 0 && result != kEngineNoSuchUser) {
            return result;
        }
    }
    return 0;
}

// The device's user count: 0 for an empty device (-306), -1 with *code for another failure.
int RelayUserCount(int handle, int* code) {
    int count = 0;
    const int result = TQ_GetUserDBInfo(handle, &count, nullptr);
    if (result == kEngineNoSuchUser) {
        return 0;
    }
    if (result != 0) {
        *code = result;
        return -1;
    }
    return std::max(count, 0);
}

// Relay list sender: the list goes when it is full and at the end.
class RelayList {
  public:
    RelayList(int handle, uint32_t deviceId, int size, bool multiple)
        : m_handle(handle), m_deviceId(deviceId), m_size(size), m_multiple(multiple) {}
    int Add(uint32_t id) {
        m_ids.push_back(id);
        return int(m_ids.size()) >= m_size ? Flush() : 0;
    }
    int Flush() {
        if (m_ids.empty()) {
            return 0;
        }
        uint32_t reply = 0;
        const int result = m_multiple ? TQ_ServerEnrollMultipleUser(m_handle, m_deviceId, m_ids.data(),
                                                                    uint32_t(m_ids.size()), &reply)
                                      : TQ_ServerEnrollUser(m_handle, m_deviceId, m_ids.data(),
                                                            uint32_t(m_ids.size()), &reply);
        if (result == 0) {
            m_ids.clear();
        }
        return result;
    }

  private:
    int m_handle;
    uint32_t m_deviceId;
    int m_size;
    bool m_multiple;
    std::vector<uint32_t> m_ids;
};

// For a sync send: reads every user header of the device with `getAll` and deletes the users
// the PC no longer holds. Returns 0 or the first failing SDK code.
template <typename Header, typename IdOf>
int RelayDeleteUsersMissingOnPc(int handle, int (*getAll)(int, Header*, int*), IdOf idOf) {
    int code = 0;
    const int count = RelayUserCount(handle, &code);
    if (count < 0) {
        return code;
    }
    if (count == 0) {
        return 0;
    }
    std::vector<Header> headers(size_t(std::max(count, TQ_USER_LIST_MAX)));
    int returned = 0;
    const int result = getAll(handle, headers.data(), &returned);
    if (result != 0 && result != kEngineNoSuchUser) {
        return result;
    }
    std::vector<uint32_t> ids;
    for (int i = 0; result == 0 && i < std::clamp(returned, 0, int(headers.size())); ++i) {
        ids.push_back(idOf(headers[size_t(i)]));
    }
    return DeleteUsersMissingOnPc(handle, ids);
}

int RelayTerminal(const RelayDevice& device, RelayLink& link) {
    const int handle = link.Handle();
    if (IsTerminalType(device.deviceType)) {
        if (const int result = link.Disable(200); result != 0) {
            return result;
        }
    }
    if (device.syncMode) {
        const auto idOf = [](const TQUserHeaderEx& h) { return h.base.userId; };
        if (const int result = RelayDeleteUsersMissingOnPc(handle, TQ_GetAllUserInfoEx, idOf); result != 0) {
            return result;
        }
    }
    // The comparison's firmware: the private information from 1.2 on.
    const bool extended = TalonisHasExtendedHeader(device.terminalFirmware);
    RelayList list(handle, device.deviceId, kRelayTerminalList,
                   RecordAllowsMultipleEnroll(device.recordFirmware));
    for (const CUserData* user : g_UserList) {
        if (!device.syncMode && user->bChecked == 0) {
            continue;
        }
        g_TransferDoneCount.fetch_add(1, std::memory_order_relaxed);
        TQUserHeaderEx header;
        std::memset(&header, 0, sizeof header);
        int result = TQ_GetUserInfoEx(handle, user->nUserID, &header);
        bool send = false;
        if (result == 0) {
            TQPrivateInfo info;
            std::memset(&info, 0, sizeof info);
            bool havePrivate = false;
            if (extended) {
                result = TQ_GetPrivateInfo(handle, user->nUserID, &info);
                if (result != 0 && result != kEngineNoSuchUser) {
                    return result;
                }
                havePrivate = result == 0;
            }
            // The private-information flag stays with the worker: no shared record is written.
            int sendPrivate = 0;
            const bool same = CompareTalonisUser(user, &header, havePrivate ? &info : nullptr,
                                                 extended ? device.terminalFirmware : 0, &sendPrivate) != 0;
            send = !same && (device.overwrite || device.syncMode);
        } else if (result == kEngineNoSuchUser) {
            send = true;
        } else {
            return result;
        }
        if (send) {
            if (const int sent = list.Add(user->nUserID); sent != 0) {
                return sent;
            }
        }
    }
    return list.Flush();
}

int RelayQLPlus(const RelayDevice& device, RelayLink& link) {
    const int handle = link.Handle();
    if (device.syncMode) {
        const auto idOf = [](const TQUserHeaderQLPlus& h) { return h.userId; };
        if (const int result = RelayDeleteUsersMissingOnPc(handle, TQ_GetAllUserInfoQLPlus, idOf);
            result != 0) {
            return result;
        }
    }
    RelayList list(handle, device.deviceId, kRelayQLPlusList, true);
    for (const CUserData* user : g_UserList) {
        if (user->bChecked == 0) {
            continue;
        }
        g_TransferDoneCount.fetch_add(1, std::memory_order_relaxed);
        TQUserHeaderQLPlus header;
        std::memset(&header, 0, sizeof header);
        const int result = TQ_GetUserInfoQLPlus(handle, user->nUserID, &header);
        bool send = false;
        if (result == 0) {
            send = SameQLPlusUser(user, &header) == 0 && (device.overwrite || device.syncMode);
        } else if (result == kEngineNoSuchUser) {
            send = true;
        } else {
            return result;
        }
        if (send) {
            if (const int sent = list.Add(user->nUserID); sent != 0) {
                return sent;
            }
        }
    }
    return list.Flush();
}

// The users a relay worker walks, for the progress divisor.
int RelayWork(const RelayDevice& device, int checkedUsers) {
    if (device.family == kFamilyTalonis && device.syncMode) {
        return int(g_UserList.GetCount());
    }
    return checkedUsers;
}

int CheckedUserCount() {
    int n = 0;
    for (const CUserData* user : g_UserList) {
        n += user->bChecked != 0 ? 1 : 0;
    }
    return n;
}

} // namespace

CUserSendEngine& UserSendEngine() {
    static CUserSendEngine engine;
    return engine;
}

void CUserSendEngine::AddTransferResult(uint32_t deviceId, uint32_t userId, int stringId) {
    m_results.push_back(TransferResult{deviceId, userId, stringId});
}

QString CUserSendEngine::TransferResultText() const {
    QString text;
    for (const TransferResult& result : m_results) {
        const QString message = LoadString(result.stringId);
        if (message.isEmpty()) {
            continue;
        }
        QString line = LoadString(result.userId != 0 ? kStrResultUserLine : kStrResultLine);
        line.replace(line.indexOf(QStringLiteral("%u")), 2, QString::number(result.deviceId));
        if (result.userId != 0) {
            line.replace(line.indexOf(QStringLiteral("%u")), 2, QString::number(result.userId));
        }
        line.replace(QStringLiteral("%s"), message);
        text += line;
    }
    if (!m_cancelledLine.isEmpty()) {
        text += m_cancelledLine + QLatin1Char('\n');
    }
    return text;
}

RelayDevice CUserSendEngine::MakeRelayDevice(const CDeviceRecord& record) const {
    RelayDevice device;
    device.deviceId = record.nDeviceID;
    device.deviceType = record.nDeviceType;
    device.family = record.nProtocol;
    device.linkType = record.nCommType;
    device.recordFirmware = record.nFirmwareVersion;
    device.terminalFirmware = TalonisFirmwareOf(int(record.nDeviceID));
    device.syncMode = m_bSyncAll;
    device.overwrite = g_TransferOverwrite != 0;
    device.serverAddress = ServerAddressText(theApp.ServerIP);
    device.serverPort = theApp.ServerPort;
    return device;
}

namespace {

std::atomic<int> g_relayAtOnce{0};

} // namespace

void CUserSendEngine::SetRelayParallel(int atOnce) {
    g_relayAtOnce = std::max(0, atOnce);
}

size_t CUserSendEngine::RunRelayPool(const std::vector<RelayDevice>& devices, int (*work)(const RelayDevice&),
                                     const CCancellableWalk& cancellable, const std::function<void()>& onPass,
                                     const std::function<void(const RelayDevice&, int)>& onDone) {
    struct Slot {
        int result = 0;
        bool done = false; // guarded by `lock`
        std::thread thread;
    };
    std::mutex lock;
    std::vector<Slot> workers(devices.size());
    g_RelayCancelled.store(false, std::memory_order_release);
    const int setting = g_relayAtOnce.load();
    const size_t atOnce = size_t(setting > 0 ? setting : kRelayMostAtOnce);
    size_t started = 0;  // devices [0, started) have had a worker
    size_t reported = 0; // devices [0, reported) have had onDone
    size_t running = 0;  // workers started and not joined yet
    // Starts workers while there is room; a new device starts as soon as one ends, but none once
    // the walk is cancelled (the devices after the last started are left as they are).
    const auto startMore = [&] {
        while (started < devices.size() && running < atOnce && !cancellable.Cancelled()) {
            Slot& slot = workers[started];
            const RelayDevice& device = devices[started];
            slot.thread = std::thread([&slot, &device, &lock, work] {
                const int result = work(device);
                std::lock_guard guard(lock);
                slot.result = result;
                slot.done = true;
            });
            ++started;
            ++running;
        }
    };
    startMore();
    while (reported < started) {
        // The window paints and its progress pop-up takes its cancel while the workers talk; a pass
        // ends early when a worker ends (room for the next device, or the next line to report).
        size_t doneSeen = 0;
        {
            std::lock_guard guard(lock);
            for (size_t i = reported; i < started; ++i) {
                doneSeen += workers[i].done ? 1 : 0;
            }
        }
        WaitServingWindow(
            [&] {
                std::lock_guard guard(lock);
                size_t doneNow = 0;
                for (size_t i = reported; i < started; ++i) {
                    doneNow += workers[i].done ? 1 : 0;
                }
                return doneNow > doneSeen;
            },
            kRelayPassMs);
        if (cancellable.Cancelled()) {
            // The workers under way end their devices without trying a silent one again.
            g_RelayCancelled.store(true, std::memory_order_release);
        }
        for (size_t i = reported; i < started; ++i) {
            Slot& slot = workers[i];
            bool finished = false;
            {
                std::lock_guard guard(lock);
                finished = slot.done;
            }
            if (finished && slot.thread.joinable()) {
                slot.thread.join();
                --running;
            }
        }
        startMore();
        // Finished workers report in device order, so that the lines keep the registry's order.
        while (reported < started && !workers[reported].thread.joinable()) {
            onDone(devices[reported], workers[reported].result);
            ++reported;
        }
        onPass();
    }
    return started;
}

int CUserSendEngine::SendUsersThroughServer(const RelayDevice& device) {
    if (device.linkType != kLinkServer) {
        return kRelayNotServed;
    }
    RelayLink link(device);
    if (const int opened = link.Open(); opened != 0) {
        return opened;
    }
    if (device.family == kFamilyTalonis) {
        return RelayTerminal(device, link);
    }
    if (device.family == kFamilyQL2Reader && IsQLPlusType(device.deviceType)) {
        return RelayQLPlus(device, link);
    }
    return kRelayNotServed;
}

bool CUserSendEngine::AddIgnoredResults(uint32_t deviceId) {
    for (const auto& [userId, stringId] : m_ignored) {
        AddTransferResult(deviceId, userId, stringId);
    }
    const bool any = !m_ignored.empty();
    m_ignored.clear();
    return any;
}

void CUserSendEngine::ShowDeviceProgress(const QString& text, int index) {
    if (IMainFrameSink* sink = Sink()) {
        const size_t count = g_UserList.GetCount();
        sink->ShowProgress(text, count == 0 ? 0 : int(size_t(index) * 100 / count));
    }
}

int CUserSendEngine::SendPrivateInfoOf(CUserData* user) {
    if (sendPrivateInfo) {
        return sendPrivateInfo(user);
    }
    return g_UserListLogic.SendPrivateInfo(user, {});
}

void CUserSendEngine::SetCancelledLine(int nameId, int done, int total, int doneLineId) {
    int served = 0;
    for (const TransferResult& result : m_results) {
        served += result.userId == 0 && result.stringId == doneLineId ? 1 : 0;
    }
    m_cancelledLine =
        FillInOrder(LoadString(kWalkCancelledCount), {LoadString(nameId), QString::number(done),
                                                      QString::number(total), QString::number(served)});
}

QString CUserSendEngine::DeviceCountText(int stringId, uint32_t deviceId) const {
    return FillInOrder(FormatDevice(stringId, deviceId),
                       {QString::number(m_devicesDone), QString::number(m_devicesChosen)});
}

void CUserSendEngine::SendUsersToDevices() {
    if (TemplateOptions().templateKeyUnavailable) {
        // The stored templates cannot be read: the start-up named the key file and why.
        AfxMessageBox(kTemplateKeyUnavailableText, MB_OK | MB_ICONERROR);
        return;
    }
    const int registry = g_DeviceMap.GetCount();
    int selected = 0;
    for (int i = 0; i < registry; ++i) {
        const CDeviceRecord* record = g_DeviceMap.GetAt(i);
        selected += record->bSelected != 0 && record->nProtocol != kFamilyQLACon ? 1 : 0;
    }
    if (registry == 0 || selected == 0) {
        EngineStatus(kStrNoDevice, 2000);
        return;
    }
    if (waitCursor) {
        waitCursor(true);
    }
    m_results.clear();
    m_ignored.clear();
    m_cancelledLine.clear();
    // The progress pop-up's cancel: no relay device starts after it, no direct device is connected.
    const CCancellableWalk cancellable;
    try {
        m_results.reserve(size_t(registry));
    } catch (const std::bad_alloc&) {
        if (waitCursor) {
            waitCursor(false);
        }
        EngineStatus(kStrNoMemory, 2000);
        return;
    }
    g_TransferOverwrite = m_bOverwrite ? 1 : 0;
    g_TransferDoneCount = 0;
    g_TransferStartedWork = 0;
    int processed = 0;
    // The progress counts the devices worked through of those chosen; a cancelled send's last line
    // counts them the same way.
    m_devicesDone = 0;
    m_devicesChosen = selected;
    bool stopped = false;

    // Relay phase.
    std::vector<RelayDevice> relays;
    for (int i = 0; i < registry; ++i) {
        const CDeviceRecord* record = g_DeviceMap.GetAt(i);
        if (record->bSelected != 0 && record->nCommType == kLinkServer &&
            record->nProtocol != kFamilyQLACon) {
            relays.push_back(MakeRelayDevice(*record));
        }
    }
    if (!relays.empty()) {
        g_TransferSyncMode = m_bSyncAll ? 1 : 0;
        const int checkedUsers = CheckedUserCount();
        int work = 0;
        for (const RelayDevice& device : relays) {
            g_TransferStartedWork += int(g_UserList.GetCount());
            work += RelayWork(device, checkedUsers);
            ++processed;
        }
        const size_t ran = RunRelayPool(
            relays, &CUserSendEngine::SendUsersThroughServer, cancellable,
            [&] {
                if (IMainFrameSink* sink = Sink()) {
                    const int done = g_TransferDoneCount.load(std::memory_order_relaxed);
                    sink->ShowProgress(
                        FillInOrder(LoadString(kStrRelaySendingCount),
                                    {QString::number(m_devicesDone), QString::number(selected)}),
                        work == 0 ? 0 : std::min(100, done * 100 / work));
                }
            },
            [&](const RelayDevice& device, int result) {
                ++m_devicesDone;
                AddTransferResult(device.deviceId, 0,
                                  result == 0                 ? kStrSendDone
                                  : result == kRelayNotServed ? kStrSendFailed
                                                              : TerminalErrorId(result));
            });
        // The relay devices no worker started for are left as they are.
        for (size_t k = ran; k < relays.size(); ++k) {
            AddTransferResult(relays[k].deviceId, 0, kStrNotVisited);
            stopped = true;
        }
    }

    // Direct phase.
    const auto direct = [](const CDeviceRecord& record) {
        return record.bSelected != 0 && record.nProtocol != kFamilyQLACon && record.nCommType != kLinkServer;
    };
    // Once one of them did not answer, the rest are asked together: the silent ones cost two
    // time-outs at most, not one each.
    CSilentDeviceLoop silent(DirectDeviceIds(direct));
    for (int i = 0; i < registry; ++i) {
        CDeviceRecord* record = g_DeviceMap.GetAt(i);
        if (!direct(*record)) {
            continue;
        }
        if (cancellable.Cancelled()) {
            // The devices not reached are left as they are, each with its line.
            AddTransferResult(record->nDeviceID, 0, kStrNotVisited);
            stopped = true;
            continue;
        }
        // While the rest are asked, the progress names the device waited for.
        const std::optional<int> silentCode = silent.Silent(record->nDeviceID, [this](uint32_t id) {
            if (IMainFrameSink* sink = Sink()) {
                sink->ShowProgress(DeviceCountText(kStrSendingCount, id), 0);
            }
        });
        if (silentCode) {
            // It did not answer as one of the rest: its line as for a failed connect, without
            // waiting for it again.
            AddTransferResult(record->nDeviceID, 0, ConnectErrorId(*record, *silentCode));
            ++m_devicesDone;
            continue;
        }
        SleepMilliseconds(20);
        m_ignored.clear();
        // The pop-up, with its cancel, is up while the device is connected.
        if (IMainFrameSink* sink = Sink()) {
            sink->ShowProgress(DeviceCountText(kStrSendingCount, record->nDeviceID), 0);
        }
        // The device's calls run in steps off the window's thread, each addressing the device again
        // first; its questions come between them.
        const CStepDevice stepDevice(record->nDeviceID);
        const int connected = ConnectDeviceInStep(record);
        silent.Connected(record->nDeviceID, connected);
        if (connected != 97) {
            AddTransferResult(record->nDeviceID, 0, ConnectErrorId(*record, connected));
        } else {
            ++processed;
            if (record->nProtocol == kFamilyQL2Reader) {
                ServeQLPlus(*record);
            } else if (record->nProtocol == kFamilyTalonis) {
                ServeTalonis(*record);
            } else {
                ServeReader(*record);
            }
        }
        // A device that did not answer has no link to enable it on: the step would only wait for
        // its connect once more.
        if (connected == 97 || connected == kConnectLocked || connected == kConnectReaderBusy) {
            EnableInStep(1);
        }
        ++m_devicesDone;
    }
    if (stopped) {
        // The result says how far the send came.
        SetCancelledLine(m_bSyncAll ? kUserSyncCommand : kUserSendCommand, m_devicesDone, selected,
                         kStrSendDone);
    }

    if (waitCursor) {
        waitCursor(false);
    }
    if (processed == 0 && m_results.empty()) {
        EngineStatus(kStrNothingServed, 2000);
    } else {
        EngineHidePopups();
        if (showTransferResult) {
            showTransferResult(TransferResultText());
        }
    }
    FreeDeviceUserLists();
}

void CUserSendEngine::ServeQLPlus(CDeviceRecord& record) {
    const uint32_t id = record.nDeviceID;
    EnableInStep(0);
    const int marked = MarkQLPlusUsers();
    EngineHidePopups();
    if (!marked) {
        EngineStatus(kStrSendFailed, 2000);
        AddIgnoredResults(id);
        AddTransferResult(id, 0, kStrSendFailed);
        return;
    }
    const QString status = DeviceCountText(kStrSendingCount, id);
    int index = 0;
    if (QLPlusFirmwareOf(record) > 0) {
        std::vector<uint32_t> batch;
        auto flush = [&]() -> bool {
            const int result = SendUsersToQLPlusBatch(batch.data(), int(batch.size()));
            if (result != 0) {
                FreeDeviceUserLists();
                AddIgnoredResults(id);
                AddTransferResult(id, batch.front(), TerminalErrorId(result));
                return false;
            }
            batch.clear();
            return true;
        };
        for (CUserData* user : g_UserList) {
            ShowDeviceProgress(status, index++);
            if (user->nSendMark != 1) {
                continue;
            }
            user->nSendMark = 0;
            batch.push_back(user->nUserID);
            if (int(batch.size()) == kDirectBatch && !flush()) {
                return;
            }
        }
        if (!batch.empty() && !flush()) {
            return;
        }
    } else {
        for (CUserData* user : g_UserList) {
            ShowDeviceProgress(status, index++);
            if (user->nSendMark != 1) {
                continue;
            }
            const int result = SendUserToQLPlus(user);
            if (result != 0) {
                FreeDeviceUserLists();
                AddIgnoredResults(id);
                AddTransferResult(id, user->nUserID, TerminalErrorId(result));
                return;
            }
            user->nSendMark = 0;
        }
    }
    if (!AddIgnoredResults(id)) {
        AddTransferResult(id, 0, kStrSendDone);
    }
}

void CUserSendEngine::ServeTalonis(CDeviceRecord& record) {
    const uint32_t id = record.nDeviceID;
    EnableInStep(0);
    const int firmware = TalonisFirmwareOf(int(id));
    const bool extended = TalonisHasExtendedHeader(firmware);
    const int marked = extended ? MarkTalonisUsersEx() : MarkTalonisUsers();
    EngineHidePopups();
    if (!marked) {
        EngineStatus(kStrSendFailed, 2000);
        AddIgnoredResults(id);
        AddTransferResult(id, 0, kStrSendFailed);
        return;
    }
    // The copies a pre-extended terminal holds of users sent again go right before their replacement.
    std::vector<uint32_t> held;
    for (const TQUserHeader& h : m_talonisUsers) {
        held.push_back(h.userId);
    }
    std::sort(held.begin(), held.end());
    const bool virtualTerminal = record.nCommType == kLinkUsbMemory;
    const QString status = DeviceCountText(kStrSendingCount, id);
    auto fail = [&](uint32_t userId, int stringId) {
        FreeDeviceUserLists();
        AddIgnoredResults(id);
        AddTransferResult(id, userId, stringId);
    };
    int index = 0;
    if (!TalonisHasStartDateAndBatch(firmware) || virtualTerminal) {
        for (CUserData* user : g_UserList) {
            ShowDeviceProgress(status, index++);
            if (user->nSendMark != 1) {
                continue;
            }
            int result = 0;
            if (!extended) {
                if (std::binary_search(held.begin(), held.end(), user->nUserID) &&
                    DeleteUserOnDevice(user->nUserID) == 3) {
                    fail(user->nUserID, kStrSendFailed);
                    return;
                }
                result = SendUserToTalonis(user);
            } else {
                result = SendUserToTalonisEx(user);
                if (result == 0 && user->bSendPrivateInfo != 0 && !virtualTerminal &&
                    TalonisHasExpiryAndCard(firmware)) {
                    result = SendPrivateInfoOf(user);
                }
            }
            if (result != 0) {
                EnableInStep(1);
                fail(user->nUserID, TerminalErrorId(result));
                return;
            }
            user->nSendMark = 0;
        }
    } else {
        std::vector<CUserData*> batch;
        auto flush = [&]() -> bool {
            std::vector<uint32_t> ids;
            for (const CUserData* user : batch) {
                ids.push_back(user->nUserID);
            }
            int result = SendUsersToTalonisBatch(ids.data(), int(ids.size()));
            for (size_t k = 0; result == 0 && k < batch.size(); ++k) {
                if (batch[k]->bSendPrivateInfo != 0) {
                    result = SendPrivateInfoOf(batch[k]);
                }
            }
            if (result != 0) {
                fail(ids.front(), TerminalErrorId(result));
                return false;
            }
            batch.clear();
            return true;
        };
        for (CUserData* user : g_UserList) {
            ShowDeviceProgress(status, index++);
            if (user->nSendMark != 1) {
                continue;
            }
            user->nSendMark = 0;
            batch.push_back(user);
            if (int(batch.size()) == kDirectBatch && !flush()) {
                return;
            }
        }
        if (!batch.empty() && !flush()) {
            return;
        }
    }
    if (!AddIgnoredResults(id)) {
        AddTransferResult(id, 0, kStrSendDone);
    }
}

void CUserSendEngine::ServeReader(CDeviceRecord& record) {
    const uint32_t id = record.nDeviceID;
    const int word = ReaderFirmwareOf(record) & 0xFF00;
    const bool groups = word >= 0x3600;
    const bool blacklistOptions = word >= 0x3700;
    EngineStatus(kStrReadingDeviceUsers, 0);
    bool failed = false;
    if (!MarkReaderUsers()) {
        EnableInStep(1);
        AddTransferResult(id, 0, kStrSendFailed);
        failed = true;
    }
    EngineHidePopups();
    const QString status = DeviceCountText(kStrSendingCount, id);

    // The blacklist is set aside while users are sent, and put back afterwards but for the users
    // sent, whose entry their authentication step decides anew. One that cannot be read stays.
    std::vector<uint32_t> blacklist;
    bool restore = false;
    if (blacklistOptions) {
        std::vector<uint8_t> bytes(kBlacklistRoomIds * 4 + 8, 0);
        int count = 0;
        if (RunDeviceStepFor([&] { return MQ_GetBlacklist(&count, bytes.data()); }) != 0) {
            AddTransferResult(id, 0, kStrSendFailed);
            failed = true;
        } else {
            blacklist.resize(size_t(std::clamp(count, 0, int(kBlacklistRoomIds))));
            if (!blacklist.empty()) { // an empty vector's data() may be null
                std::memcpy(blacklist.data(), bytes.data(), blacklist.size() * 4);
            }
            if (DeleteAllReaderBlacklist()) {
                restore = true;
            } else {
                AddTransferResult(id, 0, kStrSendFailed);
                failed = true;
            }
        }
    }

    int index = 0;
    for (CUserData* user : g_UserList) {
        ShowDeviceProgress(status, index++);
        if (user->nSendMark != 1) {
            continue;
        }
        bool ok = true;
        const int sent = SendUserToReader(user);
        if (sent == kReaderMemoryFull || sent == 3) {
            ok = false;
        }
        if (ok && groups && user->nTemplateNum > 0) {
            ok = SetReaderUserAccessGroup(user) != 0;
            if (ok) {
                SetReaderSecurityLevel(user);
            }
        }
        if (ok && blacklistOptions) {
            ok = SetReaderEntranceLimit(user) != 0 && SetReaderUserAuthType(user) != 0;
            if (ok) {
                auto it = std::find(blacklist.begin(), blacklist.end(), user->nUserID);
                if (it != blacklist.end()) {
                    *it = 0;
                }
            }
        }
        if (!ok) {
            AddTransferResult(id, user->nUserID, kStrSendFailed);
            failed = true;
            break;
        }
        user->nSendMark = 0;
    }

    if (restore) {
        const std::vector<uint32_t> kept = RunDeviceStepFor([&] {
            std::vector<uint32_t> notBack;
            int length = 0;
            for (uint32_t entry : blacklist) {
                if (entry != 0 && (length > kBlacklistRestoreLimit || MQ_AddBlacklist(entry, &length) != 0)) {
                    notBack.push_back(entry);
                }
            }
            return notBack;
        });
        // Every entry that does not go back is listed.
        for (uint32_t entry : kept) {
            AddTransferResult(id, entry, kStrSendFailed);
            failed = true;
        }
    }
    if (AddIgnoredResults(id)) {
        failed = true;
    }
    if (!failed) {
        AddTransferResult(id, 0, kStrSendDone);
    }
}

// --- Deletion from devices ---

int CUserSendEngine::DeleteUsersThread(const RelayDevice& device) {
    if (device.linkType != kLinkServer) {
        return 0;
    }
    RelayLink link(device);
    if (const int opened = link.Open(); opened != 0) {
        return opened;
    }
    if (IsTerminalType(device.deviceType)) {
        if (const int result = link.Disable(20); result != 0) {
            return result;
        }
    }
    for (const CUserData* user : g_UserList) {
        g_DeleteDoneCount.fetch_add(1, std::memory_order_relaxed);
        if (user->bChecked == 0) {
            continue;
        }
        bool deleted = false;
        // After the run was cancelled a failed deletion is not tried again.
        for (int attempt = 0;
             attempt < 5 && !deleted && (attempt == 0 || !g_RelayCancelled.load(std::memory_order_acquire));
             ++attempt) {
            const int result = TQ_DeleteUser(link.Handle(), user->nUserID);
            deleted = result == 0 || result == kEngineNoSuchUser;
        }
        if (!deleted) {
            // Enabled again whatever the type.
            link.EnableOnClose(true);
            return kStrDeleteFailed;
        }
    }
    return 0;
}

void CUserSendEngine::DeleteCheckedUsersFromDevices() {
    const int checked = CheckedUserCount();
    if (checked == 0) {
        EngineStatus(kStrNoCheckedUser, 2000);
        return;
    }
    if (!runDeleteDeviceSelect || !runDeleteDeviceSelect()) {
        return;
    }
    if (waitCursor) {
        waitCursor(true);
    }
    m_results.clear();
    m_ignored.clear();
    m_cancelledLine.clear();
    g_DeleteDoneCount = 0;
    g_DeleteStartedWork = 0;
    // The progress pop-up's cancel: no relay device starts after it, no direct device is connected.
    const CCancellableWalk cancellable;
    bool stopped = false;

    std::vector<RelayDevice> relays;
    int chosen = 0;
    const int registry = g_DeviceMap.GetCount();
    for (int i = 0; i < registry; ++i) {
        const CDeviceRecord* record = g_DeviceMap.GetAt(i);
        if (record->bSelected == 0) {
            continue;
        }
        if (record->nCommType == kLinkServer) {
            relays.push_back(MakeRelayDevice(*record));
            ++chosen;
        } else if (record->nProtocol != kFamilyQLACon) {
            ++chosen;
        }
    }
    // The progress counts the devices worked through of those chosen; a cancelled deletion's last
    // line counts them the same way.
    m_devicesDone = 0;
    m_devicesChosen = chosen;
    if (!relays.empty()) {
        const size_t users = g_UserList.GetCount();
        g_DeleteStartedWork = int(users * relays.size());
        const size_t divisor = users * relays.size();
        const size_t ran = RunRelayPool(
            relays, &CUserSendEngine::DeleteUsersThread, cancellable,
            [&] {
                if (IMainFrameSink* sink = Sink()) {
                    const size_t done = size_t(g_DeleteDoneCount.load(std::memory_order_relaxed));
                    sink->ShowProgress(FillInOrder(LoadString(kStrRelayDeletingCount),
                                                   {QString::number(m_devicesDone), QString::number(chosen)}),
                                       divisor == 0 ? 0 : int(std::min<size_t>(100, done * 100 / divisor)));
                }
            },
            [&](const RelayDevice& device, int result) {
                ++m_devicesDone;
                AddTransferResult(device.deviceId, 0,
                                  result == 0                  ? kStrDeleteDone
                                  : result == kStrDeleteFailed ? kStrDeleteFailed
                                                               : TerminalErrorId(result));
            });
        // The relay devices no worker started for are left as they are.
        for (size_t k = ran; k < relays.size(); ++k) {
            AddTransferResult(relays[k].deviceId, 0, kStrNotVisited);
            stopped = true;
        }
    }

    // The direct devices in turn; once one of them did not answer, the rest are asked together.
    CSilentDeviceLoop silent(DirectDeviceIds([](const CDeviceRecord& record) {
        return record.bSelected != 0 && record.nCommType != kLinkServer && record.nProtocol != kFamilyQLACon;
    }));
    bool aborted = false;
    for (int i = 0; i < registry; ++i) {
        CDeviceRecord* record = g_DeviceMap.GetAt(i);
        if (record->nCommType == kLinkServer) {
            continue;
        }
        if (record->bSelected != 0 && record->nProtocol != kFamilyQLACon) {
            if (aborted || cancellable.Cancelled()) {
                // Every chosen device gets its line: those after an Abort or the pop-up's cancel
                // were not visited.
                AddTransferResult(record->nDeviceID, 0, kStrNotVisited);
                stopped = stopped || !aborted;
                record->bSelected = 0;
                continue;
            }
            // While the rest are asked, the progress names the device waited for.
            const std::optional<int> silentCode = silent.Silent(record->nDeviceID, [this](uint32_t id) {
                if (IMainFrameSink* sink = Sink()) {
                    sink->ShowProgress(DeviceCountText(kStrDeletingOnDeviceCount, id), 0);
                }
            });
            if (silentCode) {
                // It did not answer as one of the rest: its line as for a failed connect, without
                // waiting for it again.
                const int code = *silentCode;
                AddTransferResult(record->nDeviceID, 0,
                                  code >= 0 ? kStrDeleteFailed : ConnectErrorId(*record, code));
                ++m_devicesDone;
                record->bSelected = 0;
                continue;
            }
            m_ignored.clear();
            const QString status = DeviceCountText(kStrDeletingOnDeviceCount, record->nDeviceID);
            // The pop-up, with its cancel, is up while the device is connected.
            if (IMainFrameSink* sink = Sink()) {
                sink->ShowProgress(status, 0);
            }
            // The device's calls run in steps off the window's thread, each addressing the device
            // again first; its questions come between them.
            const CStepDevice stepDevice(record->nDeviceID);
            const int connected = ConnectDeviceInStep(record);
            silent.Connected(record->nDeviceID, connected);
            if (connected != 97) {
                AddTransferResult(record->nDeviceID, 0,
                                  connected >= 0 ? kStrDeleteFailed : ConnectErrorId(*record, connected));
            } else {
                const bool terminal = record->nProtocol == kFamilyTalonis;
                if (terminal) {
                    EnableInStep(0);
                }
                int k = 0;
                int shown = -1;
                for (const CUserData* user : g_UserList) {
                    if (user->bChecked == 0) {
                        continue;
                    }
                    ++k;
                    const int percent = k * 100 / checked;
                    if (percent != shown) {
                        shown = percent;
                        if (IMainFrameSink* sink = Sink()) {
                            sink->ShowProgress(status, percent);
                        }
                    }
                    if (DeleteUserOnDevice(user->nUserID) == 3) {
                        AddIgnoredResults(record->nDeviceID);
                        AddTransferResult(record->nDeviceID, user->nUserID, kStrDeleteFailed);
                        aborted = true;
                        break;
                    }
                }
                // The terminal is enabled again, after an Abort too.
                if (terminal) {
                    EnableInStep(1);
                }
                if (!aborted && !AddIgnoredResults(record->nDeviceID)) {
                    AddTransferResult(record->nDeviceID, 0, kStrDeleteDone);
                }
            }
            ++m_devicesDone;
        }
        record->bSelected = 0;
    }
    if (stopped) {
        SetCancelledLine(kUserDeleteCommand, m_devicesDone, chosen, kStrDeleteDone);
    }

    if (waitCursor) {
        waitCursor(false);
    }
    const bool allDone = std::all_of(m_results.begin(), m_results.end(),
                                     [](const TransferResult& r) { return r.stringId == kStrDeleteDone; });
    if (!aborted && allDone) {
        if (IMainFrameSink* sink = Sink()) {
            sink->ShowProgressById(kStrDeleteDone, 100);
        }
    }
    if (!aborted) {
        EnableInStep(1);
    }
    if (showTransferResult && !m_results.empty()) {
        showTransferResult(TransferResultText());
    }
}
