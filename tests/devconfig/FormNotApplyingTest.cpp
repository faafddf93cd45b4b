// Forms that do not apply to the selected node: a reader of the other type, or the "모든 장치" node
// after a reader was shown. Nothing of the device shown before stays in the form, and a form that the
// device's type or firmware rules out says so in its status line.
#include "QL2ReaderSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlacklistForm.h"
#include "devconfig/QL2CommandCard.h"

using namespace ql2test;

namespace {

// A reader block holding two command cards.
std::vector<uint8_t> TwoCommandCards(uint8_t seed) {
    std::vector<uint8_t> block = ReaderBlock(seed);
    WriteBlockField(block.data(), 7936, 4, 2);
    for (uint32_t i = 0; i < 2; ++i) {
        uint8_t* e = block.data() + 7940 + 12 * i;
        WriteBlockField(e, 0, 4, 100 + i);
        e[5] = 1;
    }
    return block;
}

class FormNotApplyingTest : public ReaderFixture {
  protected:
    void DenyEntries(uint32_t id, uint32_t count) {
        m_sim.with(id, [count](portavia::sim::SimTerminal& t) {
            auto& entries = t.state<portavia::sim::BlacklistStore>().entries;
            entries.clear();
            for (uint32_t i = 0; i < count; ++i) {
                entries.push_back(portavia::sim::makeBlacklistEntry(1, 500 + i));
            }
        });
    }
};

TEST_F(FormNotApplyingTest, CommandCardsOfAType16ReaderLeaveWithIt) {
    Registry();
    SetBlock(m_sim, 5, 80, TwoCommandCards(5));
    CQL2CommandCardForm form;
    ASSERT_EQ(form.Refresh(), 1);
    ASSERT_EQ(form.Model().rowCount(), 2);
    EXPECT_TRUE(form.Form().StatusLine().isEmpty());

    // A type-17 reader: no cards of reader 5, and the reason in the status line.
    Connect(6);
    int enabled = -1;
    form.onEnable = [&](int on) { enabled = on; };
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(form.Model().rowCount(), 0);
    EXPECT_EQ(form.Form().StatusLine(), LoadString(kFormCommandCardText));

    // Back on reader 5, then "모든 장치": the list is emptied, with no reason to give.
    Connect(5);
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_TRUE(form.Form().StatusLine().isEmpty());
    g_SelectedNodeKind = 0;
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(form.Model().rowCount(), 0);
    EXPECT_TRUE(form.Form().StatusLine().isEmpty());
}

TEST_F(FormNotApplyingTest, DenyListOfAType17ReaderLeavesWithIt) {
    Registry();
    Connect(6);
    g_DeviceMap.Lookup(6)->nFirmwareVersion = 1090;
    DenyEntries(6, 3);
    CBlacklistForm form;
    form.UseReaderRule();
    ASSERT_EQ(form.Refresh(), 1);
    ASSERT_EQ(form.Model().rowCount(), 3);

    Connect(5);
    g_DeviceMap.Lookup(5)->nFirmwareVersion = 1200;
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(form.Model().rowCount(), 0);
    EXPECT_EQ(form.m_nShownCount, 0u);
    EXPECT_EQ(form.StatusLine(), LoadString(kFormReaderBlacklistText));

    Connect(6);
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_TRUE(form.StatusLine().isEmpty());
    g_SelectedNodeKind = 0;
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(form.Model().rowCount(), 0);
}

} // namespace
