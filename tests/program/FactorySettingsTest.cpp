// A terminal, a Quillet Plus reader, a module reader and an access controller fresh from the
// factory, as the simulators start them, in the program as it ships: their settings pages show the
// settings the devices hold, every list with its entry chosen.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/ui/DoorSetupView.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/ParamView.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "devconfig/ui/QL2NetView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "devconfig/ui/QlacInfoView.h"
#include "frame/DeviceRegistry.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/ModuleSimIo.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace factorysettingstest {

using e2e::ProgramDriver;

constexpr uint32_t kTerminalId = 12;
constexpr uint32_t kPlusId = 21;
constexpr uint32_t kReaderId = 5;
constexpr uint32_t kControllerId = 7;

// A list of the page and the entry it shows.
struct Shown {
    int control;
    int text;
};

// The page of the device once it has read, with a screenshot; null with a failure when it did not.
template <typename Page>
Page* OpenReadPage(ProgramDriver& driver, uint32_t id, int view, const QString& shot) {
    Page* page = nullptr;
    if (Page* whole = qobject_cast<Page*>(driver.Frame().View(view))) {
        // a view that is the page itself (no tabs around it)
        const CTreeNode* node = e2e::DeviceNode(driver.Frame(), id);
        if (node != nullptr && driver.ClickDeviceNode(node->text) &&
            ProgramDriver::WaitUntil([&] { return driver.Frame().CurrentView() == view; })) {
            page = whole;
        }
    } else {
        page = e2e::OpenDevicePage<Page>(driver, id, view);
    }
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

// A list of the page and the position of the entry it shows.
struct Chosen {
    int control;
    int index;
};

void ExpectChosen(QWidget* page, std::initializer_list<Chosen> chosen) {
    for (const Chosen& c : chosen) {
        auto* combo = ProgramDriver::Find<QComboBox>(page, QStringLiteral("ctl%1").arg(c.control));
        ASSERT_NE(combo, nullptr) << c.control;
        EXPECT_EQ(combo->currentIndex(), c.index) << c.control;
        EXPECT_FALSE(combo->currentText().isEmpty()) << c.control;
    }
}

TEST(ProgramFactorySettings, FreshDevicesParameterPagesShowTheirSettings) {
    portavia::sim::TerminalSimulator devices(registrytest::SimConfigWithSdkKeys());
    devices.addTerminal(kTerminalId, 8);
    devices.addTerminal(kPlusId, 17);
    const uint16_t port = devices.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline,
                                             QStringLiteral("T12")));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 17, port, kImagePlusConnected,
                                             QStringLiteral("R21")));
    }));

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
    QWidget* doors = OpenReadPage<CDoorSetupView>(driver, kTerminalId, kTalonisInfoView,
                                                  QStringLiteral("fresh-terminal-doors"));
    ASSERT_NE(doors, nullptr);
    ExpectShown(doors, {
                           {1041, 20130}, // 문열림 이벤트: "모든 이벤트"
                           {1031, 20140}, // 개방 시간: "없음"
                           {1030, 20140}, // 폐쇄 시간: "없음"
                       });
    ExpectChosen(doors, {{1026, 0}}); // 문 열림 릴레이: none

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
    QWidget* network =
        OpenReadPage<CQL2NetworkView>(driver, kPlusId, kQL2InfoView, QStringLiteral("fresh-reader-network"));
    ASSERT_NE(network, nullptr);
    ExpectShown(network, {
                             {1023, 11503}, // 모드: "PC 연결 모드"
                             {1239, 20305}, // 전송 속도: "115200"
                         });
    QWidget* plusDoors =
        OpenReadPage<CQL2DoorSetupView>(driver, kPlusId, kQL2InfoView, QStringLiteral("fresh-reader-doors"));
    ASSERT_NE(plusDoors, nullptr);
    ExpectChosen(plusDoors, {{1026, 0}, {1033, 0}}); // 문 열림 릴레이: none
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramFactorySettings, AFreshModuleReadersSystemTabShowsItsSettings) {
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    readers->AddModule(kReaderId, true);
    portavia::sim::ModuleIoSim io(*readers);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, uint16_t(readers->Port()),
                                             kImageReaderConnected));
    }));
    QWidget* page = OpenReadPage<CDeviceParameterView>(driver, kReaderId, kDeviceInfoView,
                                                       QStringLiteral("fresh-module-reader-system"));
    ASSERT_NE(page, nullptr);
    ExpectChosen(page, {
                           {1003, 10}, // 스캔 대기시간: "10 sec*"
                           {1005, 10}, // 보안 등급: "Auto Normal*"
                           {1011, 1},  // 영상 품질: "Moderate*"
                           {1006, 0},  // 운영 모드: "1:1 Verification" (a Quillet Smart)
                           {1037, 0},  // 인증 제한시간: "Infinite*"
                           {1009, 7},  // 센서 감도: "7*(Highest)"
                           {1038, 6},  // 고속 인증모드: "Auto*"
                           {1007, 0},  // 통신 속도: the line's 9600
                       });
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramFactorySettings, AFreshControllersPageShowsItsSettings) {
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto& state, auto&) { return state.controllerId = int32_t(kControllerId); });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kControllerId, kFamilyQLACon, 6, uint16_t(controller->Port()),
                                             kImageControllerConnected));
    }));
    QWidget* page = OpenReadPage<CQLAConInfoView>(driver, kControllerId, kQLAConInfoView,
                                                  QStringLiteral("fresh-controller"));
    ASSERT_NE(page, nullptr);
    ExpectChosen(page, {
                           {1239, 4}, // 통신속도: "115200*"
                       });
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace factorysettingstest
