// A Quillet Plus reader's form after "모든 로그 삭제" closed the reader's link, in the program as it
// ships: the form keeps what it shows, and "적용" connects the reader again in a step of its own and
// writes the value, which the reader then holds.
#include "ProgramDriver.h"
#include "tests/common/SessionHelpers.h"

#include "../frame/RegistryTestSupport.h"

#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2Layout.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/ui/QL2ParamView.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "platform/Prompter.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kReaderId = 21;
constexpr uint16_t kDeleteLogCommand = 19;

// Reads the level out of the simulator's stored block, not out of the form, so a check on it shows
// what the reader itself holds. A block too short for the four-byte field gives -1, which matches
// neither level the test uses.
int LevelHeld(TerminalSimulator& sim) {
    return sim.with(kReaderId, [](portavia::sim::SimTerminal& t) {
        const std::vector<uint8_t>& block = t.state<portavia::sim::ConfigStore>().blocks[80];
        return block.size() >= size_t(ql2param::kLevel + 4)
                   ? int(ReadBlockField(block.data(), ql2param::kLevel, 4, false))
                   : -1;
    });
}

TEST(ProgramReaderLogDelete, ApplyAfterTheLogsWentConnectsTheReaderAgainAndWritesTheValue) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kReaderId, 17);
    // The whole block is seeded before the program starts: zeros everywhere except level 1, so
    // LevelHeld gives 1 at first.
    sim.with(kReaderId, [](portavia::sim::SimTerminal& t) {
        std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
        WriteBlockField(block.data(), ql2param::kLevel, 4, 1);
        t.state<portavia::sim::ConfigStore>().blocks[80] = block;
    });
    // The port has to be known here because the stored device record below carries it.
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    // An ASSERT inside this lambda returns from the lambda only, not from the test.
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        CDeviceRecord record;
        record.nDeviceID = kReaderId;
        record.strName = QStringLiteral("Reader 21");
        record.nDeviceType = 17;
        record.nProtocol = kFamilyQL2Reader;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.nStatus = kImagePlusConnected;
        record.bNew = 1;
        ASSERT_EQ(InsertLocalDevice(&record), 1);
    }));
    CMainFrame& frame = driver.Frame();
    // The tree node can be clicked only after the stored device has been loaded.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StartupLoadDone(); }, 30000));

    ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("Reader 21")));
    ASSERT_EQ(frame.CurrentView(), kQL2InfoView);
    QWidget* view = frame.View(kQL2InfoView);
    auto* page = view->findChild<CQL2ParameterView*>();
    auto* tabs = view->findChild<QTabWidget*>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(tabs, nullptr);
    // The page may be the tab's own widget or sit deeper inside it. isAncestorOf is false for the
    // widget itself, hence the separate equality test.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i) == page || tabs->widget(i)->isAncestorOf(page)) {
            tabs->setCurrentIndex(i);
        }
    }
    auto* level = ProgramDriver::Find<QComboBox>(page, QStringLiteral("ctl1005")); // 보안 등급
    ASSERT_NE(level, nullptr);
    // The level box being enabled is the sign that the form has read the reader, so nothing is
    // compared or changed before that.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return level->isEnabled(); }))
        << "the form never read the reader";
    const int before = LevelHeld(sim);
    // The wanted level always differs from the held one, so a write that never happened cannot
    // pass: held 1 gives 2, held 2 gives 1, and an unreadable -1 gives 2.
    const int wanted = before == 2 ? 1 : 2;

    // "모든 로그 삭제": the reader's logs go and its link is closed.
    sim.clearFrames();
    // The answer is queued before the command, so it is ready when the confirmation is asked.
    driver.prompter.AnswerMessage(IDYES);
    frame.DevicePane()->Logic().OnCommand(ID_DELETE_ALL_LOGS);
    ASSERT_TRUE(driver.WaitForModalSteps());
    // The frame list was emptied just before the command, so a match here comes from this deletion
    // and not from earlier traffic.
    bool deleted = false;
    for (const auto& f : sim.frames()) {
        deleted = deleted || (f.header.terminalId == kReaderId && f.header.command == kDeleteLogCommand);
    }
    ASSERT_TRUE(deleted) << driver.trace.join(u'|').toStdString();
    // A precondition for the rest: with the link still open, the later write would prove nothing
    // about connecting again.
    ASSERT_EQ(InSession([] { return int(theApp.m_bConnected); }), 0) << "the reader's link was closed";

    // The form takes the new level and "적용" writes it.
    ASSERT_TRUE(level->isEnabled());
    // The row is looked up by the item's data, as list position and level value need not agree;
    // findData gives -1 when the level is not offered.
    const int row = level->findData(wanted);
    ASSERT_GE(row, 0);
    level->setCurrentIndex(row);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent
    // by hand.
    emit level->activated(row);
    // Drops the messages recorded so far, so the emptiness check below covers the apply step
    // alone.
    driver.prompter.messages.clear();
    ASSERT_TRUE(ProgramDriver::ClickButton(page, QStringLiteral("ctl1050")));
    ASSERT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(50);
    EXPECT_TRUE(driver.prompter.messages.isEmpty())
        << driver.prompter.messages.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(LevelHeld(sim), wanted) << "the reader holds the level written after its logs went";
    EXPECT_EQ(level->currentData().toInt(), wanted);
    EXPECT_EQ(InSession([] { return int(theApp.m_bConnected); }), 1) << "the reader is connected again";
    driver.Screenshot(&frame, QStringLiteral("ql2-form-applied-after-log-delete"));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
