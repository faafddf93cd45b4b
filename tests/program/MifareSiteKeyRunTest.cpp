// "사이트키 설정(Mifare)" from the menu, as the program wires it, with two Mifare terminals on the
// simulator: the run ends with its results box, one line per terminal and the count of those that
// took the key, and the same count in the status bar.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "cards/format/SiteKey.h"
#include "cards/ui/SiteKeyDialogs.h"
#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"
#include "terminal/TerminalSimulator.h"

#include <QDialog>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace mifaresitekeyruntest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr int kMifareRunText = 48918; // "사이트키 설정(Mifare)"

// The whole path runs in one process: two simulated terminals share one TCP port and are told
// apart by id, the menu command opens the key dialog, and accepting it starts the run. Success is
// checked at both ends, in what the program shows and in the key bytes the simulator then holds.
TEST(ProgramMifareSiteKey, TheRunEndsWithItsResultsAndCount) {
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    for (uint32_t id : {21u, 22u}) {
        terminals.addTerminal(id, 8);
        e2e::GiveSystemInfo(terminals, id, "TQM-100", "1.40");
    }
    const uint16_t port = terminals.listenTcp();
    ProgramDriver driver;
    // The port has to be listening first, because each stored record carries it. The ids must
    // match those given to the simulator above.
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (uint32_t id : {21u, 22u}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }
    }));

    QString results;
    // The handlers are set before the step that opens their dialog: this one before the menu
    // click, the inner one before accept(), which leads to the results box.
    driver.OnNextModal([&](QWidget* dialog) {
        auto* keys = qobject_cast<CMifareSiteKeyDlg*>(dialog);
        ASSERT_NE(keys, nullptr);
        keys->Field(1013)->setText(QStringLiteral("4660"));
        keys->Field(1014)->setText(QStringLiteral("4660"));
        driver.OnNextModal([&](QWidget* box) {
            auto* shown = qobject_cast<CTransferResultDlg*>(box);
            ASSERT_NE(shown, nullptr);
            ProgramDriver::Pump(50);
            // Copied out before the box is accepted, since the checks run after it has closed.
            results = shown->ResultEdit()->toPlainText();
            driver.Screenshot(box, QStringLiteral("mifare-site-key-results"));
            qobject_cast<QDialog*>(box)->accept();
        });
        keys->accept();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_SITEKEY_MIFARE));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));

    const QString count = CommandCount(kMifareRunText, 2, 2);
    // Spelling out the sentence pins the helper's wording too; the later comparisons use only its
    // return value.
    EXPECT_EQ(count, QStringLiteral("사이트키 설정(Mifare): 장치 2대 중 2대 완료"));
    EXPECT_TRUE(results.trimmed().endsWith(count)) << results.toStdString();
    EXPECT_EQ(results.count(LoadString(4509)), 2) << results.toStdString(); // "쓰기 성공"
    EXPECT_EQ(driver.Frame().StatusText(), count);
    // 4660 is 0x1234, so its low byte 0x34 comes first in the key, then 0x12.
    const SiteKey key = SiteKeyFromValue(4660);
    for (uint32_t id : {21u, 22u}) {
        const auto keys = terminals.with(
            id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::MifareStore>().keys; });
        // std::equal does not check the end of its second range, so the length is asserted before
        // comparing from offset 6.
        ASSERT_GE(keys.size(), 12u);
        EXPECT_TRUE(std::equal(key.begin(), key.end(), keys.begin() + 6)) << id;
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace mifaresitekeyruntest
