// A module reader's card answer that comes after the wait's slice has ended, as the reader is taken
// out of its wait: a write or format the reader answered is told as done and never sent again,
// whatever the answer's size field says, and 취소 given while a read is asked again for a card found
// late ends that read within its slice.
#include "tests/users/ConnectedDeviceTestSupport.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/WalkCancel.h"
#include "platform/Prompter.h"
#include "sdk/include/portavia_sdk.h"
#include "users/UserCardOps.h"

#include <QElapsedTimer>

namespace {

class LateAnswerHost : public ICardPageHost {
  public:
    void ShowValues() override {}
    void RepaintFingers() override {}
    void UpdateButtons() override {}
    void SyncUserID(uint32_t) override {}
    void SyncUserDetails(const QString&, const QString&, int, const QDateTime&, const QDateTime&) override {}
    void PassAccessGroups(const std::array<uint8_t, 4>&) override {}
    void PassEntranceLimit(int) override {}
};

// Re-encoding for a card keeps the template's bytes.
class LateAnswerServices : public CStandInCardServices {
  public:
    bool ConvertTemplateForCard(CardTemplateBuffer&, int, int) override { return true; }
};

class ReaderCardLateAnswerTest : public UsersModuleReaderFixture {
  protected:
    void SetUp() override {
        UsersModuleReaderFixture::SetUp();
        m_record.nDeviceID = 9;
        m_record.nProtocol = kFamilyModuleReader;
        m_state.throughDevice = true;
        m_state.device = &m_record;
        m_state.userID = 4660;
        m_state.template1.fill(0x11);
        m_inputTimeout = MQ_GetInputCommandTimeout();
    }
    void TearDown() override {
        MQ_SetInputCommandTimeout(m_inputTimeout);
        UsersModuleReaderFixture::TearDown();
    }
    template <class F> auto Card(F f) {
        return m_rules->With([&](portavia::sim::ModuleRulesSim& r) { return f(r.State(1).card); });
    }

    CDeviceRecord m_record;
    CardPageState m_state;
    LateAnswerHost m_host;
    LateAnswerServices m_services;
    int m_inputTimeout = 0;
};

// The reader answers the write or format after the slice, as its cancel goes: 1.5 s after the cancel
// (within the cancel's own time-out), or just after the slice with a size field in its answer. The
// answer is the command's: the card is written or formatted once, the user is told so, and no
// failure box comes (its Retry would send the command a second time).
TEST_F(ReaderCardLateAnswerTest, AWriteOrFormatAnsweredAfterTheSliceIsDoneOnce) {
    const struct {
        const char* name;
        void (CUserCardOps::*command)();
        int doneId;
        int replyDelayMs;
        int32_t answerSize;
        int writes;
        int formats;
    } cases[] = {
        {"write 1.5 s after the cancel", &CUserCardOps::OnWriteCard, kIdsCardWritten,
         kReaderCardWaitSliceMs + 1500, 0, 1, 0},
        {"format 1.5 s after the cancel", &CUserCardOps::OnFormatCard, kIdsCardFormatDone,
         kReaderCardWaitSliceMs + 1500, 0, 0, 1},
        {"write answered with a size", &CUserCardOps::OnWriteCard, kIdsCardWritten,
         kReaderCardWaitSliceMs + 300, 22, 1, 0},
        {"format answered with a size", &CUserCardOps::OnFormatCard, kIdsCardFormatDone,
         kReaderCardWaitSliceMs + 300, 22, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Card([&](portavia::sim::SimCard& card) {
            card = portavia::sim::SimCard{};
            card.present = true;
            card.replyDelayMs = c.replyDelayMs;
            card.answerSize = c.answerSize;
            return 0;
        });
        CScriptedPrompter user;
        user.AnswerMessage(IDRETRY); // a failure box, were one asked, is answered Retry
        user.AnswerMessage(IDABORT);
        CScopedPrompter scoped(&user);
        m_status.ids.clear();
        (CUserCardOps(m_state, m_host, m_services).*c.command)();
        const portavia::sim::SimCard card = Card([](portavia::sim::SimCard& card) { return card; });
        EXPECT_EQ(card.writes, c.writes);
        EXPECT_EQ(card.formats, c.formats);
        EXPECT_EQ(m_status.ids, std::vector<int>{c.doneId});
        EXPECT_TRUE(user.Messages().isEmpty()) << user.Messages().join(u'|').toStdString();
    }
}

// The reader found the card just after the first slice (it takes 1.5 s with a card), and its data went
// with the cancel: the read is asked again. The card is taken away and 취소 given as that read starts:
// the read ends within its own slice, cancelled, long before the input time-out.
TEST_F(ReaderCardLateAnswerTest, TheCancelDuringAReadAskedAgainEndsItWithinItsSlice) {
    Card([](portavia::sim::SimCard& card) {
        card.present = true;
        card.replyDelayMs = 1500;
        return 0;
    });
    constexpr int kInputTimeout = 20000;
    MQ_SetInputCommandTimeout(kInputTimeout);
    MQSmartCardHeader header{};
    CardTemplateBuffer t1{};
    CardTemplateBuffer t2{};
    int steps = 0;
    QElapsedTimer sinceCancel;
    bool cancelled = false;
    const int rc = WaitForReaderCard([&] { return MQ_ReadSmartCard(&header, t1.data(), t2.data()); },
                                     [&](const std::function<void()>& step) {
                                         if (++steps == 2) {
                                             // 취소 as the read asked again starts: the pop-up's button
                                             // is looked at once that step has ended.
                                             EXPECT_TRUE(CCancellableWalk::CancelOpen());
                                             sinceCancel.start();
                                         }
                                         RunDeviceStep(step);
                                         if (steps == 1) {
                                             const int reads = Card([](portavia::sim::SimCard& card) {
                                                 card.present = false;
                                                 return card.reads;
                                             });
                                             EXPECT_EQ(reads, 1)
                                                 << "the reader found the card in the first slice";
                                         }
                                     },
                                     cancelled);
    const qint64 ended = sinceCancel.elapsed();
    EXPECT_TRUE(cancelled);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(steps, 2) << "the read asked again, and nothing after the cancel";
    // The read asked again is given the time the late answer took (at most a slice and the cancel's
    // time-out) and a slice more; its own cancel is answered at once.
    EXPECT_LT(ended, 2 * kReaderCardWaitSliceMs + 2 * MQ_GetGenericCommandTimeout());
    EXPECT_EQ(MQ_GetInputCommandTimeout(), kInputTimeout);
}

} // namespace
