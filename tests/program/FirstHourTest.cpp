// A new user's first hour with the program as it ships, against a simulated terminal on a loopback
// port: the terminal added through "새 장치 추가", a user added through the user sheet and sent
// with "체크된 사용자를 장치에 전송", found the same in "장치별 사용자 관리", the terminal's logs
// downloaded into the log view, the report view refreshed, and the exit through the menu with exit
// code 0.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/AddDeviceDlg.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "logs/LogData.h"
#include "logs/ui/LogListView.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "users/UserData.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QWizard>
#include <QDate>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using e2e::ProgramDriver;
using portavia::sim::LogStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;
using portavia::sim::UserStore;

constexpr uint32_t kTerminalId = 12;

// The device node of the pane named text, or null.
CTreeNode* DeviceNode(CMainFrame& frame, const QString& text) {
    for (CTreeNode* node : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (node->text == text) {
            return node;
        }
    }
    return nullptr;
}

// A click on the row of a device in the device selection, as the user does it.
void ClickDevice(CDeviceSelectDlg& dialog, uint32_t deviceId) {
    QTreeView* view = dialog.TreeView();
    const QModelIndex index = dialog.Tree().FindDevice(deviceId);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// The texts of the row of a table that has a cell with the key.
QStringList RowWith(const QAbstractItemModel& model, const QString& key) {
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column) {
            cells << model.index(row, column).data().toString().trimmed();
        }
        if (cells.contains(key)) {
            return cells;
        }
    }
    return {};
}

TEST(ProgramFirstHour, ATerminalAUserTheirLogsAndTheExit) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kTerminalId, 0);
    const uint16_t port = terminal.listenTcp();

    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();

    // 1. The terminal, through "새 장치 추가" (Talonis, TCP/IP, loopback, the simulator's port).
    QString searchLog;
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), port, &searchLog)); // Talonis
    EXPECT_TRUE(searchLog.contains(QStringLiteral("장치 발견: 새 Talonis - 12"))) << searchLog.toStdString();
    CTreeNode* node = DeviceNode(frame, QStringLiteral("[12] 새 Talonis"));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(ProgramDriver::WaitUntil([node] { return node->image == kImageTerminalConnected; }));
    frame.DevicePane()->DeviceTreeView()->expandAll();
    driver.Screenshot(&frame, QStringLiteral("device-connected"));

    // 2. A user through the user sheet: ID and a Korean name.
    ASSERT_TRUE(driver.AddUserThroughSheet(QStringLiteral("2001"), QStringLiteral("홍길동")));
    CUserData* user = g_UserList.FindUserByID(2001);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->strUserName, QStringLiteral("홍길동"));

    // 3. Checked and sent with "체크된 사용자를 장치에 전송" to the terminal.
    ASSERT_TRUE(ProgramDriver::ClickButton(&frame, QStringLiteral("1247"))); // 모두 체크
    driver.OnNextModal([](QWidget* dialog) {
        auto* select = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(select, nullptr);
        ClickDevice(*select, kTerminalId);
        select->OkButton()->click();
    });
    ASSERT_TRUE(driver.ClickTask(174));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    EXPECT_TRUE(ProgramDriver::WaitUntil([&terminal] {
        return terminal.with(kTerminalId, [](SimTerminal& t) { return t.state<UserStore>().users.size(); }) ==
               1u;
    }));

    // 4. "장치별 사용자 관리": the user on the terminal is the same as in the program.
    QStringList row;
    driver.OnNextModal([&row, &driver](QWidget* dialog) {
        auto* users = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(users, nullptr);
        EXPECT_TRUE(users->SelectDevice(kTerminalId));
        ProgramDriver::WaitUntil(
            [&] { return !RowWith(*users->List()->model(), QStringLiteral("2001")).isEmpty(); });
        row = RowWith(*users->List()->model(), QStringLiteral("2001"));
        driver.Screenshot(dialog, QStringLiteral("CDeviceUserDlg-same"));
        users->reject();
    });
    ASSERT_TRUE(driver.ClickTask(175));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    EXPECT_TRUE(row.contains(QStringLiteral("같음"))) << row.join(QLatin1Char(',')).toStdString();

    // 5. Logs placed in the terminal, downloaded with "최근 로그 가져오기" and seen in the log view.
    const QDate today = QDate::currentDate();
    terminal.with(kTerminalId, [&today](SimTerminal& t) {
        for (int hour : {8, 12, 18}) {
            t.state<LogStore>().record(portavia::sim::makeLogRecord(
                1, uint32_t(DeviceTimeOfFields(today.year() - 2000, today.month(), today.day(), hour, 0, 0)),
                2001));
        }
        return 0;
    });
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    driver.OnNextModal([](QWidget* dialog) {
        auto* select = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(select, nullptr);
        ClickDevice(*select, kTerminalId);
        select->OkButton()->click();
    });
    ASSERT_TRUE(driver.ClickTask(169));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);
    EXPECT_TRUE(ProgramDriver::WaitUntil([logView] { return logView->GetRowCount() == 3; }, 20000))
        << logView->GetRowCount();
    driver.Screenshot(&frame, QStringLiteral("logs-downloaded"));

    // 6. The report view, refreshed with "보고서 목록 갱신".
    frame.OnCommand(ID_SHORTCUT_LAST_ITEM); // the reports item
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_REPORTS));
    EXPECT_EQ(frame.CurrentView(), kReportsListView);
    EXPECT_TRUE(ProgramDriver::ClickButton(frame.View(kReportsListView), QStringLiteral("보고서 목록 갱신")));
    ASSERT_TRUE(driver.WaitForModalSteps());
    driver.Screenshot(&frame, QStringLiteral("reports-refreshed"));

    // 7. The users exported to a CSV file (ID and name) and the file imported again.
    const QString csv = driver.DataFolder().filePath(QStringLiteral("users.csv"));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(ProgramDriver::ClickButton(&frame, QStringLiteral("1247"))); // 모두 체크
    driver.OnNextModal([&driver, &csv](QWidget* dialog) {
        auto* wizard = qobject_cast<QWizard*>(dialog);
        ASSERT_NE(wizard, nullptr);
        auto* unchosen = ProgramDriver::Find<QListWidget>(wizard->currentPage(), QStringLiteral("1027"));
        ASSERT_NE(unchosen, nullptr);
        for (const QString& field : {QStringLiteral("사용자 ID"), QStringLiteral("이름")}) {
            const auto items = unchosen->findItems(field, Qt::MatchExactly);
            ASSERT_FALSE(items.isEmpty()) << field.toStdString();
            unchosen->clearSelection();
            items.first()->setSelected(true);
            ASSERT_TRUE(ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1227"))); // ">"
        }
        wizard->next();
        driver.prompter.AnswerChooser(csv);
        ASSERT_TRUE(ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1103")));
        wizard->next();
        ASSERT_TRUE(ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1229"))); // 내보내기
        driver.Screenshot(wizard, QStringLiteral("CUserExportWizard-done"));
        wizard->accept();
    });
    ASSERT_TRUE(driver.ClickTask(134));
    ASSERT_TRUE(driver.WaitForModalSteps());
    QFile exported(csv);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_TRUE(bytes.startsWith("2001,")) << bytes.toStdString();

    // The import: the file opened, its two columns assigned through the item dialog, "가져오기",
    // and Yes to the question about the user that exists.
    auto chooseItem = [](const QString& field) {
        return [field](QWidget* dialog) {
            auto* list = ProgramDriver::Find<QListWidget>(dialog, QStringLiteral("1027"));
            ASSERT_NE(list, nullptr);
            const auto items = list->findItems(field, Qt::MatchExactly);
            ASSERT_FALSE(items.isEmpty()) << field.toStdString();
            list->setCurrentItem(items.first());
            ProgramDriver::ClickButton(dialog, QStringLiteral("1"));
        };
    };
    QString importStatus;
    QString beforeStatus;
    driver.OnNextModal([&driver, &csv, &chooseItem, &importStatus, &beforeStatus](QWidget* dialog) {
        auto* wizard = qobject_cast<QWizard*>(dialog);
        ASSERT_NE(wizard, nullptr);
        driver.prompter.AnswerChooser(csv);
        ASSERT_TRUE(ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1103")));
        wizard->next();
        auto* rows = ProgramDriver::Find<QTableView>(wizard->currentPage(), QStringLiteral("1027"));
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->model()->rowCount(), 2);
        for (int row = 0; row < 2; ++row) {
            driver.OnNextModal(chooseItem(row == 0 ? QStringLiteral("사용자 ID") : QStringLiteral("이름")));
            const QRect cell = rows->visualRect(rows->model()->index(row, 2)); // the field column
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, cell.center());
            ProgramDriver::WaitUntil([&driver] { return driver.PendingModalSteps() == 0; });
        }
        ASSERT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
        wizard->next();
        // Before "가져오기" the page says what it will do, not that it is importing.
        beforeStatus = ProgramDriver::Find<QLabel>(wizard->currentPage(), QStringLiteral("1223"))->text();
        driver.Screenshot(wizard, QStringLiteral("CUserImportWizard-before"));
        driver.OnNextModal(
            [](QWidget* question) { ProgramDriver::ClickButton(question, QStringLiteral("1")); });
        ASSERT_TRUE(ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1230"))); // 가져오기
        importStatus = ProgramDriver::Find<QLabel>(wizard->currentPage(), QStringLiteral("1223"))->text();
        driver.Screenshot(wizard, QStringLiteral("CUserImportWizard-done"));
        wizard->accept();
    });
    ASSERT_TRUE(driver.ClickTask(133));
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_EQ(beforeStatus, LoadString(71500));
    // The completion line, then the counts: the one user replaced, nothing skipped.
    EXPECT_TRUE(importStatus.startsWith(LoadString(63619))) << importStatus.toStdString();
    EXPECT_TRUE(importStatus.contains(LoadString(63623).arg(0).arg(1).arg(0))) << importStatus.toStdString();
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(g_UserList.FindUserByID(2001)->strUserName, QStringLiteral("홍길동"));

    EXPECT_TRUE(e2e::UnexpectedEmptyHooks(driver.emptyHooks).isEmpty())
        << e2e::UnexpectedEmptyHooks(driver.emptyHooks).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
