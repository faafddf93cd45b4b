// "사이트키 설정(Mifare)" from the menu against a Mifare terminal (type 8) and a Mifare Quillet Plus
// reader (type 17) as the simulator has them from the factory, stored by an earlier run as the
// device search stores every terminal (7) and every reader (16): the start-up's walk reads their
// model texts ("TQM", "QLPM"), takes them for Mifare devices, and the run changes the key on both.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "cards/format/SiteKey.h"
#include "cards/ui/SiteKeyDialogs.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QDialog>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace mifaremodeltexttest {

using e2e::ProgramDriver;
using portavia::sim::MifareStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr int kMifareRunText = 48918; // "사이트키 설정(Mifare)"
constexpr uint32_t kTerminalId = 31;
constexpr uint32_t kReaderId = 32;

TEST(ProgramMifareModelText, TheFactoryModelTextsMakeMifareDevicesAndTheRunChangesTheirKeys) {
    TerminalSimulator devices(registrytest::SimConfigWithSdkKeys());
    devices.addTerminal(kTerminalId, 8);
    devices.addTerminal(kReaderId, 17);
    const uint16_t port = devices.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 7, port, kImageTerminalOffline));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyQL2Reader, 16, port, kImagePlusOffline));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return frame.StartupLoadDone() && !frame.DevicePane()->Logic().Walking(); }, 60000));
    for (const auto& [id, type] : {std::pair(kTerminalId, 8), std::pair(kReaderId, 17)}) {
        const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(id));
        ASSERT_NE(record, nullptr) << id;
        EXPECT_EQ(record->nDeviceType, type) << id;
    }

    QString results;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* keys = qobject_cast<CMifareSiteKeyDlg*>(dialog);
        ASSERT_NE(keys, nullptr);
        keys->Field(1013)->setText(QStringLiteral("4660"));
        keys->Field(1014)->setText(QStringLiteral("4660"));
        driver.OnNextModal([&](QWidget* box) {
            auto* shown = qobject_cast<CTransferResultDlg*>(box);
            ASSERT_NE(shown, nullptr);
            ProgramDriver::Pump(50);
            results = shown->ResultEdit()->toPlainText();
            qobject_cast<QDialog*>(box)->accept();
        });
        keys->accept();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_SITEKEY_MIFARE));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));

    const QString count = CommandCount(kMifareRunText, 2, 2);
    EXPECT_TRUE(results.trimmed().endsWith(count)) << results.toStdString();
    EXPECT_EQ(results.count(LoadString(4509)), 2) << results.toStdString(); // "쓰기 성공"
    const SiteKey key = SiteKeyFromValue(4660);
    for (uint32_t id : {kTerminalId, kReaderId}) {
        const auto keys = devices.with(id, [](SimTerminal& t) { return t.state<MifareStore>().keys; });
        EXPECT_TRUE(std::equal(key.begin(), key.end(), keys.begin() + 6)) << id;
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace mifaremodeltexttest
