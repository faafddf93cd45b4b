#include "frame/DeviceWalk.h"

#include "core/ConfigCaches.h"
#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/ConnectionInfo.h"
#include "core/app/ConnectionManager.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/OwnServerLink.h"
#include "core/app/PortaviaApp.h"
#include "core/app/Ql2SystemInfo.h"
#include "core/app/WalkCancel.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceTree.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

constexpr int kDoorZoneFirmware = FirmwareVersion("1.3");
constexpr int kServeEventsMs = 10;
// The longest the walk's thread applies outcomes before it serves its events again.
constexpr int kApplySliceMs = 20;
constexpr int kTimeSetFailedText = 66404; // "장치[ID:%u]의 시간을 설정하는데 실패하였습니다"
constexpr int kTimeSetFailedMs = 2000;

std::atomic<bool> g_walkRunning{false};
std::atomic<bool> g_walkCancelled{false};
// Lines asked at once: 0, one worker per line (every TCP device on a link of its own is asked at
// the same time, so silent ones cost one reply time-out together), but never more than
// kMostWorkers threads, so that a very large installation does not start thousands of them.
constexpr int kMostWorkers = 256;
std::atomic<int> g_parallel{0};
// Set by the walk's thread while it has outcomes to apply and the device-session lock is taken: a
// worker lets it in before taking the lock for its next device.
std::atomic<bool> g_applyWaiting{false};
constexpr int kLetApplyInMs = 200; // how long a worker waits for it at most

// Whether a worker of the walk holds the device-session lock while it asks a device through the
// program's connection or on a line (RunProbesInTurn). The window's thread holds g_askingLock while
// it applies, without the session lock, what devices on links of their own answered: the worker
// cannot let go of the session lock meanwhile, so no other thread gets it, and the worker itself
// touches only the program's links and the record and cache entry of the device it asks.
std::mutex g_askingLock;
bool g_workerAsking = false; // guarded by g_askingLock

class CWorkerAsking {
  public:
    CWorkerAsking() { Set(true); }
    ~CWorkerAsking() { Set(false); }
    CWorkerAsking(const CWorkerAsking&) = delete;
    CWorkerAsking& operator=(const CWorkerAsking&) = delete;

  private:
    static void Set(bool asking) {
        std::lock_guard pin(g_askingLock);
        g_workerAsking = asking;
    }
};

// Before a worker takes the device-session lock for its next device: lets the walk's thread apply
// what came meanwhile, and anyone else waiting for the lock take it first.
void LetOthersAtTheLock() {
    for (int waited = 0; g_applyWaiting && waited < kLetApplyInMs; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a thread blocked on the lock gets it now
}

void ShowTimeSetFailed(uint32_t deviceId) {
    ShowStatusMessage(QString::asprintf(LoadString(kTimeSetFailedText).toUtf8().constData(), deviceId),
                      kTimeSetFailedMs);
}

QString AddressText(uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// Reads a configuration block whole (CConfigStore::ReadWhole); not valid when the device did not
// give it whole.
WholeBlock ReadBlock(int handle, int type) {
    WholeBlock block;
    CConfigStore::ReadWhole(handle, type, block);
    return block;
}

void ProbeTerminal(int handle, const CWalkProbe& probe, CWalkOutcome& outcome) {
    int firmware = probe.firmware;
    if (!probe.sysInfoLoaded) {
        const int result = CConfigStore::ReadWhole(handle, TQ_CONFIG_SYSINFO, outcome.sysInfo);
        if (result != 0) {
            outcome.result = result;
            return;
        }
        CTalonisConfig scratch;
        std::copy_n(outcome.sysInfo.data(), kSysInfoBlockSize, scratch.sysInfo.begin());
        firmware = scratch.FirmwareVersionFromSysInfo();
    }
    if (firmware > kDoorZoneFirmware) {
        if (!probe.doorLoaded) {
            outcome.door = ReadBlock(handle, TQ_CONFIG_DOOR);
        }
        if (!probe.zoneLoaded) {
            outcome.zone = ReadBlock(handle, TQ_CONFIG_ZONE);
        }
        if (!probe.serialLoaded) {
            // With the door block, what the monitored doors are built from.
            outcome.serial = ReadBlock(handle, TQ_CONFIG_SERIAL);
        }
    }
}

void ProbeQuilletPlus(int handle, const CWalkProbe& probe, CWalkOutcome& outcome) {
    if (!probe.sysInfoLoaded) {
        const int result = CConfigStore::ReadWhole(handle, TQ_CONFIG_READER_INFO, outcome.sysInfo);
        if (result != 0) {
            outcome.result = result;
            return;
        }
    }
    if (!probe.zoneLoaded) {
        outcome.zone = ReadBlock(handle, TQ_CONFIG_ZONE);
    }
    if (!probe.configLoaded) {
        outcome.config = ReadBlock(handle, TQ_CONFIG_READER);
    }
}

} // namespace

bool IsIndependentWalkDevice(const CDeviceRecord& record) {
    const bool walkedLink =
        record.nCommType == kLinkTcp || record.nCommType == kLinkSerial || record.nCommType == kLinkUsb;
    return walkedLink && record.nDeviceID != 0 &&
           (record.nProtocol == kFamilyTalonis || record.nProtocol == kFamilyQL2Reader);
}

bool IsSessionWalkDevice(const CDeviceRecord& record) {
    if (record.nDeviceID == 0 || record.nCommType == kLinkUsbMemory) {
        return false;
    }
    const bool terminal = record.nProtocol == kFamilyTalonis || record.nProtocol == kFamilyQL2Reader;
    return record.nCommType == kLinkServer
               ? terminal
               : record.nProtocol == kFamilyModuleReader || record.nProtocol == kFamilyQLACon;
}

bool IsWalkDevice(const CDeviceRecord& record) {
    return IsIndependentWalkDevice(record) || IsSessionWalkDevice(record);
}

bool AsksOnOwnServerLink(const CWalkProbe& probe) {
    return probe.viaSession && probe.link == kLinkServer && !probe.serverAddress.isEmpty() &&
           probe.serverPort > 0;
}

CWalkProbe WalkProbeFor(const CDeviceRecord& record) {
    CWalkProbe probe;
    probe.viaSession = IsSessionWalkDevice(record);
    probe.key = record.nKeyID;
    probe.deviceId = record.nDeviceID;
    probe.family = record.nProtocol;
    probe.ipAddr = record.nIPAddr;
    probe.port = record.nIPPort;
    probe.link = record.nCommType;
    if (record.nCommType == kLinkSerial) {
        ConnectionInfo line;
        line.SetBaudText(record.strBaudrate);
        probe.comPort = record.strComPort;
        probe.baud = line.BaudValue();
    }
    if (probe.viaSession && record.nCommType == kLinkServer && theApp.ServerPort > 0) {
        probe.serverAddress = ServerAddressText(theApp.ServerIP);
        probe.serverPort = theApp.ServerPort;
    }
    probe.bPlus = record.bPlus;
    probe.firmware = record.nFirmwareVersion;
    const int id = static_cast<int>(record.nDeviceID);
    if (record.nProtocol == kFamilyTalonis) {
        if (const CTalonisConfig* config = g_TalonisConfigCache.FindById(id)) {
            probe.sysInfoLoaded = config->bSysInfoLoaded != 0;
            probe.doorLoaded = config->bDoorLoaded != 0;
            probe.zoneLoaded = config->bZoneLoaded != 0;
            probe.serialLoaded = config->bSerialLoaded != 0;
        }
    } else if (const CQL2Config* config = g_QL2ConfigCache.FindById(id)) {
        probe.sysInfoLoaded = config->bSysInfoLoaded != 0;
        probe.zoneLoaded = config->bZoneLoaded != 0;
        probe.configLoaded = config->bConfigLoaded != 0;
    }
    return probe;
}

namespace {

CWalkOutcome OutcomeOf(const CWalkProbe& probe, int result) {
    CWalkOutcome outcome;
    outcome.key = probe.key;
    outcome.deviceId = probe.deviceId;
    outcome.family = probe.family;
    outcome.result = result;
    outcome.viaSession = probe.viaSession;
    return outcome;
}

// Asks the device on an open link: its ID, status, the blocks its cache lacks, and the clock.
CWalkOutcome ProbeOnHandle(int handle, const CWalkProbe& probe) {
    CWalkOutcome outcome = OutcomeOf(probe, 0);
    TQ_SetDeviceID(handle, probe.deviceId, probe.bPlus);
    const int status = TQ_CheckSystemStatus(handle);
    if (status == TQ_ERR_COMM_DISABLED) {
        outcome.result = kConnectLocked;
    } else if (status != 0) {
        outcome.result = status;
    } else {
        outcome.result = kConnectOk;
        if (probe.family == kFamilyTalonis) {
            ProbeTerminal(handle, probe, outcome);
        } else {
            ProbeQuilletPlus(handle, probe, outcome);
        }
        if (probe.syncTime && outcome.result == kConnectOk) {
            outcome.timeSetFailed =
                TQ_SetTime(handle, probe.localTime) != 0 && TQ_SetTime(handle, probe.localTime) != 0;
        }
    }
    return outcome;
}

} // namespace

QString WalkLineOf(const CWalkProbe& probe) {
    if (probe.viaSession) {
        return AsksOnOwnServerLink(probe) ? QString() : QStringLiteral("session");
    }
    switch (probe.link) {
    case kLinkSerial:
        return QStringLiteral("serial:") + probe.comPort;
    case kLinkUsb:
        return QStringLiteral("usb");
    default:
        return QString();
    }
}

CWalkOutcome RunWalkProbe(const CWalkProbe& probe) {
    int handle = -1;
    const int opened = TQ_OpenSocket(AddressText(probe.ipAddr).toLatin1().constData(), probe.port, &handle);
    if (opened != 0) {
        return OutcomeOf(probe, opened);
    }
    CWalkOutcome outcome = ProbeOnHandle(handle, probe);
    TQ_CloseSocket(handle);
    return outcome;
}

namespace {

// Asks the probes in turn, each in a background session of its own (the window's current device
// comes back when it ends) and only while its record still names the probe's device; `ask` gets the
// record and gives the outcome.
void RunProbesInTurn(const std::vector<const CWalkProbe*>& probes,
                     const std::function<void(CWalkOutcome)>& each, const std::function<bool()>& cancelled,
                     bool (*walked)(const CDeviceRecord&),
                     const std::function<CWalkOutcome(CDeviceRecord&, const CWalkProbe&)>& ask) {
    for (const CWalkProbe* probe : probes) {
        if (cancelled && cancelled()) {
            break;
        }
        LetOthersAtTheLock();
        CWalkOutcome outcome = OutcomeOf(*probe, kConnectNoRecord);
        {
            CDeviceSession session(CDeviceSession::Background);
            const CWorkerAsking asking;
            CDeviceRecord* record = g_DeviceMap.Lookup(probe->key);
            if (record != nullptr && record->nDeviceID == probe->deviceId && walked(*record)) {
                outcome = ask(*record, *probe);
            }
        }
        each(std::move(outcome));
    }
}

} // namespace

void RunLineProbes(const std::vector<const CWalkProbe*>& probes,
                   const std::function<void(CWalkOutcome)>& each, const std::function<bool()>& cancelled) {
    // A line takes one link at a time: the walk asks on the program's own link to it, which the
    // monitoring worker polls through too, and the session keeps them from talking at once.
    RunProbesInTurn(probes, each, cancelled, IsIndependentWalkDevice,
                    [](CDeviceRecord& record, const CWalkProbe& probe) {
                        int handle = -1;
                        const int opened = theApp.OpenLineLink(record, &handle);
                        return opened != 0 ? OutcomeOf(probe, opened) : ProbeOnHandle(handle, probe);
                    });
}

void RunSessionProbes(const std::vector<const CWalkProbe*>& probes,
                      const std::function<void(CWalkOutcome)>& each, const std::function<bool()>& cancelled) {
    RunProbesInTurn(
        probes, each, cancelled, IsSessionWalkDevice, [](CDeviceRecord& record, const CWalkProbe& probe) {
            CWalkOutcome outcome = OutcomeOf(probe, kConnectNoRecord);
            CQuietConnect quiet;
            outcome.result = theApp.ConnectDevice(&record);
            outcome.checksOwed = quiet.ChecksOwed();
            const bool clockKept =
                !probe.everyClock && (record.nProtocol == kFamilyQLACon || record.nCommType == kLinkServer);
            if (outcome.result == kConnectOk && probe.syncTime && !clockKept) {
                const int64_t now = CurrentDateTime().toSecsSinceEpoch();
                outcome.timeSetFailed =
                    SetCurrentDeviceClock(now, 1) != 1 && SetCurrentDeviceClock(now, 1) != 1;
            }
            return outcome;
        });
}

void RunServerProbe(const CWalkProbe& probe, const std::function<void(CWalkOutcome)>& each) {
    int handle = -1;
    const int opened =
        OpenOwnServerLink(probe.serverAddress, probe.serverPort, probe.deviceId, probe.bPlus, &handle);
    if (opened != 0) {
        each(OutcomeOf(probe, opened));
        return;
    }
    const int status = TQ_CheckSystemStatus(handle);
    TQ_CloseServer(handle);
    if (status != 0) {
        // What a connect gives for it: a locked device or the server's or the link's code, nothing read.
        each(OutcomeOf(probe, status == TQ_ERR_COMM_DISABLED ? kConnectLocked : status));
        return;
    }
    // It answers: connected as a selection connects it, so that its template checks and its clock
    // follow the same rules; what it answers now costs no time-out.
    RunSessionProbes({&probe}, each, {});
}

namespace {

constexpr int kApplyNeedsLock = -2;

// The record of an outcome, or null when it is gone, names another device by now, or is no longer
// walked the way the outcome came.
CDeviceRecord* OutcomeRecord(const CWalkOutcome& outcome) {
    CDeviceRecord* record = g_DeviceMap.Lookup(outcome.key);
    if (record == nullptr || record->nDeviceID != outcome.deviceId ||
        (outcome.viaSession ? !IsSessionWalkDevice(*record) : !IsIndependentWalkDevice(*record))) {
        return nullptr;
    }
    return record;
}

// What a terminal or Quillet Plus reader asked on a link of its own answered: into its cache entry
// and its record; the state image. Closing the program's link to a device that no longer answers
// takes the device-session lock: without lockHeld such an outcome is left as it is
// (kApplyNeedsLock).
int ApplyOwnLinkOutcome(const CWalkOutcome& outcome, CDeviceRecord* record, bool lockHeld) {
    const int id = static_cast<int>(outcome.deviceId);
    CTalonisConfig* terminal = outcome.family == kFamilyTalonis ? g_TalonisConfigCache.FindById(id) : nullptr;
    CQL2Config* reader = outcome.family == kFamilyTalonis ? nullptr : g_QL2ConfigCache.FindById(id);
    int result = outcome.result;
    if (terminal == nullptr && reader == nullptr && result == kConnectOk) {
        result = kConnectFailed;
    }
    // The link the program kept to it is of no use any more: the next selection opens a new one.
    // A serial line's link stays for the other devices on it.
    const bool closeLink = result != kConnectOk && result != kConnectLocked &&
                           record->nCommType != kLinkSerial && record->hSdk != -1;
    if (closeLink && !lockHeld) {
        return kApplyNeedsLock;
    }
    // The device's type and firmware as the walk saw them. Its blocks count as read only when it read
    // them over the device's own link (a serial line or USB); over a socket of its own they are kept
    // as seen: the views show the device's state from them, and no page or write takes them as read.
    if (terminal != nullptr) {
        if (outcome.sysInfo.valid() && outcome.sysInfo.size() == kSysInfoBlockSize) {
            CTalonisConfig seen;
            std::copy_n(outcome.sysInfo.data(), kSysInfoBlockSize, seen.sysInfo.begin());
            record->nDeviceType = seen.DeviceTypeFromSysInfo();
            record->nFirmwareVersion = seen.FirmwareVersionFromSysInfo();
            CConfigStore::TakeSeen(*terminal, outcome.sysInfo);
        }
        CConfigStore::TakeSeen(*terminal, outcome.door);
        CConfigStore::TakeSeen(*terminal, outcome.zone);
        CConfigStore::TakeSeen(*terminal, outcome.serial);
    } else if (reader != nullptr) {
        if (outcome.sysInfo.valid() && outcome.sysInfo.size() == kQl2SysInfoBlockSize) {
            ApplyQl2SystemInfo(record, outcome.sysInfo.data());
            CConfigStore::TakeSeen(*reader, outcome.sysInfo);
        }
        CConfigStore::TakeSeen(*reader, outcome.zone);
        CConfigStore::TakeSeen(*reader, outcome.config);
    }
    if (closeLink) {
        theApp.CloseDeviceHandle(record);
    }
    if (outcome.timeSetFailed) {
        ShowTimeSetFailed(outcome.deviceId);
    }
    const StateFamily family =
        outcome.family == kFamilyTalonis ? StateFamily::Terminal : StateFamily::PlusReader;
    record->nStatus = StateImageFor(family, record->nCommType, result);
    return record->nStatus;
}

} // namespace

int ApplyWalkOutcome(const CWalkOutcome& outcome) {
    CDeviceSession session; // the monitoring worker never sees the caches change under it
    CDeviceRecord* record = OutcomeRecord(outcome);
    if (record == nullptr) {
        return -1;
    }
    if (outcome.viaSession) {
        // Connecting filled the caches already; the state is the tree's.
        if (outcome.timeSetFailed) {
            ShowTimeSetFailed(outcome.deviceId);
        }
        record->nStatus =
            StateImageFor(StateFamilyForProtocol(outcome.family), record->nCommType, outcome.result);
        return record->nStatus;
    }
    return ApplyOwnLinkOutcome(outcome, record, true);
}

int CDeviceWalk::Run(const std::vector<CWalkProbe>& probes, const OnOutcome& onOutcome, int parallel) {
    bool expected = false;
    if (!g_walkRunning.compare_exchange_strong(expected, true)) {
        return -1;
    }
    g_walkCancelled = false;
    // The window's events are served from inside the walk: what starts device work by itself waits.
    const CCommandInProgress walking(CCommandInProgress::ServesEvents);
    const int total = static_cast<int>(probes.size());
    // The lines to walk: a TCP device alone, the devices of a shared line together (in baud order).
    std::vector<std::vector<const CWalkProbe*>> lines;
    {
        std::map<QString, size_t> lineIndex;
        for (const CWalkProbe& probe : probes) {
            const QString line = WalkLineOf(probe);
            if (line.isEmpty()) {
                lines.push_back({&probe});
                continue;
            }
            const auto [at, added] = lineIndex.emplace(line, lines.size());
            if (added) {
                lines.emplace_back();
            }
            lines[at->second].push_back(&probe);
        }
        for (auto& line : lines) {
            std::stable_sort(line.begin(), line.end(),
                             [](const CWalkProbe* a, const CWalkProbe* b) { return a->baud < b->baud; });
        }
        // The devices asked through the program's connection and those behind the server take
        // longest: their workers start first.
        std::stable_partition(lines.begin(), lines.end(),
                              [](const auto& line) { return line.front()->viaSession; });
    }
    // A caller inside a device session: the groups that take the session lock are asked on this
    // thread, in the caller's session (a worker would wait for it to end, and it ends after the walk).
    // Devices behind the server are connected in turn there, without a server connection of their own.
    std::vector<std::vector<const CWalkProbe*>> ownThread;
    if (CDeviceSession::HeldByThisThread()) {
        const auto takesLock = [](const auto& line) {
            return line.front()->viaSession || line.front()->link != kLinkTcp;
        };
        for (auto& line : lines) {
            if (takesLock(line)) {
                ownThread.push_back(std::move(line));
            }
        }
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const auto& line) { return line.empty(); }),
                    lines.end());
    }
    const int lineCount = static_cast<int>(lines.size());

    struct Shared {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<CWalkOutcome> outcomes;
        std::atomic<int> next{0};
        int finished = 0; // workers done
    };
    auto shared = std::make_shared<Shared>();
    const int asked = parallel > 0 ? parallel : g_parallel.load();
    const int workers = std::max(1, std::min(asked > 0 ? asked : kMostWorkers, lineCount));
    const auto work = [shared, &lines, lineCount] {
        const auto deliver = [&shared](CWalkOutcome outcome) {
            std::lock_guard guard(shared->lock);
            shared->outcomes.push_back(std::move(outcome));
            shared->ready.notify_one();
        };
        for (;;) {
            const int index = shared->next.fetch_add(1);
            if (index >= lineCount || g_walkCancelled) {
                break;
            }
            const std::vector<const CWalkProbe*>& line = lines[static_cast<size_t>(index)];
            const auto cancelled = [] { return g_walkCancelled.load(); };
            if (AsksOnOwnServerLink(*line.front())) {
                RunServerProbe(*line.front(), deliver);
            } else if (line.front()->viaSession) {
                RunSessionProbes(line, deliver, cancelled);
            } else if (line.size() == 1 && line.front()->link == kLinkTcp) {
                deliver(RunWalkProbe(*line.front()));
            } else {
                RunLineProbes(line, deliver, cancelled);
            }
        }
        std::lock_guard guard(shared->lock);
        ++shared->finished;
        shared->ready.notify_one();
    };
    // The workers are started by one thread of their own: starting dozens of threads takes the
    // calling thread tens of milliseconds on a busy machine, a pause of the window.
    const int started = lineCount > 0 ? std::min(lineCount, workers) : 0;
    std::thread launcher;
    if (started > 0) {
        launcher = std::thread([work, started] {
            std::vector<std::thread> others;
            others.reserve(static_cast<size_t>(started - 1));
            for (int w = 1; w < started; ++w) {
                others.emplace_back(work);
            }
            work();
            for (std::thread& thread : others) {
                thread.join();
            }
        });
    }
    for (const auto& line : ownThread) {
        const auto deliver = [&shared](CWalkOutcome outcome) {
            std::lock_guard guard(shared->lock);
            shared->outcomes.push_back(std::move(outcome));
        };
        const auto cancelled = [] { return g_walkCancelled.load(); };
        if (line.front()->viaSession) {
            RunSessionProbes(line, deliver, cancelled);
        } else {
            RunLineProbes(line, deliver, cancelled);
        }
    }

    // The calling thread serves its events and applies what comes until every worker is done.
    QCoreApplication* app = QCoreApplication::instance();
    const bool serveEvents = app != nullptr && QThread::currentThread() == app->thread();
    int done = 0;
    std::deque<CWalkOutcome> pending; // come, not applied yet
    for (;;) {
        bool allFinished = false;
        {
            std::unique_lock guard(shared->lock);
            // Outcomes left from the last pass are applied after the events, without waiting.
            shared->ready.wait_for(guard, std::chrono::milliseconds(pending.empty() ? kServeEventsMs : 0),
                                   [&] { return !shared->outcomes.empty() || shared->finished == started; });
            for (CWalkOutcome& outcome : shared->outcomes) {
                pending.push_back(std::move(outcome));
            }
            shared->outcomes.clear();
            allFinished = shared->finished == started;
        }
        if (!pending.empty()) {
            // A worker may hold the device-session lock for a whole reply time-out (a device asked
            // through the program's connection or on a line): the outcomes wait, the events do not.
            std::unique_lock held(theApp.DeviceIoLock, std::try_to_lock);
            if (held.owns_lock()) {
                // Dozens of devices may answer at once: the window's events are served between
                // slices of their outcomes.
                const auto sliceEnd =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kApplySliceMs);
                while (!pending.empty()) {
                    const int image = ApplyWalkOutcome(pending.front());
                    ++done;
                    if (onOutcome) {
                        onOutcome(pending.front(), image, done, total);
                    }
                    pending.pop_front();
                    if (std::chrono::steady_clock::now() >= sliceEnd) {
                        break;
                    }
                }
            } else {
                // While a worker of this walk holds the lock for a device that does not answer, what
                // the devices on links of their own said is shown at once; the rest waits.
                std::vector<std::pair<CWalkOutcome, int>> applied;
                {
                    std::lock_guard pin(g_askingLock);
                    for (auto it = pending.begin(); g_workerAsking && it != pending.end();) {
                        CDeviceRecord* record = it->viaSession ? nullptr : OutcomeRecord(*it);
                        const int image = it->viaSession      ? kApplyNeedsLock
                                          : record == nullptr ? -1
                                                              : ApplyOwnLinkOutcome(*it, record, false);
                        if (image == kApplyNeedsLock) {
                            ++it;
                            continue;
                        }
                        applied.emplace_back(std::move(*it), image);
                        it = pending.erase(it);
                    }
                }
                for (const auto& [outcome, image] : applied) {
                    ++done;
                    if (onOutcome) {
                        onOutcome(outcome, image, done, total);
                    }
                }
            }
            g_applyWaiting = !pending.empty() && !held.owns_lock();
        }
        if (serveEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kServeEventsMs);
            if (CCancellableWalk::OpenCancelled()) {
                g_walkCancelled = true; // the command's progress pop-up was cancelled
            }
        }
        if (allFinished && pending.empty()) {
            std::lock_guard guard(shared->lock);
            if (shared->outcomes.empty()) {
                break;
            }
        }
    }
    g_applyWaiting = false;
    if (launcher.joinable()) {
        launcher.join();
    }
    g_walkRunning = false;
    return done;
}

void CDeviceWalk::SetParallel(int parallel) {
    g_parallel = std::max(0, parallel);
}

void CDeviceWalk::Cancel() {
    if (g_walkRunning) {
        g_walkCancelled = true;
    }
}

bool CDeviceWalk::Running() {
    return g_walkRunning;
}

bool CDeviceWalk::Cancelled() {
    return g_walkCancelled;
}

QString WalkProgressText(int done, int total) {
    return FormatOutcome(kWalkProgressText, {QString::number(done), QString::number(total)});
}
