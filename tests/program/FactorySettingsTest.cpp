// A terminal fresh from the factory, as the simulator starts it, in the program as it ships: its
// parameter page shows the settings the terminal holds, every list with its entry chosen.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/ui/ParamView.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace factorysettingstest {

using e2e::ProgramDriver;

constexpr uint32_t kTerminalId = 12;

TEST(ProgramFactorySettings, AFreshTerminalsParameterPageShowsItsSettings) {
    portavia::sim::TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    terminals.addTerminal(kTerminalId, 8);
    const uint16_t port = terminals.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
    }));
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    auto* page = e2e::OpenDevicePage<CTalonisParameterView>(driver, kTerminalId, kTalonisInfoView);
    ASSERT_NE(page, nullptr);
    auto* apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return apply->isEnabled(); })) << "the page never read";
    ProgramDriver::Pump(100);
    driver.Screenshot(&driver.Frame(), QStringLiteral("fresh-terminal-parameters"));

    struct Shown {
        int control;
        int text;
    };
    const Shown shown[] = {
        {1025, 10020}, // 1:N 동작 모드: "자동"
        {1024, 10030}, // 근태 기능키: "사용"
        {1026, 30012}, // 근태 모드: "사용 안함"
        {1033, 30038}, // 지문 또는 비밀번호: "항상 적용"
        {1028, 30038}, // 1:N 시간: "항상 적용"
        {1620, 30037}, // 지문: "사용 안함"
    };
    for (const Shown& s : shown) {
        auto* combo = ProgramDriver::Find<QComboBox>(page, QStringLiteral("ctl%1").arg(s.control));
        ASSERT_NE(combo, nullptr) << s.control;
        EXPECT_EQ(combo->currentText(), LoadString(s.text)) << s.control;
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace factorysettingstest
