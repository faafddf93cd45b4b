// The user sheet's "카드 읽기" through a module reader with no card on it, as the program wires it:
// the wait for the card shows the progress pop-up with its 취소, which ends the wait long before the
// link's input time-out; a wait that runs out takes the pop-up down before the Abort/Retry/Ignore
// question.
#include "CancelSupport.h"
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/GroupGrid.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "users/UserCardOps.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include "portavia_sdk.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace readercardwaittest {

using e2e::ProgramDriver;

constexpr uint16_t kReaderId = 3;

// A module reader on the simulator with no card presented, stored by an earlier run with user 1.
class ReaderWithoutCard {
  public:
    ReaderWithoutCard() : line(portavia::sim::ModuleSim::CreateTcp(false)) {
        line->AddModule(kReaderId, true);
        rules = std::make_unique<portavia::sim::ModuleRulesSim>(*line);
        rules->With([](portavia::sim::ModuleRulesSim& r) {
            r.State(kReaderId).card.present = false;
            return 0;
        });
    }
    void Start(ProgramDriver& driver) {
        ASSERT_TRUE(driver.PrepareEarlierRun([&] {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, uint16_t(line->Port()),
                                                 kImageReaderConnected));
            auto user = std::make_unique<CUserData>();
            user->nUserID = 1;
            user->strUserName = QStringLiteral("사용자 1");
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }));
        ASSERT_TRUE(driver.Start());
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
        ProgramDriver::Pump(50);
    }
    void PresentCard() {
        rules->With([](portavia::sim::ModuleRulesSim& r) {
            r.State(kReaderId).card.present = true;
            return 0;
        });
    }

    std::unique_ptr<portavia::sim::ModuleSim> line;
    std::unique_ptr<portavia::sim::ModuleRulesSim> rules;
};

// Opens user 1's sheet on its fingerprint page with the card work through the reader, runs `onPage`
// with the page's "카드 읽기" button, and closes the sheet unchanged.
void OnReadButton(ProgramDriver& driver,
                  const std::function<void(QWidget* sheet, QPushButton* read)>& onPage) {
    driver.OnNextModal([&](QWidget* sheet) {
        auto* tabs = sheet->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        QWidget* fingers = sheet->findChild<QWidget*>(QStringLiteral("175"));
        ASSERT_NE(fingers, nullptr);
        tabs->setCurrentWidget(fingers);
        ProgramDriver::Pump(50);
        auto* throughDevice = ProgramDriver::Find<QCheckBox>(fingers, QStringLiteral("1252"));
        ASSERT_NE(throughDevice, nullptr);
        if (!throughDevice->isChecked()) {
            ASSERT_TRUE(throughDevice->isEnabled());
            throughDevice->click();
            ProgramDriver::Pump(50);
        }
        ASSERT_TRUE(throughDevice->isChecked()) << "the card buttons work through the reader";
        auto* read = ProgramDriver::Find<QPushButton>(fingers, QStringLiteral("1040"));
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->isEnabled());
        onPage(sheet, read);
        qobject_cast<QDialog*>(sheet)->reject();
    });
    auto* grid = driver.Frame().View(kUserListView)->findChild<CGroupGrid*>();
    ASSERT_NE(grid, nullptr);
    emit grid->rowDoubleClicked(0, 0);
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
}

// 취소 on the wait's pop-up ends the read within a slice of the wait, with "취소되었습니다" and no
// failure box; the reader, taken out of its wait, reads the card presented next.
TEST(ProgramReaderCardWait, CancelOnThePopupEndsTheWait) {
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver));
    const int inputTimeout = MQ_GetInputCommandTimeout();

    e2e::PopupCancel user(driver, LoadString(kIdsCardPresentToReader),
                          QStringLiteral("card-wait-with-cancel"));
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { user.Tick(); });
    qint64 waited = -1;
    QStringList firstRead;
    QStringList secondRead;
    OnReadButton(driver, [&](QWidget*, QPushButton* read) {
        driver.ForgetStatus();
        qsizetype from = driver.trace.size();
        ticks.start(20);
        QElapsedTimer clock;
        clock.start();
        read->click();
        waited = clock.elapsed();
        ticks.stop();
        ProgramDriver::Pump(50);
        firstRead = driver.trace.mid(from);
        EXPECT_FALSE(user.popup->isVisible()) << "the pop-up is down once the wait ended";

        reader.PresentCard();
        driver.ForgetStatus();
        from = driver.trace.size();
        read->click();
        ProgramDriver::Pump(50);
        secondRead = driver.trace.mid(from);
    });

    EXPECT_TRUE(user.cancelled) << "the wait showed no pop-up with 취소: "
                                << firstRead.join(u'|').toStdString();
    EXPECT_LT(waited, inputTimeout) << "취소 did not end the wait before the input time-out";
    EXPECT_TRUE(firstRead.contains(QStringLiteral("status:") + LoadString(kIdsCardWaitCancelled)))
        << firstRead.join(u'|').toStdString();
    EXPECT_TRUE(firstRead.filter(QStringLiteral("message:")).isEmpty()) << firstRead.join(u'|').toStdString();
    EXPECT_EQ(MQ_GetInputCommandTimeout(), inputTimeout) << "the link keeps its input time-out";
    EXPECT_TRUE(secondRead.contains(QStringLiteral("status:") + LoadString(kIdsCardReadDone)))
        << secondRead.join(u'|').toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// A wait that runs out (the link's input time-out shortened for the test): the pop-up is down when the
// Abort/Retry/Ignore question is asked, and Abort ends the read.
TEST(ProgramReaderCardWait, ThePopupIsDownWhenTheFailureBoxIsAsked) {
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver));
    const int inputTimeout = MQ_GetInputCommandTimeout();
    MQ_SetInputCommandTimeout(2500);

    CProgressPopupDlg* progress = driver.Frame().Popups()->ProgressPopup();
    CStatusPopupDlg* status = driver.Frame().Popups()->StatusPopup();
    bool progressSeen = false;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (progress->isVisible() && progress->TextControl()->text() == LoadString(kIdsCardPresentToReader)) {
            if (!progressSeen) {
                driver.Screenshot(progress, QStringLiteral("card-wait-running-out"));
            }
            progressSeen = true;
        }
    });
    QStringList shownAtTheBox;
    const auto recordBefore = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        if (entry.startsWith(QStringLiteral("message:"))) {
            if (progress->isVisible()) {
                shownAtTheBox << QStringLiteral("progress:") + progress->TextControl()->text();
            }
            if (status->isVisible()) {
                shownAtTheBox << QStringLiteral("status");
            }
        }
        recordBefore(entry);
    };
    driver.prompter.AnswerMessage(IDABORT);
    QStringList shown;
    OnReadButton(driver, [&](QWidget*, QPushButton* read) {
        driver.ForgetStatus();
        const qsizetype from = driver.trace.size();
        ticks.start(20);
        read->click();
        ticks.stop();
        ProgramDriver::Pump(50);
        shown = driver.trace.mid(from);
    });
    driver.prompter.record = recordBefore;
    MQ_SetInputCommandTimeout(inputTimeout);

    EXPECT_TRUE(progressSeen) << shown.join(u'|').toStdString();
    const QStringList boxes = shown.filter(QStringLiteral("message:"));
    ASSERT_EQ(boxes.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("message:") + LoadString(kIdsCardReadFailed)));
    EXPECT_TRUE(shownAtTheBox.isEmpty()) << "drawn over the box: " << shownAtTheBox.join(u'|').toStdString();
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace readercardwaittest
