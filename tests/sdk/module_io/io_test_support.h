// A module simulator with its I/O side on a TCP line, and the SDK connected to it.
#pragma once

#include <memory>

#include "../module/mq_test_support.h"
#include "guard/WriteGuard.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
#include "portavia_sdk.h"

namespace mqtest {

inline int CountCommand(portavia::sim::ModuleSim& sim, uint8_t command) {
    int n = 0;
    for (const auto& r : sim.Requests()) {
        n += r.command == command ? 1 : 0;
    }
    return n;
}

class MqIoFixture : public MqFixture {
  protected:
    // The SDK's own calls write values of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed_;
    void SetUp() override {
        MqFixture::SetUp();
        // Connecting succeeds at once on loopback; a loaded machine may still take a while.
        mq::Link().connectTimeoutMs = 3000;
        MQ_InitIO();
    }
    void TearDown() override {
        MQ_InitIO();
        MqFixture::TearDown();
    }

    // A line with one plain module; the SDK connected to it as after a new connection.
    void Connect(uint16_t id = 1) {
        sim = portavia::sim::ModuleSim::CreateTcp(false);
        ASSERT_TRUE(sim);
        sim->AddModule(id, false);
        io = std::make_unique<portavia::sim::ModuleIoSim>(*sim);
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
        MQ_SetProtocol(0, 0);
        MQ_Reconnect();
        MQ_InitIO();
    }

    std::unique_ptr<portavia::sim::ModuleSim> sim;
    std::unique_ptr<portavia::sim::ModuleIoSim> io;
};

} // namespace mqtest
