// A module reader's tab writes over what the reader holds now, whatever became of the line its values
// were read over. Each row shows a reader's tab, then a reader on another line (the program closes
// the first line for it), then the first reader again: its fault row has the reader take other
// values meanwhile (a restart), its control row not. 적용 with no edit leaves the reader holding
// exactly its own values.
#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/MQIo.h"
#include "devconfig/MQSystem.h"
#include "devconfig/MQTabRules.h"
#include "devconfig/MQWiegand.h"
#include "devconfig/MQWiegandFile.h"

using namespace devconfigtest;
using portavia::sim::SimIoState;

namespace {

enum class LineTab { Io, System, Wiegand };

struct LineRow {
    const char* name;
    LineTab tab;
    bool restarted; // the reader took other values while the other line was shown
};

class LinkReadModuleTable : public MQTabFixture, public ::testing::WithParamInterface<LineRow> {
  protected:
    static constexpr uint16_t kShown = 3;
    static constexpr uint16_t kOther = 4;

    void Values(MQLineUnderTest& line, int32_t function, int32_t minTime, int32_t param136, int32_t param98) {
        line.io->With(kShown, [&](SimIoState& s) {
            s.inputFunction[1] = function;
            s.inputValue[1] = minTime;
        });
        SetModuleParam(*line.sim, kShown, 136, param136);
        SetModuleParam(*line.sim, kShown, 98, param98);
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
        if (tab == LineTab::Io) {
            ShowAndApply<CMQIoTab>(apply);
        } else if (tab == LineTab::Wiegand) {
            ShowAndApply<CMQWiegandTab>(apply);
        } else {
            ShowAndApply<CMQSystemTab>(apply);
        }
    }
};

TEST_P(LinkReadModuleTable, TheReaderKeepsItsOwnValues) {
    const LineRow& row = GetParam();
    auto shown = AddLine(MQLine::Tcp, kShown);
    auto other = AddLine(MQLine::Tcp, kOther);
    Values(shown, 48, 77, '7', '9');
    ASSERT_TRUE(Connect(shown.record));
    Show(row.tab, false);

    ASSERT_TRUE(Connect(other.record)); // the first line is closed for the other reader's
    Show(row.tab, false);
    if (row.restarted) {
        Values(shown, 16, 55, '2', '5');
    }

    ASSERT_TRUE(Connect(shown.record)); // the first line opened again
    Show(row.tab, true);
    const bool io = row.tab == LineTab::Io;
    shown.io->With(kShown, [&](SimIoState& s) {
        EXPECT_EQ(s.inputFunction[1], row.restarted ? 16 : 48) << "input 1 went back to what the earlier line read";
        EXPECT_EQ(s.inputValue[1], row.restarted ? 55 : 77);
    });
    const auto param = [&](int id) { return shown.sim->With([&](auto&, auto&) { return shown.sim->Find(kShown)->params.at(id); }); };
    if (!io) {
        EXPECT_EQ(param(136), row.restarted ? '2' : '7') << "parameter 136 went back to what the earlier line read";
        EXPECT_EQ(param(98), row.restarted ? '5' : '9');
    }
}

// The tab is not shown again: its line is opened again under it (another reader's line in between)
// and "적용" writes one edit. The reader holds what it held on the new line, with only that edit.
TEST_P(LinkReadModuleTable, AnEditOnALineOpenedSinceTheReadGoesOverWhatTheReaderHoldsNow) {
    const LineRow& row = GetParam();
    const bool io = row.tab == LineTab::Io;
    const bool wiegand = row.tab == LineTab::Wiegand;
    auto shown = AddLine(MQLine::Tcp, kShown);
    auto other = AddLine(MQLine::Tcp, kOther);
    // The Wiegand input and output, the options and the fail ID.
    const auto wiegandValues = [&](int32_t ioWord, int32_t options, int32_t failId) {
        shown.io->With(kShown, [&](SimIoState& s) {
            s.ioWord = ioWord;
            s.options = options;
            s.altValues[255] = failId;
        });
    };
    Values(shown, 48, 77, '7', '9');
    wiegandValues(34 << 16 | 2, 2, 1111);
    ASSERT_TRUE(Connect(shown.record));
    CMQIoTab ioTab;
    CMQSystemTab systemTab;
    CMQWiegandTab wiegandTab;
    CMQTab& tab = io ? static_cast<CMQTab&>(ioTab) : wiegand ? static_cast<CMQTab&>(wiegandTab) : systemTab;
    ASSERT_EQ(tab.Refresh(), 1);

    ASSERT_TRUE(Connect(other.record)); // the first line is closed for the other reader's
    if (row.restarted) {
        Values(shown, 16, 55, '2', '5');
        wiegandValues(8 << 8 | 3, 3, 2222);
    }
    ASSERT_TRUE(Connect(shown.record)); // the first line opened again, the tab not shown again
    if (wiegand) {
        wiegandTab.Record().words[mqw::kPulseWidth] = 40; // a format from the wizard or a file
    } else if (io) {
        MQIoControls controls;
        for (int input = 0; input < 2; ++input) {
            controls.function[size_t(input)] = ioTab.Ports()[size_t(input)].nFunction;
            controls.minTime[size_t(input)] = ioTab.Ports()[size_t(input)].nMinTime;
            controls.edits[size_t(input)] = ioTab.Output(input).Edits();
        }
        controls.minTime[0] = 123;
        ASSERT_TRUE(ioTab.CommitEdits(controls));
    } else {
        systemTab.Selections().nScanWait = 3;
        systemTab.OnSelectionChange();
    }
    m_texts.Clear();
    EXPECT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("쓰기 성공"));
    shown.io->With(kShown, [&](SimIoState& s) {
        EXPECT_EQ(s.inputFunction[1], row.restarted ? 16 : 48)
            << "input 1 went back to what the earlier line read";
        EXPECT_EQ(s.inputValue[1], row.restarted ? 55 : 77);
        if (io) {
            EXPECT_EQ(s.inputValue[0], 123) << "the edit";
        }
        if (wiegand) {
            EXPECT_EQ(s.pulseWidth, 40) << "the edit";
        }
        EXPECT_EQ(s.ioWord, row.restarted ? 8 << 8 | 3 : 34 << 16 | 2)
            << "the Wiegand input and output went back";
        EXPECT_EQ(s.options, row.restarted ? 3 : 2);
        EXPECT_EQ(s.altValues.at(255), row.restarted ? 2222 : 1111);
    });
    const auto param = [&](int id) {
        return shown.sim->With([&](auto&, auto&) { return shown.sim->Find(kShown)->params.at(id); });
    };
    EXPECT_EQ(param(136), row.restarted ? '2' : '7')
        << "parameter 136 went back to what the earlier line read";
    EXPECT_EQ(param(98), row.tab == LineTab::System ? '3' : row.restarted ? '5' : '9');
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkReadModuleTable,
                         ::testing::Values(LineRow{"io_same_values", LineTab::Io, false},
                                           LineRow{"io_restarted_while_away", LineTab::Io, true},
                                           LineRow{"system_same_values", LineTab::System, false},
                                           LineRow{"system_restarted_while_away", LineTab::System, true},
                                           LineRow{"wiegand_same_values", LineTab::Wiegand, false},
                                           LineRow{"wiegand_restarted_while_away", LineTab::Wiegand, true}),
                         [](const ::testing::TestParamInfo<LineRow>& info) { return info.param.name; });

} // namespace
