// A terminal simulator on TCP with one terminal (ID 1), reached through a handle that is plain or
// encrypted as the test parameter says.
#pragma once

#include "../packet/PacketTestSupport.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalTableCommands.h"

#include <cstring>
#include <vector>

namespace portavia::test {

struct TerminalOnTcp : ::testing::TestWithParam<int> {
    portavia::sim::TerminalSimulator sim{TestSimConfig()};
    int h = -1;

    void SetUp() override {
        StartSdk();
        sim.addTerminal(1);
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, GetParam()), TQ_OK);
    }
    void TearDown() override { TQ_CloseSocket(h); }

    // Runs fn on the terminal's state of type T, under its lock.
    template <class T, class Fn> auto onState(Fn&& fn) {
        return sim.with(1, [&](portavia::sim::SimTerminal& t) { return fn(t.state<T>()); });
    }

    // Packets the terminal received with this command, in order.
    std::vector<portavia::sim::ReceivedFrame> framesOf(uint16_t command) const {
        std::vector<portavia::sim::ReceivedFrame> out;
        for (auto& f : sim.frames()) {
            if (f.header.command == command) {
                out.push_back(f);
            }
        }
        return out;
    }
};

inline std::string EncryptionName(const ::testing::TestParamInfo<int>& info) {
    return info.param == 1 ? "Encrypted" : "Plain";
}

// An SDK record with the same bytes as the simulator's record of that index.
template <class Record> Record MakeRecord(uint32_t index) {
    Record r{};
    const auto bytes = portavia::sim::makeTableRecord(sizeof(Record), index);
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

template <class Record> Bytes BytesOf(const Record& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

} // namespace portavia::test
