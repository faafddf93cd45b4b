// An in-memory transport for SDK tests: it records what the SDK sends, hands out scripted reply
// bytes, counts purges and closes, and can fail or cut transfers short.
//
//     #include "../support/FakeTransport.h"   (from a folder beside support/)
//     TQ_InitSDK();
//     FakeTransport fake;                  // uninstalls nothing; free handles it still holds on exit
//     FakeTransport::Install(TQ_HANDLE_TCP); // after every TQ_InitSDK: routes type 0 to the fakes
//     int h = fake.Open(TQ_HANDLE_TCP);      // a real table handle whose transport is `fake`
//     fake.QueueReceive({0x7b, 0x7b, ...});  // bytes the next receives return
//     ... run the code under test on h ...
//     EXPECT_EQ(fake.Sent(), expectedBytes);
//
// The time-out-for-size formula of the type stays the built-in one. Several fakes may be
// installed for the same type at once: each handle's record points at its own fake.
#ifndef PORTAVIA_TESTS_FAKE_TRANSPORT_H
#define PORTAVIA_TESTS_FAKE_TRANSPORT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class FakeTransport {
  public:
    FakeTransport() = default;
    ~FakeTransport();
    FakeTransport(const FakeTransport&) = delete;
    FakeTransport& operator=(const FakeTransport&) = delete;

    // Routes the receive, send, purge and close operations of the type to the fakes.
    static void Install(int type);
    // The fake behind an open handle, or nullptr.
    static FakeTransport* ForHandle(int handle);

    // Allocates a handle of the type bound to this fake (-100 when all handles are taken), as a
    // transport's open call would. baudRate is stored for the serial types.
    int Open(int type, int baudRate = 115200);

    // Bytes for the following receives, in order.
    void QueueReceive(const std::vector<uint8_t>& bytes);
    // The next n receives fail with -1.
    void FailReceives(int n);
    // The next n sends fail with -1.
    void FailSends(int n);
    // Largest number of bytes one send accepts (a short write), or -1 for no limit.
    void SetSendLimit(int bytes);

    // Every byte sent, in order, and each send call's bytes on its own.
    std::vector<uint8_t> Sent() const;
    std::vector<std::vector<uint8_t>> SentChunks() const;
    // Names of the calls in order: "receive", "send", "purge-input", "purge-output", "close".
    std::vector<std::string> Calls() const;
    int CountCalls(const std::string& name) const;
    // The time-out of each receive and send call, in order.
    std::vector<int> Timeouts() const;
    void ClearRecord();

  private:
    static int Receive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
    static int Send(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
    static int PurgeInput(int handle);
    static int PurgeOutput(int handle);
    static int Close(int handle);

    mutable std::mutex mutex_;
    std::vector<uint8_t> incoming_;
    size_t incomingPos_ = 0;
    std::vector<uint8_t> sent_;
    std::vector<std::vector<uint8_t>> sentChunks_;
    std::vector<std::string> calls_;
    std::vector<int> timeouts_;
    std::vector<int> handles_;
    int failReceives_ = 0;
    int failSends_ = 0;
    int sendLimit_ = -1;
};

#endif
