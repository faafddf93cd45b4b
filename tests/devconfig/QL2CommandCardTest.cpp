// The reader command-card form against simulated readers: type 16 only, read on every refresh, each
// change read first, written at once and read again; the 16-card limit, an existing card updated,
// a prefix the table cannot hold refused, deletes, the card presented, apply to other readers.
#include "tests/common/ConfigStoreTestAccess.h"
#include "QL2ReaderSupport.h"

#include "devconfig/QL2CommandCard.h"
#include "terminal/TerminalControlCommands.h"

using namespace ql2test;

namespace {

// A block holding the cards given as (card ID, prefix, command, administrator flag).
std::vector<uint8_t> N1CardBlock(uint8_t seed, std::vector<std::array<uint32_t, 4>> cards, uint32_t count = ~0u) {
    std::vector<uint8_t> block = ReaderBlock(seed);
    WriteBlockField(block.data(), 7936, 4, count == ~0u ? cards.size() : count);
    for (size_t i = 0; i < cards.size(); ++i) {
        uint8_t* e = block.data() + 7940 + 12 * i;
        WriteBlockField(e, 0, 4, cards[i][0]);
        e[4] = static_cast<uint8_t>(cards[i][1]);
        e[5] = static_cast<uint8_t>(cards[i][2]);
        e[6] = static_cast<uint8_t>(cards[i][3]);
    }
    return block;
}

class QL2CommandCardTest : public ReaderFixture {
  protected:
    std::vector<QString> Rows(CQL2CommandCardForm& form) {
        std::vector<QString> rows;
        for (int r = 0; r < form.Model().rowCount(); ++r) {
            rows.push_back(form.Model().index(r, 0).data().toString() + ' ' + form.Model().index(r, 1).data().toString());
        }
        return rows;
    }
};

TEST_F(QL2CommandCardTest, OnlyType16IsReadAndEveryRefreshReads) {
    Registry();
    SetBlock(m_sim, 5, 80, N1CardBlock(5, {{100, 1, 1, 0}, {7, 12, 3, 1}, {8, 0, 9, 0}}));
    CQL2CommandCardForm form;
    for (int visit = 0; visit < 2; ++visit) {
        m_sim.clearFrames();
        ASSERT_EQ(form.Refresh(), 1);
        EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80})) << visit;
    }
    EXPECT_EQ(Rows(form), (std::vector<QString>{QStringLiteral("001-100 ") + LoadString(30430),
                                                QStringLiteral("012-7 ") + LoadString(30432),
                                                QStringLiteral("000-8 ")}));
    // The cache element is never written by the form.
    EXPECT_NE(ReadBlockField(FindQL2Config(5)->config.data(), 7936, 4, false), 3);

    // A count above 16 reads as 16.
    SetBlock(m_sim, 5, 80, N1CardBlock(5, {}, 40));
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_EQ(form.Count(), 16);

    // "다시 가져오기" on a reader that does not give its block: an empty list, no message.
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    EXPECT_EQ(form.ReadConfig(), 0);
    m_sim.setFaults({});
    EXPECT_EQ(form.Model().rowCount(), 0);
    EXPECT_TRUE(m_prompter.asked.empty());

    // A reader of type 17 shows the form disabled, unread.
    Connect(6);
    int enabled = -1;
    form.onEnable = [&](int on) { enabled = on; };
    m_sim.clearFrames();
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(ReadTypes(m_sim, 6).empty());
}

TEST_F(QL2CommandCardTest, AddUpdatesOrAppendsWithinTheLimits) {
    Registry();
    const std::vector<uint8_t> block = N1CardBlock(5, {{100, 1, 1, 0}});
    SetBlock(m_sim, 5, 80, block);
    CQL2CommandCardForm form;
    ASSERT_EQ(form.Refresh(), 1);

    // The same card and prefix: its command and flag change, no row is added.
    form.edits = {100, 1, 2, false};
    form.OnCommandChange(2);
    EXPECT_TRUE(form.edits.admin);
    m_sim.clearFrames();
    ASSERT_EQ(form.OnAdd(), 1);
    EXPECT_EQ(Exchanges(5), (std::vector<uint16_t>{kCmdReadConfig, kCmdWriteConfig, kCmdReadConfig}));
    std::vector<uint8_t> held = Held(5);
    EXPECT_TRUE(ChangedOutside(block, held, {ql2::kCommandCards}).empty());
    EXPECT_EQ(U32At(held, 7936), 1u);
    EXPECT_EQ(held[7940 + 5], 3);
    EXPECT_EQ(held[7940 + 6], 1);

    // Another card is appended.
    form.edits = {200, 255, 0, false};
    ASSERT_EQ(form.OnAdd(), 1);
    EXPECT_EQ(form.Count(), 2);
    EXPECT_EQ(Rows(form)[1], QStringLiteral("255-200 ") + LoadString(30430));

    // A prefix the one-byte field cannot hold is refused before anything is read or written.
    form.edits = {200, 300, 0, false};
    m_sim.clearFrames();
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnAdd(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdReadConfig, kCmdWriteConfig}).empty());
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(49310));

    // Sixteen cards: a 17th is refused, also one already in the table.
    std::vector<std::array<uint32_t, 4>> full;
    for (uint32_t i = 0; i < 16; ++i) {
        full.push_back({1000 + i, 0, 1, 0});
    }
    SetBlock(m_sim, 5, 80, N1CardBlock(5, full));
    for (uint32_t card : {5000u, 1003u}) {
        form.edits = {card, 0, 0, false};
        m_sim.clearFrames();
        m_prompter.AnswerMessage(IDOK);
        EXPECT_EQ(form.OnAdd(), 0) << card;
        EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty()) << card;
        EXPECT_EQ(m_prompter.Messages().back(),
                  QString::asprintf(LoadString(4528).toUtf8().constData(), 16)) << card;
    }
}

TEST_F(QL2CommandCardTest, DeleteDeleteAllReadCardAndFailures) {
    Registry();
    SetBlock(m_sim, 5, 80, N1CardBlock(5, {{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 1}}));
    CQL2CommandCardForm form;
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_EQ(form.OnDelete(), 0) << "no row selected";
    form.OnListClick(1);
    ASSERT_EQ(form.OnDelete(), 1);
    EXPECT_EQ(Rows(form).size(), 2u);
    EXPECT_EQ(U32At(Held(5), 7940 + 12), 3u);

    // The row shown is gone from the reader meanwhile.
    form.OnListClick(0);
    SetBlock(m_sim, 5, 80, N1CardBlock(5, {{3, 0, 3, 1}}));
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnDelete(), 0);
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(60112));

    // "모두 삭제": no question, count 0, the entries left behind it.
    const size_t asked = m_prompter.asked.size();
    ASSERT_EQ(form.OnDeleteAll(), 1);
    EXPECT_EQ(m_prompter.asked.size(), asked);
    EXPECT_EQ(U32At(Held(5), 7936), 0u);
    EXPECT_EQ(U32At(Held(5), 7940), 3u);

    // The card presented at the reader goes into the edits.
    m_sim.with(5, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::PresentedInput>().card = portavia::sim::PresentedInput::Card{0x1234, 21};
    });
    ASSERT_EQ(form.OnReadCard(), 1);
    EXPECT_EQ(form.edits.cardId, 0x1234u);
    EXPECT_EQ(form.edits.prefix, 21);

    // A refused write: box 4512, and the next refresh shows the reader's table.
    RefuseWrite(m_sim, 5, 80);
    form.edits = {9, 0, 0, false};
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnAdd(), 0);
    EXPECT_TRUE(m_prompter.Messages().back().contains(QStringLiteral("[ID:5]")));
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_EQ(form.Count(), 0);

    // Without manage right 64 nothing is changed.
    theApp.m_nManageAuthority = 0;
    m_sim.clearFrames();
    EXPECT_EQ(form.OnAdd(), 0);
    EXPECT_EQ(form.OnDeleteAll(), 0);
    EXPECT_EQ(form.OnApplyToOthers(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdReadConfig, kCmdWriteConfig}).empty());
}

TEST_F(QL2CommandCardTest, ApplyToOthersCopiesTheTableToReaders) {
    Registry();
    SetBlock(m_sim, 5, 80, N1CardBlock(5, {{77, 4, 2, 1}}));
    for (uint32_t id : {6u, 7u}) {
        Connect(id);
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(id)->bAuthLimitLoaded, 1);
    }
    Connect(5);
    CQL2CommandCardForm form;
    ASSERT_EQ(form.Refresh(), 1);
    const std::vector<uint8_t> old6 = Held(6);
    ChooseDevices({6, 7, 8});
    ASSERT_EQ(form.OnApplyToOthers(), 1);
    for (uint32_t id : {6u, 7u}) {
        const std::vector<uint8_t> held = Held(id);
        EXPECT_EQ(U32At(held, 7936), 1u) << id;
        EXPECT_EQ(U32At(held, 7940), 77u) << id;
        EXPECT_EQ(FindQL2Config(id)->bAuthLimitLoaded, 0) << id;
    }
    EXPECT_TRUE(ChangedOutside(old6, Held(6), {ql2::kCommandCards}).empty());
    EXPECT_TRUE(Commands(m_sim, 8, {kCmdReadConfig, kCmdWriteConfig}).empty());
    EXPECT_EQ(form.Form().Results()[2].kind, TargetLine::NotTarget);
    EXPECT_EQ(CurrentDeviceId(), 5u);

    // A target whose block cannot be read: box 4511 with its ID, no write, the walk stops there.
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDOK);
    m_sim.clearFrames();
    EXPECT_EQ(form.OnApplyToOthers(), 0);
    m_sim.setFaults({});
    EXPECT_EQ(m_prompter.Messages().back(), QString::asprintf(LoadString(4511).toUtf8().constData(), 6u));
    EXPECT_TRUE(Commands(m_sim, 6, {kCmdWriteConfig}).empty());
    EXPECT_TRUE(Commands(m_sim, 7, {kCmdReadConfig, kCmdWriteConfig}).empty());
    EXPECT_EQ(form.Form().Results()[0].kind, TargetLine::Aborted);
    EXPECT_EQ(form.Form().Results()[1].kind, TargetLine::NotVisited);
    EXPECT_EQ(CurrentDeviceId(), 5u);
}

} // namespace
