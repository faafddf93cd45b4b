// One page shown for device A, then for device B whose read fails (a refused command or one the
// device never answers): B's page shows B's values, or blanks, and the reason; B's "apply" sends
// nothing of A's (checked on the simulator's stored blocks) and stores nothing of A's (checked in
// tb_localdevice).
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/devconfig/DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/DoorModel.h"
#include "devconfig/QL2Layout.h"
#include "devconfig/QlacInfo.h"
#include "devconfig/ui/DoorSetupView.h"
#include "devconfig/ui/QL2ACView.h"
#include "devconfig/ui/QL2CommandCardView.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "module/QlacSim.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace devconfigtest;

namespace {

// Refusing just this command leaves a reader's block 80 readable, so in the two cases that use it
// Refresh still returns 1 and "apply" stays usable while the status line reports the failed read.
constexpr uint16_t kSecondCmdSchedulesEx = 89;
constexpr int kSecondAuthMode = 8144;  // T&A mode in a reader's block
constexpr int kSecondAuthGroup = 8176; // default access group in a reader's block
// The count is a 4-byte field and the first card number follows it directly, at 7936 + 4 = 7940.
constexpr int kSecondCardCount = 7936; // command cards in a reader's block

// The string table entry itself is the printf format, so it has to keep exactly one conversion
// that fits an unsigned ID. QString::asprintf expects the format in UTF-8, hence the conversion.
QString SecondReadFailed(uint32_t id) {
    return QString::asprintf(LoadString(4511).toUtf8().constData(), static_cast<unsigned>(id));
}

// A missing label and a hidden one both give an empty string, so a comparison with an expected
// text fails in either case. isHidden() is used because isVisible() is false for every child of a
// page that was never shown.
QString SecondStatusLine(QWidget& page) {
    const QLabel* line = page.findChild<QLabel*>(QStringLiteral("formStatusLine"));
    return line != nullptr && !line->isHidden() ? line->text() : QString();
}

// Saves the page into PORTAVIA_SCREENSHOT_DIR (nothing when unset).
void SecondScreenshot(QWidget& page, const QString& name) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return;
    }
    QDir().mkpath(dir);
    page.resize(900, 700);
    // The page has to be shown and the pending events handled before the grab, so that the new
    // size and layout are in the picture. The page stays shown afterwards.
    page.show();
    QApplication::processEvents();
    page.grab().save(QDir(dir).filePath(name));
}

// A door record of a block: open time and held-open time of door 0 at the offset given.
void SecondDoorTimes(std::vector<uint8_t>& block, int offset, uint32_t open, uint32_t held) {
    // The offset is where the door part starts: 0 in a terminal's own door block,
    // ql2::kDoorPart.offset in a reader's large block.
    WriteBlockField(block.data(), offset + kDoorOpenTime, 4, open);
    WriteBlockField(block.data(), offset + kDoorHeldOpen, 4, held);
}

// One simulator plays every device of a test. The order is Device() to create the terminal, its
// record and its stored row, SetBlock() for what it holds, Connect(), and RefuseFor() last, so
// that the connection itself is made while all commands are still answered. Results are then
// checked in three places: the page, Held() for the simulator's blocks and StoredNames() for the
// stored row.
class SecondDeviceReadTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        // Device() writes this port into each record, so listening has to start before the first
        // device is made.
        m_port = m_sim.listenTcp();
    }
    // A terminal (family 0) or Quillet Plus reader of the simulator with door names, in tb_localdevice.
    CDeviceRecord* Device(uint32_t id, int family, uint32_t type, const QString& door1) {
        m_sim.addTerminal(id, type);
        // The family decides which block carries the system information, 65 for a terminal and 81
        // for a Quillet Plus reader, each with its own size and offsets. The texts are copied
        // without their terminating null; the zero-filled buffer supplies it.
        if (family == kFamilyTalonis) {
            std::vector<uint8_t> info(kSysInfoBlockSize, 0);
            std::memcpy(info.data() + kSysInfoModelOffset, "TQ-200", 6);
            std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.40", 4);
            SetBlock(m_sim, id, 65, info);
        } else {
            std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
            std::memcpy(info.data() + ql2::kSysInfoFirmware, "1.12", 4);
            std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
            SetBlock(m_sim, id, 81, info);
        }
        CDeviceRecord* record = Add(id, m_port, family, static_cast<int>(type));
        record->strDoor1Name = door1;
        record->strDoor2Name = QStringLiteral("Back");
        record->bNew = 1;
        // The names must be on the record before the insert, because the stored row is what
        // StoredNames() is later compared with. EXPECT is needed here: the ASSERT macros return
        // without a value and do not compile in a function that returns a pointer.
        EXPECT_EQ(InsertLocalDevice(record), 1);
        return record;
    }
    void Connect(uint32_t id) {
        // A failed ASSERT leaves this helper only; the calling test carries on with its next
        // statement.
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }
    // Returns a copy, so a snapshot taken before an "apply" is not changed by it.
    std::vector<uint8_t> Held(uint32_t id, uint16_t type) { return StoreOf(m_sim, id).blocks.at(type); }
    // A Quillet Plus block with door 0 at the given times and the access fields given.
    static std::vector<uint8_t> ReaderBlockOf(uint32_t open, uint32_t held, uint32_t mode, uint32_t group) {
        // What is not written stays zero, so a reader built this way has zero command cards until
        // a test sets the count.
        std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
        SecondDoorTimes(block, ql2::kDoorPart.offset, open, held);
        WriteBlockField(block.data(), kSecondAuthMode, 4, mode);
        WriteBlockField(block.data(), kSecondAuthGroup, 4, group);
        return block;
    }
    void RefuseFor(uint32_t id, uint16_t command) {
        // The device still answers, but with code 100, and only for this command; its other
        // commands and the other devices are unaffected. Nothing here takes the refusal back, so
        // it holds for the rest of the test.
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) { t.replyCodeFor[command] = 100; });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

// The door, access-control and command-card pages: A shown, then B with a read that fails.
TEST_F(SecondDeviceReadTest, BsPageAndApplyKeepNothingOfA) {
    // The cases run one after the other on the same simulator, device map and selected node kind,
    // so each sets the node kind itself and uses IDs no other case uses. A failed ASSERT inside a
    // lambda ends that case only, and the next one still runs.
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"terminal door page, B's blocks refused",
         [&] {
             g_SelectedNodeKind = 3;
             // The two devices differ in every value shown (9, 44, North against 4, 30, South), so
             // a single field left over from A is recognisable.
             for (auto [id, open, held, name] : {std::tuple{1u, 9u, 44u, "North"}, {2u, 4u, 30u, "South"}}) {
                 Device(id, kFamilyTalonis, 7, QString::fromLatin1(name));
                 std::vector<uint8_t> door(kDoorBlockSize, 0);
                 SecondDoorTimes(door, 0, open, held);
                 SetBlock(m_sim, id, TQ_CONFIG_DOOR, door);
             }
             Connect(1);
             CDoorSetupView page;
             // Without its loaded mark, A's door block has to come from a read. B is set up the
             // other way round below, with the block already in its cache.
             FindTalonisConfig(1)->bDoorLoaded.Clear();
             ASSERT_EQ(page.Refresh(), 1);
             // Edit 1015 is the open time, 1018 the held-open time and 1014 the name of the first
             // door.
             ASSERT_EQ(page.Edit(1015)->text(), QStringLiteral("9"));
             ASSERT_EQ(page.Edit(1014)->text(), QStringLiteral("North"));

             Connect(2);
             // B's cache holds its door block; the refresh's read of its serial block is refused.
             std::vector<uint8_t> own = Held(2, TQ_CONFIG_DOOR);
             std::copy(own.begin(), own.end(), FindTalonisConfig(2)->door.begin());
             // Marks the copied block as loaded; the copy alone would leave the cache looking
             // unread.
             ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(2)->bDoorLoaded, 1);
             RefuseFor(2, kCmdReadConfig);
             // Forgets the frames so far, so the search for write commands below sees only what
             // the refresh and the "apply" sent.
             m_sim.clearFrames();
             // The result 0 reports the failed read, yet the fields are still filled from B's
             // cached block and B's record.
             EXPECT_EQ(page.Refresh(), 0);
             EXPECT_EQ(page.Edit(1015)->text(), QStringLiteral("4"));
             EXPECT_EQ(page.Edit(1018)->text(), QStringLiteral("30"));
             EXPECT_EQ(page.Edit(1014)->text(), QStringLiteral("South"));
             EXPECT_EQ(SecondStatusLine(page), SecondReadFailed(2));
             EXPECT_TRUE(page.ReadAgainButton()->isEnabled());
             EXPECT_FALSE(page.ApplyButton()->isEnabled());
             SecondScreenshot(page, QStringLiteral("failed-read-terminal-door-page.png"));

             // Called on the form directly, because click() on a disabled button does nothing and
             // would prove nothing about the logic behind it.
             EXPECT_EQ(page.Logic().Form().OnApply(), 0);
             EXPECT_TRUE(Commands(m_sim, 2, {kCmdWriteConfig}).empty());
             EXPECT_EQ(Held(2, TQ_CONFIG_DOOR), own);
             // The two door names joined by a slash; a leftover of A would read "North/Back".
             EXPECT_EQ(StoredNames(2), "South/Back");
         }},
        {"Quillet Plus door page, B's schedules refused",
         [&] {
             g_SelectedNodeKind = 9;
             Device(5, kFamilyQL2Reader, 16, QStringLiteral("North"));
             Device(6, kFamilyQL2Reader, 17, QStringLiteral("South"));
             // Block 80 holds the door part and the access fields together. The arguments are open
             // time, held-open time, mode and group.
             SetBlock(m_sim, 5, 80, ReaderBlockOf(9, 44, 1, 253));
             SetBlock(m_sim, 6, 80, ReaderBlockOf(4, 30, 1, 254));
             Connect(5);
             CQL2DoorSetupView page;
             ASSERT_EQ(page.Refresh(), 1);
             ASSERT_EQ(page.Edit(1015)->text(), QStringLiteral("9"));
             ASSERT_EQ(page.Edit(1014)->text(), QStringLiteral("North"));

             Connect(6);
             RefuseFor(6, kSecondCmdSchedulesEx);
             // Unlike the terminal case, the refresh counts as successful: the block with the door
             // values was read and only the schedule lists are missing.
             EXPECT_EQ(page.Refresh(), 1);
             EXPECT_EQ(page.Edit(1015)->text(), QStringLiteral("4"));
             EXPECT_EQ(page.Edit(1018)->text(), QStringLiteral("30"));
             EXPECT_EQ(page.Edit(1014)->text(), QStringLiteral("South"));
             EXPECT_EQ(page.Combo(1031)->count(), 0) << "only the schedule lists stay empty";
             EXPECT_EQ(SecondStatusLine(page), SecondReadFailed(6));

             // With an empty schedule list the page has no entry to take a schedule from, so the
             // stored one is compared before and after: "apply" must write it back as it was.
             const std::vector<uint8_t> before = Held(6, 80);
             page.ApplyButton()->click();
             // 4509 is the last status ID after an "apply" that went through; the access-control
             // case ends with the same one.
             EXPECT_EQ(m_status.ids.back(), 4509);
             const std::vector<uint8_t> after = Held(6, 80);
             const int door = ql2::kDoorPart.offset;
             EXPECT_EQ(ReadBlockField(after.data(), door + kDoorOpenTime, 4, false), 4);
             EXPECT_EQ(ReadBlockField(after.data(), door + kDoorHeldOpen, 4, false), 30);
             EXPECT_EQ(ReadBlockField(after.data(), door + kDoorUnlockSchedule, 4, false),
                       ReadBlockField(before.data(), door + kDoorUnlockSchedule, 4, false));
             EXPECT_EQ(StoredNames(6), "South/Back");
             // The name is kept twice, in the stored row and in the record in memory, and neither
             // may take A's.
             EXPECT_EQ(g_DeviceMap.Lookup(6)->strDoor1Name, QStringLiteral("South"));
         }},
        {"Quillet Plus access-control tab, B's group and mode match no entry",
         [&] {
             g_SelectedNodeKind = 9;
             // Supplies the group list without stored groups. A's group 253 is in it and B's group
             // 7 is not, which forces the no-match path.
             DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253}; };
             Device(15, kFamilyQL2Reader, 16, QStringLiteral("North"));
             Device(16, kFamilyQL2Reader, 17, QStringLiteral("South"));
             SetBlock(m_sim, 15, 80, ReaderBlockOf(9, 44, 1, 253));
             SetBlock(m_sim, 16, 80, ReaderBlockOf(4, 30, 7, 7));
             Connect(15);
             CQL2ACView page;
             ASSERT_EQ(page.Refresh(), 1);
             ASSERT_EQ(page.GroupCombo()->currentData().toInt(), 253);
             ASSERT_EQ(page.ModeCombo()->currentIndex(), 1);

             Connect(16);
             RefuseFor(16, kSecondCmdSchedulesEx);
             EXPECT_EQ(page.Refresh(), 1);
             // Index -1 means nothing is selected. A combo that merely failed to find B's value
             // and kept its old row would still show A's 253.
             EXPECT_EQ(page.GroupCombo()->currentIndex(), -1);
             EXPECT_EQ(page.ModeCombo()->currentIndex(), -1);
             page.ApplyButton()->click();
             EXPECT_EQ(m_status.ids.back(), 4509);
             const std::vector<uint8_t> after = Held(16, 80);
             // Applying with nothing selected must leave the reader's own 7 in both fields,
             // neither A's 253 and 1 nor a value made from the index -1.
             EXPECT_EQ(ReadBlockField(after.data(), kSecondAuthGroup, 4, false), 7);
             EXPECT_EQ(ReadBlockField(after.data(), kSecondAuthMode, 4, false), 7);
             EXPECT_EQ(StoredNames(16), "South/Back");
         }},
        {"Quillet Plus command cards, B's block refused",
         [&] {
             g_SelectedNodeKind = 9;
             Device(25, kFamilyQL2Reader, 16, QStringLiteral("North"));
             // Three readers take part: 25 is shown first, 29 is the one whose read is refused,
             // and 26 is the target of "apply to other devices".
             Device(29, kFamilyQL2Reader, 16, QStringLiteral("West"));
             Device(26, kFamilyQL2Reader, 17, QStringLiteral("South"));
             std::vector<uint8_t> cards = ReaderBlockOf(9, 44, 1, 253);
             // One card, number 777, so A's list has a row that would be noticed if it stayed on
             // B's page.
             WriteBlockField(cards.data(), kSecondCardCount, 4, 1);
             WriteBlockField(cards.data(), kSecondCardCount + 4, 4, 777);
             SetBlock(m_sim, 25, 80, cards);
             SetBlock(m_sim, 29, 80, ReaderBlockOf(4, 30, 1, 254));
             SetBlock(m_sim, 26, 80, ReaderBlockOf(4, 30, 1, 254));
             Connect(25);
             CQL2CommandCardView page;
             ASSERT_EQ(page.Refresh(), 1);
             ASSERT_EQ(page.Logic().Count(), 1);

             Connect(29);
             RefuseFor(29, kCmdReadConfig);
             EXPECT_EQ(page.Refresh(), 0);
             EXPECT_EQ(page.Logic().Model().rowCount(), 0);
             EXPECT_EQ(SecondStatusLine(page), SecondReadFailed(29));
             SecondScreenshot(page, QStringLiteral("failed-read-command-card-page.png"));
             // "다시 가져오기" reads through the layer and says why it failed again.
             ASSERT_TRUE(page.Button(1358)->isEnabled());
             // Emptied so that the text found afterwards can only come from the click; the check
             // for an empty list then protects back().
             m_status.texts.clear();
             page.Button(1358)->click();
             ASSERT_FALSE(m_status.texts.empty());
             EXPECT_EQ(m_status.texts.back(), SecondReadFailed(29));
             EXPECT_EQ(page.Logic().Model().rowCount(), 0);

             // "다른 장치에 적용" sends no list it has not shown.
             const std::vector<uint8_t> target = Held(26, 80);
             ChooseDevices({26});
             // The target and an OK are lined up beforehand, so the result 0 below cannot come
             // from a cancelled dialog.
             m_prompter.AnswerMessage(IDOK);
             m_sim.clearFrames();
             EXPECT_EQ(page.Logic().OnApplyToOthers(), 0);
             // value() gives an empty string when there are no messages, so a missing message
             // fails the comparison instead of reading past the list.
             EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1), SecondReadFailed(29));
             EXPECT_TRUE(Commands(m_sim, 26, {kCmdWriteConfig}).empty());
             EXPECT_EQ(Held(26, 80), target);
             EXPECT_EQ(StoredNames(26), "South/Back");
         }},
    };
    // Each row has devices of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// The access controller page: controller 30 read, then 31 whose switch reads time out.
TEST_F(SecondDeviceReadTest, ControllerPageOfASecondControllerWithUnreadSwitches) {
    using portavia::sim::QlacSim;
    g_SelectedNodeKind = 2;
    auto first = QlacSim::Create();
    auto second = QlacSim::Create();
    // Each controller gets a stored row and a registered record on the loopback address, told
    // apart by the port of its simulator. Both steps come before the connection, which looks the
    // record up by ID.
    const auto add = [](uint32_t id, int port) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("ctl%1").arg(id);
        record.nProtocol = kFamilyQLACon;
        record.nDeviceType = 6;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strBaudrate = QStringLiteral("115200");
        record.bNew = 1;
        EXPECT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
    };
    add(30, first->Port());
    add(31, second->Port());
    for (QlacSim* sim : {first.get(), second.get()}) {
        sim->With([sim, &first](auto& s, auto&) {
            s.relayCount = 5;
            s.baud = 115200;
            const bool a = sim == first.get();
            // Switch entry 12 appears in the page logic as general[2], with its first number as
            // the function: 6 for controller 30 and 3 for controller 31.
            s.switches[12] = a ? std::array<uint32_t, 3>{6, 2, 700} : std::array<uint32_t, 3>{3, 1, 200};
            s.status[6] = a ? std::array<uint32_t, 3>{1, 1500, 60000} : std::array<uint32_t, 3>{0, 900, 5000};
            return 0;
        });
    }
    // One logic object serves both controllers in turn, so whatever it keeps from 30 would show up
    // under 31.
    CQlacInfoLogic logic;
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(30)), kConnectOk);
    logic.Refresh();
    ASSERT_EQ(logic.Switch().Working().general[2].function, 6);
    ASSERT_TRUE(logic.Shown().applyEnabled);

    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(31)), kConnectOk);
    // The door time and the 51 alarm reads answer; the first switch read is never answered.
    second->With([n = second->Requests().size()](auto&, auto& faults) {
        faults.silentAfter = static_cast<int>(n) + 52;
        return 0;
    });
    logic.Refresh();
    EXPECT_EQ(m_status.ids.back(), 2174);
    // The two loaded marks are separate: the part read before the silence stays valid while the
    // switches count as unread.
    EXPECT_EQ(logic.Config()->bRelayLoaded, 1);
    EXPECT_EQ(logic.Config()->bSwitchLoaded, 0);
    EXPECT_FALSE(logic.Shown().applyEnabled) << "apply waits for a read of the switches";
    EXPECT_TRUE(logic.Shown().reloadEnabled);
    EXPECT_EQ(logic.Switch().Working().general[2].function, 0) << "nothing of controller 30 is shown";
    EXPECT_EQ(logic.Switch().Working().status[0].relockTime, 0);

    // Only requests from this index on belong to the "apply"; the earlier ones came from
    // connecting and refreshing.
    const size_t mark = second->Requests().size();
    // The controller answers again before "apply" is tried, so a write would get through. That
    // none arrives is then the logic's decision and not the effect of the silence.
    second->With([](auto&, auto& faults) {
        faults.silentAfter = -1;
        return 0;
    });
    EXPECT_EQ(logic.OnApply(), 0);
    EXPECT_EQ(m_status.ids.back(), 2174);
    const auto requests = second->Requests();
    for (size_t i = mark; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].command, 2) << "a setting was written";
    }
    second->With([](auto& s, auto&) {
        EXPECT_EQ(s.switches[12], (std::array<uint32_t, 3>{3, 1, 200}));
        return 0;
    });
    // The cached settings of 31 must be blank as well; a 6 here would be controller 30's function
    // stored under the wrong controller.
    EXPECT_EQ(CachedSwitchSettings(*g_QLAConConfigCache.FindById(31)).general[2].function, 0);

    // A read that succeeds lets "apply" write the controller's own settings.
    logic.OnReload();
    EXPECT_TRUE(logic.Shown().applyEnabled);
    EXPECT_EQ(logic.Switch().Working().general[2].function, 3);
}

} // namespace
