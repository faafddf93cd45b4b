// The reader's inputs and outputs tab against the module simulator: the ports read into the tab,
// the event words written (worked out by hand from the SDK's packing), the defaults, the range
// check, and a reader whose input fails to read keeping its own values.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/MQIo.h"

using namespace devconfigtest;
using portavia::sim::SimIoState;

namespace {

constexpr uint8_t kIoGetInput = 72;
constexpr uint8_t kIoSetOutputEvent = 74;

class MQIoTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {
  protected:
    // An event as the reader holds it: param = code | repeat << 8 | delay << 16, size = off << 16 | on.
    static void PutEvent(portavia::sim::ModuleIoSim& io, uint16_t id, int output, int code, int delay,
                         int repeat, int on, int off) {
        io.With(id, [&](SimIoState& s) {
            s.events[{output, code}] = {code | repeat << 8 | delay << 16, off << 16 | on};
        });
    }
    static void PutInput(portavia::sim::ModuleIoSim& io, uint16_t id, int input, int function, int value) {
        io.With(id, [&](SimIoState& s) {
            s.inputFunction[static_cast<size_t>(input)] = function;
            s.inputValue[static_cast<size_t>(input)] = value;
        });
    }
};

TEST_P(MQIoTest, PortsAreReadIntoTheTabAndTheListsFollowTheEntries) {
    auto a = AddLine(GetParam(), 3);
    PutInput(*a.io, 3, 0, 48, 500);
    PutInput(*a.io, 3, 1, 99, 77); // a function the table does not know
    PutEvent(*a.io, 3, 0, 39, 5, 2, 300, 100);
    PutEvent(*a.io, 3, 0, 100, 0, 1, 1000, 0);
    PutEvent(*a.io, 3, 0, 200, 0, 1, 10, 0); // an event the table does not know
    ASSERT_TRUE(Connect(a.record));
    CMQIoTab tab;
    m_pauses.clear();
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(m_pauses, std::vector<int>{100});
    const auto& ports = g_MQReaderConfigCache.FindById(3)->outputPorts;
    EXPECT_EQ(ports[0].nFunction, 2);
    EXPECT_EQ(ports[0].nMinTime, 500);
    EXPECT_EQ(ports[1].nFunction, MQUnknownChoice(99)) << "an unknown function is kept as read";
    EXPECT_EQ(ports[1].nMinTime, 77);
    EXPECT_EQ(ports[2].events[2], (OutputEventEntry{1, 5, 300, 100, 2})); // Verify Success
    EXPECT_EQ(ports[2].events[12], (OutputEventEntry{1, 0, 1000, 0, 1})); // Tamper Switch On
    EXPECT_EQ(tab.Output(0).ListRows(true), (std::vector<int>{2, 12}));

    // Output 1 holds nothing: all 20 unassigned, the first selected, the edits off and 0.
    CMQOutputList& out1 = tab.Output(1);
    EXPECT_EQ(out1.ListRows(false).size(), 20u);
    EXPECT_EQ(out1.SelectionAfterFill(-1), 0);
    out1.SetCurrent(0);
    EXPECT_FALSE(out1.EditsEnabled());
    EXPECT_EQ(out1.Edits(), MQEventEdits{});

    // Assigning "Tamper Switch On" to output 1 gives it on 1000, repeat 1.
    tab.Assign(1, 12);
    EXPECT_EQ(out1.Current(), 12);
    EXPECT_TRUE(out1.EditsEnabled());
    EXPECT_EQ(out1.Edits(), (MQEventEdits{0, 1000, 0, 1}));
    EXPECT_EQ(g_MQReaderConfigCache.FindById(3)->outputPorts[3].events[12].bAssigned, 0)
        << "edits stay in the tab: the cache holds what the reader holds";

    // The list model shows the names by list row.
    CMQEventListModel assigned(&tab.Output(0), true);
    ASSERT_EQ(assigned.rowCount(), 2);
    EXPECT_EQ(assigned.data(assigned.index(1)).toString(), QStringLiteral("Tamper Switch On"));
    EXPECT_EQ(assigned.TableRow(0), 2);
    EXPECT_EQ(assigned.ListRow(12), 1);
    EXPECT_EQ(assigned.ListRow(3), -1);
}

TEST_P(MQIoTest, ApplySendsBothInputsAndTwentyRowsPerOutputThenSaves) {
    auto a = AddLine(GetParam(), 4);
    PutEvent(*a.io, 4, 0, 39, 5, 2, 300, 100);
    ASSERT_TRUE(Connect(a.record));
    CMQIoTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    // Verify Success cleared, Tamper Switch On assigned with delay 7, on 250, off 50, repeat 3.
    tab.Unassign(0, 2);
    tab.Assign(0, 12);
    MQIoControls controls;
    controls.function = {1, 10};
    controls.minTime = {10, 10000};
    controls.edits = {MQEventEdits{7, 250, 50, 3}, MQEventEdits{}};
    ASSERT_TRUE(tab.CommitEdits(controls));
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);

    std::map<std::pair<int, int>, std::pair<int32_t, int32_t>> sent; // (output, code) -> param, size
    int eventCalls = 0;
    for (const auto& r : a.sim->Requests()) {
        if (r.command == kIoSetOutputEvent) {
            ++eventCalls;
            sent[{r.flag, r.param & 0xFF}] = {r.param, r.size};
        }
    }
    EXPECT_EQ(eventCalls, 40);
    // 100 | 3 << 8 | 7 << 16 and 50 << 16 | 250.
    EXPECT_EQ((sent[{0, 100}]), (std::pair<int32_t, int32_t>{0x00070364, 0x003200FA}));
    // The cleared row goes as zeros: the code alone.
    EXPECT_EQ((sent[{0, 39}]), (std::pair<int32_t, int32_t>{39, 0}));
    EXPECT_EQ(MQCommands(*a.sim).back(), 2) << "the save ends the write";
    a.io->With(4, [](SimIoState& s) {
        EXPECT_EQ(s.inputFunction[0], 16);
        EXPECT_EQ(s.inputFunction[1], 105);
        EXPECT_EQ(s.inputValue[1], 10000);
        EXPECT_EQ(s.events.count({0, 39}), 0u);
        EXPECT_EQ(s.events.count({0, 100}), 1u);
    });

    // A minimum input time of 10001 is refused: nothing taken, nothing written.
    controls.minTime = {10, 10001};
    EXPECT_FALSE(tab.CommitEdits(controls));
    EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->outputPorts[1].nMinTime, 10000);
}

TEST_P(MQIoTest, DefaultsAssignTheControllerEventsOnlyUnderAController) {
    auto a = AddLine(GetParam(), 5);
    PutEvent(*a.io, 5, 0, 39, 5, 2, 300, 100);
    ASSERT_TRUE(Connect(a.record));
    CMQIoTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnDefaults(), 1);
    // The defaults are the tab's until "적용"; the cache keeps what the reader holds.
    EXPECT_EQ(g_MQReaderConfigCache.FindById(5)->outputPorts[2].events[2].bAssigned, 1);
    const auto& ports = tab.Ports();
    for (const ReaderPortConfig& port : ports) {
        EXPECT_EQ(
            std::count_if(port.events.begin(), port.events.end(), [](const auto& e) { return e.bAssigned; }),
            0);
    }
    EXPECT_EQ(ports[0].nFunction, 0);
    EXPECT_EQ(ports[0].nMinTime, 10);
    EXPECT_TRUE(a.sim->Requests().empty()) << "defaults write nothing";

    g_MQReaderConfigCache.FindById(5)->bHasParent = 30;
    ASSERT_EQ(tab.OnDefaults(), 1);
    EXPECT_EQ(tab.Output(0).ListRows(true).size(), 0u);
    std::vector<int> codes;
    for (int row : tab.Output(1).ListRows(true)) {
        codes.push_back(MQIoEventTable()[static_cast<size_t>(row)].code);
        EXPECT_EQ(tab.Output(1).Entry(row), (OutputEventEntry{1, 0, 100, 0, 1}));
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{39, 40, 55, 56, 98, 99, 100, 101}));
}

TEST_P(MQIoTest, AReaderWhoseInputFailsKeepsItsOwnValues) {
    auto a = AddLine(GetParam(), 6);
    auto b = AddLine(GetParam(), 7);
    PutInput(*a.io, 6, 1, 33, 250);
    PutEvent(*a.io, 6, 1, 40, 0, 1, 500, 0);
    PutInput(*b.io, 7, 1, 64, 30);
    ASSERT_TRUE(Connect(a.record));
    CMQIoTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(tab.Ports()[1].nFunction, 6);

    // Reader B holds values of its own from an earlier read; its input 1 now fails to read.
    g_MQReaderConfigCache.FindById(7)->outputPorts[1].nFunction = 3;
    g_MQReaderConfigCache.FindById(7)->outputPorts[1].nMinTime = 30;
    ASSERT_TRUE(Connect(b.record));
    RefuseNth(*b.sim, kIoGetInput, 2);
    m_texts.Clear();
    EXPECT_EQ(tab.Refresh(), 0);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("장치[ID:7]에서 설정값을 읽는데 실패하였습니다"));
    const CMQReaderConfig* element = g_MQReaderConfigCache.FindById(7);
    EXPECT_EQ(element->outputPorts[1].nFunction, 3) << "not reader A's function";
    EXPECT_EQ(element->outputPorts[1].nMinTime, 30);
    EXPECT_EQ(element->outputPorts[3].events[3].bAssigned, 0) << "not reader A's output event";
    EXPECT_EQ(element->bIoLoaded, 0) << "a tab read in part counts as not read: the next visit reads again";
    EXPECT_TRUE(tab.Form().ReadFailed());
    EXPECT_EQ(tab.Form().UnreadParts(), std::vector<int>{1}) << "only input 1 is not read";
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->outputPorts[1].nFunction, 6);
}

// "다른 장치에 적용" reads each target on its line before writing it: a target whose read fails is not
// written at all, and the failure is told as a failed write (the box, then the target's line).
TEST_P(MQIoTest, ATargetWhoseReadFailsIsNotWrittenAndItsLineSaysSo) {
    auto a = AddLine(GetParam(), 8);
    auto b = AddLine(GetParam(), 9);
    auto c = AddLine(GetParam(), 10);
    PutInput(*a.io, 8, 0, 48, 500);
    PutInput(*b.io, 9, 0, 64, 30);
    PutInput(*c.io, 10, 0, 64, 30);
    ASSERT_TRUE(Connect(a.record));
    CMQIoTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    RefuseNth(*b.sim, kIoGetInput, 1);
    m_prompter.AnswerMessage(IDIGNORE);
    m_prompter.asked.clear();
    ChooseDevices({9, 10});
    EXPECT_EQ(tab.OnApplyToOthers(), 1);
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_EQ(m_prompter.asked[0].text, QStringLiteral("장치[ID:9]로 설정값 전송에 실패하였습니다"));
    EXPECT_EQ(MQCount(*b.sim, kIoSetOutputEvent), 0) << "reader 9 was written without its read";
    EXPECT_EQ(SaveCount(*b.sim, 9), 0);
    b.io->With(9, [](SimIoState& s) { EXPECT_EQ(s.inputFunction[0], 64); });
    c.io->With(10, [](SimIoState& s) {
        EXPECT_EQ(s.inputFunction[0], 48);
        EXPECT_EQ(s.inputValue[0], 500);
    });
    ASSERT_EQ(tab.Results().size(), 2u);
    EXPECT_EQ(tab.Results()[0].kind, TargetLine::Ignored);
    EXPECT_FALSE(tab.Results()[0].detail.isEmpty());
    EXPECT_EQ(tab.Results()[1].kind, TargetLine::Written);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(9)->bIoLoaded.Link().serial, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, MQIoTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
