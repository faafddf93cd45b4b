// The ground the device-user benchmarks stand on: a fresh home folder with its databases, the SDK
// started with the placeholder keys, and simulated 1.3 terminal 1 holding `kDeviceBenchUsers` users
// with two templates each, registered as a Talonis device reached over loopback TCP.
#ifndef PORTAVIA_BENCH_DEVICE_USER_BENCH_SETUP_H
#define PORTAVIA_BENCH_DEVICE_USER_BENCH_SETUP_H

#include "BenchDatabase.h"
#include "LoopbackTerminal.h"
#include "core/db/AdoWrapper.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalUserStore.h"

#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

inline constexpr uint32_t kDeviceBenchUsers = 10000;

struct DeviceUserBenchSetup {
    QTemporaryDir dir;
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;

    DeviceUserBenchSetup() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        OpenLocalDatabase();
        sim = StartPlaceholderKeySimulator();
        sim->addTerminal(1, 7);
        sim->with(1, [](portavia::sim::SimTerminal& t) {
            std::vector<uint8_t> info(168, 0);
            std::memcpy(info.data() + 85, "1.3", 3);
            t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_SYSINFO] = info;
            auto& store = t.state<portavia::sim::UserStore>();
            store.userCapacity = kDeviceBenchUsers;
            for (uint32_t id = 1; id <= kDeviceBenchUsers; ++id) {
                TQUserHeaderEx h{};
                h.base.userId = id;
                h.base.adminLevel = 241;
                h.base.securityLevel = 260;
                h.base.accessGroups = 0xFFFFFFFEu;
                h.base.fingerCount = 2;
                auto& stored = store.users[id];
                std::memcpy(stored.header.data(), &h, sizeof h);
                stored.templates.assign(2 * 768, 0);
            }
            return 0;
        });
        RegisterLoopbackTerminal(1, sim->listenTcp(), 7);
    }
};

#endif
