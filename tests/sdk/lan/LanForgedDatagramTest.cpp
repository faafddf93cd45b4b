// Forged datagrams on the LAN link: a peer on loopback that hears the PC's broadcasts as a device
// does and answers each with the datagram the PC waits for next, sent from the addressed device's
// own address; or one that keeps sending stray datagrams (short, markerless, a single byte,
// garbage, a flood) at the PC's socket from the devices' own addresses and a stranger's. Devices
// seal every datagram, so anything else is nobody's reply: the real devices' replies still arrive
// whatever comes first or in between, and a call that hears only forgeries fails as if nothing had
// answered, when its limit passes and not before.
#include "LanKeySdk.h"
#include "LanReference.h"

#include "common/HandleTable.h"
#include "guard/WriteGuard.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

using namespace portavia::test::lan;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanFaults;
using portavia::sim::LanPeerSimulator;

namespace forgery {

using Clock = std::chrono::steady_clock;

enum class Kind {
    PlainFirst,       // a plain answer to the request, before the device's
    PlainInterleaved, // plain answers between the device's datagrams (the request's comes late)
    PlainOnly,        // the devices keep silent: plain answers are all the PC hears
    WrongKey,         // every answer first, encrypted under a key that is not the devices'
    // Strays sent at the PC's socket all along, every few milliseconds, whatever the PC sends.
    Short,      // the start of a datagram: marker, terminal ID, flag 1, then nothing
    Markerless, // 982 bytes with the terminal ID in place and no start marker
    OneByte,    // a single byte
    Garbage,    // bytes of no form and of any length, some starting with the marker and the ID
    Flood,      // all of the above in turn, with hardly a pause, while the devices answer
    FloodOnly,  // as fast as they can go, while the devices keep silent: past every call's limit
};

bool DevicesAnswer(Kind kind) {
    return kind != Kind::PlainOnly && kind != Kind::FloodOnly;
}

bool Strays(Kind kind) {
    return kind >= Kind::Short;
}

constexpr int kDeviceDelayMs = 150;      // before each datagram a device sends
constexpr int kInterleavedDelayMs = 225; // between the first and the second device's search reply
constexpr uint32_t kForgedId = 77;       // the terminal a forged search reply names
constexpr uint32_t kAllDevices = 0xFFFFFFFFu;

Bytes ForgedHeader(uint8_t flags, uint32_t id, uint16_t sequence, uint16_t index, uint16_t count,
                   uint16_t command, uint16_t param, uint32_t word1, uint32_t word2) {
    return cat({Bytes{'{', '{', '<', '<'}, le32(id), Bytes{flags}, le16(sequence), Bytes{0}, le16(index),
                le16(count), le32(0), le16(command), le16(param), le32(word1), le32(word2)});
}

// A datagram without data: in the clear with flag 0, or under the given key with flag 1.
Bytes ForgedDatagram(Kind kind, const RefKey& wrongKey, uint32_t id, uint16_t sequence, uint16_t count,
                     uint16_t command, uint16_t param, uint32_t word1 = 0, uint32_t word2 = 0) {
    if (kind == Kind::WrongKey) {
        return refDatagram(wrongKey, ForgedHeader(1, id, sequence, 0, count, command, param, word1, word2));
    }
    const Bytes header = ForgedHeader(0, id, sequence, 0, count, command, param, word1, word2);
    Bytes out = cat({header, le32(byteSum(header)), Bytes{'>', '>', '}', '}'}});
    out.resize(982, 0);
    return out;
}

int BoundSocket(const char* address, uint16_t port, bool reuse) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (reuse) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ipv4(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Hears the PC's broadcasts at the LAN port (beside the simulated devices) and answers each, from
// `from`, as the device would: a request with its reply, a data datagram with its acknowledgement
// (and the last one with the final reply too), an acknowledgement of the PC with the next datagram.
class Forger {
  public:
    Forger(Kind kind, const RefKey& key, uint16_t port, const char* broadcast, const char* from,
           uint16_t pcPort)
        : m_kind(kind), m_key(key), m_pcPort(pcPort) {
        m_wrongKey = key;
        m_wrongKey.key[0] ^= 0x5A; // same layout, another key
        m_listen = BoundSocket(broadcast, port, true);
        m_send = BoundSocket(from, 0, false);
        if (Strays(kind)) {
            for (const StraySource& source : kStraySources) {
                m_straySends.push_back(BoundSocket(source.address, 0, false));
            }
            // A flood with nobody answering comes from two senders at once, faster than one
            // receiver takes datagrams in: there is always one waiting when a call's limit passes.
            const int senders = kind == Kind::FloodOnly ? 2 : 1;
            for (int i = 0; i < senders; ++i) {
                m_threads.emplace_back([this, i] { SendStrays(static_cast<uint32_t>(i)); });
            }
        } else {
            m_threads.emplace_back([this] { Run(); });
        }
    }
    ~Forger() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        close(m_listen);
        close(m_send);
        for (int fd : m_straySends) {
            close(fd);
        }
    }
    Forger(const Forger&) = delete;
    Forger& operator=(const Forger&) = delete;

    bool Ready() const {
        return m_listen >= 0 && m_send >= 0 &&
               std::find(m_straySends.begin(), m_straySends.end(), -1) == m_straySends.end();
    }
    int Sent() const { return m_sent; }

  private:
    // Where strays come from, and the terminal ID they name in the clear.
    struct StraySource {
        const char* address;
        uint32_t id;
    };
    static constexpr StraySource kStraySources[] = {
        {"127.0.0.5", 30}, // the link-local device's own address
        {"127.0.0.6", 31}, // the ordinary device's own address
        {"127.0.0.9", 30}, // a stranger naming the link-local device
    };
    static constexpr int kStrayFloodLimitS = 12; // a flood stops by itself after this long

    Bytes Stray(Kind kind, uint32_t id, uint32_t n) const {
        switch (kind) {
        case Kind::Short:
            return cat({Bytes{'{', '{', '<', '<'}, le32(id), Bytes{1}, Bytes(27, 0)}); // 36 bytes
        case Kind::Markerless: {
            Bytes b = cat({Bytes{'{', '{', '<', '-'}, le32(id), Bytes{1}});
            b.resize(982, static_cast<uint8_t>(n));
            return b;
        }
        case Kind::OneByte:
            return Bytes{static_cast<uint8_t>(n)};
        case Kind::Garbage: {
            uint32_t x = n * 2654435761u + 12345;
            auto next = [&x] {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                return x;
            };
            Bytes b(n % 3 == 0 ? 982 : 1 + next() % 1500);
            for (uint8_t& byte : b) {
                byte = static_cast<uint8_t>(next());
            }
            if (n % 2 == 0 && b.size() >= 9) {
                const Bytes head = cat({Bytes{'{', '{', '<', '<'}, le32(id), Bytes{1}});
                std::copy(head.begin(), head.end(), b.begin());
            }
            return b;
        }
        default: // the floods: every kind in turn
            return Stray(static_cast<Kind>(static_cast<int>(Kind::Short) + n % 4), id, n / 4);
        }
    }

    // Strays at the PC's socket from every source in turn until stopped: a few milliseconds apart,
    // a tenth of a millisecond apart in a flood, and back to back in a flood with no device
    // answering.
    void SendStrays(uint32_t first) {
        sockaddr_in pc{};
        pc.sin_family = AF_INET;
        pc.sin_port = htons(m_pcPort);
        pc.sin_addr.s_addr = ipv4("127.0.0.1");
        const Clock::time_point end = Clock::now() + std::chrono::seconds(kStrayFloodLimitS);
        for (uint32_t n = first; !m_stop && Clock::now() < end; ++n) {
            const size_t source = n % std::size(kStraySources);
            const Bytes bytes = Stray(m_kind, kStraySources[source].id, n);
            sendto(m_straySends[source], bytes.data(), bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&pc), sizeof pc);
            ++m_sent;
            if (m_kind == Kind::Flood) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            } else if (m_kind != Kind::FloodOnly) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    struct Pending {
        Clock::time_point due;
        Bytes bytes;
        sockaddr_in to;
    };

    void Run() {
        std::vector<Pending> pending;
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->due <= now) {
                    sendto(m_send, it->bytes.data(), it->bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
                    ++m_sent;
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) {
                continue;
            }
            Bytes raw(4096);
            sockaddr_in pc{};
            socklen_t length = sizeof pc;
            const ssize_t n =
                recvfrom(m_listen, raw.data(), raw.size(), 0, reinterpret_cast<sockaddr*>(&pc), &length);
            if (n != 982) {
                continue;
            }
            raw.resize(982);
            Answer(refPlainHeader(m_key, raw), pc, pending);
        }
    }

    void Answer(const Bytes& h, const sockaddr_in& pc, std::vector<Pending>& pending) const {
        auto u16 = [&](size_t at) { return static_cast<uint16_t>(h[at] | h[at + 1] << 8); };
        auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
        const uint32_t id = u32(4);
        const uint16_t sequence = u16(9);
        const uint16_t index = u16(12);
        const uint16_t count = u16(14);
        const uint32_t length = u32(16);
        const uint16_t command = u16(20);
        const bool request = sequence == 0;
        if (m_kind == Kind::PlainFirst && !request) {
            return;
        }
        const int delay = m_kind == Kind::PlainInterleaved && request ? kInterleavedDelayMs : 0;
        auto queue = [&](Bytes bytes) {
            pending.push_back({Clock::now() + std::chrono::milliseconds(delay), std::move(bytes), pc});
        };
        const uint16_t next = static_cast<uint16_t>(sequence + 1);
        if (request && command == 1184) {
            // One reply that announces two entries, naming a terminal nobody has.
            queue(ForgedDatagram(m_kind, m_wrongKey, kForgedId, next, 2, command, 0, kForgedId, 1));
        } else if (length > 0) {
            queue(ForgedDatagram(m_kind, m_wrongKey, id, next, 1, command, 1));
            if (index + 1 >= count) {
                queue(ForgedDatagram(m_kind, m_wrongKey, id, static_cast<uint16_t>(sequence + 2), 1, command,
                                     0));
            }
        } else {
            // A request's reply, or after the PC's acknowledgement the reply's "next" datagram.
            queue(ForgedDatagram(m_kind, m_wrongKey, id, next, 1, command, 0));
        }
    }

    Kind m_kind;
    RefKey m_key;
    RefKey m_wrongKey;
    uint16_t m_pcPort = 0;
    int m_listen = -1;
    int m_send = -1;
    std::vector<int> m_straySends;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::vector<std::thread> m_threads;
};

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 7));
    }
    return b;
}

struct Case {
    const char* name;
    Kind kind;
};

class LanForgedDatagramTest : public ::testing::TestWithParam<Case> {
  protected:
    // The SDK's own calls write values of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed_;
    void SetUp() override {
        m_key = testLanKey();
        m_sim = StartSdkWithLanKey(m_key);
        // Terminal 30 stands for a reader at 169.254.10.1; terminal 31 is an ordinary device.
        LanDeviceConfig linkLocal;
        linkLocal.terminalId = 30;
        linkLocal.address = kDeviceAddress;
        linkLocal.linkLocal = true;
        linkLocal.blocks[81] = Pattern(2000, 7); // three datagrams
        m_sim->addDevice(linkLocal);
        LanDeviceConfig other;
        other.terminalId = 31;
        other.deviceType = 0;
        other.address = "127.0.0.6";
        other.blocks[82] = Pattern(2000, 19);
        m_sim->addDevice(other);
        SetLanPort(m_sim->start());
        SetLanBroadcastAddress(ipv4("127.255.255.255"));
        ASSERT_EQ(TQ_OpenInternalUDP(&m_handle), 0);
        if (GetParam().kind == Kind::FloodOnly) {
            // A receive queue deep enough that the flood never lets it run dry (as root; elsewhere
            // the system's cap): a call that waited for a quiet moment would wait out the flood.
            int deep = 64 << 20;
            setsockopt(GetHandleRecord(m_handle)->fd, SOL_SOCKET, SO_RCVBUFFORCE, &deep, sizeof deep);
        }
        LanFaults faults;
        faults.replyDelayMs = kDeviceDelayMs; // a forgery that is sent at once comes first
        faults.silent = !DevicesAnswer(GetParam().kind);
        m_sim->setFaults(30, faults);
        m_sim->setFaults(31, faults);
    }
    void TearDown() override {
        if (m_handle >= 0) {
            TQ_CloseInternalUDP(m_handle);
        }
        m_sim.reset();
        ResetLanSettings();
    }

    std::unique_ptr<Forger> StartForger() {
        sockaddr_in pc{};
        socklen_t length = sizeof pc;
        getsockname(GetHandleRecord(m_handle)->fd, reinterpret_cast<sockaddr*>(&pc), &length);
        auto forger = std::make_unique<Forger>(GetParam().kind, m_key, m_sim->port(), "127.255.255.255",
                                               kDeviceAddress, ntohs(pc.sin_port));
        EXPECT_TRUE(forger->Ready());
        m_callStart = Clock::now();
        return forger;
    }

    // A call that heard nothing but forgeries waited out its limit, and no longer: the forgeries
    // neither ended it early nor held it past the limit (with room for a busy machine).
    void ExpectWaitedOutTheLimit() const {
        if (DevicesAnswer(GetParam().kind)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - m_callStart).count();
        EXPECT_GE(seconds, 2.9);
        EXPECT_LT(seconds, 3.0 + 2.0);
    }

    static constexpr const char* kDeviceAddress = "127.0.0.5";
    RefKey m_key;
    std::unique_ptr<LanPeerSimulator> m_sim;
    int m_handle = -1;
    Clock::time_point m_callStart;
};

TEST_P(LanForgedDatagramTest, OnlyTheDevicesRepliesCount) {
    const bool devicesAnswer = DevicesAnswer(GetParam().kind);
    const uint32_t linkLocal = ipv4("169.254.10.1");

    {
        SCOPED_TRACE("search");
        auto forger = StartForger();
        int count = -1;
        uint32_t ids[TQ_LAN_SEARCH_MAX] = {}, types[TQ_LAN_SEARCH_MAX] = {},
                 addresses[TQ_LAN_SEARCH_MAX] = {};
        EXPECT_EQ(TQ_SearchDeviceInLAN(m_handle, &count, ids, types, addresses), 0);
        ExpectWaitedOutTheLimit();
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> found;
        for (int i = 0; i < count; ++i) {
            found[ids[i]] = {types[i], addresses[i]};
        }
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> expected;
        if (devicesAnswer) {
            expected[30] = {1, ipv4(kDeviceAddress)};
            expected[31] = {0, ipv4("127.0.0.6")};
        }
        EXPECT_EQ(found, expected);
        EXPECT_GT(forger->Sent(), 0);
    }
    {
        SCOPED_TRACE("configuration read");
        auto forger = StartForger();
        Bytes out(2000, 0xCC);
        uint32_t size = 2000;
        const int rc = TQ_ReadConfigUDP(m_handle, linkLocal, 30, 81, &size, out.data());
        ExpectWaitedOutTheLimit();
        if (devicesAnswer) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(size, 2000u);
            EXPECT_EQ(out, Pattern(2000, 7));
        } else {
            EXPECT_EQ(rc, TQ_ERR_RECEIVE_TIMEOUT);
            EXPECT_EQ(size, 2000u);
            EXPECT_EQ(out, Bytes(2000, 0xCC));
        }
        EXPECT_GT(forger->Sent(), 0);
    }
    {
        SCOPED_TRACE("configuration write");
        auto forger = StartForger();
        const Bytes block = Pattern(2000, 41); // three datagrams
        const int rc = TQ_WriteConfigUDP(m_handle, linkLocal, 30, 80, 2000, block.data());
        ExpectWaitedOutTheLimit();
        if (devicesAnswer) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(m_sim->block(30, 80), block);
        } else {
            EXPECT_EQ(rc, TQ_ERR_RECEIVE_TIMEOUT);
            EXPECT_FALSE(m_sim->block(30, 80).has_value());
        }
        EXPECT_GT(forger->Sent(), 0);
    }
    {
        SCOPED_TRACE("reset");
        auto forger = StartForger();
        EXPECT_EQ(TQ_ResetUDP(m_handle, kAllDevices, 30), devicesAnswer ? 0 : TQ_ERR_RECEIVE_TIMEOUT);
        ExpectWaitedOutTheLimit();
        EXPECT_EQ(m_sim->resetCount(30), devicesAnswer ? 1 : 0);
        EXPECT_EQ(m_sim->resetCount(31), 0);
    }
    {
        SCOPED_TRACE("firmware");
        auto forger = StartForger();
        const Bytes image = Pattern(2000, 90);
        const int rc = TQ_UpgradeFirmwareUDP(m_handle, kAllDevices, 30, 2000, image.data());
        ExpectWaitedOutTheLimit();
        if (devicesAnswer) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(m_sim->firmware(30), image);
        } else {
            EXPECT_EQ(rc, TQ_ERR_RECEIVE_TIMEOUT);
            EXPECT_TRUE(m_sim->firmware(30).empty());
        }
        EXPECT_GT(forger->Sent(), 0);
    }
    // Unicast: a device is heard only from its own address, which the strays come from too (the
    // answering forger hears only broadcasts and keeps out of these).
    const uint32_t ordinary = ipv4("127.0.0.6");
    {
        SCOPED_TRACE("unicast read");
        auto forger = StartForger();
        Bytes out(2000, 0xCC);
        uint32_t size = 2000;
        const int rc = TQ_ReadConfigUDP(m_handle, ordinary, 31, 82, &size, out.data());
        ExpectWaitedOutTheLimit();
        if (devicesAnswer) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, Pattern(2000, 19));
        } else {
            EXPECT_EQ(rc, TQ_ERR_RECEIVE_TIMEOUT);
            EXPECT_EQ(out, Bytes(2000, 0xCC));
        }
    }
    {
        SCOPED_TRACE("unicast write");
        auto forger = StartForger();
        const Bytes block = Pattern(2000, 53); // three datagrams, each acknowledged
        const int rc = TQ_WriteConfigUDP(m_handle, ordinary, 31, 83, 2000, block.data());
        ExpectWaitedOutTheLimit();
        if (devicesAnswer) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(m_sim->block(31, 83), block);
        } else {
            EXPECT_EQ(rc, TQ_ERR_RECEIVE_TIMEOUT);
            EXPECT_FALSE(m_sim->block(31, 83).has_value());
        }
    }
    {
        SCOPED_TRACE("unicast reset");
        auto forger = StartForger();
        EXPECT_EQ(TQ_ResetUDP(m_handle, ordinary, 31), devicesAnswer ? 0 : TQ_ERR_RECEIVE_TIMEOUT);
        ExpectWaitedOutTheLimit();
        EXPECT_EQ(m_sim->resetCount(31), devicesAnswer ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Forgeries, LanForgedDatagramTest,
                         ::testing::Values(Case{"PlainFirst", Kind::PlainFirst},
                                           Case{"PlainInterleaved", Kind::PlainInterleaved},
                                           Case{"PlainOnly", Kind::PlainOnly},
                                           Case{"WrongKey", Kind::WrongKey}, Case{"Short", Kind::Short},
                                           Case{"Markerless", Kind::Markerless},
                                           Case{"OneByte", Kind::OneByte}, Case{"Garbage", Kind::Garbage},
                                           Case{"Flood", Kind::Flood}, Case{"FloodOnly", Kind::FloodOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace forgery
