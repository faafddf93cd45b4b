/*
 * Exercises the table that hands out connection handles from 0 to 255, and the send, receive and
 * timeout calls that work through a handle. Fake transports stand in for the real ones, so a test
 * can queue bytes, force short or failed transfers and read back which transport calls were made.
 * A handle is opened, given its terminal id, encryption flag and timeouts, used and closed, after
 * which its entry serves a later open. The table and the transport operations are global, so each
 * test begins and ends with TQ_InitSDK, which empties the table and restores the built-in
 * operations.
 */
#include "common/HandleTable.h"
#include "../support/FakeTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

class HandleTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This has to come before the installs: a new start puts the built-in operations back and
        // would wipe out the fakes.
        TQ_InitSDK();
        for (int type : {TQ_HANDLE_TCP, TQ_HANDLE_UDP, TQ_HANDLE_RS232, TQ_HANDLE_USB, TQ_HANDLE_RS485,
                         TQ_HANDLE_SERVER})
            FakeTransport::Install(type);
    }
    // TearDown runs before the fixture's members are destroyed, so handles a test left open are
    // closed through a fake that still exists.
    void TearDown() override { TQ_InitSDK(); }

    FakeTransport fake;
};

TEST_F(HandleTableTest, OpensGiveTheLowestFreeHandleUntilTheTableIsFull) {
    for (int i = 0; i < TQ_MAX_HANDLES; ++i)
        ASSERT_EQ(fake.Open(TQ_HANDLE_TCP), i);
    // A full table is reported in two ways: the transport's open gives its own error code, while
    // AllocateHandle gives plain -1.
    EXPECT_EQ(fake.Open(TQ_HANDLE_TCP), TQ_ERR_NO_FREE_HANDLE);
    EXPECT_EQ(AllocateHandle(TQ_HANDLE_UDP), -1);

    // An entry in the middle is freed, so getting 17 back shows that the search finds the gap and
    // does not just count upwards.
    ASSERT_EQ(GetTransportOps(TQ_HANDLE_TCP).close(17), TQ_OK);
    EXPECT_EQ(GetHandleRecord(17), nullptr);
    EXPECT_EQ(fake.Open(TQ_HANDLE_TCP), 17);
    EXPECT_EQ(fake.Open(TQ_HANDLE_TCP), TQ_ERR_NO_FREE_HANDLE);
}

TEST_F(HandleTableTest, NewHandleGetsTheSettingsOfItsType) {
    struct Case {
        int type;
        int defaultTimeout;
    };
    for (const Case& c :
         {Case{TQ_HANDLE_TCP, 4000}, Case{TQ_HANDLE_UDP, 4000}, Case{TQ_HANDLE_RS232, 2000},
          Case{TQ_HANDLE_USB, 2000}, Case{TQ_HANDLE_RS485, 5000}, Case{TQ_HANDLE_SERVER, 6000}}) {
        SCOPED_TRACE(c.type);
        const int h = AllocateHandle(c.type);
        ASSERT_GE(h, 0);
        const TQHandleRecord* r = GetHandleRecord(h);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, c.type);
        EXPECT_TRUE(IsHandleOfType(h, c.type));
        // Compares with some type other than its own: 0, or 1 when the type under test is 0.
        EXPECT_FALSE(IsHandleOfType(h, c.type == 0 ? 1 : 0));
        EXPECT_EQ(r->terminalId, 0u);
        EXPECT_EQ(r->defaultTimeout, c.defaultTimeout);
        EXPECT_EQ(r->inputTimeout, 10000);
        EXPECT_FALSE(IsHandleEncrypted(h));
        // Frees the entry so that the next type lands in the same one. Its default timeout must
        // then replace the one left by the type before.
        FreeHandle(h);
    }
    EXPECT_EQ(AllocateHandle(-1), -1);
    EXPECT_EQ(AllocateHandle(7), -1);
}

TEST_F(HandleTableTest, UsbMemoryHandleKeepsTheEntrysOldDefaultTimeout) {
    // The TCP open and the setter leave 1234 in the entry, and freeing does not clear it. A
    // USB-memory handle gets no default timeout of its own, so the old number shows through. The
    // test relies on the lowest free entry being handed out again.
    const int h = AllocateHandle(TQ_HANDLE_TCP);
    ASSERT_EQ(TQ_SetDefaultTimeout(h, 1234), TQ_OK);
    FreeHandle(h);
    ASSERT_EQ(AllocateHandle(TQ_HANDLE_USB_MEMORY), h);
    EXPECT_EQ(GetHandleRecord(h)->defaultTimeout, 1234);
}

TEST_F(HandleTableTest, SettersRefuseBadAndFreeHandlesAndChangeNothing) {
    const int open = fake.Open(TQ_HANDLE_TCP);
    const int freed = fake.Open(TQ_HANDLE_TCP);
    ASSERT_EQ(GetTransportOps(TQ_HANDLE_TCP).close(freed), TQ_OK);

    // Three ways to be invalid: below the table, one past its last entry 255, and inside the table
    // but free.
    for (int h : {-1, 256, freed}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(TQ_SetTalonisID(h, 77), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_SetDeviceID(h, 77, 1), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_SetDefaultTimeout(h, 1), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_SetInputTimeout(h, 1), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(GetHandleRecord(h), nullptr);
        EXPECT_FALSE(IsHandleEncrypted(h));
    }
    EXPECT_EQ(GetHandleEncryptionFlag(freed), -1);
    // The handle that stayed open must still have its starting values, so a refused setter did not
    // write to a neighbour either.
    const TQHandleRecord* r = GetHandleRecord(open);
    EXPECT_EQ(r->terminalId, 0u);
    EXPECT_EQ(r->defaultTimeout, 4000);
    EXPECT_EQ(r->inputTimeout, 10000);

    // The free entry, opened again, shows none of the refused values.
    ASSERT_EQ(fake.Open(TQ_HANDLE_TCP), freed);
    r = GetHandleRecord(freed);
    EXPECT_EQ(r->terminalId, 0u);
    EXPECT_EQ(r->defaultTimeout, 4000);
    EXPECT_EQ(r->inputTimeout, 10000);
    EXPECT_FALSE(IsHandleEncrypted(freed));
}

TEST_F(HandleTableTest, SettersStoreTheirValues) {
    const int h = fake.Open(TQ_HANDLE_RS485);
    // The largest 32-bit id is stored whole, so no id value is reserved as a marker.
    EXPECT_EQ(TQ_SetTalonisID(h, 0xFFFFFFFFu), TQ_OK);
    EXPECT_EQ(GetHandleRecord(h)->terminalId, 0xFFFFFFFFu);
    EXPECT_EQ(TQ_SetDefaultTimeout(h, -5), TQ_OK); // stored unchecked
    EXPECT_EQ(TQ_SetInputTimeout(h, 30000), TQ_OK);
    EXPECT_EQ(GetHandleRecord(h)->defaultTimeout, -5);
    EXPECT_EQ(GetHandleRecord(h)->inputTimeout, 30000);
}

TEST_F(HandleTableTest, OnlyEncryptionFlagOneEncrypts) {
    struct Case {
        int flag;
        bool encrypted;
    };
    const int h = fake.Open(TQ_HANDLE_TCP);
    // The flag goes on, off and on again on one handle, so both changes are seen. Values other
    // than 1 are stored as given but do not encrypt.
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{0, false}, Case{-1, false}, Case{1, true}}) {
        SCOPED_TRACE(c.flag);
        // The id varies with the flag, from 999 for -1 to 1002 for 2, which shows that the id is
        // stored even when the flag does not turn encryption on.
        ASSERT_EQ(TQ_SetDeviceID(h, 1000 + c.flag, c.flag), TQ_OK);
        EXPECT_EQ(IsHandleEncrypted(h), c.encrypted);
        EXPECT_EQ(GetHandleEncryptionFlag(h), c.flag);
        EXPECT_EQ(GetHandleRecord(h)->terminalId, static_cast<uint32_t>(1000 + c.flag));
    }
}

TEST_F(HandleTableTest, ReopenedHandleStartsPlainWithTerminalIdZero) {
    const int h = fake.Open(TQ_HANDLE_UDP);
    ASSERT_EQ(TQ_SetDeviceID(h, 42, 1), TQ_OK);
    ASSERT_TRUE(IsHandleEncrypted(h));
    ASSERT_EQ(GetTransportOps(TQ_HANDLE_UDP).close(h), TQ_OK);
    // A different type takes over the same entry, so a leftover flag would encrypt the traffic of
    // an unrelated connection. The flag reads -1 afterwards, which differs from a 0 set by a
    // caller.
    ASSERT_EQ(fake.Open(TQ_HANDLE_TCP), h);
    EXPECT_FALSE(IsHandleEncrypted(h));
    EXPECT_EQ(GetHandleEncryptionFlag(h), -1);
    EXPECT_EQ(GetHandleRecord(h)->terminalId, 0u);
}

TEST_F(HandleTableTest, ReceiveOfLengthZeroNeverTouchesTheTransport) {
    const int h = fake.Open(TQ_HANDLE_TCP);
    uint8_t buffer[4];
    EXPECT_EQ(ReceiveOnHandle(h, buffer, 0, 100), 0);
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(HandleTableTest, ShortOrFailedTransfersRunBothPurges) {
    const int h = fake.Open(TQ_HANDLE_RS232);
    uint8_t buffer[8];

    // Eleven bytes serve two receives of 8: the first is complete and runs no purge, the second
    // finds the 3 that remain.
    fake.QueueReceive({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(ReceiveOnHandle(h, buffer, 8, 250), 8);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"receive"}));
    EXPECT_EQ(fake.Timeouts(), (std::vector<int>{250}));

    // Clears the recorded calls but not the queued bytes; the next receive still gets 9, 10 and
    // 11.
    fake.ClearRecord();
    EXPECT_EQ(ReceiveOnHandle(h, buffer, 8, 250), 3); // short: the result is still returned
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"receive", "purge-input", "purge-output"}));
    EXPECT_EQ(buffer[0], 9);

    fake.ClearRecord();
    // A failed receive gives -1 and not a count, yet cleans up just like a short one: input first,
    // then output.
    fake.FailReceives(1);
    EXPECT_EQ(ReceiveOnHandle(h, buffer, 8, 250), -1);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"receive", "purge-input", "purge-output"}));

    const uint8_t data[6] = {0x7b, 0x7b, 0x3c, 0x3c, 0, 1};
    fake.ClearRecord();
    EXPECT_EQ(SendOnHandle(h, data, 6, 300), 6);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"send"}));
    EXPECT_EQ(fake.Sent(), std::vector<uint8_t>(data, data + 6));

    fake.ClearRecord();
    // The transport takes 4 of the 6 bytes. The caller gets 4 back and has to compare it with the
    // length it asked for.
    fake.SetSendLimit(4);
    EXPECT_EQ(SendOnHandle(h, data, 6, 300), 4);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"send", "purge-input", "purge-output"}));

    fake.ClearRecord();
    fake.SetSendLimit(-1);
    fake.FailSends(1);
    EXPECT_EQ(SendOnHandle(h, data, 6, 300), -1);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"send", "purge-input", "purge-output"}));
}

TEST_F(HandleTableTest, TransfersOnInvalidHandlesFailWithoutTransport) {
    const int h = fake.Open(TQ_HANDLE_TCP);
    ASSERT_EQ(GetTransportOps(TQ_HANDLE_TCP).close(h), TQ_OK);
    fake.ClearRecord();
    uint8_t buffer[4] = {};
    // The closed handle is as invalid as the two numbers outside the table.
    for (int bad : {-1, 256, h}) {
        EXPECT_EQ(ReceiveOnHandle(bad, buffer, 4, 10), -1);
        // The handle is checked before the length: a zero-length receive gives 0 on an open handle
        // but -1 here.
        EXPECT_EQ(ReceiveOnHandle(bad, buffer, 0, 10), -1);
        EXPECT_EQ(SendOnHandle(bad, buffer, 4, 10), -1);
        EXPECT_EQ(GetTimeoutForSize(bad, 4096), -1);
    }
    EXPECT_TRUE(fake.Calls().empty());

    // The USB-memory virtual terminal has no byte transport.
    const int vt = AllocateHandle(TQ_HANDLE_USB_MEMORY);
    EXPECT_EQ(ReceiveOnHandle(vt, buffer, 4, 10), -1);
    EXPECT_EQ(SendOnHandle(vt, buffer, 4, 10), -1);
    EXPECT_EQ(GetTimeoutForSize(vt, 4096), -1);
}

TEST_F(HandleTableTest, TimeoutForSizeFollowsEachTransportsFormula) {
    struct Case {
        int type;
        int baud;
        uint32_t length;
        int expected;
    };
    // TCP and server fit 10000 + length x 1000 / 32768, which is 10125 for 4096 bytes; USB starts
    // from 4000 and UDP from 1000. The serial rows fit 4500 + length x 24000 / baud: 4500 + 853 =
    // 5353 at 115200 and 4500 + 10240 = 14740 at 9600. The large length needs a product wider than
    // 32 bits.
    const Case cases[] = {
        {TQ_HANDLE_TCP, 0, 4096, 10125},
        {TQ_HANDLE_USB, 0, 4096, 4125},
        {TQ_HANDLE_UDP, 0, 4096, 1125},
        {TQ_HANDLE_RS232, 115200, 4096, 5353},
        {TQ_HANDLE_RS485, 9600, 4096, 14740},
        {TQ_HANDLE_SERVER, 0, 4096, 10125},
        {TQ_HANDLE_TCP, 0, 0, 10000},
        {TQ_HANDLE_TCP, 0, 32767, 10999},           // rounds toward zero
        {TQ_HANDLE_TCP, 0, 0xFFFFFFFFu, 131081999}, // no overflow
        {TQ_HANDLE_RS232, 0, 4096, -1},             // no baud rate recorded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.baud << " " << c.length);
        const int h = fake.Open(c.type, c.baud);
        ASSERT_GE(h, 0);
        EXPECT_EQ(GetTimeoutForSize(h, c.length), c.expected);
        GetTransportOps(c.type).close(h);
    }
}

TEST_F(HandleTableTest, InitAgainClosesOpenHandlesThroughTheirTransport) {
    // A second fake owns one of the three handles, so the close counts show that each handle is
    // closed through its own transport: two for one fake and one for the other.
    FakeTransport other;
    const int a = fake.Open(TQ_HANDLE_TCP);
    const int b = other.Open(TQ_HANDLE_RS232);
    const int c = fake.Open(TQ_HANDLE_USB);
    TQ_SetDeviceID(a, 9, 1);

    EXPECT_EQ(TQ_InitSDK(), TQ_OK);

    EXPECT_EQ(fake.CountCalls("close"), 2);
    EXPECT_EQ(other.CountCalls("close"), 1);
    for (int h : {a, b, c}) {
        EXPECT_EQ(GetHandleRecord(h), nullptr);
        EXPECT_FALSE(IsHandleEncrypted(h));
    }
    // The fakes' operations are gone with the new start; the table starts again at 0.
    EXPECT_EQ(GetTransportOps(TQ_HANDLE_TCP).send, BuiltInTransportOps(TQ_HANDLE_TCP).send);
    EXPECT_EQ(AllocateHandle(TQ_HANDLE_TCP), 0);
}

TEST_F(HandleTableTest, ConcurrentOpensGetDistinctHandles) {
    constexpr int kThreads = 8;
    // Sized before the threads start and never resized while they run. Each thread touches just
    // its own inner vector, so the test needs no lock.
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) // 320 attempts for 256 entries
                got[t].push_back(AllocateHandle(TQ_HANDLE_TCP));
        });
    }
    for (auto& th : threads)
        th.join();
    // A multiset keeps duplicates, so the failed attempts can be counted: 320 - 256 = 64 of them.
    std::multiset<int> all;
    for (const auto& v : got)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.count(-1), 320u - 256u);
    // The set drops duplicates. With 256 successes, 256 distinct numbers from 0 to 255 mean that
    // no handle was given out twice.
    std::set<int> distinct(all.begin(), all.end());
    distinct.erase(-1);
    EXPECT_EQ(distinct.size(), 256u);
    EXPECT_EQ(*distinct.begin(), 0);
    EXPECT_EQ(*distinct.rbegin(), 255);

    // Each thread frees one of its handles and opens another, many times over: an open always
    // finds an entry (its own free left one), and no entry ends up with two owners.
    for (auto& v : got)
        v.erase(std::remove(v.begin(), v.end(), -1), v.end());
    threads.clear();
    // Threads count their failures in separate elements, and the main thread checks them after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& held = got[t];
            // A thread may have got no handle at all in the first part; the empty check keeps the
            // modulo below from dividing by zero.
            for (int round = 0; round < 300 && !held.empty(); ++round) {
                const size_t i = static_cast<size_t>(round) % held.size();
                FreeHandle(held[i]);
                // Another thread can take the freed entry first, so the new handle may have a
                // different number and has to be stored back.
                held[i] = AllocateHandle(TQ_HANDLE_UDP);
                if (held[i] < 0 || TQ_SetTalonisID(held[i], static_cast<uint32_t>(t)) != TQ_OK)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), kThreads);
    std::set<int> owned;
    for (const auto& v : got)
        owned.insert(v.begin(), v.end());
    // If two threads had ended up with the same handle, the set would hold fewer than 256. The
    // last allocation confirms that no entry was lost either: the table is full again.
    EXPECT_EQ(owned.size(), 256u);
    EXPECT_EQ(AllocateHandle(TQ_HANDLE_TCP), -1);
}

} // namespace
