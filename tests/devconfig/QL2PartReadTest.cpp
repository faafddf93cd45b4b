// A Quillet Plus reader's page reads ranges of the reader's block: a block that comes shorter than a
// range leaves the range unread. "적용" and "다른 장치에 적용" with no edit then write nothing: the
// reader and the others keep their blocks, and the page says 4511.
#include "QL2ReaderSupport.h"

#include "core/StringTable.h"
#include "devconfig/QL2IO.h"

using namespace ql2test;

namespace {

class QL2PartReadTest : public ReaderFixture {};

TEST_F(QL2PartReadTest, AShortBlockRefusesApplyAndApplyToOthers) {
    Registry();
    CQL2IoForm form;
    ASSERT_EQ(form.Form().Refresh(), 1) << "reader 5 is read whole";

    Connect(6);
    std::vector<uint8_t> shortBlock = StoreOf(m_sim, 6).blocks.at(80);
    shortBlock.resize(600); // the inputs' range ends at 1056
    SetBlock(m_sim, 6, 80, shortBlock);
    FindQL2Config(6)->bIoLoaded.Clear();
    const std::vector<uint8_t> heldBy7 = StoreOf(m_sim, 7).blocks.at(80);
    EXPECT_EQ(form.Form().Refresh(), 0);
    EXPECT_TRUE(form.Form().ReadFailed());
    EXPECT_EQ(form.Form().StatusLine(), QString::asprintf(LoadString(4511).toUtf8().constData(), 6u));
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApply(), 0);
    ChooseDevices({7});
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    EXPECT_TRUE(Commands(m_sim, 6, {kCmdWriteConfig}).empty()) << "reader 6 was written what was not read";
    EXPECT_TRUE(Commands(m_sim, 7, {kCmdWriteConfig}).empty());
    EXPECT_EQ(StoreOf(m_sim, 6).blocks.at(80), shortBlock);
    EXPECT_EQ(StoreOf(m_sim, 7).blocks.at(80), heldBy7);
}

} // namespace
