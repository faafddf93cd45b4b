// The device session: the user-interface side and a background worker share the current-device state
// through DeviceIoLock. Every reading must come from the intended device, and the user-interface side's
// current device must survive the worker's sessions.
#include "ConnectionTestSupport.h"

#include "core/app/DeviceSession.h"
#include "core/guard/SessionGuard.h"
#include "tests/common/DeviceLockProbe.h"
#include "module/ModuleSim.h"
#include "terminal/TerminalControlCommands.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace conntest;
using portavia::sim::ModuleSim;
using portavia::sim::TerminalSimulator;

namespace {

constexpr int kRounds = 12;
constexpr uint32_t kTerminalA = 1;
constexpr uint32_t kTerminalB = 2;
constexpr uint32_t kReaderC = 7;
constexpr uint32_t kReaderD = 8;
constexpr uint32_t kClockA = 1000000;
constexpr uint32_t kClockB = 2000000000;
constexpr int64_t kReaderCOffset = -100LL * 86400; // reader C runs 100 days behind
constexpr int64_t kTwoDays = 2 * 86400;

void SetTerminalClock(TerminalSimulator& sim, uint32_t id, uint32_t seconds) {
    sim.with(id, [seconds](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::TerminalControlState>().setClock(seconds);
        return 0;
    });
}

bool Near(int64_t value, int64_t expected, int64_t slack) {
    return value >= expected - slack && value <= expected + slack;
}

using DeviceSession = ConnectionFixture;

TEST_F(DeviceSession, ReadingsBelongToTheIntendedDeviceAndTheForegroundKeepsItsDevice) {
    SetSleeper(nullptr); // the SDK and the simulators run in real time here
    TerminalSimulator simA(SimConfigWithSdkKeys());
    TerminalSimulator simB(SimConfigWithSdkKeys());
    simA.addTerminal(kTerminalA);
    simB.addTerminal(kTerminalB);
    SetTerminalClock(simA, kTerminalA, kClockA);
    SetTerminalClock(simB, kTerminalB, kClockB);
    auto readerC = ModuleSim::CreateTcp(false);
    auto readerD = ModuleSim::CreateTcp(false);
    readerC->AddModule(kReaderC, true);
    readerD->AddModule(kReaderD, true);
    readerC->With([](auto& modules, auto&) {
        modules.front().clockOffset = kReaderCOffset;
        return 0;
    });

    CDeviceRecord* a = AddDevice(kTerminalA, kFamilyTalonis, kLinkTcp);
    a->nIPPort = simA.listenTcp();
    CDeviceRecord* b = AddDevice(kTerminalB, kFamilyTalonis, kLinkTcp);
    b->nIPPort = simB.listenTcp();
    CDeviceRecord* c = AddDevice(kReaderC, kFamilyModuleReader, kLinkTcp);
    c->nIPPort = readerC->Port();
    CDeviceRecord* d = AddDevice(kReaderD, kFamilyModuleReader, kLinkTcp);
    d->nIPPort = readerD->Port();

    std::atomic<int> workerFailures{0};
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            CDeviceSession session(CDeviceSession::Background);
            if (round % 2 == 0) {
                uint32_t seconds = 0;
                if (theApp.ConnectDevice(b) != kConnectOk || TQ_GetTime(theApp.m_hSdk, &seconds) != 0 ||
                    !Near(seconds, kClockB, 600)) {
                    ++workerFailures;
                }
            } else if (theApp.ConnectDevice(d) != kConnectOk || theApp.ProbeCurrentDevice() != kConnectOk) {
                ++workerFailures; // moves the module link to reader D
            }
        }
    });

    const int64_t expectedC = static_cast<int64_t>(std::time(nullptr)) + kReaderCOffset;
    for (int round = 0; round < kRounds; ++round) {
        {
            CDeviceSession session;
            ASSERT_EQ(theApp.ConnectDevice(a), kConnectOk);
            uint32_t seconds = 0;
            ASSERT_EQ(TQ_GetTime(theApp.m_hSdk, &seconds), 0);
            EXPECT_TRUE(Near(seconds, kClockA, 600)) << seconds;
        }
        std::this_thread::yield();
        {
            CDeviceSession session;
            EXPECT_EQ(theApp.m_Connection->nDeviceID, kTerminalA);
            EXPECT_EQ(theApp.m_hSdk, a->hSdk);
            ASSERT_EQ(theApp.ConnectDevice(c), kConnectOk);
            int64_t time = 0;
            ASSERT_EQ(MQ_GetTime(&time), 0);
            EXPECT_TRUE(Near(time, expectedC, kTwoDays)) << time;
        }
        std::this_thread::yield();
        {
            // No new connect: a worker that moved the module link gives it back first.
            CDeviceSession session;
            EXPECT_EQ(theApp.m_Connection->nDeviceID, kReaderC);
            int64_t time = 0;
            ASSERT_EQ(MQ_GetTime(&time), 0);
            EXPECT_TRUE(Near(time, expectedC, kTwoDays)) << time;
        }
    }
    worker.join();
    EXPECT_EQ(workerFailures.load(), 0);

    // Every frame each simulator received was addressed to its own device.
    for (const auto& [sim, id] : {std::pair{&simA, kTerminalA}, std::pair{&simB, kTerminalB}}) {
        const auto frames = sim->frames();
        EXPECT_FALSE(frames.empty());
        for (const auto& frame : frames) {
            EXPECT_EQ(frame.header.terminalId, id);
        }
    }
    for (const auto& [sim, id] : {std::pair{readerC.get(), kReaderC}, std::pair{readerD.get(), kReaderD}}) {
        const auto requests = sim->Requests();
        EXPECT_FALSE(requests.empty());
        for (const auto& request : requests) {
            EXPECT_EQ(request.moduleId, id);
        }
    }
}

TEST_F(DeviceSession, ABackgroundSessionRestoresTheStateAndForgetsAHandleItClosed) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    sim.addTerminal(kTerminalA);
    sim.addTerminal(kTerminalB);
    const uint16_t port = sim.listenTcp();
    CDeviceRecord* a = AddDevice(kTerminalA, kFamilyTalonis, kLinkTcp);
    a->nIPPort = port;
    CDeviceRecord* b = AddDevice(kTerminalB, kFamilyTalonis, kLinkTcp);
    b->nIPPort = port;
    int handleA = -1;
    {
        const CDeviceSession command;
        ASSERT_EQ(theApp.ConnectDevice(a), kConnectOk);
        handleA = theApp.m_hSdk;
    }
    {
        CDeviceSession session(CDeviceSession::Background);
        ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk);
        EXPECT_EQ(theApp.m_Connection->nDeviceID, kTerminalB);
    }
    {
        const CDeviceSession check;
        EXPECT_EQ(theApp.m_Connection->nDeviceID, kTerminalA);
        EXPECT_EQ(theApp.m_hSdk, handleA);
        EXPECT_EQ(theApp.m_bConnected, 1);
        EXPECT_EQ(theApp.CurrentDeviceRecord(), a);
    }
    {
        // The worker closes terminal A's handle: the restored state must not keep the number.
        CDeviceSession session(CDeviceSession::Background);
        theApp.CloseDeviceHandle(a);
        ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk);
    }
    const CDeviceSession check;
    EXPECT_EQ(theApp.m_Connection->nDeviceID, kTerminalA);
    EXPECT_EQ(theApp.m_hSdk, -1);
    EXPECT_EQ(theApp.m_bConnected, 0);
    EXPECT_EQ(theApp.ConnectDevice(a), kConnectOk);
}

bool LockFreeForOthers() {
    return DeviceLockFreeForOthers(std::chrono::seconds(1));
}

TEST_F(DeviceSession, AQuestionLetsGoTheForegroundSessionsOnlyAndTakesThemAgain) {
    // Two foreground sessions, one inside the other: both are let go while the question waits and both
    // are held again afterwards (each ends as it would have).
    {
        CDeviceSession outer;
        CDeviceSession inner;
        bool freeWhileAsking = false;
        EXPECT_EQ(AskWithSessionsLetGo([&] {
                      freeWhileAsking = LockFreeForOthers();
                      EXPECT_FALSE(CDeviceSession::HeldByThisThread());
                      return 7;
                  }),
                  7);
        EXPECT_TRUE(freeWhileAsking);
        EXPECT_TRUE(CDeviceSession::HeldByThisThread());
        EXPECT_FALSE(LockFreeForOthers());
    }
    EXPECT_FALSE(CDeviceSession::HeldByThisThread());
    EXPECT_TRUE(LockFreeForOthers());

    // A background session is kept: it restores the window's device when it ends.
    {
        CDeviceSession background(CDeviceSession::Background);
        bool freeWhileAsking = true;
        AskWithSessionsLetGo([&] {
            freeWhileAsking = LockFreeForOthers();
            return 0;
        });
        EXPECT_FALSE(freeWhileAsking);
    }
    // Without a session the question is simply asked.
    EXPECT_EQ(AskWithSessionsLetGo([] { return 3; }), 3);
    EXPECT_TRUE(LockFreeForOthers());
}

// The members that name the link's addressed device are the session holder's: every read or write
// of them by a thread without a session is reported with the member's name, whichever thread holds
// one meanwhile; inside a session (a background one's putting back included) nothing is.
TEST_F(DeviceSession, TheLinksDeviceIsReadAndWrittenOnlyInsideASession) {
    TakeOutsideSessionReports();
    const struct {
        const char* member;
        std::function<void()> access;
    } cases[] = {
        {"m_Connection", [] { (void)theApp.m_Connection->nDeviceID; }},
        {"m_Connection",
         [] {
             const ConnectionInfo copy = theApp.m_Connection;
             (void)copy;
         }},
        {"m_Connection", [] { theApp.m_Connection = DefaultConnectionInfo(); }},
        {"m_hSdk", [] { (void)(theApp.m_hSdk == -1); }},
        {"m_hSdk", [] { theApp.m_hSdk = -1; }},
        {"m_bConnected", [] { (void)(theApp.m_bConnected != 0); }},
        {"m_nCurrentRecordID", [] { (void)theApp.CurrentDeviceRecord(); }},
        {"m_Connection", [] { (void)theApp.IsCurrentTalonis(); }},
        {"m_strMountPoint", [] { (void)theApp.m_strMountPoint->isEmpty(); }},
        {"m_strMountPoint", [] { theApp.m_strMountPoint->clear(); }},
        {"m_bSlowLink", [] { (void)(theApp.m_bSlowLink != 0); }},
        {"m_nModuleType", [] { (void)(theApp.m_nModuleType == -1); }},
        {"m_nModuleVersion", [] { (void)(theApp.m_nModuleVersion >= 6); }},
        {"m_nSensorType", [] { (void)(theApp.m_nSensorType == -1); }},
        {"m_nFirmwareVersion", [] { (void)(theApp.m_nFirmwareVersion == 0); }},
        {"m_nFirmwareBuild", [] { (void)(theApp.m_nFirmwareBuild == 0); }},
        {"m_nSerialNumber", [] { (void)(theApp.m_nSerialNumber == 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        c.access();
        std::vector<std::string> reports = TakeOutsideSessionReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports.front().rfind(c.member, 0), 0u) << reports.front();
        {
            CDeviceSession session;
            c.access();
        }
        {
            CDeviceSession session(CDeviceSession::Background);
            c.access();
        }
        EXPECT_TRUE(TakeOutsideSessionReports().empty());
        // Another thread's session is not this thread's.
        CDeviceSession held;
        std::thread other(c.access);
        other.join();
        EXPECT_EQ(TakeOutsideSessionReports().size(), 1u);
    }
}

} // namespace
