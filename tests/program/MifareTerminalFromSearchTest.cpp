// A Mifare terminal walked as a new user walks it with the shipped simulator program: terminal_sim
// started as a process with type 8 (and a second one with an ordinary terminal, type 7), both added
// through "새 장치 추가" with "Talonis 검색" on their TCP ports, then "사이트키 설정(Mifare)" from the
// menu. The Mifare terminal is added as a terminal, its model read from its model text, and its key
// changed; the other terminal is named in the results as passed over and why; the count says how many
// Mifare devices took the key. The key that landed is what terminal_sim's control port shows.
#include "ProgramDriver.h"

#include "../sim/SimProcess.h"

#include "cards/ui/SiteKeyDialogs.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

#include <QDialog>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace mifareterminalfromsearchtest {

using e2e::ProgramDriver;
using simprocess::SimProcess;

constexpr uint32_t kMifareId = 31;
constexpr uint32_t kPlainId = 32;
constexpr int kMifareRunText = 48918;    // "사이트키 설정(Mifare)"
constexpr int kCountWithSkipped = 48980; // "%s: Mifare 장치 %s대 중 %s대 완료, 건너뛴 장치 %s대"
constexpr int kNotMifareTerminal = 48981; // "Mifare 모델이 아닌 단말기"

TEST(ProgramMifareTerminalFromSearch, TheSearchAddsItAsATerminalAndTheRunWritesItsKeyAndNamesTheOther) {
    ProgramDriver driver;
    // The program runs with the SDK's own keys; the simulators get them in a key file.
    const QString keys = driver.DataFolder().filePath(QStringLiteral("sim-keys.conf"));
    ASSERT_TRUE(simprocess::WriteSdkKeyFile(keys.toStdString(), PlaceholderSdkKeys()));
    SimProcess mifare("terminal_sim", {"--id", std::to_string(kMifareId), "--type", "8", "--tcp", "0",
                                       "--control", "0", "--keys", keys.toStdString()});
    const uint16_t mifarePort = mifare.WaitForPort("tcp 127.0.0.1 ");
    const uint16_t control = mifare.WaitForPort("control 127.0.0.1 ");
    SimProcess plain("terminal_sim", {"--id", std::to_string(kPlainId), "--type", "7", "--tcp", "0", "--keys",
                                      keys.toStdString()});
    const uint16_t plainPort = plain.WaitForPort("tcp 127.0.0.1 ");
    ASSERT_NE(mifarePort, 0);
    ASSERT_NE(control, 0);
    ASSERT_NE(plainPort, 0);

    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    for (const auto& [id, port] : {std::pair(kMifareId, mifarePort), std::pair(kPlainId, plainPort)}) {
        QString searchLog;
        ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), port, &searchLog)); // Talonis
        EXPECT_TRUE(searchLog.contains(QStringLiteral("장치 발견: 새 Talonis - %1").arg(id)))
            << searchLog.toStdString();
    }
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !frame.DevicePane()->Logic().Walking(); }, 60000));
    for (const auto& [id, type] : {std::pair(kMifareId, 8), std::pair(kPlainId, 7)}) {
        const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(id));
        ASSERT_NE(record, nullptr) << "the terminal search did not add " << id;
        EXPECT_EQ(record->nProtocol, kFamilyTalonis) << id;
        EXPECT_TRUE(ProgramDriver::WaitUntil([record, type] { return record->nDeviceType == type; }))
            << id << ": the model text was not read";
    }

    QString results;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* keyDialog = qobject_cast<CMifareSiteKeyDlg*>(dialog);
        ASSERT_NE(keyDialog, nullptr);
        keyDialog->Field(1013)->setText(QStringLiteral("4660"));
        keyDialog->Field(1014)->setText(QStringLiteral("4660"));
        driver.OnNextModal([&](QWidget* box) {
            auto* shown = qobject_cast<CTransferResultDlg*>(box);
            ASSERT_NE(shown, nullptr);
            ProgramDriver::Pump(50);
            results = shown->ResultEdit()->toPlainText();
            driver.Screenshot(box, QStringLiteral("mifare-site-key-from-search"));
            qobject_cast<QDialog*>(box)->accept();
        });
        keyDialog->accept();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_SITEKEY_MIFARE));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));

    const QString count = FormatOutcome(kCountWithSkipped, {LoadString(kMifareRunText), QStringLiteral("1"),
                                                            QStringLiteral("1"), QStringLiteral("1")});
    EXPECT_EQ(count, QStringLiteral("사이트키 설정(Mifare): Mifare 장치 1대 중 1대 완료, 건너뛴 장치 1대"));
    EXPECT_TRUE(results.trimmed().endsWith(count)) << results.toStdString();
    EXPECT_TRUE(
        results.contains(QStringLiteral("장치[ID:%1] 전송 결과 : %2").arg(kMifareId).arg(LoadString(4509))))
        << results.toStdString(); // "쓰기 성공"
    EXPECT_TRUE(results.contains(QStringLiteral("장치[ID:%1] 전송 결과 : 대상 장치가 아님 (%2)")
                                     .arg(kPlainId)
                                     .arg(LoadString(kNotMifareTerminal))))
        << results.toStdString();
    EXPECT_EQ(frame.StatusText(), count);

    // The key as the terminal holds it, read as a user reads it: terminal_sim --tell PORT show ID.
    const simprocess::Ran shown = simprocess::TellSimProgram("terminal_sim", control, {"show", "31"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("primary 34 12 00 00 00 00 (4660)"), std::string::npos) << shown.out;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace mifareterminalfromsearchtest
