// Modules that never finish a reply: every call ends within the link's time-out (plus a margin for
// a busy machine) with a failure status, on TCP and on a serial line.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModuleSim.h"
#include "module/ModuleStatus.h"
#include "mq_test_support.h"

using namespace mqtest;
using portavia::sim::ModuleContext;
using portavia::sim::ModuleFaults;
using portavia::sim::ModuleSim;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimeoutMs = 400; // the fixture's command time-out
constexpr int kMarginMs = 700;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class MqMisbehavingModule : public MqFixture {
  protected:
    // A line of each kind with one plain module, the SDK connected to it.
    std::unique_ptr<ModuleSim> Connect(bool tcp) {
        auto sim = tcp ? ModuleSim::CreateTcp(false) : ModuleSim::CreatePty(115200, false);
        EXPECT_TRUE(sim);
        sim->AddModule(1, false);
        if (tcp) {
            EXPECT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
        } else {
            EXPECT_EQ(MQ_InitCommPort(sim->SlavePath().c_str(), 115200, 0), 0);
        }
        return sim;
    }

    // Runs call on both lines while the faults hold: it must fail and end in time.
    void ExpectBounded(const ModuleFaults& faults, const std::function<int()>& call) {
        for (bool tcp : {true, false}) {
            SCOPED_TRACE(tcp ? "TCP" : "serial");
            auto sim = Connect(tcp);
            ASSERT_EQ(MQ_Reset(), 0);
            sim->With([&](auto&, auto& f) { f = faults; });
            const auto start = Clock::now();
            EXPECT_NE(call(), 0);
            EXPECT_LT(MsSince(start), kTimeoutMs + kMarginMs);
            mq::ResetLink(); // hangs up, which ends an endless reply
            MQ_SetGenericCommandTimeout(kTimeoutMs);
        }
    }
};

TEST_F(MqMisbehavingModule, DrippedReplyEndsAtTheTimeOut) {
    ExpectBounded(ModuleFaults{.byteIntervalMs = 100}, [] { return MQ_Reset(); }); // 13 bytes: 1.3 s
}

TEST_F(MqMisbehavingModule, EndlessNoiseEndsAtTheTimeOut) {
    ModuleFaults faults;
    faults.endlessNoise = true;
    ExpectBounded(faults, [] { return MQ_Reset(); });
    faults.byteIntervalMs = 20;
    ExpectBounded(faults, [] { return MQ_Reset(); });
}

TEST_F(MqMisbehavingModule, GarbageInsideAReplyOrSilenceAfterItsHeaderFails) {
    ModuleFaults inside;
    inside.garbageInsideReply = {0x40, 0x0A, 0x41};
    ExpectBounded(inside, [] { return MQ_Reset(); });
    ModuleFaults cut;
    cut.silenceAfterBytes = 4;
    ExpectBounded(cut, [] { return MQ_Reset(); });
}

// A log read whose reply announces far more records than were asked for is refused at once: the
// wait for the data is never computed from the module's count.
TEST_F(MqMisbehavingModule, AnnouncedCountBeyondTheRequestIsRefused) {
    ModuleFaults faults;
    faults.announcedSize = 0x7FFFFFFF;
    for (bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "serial");
        auto sim = Connect(tcp);
        sim->SetHandler(61, [](ModuleContext& c) {
            c.Reply(0x61, 0, 2);
            c.WriteBytes(std::vector<uint8_t>(2 * sizeof(MQLogRecord) + 1, 0));
        });
        sim->With([&](auto&, auto& f) { f = faults; });
        std::vector<MQLogRecord> records(4);
        int count = -1;
        const auto start = Clock::now();
        EXPECT_EQ(MQ_ReadLog(0, 4, records.data(), &count), mq::kDataError);
        EXPECT_LT(MsSince(start), kTimeoutMs + kMarginMs);
        EXPECT_EQ(count, -1);
        mq::ResetLink();
        MQ_SetGenericCommandTimeout(kTimeoutMs);
    }
}

} // namespace
