// A module reader's tab writes over what the reader holds now, whatever became of the line its values
// were read over. Each row shows a reader's tab, then a reader on another line (the program closes
// the first line for it), then the first reader again: its fault row has the reader take other
// values meanwhile (restarted with other values, the simulator's knob), its control row not. 적용
// with no edit leaves the reader holding exactly its own values, one edit changes only that value.
// The reader's values are those of every tab: input 1, parameters 136 and 98, the Wiegand input and
// output, options and fail ID, an event of I/O output 0, a green and a red LED event, and the card layout.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/MQIo.h"
#include "devconfig/MQLed.h"
#include "devconfig/MQSmartCard.h"
#include "devconfig/MQSystem.h"
#include "devconfig/MQTabRules.h"
#include "devconfig/MQWiegand.h"
#include "devconfig/MQWiegandFile.h"

using namespace devconfigtest;
using portavia::sim::SimIoState;

namespace {

enum class LineTab { Io, System, Wiegand, Led, SmartCard, IoEvent };

struct LineRow {
    const char* name;
    LineTab tab;
    bool restarted; // the reader took other values while the other line was shown
};

// What the reader holds of each tab; the restart gives it the second set.
struct HeldValues {
    int32_t function0, function, minTime, param136, param98;
    int32_t ioWord, options, failId;
    MQOutputEventValues output0;    // delay, repeat, on, off of the first I/O event on output 0
    MQOutputEventValues green, red; // delay, repeat, on, off of the first LED event of outputs 3 and 4
    std::array<uint8_t, 7> layout;  // size (low, high), header, template 1, template 2
};
const HeldValues kBefore{.function0 = 48,
                         .function = 48,
                         .minTime = 77,
                         .param136 = '7',
                         .param98 = '9',
                         .ioWord = 34 << 16 | 2,
                         .options = 2,
                         .failId = 1111,
                         .output0 = {200, 2, 1500, 500},
                         .green = {5, 1, 700, 300},
                         .red = {0, 2, 400, 100},
                         .layout = {0x5E, 0x01, 4, 5, 22, 34, 22}};
// Input 0's function, input 1, the parameters, the Wiegand output, the fail ID, the output 0 event's delay,
// repeat and off time, the green event's delay, the red event's repeat and the template areas change; the
// Wiegand input stays on, as the smart-card mode asks.
const HeldValues kRestarted{.function0 = 16,
                            .function = 16,
                            .minTime = 55,
                            .param136 = '2',
                            .param98 = '5',
                            .ioWord = 34 << 16 | 8 << 8 | 3,
                            .options = 3,
                            .failId = 2222,
                            .output0 = {300, 4, 1500, 800},
                            .green = {9, 1, 700, 300},
                            .red = {0, 3, 400, 100},
                            .layout = {0x5E, 0x01, 8, 9, 22, 40, 22}};

class LinkReadModuleTable : public MQTabFixture, public ::testing::WithParamInterface<LineRow> {
  protected:
    static constexpr uint16_t kShown = 3;
    static constexpr uint16_t kOther = 4;
    static constexpr int kGreen = kMQLedFirstOutput;
    static constexpr int kRed = kMQLedFirstOutput + 1;
    static int LedCode() { return MQLedEventTable()[0].code; }
    static int IoCode() { return MQIoEventTable()[0].code; }
    // An event as the reader keeps it: code | repeat << 8 | delay << 16, on | off << 16.
    static std::pair<int32_t, int32_t> Wire(int code, const MQOutputEventValues& v) {
        return {int32_t(uint32_t(code) | uint32_t(v.value1) << 8 | uint32_t(v.value0) << 16),
                int32_t(uint32_t(v.value2) | uint32_t(v.value3) << 16)};
    }

    // The reader's values set (with the simulator's lock held).
    static void Put(MQLineUnderTest& line, const HeldValues& v) {
        SimIoState& s = line.io->State(kShown);
        s.inputFunction[0] = v.function0;
        s.inputFunction[1] = v.function;
        s.inputValue[1] = v.minTime;
        s.ioWord = v.ioWord;
        s.options = v.options;
        s.altValues[255] = v.failId;
        s.events[{0, IoCode()}] = Wire(IoCode(), v.output0);
        for (const auto& [output, event] : {std::pair{kGreen, v.green}, std::pair{kRed, v.red}}) {
            s.events[{output, LedCode()}] = Wire(LedCode(), event);
        }
        line.sim->Find(kShown)->params[136] = v.param136;
        line.sim->Find(kShown)->params[98] = v.param98;
        line.rules->State(kShown).layout = v.layout;
    }
    static void Values(MQLineUnderTest& line, const HeldValues& v) {
        line.sim->With([&](auto&, auto&) { Put(line, v); });
    }
    // The reader restarts with the second set while the program is away.
    static void Restart(MQLineUnderTest& line) {
        line.sim->RestartWithOtherValues(kShown, [&] { Put(line, kRestarted); });
    }

    // The reader holds v, with the row's one edit when edited.
    void ExpectHeld(MQLineUnderTest& line, const HeldValues& v, LineTab edited) {
        const bool none = edited != GetParam().tab;
        line.sim->With([&](auto&, auto&) {
            const SimIoState& s = line.io->State(kShown);
            EXPECT_EQ(s.inputFunction[1], v.function) << "input 1 went back to what the earlier line read";
            EXPECT_EQ(s.inputValue[1], v.minTime);
            if (!none && edited == LineTab::Io) {
                EXPECT_EQ(s.inputValue[0], 123) << "the edit";
            }
            EXPECT_EQ(s.inputFunction[0], v.function0) << "input 0's function went back with its edited time";
            if (!none && edited == LineTab::Wiegand) {
                EXPECT_EQ(s.pulseWidth, 40) << "the edit";
            }
            EXPECT_EQ(s.ioWord, v.ioWord) << "the Wiegand input and output went back";
            EXPECT_EQ(s.options, v.options);
            EXPECT_EQ(s.altValues.at(255), v.failId);
            MQOutputEventValues output0 = v.output0;
            if (!none && edited == LineTab::IoEvent) {
                output0.value2 = 1800; // the edit: the event's on time
            }
            const auto io = s.events.find({0, IoCode()});
            ASSERT_NE(io, s.events.end()) << "output 0";
            EXPECT_EQ(io->second, Wire(IoCode(), output0))
                << "output 0's event took back values the user left, as the earlier line read them";
            MQOutputEventValues green = v.green;
            if (!none && edited == LineTab::Led) {
                green.value2 = 900; // the edit: the green event's on time
            }
            for (const auto& [output, event] : {std::pair{kGreen, green}, std::pair{kRed, v.red}}) {
                const auto it = s.events.find({output, LedCode()});
                ASSERT_NE(it, s.events.end()) << "output " << output;
                EXPECT_EQ(it->second, Wire(LedCode(), event))
                    << "output " << output << "'s event went back to what the earlier line read";
            }
            const auto& params = line.sim->Find(kShown)->params;
            EXPECT_EQ(params.at(136), v.param136) << "parameter 136 went back to what the earlier line read";
            EXPECT_EQ(params.at(98), !none && edited == LineTab::System ? '3' : v.param98);
            std::array<uint8_t, 7> layout = v.layout;
            if (!none && edited == LineTab::SmartCard) {
                layout[0] = 0x6E; // the edit: template size 366
            }
            EXPECT_EQ(line.rules->State(kShown).layout, layout) << "the card layout went back";
        });
    }

    template <class Tab> void ShowAndApply(bool apply) {
        Tab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        if (apply) {
            m_texts.Clear();
            EXPECT_EQ(tab.OnApply(), 1);
            EXPECT_EQ(m_texts.LastShown(), QStringLiteral("쓰기 성공"));
        }
    }
    void Show(LineTab tab, bool apply) {
        switch (tab) {
        case LineTab::Io:
        case LineTab::IoEvent:
            ShowAndApply<CMQIoTab>(apply);
            break;
        case LineTab::System:
            ShowAndApply<CMQSystemTab>(apply);
            break;
        case LineTab::Wiegand:
            ShowAndApply<CMQWiegandTab>(apply);
            break;
        case LineTab::Led:
            ShowAndApply<CMQLedTab>(apply);
            break;
        case LineTab::SmartCard:
            ShowAndApply<CMQSmartCardTab>(apply);
            break;
        }
    }
};

TEST_P(LinkReadModuleTable, TheReaderKeepsItsOwnValues) {
    const LineRow& row = GetParam();
    auto shown = AddLine(MQLine::Tcp, kShown);
    auto other = AddLine(MQLine::Tcp, kOther);
    Values(shown, kBefore);
    ASSERT_TRUE(Connect(shown.record));
    Show(row.tab, false);

    ASSERT_TRUE(Connect(other.record)); // the first line is closed for the other reader's
    Show(row.tab, false);
    if (row.restarted) {
        Restart(shown);
    }

    ASSERT_TRUE(Connect(shown.record)); // the first line opened again
    Show(row.tab, true);
    ExpectHeld(shown, row.restarted ? kRestarted : kBefore, LineTab(-1));
}

// The tab is not shown again: its line is opened again under it (another reader's line in between)
// and "적용" writes one edit. The reader holds what it held on the new line, with only that edit.
TEST_P(LinkReadModuleTable, AnEditOnALineOpenedSinceTheReadGoesOverWhatTheReaderHoldsNow) {
    const LineRow& row = GetParam();
    auto shown = AddLine(MQLine::Tcp, kShown);
    auto other = AddLine(MQLine::Tcp, kOther);
    Values(shown, kBefore);
    ASSERT_TRUE(Connect(shown.record));
    CMQIoTab ioTab;
    CMQSystemTab systemTab;
    CMQWiegandTab wiegandTab;
    CMQLedTab ledTab;
    CMQSmartCardTab cardTab;
    CMQTab* const tabs[] = {&ioTab, &systemTab, &wiegandTab, &ledTab, &cardTab, &ioTab};
    CMQTab& tab = *tabs[int(row.tab)];
    ASSERT_EQ(tab.Refresh(), 1);

    ASSERT_TRUE(Connect(other.record)); // the first line is closed for the other reader's
    if (row.restarted) {
        Restart(shown);
    }
    ASSERT_TRUE(Connect(shown.record)); // the first line opened again, the tab not shown again
    switch (row.tab) {
    case LineTab::Wiegand:
        wiegandTab.Record().words[mqw::kPulseWidth] = 40; // a format from the wizard or a file
        break;
    case LineTab::Io:
    case LineTab::IoEvent: {
        if (row.tab == LineTab::IoEvent) {
            ioTab.Select(0, 0); // output 0's first event
        }
        MQIoControls controls;
        for (int input = 0; input < 2; ++input) {
            controls.function[size_t(input)] = ioTab.Ports()[size_t(input)].nFunction;
            controls.minTime[size_t(input)] = ioTab.Ports()[size_t(input)].nMinTime;
            controls.edits[size_t(input)] = ioTab.Output(input).Edits();
        }
        if (row.tab == LineTab::IoEvent) {
            ASSERT_EQ(controls.edits[0].on, kBefore.output0.value2);
            controls.edits[0].on = 1800;
        } else {
            controls.minTime[0] = 123;
        }
        ASSERT_TRUE(ioTab.CommitEdits(controls));
        break;
    }
    case LineTab::System:
        systemTab.Selections().nScanWait = 3;
        systemTab.OnSelectionChange();
        break;
    case LineTab::Led: {
        ledTab.Select(0, 0); // the green LED's first event
        std::array<MQEventEdits, kMQLedPorts> edits;
        for (int port = 0; port < kMQLedPorts; ++port) {
            edits[size_t(port)] = ledTab.Port(port).Edits();
        }
        edits[0].on = 900;
        ASSERT_TRUE(ledTab.CommitEdits(edits));
        break;
    }
    case LineTab::SmartCard:
        cardTab.Grid().SetChosenSizeIndex(CMQLayoutGrid::IndexOfSize(366), true);
        cardTab.OnLayoutChanged();
        break;
    }
    m_texts.Clear();
    EXPECT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("쓰기 성공"));
    ExpectHeld(shown, row.restarted ? kRestarted : kBefore, row.tab);
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkReadModuleTable,
                         ::testing::Values(LineRow{"io_same_values", LineTab::Io, false},
                                           LineRow{"io_restarted_while_away", LineTab::Io, true},
                                           LineRow{"io_event_same_values", LineTab::IoEvent, false},
                                           LineRow{"io_event_restarted_while_away", LineTab::IoEvent, true},
                                           LineRow{"system_same_values", LineTab::System, false},
                                           LineRow{"system_restarted_while_away", LineTab::System, true},
                                           LineRow{"wiegand_same_values", LineTab::Wiegand, false},
                                           LineRow{"wiegand_restarted_while_away", LineTab::Wiegand, true},
                                           LineRow{"led_same_values", LineTab::Led, false},
                                           LineRow{"led_restarted_while_away", LineTab::Led, true},
                                           LineRow{"smart_card_same_values", LineTab::SmartCard, false},
                                           LineRow{"smart_card_restarted_while_away", LineTab::SmartCard,
                                                   true}),
                         [](const ::testing::TestParamInfo<LineRow>& info) { return info.param.name; });

} // namespace
