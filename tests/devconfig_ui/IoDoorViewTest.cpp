// The input/output and door set-up pages on screen against a simulated terminal, the event dialogs,
// and the door-list hook the network and door pages call.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ui/AddEventDlg.h"
#include "devconfig/ui/DevConfigInstall.h"
#include "devconfig/ui/DoorSetupView.h"
#include "devconfig/ui/TalonisIOView.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "frame/ui/FrameView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>

using namespace devconfigtest;

namespace {

// Puts hand-built setting blocks on a simulated terminal 7 and checks what the input/output page,
// the door page and the event dialogs make of them. Each test connects the terminal, sets its
// blocks and calls the page's Refresh; that order matters, because the controls are filled from
// what Refresh loads. Edits then go through the page's controls or handlers, and results are read
// from the controls and from the page's working copy of the block, which is separate from the
// stored configuration that FindTalonisConfig returns. Dialogs and message boxes never wait for a
// user: runDialog is replaced by a lambda and m_prompter gets its answers in advance.
std::vector<uint8_t> IoViewSerial(uint32_t inUse, std::array<uint8_t, 4> sio, uint32_t slave, uint32_t role) {
    std::vector<uint8_t> b(kSerialBlockSize, 0);
    WriteBlockField(b.data(), 0, 4, 9600);
    WriteBlockField(b.data(), 8, 4, inUse);
    // The four SIO flags take one byte each, filling bytes 12 to 15 between the in-use field at 8
    // and the slave field at 16.
    std::copy(sio.begin(), sio.end(), b.begin() + 12);
    WriteBlockField(b.data(), 16, 4, slave);
    WriteBlockField(b.data(), 20, 4, role);
    return b;
}

// Shared set-up for both pages. The simulator listens before a test body runs, so Connected can
// use m_port at once, and connecting is left to each test because the blocks differ.
class IoDoorViewTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    void TearDown() override {
        // The door-list test installs a lookup that captures a local view by reference. That view
        // is gone once the test body ends, so the lookup must be dropped here before anything can
        // call it again.
        SetFrameViewLookup(nullptr);
        DevConfigFixture::TearDown();
    }
    // A terminal (ID 7, firmware 1.40) with RS-485 host settings, SIO1 and SIO3 present, and one
    // start event on its relay.
    void Terminal() {
        Connected(m_sim, m_port, 7)->nFirmwareVersion = 1400;
        SetBlock(m_sim, 7, 18, IoViewSerial(1, {0, 1, 0, 1}, 0, 1));
        std::vector<uint8_t> output(kOutputBlockSize, 0);
        OutputEvent e;
        e.code = 49;
        e.start = 1;
        e.delay = 10;
        e.priority = 3;
        const OutputEventRecord r = e.ToRecord();
        // Event records start at byte 4, after the four-byte event count written next. Both are
        // needed: the count of 1 goes with the one record copied here.
        std::copy(r.begin(), r.end(), output.begin() + 4);
        WriteBlockField(output.data(), 0, 4, 1);
        SetBlock(m_sim, 7, 98, output);
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(IoDoorViewTest, IoPageListsDevicesEventsAndKeepsItsButtonsRight) {
    Terminal();
    CTalonisIOView page;
    ASSERT_EQ(page.Refresh(), 1);
    CIoPanel* panel = page.Panel();
    QComboBox* devices = panel->Combo(1025);
    // The flags {0, 1, 0, 1} give two SIO entries after the terminal's own, three in all. An
    // entry's data is not its row number: row 1 carries 3.
    ASSERT_EQ(devices->count(), 3);
    EXPECT_EQ(devices->itemData(1).toInt(), 3);
    EXPECT_EQ(devices->itemText(2), QStringLiteral("SIO3"));
    ASSERT_EQ(panel->ListModel(true)->rowCount(), 1);
    EXPECT_EQ(panel->ListModel(true)->index(0).data().toString(), LoadString(11708) + QStringLiteral("[7]"));
    EXPECT_EQ(panel->Edit(1590)->text(), QStringLiteral("10"));
    EXPECT_TRUE(panel->Button(1595)->isEnabled());
    EXPECT_FALSE(panel->Button(1027)->isEnabled()); // the stop list has no row

    // An SIO module has no tamper; its ports 0-3.
    devices->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, the signal of a user's choice, so the handler is
    // called directly.
    panel->OnInputDeviceChanged();
    EXPECT_FALSE(panel->Combo(1026)->isEnabled());
    EXPECT_EQ(panel->Combo(1023)->count(), 4);

    // Editing the start event: the dialog gets the event's values; OK overwrites it in place.
    panel->runDialog = [](CAddEventDlg& dialog) {
        const CEventDialogLogic& in = dialog.Inputs();
        EXPECT_TRUE(in.IsSignal());
        EXPECT_EQ(in.m_nInitEvent, 49);
        EXPECT_EQ(in.m_nInitSource, 0);
        EXPECT_EQ(in.m_nInitDelay, 10);
        EXPECT_EQ(in.m_nInitPriority, 3u);
        EXPECT_EQ(in.m_nRole, 1);
        // Bits 1 and 3 are set, matching the SIO flags {0, 1, 0, 1} that Terminal() wrote.
        EXPECT_EQ(in.m_nSioMask, 0b1010u);
        // The dialog is never executed here, so its controls are filled by hand; this has to come
        // before any of them is read or changed.
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Edit(1599)->text(), QStringLiteral("[7] ") + TextOf(30096, 0));
        dialog.Edit(1576)->setText(QStringLiteral("9"));
        dialog.accept();
        return dialog.result() == QDialog::Accepted ? 1 : 0;
    };
    panel->OnEdit(true);
    // This pointer is used again after the add below, so the checks rely on the page editing the
    // same buffer in place.
    const uint8_t* output = page.Logic().Form().Working(kIoOutputArea); // the page's, until "적용"
    EXPECT_EQ(ReadBlockField(output, 0, 4, false), 1);
    // Offsets count from the record's start at byte 4: the priority at 16 went from 3 to 9, while
    // the delay at 8 keeps its 10. The event count stays 1 because an edit adds no record.
    EXPECT_EQ(ReadBlockField(output, 4 + 16, 4, false), 9);
    EXPECT_EQ(ReadBlockField(output, 4 + 8, 2, true), 10);
    EXPECT_EQ(panel->Edit(1569)->text(), QStringLiteral("9"));

    // Adding a stop event through the dialog; the start list keeps its row.
    panel->runDialog = [](CAddEventDlg& dialog) {
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.DeviceCombo()->currentData().toInt(), 255); // the host's first choice
        dialog.EventCombo()->setCurrentIndex(1);
        dialog.accept();
        return dialog.result() == QDialog::Accepted ? 1 : 0;
    };
    panel->OnAdd(false);
    ASSERT_EQ(panel->ListModel(false)->rowCount(), 1);
    EXPECT_EQ(panel->SelectedRow(false), 0);
    EXPECT_TRUE(panel->Button(1027)->isEnabled());
    // The count covers start and stop events together: the one edited start event plus the new
    // stop event make 2.
    EXPECT_EQ(ReadBlockField(output, 0, 4, false), 2);
    // Deleting the only row leaves the list empty and its buttons disabled.
    panel->OnDelete(false);
    EXPECT_EQ(panel->ListModel(false)->rowCount(), 0);
    EXPECT_FALSE(panel->Button(1027)->isEnabled());
    EXPECT_FALSE(panel->Button(1020)->isEnabled());

    // A full table: the message and no dialog.
    WriteBlockField(FindTalonisConfig(7)->output.data(), 0, 4, 183);
    // The stored block and the page's working copy both get the full count, so the refusal does
    // not depend on which of them is consulted.
    WriteBlockField(page.Logic().Form().Working(kIoOutputArea), 0, 4, 183);
    panel->runDialog = [](CAddEventDlg&) {
        ADD_FAILURE() << "no dialog on a full table";
        return 0;
    };
    // The answer must be queued before OnAdd, which asks its question before it returns.
    m_prompter.AnswerMessage(IDOK);
    panel->OnAdd(true);
    EXPECT_EQ(m_prompter.asked.back().text, LoadString(9021));

    // Without right 64 the event buttons stay disabled.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    // The changed rights reach the buttons through this Refresh. The start event is still in the
    // table, so an empty list is not what disables the start buttons.
    ASSERT_EQ(page.Refresh(), 1);
    for (int id : {1594, 1595, 1018, 1019, 1022, 1027, 1020, 1024}) {
        EXPECT_FALSE(panel->Button(id)->isEnabled()) << id;
    }
}

TEST_F(IoDoorViewTest, AnInputTimeOutOfItsRangeIsRefusedNamingTheFieldAndTheTimeIsKept) {
    Terminal();
    CTalonisIOView page;
    ASSERT_EQ(page.Refresh(), 1);
    CIoPanel* panel = page.Panel();
    QLineEdit* time = panel->Edit(1587);
    ASSERT_TRUE(time->isEnabled());
    // Selecting everything first makes insert replace the old text. Without it, typing 40000 after
    // 50 would give 5040000 and test another value.
    time->selectAll();
    time->insert(QStringLiteral("50"));
    ASSERT_EQ(page.Logic().Editor().Entry().inputTimeMs, 50);

    // Drops the frames of connecting and refreshing, so the later check for no frames covers only
    // the edits made from here on.
    m_sim.clearFrames();
    // One value lies well above the upper limit of 32767 and the other just one below the lower
    // limit of -32768. Each refusal uses up one queued answer.
    for (const QString& typed : {QStringLiteral("40000"), QStringLiteral("-32769")}) {
        time->selectAll();
        m_prompter.AnswerMessage(IDOK);
        time->insert(typed);
        EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1),
                  QStringLiteral("입력 시간(ms): ") + typed +
                      QStringLiteral(
                          "은(는) 허용 범위를 벗어났습니다.\n-32768에서 32767 사이의 숫자를 입력하십시오."));
        EXPECT_EQ(time->text(), QStringLiteral("50"));
    }
    // A change of another input control stores the entry with the time kept (it once stored 0).
    QComboBox* function = panel->Combo(1028);
    function->setCurrentIndex(1);
    // Emitted by hand because setCurrentIndex alone does not send it, and the entry is stored in
    // response to a user's choice.
    emit function->activated(1);
    EXPECT_EQ(page.Logic().Editor().Entry().inputTimeMs, 50);
    EXPECT_EQ(page.Logic().Editor().Entry().function, function->itemData(1).toInt());
    EXPECT_TRUE(m_sim.frames().empty()) << "nothing reaches the terminal before 적용";
    time->selectAll();
    time->insert(QStringLiteral("-32768"));
    // The lower limit itself is accepted, with no message, where -32769 was refused.
    EXPECT_EQ(page.Logic().Editor().Entry().inputTimeMs, -32768);
    EXPECT_TRUE(m_prompter.Exhausted());
}

TEST_F(IoDoorViewTest, DoorPageRowsFollowTheRelayAndTheModeLimits) {
    Connected(m_sim, m_port, 7);
    SetBlock(m_sim, 7, 18, IoViewSerial(1, {0, 1, 0, 0}, 0, 1));
    std::vector<uint8_t> door(kDoorBlockSize, 0);
    // 0xFFFF marks a door without a relay, which is why door 0's combo 1027 is expected to be
    // disabled below.
    WriteBlockField(door.data(), kDoorRelay, 4, 0xFFFF);
    // Door 1's fields lie 64 bytes after door 0's, so the relay and the sensor set here belong to
    // door 1. The mode is written without that offset, as one value for both doors.
    WriteBlockField(door.data(), 64 + kDoorRelay, 4, 769);
    WriteBlockField(door.data(), 64 + kDoorSensor, 4, 1);
    WriteBlockField(door.data(), kDoorMode, 4, 2);
    SetBlock(m_sim, 7, 96, door);
    // The loaded mark is cleared so that Refresh takes the door block set above and not one
    // already held.
    FindTalonisConfig(7)->bDoorLoaded.Clear();
    CDoorSetupView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_TRUE(page.Radio(1616)->isChecked());
    EXPECT_TRUE(page.Radio(1616)->isEnabled());
    EXPECT_EQ(page.Combo(1034)->itemText(1), TextOf(30097, 1, 1));
    EXPECT_EQ(page.Combo(1036)->currentText(), TextOf(30098, 1, 1)); // door 1's own choice
    EXPECT_TRUE(page.Combo(1036)->isEnabled());
    EXPECT_FALSE(page.Combo(1027)->isEnabled()); // door 0's relay is not used
    EXPECT_FALSE(page.Combo(1044)->isEnabled()); // no slave: no inside reader
    // One-door mode disables door 1.
    page.Radio(1615)->click();
    EXPECT_FALSE(page.Combo(1033)->isEnabled());
    EXPECT_FALSE(page.Combo(1036)->isEnabled());
    EXPECT_EQ(ReadBlockField(page.Logic().Form().Working(kDoorBlockArea), kDoorMode, 4, false), 1);
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(7)->door.data(), kDoorMode, 4, false), 2)
        << "the store keeps the terminal's mode until 적용";
}

TEST_F(IoDoorViewTest, DoorListHookRebuildsTheMonitoringListAndShowsTheDoorPageAgain) {
    InstallDevConfigViews();
    CPlaceholderView monitoring(kMonitoringListView);
    // The lambda refers to the local monitoring view and answers only for its index; other views
    // are reported as absent.
    SetFrameViewLookup(
        [&](int index) -> IFrameViewOps* { return index == kMonitoringListView ? &monitoring : nullptr; });
    Connected(m_sim, m_port, 7);
    CDoorSetupView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_EQ(page.Combo(1026)->count(), 2); // no RS-485 yet
    SetBlock(m_sim, 7, 18, IoViewSerial(1, {1, 0, 0, 0}, 0, 1));
    page.Logic().Form().Refresh(); // the network page's write left new serial settings
    // Checked before the call so that a missing hook fails here with a clear message.
    ASSERT_TRUE(DevConfigHooks().doorListChanged);
    DevConfigHooks().doorListChanged();
    EXPECT_TRUE(monitoring.calls.contains(QStringLiteral("RebuildDoorList")));
    // The test does not refresh the page a second time itself, so the growth from 2 to 4 choices
    // shows that the hook reached the open page.
    EXPECT_EQ(page.Combo(1026)->count(), 4);
}

TEST_F(IoDoorViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    Terminal();
    CTalonisIOView io;
    io.resize(1000, 640);
    io.show();
    io.Refresh();
    // Lets pending layout and paint events run, so the picture shows the finished page.
    QApplication::processEvents();
    io.grab().save(dir + QStringLiteral("/m1_io_page.png"));
    // Unlike the door test above, slave 22 is set, so the picture is taken with a slave present.
    SetBlock(m_sim, 7, 18, IoViewSerial(1, {0, 1, 0, 0}, 22, 1));
    std::vector<uint8_t> block(kDoorBlockSize, 0);
    WriteBlockField(block.data(), 64 + kDoorRelay, 4, 769);
    WriteBlockField(block.data(), 64 + kDoorButton, 4, 1);
    WriteBlockField(block.data(), kDoorApbKind, 4, 2);
    WriteBlockField(block.data(), kDoorApbReset, 4, 600);
    WriteBlockField(block.data(), kDoorMode, 4, 2);
    SetBlock(m_sim, 7, 96, block);
    FindTalonisConfig(7)->bDoorLoaded.Clear();
    CDoorSetupView door;
    door.resize(1000, 640);
    door.show();
    door.Refresh();
    QApplication::processEvents();
    door.grab().save(dir + QStringLiteral("/m1_door_page.png"));
    for (bool signal : {true, false}) {
        std::unique_ptr<CAddEventDlg> dialog(signal ? new CAddSignalEventDlg : new CAddEventDlg);
        dialog->SetTitle(QStringLiteral("[7] ") + TextOf(30096, 0));
        // The inputs are filled in before show, since the dialog's choices depend on them. Mask 5
        // sets bits 0 and 2.
        dialog->Inputs().m_nRole = 1;
        dialog->Inputs().m_nSioMask = 5;
        dialog->Inputs().m_nSlaveId = 22;
        dialog->show();
        QApplication::processEvents();
        dialog->grab().save(dir + (signal ? QStringLiteral("/m1_signal_event_dialog.png")
                                          : QStringLiteral("/m1_stop_event_dialog.png")));
    }
}

} // namespace
