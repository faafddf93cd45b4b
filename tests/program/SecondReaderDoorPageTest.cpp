// The Quillet Plus door page of the program as it ships, for two readers an earlier run stored: the
// first reader's page is shown, then the second reader is selected in the device tree while it
// refuses its time schedules. The page shows the second reader's own doors with the reason in its
// status line, and "적용" writes nothing of the first reader into the second reader or its row.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "devconfig/BlockModel.h"
#include "devconfig/DoorModel.h"
#include "devconfig/QL2Layout.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/RawDb.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

// Key into a simulated terminal's replyCodeFor map. The test sets code 100 under it for reader 32
// alone, and only once reader 31's page has been read and checked.
constexpr uint16_t kSchedulesExCommand = 89;

// Both values are four-byte fields counted from the start of the door part, not of the block, and
// every other byte stays zero. The checks at the end of the test read the block back with the same
// offsets and width, so a change here has to be made there too.
std::vector<uint8_t> DoorReaderBlock(uint32_t open, uint32_t held) {
    std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
    WriteBlockField(block.data(), ql2::kDoorPart.offset + kDoorOpenTime, 4, open);
    WriteBlockField(block.data(), ql2::kDoorPart.offset + kDoorHeldOpen, 4, held);
    return block;
}

// Both readers get the same loopback address and port, so only the device ID tells them apart on
// the link. The result is true only when the insert reports exactly 1.
bool StoreNamedReader(uint32_t id, uint16_t port, const QString& door1) {
    CDeviceRecord record;
    record.nDeviceID = id;
    record.strName = QStringLiteral("Reader %1").arg(id); // the tree's node text
    record.nDeviceType = 17;
    record.nProtocol = kFamilyQL2Reader;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nStatus = kImagePlusConnected;
    record.strDoor1Name = door1;
    record.bNew = 1;
    return InsertLocalDevice(&record) == 1;
}

// Goes through all nodes of the tree and returns the text of the first whose data equals the ID.
// An empty string means no such node, which is why callers assert on it before clicking.
QString ReaderNodeText(CMainFrame& frame, uint32_t id) {
    for (const CTreeNode* node : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (node->data == id) {
            return node->text;
        }
    }
    return {};
}

TEST(ProgramSecondReader, TheDoorPageOfAReaderWithoutItsSchedulesShowsAndWritesOnlyItsOwnDoors) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    // The two readers differ in both times, 9 and 44 against 4 and 30, so a value left over from
    // the other reader is recognisable in any field or block.
    for (auto [id, open, held] : {std::tuple{31u, 9u, 44u}, {32u, 4u, 30u}}) {
        sim.addTerminal(id, 17);
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[80] = DoorReaderBlock(open, held);
        });
    }
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(StoreNamedReader(31, port, QStringLiteral("North")));
        ASSERT_TRUE(StoreNamedReader(32, port, QStringLiteral("South")));
    }));
    CMainFrame& frame = driver.Frame();
    // The nodes are looked up and clicked only after the start-up load is over.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StartupLoadDone(); }, 30000));

    // Reader 31's door page.
    const QString first = ReaderNodeText(frame, 31);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(driver.ClickDeviceNode(first));
    ASSERT_EQ(frame.CurrentView(), kQL2InfoView);
    QWidget* view = frame.View(kQL2InfoView);
    // This one page object serves both readers: the pointer is kept, and the later checks expect
    // its fields to be refilled for reader 32.
    auto* page = view->findChild<CQL2DoorSetupView*>();
    auto* tabs = view->findChild<QTabWidget*>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(tabs, nullptr);
    // The page may be the tab's own widget or sit deeper inside it, so both are tested. Its tab
    // has to be the current one for the status line's visibility check further down to hold.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i) == page || tabs->widget(i)->isAncestorOf(page)) {
            tabs->setCurrentIndex(i);
        }
    }
    // Reader 31's values must really be on the page before the switch; otherwise finding reader
    // 32's afterwards would not show that anything was replaced.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return page->Edit(1015)->text() == QStringLiteral("9"); }))
        << "the page never showed reader 31";
    ASSERT_EQ(page->Edit(1014)->text(), QStringLiteral("North"));

    // Reader 32 refuses its time schedules.
    sim.with(32, [](portavia::sim::SimTerminal& t) { t.replyCodeFor[kSchedulesExCommand] = 100; });
    const QString second = ReaderNodeText(frame, 32);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_TRUE(driver.ClickDeviceNode(second));
    // The open time has to go from 9 to 4 although the schedules are refused, so the refusal must
    // not stop the door fields from being filled.
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return page->Edit(1015)->text() == QStringLiteral("4"); }))
        << "the page kept reader 31's open time";
    EXPECT_EQ(page->Edit(1018)->text(), QStringLiteral("30"));
    EXPECT_EQ(page->Edit(1014)->text(), QStringLiteral("South"));
    // With the schedules refused the list has nothing to offer, and entries here would be ones
    // kept from reader 31.
    EXPECT_EQ(page->Combo(1031)->count(), 0);
    const auto* status = page->findChild<QLabel*>(QStringLiteral("formStatusLine"));
    ASSERT_NE(status, nullptr);
    // The expected text is built from the string table with the reader's ID put in, so rewording
    // the entry does not break the test, but its one placeholder must keep taking an unsigned
    // number.
    EXPECT_EQ(status->text(), QString::asprintf(LoadString(4511).toUtf8().constData(), 32u));
    EXPECT_TRUE(status->isVisible());
    driver.Screenshot(&frame, QStringLiteral("ql2-door-page-schedules-unread"));

    // "적용" writes reader 32's own doors, and its row keeps its own names.
    ASSERT_TRUE(page->ApplyButton()->isEnabled());
    ASSERT_TRUE(ProgramDriver::ClickButton(page, QStringLiteral("ctl1050")));
    // The block is read back only after the steps started by the click have ended.
    ASSERT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(50);
    const std::vector<uint8_t> held = sim.with(
        32, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::ConfigStore>().blocks[80]; });
    // Leftovers of reader 31 written by the click would show as 9 here and 44 in the next check.
    EXPECT_EQ(ReadBlockField(held.data(), ql2::kDoorPart.offset + kDoorOpenTime, 4, false), 4);
    EXPECT_EQ(ReadBlockField(held.data(), ql2::kDoorPart.offset + kDoorHeldOpen, 4, false), 30);
    // The door name is held twice, in the database row and in the loaded device map, so both are
    // checked for "South".
    EXPECT_EQ(RawDb(GetProgramFilePath(QStringLiteral("Client.mdb")), false)
                  .Value("SELECT strDoor1Name FROM tb_localdevice WHERE nDeviceID=32"),
              "South");
    EXPECT_EQ(g_DeviceMap.Lookup(32)->strDoor1Name, QStringLiteral("South"));
    sim.with(32, [](portavia::sim::SimTerminal& t) { t.replyCodeFor.clear(); });
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
