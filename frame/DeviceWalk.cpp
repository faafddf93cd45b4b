#include "frame/DeviceWalk.h"

#include "core/ConfigCaches.h"
#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/ConnectionManager.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "core/app/Ql2SystemInfo.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceTree.h"
#include "portavia_sdk.h"

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

constexpr int kDoorZoneFirmware = FirmwareVersion("1.3");
constexpr int kServeEventsMs = 10;
constexpr int kTimeSetFailedText = 66404; // "장치[ID:%u]의 시간을 설정하는데 실패하였습니다"
constexpr int kTimeSetFailedMs = 2000;

std::atomic<bool> g_walkRunning{false};
std::atomic<bool> g_walkCancelled{false};
std::atomic<int> g_parallel{32};

QString AddressText(uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// Reads a configuration block of the given size; empty when the device did not give it.
std::vector<uint8_t> ReadBlock(int handle, int type, int size) {
    std::vector<uint8_t> block(static_cast<size_t>(size));
    uint32_t got = 0;
    if (TQ_ReadConfig(handle, type, &got, block.data()) != 0) {
        return {};
    }
    return block;
}

void ProbeTerminal(int handle, const CWalkProbe& probe, CWalkOutcome& outcome) {
    int firmware = probe.firmware;
    if (!probe.sysInfoLoaded) {
        auto config = std::make_unique<CTalonisConfig>();
        const int result = TQ_ReadSysInfoConfig(handle, config->sysInfo.data());
        if (result != 0) {
            outcome.result = result;
            return;
        }
        outcome.sysInfo.assign(config->sysInfo.begin(), config->sysInfo.end());
        firmware = config->FirmwareVersionFromSysInfo();
    }
    if (firmware > kDoorZoneFirmware) {
        if (!probe.doorLoaded) {
            std::vector<uint8_t> door(kDoorBlockSize);
            if (TQ_ReadDoorConfig(handle, door.data()) == 0) {
                outcome.door = std::move(door);
            }
        }
        if (!probe.zoneLoaded) {
            outcome.zone = ReadBlock(handle, TQ_CONFIG_ZONE, kZoneBlockSize);
        }
        if (!probe.serialLoaded) {
            // With the door block, what the monitored doors are built from.
            std::vector<uint8_t> serial(kSerialBlockSize);
            if (TQ_ReadSerialConfig(handle, serial.data()) == 0) {
                outcome.serial = std::move(serial);
            }
        }
    }
}

void ProbeQuilletPlus(int handle, const CWalkProbe& probe, CWalkOutcome& outcome) {
    if (!probe.sysInfoLoaded) {
        std::vector<uint8_t> info(kQl2SysInfoBlockSize);
        uint32_t got = 0;
        const int result = TQ_ReadConfig(handle, TQ_CONFIG_READER_INFO, &got, info.data());
        if (result != 0) {
            outcome.result = result;
            return;
        }
        outcome.sysInfo = std::move(info);
    }
    if (!probe.zoneLoaded) {
        outcome.zone = ReadBlock(handle, TQ_CONFIG_ZONE, kZoneBlockSize);
    }
    if (!probe.configLoaded) {
        outcome.config = ReadBlock(handle, TQ_CONFIG_READER, kQl2ConfigBlockSize);
    }
}

void CopyBlock(const std::vector<uint8_t>& from, uint8_t* to, size_t size, int& loaded) {
    if (from.size() == size) {
        std::memcpy(to, from.data(), size);
        loaded = 1;
    }
}

} // namespace

bool IsIndependentWalkDevice(const CDeviceRecord& record) {
    return record.nCommType == kLinkTcp && record.nDeviceID != 0 &&
           (record.nProtocol == kFamilyTalonis || record.nProtocol == kFamilyQL2Reader);
}

CWalkProbe WalkProbeFor(const CDeviceRecord& record) {
    CWalkProbe probe;
    probe.key = record.nKeyID;
    probe.deviceId = record.nDeviceID;
    probe.family = record.nProtocol;
    probe.ipAddr = record.nIPAddr;
    probe.port = record.nIPPort;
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

CWalkOutcome RunWalkProbe(const CWalkProbe& probe) {
    CWalkOutcome outcome;
    outcome.key = probe.key;
    outcome.deviceId = probe.deviceId;
    outcome.family = probe.family;
    int handle = -1;
    const int opened = TQ_OpenSocket(AddressText(probe.ipAddr).toLatin1().constData(), probe.port, &handle);
    if (opened != 0) {
        outcome.result = opened;
        return outcome;
    }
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
    TQ_CloseSocket(handle);
    return outcome;
}

int ApplyWalkOutcome(const CWalkOutcome& outcome) {
    CDeviceSession session; // the monitoring worker never sees the caches change under it
    CDeviceRecord* record = g_DeviceMap.Lookup(outcome.key);
    if (record == nullptr || record->nDeviceID != outcome.deviceId || !IsIndependentWalkDevice(*record)) {
        return -1;
    }
    const int id = static_cast<int>(outcome.deviceId);
    int result = outcome.result;
    if (outcome.family == kFamilyTalonis) {
        if (CTalonisConfig* config = g_TalonisConfigCache.FindById(id)) {
            if (outcome.sysInfo.size() == config->sysInfo.size()) {
                CopyBlock(outcome.sysInfo, config->sysInfo.data(), config->sysInfo.size(), config->bSysInfoLoaded);
                record->nDeviceType = config->DeviceTypeFromSysInfo();
                record->nFirmwareVersion = config->FirmwareVersionFromSysInfo();
            }
            CopyBlock(outcome.door, config->door.data(), config->door.size(), config->bDoorLoaded);
            CopyBlock(outcome.zone, config->zone.data(), config->zone.size(), config->bZoneLoaded);
            CopyBlock(outcome.serial, config->serial.data(), config->serial.size(), config->bSerialLoaded);
        } else if (result == kConnectOk) {
            result = kConnectFailed;
        }
    } else if (CQL2Config* config = g_QL2ConfigCache.FindById(id)) {
        if (outcome.sysInfo.size() == config->sysInfo.size()) {
            CopyBlock(outcome.sysInfo, config->sysInfo.data(), config->sysInfo.size(), config->bSysInfoLoaded);
            ApplyQl2SystemInfo(record, config->sysInfo.data());
        }
        CopyBlock(outcome.zone, config->zone.data(), config->zone.size(), config->bZoneLoaded);
        CopyBlock(outcome.config, config->config.data(), config->config.size(), config->bConfigLoaded);
    } else if (result == kConnectOk) {
        result = kConnectFailed;
    }
    if (result != kConnectOk && result != kConnectLocked && record->hSdk != -1) {
        // The link the program kept to it is of no use any more: the next selection opens a new one.
        theApp.CloseDeviceHandle(record);
    }
    if (outcome.timeSetFailed) {
        ShowStatusMessage(QString::asprintf(LoadString(kTimeSetFailedText).toUtf8().constData(), outcome.deviceId),
                          kTimeSetFailedMs);
    }
    const StateFamily family = outcome.family == kFamilyTalonis ? StateFamily::Terminal : StateFamily::PlusReader;
    record->nStatus = StateImageFor(family, record->nCommType, result);
    return record->nStatus;
}

int CDeviceWalk::Run(const std::vector<CWalkProbe>& probes, const OnOutcome& onOutcome, int parallel) {
    bool expected = false;
    if (!g_walkRunning.compare_exchange_strong(expected, true)) {
        return -1;
    }
    g_walkCancelled = false;
    const int total = static_cast<int>(probes.size());

    struct Shared {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<CWalkOutcome> outcomes;
        std::atomic<int> next{0};
        int finished = 0; // workers done
    };
    auto shared = std::make_shared<Shared>();
    const int workers = std::max(1, std::min(parallel > 0 ? parallel : g_parallel.load(), total));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int w = 0; w < total && w < workers; ++w) {
        threads.emplace_back([shared, &probes, total] {
            for (;;) {
                const int index = shared->next.fetch_add(1);
                if (index >= total || g_walkCancelled) {
                    break;
                }
                CWalkOutcome outcome = RunWalkProbe(probes[static_cast<size_t>(index)]);
                std::lock_guard guard(shared->lock);
                shared->outcomes.push_back(std::move(outcome));
                shared->ready.notify_one();
            }
            std::lock_guard guard(shared->lock);
            ++shared->finished;
            shared->ready.notify_one();
        });
    }
    const int started = static_cast<int>(threads.size());

    // The calling thread serves its events and applies what comes until every worker is done.
    QCoreApplication* app = QCoreApplication::instance();
    const bool serveEvents = app != nullptr && QThread::currentThread() == app->thread();
    int done = 0;
    for (;;) {
        std::deque<CWalkOutcome> batch;
        bool allFinished = false;
        {
            std::unique_lock guard(shared->lock);
            shared->ready.wait_for(guard, std::chrono::milliseconds(kServeEventsMs),
                                   [&] { return !shared->outcomes.empty() || shared->finished == started; });
            batch.swap(shared->outcomes);
            allFinished = shared->finished == started;
        }
        for (const CWalkOutcome& outcome : batch) {
            const int image = ApplyWalkOutcome(outcome);
            ++done;
            if (onOutcome) {
                onOutcome(outcome, image, done, total);
            }
        }
        if (serveEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kServeEventsMs);
        }
        if (allFinished && batch.empty()) {
            std::lock_guard guard(shared->lock);
            if (shared->outcomes.empty()) {
                break;
            }
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    g_walkRunning = false;
    return done;
}

void CDeviceWalk::SetParallel(int parallel) {
    g_parallel = parallel > 0 ? parallel : 32;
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
