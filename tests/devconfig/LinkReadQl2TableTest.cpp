// A Quillet Plus reader's page writes over what the reader holds now. Each row shows a page, has the
// reader restart with other values behind the link the program kept (its control row: nothing
// changes), selects the reader again - the kept link answers with a reset and a new one is opened -
// and applies the page with no edit: the reader then holds the values it held before 적용 wherever the
// restart changed them.
#include "tests/devconfig/QL2ReaderSupport.h"

#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/QL2WiegandForm.h"
#include "core/ConfigStore.h"

#include <memory>

using namespace ql2test;

namespace {

enum class Ql2LinkPage { Param, Network, Io, Door, Wiegand, AuthLimit, CommandCards };

struct Ql2LinkRow {
    const char* name;
    Ql2LinkPage page;
    bool restarted;
};

struct Ql2LinkAnyPage {
    std::unique_ptr<IConfigFormHost> host;
    CConfigForm* form = nullptr;
    std::function<int()> refresh;
};

template <class Page> Ql2LinkAnyPage MakeQl2LinkPageOf() {
    auto page = std::make_unique<Page>();
    Ql2LinkAnyPage any;
    any.form = &page->Form();
    Page* raw = page.get();
    if constexpr (requires { raw->Refresh(); }) {
        any.refresh = [raw] { return raw->Refresh(); };
    } else {
        any.refresh = [raw] { return raw->Form().Refresh(); };
    }
    any.host = std::move(page);
    return any;
}

Ql2LinkAnyPage MakeQl2LinkPage(Ql2LinkPage page) {
    switch (page) {
    case Ql2LinkPage::Param:
        return MakeQl2LinkPageOf<CQL2ParamForm>();
    case Ql2LinkPage::Network:
        return MakeQl2LinkPageOf<CQL2NetworkForm>();
    case Ql2LinkPage::Io:
        return MakeQl2LinkPageOf<CQL2IoForm>();
    case Ql2LinkPage::Door:
        return MakeQl2LinkPageOf<CQL2DoorForm>();
    case Ql2LinkPage::Wiegand:
        return MakeQl2LinkPageOf<CQL2WiegandForm>();
    case Ql2LinkPage::AuthLimit:
        return MakeQl2LinkPageOf<CQL2AuthLimitForm>();
    case Ql2LinkPage::CommandCards:
        return MakeQl2LinkPageOf<CQL2CommandCardForm>();
    }
    return {};
}

class LinkReadQl2Table : public ReaderFixture, public ::testing::WithParamInterface<Ql2LinkRow> {};

TEST_P(LinkReadQl2Table, TheReaderKeepsWhatItHolds) {
    const Ql2LinkRow& row = GetParam();
    m_prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
    Registry();
    // A port the network page takes.
    m_sim.with(5, [](portavia::sim::SimTerminal& t) {
        WriteBlockField(t.state<ConfigStore>().blocks.at(80).data(), ql2net::kPort, 4, 1470);
    });
    CConfigStore::Forget(5);
    Ql2LinkAnyPage page = MakeQl2LinkPage(row.page);
    ASSERT_EQ(page.refresh(), 1);
    const std::vector<uint8_t> before = Held(5);
    // Bytes of schedules the parameter page shows, and bytes no page shows (the pages set some words
    // by rule, such as the mode codes, whatever the reader held).
    const std::vector<size_t> changedAt{48, 55, 63, before.size() / 2 + 1, before.size() - 1};
    if (row.restarted) {
        m_sim.restartWithOtherValues(
            5,
            [&](portavia::sim::SimTerminal& t) {
                std::vector<uint8_t>& block = t.state<ConfigStore>().blocks.at(80);
                for (size_t at : changedAt) {
                    block[at] = static_cast<uint8_t>(block[at] ^ 0x01);
                }
            },
            TerminalSimulator::RestartLinks::ResetAtNextRequest);
    }
    Connect(5); // the reader selected again
    page = MakeQl2LinkPage(row.page);
    ASSERT_EQ(page.refresh(), 1);
    const std::vector<uint8_t> held = Held(5);
    EXPECT_EQ(page.form->OnApply(), 1);
    const std::vector<uint8_t> after = Held(5);
    ASSERT_EQ(after.size(), held.size());
    for (size_t i : changedAt) {
        EXPECT_EQ(after[i], held[i]) << "+" << i << " is not what the reader held"
                                     << (after[i] == before[i] && before[i] != held[i] ? " but what it held before the restart" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LinkReadQl2Table,
    ::testing::Values(Ql2LinkRow{"param_kept", Ql2LinkPage::Param, false},
                      Ql2LinkRow{"param_restarted", Ql2LinkPage::Param, true},
                      Ql2LinkRow{"network_kept", Ql2LinkPage::Network, false},
                      Ql2LinkRow{"network_restarted", Ql2LinkPage::Network, true},
                      Ql2LinkRow{"io_kept", Ql2LinkPage::Io, false},
                      Ql2LinkRow{"io_restarted", Ql2LinkPage::Io, true},
                      Ql2LinkRow{"door_kept", Ql2LinkPage::Door, false},
                      Ql2LinkRow{"door_restarted", Ql2LinkPage::Door, true},
                      Ql2LinkRow{"wiegand_kept", Ql2LinkPage::Wiegand, false},
                      Ql2LinkRow{"wiegand_restarted", Ql2LinkPage::Wiegand, true},
                      Ql2LinkRow{"limits_kept", Ql2LinkPage::AuthLimit, false},
                      Ql2LinkRow{"limits_restarted", Ql2LinkPage::AuthLimit, true},
                      Ql2LinkRow{"command_cards_kept", Ql2LinkPage::CommandCards, false},
                      Ql2LinkRow{"command_cards_restarted", Ql2LinkPage::CommandCards, true}),
    [](const ::testing::TestParamInfo<Ql2LinkRow>& info) { return info.param.name; });

} // namespace
