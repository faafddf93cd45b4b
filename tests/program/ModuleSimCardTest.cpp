// A smart card presented to the shipped module reader simulator from outside, as a person presents
// it: module_sim started as a process with its control port, the reader added through "새 장치 추가"
// ("Quillet 검색" on its TCP port); then "스마트카드 관리", "카드 정보" through the reader, "카드 정보
// 읽기" while the program waits for the card ("Quillet에 스마트카드를 대십시오"), and the card held to
// the reader meanwhile with `module_sim --tell PORT present 3 5A5A0001`. The program reads that card.
#include "ProgramDriver.h"

#include "../sim/SimProcess.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "users/UserCardOps.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace modulesimcardtest {

using e2e::ProgramDriver;
using simprocess::SimProcess;

constexpr uint32_t kReaderId = 3;
constexpr uint32_t kCardSerial = 0x5A5A0001;
constexpr int kCardInfoTask = 219;
constexpr int kCardInfoReadText = 49103; // "카드 정보 읽기"
constexpr int kSerialText = 49120;       // "S/N:%u"

TEST(ProgramModuleSimCard, ACardPresentedFromOutsideWhileTheProgramWaitsIsRead) {
    SimProcess reader("module_sim",
                      {"--tcp", "--network", "--id", std::to_string(kReaderId), "--control", "0"});
    const std::string line = reader.WaitForLine("module simulator on 127.0.0.1:");
    const uint16_t control = reader.WaitForPort("control 127.0.0.1 ");
    ASSERT_FALSE(line.empty()) << "module_sim did not start";
    ASSERT_NE(control, 0) << "module_sim has no control port";

    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    QString searchLog;
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1037"), uint16_t(std::stoi(line)), &searchLog))
        << searchLog.toStdString();
    ASSERT_NE(g_DeviceMap.FindById(static_cast<int>(kReaderId)), nullptr) << searchLog.toStdString();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));

    // The person at the reader: once the program asks for the card, it is held to the reader.
    CProgressPopupDlg* progress = driver.Frame().Popups()->ProgressPopup();
    simprocess::Ran presented;
    bool asked = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        if (!asked && progress->isVisible() &&
            progress->TextControl()->text() == LoadString(kIdsCardPresentToReader)) {
            asked = true;
            presented = simprocess::TellSimProgram("module_sim", control,
                                                   {"present", std::to_string(kReaderId), "5A5A0001"});
        }
    });
    QStringList fields;
    QString failure;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* throughDevice = dialog->findChild<QCheckBox*>();
        ASSERT_NE(throughDevice, nullptr);
        ASSERT_TRUE(throughDevice->isChecked())
            << "without a desktop reader the dialog reads through the reader";
        QPushButton* read = nullptr;
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            read = button->text() == LoadString(kCardInfoReadText) ? button : read;
        }
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->isEnabled());
        person.start(50);
        read->click();
        person.stop();
        ProgramDriver::Pump(50);
        for (auto* field : dialog->findChildren<QLineEdit*>()) {
            fields << field->text();
        }
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("CardReadFailure"))) {
            failure = label->text();
        }
        driver.Screenshot(dialog, QStringLiteral("card-presented-through-module-sim"));
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
    ASSERT_TRUE(driver.WaitForModalSteps(90000));

    EXPECT_TRUE(asked) << "the program never asked for the card";
    EXPECT_EQ(presented.exitCode, 0) << presented.out << presented.err;
    EXPECT_TRUE(fields.contains(QString::asprintf(LoadString(kSerialText).toUtf8().constData(), kCardSerial)))
        << fields.join(u',').toStdString() << " / " << failure.toStdString() << " / "
        << driver.trace.join(u'|').toStdString();
    const simprocess::Ran shown =
        simprocess::TellSimProgram("module_sim", control, {"show", std::to_string(kReaderId)});
    EXPECT_NE(shown.out.find("card: serial 5A5A0001"), std::string::npos) << shown.out;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace modulesimcardtest
