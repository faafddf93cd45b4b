// The reader's deny-list tab against the module simulator: which readers have the list, reads on
// every refresh, add and delete at once on the reader (with the full, duplicate and rights rules),
// and the copy to other readers with one line per reader.
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/MQDenyList.h"

using namespace devconfigtest;

namespace {

// Drives a CMQDenyListTab against simulated readers and checks both ends: what the tab holds in
// Entries, and what the simulator stores or logged as requests. The parameterized cases follow one
// path: add a line, seed its stored list, connect, Refresh, then act. ClearRequests comes just
// before a measured step, so the counts belong to that step alone. Message answers are set before
// the action that opens the box.
constexpr uint8_t kDlAdd = 243;
constexpr uint8_t kDlDelete = 244;
constexpr uint8_t kDlGet = 245;
constexpr uint8_t kDlDeleteAll = 246;

// Reads the simulator's stored list rather than the tab's, and returns a copy, so a comparison
// cannot be satisfied by what the tab merely believes it sent.
std::vector<uint32_t> MQListOf(portavia::sim::ModuleRulesSim& rules, uint16_t id) {
    return rules.With([id](portavia::sim::ModuleRulesSim& r) { return r.State(id).blacklist; });
}

// Replaces the stored list without sending a command, so a test can set up states the tab would
// refuse to create or does not know of, such as 1023 entries or an ID added behind its back.
void MQSetList(portavia::sim::ModuleRulesSim& rules, uint16_t id, std::vector<uint32_t> ids) {
    rules.With([&](portavia::sim::ModuleRulesSim& r) { r.State(id).blacklist = ids; });
}

class MQDenyListTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST(MQDenyListAvailability, SmartReadersFromFirmwareSevenOnly) {
    struct Case {
        int type;
        char byte;
        bool has;
    };
    for (const Case& c : {Case{2, '7', true}, Case{2, '9', true}, Case{2, '6', false}, Case{3, '8', false},
                          Case{0, '8', false}}) {
        // The word is packed most significant byte first, and the digit under test sits in bits 8
        // to 15: '7' gives "017E", 0x30313745. The type must be 2 as well, so '8' does not help
        // types 3 and 0.
        EXPECT_EQ(MQHasDenyList(c.type, int('0') << 24 | int('1') << 16 | int(c.byte) << 8 | 'E'), c.has)
            << c.type << " " << c.byte;
    }
}

TEST_P(MQDenyListTest, TheListIsReadOnEveryRefreshAndReadersWithoutItAreDisabled) {
    auto a = AddLine(GetParam(), 3);
    MQSetList(*a.rules, 3, {11, 22, 33});
    ASSERT_TRUE(Connect(a.record));
    CMQDenyListTab tab;
    MQRecordingHost host;
    tab.SetHost(&host);
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(host.enabled.back(), 1);
    ASSERT_EQ(tab.Entries().Count(), 3);
    EXPECT_EQ(tab.Entries().At(2).value, 33u);
    a.sim->ClearRequests();
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(MQCount(*a.sim, kDlGet), 1) << "nothing cached";

    // A Pass, and a Smart whose firmware has '6' after the point: disabled, nothing read.
    auto pass = AddLine(GetParam(), 4, 3);
    auto old = AddLine(GetParam(), 5);
    // The identity has to be in place before Connect in the loop below, because connecting is what
    // loads it.
    SetModuleParam(*old.sim, 5, 110, MQIdentity('S', '6', 'E'));
    for (auto* line : {&pass, &old}) {
        ASSERT_TRUE(Connect(line->record));
        line->sim->ClearRequests();
        // The same tab object is used for both readers: Refresh works on whichever reader is
        // connected now, not on the one it first read.
        EXPECT_EQ(tab.Refresh(), 0);
        EXPECT_EQ(host.enabled.back(), 0);
        EXPECT_EQ(MQCount(*line->sim, kDlGet), 0);
    }
}

TEST_P(MQDenyListTest, AddDeleteAndDeleteAllChangeTheReaderAtOnce) {
    auto a = AddLine(GetParam(), 6);
    MQSetList(*a.rules, 6, {5, 6});
    ASSERT_TRUE(Connect(a.record));
    CMQDenyListTab tab;
    MQRecordingHost host;
    tab.SetHost(&host);
    ASSERT_EQ(tab.Refresh(), 1);

    // Add: sent, put in the list, not read again.
    a.sim->ClearRequests();
    tab.SetUserId(0); // ID 0 is allowed
    EXPECT_EQ(tab.OnAdd(), 1);
    EXPECT_EQ(MQCount(*a.sim, kDlAdd), 1);
    EXPECT_EQ(MQCount(*a.sim, kDlGet), 0);
    EXPECT_EQ(tab.Entries().Count(), 3);
    EXPECT_EQ(MQListOf(*a.rules, 6), (std::vector<uint32_t>{5, 6, 0}));

    // A duplicate: 4535, nothing sent.
    a.sim->ClearRequests();
    tab.SetUserId(6);
    m_prompter.AnswerMessage(IDOK);
    // Earlier boxes are dropped so that Messages() can be compared with exactly one text.
    m_prompter.asked.clear();
    EXPECT_EQ(tab.OnAdd(), 0);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(4535)});
    EXPECT_TRUE(a.sim->Requests().empty());

    // A reader whose count disagrees with the tab's list: the list is read again.
    MQSetList(*a.rules, 6, {5, 6, 0, 90});
    a.sim->ClearRequests();
    tab.SetUserId(7);
    // The reader now holds five IDs (5, 6, 0, 90 and 7), while the tab's three plus the new one
    // make four. That mismatch forces the single read, which also brings in 90.
    EXPECT_EQ(tab.OnAdd(), 1);
    EXPECT_EQ(MQCount(*a.sim, kDlGet), 1);
    EXPECT_EQ(tab.Entries().Count(), 5);

    // Delete: user ID 0 does nothing; another is deleted and the list read again.
    a.sim->ClearRequests();
    // ID 0 is in the list since the first add, yet OnDelete treats it as nothing chosen and stops
    // before sending.
    tab.SetUserId(0);
    EXPECT_EQ(tab.OnDelete(), 0);
    EXPECT_TRUE(a.sim->Requests().empty());
    // Row 1 of {5, 6, 0, 90, 7} is ID 6; the click copies it into the user ID and turns Delete on.
    tab.OnListClick(1);
    EXPECT_EQ(tab.UserId(), 6u);
    EXPECT_TRUE(tab.DeleteEnabled());
    EXPECT_EQ(tab.OnDelete(), 1);
    EXPECT_EQ(MQCount(*a.sim, kDlDelete), 1);
    EXPECT_EQ(MQCount(*a.sim, kDlGet), 1);
    EXPECT_EQ(tab.Entries().Count(), 4);
    // Reading the list again drops the selection, so a second delete needs a new click.
    EXPECT_FALSE(tab.DeleteEnabled());

    // Delete all: No ends, Yes empties and reads again.
    a.sim->ClearRequests();
    m_prompter.AnswerMessage(IDNO);
    m_prompter.asked.clear();
    // The confirmation comes before any command, so answering No leaves the reader as it was.
    EXPECT_EQ(tab.OnDeleteAll(), 0);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(4536)});
    EXPECT_EQ(MQCount(*a.sim, kDlDeleteAll), 0);
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(tab.OnDeleteAll(), 1);
    EXPECT_TRUE(MQListOf(*a.rules, 6).empty());
    EXPECT_EQ(tab.Entries().Count(), 0);

    // A failed add: the box 4512, the list as it was.
    RefuseNth(*a.sim, kDlAdd, 1);
    tab.SetUserId(9);
    m_prompter.AnswerMessage(IDOK);
    m_prompter.asked.clear();
    EXPECT_EQ(tab.OnAdd(), 0);
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{QStringLiteral("장치[ID:6]로 설정값 전송에 실패하였습니다")});
    EXPECT_EQ(tab.Entries().Count(), 0);
}

TEST_P(MQDenyListTest, AFullListRefusesTheNextIdWith4534) {
    auto a = AddLine(GetParam(), 7);
    // The IDs run from 1000 to 2021, so the 5 added later is no duplicate and only the full list
    // can refuse it.
    std::vector<uint32_t> full(1022);
    for (size_t i = 0; i < full.size(); ++i) {
        full[i] = static_cast<uint32_t>(1000 + i);
    }
    MQSetList(*a.rules, 7, full);
    ASSERT_TRUE(Connect(a.record));
    CMQDenyListTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(tab.Entries().Remaining(), 0);
    a.sim->ClearRequests();
    tab.SetUserId(5);
    m_prompter.AnswerMessage(IDOK);
    m_prompter.asked.clear();
    EXPECT_EQ(tab.OnAdd(), 0);
    EXPECT_EQ(m_prompter.Messages(),
              QStringList{QStringLiteral("인증 제한은  1022개까지만 입력할 수 있습니다.")});
    EXPECT_TRUE(a.sim->Requests().empty());
}

TEST_P(MQDenyListTest, AListLongerThanTheReadersIsAFailedRead) {
    auto a = AddLine(GetParam(), 9);
    // One entry past the 1022 limit. The read is rejected as a whole: the tab ends up empty and
    // disabled, not cut to the first 1022.
    MQSetList(*a.rules, 9, std::vector<uint32_t>(1023, 4));
    ASSERT_TRUE(Connect(a.record));
    CMQDenyListTab tab;
    MQRecordingHost host;
    tab.SetHost(&host);
    EXPECT_EQ(tab.Refresh(), 0);
    EXPECT_EQ(host.enabled.back(), 0);
    EXPECT_EQ(tab.Entries().Count(), 0);
    EXPECT_TRUE(m_texts.texts.contains(QStringLiteral("장치[ID:9]에서 설정값을 읽는데 실패하였습니다")));
}

TEST_P(MQDenyListTest, WithoutTheManageRightNothingChangesTheReader) {
    auto a = AddLine(GetParam(), 8);
    MQSetList(*a.rules, 8, {1, 2});
    ASSERT_TRUE(Connect(a.record));
    CMQDenyListTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    // Only the manage bit is cleared, and only after the Refresh, so the refusals below come from
    // the right being checked when each action runs.
    theApp.m_nManageAuthority = 0xFFFF & ~kManageDevicesRight;
    bool asked = false;
    DevConfigHooks().selectDevices = [&] {
        asked = true;
        return 1;
    };
    a.sim->ClearRequests();
    // 3 is a new ID and 1 is a listed one, so both actions would be valid if the right were held.
    tab.SetUserId(3);
    EXPECT_EQ(tab.OnAdd(), 0);
    tab.SetUserId(1);
    EXPECT_EQ(tab.OnDelete(), 0);
    EXPECT_EQ(tab.OnDeleteAll(), 0);
    EXPECT_EQ(tab.OnApplyToOthers(), 0);
    // The right is checked before the device chooser opens.
    EXPECT_FALSE(asked);
    EXPECT_TRUE(a.sim->Requests().empty());
    EXPECT_EQ(MQListOf(*a.rules, 8), (std::vector<uint32_t>{1, 2}));
}

TEST_P(MQDenyListTest, ACopyThatFailsAfterTheDeleteAllSaysSoInItsLine) {
    auto a = AddLine(GetParam(), 10);
    auto b = AddLine(GetParam(), 11);
    auto c = AddLine(GetParam(), 12);
    auto d = AddLine(GetParam(), 13);
    MQSetList(*a.rules, 10, {101, 102, 103});
    MQSetList(*c.rules, 12, {7, 8});
    MQSetList(*d.rules, 13, {9});
    // A device of another family; it is chosen below only to get the NotTarget line.
    Add(20, 1, kFamilyTalonis, 7);
    ASSERT_TRUE(Connect(a.record));
    CMQDenyListTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    // Reader 12 takes the first ID, then refuses the second.
    RefuseNth(*c.sim, kDlAdd, 2);
    // The order chosen here is the order of the visits and of the result lines.
    ChooseDevices({11, 12, 13, 20});
    m_texts.Clear();
    EXPECT_EQ(tab.OnApplyToOthers(), 0);
    EXPECT_EQ(MQListOf(*b.rules, 11), (std::vector<uint32_t>{101, 102, 103}));
    // The copy empties the target and then adds ID by ID, with no rollback: 7 and 8 are gone and
    // only 101 arrived before 102 was refused.
    EXPECT_EQ(MQListOf(*c.rules, 12), (std::vector<uint32_t>{101}));
    EXPECT_EQ(MQListOf(*d.rules, 13), (std::vector<uint32_t>{9})) << "not visited after the failure";
    EXPECT_TRUE(m_texts.texts.contains(QStringLiteral("장치[ID:12]로 설정값 전송에 실패하였습니다")));
    EXPECT_TRUE(m_prompter.asked.empty()) << "no box";
    ASSERT_EQ(tab.Results().size(), 4u);
    EXPECT_EQ(tab.Results()[0].kind, TargetLine::Written);
    EXPECT_EQ(tab.Results()[1].kind, TargetLine::Aborted);
    EXPECT_TRUE(tab.Results()[1].detail.startsWith(QStringLiteral("목록 비움, ID 1/3개 기록")))
        << tab.Results()[1].detail.toStdString();
    EXPECT_EQ(tab.Results()[2].kind, TargetLine::NotVisited);
    EXPECT_EQ(tab.Results()[3].kind, TargetLine::NotTarget);
    ASSERT_EQ(m_results.size(), 1);
    // The copy connects to other readers on its way, so the tab's own reader must be current again
    // at the end, even after a failure.
    EXPECT_EQ(CurrentDeviceId(), 10u);
}

// Runs each TEST_P once over Tcp and once over Pty; the generator puts the line's name in the test
// name.
INSTANTIATE_TEST_SUITE_P(Lines, MQDenyListTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
