// Reader tabs that do not apply to the selected node: the "모든 장치" node after a reader was shown
// leaves none of its values in the tab, and a tab ruled out by the reader's module type says why.
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/MQSmartCard.h"
#include "devconfig/MQSystem.h"

using namespace devconfigtest;

namespace {

class MQTabNotApplyingTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(MQTabNotApplyingTest, AllDevicesNodeClearsAndAPassSaysWhy) {
    auto smart = AddLine(GetParam(), 3);
    auto pass = AddLine(GetParam(), 4, 3); // a Quillet Pass
    ASSERT_TRUE(Connect(smart.record));
    CMQSystemTab system;
    MQRecordingHost host;
    system.SetHost(&host);
    ASSERT_EQ(system.Refresh(), 1);
    ASSERT_NE(system.Selections().nSecurity, -1);

    g_SelectedNodeKind = 0;
    host.shown = 0;
    EXPECT_EQ(system.Refresh(), 0);
    EXPECT_EQ(system.Selections().nSecurity, -1);
    EXPECT_EQ(system.Selections().nBaudIndex, -1);
    EXPECT_GT(host.shown, 0) << "the cleared values are shown";
    EXPECT_EQ(host.enabled.back(), 0);
    EXPECT_TRUE(system.StatusLine().isEmpty());

    g_SelectedNodeKind = 3;
    ASSERT_TRUE(Connect(pass.record));
    CMQSmartCardTab cards;
    EXPECT_EQ(cards.Refresh(), 0);
    EXPECT_EQ(cards.StatusLine(), LoadString(kFormSmartCardText));
    ASSERT_TRUE(Connect(smart.record));
    EXPECT_EQ(cards.Refresh(), 1);
    EXPECT_TRUE(cards.StatusLine().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lines, MQTabNotApplyingTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
