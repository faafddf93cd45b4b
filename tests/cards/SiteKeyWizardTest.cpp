// The site-key wizard's run over simulated module-protocol readers.
#include "cards/SiteKeyDevices.h"
#include "module/ModuleSimRules.h"
#include "tests/devconfig/MQReaderSupport.h"

#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"

#include <chrono>
#include <future>
#include <thread>

using namespace devconfigtest;

namespace {

// Runs the site-key wizard against two simulated readers on one TCP line and checks what the
// readers hold afterwards, the result lines and the calls that reached them. SetUp builds the
// line, then the rules simulator on top of it, then adds both readers. A test first arms a failing
// option step and scripts the answer to the resulting message box, since ApplyToReaders asks for
// it during the run. The handler for command 170 and the assertions share m_rules and m_keyCalls.
class SiteKeyWizardTest : public MQReaderFixture {
  protected:
    void SetUp() override {
        MQReaderFixture::SetUp();
        m_line = MakeLine(MQLine::Tcp, 1);
        m_line->AddModule(2, true);
        m_rules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_line);
        AddReader(*m_line, MQLine::Tcp, 1);
        AddReader(*m_line, MQLine::Tcp, 2);
    }
    // Key command 170 as the reader serves it, failing the key-option step of a reader as told (with
    // the reply flag given).
    void FailKeyOption(uint16_t moduleId, int times, uint8_t failure = 0x6A) {
        // The handler outlives this call, so the count of failures left sits in shared storage
        // that it owns a share of.
        auto failures = std::make_shared<int>(times);
        portavia::sim::ModuleRulesSim* rules = m_rules.get();
        m_line->SetHandler(170, [rules, moduleId, failures, failure, this](portavia::sim::ModuleContext& c) {
            const int which = c.request.param;
            // Counted before any check, so refused calls count as well; the retry test relies on
            // this to see two option calls.
            ++m_keyCalls[{c.module.id, which}];
            std::vector<uint8_t> b;
            // The option step carries 8 bytes and a key change 16: the current key in bytes 0 to
            // 5, the new key in bytes 8 to 13.
            if (!c.ReadRawBlock(which == 0 ? 8 : 16, b)) {
                c.Reply(0x82);
                return;
            }
            portavia::sim::RulesModule& m = rules->State(c.module.id);
            std::array<uint8_t, 6> current{};
            std::copy_n(b.begin(), 6, current.begin());
            if (current != m.primaryKey) {
                c.Reply(0x6A);
                return;
            }
            // Only an option step of the chosen reader uses up a failure. With times 1 the first
            // call finds 1 > 0 and is refused; the next finds 0 and goes through.
            if (which == 0 && c.module.id == moduleId && (*failures)-- > 0) {
                c.Reply(failure);
                return;
            }
            std::array<uint8_t, 6> next{};
            if (which != 0) {
                std::copy_n(b.begin() + 8, 6, next.begin());
            }
            if (which == 0) {
                m.keyOption = c.request.flag & 3;
            } else if (which == 1) {
                m.primaryKey = next;
            } else {
                m.secondaryKey = next;
            }
            c.Reply(0x61);
        });
    }
    // Returns a copy of the reader's state, so assertions compare a snapshot.
    portavia::sim::RulesModule Rules(uint16_t id) {
        return m_rules->With([id](portavia::sim::ModuleRulesSim& r) { return r.State(id); });
    }
    CSiteKeyWizardLogic PrimaryChange() {
        CSiteKeyWizardLogic wizard;
        wizard.m_strCurrentKey = TransportKeyText();
        // 4660 is 0x1234, which the reader stores low byte first as 34 12 followed by four zeros.
        wizard.m_strNewPrimary = QStringLiteral("4660");
        wizard.m_bUseSecondary = 1;
        wizard.m_bAutoUpdate = 1;
        wizard.m_bSetCurrentAsSecondary = 1;
        return wizard;
    }

    std::unique_ptr<portavia::sim::ModuleSim> m_line;
    // Declared after m_line, so it is destroyed before the line it was built on.
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_rules;
    // Calls by reader id and request parameter: 0 for the option step, 1 for the primary key. A
    // pair never called reads as 0.
    std::map<std::pair<int, int>, int> m_keyCalls;
};

TEST_F(SiteKeyWizardTest, PrimaryChangeWithRetryRepeatsOnlyTheFailedCall) {
    FailKeyOption(1, 1);
    m_prompter.AnswerMessage(IDRETRY);
    CSiteKeyWizardLogic wizard = PrimaryChange();
    // Repeating the whole reader after Retry would raise its primary count to 2.
    EXPECT_EQ(1, wizard.ApplyToReaders(CSiteKeyWizardLogic::kPrimary));
    EXPECT_TRUE(wizard.Succeeded());
    const std::array<uint8_t, 6> transport{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint16_t id : {1, 2}) {
        SCOPED_TRACE(id);
        const auto rules = Rules(id);
        EXPECT_EQ((std::array<uint8_t, 6>{0x34, 0x12, 0, 0, 0, 0}), rules.primaryKey);
        EXPECT_EQ(transport, rules.secondaryKey);
        // Both low option bits are set, as the secondary key and auto update are both on.
        EXPECT_EQ(3, rules.keyOption);
    }
    EXPECT_EQ(1, (m_keyCalls[{1, 1}])); // the primary change went once
    EXPECT_EQ(2, (m_keyCalls[{1, 0}])); // the key option twice
}

TEST_F(SiteKeyWizardTest, AnIgnoredReaderIsNoSuccess) {
    // Far more failures than the run uses up, so the step can't succeed by itself.
    FailKeyOption(2, 100);
    m_prompter.AnswerMessage(IDIGNORE);
    CSiteKeyWizardLogic wizard;
    wizard.m_strCurrentKey = TransportKeyText();
    wizard.m_bUseSecondary = 0;
    wizard.m_bAutoUpdate = 1;
    QStringList shown;
    wizard.hooks.showResults = [&](const QString& text) { shown << text; };
    // The run reaches its end and returns 1 even with a reader ignored; only Succeeded() tells the
    // difference.
    EXPECT_EQ(1, wizard.ApplyToReaders(CSiteKeyWizardLogic::kOptions));
    EXPECT_FALSE(wizard.Succeeded());
    EXPECT_EQ(0, Rules(1).keyOption); // auto update goes as 0 without the secondary key
    ASSERT_EQ(2, int(wizard.Results().size()));
    EXPECT_EQ(TargetLine::Written, wizard.Results()[0].kind);
    EXPECT_EQ(TargetLine::Ignored, wizard.Results()[1].kind);
    EXPECT_EQ(1, shown.size());
}

// Runs `onAsked` as each message box is asked, before its answer.
class HookedPrompter : public CScriptedPrompter {
  public:
    // The text is already built when the hook runs, so a change made there can affect only what
    // follows the box.
    int Message(const QString& text, const QString& caption, unsigned style) override {
        if (onAsked) {
            onAsked();
        }
        return CScriptedPrompter::Message(text, caption, style);
    }
    std::function<void()> onAsked;
};

// A reader whose link is up refuses a step with a flag of no known meaning: the failure reads as an
// unknown error, though a walk's worker, connecting a reader that does not answer, holds the link
// while the box is up and the line for the reader is written.
TEST_F(SiteKeyWizardTest, AFailedStepIsToldByTheReadersOwnLink) {
    FailKeyOption(2, 100, 0x55);
    HookedPrompter prompter;
    const CScopedPrompter scoped(&prompter);
    prompter.AnswerMessage(IDIGNORE);
    std::thread worker;
    std::promise<void> holding;
    // Must run for one box only: assigning a new thread over one not yet joined ends the process.
    prompter.onAsked = [&] {
        worker = std::thread([&] {
            const CDeviceSession session(CDeviceSession::Background);
            theApp.m_bConnected = 0; // its reader did not answer
            holding.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        // Holds back the box's answer until the worker has the session and has cleared the
        // connected flag.
        holding.get_future().wait();
    };
    CSiteKeyWizardLogic wizard;
    wizard.m_strCurrentKey = TransportKeyText();
    wizard.m_bUseSecondary = 0;
    EXPECT_EQ(1, wizard.ApplyToReaders(CSiteKeyWizardLogic::kOptions));
    // The checks above don't return early, so the thread is joined before it goes out of scope.
    worker.join();
    const QString unknown = LoadString(kUnknownErrorStringId);
    ASSERT_EQ(1, int(prompter.asked.size()));
    EXPECT_TRUE(prompter.asked[0].text.endsWith(unknown)) << prompter.asked[0].text.toStdString();
    ASSERT_EQ(2, int(wizard.Results().size()));
    EXPECT_EQ(TargetLine::Ignored, wizard.Results()[1].kind);
    EXPECT_EQ(unknown.toStdString(), wizard.Results()[1].detail.toStdString());
}

TEST_F(SiteKeyWizardTest, AbortStopsTheRun) {
    FailKeyOption(1, 100);
    m_prompter.AnswerMessage(IDABORT);
    CSiteKeyWizardLogic wizard = PrimaryChange();
    EXPECT_EQ(0, wizard.ApplyToReaders(CSiteKeyWizardLogic::kPrimary));
    EXPECT_FALSE(wizard.Succeeded());
    // The reader after the abort still gets a line, though no primary change was sent to it.
    ASSERT_EQ(2, int(wizard.Results().size()));
    EXPECT_EQ(TargetLine::Aborted, wizard.Results()[0].kind);
    EXPECT_EQ(TargetLine::NotVisited, wizard.Results()[1].kind);
    EXPECT_EQ(0, (m_keyCalls[{2, 1}]));
}

} // namespace
