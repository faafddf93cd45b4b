// The USB transport through a fake backend whose one terminal is a simulator on a socketpair.
#include "PacketTestSupport.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "transport/Transports.h"
#include "transport/UsbBackend.h"

#include <poll.h>
#include <sys/socket.h>

#include <map>

using namespace portavia::test;
using portavia::sim::Faults;
using portavia::sim::TerminalSimulator;

namespace {

// Logs each backend call as text, so tests can compare the exact order of operations, and carries
// bulk data over a socket to the simulator. Handles are numbered in the order of opening: after a
// reopen the device is "#1", which shows whether the SDK still uses the old one.
class FakeUsb final : public UsbBackend {
  public:
    std::vector<UsbDeviceInfo> bus;
    std::vector<std::string> calls;
    int line = -1; // the terminal's end of the socketpair

    bool Init() override {
        calls.push_back("init");
        return true;
    }
    std::vector<UsbDeviceInfo> Enumerate() override {
        calls.push_back("enumerate");
        return bus;
    }
    void* Open(int index) override {
        calls.push_back("open " + std::to_string(index));
        // The int is there for its address, which serves as the device handle. Entries stay after
        // Close, so an address is not reused and a number keeps its meaning; the unique_ptr keeps
        // the address fixed when the vector grows.
        opened_.push_back(std::make_unique<int>(index));
        return opened_.back().get();
    }
    bool SetConfiguration(void* d, int value) override {
        calls.push_back("configure " + name(d) + " " + std::to_string(value));
        return true;
    }
    bool ClaimInterface(void* d, int number) override {
        calls.push_back("claim " + name(d) + " " + std::to_string(number));
        return true;
    }
    void ReleaseInterface(void* d, int) override { calls.push_back("release " + name(d)); }
    int BulkTransfer(void* d, uint8_t endpoint, uint8_t* data, uint32_t length, int timeoutMs) override {
        calls.push_back((endpoint == kTerminalBulkIn ? "in " : "out ") + name(d));
        if (endpoint == kTerminalBulkOut) {
            // MSG_NOSIGNAL turns a closed far end into an error return; a plain send would raise
            // SIGPIPE and end the test program.
            return static_cast<int>(::send(line, data, length, MSG_NOSIGNAL));
        }
        uint32_t got = 0;
        // A stream may deliver a packet in pieces, so this gathers until length is reached, the
        // line closes, or no byte comes for timeoutMs. A partial read returns its count, and -1
        // means that nothing came.
        while (got < length) {
            pollfd p{line, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            const ssize_t n = ::recv(line, data + got, length - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<uint32_t>(n);
        }
        return got > 0 ? static_cast<int>(got) : -1;
    }
    void Reset(void* d) override { calls.push_back("reset " + name(d)); }
    void Close(void* d) override { calls.push_back("close " + name(d)); }
    // Logged but not slept, so the 1000 ms pause after a reset costs the tests no time.
    void Pause(int ms) override { calls.push_back("pause " + std::to_string(ms)); }

  private:
    // "#n": the n-th device handle opened.
    std::string name(void* d) const {
        for (size_t i = 0; i < opened_.size(); ++i) {
            if (opened_[i].get() == d) {
                return "#" + std::to_string(i);
            }
        }
        return "?";
    }
    std::vector<std::unique_ptr<int>> opened_;
};

// Its configuration is unreadable, just like the stuck terminal's further down. It must still be
// left alone, because vendor and product are not the terminal's.
const UsbDeviceInfo kMouse{.index = 0, .vendor = 0x046D, .product = 0xC077, .configReadable = false};
// These numbers reappear in the expected calls: index 1 in "open 1", configuration 1 and interface
// 0 in "configure #0 1" and "claim #0 0". Index is the device's own, not its place in bus: a bus
// with just this entry still gives "open 1".
const UsbDeviceInfo kTerminal{.index = 1,
                              .vendor = 0x049F,
                              .product = 0x505A,
                              .configReadable = true,
                              .configValue = 1,
                              .interfaceNumber = 0};

struct UsbLink : ::testing::Test {
    FakeUsb usb;
    TerminalSimulator sim{TestSimConfig()};

    void SetUp() override {
        StartSdk();
        // The SDK keeps using this pointer, so it has to be set before a test opens USB, and
        // TearDown takes it back before the fixture's fake is destroyed.
        SetUsbBackend(&usb);
        sim.addTerminal(1);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // One end of the pair is the fake's, the other the simulator's, so what BulkTransfer sends
        // reaches the terminal as its input.
        usb.line = pair[0];
        sim.serveStream(pair[1]);
    }
    void TearDown() override {
        SetUsbBackend(nullptr);
        ::close(usb.line);
    }
};

TEST_F(UsbLink, OpensTheTerminalAndLeavesOtherDevicesAlone) {
    usb.bus = {kMouse, kTerminal};
    int h = -1;
    ASSERT_EQ(TQ_OpenUSB(&h), TQ_OK);
    // Comparing the full list also shows what did not happen: the mouse, index 0, was never
    // opened.
    EXPECT_EQ(usb.calls,
              (std::vector<std::string>{"init", "enumerate", "open 1", "configure #0 1", "claim #0 0"}));
    TQ_SetDeviceID(h, 1, 1);
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_OK);
    EXPECT_EQ(TQ_CloseUSB(h), TQ_OK);
    EXPECT_EQ(usb.calls.back(), "close #0");
}

TEST_F(UsbLink, ShortReadResetsPausesAndReopens) {
    usb.bus = {kTerminal};
    int h = -1;
    ASSERT_EQ(TQ_OpenUSB(&h), TQ_OK);
    TQ_SetDeviceID(h, 1, 0);
    TQ_SetDefaultTimeout(h, 300);
    // No transfer since the open: a purge does nothing.
    EXPECT_EQ(UsbResetAndReopen(h), 0);
    EXPECT_EQ(std::count(usb.calls.begin(), usb.calls.end(), "reset #0"), 0);

    sim.setFaults(Faults{.truncateAfter = 20});
    // Drops the calls of the open, so the list below holds just the failed exchange and the
    // recovery.
    usb.calls.clear();
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_ERR_RECEIVE_TIMEOUT);
    // 20 of 40 bytes came, so the read is short and the device is reset, closed and, after the
    // pause, looked up and opened afresh. The caller gets the time-out error but keeps h, which
    // now stands for device #1.
    EXPECT_EQ(usb.calls, (std::vector<std::string>{"out #0", "in #0", "reset #0", "close #0", "pause 1000",
                                                   "enumerate", "open 1", "configure #1 1", "claim #1 0"}));

    // The next exchange goes to the reopened device.
    sim.setFaults(Faults{});
    usb.calls.clear();
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_OK);
    EXPECT_EQ(usb.calls, (std::vector<std::string>{"out #1", "in #1"}));
    EXPECT_EQ(TQ_CloseUSB(h), TQ_OK);
}

TEST_F(UsbLink, TerminalWithUnreadableDescriptorIsResetAndNotOpened) {
    UsbDeviceInfo stuck = kTerminal;
    stuck.configReadable = false;
    usb.bus = {kMouse, stuck};
    int h = -1;
    EXPECT_EQ(TQ_OpenUSB(&h), TQ_ERR_USB);
    // The terminal is opened just to be reset. Neither configure nor claim follows, and after the
    // pause there is no second enumerate: the open fails, and trying again is up to the caller.
    EXPECT_EQ(usb.calls, (std::vector<std::string>{"init", "enumerate", "open 1", "reset #0", "close #0",
                                                   "pause 1000"}));
    EXPECT_EQ(GetHandleRecord(0), nullptr);

    usb.bus = {kMouse};
    EXPECT_EQ(TQ_OpenUSB(&h), TQ_ERR_USB);
    EXPECT_EQ(GetHandleRecord(0), nullptr);
}

TEST_F(UsbLink, CloseAfterUnplugStillFreesTheHandle) {
    usb.bus = {kTerminal};
    int h = -1;
    ASSERT_EQ(TQ_OpenUSB(&h), TQ_OK);
    // The device disappears from the bus while the handle is open. Closing must not depend on
    // finding it there, or the handle would stay taken.
    usb.bus.clear();
    // A close of the wrong kind is refused and must not free the handle, since the USB close after
    // it still has to succeed.
    EXPECT_EQ(TQ_CloseSocket(h), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_CloseUSB(h), TQ_OK);
    EXPECT_EQ(GetHandleRecord(h), nullptr);
    EXPECT_EQ(TQ_CloseUSB(h), TQ_ERR_INVALID_HANDLE);
}

} // namespace
