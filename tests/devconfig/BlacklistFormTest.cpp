// The blacklist form against simulated Mifare terminals: the capacity and duplicate rules, entries
// told apart by kind, a terminal holding more than the form can take, the firmware and model gate,
// the rights gate, and the whole list copied to other terminals.
#include "DevConfigTestSupport.h"

#include "devconfig/BlacklistForm.h"
#include "core/StringTable.h"
#include "terminal/TerminalTableCommands.h"

using namespace devconfigtest;
using portavia::sim::BlacklistStore;
using portavia::sim::makeBlacklistEntry;

namespace {

constexpr uint16_t kBlacklistReadCmd = 184;
constexpr uint16_t kBlacklistAddCmd = 182;

class BlacklistFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    CDeviceRecord* MifareTerminal(uint32_t id, int firmware = 1420, int type = 8) {
        CDeviceRecord* r = Connected(m_sim, m_port, id, "TQM-100");
        r->nFirmwareVersion = firmware;
        r->nDeviceType = type;
        return r;
    }
    void Fill(uint32_t id, std::vector<std::pair<uint8_t, uint32_t>> entries, size_t capacity = 1000) {
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            BlacklistStore& store = t.state<BlacklistStore>();
            store.capacity = capacity;
            store.entries.clear();
            for (auto [kind, value] : entries) {
                store.entries.push_back(makeBlacklistEntry(kind, value));
            }
        });
    }
    std::vector<portavia::sim::BlacklistEntryBytes> Held(uint32_t id) {
        return m_sim.with(id,
                          [](portavia::sim::SimTerminal& t) { return t.state<BlacklistStore>().entries; });
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(BlacklistFormTest, CapacityDuplicatesAndKinds) {
    MifareTerminal(1);
    std::vector<std::pair<uint8_t, uint32_t>> entries;
    for (uint32_t i = 0; i < 998; ++i) {
        entries.emplace_back(1, 1000 + i);
    }
    entries.emplace_back(2, 5); // card 5
    Fill(1, entries);
    CBlacklistForm form;
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_EQ(form.m_nShownCount, 999u);
    EXPECT_EQ(form.m_nRemaining, 1u);

    // User ID 5 stands beside card 5; it fills the list.
    form.m_nKindRadio = 0;
    form.m_nUserId = 5;
    EXPECT_EQ(form.OnAdd(), 1);
    EXPECT_EQ(form.m_nShownCount, 1000u);
    EXPECT_EQ(form.m_nRemaining, 0u);
    EXPECT_EQ(Held(1).size(), 1000u);
    EXPECT_EQ(form.Model().rowCount(), 1000);
    EXPECT_EQ(form.Model().index(999, 0).data().toString(), QStringLiteral("1000"));
    EXPECT_EQ(form.Model().index(999, 1).data().toString(), QStringLiteral("5"));
    EXPECT_EQ(form.Model().index(999, 2).data().toString(), LoadString(30436));
    EXPECT_EQ(form.Model().index(998, 2).data().toString(), LoadString(30437));

    // Full: the message names 1000, nothing is sent.
    m_sim.clearFrames();
    form.m_nUserId = 6;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnAdd(), 0);
    EXPECT_EQ(m_prompter.Messages().back(), QStringLiteral("인증 제한은  1000개까지만 입력할 수 있습니다."));
    EXPECT_TRUE(Commands(m_sim, 1, {kBlacklistAddCmd}).empty());

    // With room again, a second user ID 5 is a duplicate; number 0 is accepted.
    Fill(1, {{2, 5}, {1, 5}});
    ASSERT_EQ(form.Refresh(), 1);
    form.m_nUserId = 5;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnAdd(), 0);
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(4535));
    form.m_nUserId = 0;
    EXPECT_EQ(form.OnAdd(), 1);
    EXPECT_EQ(Held(1).back(), makeBlacklistEntry(1, 0));
}

TEST_F(BlacklistFormTest, SelectionDeleteAndAnUnknownKind) {
    MifareTerminal(1);
    Fill(1, {{2, 77}, {9, 12}, {1, 40}});
    CBlacklistForm form;
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_TRUE(form.Model().index(1, 2).data().toString().isEmpty());
    form.OnListClick(1); // unknown kind: shown as a user ID
    EXPECT_EQ(form.m_nKindRadio, 0);
    EXPECT_EQ(form.m_nUserId, 12u);
    EXPECT_TRUE(form.DeleteEnabled());
    form.OnListClick(0);
    EXPECT_EQ(form.m_nKindRadio, 1);
    EXPECT_EQ(form.m_nCardNumber, 77u);
    EXPECT_EQ(form.m_nUserId, 0u);
    EXPECT_TRUE(form.CardEditEnabled());
    EXPECT_FALSE(form.UserIdEditEnabled());

    // Delete takes card 77 off the terminal and reads the list back.
    EXPECT_EQ(form.OnDelete(), 1);
    EXPECT_EQ(Held(1).size(), 2u);
    EXPECT_EQ(form.m_nShownCount, 2u);
    EXPECT_FALSE(form.DeleteEnabled());

    // A click below the last row: fields 0, "삭제" disabled, and a delete of 0 does nothing.
    form.OnListClick(-1);
    EXPECT_EQ(form.m_nCardNumber, 0u);
    EXPECT_FALSE(form.DeleteEnabled());
    m_sim.clearFrames();
    EXPECT_EQ(form.OnDelete(), 0);
    EXPECT_TRUE(m_sim.frames().empty());

    // Delete all asks first; No keeps the list.
    m_prompter.AnswerMessage(IDNO);
    EXPECT_EQ(form.OnDeleteAll(), 0);
    EXPECT_EQ(Held(1).size(), 2u);
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(form.OnDeleteAll(), 1);
    EXPECT_TRUE(Held(1).empty());
    EXPECT_EQ(form.m_nRemaining, 1000u);
}

TEST_F(BlacklistFormTest, GateOverfullTerminalAndRights) {
    // Model 8 below 1.42, and another model: disabled and unread.
    for (auto [firmware, type] : {std::pair{1410, 8}, std::pair{1420, 7}}) {
        MifareTerminal(1, firmware, type);
        CBlacklistForm form;
        int enabled = -1;
        form.onEnable = [&](int e) { enabled = e; };
        m_sim.clearFrames();
        EXPECT_EQ(form.Refresh(), 0) << firmware << " " << type;
        EXPECT_EQ(enabled, 0);
        EXPECT_TRUE(Commands(m_sim, 1, {kBlacklistReadCmd}).empty());
    }

    // A terminal holding 1001 entries: the read fails, nothing is kept.
    MifareTerminal(1);
    std::vector<std::pair<uint8_t, uint32_t>> many;
    for (uint32_t i = 0; i < 1001; ++i) {
        many.emplace_back(2, i + 1);
    }
    Fill(1, many, 2000);
    CBlacklistForm form;
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(form.Entries().Count(), 0);
    EXPECT_FALSE(form.m_bEnabled);

    // A view-only administrator can neither add nor delete. (The refused reply left the link out of
    // step: the terminal is connected again, as selecting it in the tree does.)
    Fill(1, {{1, 3}});
    MifareTerminal(1);
    ASSERT_EQ(form.Refresh(), 1);
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    m_sim.clearFrames();
    form.m_nUserId = 4;
    EXPECT_EQ(form.OnAdd(), 0);
    form.OnListClick(0);
    EXPECT_FALSE(form.DeleteEnabled());
    EXPECT_EQ(form.OnDelete(), 0);
    EXPECT_EQ(form.OnDeleteAll(), 0);
    EXPECT_EQ(form.OnApplyToOthers(), 0);
    EXPECT_TRUE(m_sim.frames().empty());
    EXPECT_EQ(Held(1).size(), 1u);
}

TEST_F(BlacklistFormTest, ApplyToOthersReplacesTheWholeList) {
    MifareTerminal(2);
    MifareTerminal(3, 1420, 7); // not a target
    Fill(2, {{1, 9}, {2, 9}});
    Fill(3, {{1, 9}});
    MifareTerminal(1);
    Fill(1, {});
    CBlacklistForm form;
    ASSERT_EQ(form.Refresh(), 1);
    ChooseDevices({2, 3});
    EXPECT_EQ(form.OnApplyToOthers(), 1);
    EXPECT_TRUE(Held(2).empty()); // the empty list replaced theirs
    EXPECT_EQ(Held(3).size(), 1u);
    ASSERT_EQ(form.Results().size(), 2u);
    EXPECT_EQ(form.Results()[0].kind, TargetLine::Written);
    EXPECT_EQ(form.Results()[1].kind, TargetLine::NotTarget);
    EXPECT_EQ(CurrentDeviceId(), 1u);
    ASSERT_EQ(m_results.size(), 1); // the model-7 terminal is named in the results
    EXPECT_TRUE(m_results[0].contains(LoadString(47101)));
    m_results.clear();

    // A target refusing the add after it was emptied: empty, and its line says so.
    Fill(1, {{1, 1}, {2, 2}});
    Fill(2, {{1, 9}});
    ASSERT_EQ(form.Refresh(), 1);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kBlacklistAddCmd] = 108;
    m_sim.setFaults(faults);
    ChooseDevices({2});
    EXPECT_EQ(form.OnApplyToOthers(), 0);
    m_sim.setFaults({});
    EXPECT_TRUE(Held(2).empty());
    ASSERT_EQ(form.Results().size(), 1u);
    EXPECT_EQ(form.Results()[0].kind, TargetLine::Aborted);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(LoadString(48600)));
    EXPECT_EQ(CurrentDeviceId(), 1u);
}

} // namespace
