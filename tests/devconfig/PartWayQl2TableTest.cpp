// A Quillet Plus reader's page goes by "다른 장치에 적용" to two other readers and is stopped part-way:
// the first reader is written, the second one's write is refused and the box answered 중단 or 무시 -
// for the parameter page, which writes block 80 and then the Mifare words, the second reader's
// Mifare words are refused after its block went. Each target's own page is then shown on the link
// the write used (kept, never reopened): it shows exactly what the reader holds now, and "적용" with
// no edit leaves the reader's block (and Mifare words) as the reader holds them, or with one edit
// changes that field alone. Each row beside its control, where nothing is refused.
#include "tests/devconfig/QL2AnyPage.h"
#include "tests/devconfig/QL2ReaderSupport.h"

#include "core/ConfigStore.h"
#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/QL2WiegandForm.h"
#include "platform/Prompter.h"

#include <functional>
#include <memory>

using namespace ql2test;

namespace {

constexpr uint16_t kMifareWrite = 176;
constexpr uint16_t kBusy = 100;

using PwPage = Ql2PageKind;

// What the second target refuses: its block 80, or (the parameter page) its Mifare words after its
// block 80 went; nothing in the control rows.
enum class PwRefused { Nothing, Block80, MifareWords };

struct PwRow {
    const char* name;
    PwPage page;
    PwRefused refused;
    int answer = 0;    // the box's answer to the refusal: IDABORT or IDIGNORE (the command cards' box
                       // offers no choice)
    bool edit = false; // each target's own page makes the edit of PwEditOf before its "적용"
};

void PrintTo(const PwRow& row, std::ostream* os) {
    *os << row.name;
}

// The schedules of the first authentication mode: the source's, and the targets' before the walk.
constexpr uint32_t kSourceSchedule = 21, kTargetSchedule = 22;

// One edit the user makes on a page, the way its controls do, given what the reader held before the
// walk and holds now; and the one field of block 80 it may change.
struct PwEdit {
    std::function<bool(IConfigFormHost&, const std::vector<uint8_t>& before, const std::vector<uint8_t>& now)>
        make;
    size_t offset, width;
};

PwEdit PwEditOf(PwPage page) {
    switch (page) {
    case PwPage::Param:
        // The first mode's schedule set back to what the reader held before the walk (where the walk
        // changed it): an edit only against what the reader holds now.
        return {[](IConfigFormHost& p, const std::vector<uint8_t>& before, const std::vector<uint8_t>& now) {
                    auto& param = static_cast<CQL2ParamForm&>(p);
                    const uint32_t was = U32At(before, ql2param::kModeSchedules);
                    const uint32_t to = U32At(now, ql2param::kModeSchedules) != was ? was
                                        : was == kSourceSchedule                    ? kTargetSchedule
                                                                                    : kSourceSchedule;
                    for (size_t i = 0; i < param.Schedules().size(); ++i) {
                        if (param.Schedules()[i].first == static_cast<int>(to)) {
                            return param.OnModeScheduleChanged(0, static_cast<int>(i));
                        }
                    }
                    return false;
                },
                ql2param::kModeSchedules, 4};
    case PwPage::Network:
        // (A new port would have the reader reached on another link: not this table's edit.)
        return {[](IConfigFormHost& p, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                    auto& net = static_cast<CQL2NetworkForm&>(p);
                    net.Controls().clockSync = net.Controls().clockSync ? 0 : 1;
                    net.OnAddressOrSyncChanged();
                    return true;
                },
                ql2net::kClockSync, 1};
    case PwPage::Io:
        return {[](IConfigFormHost& p, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                    CIoEditor& io = static_cast<CQL2IoForm&>(p).Editor();
                    InputEntry entry = io.Entry();
                    entry.inputTimeMs += 10;
                    io.StoreInput(entry, io.Tamper());
                    return true;
                },
                260, 2};
    case PwPage::Door:
        return {[](IConfigFormHost& p, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                    static_cast<CQL2DoorForm&>(p).SetDoorChoice(1, kDoorUnlockSchedule, 21);
                    return true;
                },
                7672, 4};
    case PwPage::Wiegand:
        return {[](IConfigFormHost& p, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                    auto& wiegand = static_cast<CQL2WiegandForm&>(p);
                    wiegand.OnWiegandUseChanged(wiegand.UseByte() != 0 ? 1 : 0);
                    return true;
                },
                ql2::kWiegandInUse.offset, 1};
    case PwPage::AuthLimit:
        return {[](IConfigFormHost& p, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                    auto& limits = static_cast<CQL2AuthLimitForm&>(p);
                    limits.OnTnaModeChange(limits.CachedMode() == 1 ? 2 : 1);
                    return true;
                },
                ql2::kTnaMode.offset, 4};
    case PwPage::CommandCards:
        return {[](IConfigFormHost& p, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                    auto& cards = static_cast<CQL2CommandCardForm&>(p);
                    cards.ShowEntry(0); // the first card gets another command
                    cards.OnCommandChange(cards.edits.commandRow == 1 ? 0 : 1);
                    return cards.OnAdd() == 1;
                },
                ql2::kCommandCards.offset + 4, 12};
    }
    return {};
}

// Answers a box that offers 중단/다시 시도/무시 as the row says, any other box with OK, and counts the
// former.
class PwPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        asked.push_back({Asked::MessageBox, text, caption, style});
        if ((style & 0x0F) == MB_ABORTRETRYIGNORE) {
            ++retryBoxes;
            return answer;
        }
        return IDOK;
    }
    int answer = IDABORT;
    int retryBoxes = 0;
};

class PartWayQl2Table : public ReaderFixture, public ::testing::WithParamInterface<PwRow> {
  protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
    }
    // A reader's block as its pages take it without a change of their own: the four mode codes in
    // place, the first mode on the schedule given and the others unused, a port and one command
    // card; every other byte its own.
    static std::vector<uint8_t> Block(uint8_t seed, uint32_t schedule) {
        std::vector<uint8_t> block = ReaderBlock(seed);
        for (int k = 0; k < 4; ++k) {
            WriteBlockField(block.data(), ql2param::kModeCodes + 4 * k, 4, k);
            WriteBlockField(block.data(), ql2param::kModeSchedules + 4 * k, 4,
                            k == 0 ? schedule : kScheduleNotUsed);
        }
        WriteBlockField(block.data(), ql2net::kPort, 4, 1470);
        WriteBlockField(block.data(), ql2::kCommandCards.offset, 4, 1);
        WriteBlockField(block.data(), ql2::kCommandCards.offset + 4, 4, 4200 + seed);
        block[ql2::kCommandCards.offset + 8] = 1;
        block[ql2::kCommandCards.offset + 9] = 1;
        return block;
    }
    std::vector<uint8_t> Mifare(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }
    bool Told(int id) const {
        return std::find(m_status.ids.begin(), m_status.ids.end(), id) != m_status.ids.end();
    }

    // The page shows exactly what the reader holds: each of its parts of block 80 against the
    // reader's bytes, and the parameter page's Mifare words against the reader's.
    void ExpectShowsHeld(Ql2AnyPage& page, uint32_t id) {
        const std::vector<uint8_t> held = Held(id);
        for (size_t a = 0; a < page.form->Plan().areas.size(); ++a) {
            const ConfigArea& area = page.form->Plan().areas[a];
            const uint8_t* shown = page.form->Working(static_cast<int>(a));
            for (int i = 0; i < area.size; ++i) {
                const size_t at = static_cast<size_t>(area.offset + i);
                if (shown[i] != held[at]) {
                    ADD_FAILURE() << "reader " << id << ": its page shows " << int(shown[i]) << " at +" << at
                                  << " where the reader holds " << int(held[at]);
                    break; // one line per part
                }
            }
        }
        if (page.param != nullptr) {
            const std::vector<uint8_t> words = Mifare(id);
            EXPECT_TRUE(std::equal(words.begin() + 4, words.begin() + 12, page.param->MifareCopy() + 4))
                << "reader " << id << ": its page shows Mifare words it does not hold";
            EXPECT_EQ(page.param->Controls().mifareOff, U32At(words, 4) != 0 ? 1 : 0) << "reader " << id;
            EXPECT_EQ(page.param->Controls().templateOnCard, U32At(words, 8) == 0 ? 1 : 0) << "reader " << id;
        }
    }

    // The target's own page on the link the write used: what it shows, and what its "적용" leaves
    // (before: the reader's block before the walk).
    void OwnPage(const PwRow& row, uint32_t id, const LinkRef& link, const std::vector<uint8_t>& before) {
        SCOPED_TRACE("reader " + std::to_string(id));
        Connect(id); // selected again: the link stays
        ASSERT_EQ(CConfigStore::DeviceLink(static_cast<int>(id)), link) << "the link was not kept";
        Ql2AnyPage page = MakeQl2Page(row.page);
        ASSERT_EQ(page.refresh(), 1);
        ExpectShowsHeld(page, id);
        const std::vector<uint8_t> held = Held(id);
        const std::vector<uint8_t> words = Mifare(id);
        const PwEdit edit = PwEditOf(row.page);
        if (row.edit) {
            ASSERT_TRUE(edit.make(*page.host, before, held));
        }
        m_status.ids.clear();
        EXPECT_EQ(page.form->OnApply(), 1);
        EXPECT_TRUE(Told(4509));
        const std::vector<uint8_t> after = Held(id);
        ASSERT_EQ(after.size(), held.size());
        int inField = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            const bool field = row.edit && i >= edit.offset && i < edit.offset + edit.width;
            if (after[i] != held[i]) {
                inField += field ? 1 : 0;
                EXPECT_TRUE(field) << "+" << i << " changed beyond the edit: " << int(held[i]) << " -> "
                                   << int(after[i]);
            }
        }
        if (row.edit) {
            EXPECT_GT(inField, 0) << "the edit did not reach the reader";
        }
        EXPECT_EQ(Mifare(id), words) << "the page changed Mifare words it was not told to";
        EXPECT_EQ(CConfigStore::DeviceLink(static_cast<int>(id)), link) << "the link was not kept";
    }
};

TEST_P(PartWayQl2Table, EachTargetsOwnPageShowsAndKeepsWhatItHolds) {
    const PwRow& row = GetParam();
    // The command cards are a type-16 reader's page; the others are shown for the Mifare model.
    const uint32_t type = row.page == PwPage::CommandCards ? 16 : 17;
    constexpr uint32_t kSource = 6, kFirst = 7, kSecond = 9;
    for (uint32_t id : {kSource, kFirst, kSecond}) {
        Reader(id, type,
               Block(static_cast<uint8_t>(id * 11), id == kSource ? kSourceSchedule : kTargetSchedule));
        // The source's Mifare words differ from the targets' (each with a byte of its own past them).
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            auto& words = t.state<portavia::sim::MifareStore>().configuration;
            WriteBlockField(words.data(), 4, 4, id == kSource ? 1 : 0);
            WriteBlockField(words.data(), 8, 4, id == kSource ? 0 : 1);
            words[20] = static_cast<uint8_t>(id);
        });
    }
    // Each target's own page was shown on its link: the store holds the reader's part read over it.
    // The reader first takes what the page writes by rule whatever it held (booleans as 0 or 1, the
    // limits and door words as the controls give them back), so that it then holds nothing the page
    // would change without an edit.
    std::map<uint32_t, LinkRef> links;
    for (uint32_t id : {kSecond, kFirst}) {
        Connect(id);
        Ql2AnyPage own = MakeQl2Page(row.page);
        ASSERT_EQ(own.refresh(), 1);
        ASSERT_EQ(own.form->OnApply(), 1);
        own = MakeQl2Page(row.page);
        ASSERT_EQ(own.refresh(), 1);
        links[id] = CConfigStore::DeviceLink(static_cast<int>(id));
        ASSERT_NE(links[id].handle, LinkRef::kNone);
    }
    const std::vector<uint8_t> firstBefore = Held(kFirst);
    const std::vector<uint8_t> secondBefore = Held(kSecond);
    const std::vector<uint8_t> secondWords = Mifare(kSecond);

    // The source's page goes to both; the second refuses its block or its Mifare words.
    Connect(kSource);
    Ql2AnyPage page = MakeQl2Page(row.page);
    ASSERT_EQ(page.refresh(), 1);
    PwPrompter prompter;
    prompter.answer = row.answer != 0 ? row.answer : IDABORT;
    {
        const CScopedPrompter scoped(&prompter);
        m_sim.with(kSecond, [&](portavia::sim::SimTerminal& t) {
            if (row.refused == PwRefused::Block80) {
                t.state<ConfigStore>().refuseWriteOf.insert(80);
            } else if (row.refused == PwRefused::MifareWords) {
                t.replyCodeFor[kMifareWrite] = kBusy;
            }
        });
        ChooseDevices({kFirst, kSecond});
        page.applyToOthers();
        m_sim.with(kSecond, [](portavia::sim::SimTerminal& t) {
            t.state<ConfigStore>().refuseWriteOf.clear();
            t.replyCodeFor.clear();
        });
    }
    const std::vector<TargetLine>& lines = page.form->Results();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].deviceId, kFirst);
    EXPECT_EQ(lines[0].kind, TargetLine::Written);
    if (row.refused == PwRefused::Nothing) {
        EXPECT_EQ(prompter.retryBoxes, 0);
        EXPECT_EQ(lines[1].kind, TargetLine::Written);
    } else if (row.page == PwPage::CommandCards) {
        // Its failure box offers no choice: the walk stops there.
        EXPECT_EQ(prompter.retryBoxes, 0);
        EXPECT_EQ(lines[1].kind, TargetLine::Aborted);
    } else {
        EXPECT_EQ(prompter.retryBoxes, 1);
        EXPECT_EQ(lines[1].kind, row.answer == IDIGNORE ? TargetLine::Ignored : TargetLine::Aborted);
    }
    ASSERT_NE(Held(kFirst), firstBefore) << "the first target was not written";
    if (row.refused == PwRefused::Block80) {
        ASSERT_EQ(Held(kSecond), secondBefore) << "the refused block was kept";
    } else {
        ASSERT_NE(Held(kSecond), secondBefore) << "the second target's block was not written";
    }
    if (row.refused == PwRefused::MifareWords) {
        ASSERT_EQ(Mifare(kSecond), secondWords) << "the refused words were kept";
    } else if (row.page == PwPage::Param && row.refused == PwRefused::Nothing) {
        ASSERT_NE(Mifare(kSecond), secondWords) << "the second target's words were not written";
    }

    // Each target's own page, on the link the write used.
    OwnPage(row, kFirst, links[kFirst], firstBefore);
    OwnPage(row, kSecond, links[kSecond], secondBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PartWayQl2Table,
    ::testing::Values(
        PwRow{"param_second_refused_abort", PwPage::Param, PwRefused::Block80, IDABORT},
        PwRow{"param_second_refused_ignore_edit", PwPage::Param, PwRefused::Block80, IDIGNORE, true},
        PwRow{"param_second_words_refused_ignore", PwPage::Param, PwRefused::MifareWords, IDIGNORE},
        PwRow{"param_second_words_refused_abort_edit", PwPage::Param, PwRefused::MifareWords, IDABORT, true},
        PwRow{"param_control", PwPage::Param, PwRefused::Nothing},
        PwRow{"param_control_edit", PwPage::Param, PwRefused::Nothing, 0, true},
        PwRow{"network_second_refused_abort", PwPage::Network, PwRefused::Block80, IDABORT},
        PwRow{"network_second_refused_ignore_edit", PwPage::Network, PwRefused::Block80, IDIGNORE, true},
        PwRow{"network_control", PwPage::Network, PwRefused::Nothing},
        PwRow{"io_second_refused_abort", PwPage::Io, PwRefused::Block80, IDABORT},
        PwRow{"io_second_refused_ignore_edit", PwPage::Io, PwRefused::Block80, IDIGNORE, true},
        PwRow{"io_control", PwPage::Io, PwRefused::Nothing},
        PwRow{"door_second_refused_abort", PwPage::Door, PwRefused::Block80, IDABORT},
        PwRow{"door_second_refused_ignore_edit", PwPage::Door, PwRefused::Block80, IDIGNORE, true},
        PwRow{"door_control", PwPage::Door, PwRefused::Nothing},
        PwRow{"wiegand_second_refused_abort", PwPage::Wiegand, PwRefused::Block80, IDABORT},
        PwRow{"wiegand_second_refused_ignore_edit", PwPage::Wiegand, PwRefused::Block80, IDIGNORE, true},
        PwRow{"wiegand_control", PwPage::Wiegand, PwRefused::Nothing},
        PwRow{"limits_second_refused_abort", PwPage::AuthLimit, PwRefused::Block80, IDABORT},
        PwRow{"limits_second_refused_ignore_edit", PwPage::AuthLimit, PwRefused::Block80, IDIGNORE, true},
        PwRow{"limits_control", PwPage::AuthLimit, PwRefused::Nothing},
        PwRow{"command_cards_second_refused", PwPage::CommandCards, PwRefused::Block80},
        PwRow{"command_cards_second_refused_edit", PwPage::CommandCards, PwRefused::Block80, 0, true},
        PwRow{"command_cards_control", PwPage::CommandCards, PwRefused::Nothing}),
    [](const ::testing::TestParamInfo<PwRow>& info) { return info.param.name; });

} // namespace
