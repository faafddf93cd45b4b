// Shared set-up of the monitoring tests: the registry fixture's data folder, maps, prompter and
// recording sleeper, a private profile, every right, empty event and door lists, all events shown,
// and helpers that add simulated devices the way a connection leaves them.
#pragma once

#include "tests/frame/RegistryTestSupport.h"

#include "core/app/AppHooks.h"
#include "frame/DeviceRegistry.h"
#include "logs/monitor/DoorList.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/MonitorEngine.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "platform/SettingsFile.h"
#include "terminal/TerminalLogCommands.h"
#include "transport/Transports.h"
#include "users/UserData.h"
#include "tests/common/SessionHelpers.h"

#include <QLocale>

#include <algorithm>
#include <memory>

namespace monitortest {

using portavia::sim::LogStore;
using portavia::sim::makeLogRecord;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint16_t kCmdReadLogCache = 17;
constexpr uint16_t kCmdClearLogCache = 16;
constexpr uint16_t kCmdDoorControl = 40;

// Events as "device/event/user/source" in list order.
inline std::vector<std::string> QueuedEvents() {
    std::lock_guard lock(theApp.MonitorEventListLock);
    std::vector<std::string> out;
    for (size_t i = 0; i < g_MonitorEventList.GetCount(); ++i) {
        const CMonitorData* e = g_MonitorEventList.GetAt(i);
        out.push_back(std::to_string(e->nDeviceID) + "/" + std::to_string(e->nEvent) + "/" +
                      std::to_string(e->nUserID) + "/" + std::to_string(e->nSource));
    }
    return out;
}

// Commands a simulated terminal received, of one kind.
inline int CountFrames(const TerminalSimulator& sim, uint32_t id, uint16_t command) {
    int n = 0;
    for (const auto& f : sim.frames()) {
        n += f.header.terminalId == id && f.header.command == command ? 1 : 0;
    }
    return n;
}

// An event the terminal records now: into its log and its cache.
inline void Record(TerminalSimulator& sim, uint32_t id, uint8_t event, uint32_t user, uint32_t time = 1000) {
    sim.with(id, [&](SimTerminal& t) {
        t.state<LogStore>().record(makeLogRecord(event, time, user));
        return 0;
    });
}

inline portavia::sim::LogRecord ModuleRecord(uint8_t event, uint8_t source, uint32_t user) {
    portavia::sim::LogRecord r{};
    r[0] = event;
    r[1] = source;
    r[2] = 24;
    r[3] = 5;
    r[4] = 6;
    r[5] = 7;
    r[6] = 8;
    r[7] = 9;
    for (int i = 0; i < 4; ++i) {
        r[size_t(8 + i)] = uint8_t(user >> (8 * i));
    }
    return r;
}

class MonitorFixture : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        QLocale::setDefault(QLocale::c());
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        theApp.m_nViewAuthority = 0x7FFFFFFF;
        theApp.m_bMonitoring = 0;
        theApp.m_bPolling = 1;
        theApp.m_bMonitorBusy = 0;
        std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
        std::fill(std::begin(g_EventShowFlags2), std::end(g_EventShowFlags2), 1);
        ClearLists();
        InstallMonitoring();
    }
    void TearDown() override {
        AppFrameHooks() = {};
        ClearLists();
        g_UserList.RemoveAll();
        theApp.m_bPolling = 0;
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        ClearSerialPortPaths();
        SetSettingsFilePath(QString());
        QLocale::setDefault(QLocale::system());
        RegistryFixture::TearDown();
    }

    static void ClearLists() {
        std::lock_guard lock(theApp.MonitorEventListLock);
        g_MonitorEventList.RemoveAll();
        g_DoorList.RemoveAll();
    }

    static void AddUser(uint32_t id, const QString& name) {
        auto* user = new CUserData;
        user->nUserID = id;
        user->strUserName = name;
        g_UserList.AddTail(user);
    }

    // A device record with a cache entry of its family, in a state monitoring polls.
    CDeviceRecord* AddRecord(uint32_t id, int family, int link, uint16_t port = 0, int type = 7) {
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("dev%1").arg(id);
        record.nProtocol = family;
        record.nCommType = link;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strBaudrate = QStringLiteral("115200");
        record.nDeviceType = type;
        record.nStatus = family == kFamilyQL2Reader ? 13 : 7;
        record.bNew = 0;
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(int(id));
    }

    // A simulated terminal (or Quillet Plus reader) on TCP, connected once as a click leaves it.
    CDeviceRecord* ConnectedTerminal(TerminalSimulator& sim, uint16_t port, uint32_t id, int type = 7) {
        if (sim.terminal(id) == nullptr) {
            sim.addTerminal(id, uint32_t(type));
        }
        const int family = type == 16 || type == 17 ? kFamilyQL2Reader : kFamilyTalonis;
        CDeviceRecord* record = AddRecord(id, family, kLinkTcp, port, type);
        EXPECT_EQ(ConnectInSession(record), kConnectOk);
        record->nStatus = family == kFamilyQL2Reader ? 13 : 7;
        return record;
    }

    // A module reader of a simulated line, reached through its port or TCP listener.
    CDeviceRecord* ModuleReader(portavia::sim::ModuleSim& line, uint16_t id, bool tcp,
                                const char* com = "COM5") {
        CDeviceRecord* record = AddRecord(id, kFamilyModuleReader, tcp ? kLinkTcp : kLinkSerial,
                                          tcp ? uint16_t(line.Port()) : 0, 2);
        if (!tcp) {
            record->strComPort = QString::fromLatin1(com);
            record->nComPortNo = PortNameToIndex(record->strComPort);
            SetSerialPortPath(com, line.SlavePath());
        }
        return record;
    }

    // Runs polling passes.
    void Passes(int n) {
        for (int i = 0; i < n; ++i) {
            MonitorEngine().PollDeviceLogCaches();
        }
    }
};

} // namespace monitortest
