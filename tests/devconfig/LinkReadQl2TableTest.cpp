// A Quillet Plus reader's page writes over what the reader holds now. Each row shows a page and has the
// link go one way while the program is away, the reader taking other values: the program closed its
// link and connected again; the reader restarted behind the link the program kept (selected again,
// the kept link answers with a reset and a new one is opened); the status walk asked the reader on a
// socket of its own. Its control row keeps the link and the values. The page is shown again and
// applied with no edit - the reader then holds exactly the values it held before 적용 - or with one
// edit, which is then the only value that changes.
#include "tests/devconfig/QL2AnyPage.h"
#include "tests/devconfig/QL2ReaderSupport.h"

#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/QL2WiegandForm.h"
#include "core/ConfigStore.h"
#include "core/app/DeviceStep.h"
#include "frame/DeviceWalk.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ql2test;

namespace {

using Ql2LinkPage = Ql2PageKind;

enum class Ql2LinkWent { Kept, ClosedByProgram, Restarted, Walk };

struct Ql2LinkRow {
    std::string name;
    Ql2LinkPage page;
    Ql2LinkWent went;
    bool edit = false; // the page's edit of Ql2LinkEditOf
};

// One edit the user makes on a page, and the one field of the reader's block it may change.
struct Ql2LinkEdit {
    std::function<bool(IConfigFormHost&)> make;
    size_t offset, width;
};

// A value each page's user changes, the way its controls do, and where the reader keeps it.
Ql2LinkEdit Ql2LinkEditOf(Ql2LinkPage page) {
    switch (page) {
    case Ql2LinkPage::Param:
        return {[](IConfigFormHost& p) { return static_cast<CQL2ParamForm&>(p).OnModeScheduleChanged(0, 1); },
                48, 4}; // the first mode's schedule
    case Ql2LinkPage::Network:
        return {[](IConfigFormHost& p) {
                    static_cast<CQL2NetworkForm&>(p).OnPortEdited(QStringLiteral("1480"));
                    return true;
                },
                ql2net::kPort, 4};
    case Ql2LinkPage::Io:
        return {[](IConfigFormHost& p) {
                    CIoEditor& io = static_cast<CQL2IoForm&>(p).Editor();
                    InputEntry entry = io.Entry();
                    entry.inputTimeMs += 10;
                    io.StoreInput(entry, io.Tamper());
                    return true;
                },
                260, 2};
    case Ql2LinkPage::Door:
        return {[](IConfigFormHost& p) {
                    static_cast<CQL2DoorForm&>(p).SetDoorChoice(1, kDoorUnlockSchedule, 21);
                    return true;
                },
                7672, 4};
    case Ql2LinkPage::Wiegand:
        return {[](IConfigFormHost& p) {
                    auto& wiegand = static_cast<CQL2WiegandForm&>(p);
                    wiegand.OnWiegandUseChanged(wiegand.UseByte() != 0 ? 1 : 0);
                    return true;
                },
                8296, 1};
    case Ql2LinkPage::AuthLimit:
        return {[](IConfigFormHost& p) {
                    auto& limits = static_cast<CQL2AuthLimitForm&>(p);
                    limits.OnTnaModeChange(limits.CachedMode() == 1 ? 2 : 1);
                    return true;
                },
                8144, 4};
    case Ql2LinkPage::CommandCards:
        return {[](IConfigFormHost& p) {
                    auto& cards = static_cast<CQL2CommandCardForm&>(p);
                    cards.ShowEntry(0); // the first card gets another command
                    cards.OnCommandChange(cards.edits.commandRow == 1 ? 0 : 1);
                    return cards.OnAdd() == 1;
                },
                7940, 12};
    }
    return {};
}

// Bytes of a page's own part that the reader takes other values in while the program is away: plain
// numbers the page shows and writes back as it read them, apart from its edit. A page that writes from
// a copy not read on the reader's current link, or lays its whole part over the reader's block, sends
// them back as they were. The parameter and command-card pages read their part on every refresh, so
// their rows show the write but no stale copy of theirs can reach it.
std::vector<size_t> Ql2LinkOwnBytesOf(Ql2LinkPage page) {
    switch (page) {
    case Ql2LinkPage::Param:
        return {}; // its schedules (+48..+63) are among the bytes every row changes
    case Ql2LinkPage::Network:
        return {ql2net::kGateway + 1, ql2net::kServer + 2};
    case Ql2LinkPage::Io:
        return {ql2::kInputPart.offset + 32 + 32 * 1 + 4}; // the input time of the reader's second input
    case Ql2LinkPage::Door:
        return {ql2::kDoorPart.offset + kDoorHeldOpen}; // the first door's held-open time
    case Ql2LinkPage::Wiegand:
        return {ql2::kWiegandFormat.offset + 252}; // the facility code (the first field's fixed value)
    case Ql2LinkPage::AuthLimit:
        return {ql2::kAuthLimits.offset + 8 + 4}; // the second window's most authentications
    case Ql2LinkPage::CommandCards:
        return {ql2::kCommandCards.offset + 4 + kQL2CommandCardSize}; // the second card's ID
    }
    return {};
}

class LinkReadQl2Table : public ReaderFixture, public ::testing::WithParamInterface<Ql2LinkRow> {};

TEST_P(LinkReadQl2Table, TheReaderKeepsWhatItHolds) {
    const Ql2LinkRow& row = GetParam();
    m_prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
    Registry();
    // A port the network page takes, and a count of command cards the card page takes (two cards
    // shown: the user edits the first, the reader changes the second).
    m_sim.with(5, [](portavia::sim::SimTerminal& t) {
        WriteBlockField(t.state<ConfigStore>().blocks.at(80).data(), ql2net::kPort, 4, 1470);
        WriteBlockField(t.state<ConfigStore>().blocks.at(80).data(), ql2::kCommandCards.offset, 4, 2);
    });
    CConfigStore::Forget(5);
    // The reader first takes what the page writes by rule whatever it held (the mode codes and the
    // like), so that it then holds nothing the page would change without an edit.
    Ql2AnyPage page = MakeQl2Page(row.page);
    ASSERT_EQ(page.refresh(), 1);
    ASSERT_EQ(page.form->OnApply(), 1);
    page = MakeQl2Page(row.page);
    ASSERT_EQ(page.refresh(), 1);
    const std::vector<uint8_t> before = Held(5);
    const Ql2LinkEdit edit = Ql2LinkEditOf(row.page);
    // The reader takes other values in bytes of schedules the parameter page shows, in bytes no page
    // shows, and in bytes of this page's own part beside its edit.
    std::vector<size_t> changedAt{48, 55, 63, before.size() / 2 + 1, before.size() - 1};
    for (const size_t at : Ql2LinkOwnBytesOf(row.page)) {
        ASSERT_TRUE(at < edit.offset || at >= edit.offset + edit.width) << "+" << at << " is the edit's";
        changedAt.push_back(at);
    }
    const auto otherValues = [&](portavia::sim::SimTerminal& t) {
        std::vector<uint8_t>& block = t.state<ConfigStore>().blocks.at(80);
        for (size_t at : changedAt) {
            block[at] = static_cast<uint8_t>(block[at] ^ 0x01);
        }
    };
    CDeviceRecord* record = g_DeviceMap.Lookup(5);
    ASSERT_NE(record, nullptr);
    switch (row.went) {
    case Ql2LinkWent::Kept:
        break;
    case Ql2LinkWent::ClosedByProgram: {
        {
            const CStepDevice noDevice(0);
            RunDeviceStep([record] { theApp.CloseDeviceHandle(record); });
        }
        m_sim.with(5, otherValues);
        break;
    }
    case Ql2LinkWent::Restarted:
        m_sim.restartWithOtherValues(5, otherValues, TerminalSimulator::RestartLinks::ResetAtNextRequest);
        break;
    case Ql2LinkWent::Walk: {
        // The program's link stays; the walk asks on a socket of its own for what the store lacks, and
        // the reader takes other values after its answer.
        CConfigStore::Forget(5);
        const CWalkOutcome outcome = RunWalkProbe(WalkProbeFor(*record));
        ASSERT_EQ(outcome.result, kConnectOk);
        ApplyWalkOutcome(outcome);
        ASSERT_NE(record->hSdk, -1) << "the program's own link stays";
        m_sim.with(5, otherValues);
        break;
    }
    }
    Connect(5); // the reader selected again
    m_sim.clearFrames();
    page = MakeQl2Page(row.page);
    ASSERT_EQ(page.refresh(), 1);
    const std::vector<uint8_t> held = Held(5);
    if (row.edit) {
        ASSERT_TRUE(edit.make(*page.host));
    }
    EXPECT_EQ(page.form->OnApply(), 1);
    const std::vector<uint8_t> after = Held(5);
    ASSERT_EQ(after.size(), held.size());
    int inField = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool field = row.edit && i >= edit.offset && i < edit.offset + edit.width;
        if (before[i] != held[i] && !field) {
            EXPECT_NE(after[i], before[i]) << "+" << i << " went back to the value before the change";
        }
        if (after[i] != held[i]) {
            inField += field ? 1 : 0;
            EXPECT_TRUE(field) << "+" << i << " changed beyond the edit: " << int(held[i]) << " -> "
                               << int(after[i]);
        }
    }
    if (row.edit) {
        EXPECT_GT(inField, 0) << "the edit did not reach the reader";
    }
    if (row.went == Ql2LinkWent::Walk) {
        const std::vector<int> read = ReadTypes(m_sim, 5);
        EXPECT_NE(std::find(read.begin(), read.end(), 80), read.end())
            << "the block was not read on the program's link";
    }
}

// Every page, every way the link went, with no edit and with one edit.
std::vector<Ql2LinkRow> Ql2LinkRows() {
    const std::pair<const char*, Ql2LinkPage> pages[] = {{"param", Ql2LinkPage::Param},
                                                         {"network", Ql2LinkPage::Network},
                                                         {"io", Ql2LinkPage::Io},
                                                         {"door", Ql2LinkPage::Door},
                                                         {"wiegand", Ql2LinkPage::Wiegand},
                                                         {"limits", Ql2LinkPage::AuthLimit},
                                                         {"command_cards", Ql2LinkPage::CommandCards}};
    const std::pair<const char*, Ql2LinkWent> ways[] = {{"kept", Ql2LinkWent::Kept},
                                                        {"closed_by_program", Ql2LinkWent::ClosedByProgram},
                                                        {"walk", Ql2LinkWent::Walk},
                                                        {"restarted", Ql2LinkWent::Restarted}};
    return EveryPageWayAndEdit<Ql2LinkRow>(pages, ways);
}

INSTANTIATE_TEST_SUITE_P(Pages, LinkReadQl2Table, ::testing::ValuesIn(Ql2LinkRows()),
                         [](const ::testing::TestParamInfo<Ql2LinkRow>& info) { return info.param.name; });

} // namespace
