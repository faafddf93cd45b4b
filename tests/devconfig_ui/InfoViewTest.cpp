// View 8 with its pages on screen: the tabs registered, the group box texts of a connected terminal,
// the set-up page's controls bound to its blocks, the rights gate on the buttons.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/devconfig/DevConfigTestSupport.h"

#include "devconfig/SetupForm.h"
#include "devconfig/ui/EmergencyIODlg.h"
#include "devconfig/ui/DoorSetupView.h"
#include "devconfig/ui/TalonisACView.h"
#include "devconfig/ui/TalonisIOView.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisNetworkView.h"
#include "devconfig/ui/TalonisSetupView.h"

#include "core/StringTable.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace devconfigtest;

namespace {

class InfoViewTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        // The pages have to be registered before a CTalonisInfoView is built, since its tabs are
        // counted right after construction.
        InstallTalonisInfoView();
        InstallTalonisSetupView();
        InstallTalonisNetworkView();
        InstallTalonisACView();
        InstallTalonisIOView();
        InstallDoorSetupView();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(InfoViewTest, ShowsTheTerminalAndItsRegisteredTabs) {
    Connected(m_sim, m_port, 7, "TQ-300W");
    CTalonisInfoView view;
    // Only the registered pages are there, in table order.
    ASSERT_EQ(view.TabControl()->count(), 5);
    EXPECT_EQ(view.TabControl()->tabText(0), LoadString(10302));
    EXPECT_EQ(view.TabControl()->tabText(1), LoadString(10303));
    EXPECT_EQ(view.TabControl()->tabText(2), LoadString(10308));
    EXPECT_EQ(view.TabControl()->tabText(3), LoadString(10307));
    EXPECT_EQ(view.CurrentTabIndex(), 1);
    EXPECT_EQ(view.Refresh(), 1);
    EXPECT_EQ(view.TextEdit(1099)->text(), QStringLiteral("Talonis TQ-300W"));
    EXPECT_EQ(view.TextEdit(1100)->text(), QStringLiteral("term7"));
    EXPECT_EQ(view.TextEdit(1102)->text(), QStringLiteral("7"));
    EXPECT_EQ(view.TextEdit(1101)->text(), QStringLiteral("1.40 B12"));
    // The cast gives null for a page of another class, so the assertion below also checks which
    // page has number 1.
    auto* network = qobject_cast<CTalonisNetworkView*>(view.TabView(1));
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->NetworkTypeCombo()->count(), 3); // the model text holds 'W'

    // While the device pane walks its tree nothing is refreshed.
    g_DeviceWalkActive = 1;
    m_sim.clearFrames();
    // Marks a block as not loaded, so that the refresh would have something to read. The empty
    // frame list then shows that the walk flag stopped it.
    FindTalonisConfig(7)->bFingerprintLoaded.Clear();
    EXPECT_EQ(view.Refresh(), 0);
    EXPECT_TRUE(m_sim.frames().empty());
    // The flag is global and would block the refreshes below as well.
    g_DeviceWalkActive = 0;

    // A connected terminal without a cache element: its name, every tab disabled.
    FindTalonisConfig(7)->nDeviceID = 70;
    // With the element renumbered to 70, nothing in the cache matches terminal 7 any more, though
    // its device record still supplies the name.
    EXPECT_EQ(view.Refresh(), 0);
    EXPECT_EQ(view.TextEdit(1100)->text(), QStringLiteral("term7"));
    EXPECT_TRUE(view.TextEdit(1102)->text().isEmpty());
    EXPECT_FALSE(view.TabView(3)->isEnabled());
    // Looked up as 70 because that is its number at this point; this puts the element back under
    // its terminal.
    FindTalonisConfig(70)->nDeviceID = 7;

    // Without a connected device every text is empty.
    // What the window shows follows the link as the session ends.
    InSession([] { theApp.m_bConnected = 0; });
    view.Refresh();
    for (int id : {1099, 1100, 1101, 1102}) {
        EXPECT_TRUE(view.TextEdit(id)->text().isEmpty()) << id;
    }
}

TEST_F(InfoViewTest, SetupPageShowsTheBlocksAndStoresChangesAtOnce) {
    Connected(m_sim, m_port, 7);
    std::vector<uint8_t> io(kIoBlockSize, 0);
    // The word at 0 holds a string id, which the combo shows as its text, while the word at 20 is
    // shown as the plain number 250.
    WriteBlockField(io.data(), 0, 4, 1841);
    WriteBlockField(io.data(), 20, 4, 250);
    SetBlock(m_sim, 7, 2, io);
    std::vector<uint8_t> relay(kRelayBlockSize, 0);
    WriteBlockField(relay.data(), 8, 4, 255);
    WriteBlockField(relay.data(), 12, 4, 254);
    SetBlock(m_sim, 7, 3, relay);
    CTimeZoneData always;
    always.nIndex = 254;
    always.strName = QStringLiteral("항상 적용");
    // The map takes ownership of a copy. The entry has to be there before the page refreshes, so
    // that the combo can offer and select time zone 254.
    g_TimeZoneMap.SetAt(254, std::make_unique<CTimeZoneData>(always));

    CTalonisSetupView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_EQ(page.Combo(1027)->currentText(), LoadString(1841));
    EXPECT_EQ(page.Edit(1012)->text(), QStringLiteral("250"));
    EXPECT_EQ(page.Combo(1033)->currentData().toInt(), 254);
    EXPECT_TRUE(page.Button(1014)->isEnabled());
    EXPECT_FALSE(page.Button(1015)->isEnabled()); // "없음"

    // Input 0 to Wiegand (Card): input 1 follows, in the page's block too (the store keeps the
    // terminal's until "적용").
    page.Combo(1027)->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it to run the page's handler.
    emit page.Combo(1027)->activated(2);
    EXPECT_EQ(page.Combo(1028)->currentText(), LoadString(1842));
    EXPECT_EQ(ReadBlockField(page.Logic().Form().Working(kSetupIo), 4, 4, true), 1842);

    // Without manage right 64 the write buttons and the relay test stay disabled.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    // The mask clears only bit 64 and leaves the other rights set. The page takes up the changed
    // rights when it refreshes.
    ASSERT_EQ(page.Refresh(), 1);
    for (int id : {1050, 1051, 1052, 1021, 1035}) {
        EXPECT_FALSE(page.Button(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(page.Button(1358)->isEnabled());
    // The map is global; emptying it keeps time zone 254 out of later tests.
    g_TimeZoneMap.RemoveAll();
}

TEST_F(InfoViewTest, AModelWithoutWOffersNoWirelessAndTheDialogKeepsBadKeys) {
    Connected(m_sim, m_port, 8, "TQ-300");
    CTalonisInfoView view;
    ASSERT_EQ(view.Refresh(), 1);
    auto* network = qobject_cast<CTalonisNetworkView*>(view.TabView(1));
    ASSERT_EQ(network->NetworkTypeCombo()->count(), 2);
    EXPECT_TRUE(network->Logic().Controls().presetName.isEmpty());

    CWlanSettingDlg dialog;
    dialog.Open();
    EXPECT_EQ(dialog.EncryptionCombo()->count(), 2);  // 개방 모드: none or WEP
    dialog.AuthenticationCombo()->setCurrentIndex(1); // 공유 모드: WEP only
    emit dialog.AuthenticationCombo()->activated(1);
    EXPECT_EQ(dialog.EncryptionCombo()->count(), 1);
    // Ten characters is the length of a 40-bit WEP key in hex, but 'g' is not a hex digit. Both
    // edits get the same text, so a mismatch between them cannot be the reason for the refusal.
    dialog.m_key->setText(QStringLiteral("012345678g"));
    dialog.m_confirm->setText(QStringLiteral("012345678g"));
    dialog.accept();
    // An accepted dialog would give 1. As 0 is also the value before any answer, the status id
    // below shows that the key was really turned down.
    EXPECT_EQ(dialog.result(), 0); // stays open
    EXPECT_EQ(m_status.ids.back(), 11001);
}

TEST_F(InfoViewTest, AuthenticationLimitPageTakesItsEditsAtApply) {
    CDeviceRecord* record = Connected(m_sim, m_port, 9);
    record->nFirmwareVersion = 1310;
    DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253}; };
    CTalonisACView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_FALSE(page.Start(1)->isEnabled());
    // click() toggles the box and emits its signals as a user would, which is what enables the
    // time edits of row 1.
    page.Check(1)->click();
    EXPECT_TRUE(page.Start(1)->isEnabled());
    page.Start(1)->setText(QStringLiteral("0830"));
    page.End(1)->setText(QStringLiteral("1730"));
    page.IntervalEdit()->setText(QStringLiteral("2"));
    EXPECT_EQ(page.Logic().Form().OnApply(), 1);
    const ConfigStore store = StoreOf(m_sim, 9);
    ASSERT_FALSE(store.writes.empty());
    const std::vector<uint8_t>& w = store.writes.back().second;
    // The interval is typed in minutes and stored in seconds: 2 becomes 120.
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 120);
    // Times are stored as minutes since midnight, with the end in the high 16 bits and the start
    // in the low ones: 0830 is 8 * 60 + 30 = 510 and 1730 is 17 * 60 + 30 = 1050.
    EXPECT_EQ(ReadBlockField(w.data(), 24, 4, false), (1050 << 16) | 510);
}

TEST_F(InfoViewTest, EmergencyDialogShowsTheEntryOfTheChosenUnitAndInput) {
    CEmergencyIODlg dialog;
    // Entries are 32 long with four inputs to a unit, so unit 1, input 0 is entry 4 and starts at
    // 128.
    dialog.m_Table[(1 * 4 + 0) * 32 + kEmInputMs] = 50;
    dialog.Open();
    // Input 2 is chosen first so that the change of unit has something to reset. If the input
    // stayed at 2, entry 1 * 4 + 2 = 6 would be shown, which does not hold the 50.
    dialog.InputCombo()->setCurrentIndex(2);
    emit dialog.InputCombo()->activated(2);
    dialog.UnitCombo()->setCurrentIndex(1);
    emit dialog.UnitCombo()->activated(1);
    EXPECT_EQ(dialog.InputCombo()->currentIndex(), 0);
    EXPECT_EQ(dialog.Edit(1587)->text(), QStringLiteral("50"));
}

TEST_F(InfoViewTest, AnEmergencyTableTheTerminalRefusedStaysOutOfTheCache) {
    Connected(m_sim, m_port, 7, "TQ-300W");
    std::vector<uint8_t> output(kTerminalEmergencyOffset + kEmergencyTableSize, 0);
    output[kTerminalEmergencyOffset + kEmInputMs] = 40;
    SetBlock(m_sim, 7, TQ_CONFIG_OUTPUT, output);
    CTalonisConfig* element = FindTalonisConfig(7);
    // The cache is filled by hand and marked as loaded, so the cached table starts with the same
    // 40 as the terminal's.
    std::copy(output.begin(), output.end(), element->output.begin());
    ConfigStoreTestAccess::SetLoaded(element->bOutputLoaded, 1);
    RefuseWrite(m_sim, 7, TQ_CONFIG_OUTPUT);
    // The answer is queued beforehand because the message comes up while the modal dialog is still
    // running.
    m_prompter.AnswerMessage(IDOK); // 4512
    bool stayedOpen = false;
    // RunTerminalEmergencyIO does not return until its dialog closes. The zero timer fires inside
    // the dialog's own event loop, and the steps in the lambda work on the open dialog from there.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CEmergencyIODlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Logic().SetField(kEmInputMs, 77);
        dialog->findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
        // The click runs the save before it returns, so visibility at this point tells whether the
        // refused save closed the dialog.
        stayedOpen = dialog->isVisible();
        // Ends the modal loop; without it the call below would never return.
        dialog->reject(); // "취소" after the refused save
    });
    RunTerminalEmergencyIO(nullptr);
    EXPECT_TRUE(stayedOpen) << "a refused save closed the dialog as saved";
    EXPECT_EQ(m_prompter.Messages().value(0), QString::asprintf(LoadString(4512).toUtf8().constData(), 7u));
    // 40 is the value from before the edit; 77 here would mean that the refused table had been
    // kept.
    EXPECT_EQ(element->output[kTerminalEmergencyOffset + kEmInputMs], 40)
        << "the unsaved table reached the cache";
}

TEST_F(InfoViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    Connected(m_sim, m_port, 7, "TQ-300W");
    CTalonisInfoView view;
    view.resize(900, 700);
    view.show();
    view.Refresh();
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/m1_view8_network.png"));
    view.TabControl()->setCurrentIndex(1);
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/m1_view8_setup.png"));
    // The same firmware number as in the authentication limit test, set before its tab is opened
    // so that the page sees it.
    g_DeviceMap.Lookup(7)->nFirmwareVersion = 1310;
    view.TabControl()->setCurrentIndex(4);
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/m1_view8_authlimit.png"));
    CEmergencyIODlg emergency;
    emergency.Open();
    // Shown without a modal loop, so the test can go on to grab the picture.
    emergency.show();
    QApplication::processEvents();
    emergency.grab().save(dir + QStringLiteral("/m1_emergency_dialog.png"));
    CWlanSettingDlg dialog;
    dialog.Open();
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(dir + QStringLiteral("/m1_wlan_dialog.png"));
}

} // namespace
