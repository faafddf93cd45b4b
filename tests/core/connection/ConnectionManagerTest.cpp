// The current-device connection manager against the simulators: terminals on TCP and on one RS-485
// line, a Quillet Plus reader, a module reader on a line, an access controller.
#include "tests/common/StatusRecorder.h"
#include "ConnectionTestSupport.h"

#include "common/HandleTable.h"
#include "core/app/AppDialogs.h"
#include "core/app/PortaviaApp.h"
#include "module/ModuleSim.h"
#include "module/QlacSim.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "transport/UsbBackend.h"
#include "platform/MainFrameSink.h"

#include <functional>
#include <string>

using namespace conntest;
using portavia::sim::TerminalSimulator;

namespace {

// Command numbers as the simulator sees them: CountFrames filters the recorded frames by them, and
// Faults::replyCodeFor uses them as keys, so a fault can hit one command while the others still
// succeed.
constexpr uint16_t kGetTime = 2;
constexpr uint16_t kCheckStatus = 4;
constexpr uint16_t kDisable = 6;
constexpr uint16_t kEnable = 7;
constexpr uint16_t kReadConfig = 48;

// A type-65 block with a model text and a firmware version text.
std::vector<uint8_t> SysInfo(const char* model, const char* firmware) {
    // The vector starts as zeros and strlen leaves out the terminator, so the zero bytes behind
    // each copied text end it. Texts must therefore be shorter than their fields; nothing here
    // checks that.
    std::vector<uint8_t> block(kSysInfoBlockSize);
    std::memcpy(block.data() + kSysInfoModelOffset, model, std::strlen(model));
    std::memcpy(block.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
    return block;
}

// Replaces whatever the simulated terminal holds under this block type. The terminal must already
// have been added, and the block has to be set before the connect that is meant to read it.
void SetBlock(TerminalSimulator& sim, uint32_t id, uint16_t type, std::vector<uint8_t> block) {
    sim.with(id, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().blocks[type] = std::move(block);
        return 0;
    });
}

// A terminal record reached over TCP on the simulator.
CDeviceRecord* TcpDevice(ConnectionFixture& f, TerminalSimulator& sim, uint16_t port, uint32_t id,
                         int family = kFamilyTalonis) {
    // Several records may use one simulator, and a terminal that already exists keeps its state. A
    // new one gets type 16 for the Quillet Plus family and type 7 for any other, so the simulated
    // device matches the record's family.
    if (sim.terminal(id) == nullptr) {
        sim.addTerminal(id, family == kFamilyQL2Reader ? 16 : 7);
    }
    CDeviceRecord* record = f.AddDevice(id, family, kLinkTcp);
    record->nIPPort = port;
    return record;
}

// One scenario: the name becomes the suffix of the test name and the function does all the work.
// It returns void because the ASSERT macros leave a function with a bare return.
struct EdgeCase {
    const char* name;
    std::function<void(ConnectionFixture&)> run;
};

// GoogleTest builds a new fixture object for each parameter, so a scenario starts with its own
// fixture however many run before it.
class ConnectionEdgeCases : public SessionFixture, public ::testing::WithParamInterface<EdgeCase> {};

// The edge cases of the connection manager, one scenario each.
const EdgeCase kEdgeCases[] = {
    {"SameBaudOnOneLineSharesTheHandle",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(1);
         sim.addTerminal(2);
         // Both records name COM5, which is mapped to this one pseudo-terminal, and both exist
         // before the first connect. That is why connecting t1 can hand its handle to t2.
         const std::string line = sim.openPty();
         CDeviceRecord* t1 = f.AddDevice(1, kFamilyTalonis, kLinkSerial);
         CDeviceRecord* t2 = f.AddDevice(2, kFamilyTalonis, kLinkSerial);
         f.OnSerial(t1, QStringLiteral("COM5"), line, "115200");
         f.OnSerial(t2, QStringLiteral("COM5"), line, "115200");
         ASSERT_EQ(theApp.ConnectDevice(t1), kConnectOk);
         const int handle = t1->hSdk;
         ASSERT_NE(handle, -1);
         EXPECT_EQ(t2->hSdk, handle); // handed to every terminal on the port
         EXPECT_EQ(theApp.ConnectDevice(t2), kConnectOk);
         EXPECT_EQ(t2->hSdk, handle);
         EXPECT_EQ(theApp.m_hSdk, handle);
         // Only one status check goes to terminal 2 over both connects. The -1 leaves the block
         // type open, and the last argument picks the terminal ID.
         EXPECT_EQ(CountFrames(sim, kCheckStatus, -1, 2), 1);
     }},
    {"OtherBaudOnTheSamePortReopensTheLine",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(1);
         sim.addTerminal(2);
         const std::string line = sim.openPty();
         CDeviceRecord* t1 = f.AddDevice(1, kFamilyTalonis, kLinkSerial);
         f.OnSerial(t1, QStringLiteral("COM5"), line, "115200");
         ASSERT_EQ(theApp.ConnectDevice(t1), kConnectOk);
         ASSERT_EQ(GetHandleRecord(t1->hSdk)->baudRate, 115200);
         // Added only after t1 holds the line, so the second connect meets an open COM5 at 115200
         // while this record asks for 57600.
         CDeviceRecord* t2 = f.AddDevice(2, kFamilyTalonis, kLinkSerial);
         f.OnSerial(t2, QStringLiteral("COM5"), line, "57600");
         EXPECT_EQ(theApp.ConnectDevice(t2), kConnectOk);
         // The old handle was closed for every holder; the new line is shared again.
         ASSERT_NE(t2->hSdk, -1);
         EXPECT_EQ(GetHandleRecord(t2->hSdk)->baudRate, 57600);
         // t1's own record still says 115200, yet it ends up with the handle running at 57600:
         // after a reopen the new handle goes to the other terminal on the port despite its
         // different baud setting.
         EXPECT_EQ(t1->hSdk, t2->hSdk);
     }},
    {"ModuleReaderOnATerminalPortClosesItsHandle",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(1);
         const std::string line = sim.openPty();
         CDeviceRecord* terminal = f.AddDevice(1, kFamilyTalonis, kLinkSerial);
         f.OnSerial(terminal, QStringLiteral("COM5"), line, "115200");
         ASSERT_EQ(theApp.ConnectDevice(terminal), kConnectOk);
         CDeviceRecord* reader = f.AddDevice(9, kFamilyModuleReader, kLinkSerial);
         // Port and baud equal the terminal's, so a baud difference cannot be what closes the
         // handle here; the reader's other family is. The terminal loses its handle even though
         // the reader's connect then fails.
         f.OnSerial(reader, QStringLiteral("COM5"), line, "115200");
         EXPECT_EQ(theApp.ConnectDevice(reader), kConnectFailed); // a terminal does not answer it
         EXPECT_EQ(terminal->hSdk, -1);
         EXPECT_EQ(theApp.ConnectDevice(terminal), kConnectOk); // the line opens again
         EXPECT_NE(terminal->hSdk, -1);
     }},
    {"DisabledCommunicationGives161AndKeepsTheHandle",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         CDeviceRecord* t = TcpDevice(f, sim, sim.listenTcp(), 1);
         // TcpDevice has just added terminal 1, so its lock can be set here. A locked terminal
         // still counts as reached: the result is kConnectLocked, but record and application both
         // keep the handle.
         sim.with(1, [](portavia::sim::SimTerminal& s) {
             s.state<portavia::sim::CommunicationLock>().locked = true;
             return 0;
         });
         EXPECT_EQ(theApp.ConnectDevice(t), kConnectLocked);
         EXPECT_NE(t->hSdk, -1);
         EXPECT_EQ(theApp.m_hSdk, t->hSdk);
     }},
    {"UnreadableSystemInformationGivesTheCodeAndState9",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         CDeviceRecord* t = TcpDevice(f, sim, sim.listenTcp(), 1);
         portavia::sim::Faults faults;
         // Only configuration reads fail, so the link itself opens and the connect breaks at the
         // system information. Unlike the locked case, the handle is dropped from both the record
         // and the application, and the reply code comes back as TQ_ERR_FILE_IO.
         faults.replyCodeFor[kReadConfig] = 102; // file error
         sim.setFaults(faults);
         EXPECT_EQ(theApp.ConnectDevice(t), TQ_ERR_FILE_IO);
         EXPECT_EQ(t->nStatus, kStateUnreachable);
         EXPECT_EQ(t->hSdk, -1);
         EXPECT_EQ(theApp.m_hSdk, -1);
         EXPECT_EQ(theApp.m_bConnected, 0);
         // The flag stays 0, so the cache does not claim to hold information that was never read.
         EXPECT_EQ(g_TalonisConfigCache.FindById(1)->bSysInfoLoaded, 0);
     }},
    {"DoorAndZoneAreReadAboveFirmware1_3",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         const uint16_t port = sim.listenTcp();
         CDeviceRecord* old = TcpDevice(f, sim, port, 1);
         CDeviceRecord* fresh = TcpDevice(f, sim, port, 2);
         // The version text becomes a number in thousandths: "1.3" gives 1300 and "1.31" gives
         // 1310. The limit is exclusive, so 1300 skips the door and zone blocks while 1310 reads
         // them. The model text sets the device type, 8 for TQM and 9 for TQR, although both
         // simulated terminals were added as type 7.
         SetBlock(sim, 1, 65, SysInfo("Talonis TQM", "1.3"));
         SetBlock(sim, 2, 65, SysInfo("Talonis TQR", "1.31"));
         ASSERT_EQ(theApp.ConnectDevice(old), kConnectOk);
         ASSERT_EQ(theApp.ConnectDevice(fresh), kConnectOk);
         EXPECT_EQ(old->nFirmwareVersion, 1300);
         EXPECT_EQ(old->nDeviceType, 8);
         EXPECT_EQ(fresh->nFirmwareVersion, 1310);
         EXPECT_EQ(fresh->nDeviceType, 9);
         EXPECT_EQ(CountFrames(sim, kReadConfig, 96, 1) + CountFrames(sim, kReadConfig, 99, 1), 0);
         EXPECT_EQ(CountFrames(sim, kReadConfig, 96, 2), 1);
         EXPECT_EQ(CountFrames(sim, kReadConfig, 99, 2), 1);
         const CTalonisConfig* config = g_TalonisConfigCache.FindById(2);
         EXPECT_EQ(config->bDoorLoaded, 1);
         EXPECT_EQ(config->bZoneLoaded, 1);
         // Read once: a second connect reads nothing more.
         ASSERT_EQ(theApp.ConnectDevice(fresh), kConnectOk);
         // The three reads are blocks 65, 96 and 99, all from the first connect; the -1 counts
         // every block type, so a repeated read of any of them would show.
         EXPECT_EQ(CountFrames(sim, kReadConfig, -1, 2), 3);
     }},
    {"VirtualTerminalOnADriveThatIsNotRemovableGivesMinus260",
     [](ConnectionFixture& f) {
         CDeviceRecord* vt = f.AddDevice(1600, kFamilyTalonis, kLinkUsbMemory);
         vt->strMountPoint = QStringLiteral("/tmp"); // a folder, but no removable drive
         EXPECT_EQ(theApp.ConnectDevice(vt), kConnectNoUsbMemory);
         EXPECT_EQ(vt->hSdk, -1);
         // An empty mount point gives the same code as a folder on a drive that is not removable.
         vt->strMountPoint.clear();
         EXPECT_EQ(theApp.ConnectDevice(vt), kConnectNoUsbMemory);
     }},
    {"RefusedFormatChangeConnectsAndIsNotAskedAgain",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         CDeviceRecord* t = TcpDevice(f, sim, sim.listenTcp(), 1);
         // The template fake now reports a format mismatch, and it keeps doing so through both
         // connects. The second connect stays silent because the refusal is remembered, not
         // because the formats agree.
         f.templates.formatMatches = 0;
         f.prompter.AnswerMessage(IDCANCEL);
         EXPECT_EQ(theApp.ConnectDevice(t), kConnectOk);
         ASSERT_EQ(f.prompter.asked.size(), 1u);
         EXPECT_TRUE(f.prompter.asked[0].text.contains(QStringLiteral("[ID:1]")));
         // The mask keeps only the button bits of the style, so the comparison does not depend on
         // the icon.
         EXPECT_EQ(f.prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_OKCANCEL));
         EXPECT_EQ(theApp.ConnectDevice(t), kConnectOk);
         EXPECT_EQ(f.prompter.asked.size(), 1u);
         EXPECT_EQ(f.templates.setFormatCalls, 0);
     }},
    {"AcceptedFormatChangeThatAbortsGivesMinus8888AndState22",
     [](ConnectionFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         CDeviceRecord* t = TcpDevice(f, sim, sim.listenTcp(), 1);
         f.templates.formatMatches = 0;
         // The user accepts, but the change itself ends with IDABORT. Refusing the question leaves
         // the device connected; aborting an accepted change ends the connect and drops the
         // handle.
         f.templates.setFormatResult = IDABORT;
         f.prompter.AnswerMessage(IDOK);
         EXPECT_EQ(theApp.ConnectDevice(t), kConnectFormatMismatch);
         EXPECT_EQ(t->nStatus, kStateFormatChangeAborted);
         EXPECT_EQ(t->hSdk, -1);
         EXPECT_EQ(theApp.m_bConnected, 0);
     }},
    {"RestoreWithNothingSavedConnectsNothing",
     [](ConnectionFixture& f) {
         // A known device alone is not enough: without an earlier SaveCurrentDevice, the restore
         // returns 0 and leaves device ID 0 and handle -1 in place.
         f.AddDevice(1, kFamilyTalonis, kLinkTcp);
         EXPECT_EQ(theApp.RestoreSavedDevice(), 0);
         EXPECT_EQ(theApp.m_Connection->nDeviceID, 0u);
         EXPECT_EQ(theApp.m_hSdk, -1);
     }},
};

TEST_P(ConnectionEdgeCases, Behaves) {
    // A failing ASSERT inside a scenario returns only from its lambda, so nothing that relies on
    // its success may follow this call.
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Connection, ConnectionEdgeCases, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, which binds the names in kEdgeCases.
                             return std::string(info.param.name);
                         });

using ConnectionManager = SessionFixture;

TEST_F(ConnectionManager, ConnectsAQuilletPlusReaderAndReportsABusyOne) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    CDeviceRecord* reader = TcpDevice(*this, sim, port, 5, kFamilyQL2Reader);
    reader->bPlus = 1; // encrypted packets
    std::vector<uint8_t> info(kQl2SysInfoBlockSize);
    // This reader keeps its texts in block 81: the firmware at offset 61, where "1.10" yields
    // 1100, and the model at offset 76, where "QLPM-2" yields type 17. The copies carry no
    // terminator; the zeros of the fresh vector end them.
    std::memcpy(info.data() + 61, "1.10", 4);
    std::memcpy(info.data() + 76, "QLPM-2", 6);
    SetBlock(sim, 5, 81, info);
    EXPECT_EQ(theApp.ConnectDevice(reader), kConnectOk);
    EXPECT_EQ(reader->nDeviceType, 17);
    EXPECT_EQ(reader->nFirmwareVersion, 1100);
    EXPECT_EQ(reader->nStatus, kStateQL2InfoRead);
    const CQL2Config* config = g_QL2ConfigCache.FindById(5);
    EXPECT_EQ(config->bZoneLoaded, 1);
    EXPECT_EQ(config->bConfigLoaded, 1);
    const auto frames = sim.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().header.encrypted());

    CDeviceRecord* busy = TcpDevice(*this, sim, port, 6, kFamilyQL2Reader);
    portavia::sim::Faults faults;
    // The refused information read leaves the record at type 16 and the application not connected,
    // but the handle stays open, unlike a terminal whose read fails with a file error.
    faults.replyCodeFor[kReadConfig] = 203; // busy with another job
    sim.setFaults(faults);
    EXPECT_EQ(theApp.ConnectDevice(busy), kConnectReaderBusy);
    EXPECT_EQ(busy->nDeviceType, 16);
    EXPECT_EQ(theApp.m_bConnected, 0);
    EXPECT_NE(busy->hSdk, -1);
}

// No simulator runs here: SetCurrentConnection alone picks the timing from the record's
// bHasParent. It returns 1 when link or device changed and 0 otherwise. The MQ_ getters take no
// handle, so the values are shared defaults, and switching to device 4 must put back 4096 and
// 2500.
TEST_F(ConnectionManager, ATcpLinkBehindAControllerGetsTheSlowTiming) {
    CDeviceRecord* behind = AddDevice(3, kFamilyModuleReader, kLinkTcp);
    behind->bHasParent = 10;
    AddDevice(4, kFamilyModuleReader, kLinkTcp);
    ConnectionInfo info = DefaultConnectionInfo();
    info.nLinkType = kLinkTcp;
    info.nDeviceID = 3;
    EXPECT_EQ(theApp.SetCurrentConnection(info), 1);
    EXPECT_EQ(theApp.m_bSlowLink, 1);
    EXPECT_EQ(MQ_GetDefaultPacketSize(), 256);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 3000);
    EXPECT_EQ(theApp.SetCurrentConnection(info), 0); // the same link and device
    info.nDeviceID = 4;
    EXPECT_EQ(theApp.SetCurrentConnection(info), 1);
    EXPECT_EQ(theApp.m_bSlowLink, 0);
    EXPECT_EQ(MQ_GetDefaultPacketSize(), 4096);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 2500);
}

TEST_F(ConnectionManager, NestedBracketsReconnectTheOutermostDeviceOnce) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    CDeviceRecord* a = TcpDevice(*this, sim, port, 1);
    CDeviceRecord* b = TcpDevice(*this, sim, port, 2);
    ASSERT_EQ(theApp.ConnectDevice(a), kConnectOk);
    theApp.SaveCurrentDevice();
    ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk);
    // This second save is nested, so it must not replace device 1 as the one to return to. Its
    // matching restore only closes the inner level and leaves device 2 current.
    theApp.SaveCurrentDevice();
    ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk);
    sim.clearFrames();
    EXPECT_EQ(theApp.RestoreSavedDevice(), 0); // the inner bracket
    EXPECT_EQ(theApp.m_Connection->nDeviceID, 2u);
    EXPECT_EQ(theApp.RestoreSavedDevice(), kConnectOk);
    EXPECT_EQ(theApp.m_Connection->nDeviceID, 1u);
    EXPECT_EQ(CountFrames(sim, kCheckStatus, -1, 1), 1);
    EXPECT_EQ(theApp.RestoreSavedDevice(), 0); // nothing left to restore

    // A restore whose device is gone forgets it, so the next bracket works.
    theApp.SaveCurrentDevice();
    // The handle is closed while the record is still registered; after the removal, a must not be
    // used again.
    theApp.CloseDeviceHandle(a);
    g_DeviceMap.Remove(1);
    EXPECT_EQ(theApp.RestoreSavedDevice(), 0);
    ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk);
    theApp.SaveCurrentDevice();
    // Had the failed restore kept ID 1 or left its bracket open, this save would have counted as
    // nested and the saved ID would not be 2.
    EXPECT_EQ(theApp.m_nSavedDeviceID, 2u);
    EXPECT_EQ(theApp.RestoreSavedDevice(), kConnectOk);
}

TEST_F(ConnectionManager, EnableDeviceRetriesOnceAndOnlyForTerminals) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    CDeviceRecord* t = TcpDevice(*this, sim, sim.listenTcp(), 1);
    ASSERT_EQ(theApp.ConnectDevice(t), kConnectOk);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kDisable] = 100; // busy
    sim.setFaults(faults);
    EXPECT_EQ(theApp.EnableDevice(0, 30), TQ_ERR_BUSY);
    // Two disable frames with one pause of 50 between the tries: the busy reply is retried once,
    // then handed to the caller.
    EXPECT_EQ(CountFrames(sim, kDisable), 2);
    EXPECT_EQ(pauses, std::vector<int>{50});
    sim.setFaults({});
    EXPECT_EQ(theApp.EnableDevice(1, 0), 0);
    EXPECT_EQ(CountFrames(sim, kEnable), 1);
    EXPECT_EQ(pauses.size(), 1u);

    // A handle stands for a link that may serve several terminals, so the device ID is passed as
    // well. An unknown ID and an invalid handle give different errors, and neither adds to the
    // count of enable frames below.
    EXPECT_EQ(EnableDeviceByHandle(t->hSdk, 77, 1, 0), TQ_ERR_SERVER_NO_TERMINAL);
    EXPECT_EQ(EnableDeviceByHandle(-1, 1, 1, 0), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(EnableDeviceByHandle(t->hSdk, 1, 1, 0), 0);
    EXPECT_EQ(CountFrames(sim, kEnable), 2);

    // Another family: nothing is sent.
    ConnectionInfo reader = theApp.m_Connection;
    // Only the family changes; the link stays as it was. EnableDevice then returns 0, the same as
    // success, so callers cannot tell that nothing was sent.
    reader.nFamily = kFamilyModuleReader;
    theApp.SetCurrentConnection(reader);
    sim.clearFrames();
    EXPECT_EQ(theApp.EnableDevice(0, 30), 0);
    EXPECT_EQ(theApp.EnableDevice(1, 0), 0);
    EXPECT_TRUE(sim.frames().empty());
}

TEST_F(ConnectionManager, ConnectsAModuleReaderOnALineAndFillsItsCache) {
    auto line = portavia::sim::ModuleSim::CreatePty(115200, false);
    line->AddModule(7, true);
    line->With([](auto& modules, auto&) {
        // Set before the connect, because the connect copies these parameters into the cache that
        // the assertions read.
        modules.front().params[111] = 123456; // serial number
        modules.front().params[137] = 42;     // firmware build
        return 0;
    });
    CDeviceRecord* reader = AddDevice(7, kFamilyModuleReader, kLinkSerial);
    OnSerial(reader, QStringLiteral("COM6"), line->SlavePath(), "115200");
    ASSERT_EQ(theApp.ConnectDevice(reader), kConnectOk);
    const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(7);
    EXPECT_EQ(config->bModuleInfoLoaded, 1);
    EXPECT_EQ(config->nModuleType, 2); // Quillet Smart
    EXPECT_EQ(config->nModuleVersion, 3);
    EXPECT_EQ(reader->nDeviceType, 2);
    EXPECT_EQ(config->nSerialNumber, 123456);
    EXPECT_EQ(config->nFirmwareBuild, 42);
    EXPECT_EQ(theApp.GetCurrentModuleType(), 2);
    EXPECT_EQ(theApp.GetCurrentModuleVersion(), 3);
    // The characters are packed into one integer with the second-highest byte left zero: 'S' is
    // 0x53, '3' is 0x33 and 'E' is 0x45, giving 0x53003345.
    EXPECT_EQ(theApp.GetCurrentFirmwareVersion(), 'S' << 24 | '3' << 8 | 'E'); // parameter 110
    EXPECT_EQ(theApp.GetCurrentSerialNumber(), 123456);
    EXPECT_EQ(theApp.GetCurrentFirmwareBuild(), 42);
    EXPECT_EQ(theApp.ProbeCurrentDevice(), kConnectOk);
    EXPECT_EQ(theApp.IsCurrentTalonis(), 0);

    line->With([](auto& modules, auto&) {
        // The cache is already filled, yet the next connect reports the lock, so cached
        // information does not replace asking the device.
        modules.front().locked = true;
        return 0;
    });
    EXPECT_EQ(theApp.ConnectDevice(reader), kConnectLocked);
}

TEST_F(ConnectionManager, ConnectsAnAccessController) {
    auto controller = portavia::sim::QlacSim::Create();
    CDeviceRecord* record = AddDevice(1, kFamilyQLACon, kLinkTcp);
    // The simulator chooses its port, so the record must take it over before connecting.
    record->nIPPort = controller->Port();
    controller->With([](portavia::sim::QlacState& state, auto&) {
        state.opmode = 3;
        state.baud = 38400;
        return 0;
    });
    ASSERT_EQ(theApp.ConnectDevice(record), kConnectOk);
    const CQLAConConfig* config = g_QLAConConfigCache.FindById(1);
    EXPECT_EQ(config->bOpModeLoaded, 1);
    EXPECT_EQ(config->nOpMode, 3);
    EXPECT_EQ(config->nBaudRate, 38400);
    EXPECT_EQ(theApp.IsCurrentQLACon(), 1);

    controller->With([](portavia::sim::QlacState& state, auto&) {
        state.locked = true;
        return 0;
    });
    EXPECT_EQ(theApp.ConnectDevice(record), kConnectLocked);
}

} // namespace

namespace {


TEST_F(ConnectionManager, OpensTheCurrentBlockWithoutAskingTheDevice) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    sim.addTerminal(1);
    ConnectionInfo info = DefaultConnectionInfo();
    info.nLinkType = kLinkTcp;
    info.nFamily = kFamilyTalonis;
    info.nIPAddr = inet_addr("127.0.0.1");
    info.nIPPort = sim.listenTcp();
    theApp.SetCurrentConnection(info);
    ASSERT_EQ(theApp.OpenCurrentConnection(), 1);
    const int handle = theApp.m_hSdk;
    EXPECT_NE(handle, -1);
    EXPECT_EQ(theApp.m_bConnected, 1);
    EXPECT_EQ(theApp.OpenCurrentConnection(), 1); // the handle is reused
    EXPECT_EQ(theApp.m_hSdk, handle);
    EXPECT_TRUE(sim.frames().empty());
    // The handle stays valid in the SDK, as the status check below proves, and the serial part of
    // the test goes on to use it.
    theApp.CloseMQConnection(); // forgets the handle without closing it
    EXPECT_EQ(theApp.m_hSdk, -1);
    EXPECT_EQ(theApp.m_bConnected, 0);
    EXPECT_EQ(TQ_CheckSystemStatus(handle), 0);

    // A serial line that a record holds at the same baud is taken over, not opened again.
    CDeviceRecord* onLine = AddDevice(2, kFamilyTalonis, kLinkSerial);
    OnSerial(onLine, QStringLiteral("COM4"), "/dev/null", "115200");
    // The record borrows the TCP handle, since only its number matters here. Getting the same
    // number back shows that COM4, mapped to /dev/null, was not opened.
    onLine->hSdk = handle;
    info.nLinkType = kLinkSerial;
    info.SetPortText(QStringLiteral("COM4"));
    theApp.SetCurrentConnection(info);
    EXPECT_EQ(theApp.OpenCurrentConnection(), 1);
    EXPECT_EQ(theApp.m_hSdk, handle);
    info.SetBaudText(QStringLiteral("9600")); // another baud: a line of its own, which fails here
    // Without this reset the open could reuse the handle left from the step before and would not
    // reach the missing line.
    theApp.m_hSdk = -1;
    theApp.SetCurrentConnection(info);
    SetSerialPortPath("COM4", "/dev/portavia-no-such-line");
    EXPECT_EQ(theApp.OpenCurrentConnection(), 0);
    EXPECT_EQ(theApp.m_bConnected, 0);
}

TEST_F(ConnectionManager, TheCurrentRecordAnswersWhileNoDeviceIsNamed) {
    CDeviceRecord* record = AddDevice(3, kFamilyTalonis, kLinkTcp);
    record->strName = QStringLiteral("Door 3");
    record->nDeviceType = 9;
    ConnectionInfo info = DefaultConnectionInfo();
    info.nDeviceID = 3;
    info.nFamily = kFamilyTalonis;
    theApp.SetCurrentConnection(info);
    EXPECT_EQ(theApp.IsCurrentTalonis(), 1);
    EXPECT_EQ(theApp.GetCurrentDeviceType(), 9);
    // ID 0 must follow ID 3 here: it keeps the record looked up before, so the name still answers,
    // while IsCurrentTalonis needs a named device and turns 0 even though the block's family is
    // unchanged.
    info.nDeviceID = 0;
    theApp.SetCurrentConnection(info);
    EXPECT_EQ(theApp.IsCurrentTalonis(), 0);
    EXPECT_EQ(theApp.GetCurrentDeviceName(), QStringLiteral("Door 3")); // remembered before
    EXPECT_EQ(theApp.GetCurrentModuleType(), -1);                       // not a module reader
    info.nDeviceID = 44; // unknown: nothing is remembered any more
    theApp.SetCurrentConnection(info);
    EXPECT_EQ(theApp.GetCurrentDeviceType(), -1);
    EXPECT_EQ(theApp.GetCurrentDeviceName(), QString());
}

TEST_F(ConnectionManager, FirmwareUpgradeNeedsADeviceNodeAndOutdatesTheCache) {
    StatusRecorder frame;
    SetMainFrameSink(&frame);
    int dialogs = 0;
    // The comma expression counts the call and then returns IDOK. The lambda holds a reference to
    // a local, as the sink holds a pointer to one, so both are unhooked at the end of the test.
    AppDialogs().firmwareUpgrade = [&dialogs] { return ++dialogs, IDOK; };
    TerminalSimulator sim(SimConfigWithSdkKeys());
    CDeviceRecord* t = TcpDevice(*this, sim, sim.listenTcp(), 1);
    ASSERT_EQ(theApp.ConnectDevice(t), kConnectOk);

    theApp.m_nSelectedTreeNodeKind = 1; // not a device
    theApp.UpgradeFirmware();
    EXPECT_EQ(frame.shown, (std::vector<std::pair<int, int>>{{2113, 2000}}));
    EXPECT_EQ(dialogs, 0);

    theApp.m_nSelectedTreeNodeKind = 8;
    theApp.UpgradeFirmware();
    EXPECT_EQ(dialogs, 1);
    // After the dialog, the cached information counts as outdated and the handle is closed,
    // because the firmware may have changed; the next connect has to open the link and read the
    // block anew.
    EXPECT_EQ(g_TalonisConfigCache.FindById(1)->bSysInfoLoaded, 0);
    EXPECT_EQ(t->hSdk, -1);
    EXPECT_EQ(pauses, std::vector<int>{50});
    EXPECT_EQ(theApp.ConnectDevice(t), kConnectOk); // reads the information again
    EXPECT_EQ(g_TalonisConfigCache.FindById(1)->bSysInfoLoaded, 1);

    theApp.m_nSelectedTreeNodeKind = -1;
    AppDialogs().firmwareUpgrade = nullptr;
    SetMainFrameSink(nullptr);
}

} // namespace

namespace {

// A USB bus without any device.
class EmptyUsbBus : public UsbBackend {
  public:
    // Initialisation succeeds and the device list is empty, so an open fails for want of a device,
    // not because the bus is unavailable.
    bool Init() override { return true; }
    std::vector<UsbDeviceInfo> Enumerate() override { return {}; }
    void* Open(int) override { return nullptr; }
    bool SetConfiguration(void*, int) override { return false; }
    bool ClaimInterface(void*, int) override { return false; }
    void ReleaseInterface(void*, int) override {}
    int BulkTransfer(void*, uint8_t, uint8_t*, uint32_t, int) override { return -1; }
    void Reset(void*) override {}
    void Close(void*) override {}
    void Pause(int) override {}
};

TEST_F(ConnectionManager, UsbTerminalsShareTheOpenUsbHandle) {
    EmptyUsbBus bus;
    SetUsbBackend(&bus);
    CDeviceRecord* usb = AddDevice(1, kFamilyTalonis, kLinkUsb);
    EXPECT_EQ(theApp.ConnectDevice(usb), TQ_ERR_USB); // nothing plugged in
    EXPECT_EQ(usb->hSdk, -1);
    EXPECT_EQ(theApp.FindOpenUsbHandle(), -1);

    // A USB record that holds a handle lends it to the next open of a USB block.
    usb->hSdk = 17;
    ConnectionInfo info = DefaultConnectionInfo();
    info.nLinkType = kLinkUsb;
    info.nFamily = kFamilyTalonis;
    theApp.SetCurrentConnection(info);
    EXPECT_EQ(theApp.FindOpenUsbHandle(), 17);
    EXPECT_EQ(theApp.OpenCurrentConnection(), 1);
    EXPECT_EQ(theApp.m_hSdk, 17);
    // Both copies of the handle have to go, since either could be reused; only then does the open
    // depend on the empty bus and return 0.
    usb->hSdk = -1;
    theApp.m_hSdk = -1;
    EXPECT_EQ(theApp.OpenCurrentConnection(), 0);
    // The backend is a local object, so it is unregistered before it goes out of scope.
    SetUsbBackend(nullptr);
}

} // namespace
