// The Quillet Smart site-key wizard end to end, as the program wires it: two module readers stored
// by an earlier run, of which only reader 3 answers. The wizard's run shows its progress while it
// works (the window keeps turning), lists the reader it could not reach, and ends with the failure
// text, not "성공".
#include "ProgramDriver.h"

#include "cards/SiteKeyText.h"
#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceTreePane.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/TransferResultDlg.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWizard>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;

TEST(ProgramSiteKeyWizard, ReadersNotReachedMakeTheRunAFailureAndTheRunShowsProgress) {
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(3, true);
    portavia::sim::ModuleRulesSim rules(*line); // the readers' key commands
    ProgramDriver driver;
    // Reader 4 is on the same line, where nobody answers to its ID.
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (uint32_t id : {3u, 4u}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyModuleReader, 2, uint16_t(line->Port()),
                                                 kImageReaderOffline));
        }
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return frame.StartupLoadDone() && !frame.DevicePane()->Logic().Walking(); }, 60000));

    QString results;
    QString outcome;
    bool progressSeen = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* popup = frame.Popups() ? frame.Popups()->ProgressPopup() : nullptr;
            popup && popup->isVisible()) {
            progressSeen = true;
        }
    });
    driver.OnNextModal([&](QWidget* dialog) {
        auto* wizard = qobject_cast<QWizard*>(dialog);
        ASSERT_NE(wizard, nullptr);
        wizard->next(); // the primary key's change
        QWidget* page = wizard->currentPage();
        ProgramDriver::Type(page, QStringLiteral("ctl1178"), TransportKeyText());
        ProgramDriver::Type(page, QStringLiteral("ctl1179"), QStringLiteral("4660"));
        ProgramDriver::Type(page, QStringLiteral("ctl1180"), QStringLiteral("4660"));
        driver.OnNextModal([&](QWidget* shown) {
            auto* list = qobject_cast<CTransferResultDlg*>(shown);
            ASSERT_NE(list, nullptr);
            results = list->ResultEdit()->toPlainText();
            driver.Screenshot(shown, QStringLiteral("site-key-results"));
            list->accept();
        });
        watch.start();
        wizard->next(); // the run over the readers
        watch.stop();
        if (auto* text = wizard->findChild<QLabel*>(QStringLiteral("ctl431"))) {
            outcome = text->text();
        }
        driver.Screenshot(dialog, QStringLiteral("site-key-outcome"));
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_SITEKEY_SMART));
    ASSERT_TRUE(driver.WaitForModalSteps(120000));

    EXPECT_TRUE(results.contains(QStringLiteral("4"))) << results.toStdString();
    EXPECT_EQ(outcome, LoadString(2132)) << "the run reached a reader less than it was to change";
    EXPECT_NE(outcome, LoadString(2143));
    EXPECT_TRUE(progressSeen) << "the progress pop-up while the readers were asked";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
