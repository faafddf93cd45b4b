#include "core/app/SilentDevices.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"
#include "core/app/ConnectionManager.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

// Devices asked at once at most: a very large installation does not start thousands of threads.
constexpr size_t kAskedAtOnce = 256;
// How often the caller hears which device is waited for.
constexpr int kPassMs = 100;

// What a worker needs of a device, copied on the calling thread: no record is read while it asks.
struct Asked {
    uint32_t deviceId = 0;
    std::string address;
    int port = 0;
    int plus = 0;
};

std::string AddressOf(uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Open, device ID, status, close: kConnectOk, kConnectLocked, or the code of what failed.
int AskOnce(const Asked& device) {
    int handle = -1;
    const int opened = TQ_OpenSocket(device.address.c_str(), device.port, &handle);
    if (opened != 0) {
        return opened;
    }
    TQ_SetDeviceID(handle, device.deviceId, device.plus);
    const int status = TQ_CheckSystemStatus(handle);
    TQ_CloseSocket(handle);
    if (status == TQ_ERR_COMM_DISABLED) {
        return kConnectLocked;
    }
    return status == 0 ? kConnectOk : status;
}

bool Answered(int result) {
    return result == kConnectOk || result == kConnectLocked || result == kConnectReaderBusy;
}

} // namespace

bool IsAskedAtOnce(const CDeviceRecord& record) {
    return record.nCommType == kLinkTcp && record.nDeviceID != 0 &&
           (record.nProtocol == kFamilyTalonis || record.nProtocol == kFamilyQL2Reader);
}

std::map<uint32_t, int> FindSilentDevices(const std::vector<uint32_t>& deviceIds,
                                          const std::function<void(uint32_t deviceId)>& waitingFor) {
    std::vector<Asked> asked;
    for (uint32_t id : deviceIds) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        if (record == nullptr || !IsAskedAtOnce(*record)) {
            continue;
        }
        asked.push_back(Asked{id, AddressOf(record->nIPAddr), record->nIPPort, record->bPlus});
    }
    if (asked.size() < 2) {
        return {}; // one device costs its connect alone
    }
    // Shared with the workers until they are joined: each writes its devices' results, then counts
    // them as answered (release), which the waiting thread reads (acquire).
    struct Shared {
        std::vector<int> results;
        std::unique_ptr<std::atomic<bool>[]> known;
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
    } shared;
    shared.results.assign(asked.size(), kConnectFailed);
    shared.known = std::make_unique<std::atomic<bool>[]>(asked.size());
    const auto ask = [&] {
        for (size_t i = shared.next++; i < asked.size(); i = shared.next++) {
            shared.results[i] = AskOnce(asked[i]);
            shared.known[i].store(true, std::memory_order_release);
            shared.done.fetch_add(1, std::memory_order_acq_rel);
        }
    };
    std::vector<std::thread> askers;
    const size_t count = std::min(asked.size(), kAskedAtOnce);
    askers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        askers.emplace_back(ask);
    }
    const auto allKnown = [&] { return shared.done.load(std::memory_order_acquire) == asked.size(); };
    size_t first = 0; // the first device of the order not known to have answered
    uint32_t shown = asked.front().deviceId;
    if (waitingFor) {
        waitingFor(shown);
    }
    // A caller inside a device session serves no events meanwhile (what they start could wait for
    // that session): it only waits for the workers.
    if (!CDeviceSession::HeldByThisThread()) {
        while (!WaitServingWindow(allKnown, kPassMs)) {
            while (first < asked.size() && shared.known[first].load(std::memory_order_acquire)) {
                ++first;
            }
            if (waitingFor && first < asked.size() && asked[first].deviceId != shown) {
                shown = asked[first].deviceId;
                waitingFor(shown);
            }
        }
    }
    for (std::thread& asker : askers) {
        asker.join();
    }
    std::map<uint32_t, int> silent;
    for (size_t i = 0; i < asked.size(); ++i) {
        if (!Answered(shared.results[i])) {
            silent.emplace(asked[i].deviceId, shared.results[i]);
        }
    }
    if (!silent.empty()) {
        // As a failed connect leaves them: the program's link to each is of no use any more (the
        // next connect opens a new one), and a terminal is marked unreachable.
        const CStepDevice noDevice(0); // the step addresses none of the caller's devices first
        RunDeviceStep([&silent] {
            for (const auto& [id, code] : silent) {
                CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
                if (record == nullptr || !IsAskedAtOnce(*record)) {
                    continue;
                }
                theApp.CloseDeviceHandle(record);
                if (record->nProtocol == kFamilyTalonis) {
                    record->nStatus = kStateUnreachable;
                }
            }
        });
    }
    return silent;
}

CSilentDeviceLoop::CSilentDeviceLoop(std::vector<uint32_t> deviceIds) : m_ids(std::move(deviceIds)) {}

std::optional<int> CSilentDeviceLoop::Silent(uint32_t deviceId,
                                             const std::function<void(uint32_t deviceId)>& waitingFor) {
    if (m_missed && !m_asked.contains(deviceId)) {
        m_missed = false;
        std::vector<uint32_t> rest;
        const auto at = std::find(m_ids.begin(), m_ids.end(), deviceId);
        for (auto it = at; it != m_ids.end(); ++it) {
            if (!m_asked.contains(*it)) {
                rest.push_back(*it);
            }
        }
        m_asked.insert(rest.begin(), rest.end());
        m_silent.merge(FindSilentDevices(rest, waitingFor));
    }
    const auto found = m_silent.find(deviceId);
    return found != m_silent.end() ? std::optional<int>(found->second) : std::nullopt;
}

void CSilentDeviceLoop::Connected(uint32_t deviceId, int result) {
    if (Answered(result)) {
        return;
    }
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (record != nullptr && IsAskedAtOnce(*record)) {
        m_missed = true;
    }
}
