// No question of a reader tab waits while the device lock is held: a failed read of the smart-card
// layout or of the Wiegand format asks its Abort/Retry/Ignore question between device sessions, so
// another thread (live monitoring) can take the lock while the box is open.
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/app/PortaviaApp.h"
#include "devconfig/MQSmartCard.h"
#include "devconfig/MQWiegand.h"

#include <future>

using namespace devconfigtest;

namespace {

constexpr uint8_t kAskGetLayout = 172;
constexpr uint8_t kAskGetFormat = 193;

// Answers as scripted and notes, for every question, whether another thread could take the device
// lock while it was open.
class LockWatchingPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        lockFree.push_back(std::async(std::launch::async, [] {
                               if (!theApp.DeviceIoLock.try_lock()) {
                                   return false;
                               }
                               theApp.DeviceIoLock.unlock();
                               return true;
                           }).get());
        return CScriptedPrompter::Message(text, caption, style);
    }
    std::vector<bool> lockFree;
};

class AskBetweenSessionsTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(AskBetweenSessionsTest, ReadQuestionsOfReaderTabsWaitOutsideTheSession) {
    auto a = AddLine(GetParam(), 4);
    ASSERT_TRUE(Connect(a.record));
    LockWatchingPrompter prompter;
    CScopedPrompter scope(&prompter);
    struct Case {
        const char* name;
        uint8_t command;
        std::function<int()> refresh;
    };
    CMQSmartCardTab cards;
    CMQWiegandTab wiegand;
    const Case cases[] = {{"smart card", kAskGetLayout, [&] { return cards.Refresh(); }},
                          {"wiegand", kAskGetFormat, [&] { return wiegand.Refresh(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.lockFree.clear();
        RefuseNth(*a.sim, c.command, 1);
        prompter.AnswerMessage(IDRETRY); // the retry reads again, in a session of its own
        EXPECT_EQ(c.refresh(), 1);
        ASSERT_EQ(prompter.lockFree.size(), 1u);
        EXPECT_TRUE(prompter.lockFree[0]) << "the question waited with the device lock held";
        EXPECT_TRUE(prompter.Exhausted());
    }
    EXPECT_TRUE(theApp.DeviceIoLock.try_lock());
    theApp.DeviceIoLock.unlock();
}

INSTANTIATE_TEST_SUITE_P(Lines, AskBetweenSessionsTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
