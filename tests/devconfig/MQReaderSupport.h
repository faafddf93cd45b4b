// Module-protocol readers of the simulator, on a pseudo-terminal or behind a TCP listener, registered
// as device records and made current the way a click in the device tree leaves them.
#pragma once

#include "tests/devconfig/DevConfigTestSupport.h"

#include "module/ModuleSim.h"
#include "transport/Transports.h"

#include <memory>

namespace devconfigtest {

enum class MQLine { Tcp, Pty };

inline const char* MQLineName(MQLine line) {
    return line == MQLine::Tcp ? "tcp" : "pty";
}

class MQReaderFixture : public DevConfigFixture {
  protected:
    // A line of the kind with one reader of the id on it (parameters as the simulator makes them).
    std::unique_ptr<portavia::sim::ModuleSim> MakeLine(MQLine line, uint16_t id) {
        auto sim = line == MQLine::Tcp ? portavia::sim::ModuleSim::CreateTcp(false)
                                       : portavia::sim::ModuleSim::CreatePty(115200, false);
        sim->AddModule(id, line == MQLine::Tcp);
        return sim;
    }
    // The reader's device record on the line.
    CDeviceRecord* AddReader(portavia::sim::ModuleSim& sim, MQLine line, uint32_t id) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("reader%1").arg(id);
        record.nProtocol = kFamilyModuleReader;
        record.nDeviceType = 2;
        if (line == MQLine::Tcp) {
            record.nCommType = kLinkTcp;
            record.nIPAddr = inet_addr("127.0.0.1");
            record.nIPPort = sim.Port();
        } else {
            const QString com = QStringLiteral("COM%1").arg(40 + id);
            record.nCommType = kLinkSerial;
            record.strComPort = com;
            record.nComPortNo = static_cast<int>(39 + id);
            record.strBaudrate = QStringLiteral("115200");
            SetSerialPortPath(com.toStdString(), sim.SlavePath());
        }
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(static_cast<int>(id));
    }
    static void SetModuleParam(portavia::sim::ModuleSim& sim, uint16_t id, int param, int32_t value) {
        sim.With([&](auto&, auto&) { sim.Find(id)->params[param] = value; });
    }
};

} // namespace devconfigtest
