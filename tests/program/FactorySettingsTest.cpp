// A terminal and a Quillet Plus reader fresh from the factory, as the simulator starts them, in the
// program as it ships: their parameter pages show the settings the devices hold, every list with its
// entry chosen.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/ui/ParamView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace factorysettingstest {

using e2e::ProgramDriver;

constexpr uint32_t kTerminalId = 12;
constexpr uint32_t kPlusId = 21;

// A list of the page and the entry it shows.
struct Shown {
    int control;
    int text;
};

// The page of the device once it has read, with a screenshot; null with a failure when it did not.
template <typename Page>
Page* OpenReadPage(ProgramDriver& driver, uint32_t id, int view, const QString& shot) {
    auto* page = e2e::OpenDevicePage<Page>(driver, id, view);
    if (page == nullptr) {
        ADD_FAILURE() << "the page of device " << id << " did not show";
        return nullptr;
    }
    auto* apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
    if (apply == nullptr || !ProgramDriver::WaitUntil([&] { return apply->isEnabled(); })) {
        ADD_FAILURE() << "the page of device " << id << " never read";
        return nullptr;
    }
    ProgramDriver::Pump(100);
    driver.Screenshot(&driver.Frame(), shot);
    return page;
}

void ExpectShown(QWidget* page, std::initializer_list<Shown> shown) {
    for (const Shown& s : shown) {
        auto* combo = ProgramDriver::Find<QComboBox>(page, QStringLiteral("ctl%1").arg(s.control));
        ASSERT_NE(combo, nullptr) << s.control;
        EXPECT_EQ(combo->currentText(), LoadString(s.text)) << s.control;
    }
}

TEST(ProgramFactorySettings, FreshDevicesParameterPagesShowTheirSettings) {
    portavia::sim::TerminalSimulator devices(registrytest::SimConfigWithSdkKeys());
    devices.addTerminal(kTerminalId, 8);
    devices.addTerminal(kPlusId, 17);
    const uint16_t port = devices.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline,
                                             QStringLiteral("T12")));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 17, port, kImagePlusConnected,
                                             QStringLiteral("R21")));
    }));
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));

    QWidget* terminal = OpenReadPage<CTalonisParameterView>(driver, kTerminalId, kTalonisInfoView,
                                                            QStringLiteral("fresh-terminal-parameters"));
    ASSERT_NE(terminal, nullptr);
    ExpectShown(terminal, {
                              {1025, 10020}, // 1:N 동작 모드: "자동"
                              {1024, 10030}, // 근태 기능키: "사용"
                              {1026, 30012}, // 근태 모드: "사용 안함"
                              {1033, 30038}, // [ID + 지문 또는 비밀번호]: "항상 적용"
                              {1028, 30038}, // 1:N 동작 시간: "항상 적용"
                              {1620, 30037}, // [ID + 지문]: "사용 안함"
                          });

    QWidget* reader = OpenReadPage<CQL2ParameterView>(driver, kPlusId, kQL2InfoView,
                                                      QStringLiteral("fresh-reader-parameters"));
    ASSERT_NE(reader, nullptr);
    ExpectShown(reader, {
                            {1619, 30038}, // 모두 허용: "항상 적용"
                            {1028, 30037}, // 카드+지문: "사용 안함"
                            {1030, 30037}, // 카드만 사용: "사용 안함"
                            {1032, 30037}, // 지문만 사용: "사용 안함"
                            {1003, 11160}, // 지문 입력 시간: "10 초"
                        });
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace factorysettingstest
