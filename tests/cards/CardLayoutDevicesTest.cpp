// The card layout dialogs' device loops against simulated terminals and readers.
#include "cards/CardLayoutDevices.h"
#include "cards/CardLayoutDlgLogic.h"
#include "core/StringTable.h"
#include "module/ModuleSimRules.h"
#include "tests/devconfig/MQReaderSupport.h"
#include "tests/devconfig/QL2ReaderSupport.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Drives ApplyTerminalLayoutToDevices and ApplyReaderLayoutToDevices over simulated devices, and
// MifareLayoutViewTexts for the device that is current. The fixtures put known bytes into the
// devices and replace the device choice by a hook that sets bSelected on the registry's records
// and returns 1. Answers to message boxes are queued in m_prompter before a run, because the boxes
// come up inside the call. After a run the tests compare what the devices hold, the TargetLine
// entries and the result, which is 1 for a run that got to its end and 0 for one that was refused
// or stopped.
class TerminalLayoutApplyTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        for (uint32_t id : {1u, 2u}) {
            Add(id, m_port, kFamilyTalonis, 8);
            Connected(m_sim, m_port, id, "TQM-100");
            // All zeros read back as TerminalLayout{}, so a test can tell an untouched terminal by
            // comparing with that value.
            std::vector<uint8_t> config(128, 0);
            config[4] = uint8_t(0x10 + id); // option word 1 stays as it was
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::MifareStore>().configuration = config;
            });
        }
        m_hooks.selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = 1; });
            return 1;
        };
    }
    // Hands out a copy, so a configuration taken before a run can be compared with the one held
    // after it.
    std::vector<uint8_t> Config(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    CardLayoutLoopHooks m_hooks;
};

TEST_F(TerminalLayoutApplyTest, ChosenTerminalsTakeTheLayoutWordsAndKeepTheRest) {
    ASSERT_EQ(kConnectOk, ConnectInSession(g_DeviceMap.Lookup(2)));
    // Header block, template count, template size and start blocks. 334 bytes need 21 blocks of
    // 16; from block 8, leaving out each sector's trailer, they end at block 34, so the second
    // template can start at 36.
    const TerminalLayout layout{4, 2, 334, {8, 36, 0, 0}};
    std::vector<TargetLine> lines;
    EXPECT_EQ(1, ApplyTerminalLayoutToDevices(layout, m_hooks, &lines));
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        const auto config = Config(id);
        EXPECT_EQ(layout, TerminalLayoutOf(config.data()));
        // Terminal 1 must still hold 0x11 and terminal 2 0x12: the write carries over the words it
        // does not own, and does not mix up the terminals.
        EXPECT_EQ(0x10 + id, config[4]);
    }
    ASSERT_EQ(2, int(lines.size()));
    // The remembered device is current again.
    EXPECT_EQ(2u, InSession([] { return theApp.m_Connection->nDeviceID; }));
}

// The configuration comes cut short when it is read for the write: nothing goes to that terminal
// (its missing words would go as zeros), its line says the attempt failed, and the run ends there.
TEST_F(TerminalLayoutApplyTest, AConfigurationReadShortIsNotWrittenBack) {
    // The bytes run from 0x80 to 0xFF, all different and none zero, so a write that zeroed or
    // shifted even one of them would show.
    std::vector<uint8_t> held(128);
    for (size_t i = 0; i < held.size(); ++i) {
        held[i] = uint8_t(0x80 + i);
    }
    m_sim.with(1, [&](portavia::sim::SimTerminal& t) {
        auto& mifare = t.state<portavia::sim::MifareStore>();
        mifare.configuration = held;
        // The reply carries 100 of the 128 bytes, which leaves the last 28 unknown to the caller.
        mifare.configurationReplySize = 100;
    });
    const std::vector<uint8_t> other = Config(2);
    std::vector<TargetLine> lines;
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 334, {8, 36, 0, 0}}, m_hooks, &lines));
    EXPECT_EQ(held, Config(1));
    EXPECT_EQ(other, Config(2));
    // A terminal the run never got to still has its line, so the list accounts for both chosen
    // devices.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(TargetLine::Aborted, lines[0].kind);
    EXPECT_EQ(TargetLine::NotVisited, lines[1].kind);
}

TEST_F(TerminalLayoutApplyTest, NeitherARightlessAdministratorNorAnOversizedLayoutWrites) {
    // Clears only the bit of value 32, the smart-card manage right, and leaves the other rights
    // set.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~32;
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 334, {8, 36, 0, 0}}, m_hooks));
    // With the right back, the second refusal can only come from the layout itself.
    theApp.m_nManageAuthority = 0x7FFFFFFF;
    m_prompter.AnswerMessage(IDOK);
    // 382 bytes need 24 blocks, and 24 blocks from block 240 would run past block 255, the last
    // one of a 4K card.
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 382, {8, 240, 0, 0}}, m_hooks));
    // The size message is the first one recorded, so the refusal for the missing right showed
    // none.
    EXPECT_EQ(LoadString(kTerminalLayoutTooLargeId), m_prompter.Messages().value(0));
    EXPECT_EQ(TerminalLayout{}, TerminalLayoutOf(Config(1).data()));
}

// Two readers behind one simulated TCP line. m_rules keeps the layout each module has taken, and
// the configuration cache is the other side the tests compare.
class ReaderLayoutApplyTest : public MQReaderFixture {
  protected:
    void SetUp() override {
        MQReaderFixture::SetUp();
        // The run writes nothing without the manage right, so the tests start with all rights and
        // take it away where that is the point.
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        m_line = MakeLine(MQLine::Tcp, 1);
        m_line->AddModule(2, true);
        m_rules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_line);
        AddReader(*m_line, MQLine::Tcp, 1);
        AddReader(*m_line, MQLine::Tcp, 2);
        m_hooks.selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = 1; });
            return 1;
        };
    }
    // The id has to be one that SetUp added, because the lookup's result is dereferenced directly.
    static const CMQReaderConfig& Cache(uint32_t id) { return *g_MQReaderConfigCache.FindById(int(id)); }

    // m_rules is constructed from *m_line, so it is declared after it and destroyed before it.
    std::unique_ptr<portavia::sim::ModuleSim> m_line;
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_rules;
    CardLayoutLoopHooks m_hooks;
};

TEST_F(ReaderLayoutApplyTest, AnIgnoredReaderKeepsItsCacheAndItsLineSaysSo) {
    // Reader 2 refuses layouts.
    m_line->SetHandler(173, [this](portavia::sim::ModuleContext& c) {
        std::vector<uint8_t> b;
        // The layout block is taken in before the handler decides, so a refusal also comes after
        // the whole layout was sent.
        c.ReadRawBlock(size_t(c.request.size), b);
        if (c.module.id == 2) {
            c.Reply(0x6A);
            return;
        }
        // Seven of the eight bytes are kept; the eighth is a spare one and not part of the layout.
        m_rules->State(c.module.id).layout = {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
        c.Reply(0x61);
    });
    m_prompter.AnswerMessage(IDIGNORE);
    std::vector<TargetLine> lines;
    // The first two bytes are the template size, low byte first: 0x00FE is 254 bytes, which fill
    // 16 blocks. The header is block 8, and the areas start at 9 and 40 with 16 blocks each.
    const ReaderLayoutBytes layout{0xFE, 0x00, 8, 9, 16, 40, 16, 0};
    // Ignoring a reader does not count as a failed run, so the result is still 1.
    EXPECT_EQ(1, ApplyReaderLayoutToDevices(layout, m_hooks, &lines));
    EXPECT_EQ((std::array<uint8_t, 7>{0xFE, 0x00, 8, 9, 16, 40, 16}),
              m_rules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(1).layout; }));
    // Only the reader that took the layout holds it in its cache, noted as written over its line;
    // that line closed when the next reader's opened, so its next visit reads it again.
    EXPECT_EQ(layout, Cache(1).cardLayout);
    EXPECT_NE(0u, Cache(1).bLayoutLoaded.Link().serial);
    EXPECT_EQ(0, Cache(1).bLayoutLoaded);
    EXPECT_EQ(CMQReaderConfig().cardLayout, Cache(2).cardLayout);
    EXPECT_EQ(0u, Cache(2).bLayoutLoaded.Link().serial);
    ASSERT_EQ(2, int(lines.size()));
    EXPECT_EQ(TargetLine::Written, lines[0].kind);
    EXPECT_EQ(TargetLine::Ignored, lines[1].kind);
    EXPECT_FALSE(lines[1].detail.isEmpty()); // the reader's error text
}

TEST_F(ReaderLayoutApplyTest, RetryRepeatsTheWriteAndAbortEndsTheRun) {
    // Reader 1 refuses its first layout, reader 2 every one.
    int refusals = 0;
    m_line->SetHandler(173, [this, &refusals](portavia::sim::ModuleContext& c) {
        std::vector<uint8_t> b;
        c.ReadRawBlock(size_t(c.request.size), b);
        // The count goes up only for reader 1, as the left side already decides for reader 2.
        // Reader 1 sees 0 and refuses, then sees 1 on the repeat and accepts.
        if (c.module.id == 2 || refusals++ == 0) {
            c.Reply(0x6A);
            return;
        }
        m_rules->State(c.module.id).layout = {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
        c.Reply(0x61);
    });
    // The answers are used in the order the boxes appear: Retry for reader 1's refusal, Abort for
    // reader 2's.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDABORT);
    std::vector<TargetLine> lines;
    // 0x011E is 286 bytes, which fill 18 blocks.
    const ReaderLayoutBytes layout{0x1E, 0x01, 4, 5, 18, 30, 18, 0};
    // Abort makes the result 0 although reader 1 was written; its cache and its line still record
    // that.
    EXPECT_EQ(0, ApplyReaderLayoutToDevices(layout, m_hooks, &lines));
    // Exactly two boxes: the repeat that succeeded raised none.
    ASSERT_EQ(2, m_prompter.Messages().size());
    // The box starts with string 2128 filled in with device number 2, then a line break.
    EXPECT_TRUE(m_prompter.Messages()[1].startsWith(
        QString::asprintf(LoadString(2128).toUtf8().constData(), 2u) + QStringLiteral("\r\n")));
    EXPECT_EQ(layout, Cache(1).cardLayout);
    EXPECT_EQ(0, Cache(2).bLayoutLoaded);
    ASSERT_EQ(2, int(lines.size()));
    EXPECT_EQ(TargetLine::Written, lines[0].kind);
    EXPECT_EQ(TargetLine::Aborted, lines[1].kind);
    EXPECT_FALSE(lines[1].detail.isEmpty());
}

TEST_F(ReaderLayoutApplyTest, ARightlessAdministratorWritesNoReader) {
    const auto held = [this] {
        return m_rules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(1).layout; });
    };
    const auto before = held();
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~32;
    bool asked = false;
    // The comma operator sets the flag and then returns 1, so the hook would let the run go on if
    // it were called.
    m_hooks.selectDevices = [&asked] { return asked = true, 1; };
    EXPECT_EQ(0, ApplyReaderLayoutToDevices({0xFE, 0x00, 8, 9, 16, 40, 16, 0}, m_hooks));
    // The right is checked before the devices are asked for.
    EXPECT_FALSE(asked);
    EXPECT_EQ(0, Cache(1).bLayoutLoaded);
    EXPECT_EQ(before, held());
}

// Talonis terminals (model 8) and Quillet Plus readers (model 17) beside a model-16 reader.
class MifareLayoutDevicesTest : public ql2test::ReaderFixture {
  protected:
    void SetUp() override {
        ql2test::ReaderFixture::SetUp();
        Registry(); // readers 5 (16), 6 and 7 (17), terminal 8 (8); reader 5 current
        // Terminal 8 tells its model, so that it stays model 8 once connected.
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        // Copies the seven characters without a terminator; the zero-filled block supplies it.
        std::memcpy(info.data() + kSysInfoModelOffset, "TQM-100", 7);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.40", 4);
        m_sim.with(8, [&](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().blocks[65] = info; });
        for (uint32_t id : {6u, 7u, 8u}) {
            std::vector<uint8_t> config(128, 0);
            config[4] = uint8_t(id); // option word 1 stays as it was
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::MifareStore>().configuration = config;
            });
        }
    }
    void Choose(std::vector<uint32_t> ids) {
        // The ids are captured by value because the hook runs after Choose has returned. Records
        // not listed are set to 0, so a second call replaces the earlier choice.
        m_hooks.selectDevices = [ids] {
            g_DeviceMap.ForEach([&](int, CDeviceRecord& r) {
                r.bSelected = std::find(ids.begin(), ids.end(), r.nDeviceID) != ids.end() ? 1 : 0;
            });
            return 1;
        };
    }
    std::vector<uint8_t> Config(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }
    CardLayoutLoopHooks m_hooks;
};

TEST_F(MifareLayoutDevicesTest, ModelsEightAndSeventeenTakeTheWordsAndABusyReaderEndsTheRun) {
    Choose({5, 6, 7, 8});
    const TerminalLayout layout{8, 2, 302, {12, 40, 0, 0}};
    std::vector<TargetLine> lines;
    // Reader 5 was chosen but is no target; it is passed over without making the run fail.
    EXPECT_EQ(1, ApplyTerminalLayoutToDevices(layout, m_hooks, &lines));
    for (uint32_t id : {6u, 7u, 8u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(layout, TerminalLayoutOf(Config(id).data()));
        EXPECT_EQ(id, Config(id)[4]);
    }
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(TargetLine::NotTarget, lines[0].kind); // model 16
    EXPECT_EQ(TargetLine::Written, lines[3].kind);
    EXPECT_EQ(5u, CurrentDeviceId());

    // Reader 6 is busy with another job: 60189, and reader 7 is not visited.
    FindQL2Config(6)->bSysInfoLoaded.Clear();
    Choose({6, 7});
    portavia::sim::Faults faults;
    // The fault goes by command, so it is the configuration read that is answered with 203, before
    // anything could be written.
    faults.replyCodeFor[kCmdReadConfig] = 203;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 334, {8, 36, 0, 0}}, m_hooks, &lines));
    m_sim.setFaults({});
    EXPECT_EQ(LoadString(60189), m_prompter.Messages().back());
    // Reader 7 keeps the layout of the first run.
    EXPECT_EQ(layout, TerminalLayoutOf(Config(7).data()));
    // The vector came in with the first run's four lines; two now means that a run replaces them.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(TargetLine::Busy, lines[0].kind);
    EXPECT_EQ(TargetLine::NotVisited, lines[1].kind);
}

TEST_F(MifareLayoutDevicesTest, AFailedWriteShowsItsTextAndEndsTheRun) {
    Choose({6, 7});
    int shown = 0;
    m_hooks.showResults = [&shown](const QString&) { ++shown; };
    portavia::sim::Faults faults;
    faults.replyCodeFor[176] = 100; // the configuration write fails
    m_sim.setFaults(faults);
    std::vector<TargetLine> lines;
    EXPECT_EQ(0, ApplyTerminalLayoutToDevices({4, 2, 334, {8, 36, 0, 0}}, m_hooks, &lines));
    m_sim.setFaults({});
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(TargetLine::Aborted, lines[0].kind);
    EXPECT_EQ(TargetLine::NotVisited, lines[1].kind);
    EXPECT_EQ(1, shown);
    EXPECT_EQ(TerminalLayout{}, TerminalLayoutOf(Config(7).data()));
    // The device that was current comes back even when the run was cut off.
    EXPECT_EQ(5u, CurrentDeviceId());
}

TEST_F(MifareLayoutDevicesTest, TheLayoutViewShowsTheCurrentDevicesWords) {
    const TerminalLayout layout{12, 3, 366, {16, 44, 72, 0}};
    std::vector<uint8_t> config(128, 0);
    PutTerminalLayout(config.data(), layout);
    m_sim.with(7, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configuration = config;
    });

    struct Case {
        uint32_t device;
        std::array<const char*, 7> texts;
    };
    // A zero that was read shows as "0", while a device that is not read shows empty texts.
    const Case cases[] = {
        {7, {"12", "3", "366", "16", "44", "72", "0"}},
        {8, {"0", "0", "0", "0", "0", "0", "0"}},
        {5, {"", "", "", "", "", "", ""}}, // model 16: nothing read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The view takes no device argument and shows the current one, so each case connects
        // first.
        Connect(c.device);
        const std::array<QString, 7> texts = MifareLayoutViewTexts();
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(QString::fromLatin1(c.texts[i]), texts[i]);
        }
    }
    // A failed read leaves the fields empty, and a box names the device and the failure.
    Connect(6);
    portavia::sim::Faults faults;
    faults.replyCodeFor[177] = 100;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_TRUE(MifareLayoutViewTexts()[0].isEmpty());
    m_sim.setFaults({});
    ASSERT_FALSE(m_prompter.Messages().isEmpty());
    const QString named = QString::asprintf(LoadString(4511).toUtf8().constData(), 6u) + QStringLiteral("\r\n");
    // The size comparison makes sure that some failure text follows the device's name.
    EXPECT_TRUE(m_prompter.Messages().back().startsWith(named) && m_prompter.Messages().back().size() > named.size())
        << m_prompter.Messages().back().toStdString();
}

} // namespace
