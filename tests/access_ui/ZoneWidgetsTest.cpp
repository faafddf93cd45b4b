// The zone wizard walked through every page, and the zone view showing a zone, offscreen.
#include "access/RuleSend.h"
#include "access/ui/AccessView.h"
#include "access/ui/DeviceGroupInfoView.h"
#include "access/ui/ZoneWizardSheet.h"
#include "core/GlobalMaps.h"
#include "core/app/AppDialogs.h"
#include "core/StringTable.h"
#include "core/ZoneConfig.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/TransferResultDlg.h"
#include "platform/Prompter.h"
#include "tests/common/ConfigStoreTestAccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives the zone wizard and the zone view as a user would, by finding controls under their
// numeric ids, and checks both what they show and what they leave in the cached zone blocks. The
// fixture puts three devices with loaded zone blocks into the program-wide maps and empties those
// maps around each test. Questions go to a scripted prompter, so an answer has to be queued before
// the step that asks for it. Screenshots are saved only when PORTAVIA_SCREENSHOT_DIR is set.
QString ShotDir() {
    return qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
}

class ZoneWidgets : public ::testing::Test {
  protected:
    void SetUp() override {
        Clear();
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
        // -1 has every bit set, so no authority check stands in the way; the zone view test
        // narrows it later and TearDown puts 0 back.
        theApp.m_nManageAuthority = -1;
        for (uint32_t id : {1u, 2u, 3u}) {
            CDeviceRecord device;
            device.nDeviceID = id;
            device.nKeyID = int(id);
            device.strName = QStringLiteral("단말기 %1").arg(id);
            device.nProtocol = kFamilyTalonis;
            device.nDeviceType = 7;
            device.nCommType = kLinkTcp;
            device.nFirmwareVersion = 1500;
            g_DeviceMap.AddCopy(device);
            auto cache = std::make_unique<CTalonisConfig>();
            cache->nKeyID = cache->nDeviceID = int(id);
            // The zone block as a whole read at the connect leaves it: the wizard offers only
            // devices whose zone block it knows.
            ConfigStoreTestAccess::SetLoaded(cache->bZoneLoaded, 1);
            // The map takes ownership and the pointer is empty afterwards, so the loaded mark has
            // to be set before this move. Device id, key and cache key are the same number, which
            // lets the tests look up either map with 1 to 3.
            g_TalonisConfigCache.SetAt(int(id), std::move(cache));
        }
    }
    void TearDown() override {
        // A scripted answer left over means that an expected question was never asked, which fails
        // the test as well.
        EXPECT_TRUE(m_prompter.Exhausted());
        Clear();
        theApp.m_nManageAuthority = 0;
    }
    static void Clear() {
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        g_DeviceGroupMap.RemoveAll();
    }
    static void Shot(QWidget& widget, const QString& name) {
        // Runs even when no directory is set, so pending events are handled at the same points
        // with or without screenshots.
        QApplication::processEvents();
        if (!ShotDir().isEmpty()) {
            EXPECT_TRUE(widget.grab().save(ShotDir() + "/" + name + ".png"));
        }
    }
    // Ids repeat between pages and even between widget kinds (1027 is a list on one page and a
    // table on another), so both the page and the type narrow the search. Visibility is judged
    // relative to the parent, which leaves out controls hidden inside it without needing the
    // window itself on screen. Gives null when nothing matches, and most callers use the result
    // unchecked.
    template <class W> static W* Find(QWidget& parent, int id) {
        for (W* w : parent.findChildren<W*>(QString::number(id))) {
            if (w->isVisibleTo(&parent)) {
                return w;
            }
        }
        return nullptr;
    }

    CScriptedPrompter m_prompter;
    // Declared after the prompter it points to: members are destroyed in reverse order, so the
    // scope ends first.
    CScopedPrompter m_scope{&m_prompter};
};

// Goes round the sub-zone pages twice, once through the kPageApb pages and once through the
// kPageLimit pages, before the summary. Each step relies on the state left by the one before,
// hence the ASSERT on the page id after each move.
TEST_F(ZoneWidgets, TheWizardWalksThroughEveryPage) {
    CGroupPropertySheet sheet;
    EXPECT_EQ(sheet.windowTitle(), LoadString(105));
    sheet.resize(560, 460);
    // QWizard enters its first page on being shown, so currentPage() is usable only after this;
    // the button checks with isVisible() need it too.
    sheet.show();
    QApplication::processEvents();
    QWidget& p0 = *sheet.currentPage();
    EXPECT_FALSE(sheet.button(QWizard::NextButton)->isVisible()) << "no master chosen yet";
    auto* master = Find<QComboBox>(p0, 1550);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(master->count(), 3);
    master->setCurrentIndex(0);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand.
    emit master->activated(0);
    Find<QLineEdit>(p0, 1222)->setText(QStringLiteral("로비"));
    auto* members = qobject_cast<QStandardItemModel*>(Find<QListView>(p0, 1027)->model());
    // Three devices less the chosen master leave two candidates.
    ASSERT_EQ(members->rowCount(), 2);
    members->item(0)->setCheckState(Qt::Checked);
    members->item(1)->setCheckState(Qt::Checked);
    QApplication::processEvents();
    EXPECT_TRUE(sheet.button(QWizard::NextButton)->isVisible());
    Shot(sheet, "zone_wizard_0");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageSync);
    Shot(sheet, "zone_wizard_1");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageSubZoneChoice);
    Find<QRadioButton>(*sheet.currentPage(), 1036)->setChecked(true);
    Shot(sheet, "zone_wizard_2");
    // Queued first because the question comes up inside next().
    m_prompter.AnswerMessage(IDYES); // the switches are off
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageApbMembers);
    QWidget& p3 = *sheet.currentPage();
    auto* available = Find<QListView>(p3, 1027);
    available->setCurrentIndex(available->model()->index(0, 0));
    Find<QPushButton>(p3, 1539)->click();
    // Row 0 is selected anew, so the second button has a current row whatever the first click did
    // to the list.
    available->setCurrentIndex(available->model()->index(0, 0));
    Find<QPushButton>(p3, 1541)->click();
    Find<QLineEdit>(p3, 1551)->setText(QStringLiteral("정문"));
    EXPECT_EQ(Find<QListView>(p3, 1028)->model()->rowCount(), 1);
    EXPECT_EQ(Find<QListView>(p3, 1029)->model()->rowCount(), 1);
    Shot(sheet, "zone_wizard_3");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageApbSettings);
    Find<QRadioButton>(*sheet.currentPage(), 1037)->setChecked(true);
    Find<QLineEdit>(*sheet.currentPage(), 1023)->setText(QStringLiteral("5"));
    Shot(sheet, "zone_wizard_4");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageApbDone);
    EXPECT_FALSE(sheet.button(QWizard::BackButton)->isVisible());
    // This tick leads back to the sub-zone choice; on kPageLimitDone nothing is ticked and next()
    // goes on to kPageComplete.
    Find<QCheckBox>(*sheet.currentPage(), 1016)->setChecked(true);
    Shot(sheet, "zone_wizard_5");
    sheet.next();
    QApplication::processEvents();
    ASSERT_EQ(sheet.currentId(), kPageSubZoneChoice) << "another sub-zone";
    auto* rows = Find<QTableView>(*sheet.currentPage(), 1027);
    // The sub-zone just finished is already listed.
    EXPECT_EQ(rows->model()->rowCount(), 1);
    Find<QRadioButton>(*sheet.currentPage(), 1037)->setChecked(true);
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageLimitMembers);
    QWidget& p6 = *sheet.currentPage();
    auto* limitAvailable = Find<QListView>(p6, 1027);
    limitAvailable->setCurrentIndex(limitAvailable->model()->index(1, 0));
    Find<QPushButton>(p6, 3)->click();
    Find<QLineEdit>(p6, 1551)->setText(QStringLiteral("식당"));
    Shot(sheet, "zone_wizard_6");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageLimitSettings);
    QWidget& p7 = *sheet.currentPage();
    Find<QCheckBox>(p7, 1557)->setChecked(true);
    Find<QLineEdit>(p7, 1029)->setText(QStringLiteral("0830"));
    Find<QLineEdit>(p7, 1033)->setText(QStringLiteral("1800"));
    Find<QLineEdit>(p7, 1014)->setText(QStringLiteral("2"));
    Shot(sheet, "zone_wizard_7");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageLimitDone);
    Shot(sheet, "zone_wizard_8");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), kPageComplete);
    auto* summary = Find<QTableView>(*sheet.currentPage(), 1027);
    ASSERT_EQ(summary->model()->rowCount(), 3);
    EXPECT_EQ(summary->model()->index(2, 0).data().toString(), "1") << "the master last";
    Shot(sheet, "zone_wizard_9");

    // Read before accept(): the wizard has written the cached block of the master while its pages
    // were passed.
    const TQZoneConfigConst block(theApp.GetCachedZoneConfig(1));
    EXPECT_EQ(block.SubZoneCount(), 2);
    EXPECT_EQ(block.SubZoneMode(0), 2);
    // The 5 typed on the settings page is stored as 5 * 60 = 300.
    EXPECT_EQ(block.SubZoneResetOrCount(0), 300);
    // Times are kept as minutes of the day, start in the low 16 bits and end in the high ones:
    // 0830 gives 8 * 60 + 30 = 510 and 1800 gives 18 * 60 = 1080. The shift binds tighter than the
    // bitwise or.
    EXPECT_EQ(block.TimeWindowWord(1, 0), 510u | 1080u << 16);
    EXPECT_EQ(block.SubZoneMaxAuths(1, 0), 2);
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Model().m_Record.strSubZoneNames[1], "식당");
}

TEST_F(ZoneWidgets, EnterIsSwallowedAndCancelPutsTheCachesBack) {
    CGroupPropertySheet sheet;
    sheet.show();
    QWidget& p0 = *sheet.currentPage();
    auto* master = Find<QComboBox>(p0, 1550);
    master->setCurrentIndex(0);
    emit master->activated(0);
    Find<QLineEdit>(p0, 1222)->setText(QStringLiteral("로비"));
    qobject_cast<QStandardItemModel*>(Find<QListView>(p0, 1027)->model())
        ->item(0)
        ->setCheckState(Qt::Checked);
    // A dialog normally answers Return by pressing its default button, which here could turn the
    // page.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Find<QLineEdit>(p0, 1222), &enter);
    EXPECT_EQ(sheet.currentId(), kPageMembers);
    sheet.next();
    // Shows that leaving the first page has already changed the member's cached block, so the
    // zeros expected after reject() prove a real rollback.
    EXPECT_EQ(TQZoneConfigConst(theApp.GetCachedZoneConfig(2)).Role(), 2);
    sheet.reject();
    EXPECT_EQ(TQZoneConfigConst(theApp.GetCachedZoneConfig(2)).Role(), 0);
    EXPECT_EQ(TQZoneConfigConst(theApp.GetCachedZoneConfig(1)).Role(), 0);
    // The device record has to be restored along with the cached blocks.
    EXPECT_EQ(g_DeviceMap.Lookup(2)->nZoneMasterID, 0);
}

TEST_F(ZoneWidgets, TheZoneViewShowsAZone) {
    // The setters write through to the cached block of device 1, so nothing is stored back; const
    // covers the wrapper, not the data.
    const TQZoneConfig block(theApp.GetCachedZoneConfig(1));
    block.SetRole(1);
    block.SetSwitches(1, 0, 1);
    block.SetMemberCount(2);
    block.SetMember(0, 2, 0, -1);
    block.SetMember(1, 3, 0, -1);
    block.SetSubZoneCount(2);
    block.SetSubZoneInt(0, TQZoneConfig::kSubZoneKind, 2);
    block.SetSubZoneInt(0, TQZoneConfig::kSubZoneMemberCount, 2);
    block.SetSubZoneInt(1, TQZoneConfig::kSubZoneKind, 8);
    block.SetSubZoneInt(1, TQZoneConfig::kSubZoneNumber, 1);
    block.SetSubZoneInt(1, TQZoneConfig::kSubZoneMemberCount, 1);
    CDeviceGroupData zone;
    zone.nKeyID = zone.nGroupID = zone.nMasterID = 1;
    zone.strName = QStringLiteral("로비");
    zone.strSubZoneNames[0] = QStringLiteral("정문");
    zone.strSubZoneNames[1] = QStringLiteral("식당");
    g_DeviceGroupMap.AddCopy(zone);

    CDeviceGroupInfoView view;
    view.resize(640, 480);
    view.SetZone(g_DeviceGroupMap.Lookup(1));
    view.show();
    view.ShowZone();
    EXPECT_EQ(Find<QLineEdit>(view, 1537)->text(), "3");
    EXPECT_EQ(Find<QLineEdit>(view, 1222)->text(), QStringLiteral("로비"));
    EXPECT_FALSE(Find<QCheckBox>(view, 1016)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(view, 1017)->isChecked());
    auto* list = Find<QTableView>(view, 1027);
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), QStringLiteral("식당"));
    EXPECT_TRUE(Find<QPushButton>(view, 1051)->isEnabled());
    Shot(view, "zone_view");

    theApp.m_nManageAuthority = 16;
    // Shown again so that the buttons follow the new authority: three go off while 1031 stays on.
    view.ShowZone();
    for (int id : {1051, 1042, 1022}) {
        EXPECT_FALSE(Find<QPushButton>(view, id)->isEnabled()) << id;
    }
    EXPECT_TRUE(Find<QPushButton>(view, 1031)->isEnabled());
    // What the device pane calls: a zone handed over, then the view cleared.
    IFrameViewOps& ops = view;
    // Same key but another address, so the pointer comparison below can tell which record the view
    // holds.
    CDeviceGroupData handed = *g_DeviceGroupMap.Lookup(1);
    ops.ClearZone();
    EXPECT_TRUE(Find<QLineEdit>(view, 1222)->text().isEmpty());
    ops.ShowZone(&handed);
    EXPECT_EQ(view.Logic().Zone(), g_DeviceGroupMap.Lookup(1)) << "the map's record, not the caller's copy";
    EXPECT_EQ(Find<QLineEdit>(view, 1222)->text(), QStringLiteral("로비"));
    ops.ShowZone(nullptr);
    EXPECT_EQ(Find<QLineEdit>(view, 1222)->text(), QStringLiteral("로비")) << "null keeps the zone";
    ops.ClearZone();
    EXPECT_FALSE(Find<QPushButton>(view, 1031)->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(view, 1222)->text().isEmpty());
}

TEST_F(ZoneWidgets, ASendEndsWithTheTransferResult) {
    // Drops the fixture's three devices so that the single controller is the only one to send to.
    Clear();
    CDeviceRecord controller;
    controller.nDeviceID = controller.nKeyID = 9;
    controller.nProtocol = kFamilyQLACon;
    g_DeviceMap.AddCopy(controller);
    InstallAccessViews();
    QString shown;
    // The result dialog is modal and holds up SendToDevices until it closes, so the timer is armed
    // beforehand and fires inside the dialog's event loop. If no such dialog is active, the text
    // stays empty and the comparison below fails.
    QTimer::singleShot(0, [&shown] {
        if (auto* dialog = qobject_cast<CTransferResultDlg*>(QApplication::activeModalWidget())) {
            shown = dialog->ResultEdit()->toPlainText();
            dialog->accept();
        }
    });
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 1);
    // QString::asprintf reads string arguments as UTF-8, hence the conversions; their temporaries
    // live until the whole expression is done.
    EXPECT_EQ(shown, QString::asprintf(LoadString(40204).toUtf8().constData(), 9u,
                                       LoadString(67801).toUtf8().constData())
                         .trimmed());
    // The hooks are shared by the whole process, so they go back to their defaults for the tests
    // that follow.
    RuleSendHooks() = CRuleSendHooks();
    AccessFrameHooks() = CAccessFrameHooks();
    AppDialogs() = CAppDialogs();
    ZonePaneHooks() = CZonePaneHooks();
}

} // namespace
