// The reader's LED and buzzer tab against the module simulator: the packed defaults, the 90 event
// calls and the save (and only the save when nothing changed), a port that fails to read, and a
// write that the reader refuses midway.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/MQLed.h"

using namespace devconfigtest;
using portavia::sim::SimIoState;

namespace {

constexpr uint8_t kLedSave = 2;
constexpr uint8_t kLedSetOutputEvent = 74;
constexpr uint8_t kLedEventList = 76;

int MQLedAssigned(const CMQReaderConfig::LedBuzzerEvents& port) {
    return static_cast<int>(
        std::count_if(port.events.begin(), port.events.end(), [](const auto& e) { return e.bAssigned; }));
}

TEST(MQLedDefaults, PackedTableUnpacksToThePartsValues) {
    const auto& packed = MQLedDefaults();
    ASSERT_EQ(packed.size(), 90u);
    // Green "Enroll Wait Finger": off 500 << 16 | on 500, repeat 0, code 20.
    EXPECT_EQ(packed[0].timing, 500u << 16 | 500u);
    EXPECT_EQ(packed[0].event, 20u);
    // Buzzer "Enroll Fail": 64 / 64 / 3, code 24.
    EXPECT_EQ(packed[60 + 3].timing, 64u << 16 | 64u);
    EXPECT_EQ(packed[60 + 3].event, 3u << 8 | 24u);
    // "Enroll Processing" keeps green and red on for 65535 ms with repeat 0.
    for (size_t port : {0u, 1u}) {
        EXPECT_EQ(MQUnpackEvent(packed[port * 30 + 1]), (OutputEventEntry{1, 0, 65535, 0, 0})) << port;
    }
    EXPECT_EQ(MQUnpackEvent(packed[60 + 1]), OutputEventEntry{});
    EXPECT_EQ(MQUnpackEvent({3u << 16 | 7u, 9u << 16 | 2u << 8 | 88u}), (OutputEventEntry{1, 9, 7, 3, 2}));
}

class MQLedTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(MQLedTest, DefaultsThenApplySendNinetyEventsAndASaveAndNothingChangedSendsOnlyTheSave) {
    auto a = AddLine(GetParam(), 3);
    ASSERT_TRUE(Connect(a.record));
    CMQLedTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    ASSERT_EQ(tab.OnDefaults(), 1);
    // The defaults are the tab's until "적용" (the cache keeps what the reader holds).
    const auto& ledBuzzer = tab.Ports();
    EXPECT_EQ(MQLedAssigned(ledBuzzer[0]), 15);
    EXPECT_EQ(MQLedAssigned(ledBuzzer[1]), 15);
    EXPECT_EQ(MQLedAssigned(ledBuzzer[2]), 17);
    for (int row = 20; row < 30; ++row) {
        if (row == 22 || row == 23 || row == 24 || row == 25) {
            continue;
        }
        for (int port = 0; port < 3; ++port) {
            EXPECT_EQ(ledBuzzer[static_cast<size_t>(port)].events[static_cast<size_t>(row)].bAssigned, 0)
                << row << "/" << port;
        }
    }

    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(MQCount(*a.sim, kLedSetOutputEvent), 90);
    EXPECT_EQ(MQCommands(*a.sim).back(), kLedSave);
    a.io->With(3, [](SimIoState& s) {
        // Buzzer "Detect Wiegand": 87 | 2 << 8, 16 << 16 | 64.
        EXPECT_EQ((s.events.at({5, 87})), (std::pair<int32_t, int32_t>{87 | 2 << 8, 16 << 16 | 64}));
        EXPECT_EQ(s.events.count({3, 100}), 0u);
    });

    // The SDK holds every assignment now: a second apply sends the save alone.
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(MQCommands(*a.sim), std::vector<uint8_t>{kLedSave});
}

TEST_P(MQLedTest, AFailingBuzzerReadLeavesTheTabUnloaded) {
    auto a = AddLine(GetParam(), 4);
    ASSERT_TRUE(Connect(a.record));
    CMQLedTab tab;
    RefuseNth(*a.sim, kLedEventList, 3);
    EXPECT_EQ(tab.Refresh(), 0);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("장치[ID:4]에서 설정값을 읽는데 실패하였습니다"));
    EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->bLedBuzzerLoaded, 0);
    // The next refresh reads all three ports again.
    StopRefusing(*a.sim);
    a.sim->ClearRequests();
    EXPECT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(MQCount(*a.sim, kLedEventList), 3);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->bLedBuzzerLoaded, 1);
}

TEST_P(MQLedTest, AWriteRefusedMidwayKeepsTheEditsAndTheNextApplySendsTheRest) {
    auto a = AddLine(GetParam(), 5);
    ASSERT_TRUE(Connect(a.record));
    CMQLedTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    ASSERT_EQ(tab.OnDefaults(), 1);
    RefuseNth(*a.sim, kLedSetOutputEvent, 40);
    a.sim->ClearRequests();
    m_prompter.AnswerMessage(IDABORT);
    m_texts.Clear();
    EXPECT_EQ(tab.OnApply(), 0);
    EXPECT_EQ(m_prompter.asked.back().text, QStringLiteral("장치[ID:5]로 설정값 전송에 실패하였습니다"));
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("장치[ID:5]로 설정값 전송에 실패하였습니다"));
    EXPECT_EQ(MQCount(*a.sim, kLedSetOutputEvent), 40);
    EXPECT_EQ(SaveCount(*a.sim, 5), 0);
    // The first 39 (green rows 0-29, red rows 0-8) are on the reader; red row 9 is not.
    a.io->With(5, [](SimIoState& s) {
        EXPECT_EQ(s.events.count({4, 52}), 1u); // red "Identify Wait Finger", the 39th
        EXPECT_EQ(s.events.count({4, 53}), 0u); // red "Identify Processing", the 40th
    });
    EXPECT_EQ(MQLedAssigned(tab.Ports()[2]), 17) << "the tab keeps the edits";
    EXPECT_EQ(g_MQReaderConfigCache.FindById(5)->bLedBuzzerLoaded, 0)
        << "what the reader holds after a write stopped part-way counts as not read";

    StopRefusing(*a.sim);
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(MQCount(*a.sim, kLedSetOutputEvent), 51) << "the 40th onwards";
    EXPECT_EQ(SaveCount(*a.sim, 5), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, MQLedTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
