// The simulators' write guard (sim/guard/WriteGuard.h) against each simulator directly, through the
// SDK as the program's link: the device restarts with other values while a link is away, then a
// write of the values it holds now passes, a write that brings back a value from before the restart
// is reported, a write over a new link without a read is reported, and an edit of a value the
// restart did not change (or a third value at the changed place) passes. Then the harness: a report
// that a simulator program prints fails the test that started the program.
#include "SimProcess.h"

#include "../sdk/lan/LanKeySdk.h"
#include "../sdk/packet/PacketTestSupport.h"
#include "../sdk/server/ServerTestSupport.h"

#include "guard/WriteGuard.h"
#include "lan/LanSettings.h"
#include "module/ModuleLink.h"
#include "module/ModuleSim.h"
#include "module/QlacSim.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Block = std::vector<uint8_t>;
using portavia::sim::TerminalSimulator;

// What the test does after the restart, over a new link.
enum class Write {
    Current,       // reads, writes back what it read
    Stale,         // reads, writes the copy read before the restart
    Unread,        // writes what the device holds now, without a read
    EditUnchanged, // reads, changes a value the restart left alone
    EditThird,     // reads, puts a third value where the restart changed one
};

struct Row {
    const char* name;
    Write write;
    const char* report; // a part of the one report expected; null: none
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const Row kRows[] = {
    {"current_values", Write::Current, nullptr},
    {"stale_copy", Write::Stale, "stale "},
    {"new_link_without_read", Write::Unread, "without"},
    {"edit_of_an_unchanged_value", Write::EditUnchanged, nullptr},
    {"edit_to_a_third_value", Write::EditThird, nullptr},
};

// The reports of the writes so far (taken: the listener does not fail the test for them).
void ExpectReports(const Row& row, const std::string& stale) {
    const std::vector<std::string> reports = portavia::sim::takeUnreadWriteReports();
    if (row.report == nullptr) {
        EXPECT_TRUE(reports.empty()) << reports.front();
        return;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(row.report), std::string::npos) << reports[0];
    if (row.write == Write::Stale) {
        EXPECT_EQ(reports[0], stale);
    }
}

class TerminalWriteGuard : public ::testing::TestWithParam<Row> {};

// The door block's +40 goes from 121 to 128 behind a kept link: that link's next request gets a
// reset. The same with the Mifare configuration's word 2 (1 to 0), the links closed at once.
TEST_P(TerminalWriteGuard, AfterARestartWithOtherValues) {
    const Row& row = GetParam();
    portavia::test::StartSdk();
    for (const bool mifare : {false, true}) {
        SCOPED_TRACE(mifare ? "Mifare configuration, links closed" : "door block, reset at the next request");
        TerminalSimulator sim(portavia::test::TestSimConfig());
        sim.addTerminal(1, 8);
        const uint16_t port = sim.listenTcp();
        const size_t at = mifare ? 8 : 40;
        const size_t other = mifare ? 12 : 16;
        sim.with(1, [](portavia::sim::SimTerminal& t) {
            Block door = portavia::sim::simFactoryConfigBlock(96, 8);
            door[40] = 121;
            t.state<portavia::sim::ConfigStore>().blocks[96] = door;
        });
        const auto read = [mifare](int h, Block& block) {
            block.assign(mifare ? 128 : 140, 0);
            return mifare ? TQ_ReadMifareConfiguration(h, block.data()) : TQ_ReadDoorConfig(h, block.data());
        };
        const auto write = [mifare](int h, const Block& block) {
            return mifare ? TQ_WriteMifareConfiguration(h, block.data())
                          : TQ_WriteDoorConfig(h, block.data());
        };
        int kept = -1;
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &kept), TQ_OK);
        ASSERT_EQ(TQ_SetDeviceID(kept, 1, 0), TQ_OK);
        Block before;
        ASSERT_EQ(read(kept, before), TQ_OK);
        ASSERT_EQ(before[at], mifare ? 1 : 121);

        sim.restartWithOtherValues(
            1,
            [mifare](portavia::sim::SimTerminal& t) {
                if (mifare) {
                    t.state<portavia::sim::MifareStore>().configuration[8] = 0;
                } else {
                    t.state<portavia::sim::ConfigStore>().blocks[96][40] = 128;
                }
            },
            mifare ? TerminalSimulator::RestartLinks::Close
                   : TerminalSimulator::RestartLinks::ResetAtNextRequest);
        Block lost;
        EXPECT_NE(read(kept, lost), TQ_OK) << "the kept link is gone";
        TQ_CloseSocket(kept);

        int h = -1;
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &h), TQ_OK);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
        Block now;
        if (row.write == Write::Unread) {
            now = sim.with(1, [mifare](portavia::sim::SimTerminal& t) {
                return mifare ? t.state<portavia::sim::MifareStore>().configuration
                              : t.state<portavia::sim::ConfigStore>().blocks.at(96);
            });
        } else {
            ASSERT_EQ(read(h, now), TQ_OK);
        }
        Block sent = row.write == Write::Stale ? before : now;
        if (row.write == Write::EditUnchanged) {
            sent[other] = 5;
        } else if (row.write == Write::EditThird) {
            sent[at] = 7;
        }
        EXPECT_EQ(write(h, sent), TQ_OK);
        TQ_CloseSocket(h);
        ExpectReports(
            row, mifare ? "stale byte at +8 of the Mifare configuration of terminal 1: 1, the device holds 0"
                        : "stale byte at +40 of configuration block type 96 of terminal 1: 121, the "
                          "device holds 128");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalWriteGuard, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

class ModuleWriteGuard : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override { mq::ResetLink(); }
    void TearDown() override { mq::ResetLink(); }
};

// A module reader on a TCP line (a converter): parameter 136 goes from '7' to '9' while another line
// is shown; the reader's line is then opened again.
TEST_P(ModuleWriteGuard, ReaderAfterARestartWithOtherValues) {
    const Row& row = GetParam();
    auto sim = portavia::sim::ModuleSim::CreateTcp(false);
    ASSERT_TRUE(sim);
    sim->AddModule(1);
    sim->With([](auto& modules, auto&) { modules.front().params[136] = '7'; });
    const auto open = [&] {
        MQ_CloseSocket();
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
        MQ_SetProtocol(0, 1);
        MQ_Reconnect();
    };
    open();
    int before = 0;
    ASSERT_EQ(MQ_GetSysParameter(136, &before), 0);
    ASSERT_EQ(before, '7');
    sim->RestartWithOtherValues(1, [&] { sim->Find(1)->params[136] = '9'; });
    open();
    int now = '9';
    if (row.write != Write::Unread) {
        ASSERT_EQ(MQ_GetSysParameter(136, &now), 0);
    }
    switch (row.write) {
    case Write::Stale:
        EXPECT_EQ(MQ_SetSysParameter(136, before), 0);
        break;
    case Write::EditUnchanged: {
        int scan = 0;
        ASSERT_EQ(MQ_GetSysParameter(98, &scan), 0);
        EXPECT_EQ(MQ_SetSysParameter(98, scan + 1), 0);
        break;
    }
    case Write::EditThird:
        EXPECT_EQ(MQ_SetSysParameter(136, '5'), 0);
        break;
    default:
        MQ_Reconnect(); // the SDK would not send a value it holds as read
        EXPECT_EQ(MQ_SetSysParameter(136, now), 0);
        break;
    }
    ExpectReports(row, "stale parameter 136 of reader 1: 55, the device holds 57");
}

INSTANTIATE_TEST_SUITE_P(Rows, ModuleWriteGuard, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

class ControllerWriteGuard : public ModuleWriteGuard {};

// The controller's door 1 open time goes from 3000 to 9000 while another controller is shown.
TEST_P(ControllerWriteGuard, AfterARestartWithOtherValues) {
    const Row& row = GetParam();
    auto sim = portavia::sim::QlacSim::Create();
    ASSERT_TRUE(sim);
    sim->With([](portavia::sim::QlacState& s, auto&) {
        s.unlock[1] = 3000;
        s.unlock[2] = 4000;
    });
    const auto open = [&] {
        MQ_CloseSocket();
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
        MQ_SetProtocol(2, 1);
    };
    open();
    int before = 0;
    ASSERT_EQ(MQ_QLAC_GetUnLockSetting(1, &before), 0);
    ASSERT_EQ(before, 3000);
    sim->RestartWithOtherValues([](portavia::sim::QlacState& s) { s.unlock[1] = 9000; });
    open();
    int now = 9000;
    if (row.write != Write::Unread) {
        ASSERT_EQ(MQ_QLAC_GetUnLockSetting(1, &now), 0);
    }
    switch (row.write) {
    case Write::Stale:
        EXPECT_EQ(MQ_QLAC_SetUnLockSetting(before, 1), 0);
        break;
    case Write::EditUnchanged: {
        int door2 = 0;
        ASSERT_EQ(MQ_QLAC_GetUnLockSetting(2, &door2), 0);
        EXPECT_EQ(MQ_QLAC_SetUnLockSetting(door2 + 500, 2), 0);
        break;
    }
    case Write::EditThird:
        EXPECT_EQ(MQ_QLAC_SetUnLockSetting(5000, 1), 0);
        break;
    default:
        EXPECT_EQ(MQ_QLAC_SetUnLockSetting(now, 1), 0);
        break;
    }
    ExpectReports(row, "stale door 1 open time of controller 1: 3000, the device holds 9000");
}

INSTANTIATE_TEST_SUITE_P(Rows, ControllerWriteGuard, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

class LanWriteGuard : public ::testing::TestWithParam<Row> {
  protected:
    void TearDown() override { ResetLanSettings(); }
};

// A Quillet Plus reader's network block (type 80): its port word at +120 goes from 1470 to 1471;
// a new LAN socket is then opened.
TEST_P(LanWriteGuard, AfterARestartWithOtherValues) {
    const Row& row = GetParam();
    using portavia::test::lan::ipv4;
    auto sim = portavia::test::lan::StartSdkWithLanKey(portavia::test::lan::testLanKey());
    portavia::sim::LanDeviceConfig device;
    device.terminalId = 9;
    device.address = "127.0.0.2";
    device.blocks[80] = Block(204, 0);
    device.blocks[80][120] = 1470 & 0xFF;
    device.blocks[80][121] = 1470 >> 8;
    sim->addDevice(device);
    SetLanPort(sim->start());
    SetLanBroadcastAddress(ipv4("127.255.255.255"));
    const auto read = [&](int h, Block& block) {
        block.assign(204, 0);
        uint32_t size = 204;
        return TQ_ReadConfigUDP(h, ipv4("127.0.0.2"), 9, 80, &size, block.data());
    };
    int first = -1;
    ASSERT_EQ(TQ_OpenInternalUDP(&first), 0);
    Block before;
    ASSERT_EQ(read(first, before), 0);
    TQ_CloseInternalUDP(first);
    sim->restartWithOtherValues(9, [](auto& blocks) { blocks[80][120] = 1471 & 0xFF; });
    int h = -1;
    ASSERT_EQ(TQ_OpenInternalUDP(&h), 0);
    Block now;
    if (row.write == Write::Unread) {
        now = *sim->block(9, 80);
    } else {
        ASSERT_EQ(read(h, now), 0);
    }
    Block sent = row.write == Write::Stale ? before : now;
    if (row.write == Write::EditUnchanged) {
        sent[100] = 1;
    } else if (row.write == Write::EditThird) {
        sent[120] = 0x10;
    }
    EXPECT_EQ(TQ_WriteConfigUDP(h, ipv4("127.0.0.2"), 9, 80, 204, sent.data()), 0);
    TQ_CloseInternalUDP(h);
    sim->stop();
    ExpectReports(
        row, "stale byte at +120 of configuration block type 80 of LAN device 9: 190, the device holds 191");
}

INSTANTIATE_TEST_SUITE_P(Rows, LanWriteGuard, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// terminal_sim restarted through its control text behind a kept link: the link's next request gets a
// reset, and the copy read before the restart, written over a new link, is told on the program's
// standard error; the harness fails the test on it once the program ends.
TEST(SimProgramWriteGuard, AReportOfTheProgramFailsTheTestThatStartedIt) {
    portavia::test::StartSdk();
    portavia::test::TempFolder folder;
    const std::string keys = folder.path() + "/sdk-keys.conf";
    ASSERT_TRUE(simprocess::WriteSdkKeyFile(keys, portavia::test::TestSdkKeys()));
    simprocess::SimProcess sim("terminal_sim", {"--id", "1", "--tcp", "0", "--control", "0", "--keys", keys});
    const uint16_t port = sim.WaitForPort("tcp 127.0.0.1 ");
    const uint16_t control = sim.WaitForPort("control 127.0.0.1 ");
    ASSERT_NE(port, 0);
    ASSERT_NE(control, 0);
    int kept = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &kept), TQ_OK);
    ASSERT_EQ(TQ_SetDeviceID(kept, 1, 0), TQ_OK);
    Block before(140);
    ASSERT_EQ(TQ_ReadDoorConfig(kept, before.data()), TQ_OK);
    ASSERT_EQ(before[40], 0);

    const simprocess::Ran told =
        simprocess::TellSimProgram("terminal_sim", control, {"restart", "1", "reset", "96:40=80"});
    ASSERT_EQ(told.exitCode, 0) << told.out << told.err;
    Block lost(140);
    EXPECT_NE(TQ_ReadDoorConfig(kept, lost.data()), TQ_OK) << "the kept link answers with a reset";
    TQ_CloseSocket(kept);

    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", port, &h), TQ_OK);
    ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    Block now(140);
    ASSERT_EQ(TQ_ReadDoorConfig(h, now.data()), TQ_OK);
    EXPECT_EQ(now[40], 0x80);
    EXPECT_EQ(TQ_WriteDoorConfig(h, before.data()), TQ_OK);
    TQ_CloseSocket(h);
    const char* const report = "write guard: stale byte at +40 of configuration block type 96 of terminal 1: "
                               "0, the device holds 128";
    EXPECT_NONFATAL_FAILURE(sim.Stop(), report);
    EXPECT_NE(sim.ErrorText().find(report), std::string::npos) << sim.ErrorText();
}

} // namespace
