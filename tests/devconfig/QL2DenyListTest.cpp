// The reader deny-list tab with a full list: 1000 entries read and shown with none left, the next
// add refused before any traffic, a longer list refused as a failed read, a type-16 reader unread.
#include "QL2ReaderSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlacklistForm.h"
#include "terminal/TerminalTableCommands.h"

using namespace ql2test;

namespace {

class QL2DenyListTest : public ReaderFixture {
  protected:
    void Entries(uint32_t id, uint32_t count) {
        m_sim.with(id, [count](portavia::sim::SimTerminal& t) {
            auto& entries = t.state<portavia::sim::BlacklistStore>().entries;
            entries.clear();
            for (uint32_t i = 0; i < count; ++i) {
                entries.push_back(portavia::sim::makeBlacklistEntry(1 + i % 2, 10000 + i));
            }
        });
    }
};

TEST_F(QL2DenyListTest, AThousandEntriesFillTheReadersList) {
    Registry();
    Connect(6);
    g_DeviceMap.Lookup(6)->nFirmwareVersion = 1090;
    Entries(6, 1000);
    CBlacklistForm form;
    form.UseReaderRule();
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_EQ(form.Model().rowCount(), 1000);
    EXPECT_EQ(form.m_nShownCount, 1000u);
    EXPECT_EQ(form.m_nRemaining, 0u);

    // The 1001st entry is refused with the capacity, nothing is sent.
    form.m_nKindRadio = 0;
    form.m_nUserId = 77;
    form.onCollect = [] { return true; };
    m_sim.clearFrames();
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnAdd(), 0);
    EXPECT_TRUE(m_prompter.Messages().back().contains(QStringLiteral("1000")));
    EXPECT_TRUE(Commands(m_sim, 6, {182, 183}).empty());

    // A list longer than the capacity is a failed read: the form is disabled with 4511.
    Entries(6, 1001);
    int enabled = -1;
    form.onEnable = [&](int on) { enabled = on; };
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_EQ(enabled, 0);

    // A type-16 reader's list is never read.
    Connect(5);
    g_DeviceMap.Lookup(5)->nFirmwareVersion = 1200;
    m_sim.clearFrames();
    EXPECT_EQ(form.Refresh(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {184}).empty());
}

} // namespace
