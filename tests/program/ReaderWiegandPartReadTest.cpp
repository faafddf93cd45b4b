// A module reader's Wiegand tab in the program as it ships, against a reader an earlier run stored:
// the reader refuses the read of one part of the tab (its facility code), then "적용" is clicked with
// no edit. The reader keeps every value it holds, and the tab's status line says that it could not
// read the reader.
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/MQWiegandView.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/ModuleSimIo.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace readerwiegandpartreadtest {

using e2e::ProgramDriver;
using portavia::sim::SimIoState;

constexpr uint32_t kReaderId = 4;
constexpr uint8_t kGetAltValue = 197; // a field's fixed value, or the fail ID

TEST(ProgramReaderWiegand, ARefusedPartKeepsTheReadersValuesAndTheTabSaysSo) {
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    readers->AddModule(kReaderId, true);
    portavia::sim::ModuleIoSim io(*readers);
    // Wiegand input on, ABA output with 8 digits, fail ID sent with parity bypass, facility code 99.
    const auto put = [](SimIoState& s) {
        s.ioWord = 34 << 16 | 8 << 8 | 3;
        s.options = 3;
        s.altValues[0] = 99;
        s.altValues[255] = 4321;
    };
    io.With(uint16_t(kReaderId), put);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, uint16_t(readers->Port()),
                                             kImageReaderConnected));
    }));
    auto* system = e2e::OpenDevicePage<CDeviceParameterView>(driver, kReaderId, kDeviceInfoView);
    ASSERT_NE(system, nullptr);
    auto* systemApply = ProgramDriver::Find<QPushButton>(system, QStringLiteral("ctl1050"));
    ASSERT_NE(systemApply, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return systemApply->isEnabled(); }))
        << "the reader never read";

    // The Wiegand tab's read of the facility code is refused once.
    readers->With([](auto&, auto& faults) {
        faults.refuseNth[kGetAltValue] = 1;
        faults.refuseSeen[kGetAltValue] = 0;
        return 0;
    });
    auto* page = e2e::OpenDevicePage<CDeviceWiegandView>(driver, kReaderId, kDeviceInfoView);
    ASSERT_NE(page, nullptr);
    auto* apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
    auto* status = page->findChild<QLabel*>(QStringLiteral("formStatusLine"));
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] {
        return readers->With([](auto&, auto& faults) { return faults.refuseSeen[kGetAltValue]; }) >= 1 &&
               page->isEnabled();
    })) << "the tab never read";
    ProgramDriver::Pump(200);
    driver.Screenshot(&driver.Frame(), QStringLiteral("reader-wiegand-part-refused"));

    QTest::mouseClick(apply, Qt::LeftButton);
    ProgramDriver::Pump(500);
    ProgramDriver::WaitUntil([&] { return page->isEnabled(); });

    SimIoState expected;
    put(expected);
    io.With(uint16_t(kReaderId), [&](SimIoState& s) {
        EXPECT_EQ(s.altValues, expected.altValues) << "the facility code was not kept";
        EXPECT_EQ(s.ioWord, expected.ioWord);
        EXPECT_EQ(s.options, expected.options);
    });
    const QString readFailed = QString::asprintf(LoadString(4511).toUtf8().constData(), kReaderId);
    EXPECT_EQ(status->text(), readFailed);
    EXPECT_FALSE(apply->isEnabled()) << "a tab that did not read all of the reader takes \"적용\"";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace readerwiegandpartreadtest
