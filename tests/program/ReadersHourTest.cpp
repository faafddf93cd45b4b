// The first hour with readers and a controller, against the simulators: a module-protocol reader
// added through "새 장치 추가", a controller through "새 콘트롤러 추가", the reader's configuration
// form applied while the reader refuses the write (Ignore, and 4512 shown); and a smart card that holds a
// user, read through the simulated desktop reader in "스마트카드 관리".
#include "ProgramDriver.h"

#include "DeskReaders.h"
#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "deskcard/SimDeskCard.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
#include "module/QlacSim.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using e2e::ProgramDriver;

constexpr uint8_t kWriteParameter = 1; // the module command that writes one system parameter

// The program's desktop reader set to the simulated one, with the blank card 1A2B3C4D (1k) on it.
void PutBlankCardOnSimulatedReader(const ProgramDriver& driver) {
    const QString cards = driver.DataFolder().filePath(QStringLiteral("deskcards"));
    ASSERT_TRUE(QDir().mkpath(cards));
    deskcardsim::SimDeskCardFolder folder(cards.toStdString());
    std::string error;
    ASSERT_TRUE(folder.MakeBlank(0x1A2B3C4D, 1024, error)) << error;
    ASSERT_TRUE(folder.Put(0x1A2B3C4D, error)) << error;
    {
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("DeskReader/Backend"), QStringLiteral("simulated"));
        settings.setValue(QStringLiteral("DeskReader/SimFolder"), cards);
    }
}

CTreeNode* NodeNamed(CMainFrame& frame, const QString& text) {
    for (CTreeNode* node : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (node->text == text) {
            return node;
        }
    }
    return nullptr;
}

TEST(ProgramReadersHour, AReaderAndAControllerAddedThroughTheirDialogsShowConnected) {
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    readers->AddModule(3, true);
    portavia::sim::ModuleIoSim io(
        *readers); // the reader's inputs, outputs and options, as module_sim has them
    auto controller = portavia::sim::QlacSim::Create();

    ProgramDriver driver;
    // The simulated desktop reader with a blank card on it.
    ASSERT_NO_FATAL_FAILURE(PutBlankCardOnSimulatedReader(driver));
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();

    // 1. The module reader through "새 장치 추가" (Quillet, TCP/IP).
    QString searchLog;
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1037"), uint16_t(readers->Port()), &searchLog))
        << searchLog.toStdString();
    CTreeNode* reader = NodeNamed(frame, QStringLiteral("[3] 새 Quillet"));
    ASSERT_NE(reader, nullptr) << searchLog.toStdString();
    EXPECT_TRUE(ProgramDriver::WaitUntil([reader] { return reader->image == kImageReaderConnected; }));

    // 2. The controller through "새 콘트롤러 추가": TCP/IP, the port, its ID, "장치 검색", a name.
    driver.OnNextModal([&controller](QWidget* dialog) {
        ProgramDriver::ClickButton(dialog, QStringLiteral("1236"));
        ProgramDriver::Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
        ProgramDriver::Type(dialog, QStringLiteral("1238"), QString::number(controller->Port()));
        ProgramDriver::Type(dialog, QStringLiteral("1268"), QStringLiteral("7"));
        ASSERT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1265")));
        ProgramDriver::Type(dialog, QStringLiteral("1015"), QStringLiteral("본관 출입문"));
        ASSERT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1")));
    });
    ASSERT_TRUE(driver.ClickTask(163));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    CTreeNode* door = NodeNamed(frame, QStringLiteral("본관 출입문"));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->image, kImageControllerConnected);
    EXPECT_EQ(door->children.size(), 2u) << "the controller's two readers under it";
    frame.DevicePane()->DeviceTreeView()->expandAll();
    driver.Screenshot(&frame, QStringLiteral("reader-and-controller"));

    EXPECT_TRUE(e2e::UnexpectedEmptyHooks(driver.emptyHooks).isEmpty())
        << e2e::UnexpectedEmptyHooks(driver.emptyHooks).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramReadersHour, TheReadersFormAppliedWhileTheReaderRefusesShows4512AfterIgnore) {
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    readers->AddModule(3, true);
    portavia::sim::ModuleIoSim io(
        *readers); // the reader's inputs, outputs and options, as module_sim has them

    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();

    // 1. The module reader through "새 장치 추가" (Quillet, TCP/IP).
    QString searchLog;
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1037"), uint16_t(readers->Port()), &searchLog))
        << searchLog.toStdString();
    CTreeNode* reader = NodeNamed(frame, QStringLiteral("[3] 새 Quillet"));
    ASSERT_NE(reader, nullptr) << searchLog.toStdString();
    EXPECT_TRUE(ProgramDriver::WaitUntil([reader] { return reader->image == kImageReaderConnected; }));

    // 4. The reader's system form: a changed value applied while the reader refuses the write;
    // Ignore, and 4512 shows.
    ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("[3] 새 Quillet")));
    ASSERT_EQ(frame.CurrentView(), kDeviceInfoView);
    QWidget* view = frame.View(kDeviceInfoView);
    QComboBox* value = nullptr;
    // The system tab reads the reader's values once shown.
    ProgramDriver::WaitUntil([&] {
        for (auto* combo : view->findChildren<QComboBox*>()) {
            if (combo->isVisible() && combo->isEnabled() && combo->count() > 1) {
                value = combo;
                return true;
            }
        }
        return false;
    });
    driver.Screenshot(&frame, QStringLiteral("reader-system-tab"));
    ASSERT_NE(value, nullptr) << driver.trace.join(QLatin1String(" | ")).toStdString();
    value->setCurrentIndex((value->currentIndex() + 1) % value->count());
    emit value->activated(value->currentIndex());
    readers->With([](auto&, auto& faults) {
        faults.refuseNth[kWriteParameter] = 1;
        faults.refuseSeen[kWriteParameter] = 0;
    });
    driver.prompter.AnswerMessage(IDIGNORE);
    const qsizetype before = driver.trace.size();
    driver.ForgetStatus();
    ASSERT_TRUE(ProgramDriver::ClickButton(view, QStringLiteral("적용")));
    ASSERT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(50);
    const QStringList shown = driver.trace.mid(before);
    const QString failed = QString(LoadString(4512)).replace(QStringLiteral("%u"), QStringLiteral("3"));
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + failed))
        << shown.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(driver.prompter.Exhausted()) << "the Abort/Retry/Ignore question was asked";
    driver.Screenshot(&frame, QStringLiteral("apply-ignored"));

    EXPECT_TRUE(e2e::UnexpectedEmptyHooks(driver.emptyHooks).isEmpty())
        << e2e::UnexpectedEmptyHooks(driver.emptyHooks).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// A card written with a user, on the simulated desktop reader, read in "스마트카드 관리" with the
// transport key: its serial number, user and templates are shown.
TEST(ProgramReadersHour, ASmartCardOnTheDeskReaderIsRead) {
    auto readers = portavia::sim::ModuleSim::CreateTcp(false);
    readers->AddModule(3, true);
    portavia::sim::ModuleIoSim io(
        *readers); // the reader's inputs, outputs and options, as module_sim has them

    ProgramDriver driver;
    // The simulated desktop reader with a card on it (blank here, written below once the program runs).
    ASSERT_NO_FATAL_FAILURE(PutBlankCardOnSimulatedReader(driver));
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    // A blank card has no card header: its read fails the header check and shows serial 0 and the
    // failure text in place of the card, by design.
    // The card is formatted and written through the program's own desktop reader, as the user sheet
    // writes it, with the transport key the empty site-key field stands for.
    CDeskSmartCard& desk = DeskReaders().SmartCard();
    ASSERT_TRUE(desk.IsReady());
    ASSERT_EQ(desk.Format(), 1);
    std::array<std::uint8_t, 384> templ{};
    templ[0] = 0x11;
    ASSERT_EQ(desk.WriteCard(1, templ.data(), nullptr, 1234, 0, 0, 0, nullptr, 4, 0), 1);

    // 1. The module reader through "새 장치 추가" (Quillet, TCP/IP).
    QString searchLog;
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1037"), uint16_t(readers->Port()), &searchLog))
        << searchLog.toStdString();
    CTreeNode* reader = NodeNamed(frame, QStringLiteral("[3] 새 Quillet"));
    ASSERT_NE(reader, nullptr) << searchLog.toStdString();
    EXPECT_TRUE(ProgramDriver::WaitUntil([reader] { return reader->image == kImageReaderConnected; }));

    // 3. The card on the desktop reader, read in "스마트카드 관리".
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));
    QStringList texts;
    driver.OnNextModal([&texts, &driver](QWidget* dialog) {
        auto* read = dialog->findChildren<QPushButton*>().value(0);
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->isEnabled());
        // The site key: empty, the transport key of a blank card.
        driver.OnNextModal([](QWidget* key) { ProgramDriver::ClickButton(key, QStringLiteral("확인")); });
        read->click();
        ProgramDriver::WaitUntil([&driver] { return driver.PendingModalSteps() == 0; });
        for (auto* edit : dialog->findChildren<QLineEdit*>()) {
            texts << edit->text();
        }
        driver.Screenshot(dialog, QStringLiteral("CSmartCardInfoDlg-read"));
        dialog->close();
    });
    ASSERT_TRUE(driver.ClickTask(219));
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_TRUE(texts.contains(QStringLiteral("S/N:439041101")))
        << texts.join(QLatin1Char(',')).toStdString() << " / "
        << driver.trace.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("UserID:1234"))) << texts.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("3/1,000,000"))) << texts.join(QLatin1Char(',')).toStdString();

    EXPECT_TRUE(e2e::UnexpectedEmptyHooks(driver.emptyHooks).isEmpty())
        << e2e::UnexpectedEmptyHooks(driver.emptyHooks).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
