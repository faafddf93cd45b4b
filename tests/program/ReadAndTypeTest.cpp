// What the user reads and types in the program as it ships: the dates in the program's Korean
// locale whatever the machine's, the log list's times with their seconds, number fields that refuse
// what is out of range by name, the program's words on message boxes, a word in the status bar after
// each device command and no other view's text there, and a device view that asks for a device.
#include "ProgramDriver.h"

#include "core/DeviceRecord.h"
#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ShortcutBar.h"
#include "logs/LogData.h"
#include "logs/loglist/LogList.h"
#include "logs/reports/ui/ReportPreviewDlg.h"
#include "logs/reports/ui/ReportsListView.h"
#include "logs/ui/ReportsExportWizard.h"
#include "users/UserListLogic.h"
#include "platform/ui/QtPrompter.h"
#include "sim/module/QlacSim.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace readandtype {

using e2e::ProgramDriver;

TEST(ProgramLocale, DatesAreKoreanWithSecondsInTheLogList) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());

    EXPECT_EQ(QLocale::Korean, QLocale().language());
    // A calendar pop-up made after the start speaks the program's language.
    QDateEdit edit;
    edit.setCalendarPopup(true);
    EXPECT_EQ(QLocale::Korean, edit.calendarWidget()->locale().language());

    // Two logs of one minute tell apart by their seconds; the date is the Korean one.
    CLogData log{};
    log.nYear = 26;
    log.nMonth = 12;
    log.nDay = 9;
    log.nHour = 5;
    log.nMinute = 23;
    log.nSecond = 7;
    const QString text = CLogListLogic::CellTextOf(log, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("5:23:07"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("오전"))) << qPrintable(text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("26. 12. 9."))) << qPrintable(text);
}

QString RangeMessage(const QString& field, const QString& typed) {
    return field + QStringLiteral(": ") + typed +
           QStringLiteral("은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이의 숫자를 입력하십시오.");
}

// The program's file dialog, as the log export's "찾아보기" opens it: a folder's type and a small
// file's size in Korean, the modified times with their seconds, and the filter with its pattern once.
TEST(ProgramLocale, TheFileDialogSpeaksKoreanWithSecondsAndOnePattern) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       driver.DataFolder().filePath(QStringLiteral("qt-settings")));
    const QDir files(driver.DataFolder().filePath(QStringLiteral("chooser")));
    ASSERT_TRUE(QDir().mkpath(files.filePath(QStringLiteral("folder"))));
    QFile csv(files.filePath(QStringLiteral("logs.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("1,2\r\n");
    csv.close();
    // The export starts the dialog at "*.csv": in the working folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(files.path()));

    QStringList filters;
    QMap<QString, QString> types;
    QMap<QString, QString> times;
    QString csvSize;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(
            ProgramDriver::WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) == 2; }));
        ProgramDriver::Pump(100);
        driver.Screenshot(dialog, QStringLiteral("file-dialog"));
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < combo->count(); ++i) {
                filters << combo->itemText(i);
            }
        }
        for (int row = 0; row < 2; ++row) {
            const QString name = view->model()->index(row, 0, view->rootIndex()).data().toString();
            types[name] = view->model()->index(row, 2, view->rootIndex()).data().toString();
            times[name] = view->model()->index(row, 3, view->rootIndex()).data().toString();
            if (name == QStringLiteral("logs.csv")) {
                csvSize = view->model()->index(row, 1, view->rootIndex()).data().toString();
            }
        }
        dialog->close();
    });
    CQtPrompter real;
    SetPrompter(&real);
    CReportsExportSecond page;
    page.ChooseFile();
    SetPrompter(&driver.prompter);
    QDir::setCurrent(before);
    ASSERT_TRUE(driver.WaitForModalSteps());

    EXPECT_EQ(filters, QStringList{QStringLiteral("Comma separated file(*.csv)")});
    EXPECT_EQ(types.value(QStringLiteral("folder")), QStringLiteral("폴더"));
    EXPECT_EQ(csvSize, QStringLiteral("5 바이트"));
    const QRegularExpression withSeconds(QStringLiteral("(오전|오후) \\d{1,2}:\\d{2}:\\d{2}$"));
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        EXPECT_TRUE(withSeconds.match(it.value()).hasMatch())
            << it.key().toStdString() << ": " << it.value().toStdString();
    }
    EXPECT_EQ(times.size(), 2);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The add-device and find-controller dialogs keep what was typed and refuse a number out of range
// with the message that names the field; nothing is searched.
TEST(ProgramFields, PortsAndIdsOutOfRangeAreRefusedByNameAndKeptAsTyped) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));

    QStringList shown; // the field's text after each refusal
    QString searchLog;
    driver.OnNextModal([&](QWidget* dialog) {
        ProgramDriver::ClickButton(dialog, QStringLiteral("1039")); // Talonis
        ProgramDriver::ClickButton(dialog, QStringLiteral("1236")); // TCP/IP
        ProgramDriver::Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
        auto* port = ProgramDriver::Find<QLineEdit>(dialog, QStringLiteral("1238"));
        ASSERT_NE(port, nullptr);
        auto* cancel = ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("2"));
        for (const QString& typed : {QStringLiteral("70000"), QString()}) {
            ProgramDriver::Type(dialog, QStringLiteral("1238"), typed);
            ProgramDriver::ClickButton(dialog, QStringLiteral("1234")); // 검색
            shown << port->text();
            // A search that was started anyway ends before the dialog is closed.
            ProgramDriver::WaitUntil([cancel] { return cancel->isEnabled(); }, 20000);
        }
        // Another link and back: the emptied field stays empty.
        ProgramDriver::ClickButton(dialog, QStringLiteral("1235"));
        ProgramDriver::ClickButton(dialog, QStringLiteral("1236"));
        shown << port->text();
        searchLog = ProgramDriver::Find<QPlainTextEdit>(dialog, QStringLiteral("1223"))->toPlainText();
        ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
    });
    ASSERT_TRUE(driver.ClickTask(154));
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("70000"), QString(), QString()}));
    EXPECT_TRUE(searchLog.isEmpty()) << searchLog.toStdString();
    ASSERT_GE(driver.prompter.messages.size(), 2);
    EXPECT_EQ(driver.prompter.messages.mid(driver.prompter.messages.size() - 2),
              (QStringList{RangeMessage(QStringLiteral("포트"), QStringLiteral("70000")),
                           RangeMessage(QStringLiteral("포트"), QString())}));

    shown.clear();
    driver.prompter.messages.clear();
    driver.OnNextModal([&](QWidget* dialog) {
        ProgramDriver::ClickButton(dialog, QStringLiteral("1236")); // TCP/IP
        ProgramDriver::Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
        ProgramDriver::Type(dialog, QStringLiteral("1238"), QStringLiteral("70000"));
        ProgramDriver::Type(dialog, QStringLiteral("1268"), QStringLiteral("1"));
        ProgramDriver::ClickButton(dialog, QStringLiteral("1265")); // 장치 검색
        shown << ProgramDriver::Find<QLineEdit>(dialog, QStringLiteral("1238"))->text();
        ProgramDriver::Type(dialog, QStringLiteral("1238"), QStringLiteral("1470"));
        ProgramDriver::Type(dialog, QStringLiteral("1268"), QStringLiteral("99999999999"));
        ProgramDriver::ClickButton(dialog, QStringLiteral("1265"));
        shown << ProgramDriver::Find<QLineEdit>(dialog, QStringLiteral("1268"))->text();
        ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
    });
    ASSERT_TRUE(driver.ClickTask(163));
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("70000"), QStringLiteral("99999999999")}));
    EXPECT_EQ(driver.prompter.messages,
              (QStringList{RangeMessage(QStringLiteral("포트"), QStringLiteral("70000")),
                           RangeMessage(QStringLiteral("QLACon ID"), QStringLiteral("99999999999"))}));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Message boxes answer with the program's words, as its own question dialogs do ("아니오", not Qt's
// "아니요(N)").
TEST(ProgramWords, MessageBoxButtonsReadAsTheProgramsOwn) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            texts << button->text();
        }
        texts.sort();
        box->button(QMessageBox::No)->click();
    });
    CQtPrompter real; // the prompter app/main.cpp installs
    EXPECT_EQ(real.Message(QStringLiteral("?"), QStringLiteral("Portavia"), MB_YESNO), IDNO);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("아니오"), QStringLiteral("예")}));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

constexpr uint32_t kControllerId = 7;

// "장치 목록 새로 고침", "전체 문 열기" / "전체 문 잠금" and the controller's "장치 확인" each leave their
// word in the status bar; the device view with "모든 장치" selected asks for a device.
TEST(ProgramOutcomes, DeviceCommandsSayHowTheyEndedAndTheViewAsksForADevice) {
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto& s, auto&) { return s.relayCount = 5; });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        CDeviceRecord record;
        record.nDeviceID = kControllerId;
        record.strName = QStringLiteral("정문");
        record.nDeviceType = 6;
        record.nProtocol = kFamilyQLACon;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = controller->Port();
        record.nStatus = kImageControllerConnected;
        record.bNew = 1;
        ASSERT_EQ(InsertLocalDevice(&record), 1);
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    // Nothing selected yet: the device view asks for a device.
    ASSERT_NE(frame.View(frame.CurrentView()), nullptr);
    EXPECT_EQ(frame.View(frame.CurrentView())->NoSelectionText(), LoadString(71502));
    driver.Screenshot(&frame, QStringLiteral("device-view-no-selection"));

    ASSERT_TRUE(driver.ClickTask(257)); // 장치 목록 새로 고침
    EXPECT_EQ(frame.StatusText(), QStringLiteral("장치 목록 새로 고침: 장치 1대 중 1대 완료"));

    frame.DevicePane()->Logic().OnCommand(ID_DOORS_OPEN);
    EXPECT_EQ(frame.StatusText(), QStringLiteral("전체 문 열기: 장치 1대 중 1대 완료"));
    controller->With([](auto& s, auto&) {
        EXPECT_EQ(s.relays[1], 1);
        return 0;
    });
    frame.DevicePane()->Logic().OnCommand(ID_DOORS_LOCK);
    EXPECT_EQ(frame.StatusText(), QStringLiteral("전체 문 잠금: 장치 1대 중 1대 완료"));

    ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("정문")));
    ASSERT_EQ(frame.CurrentView(), kQLAConInfoView);
    EXPECT_TRUE(frame.View(kQLAConInfoView)->NoSelectionText().isEmpty()) << "a device shows its view";
    frame.OnCommand(ID_CONTROLLER_COMMAND); // 장치 확인
    EXPECT_EQ(frame.StatusText(), QStringLiteral("장치 확인: 장치[ID:7] 정문 - 완료"));
    // A controller that falls silent after it was selected: the check says it failed.
    ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("정문")));
    controller->With([](auto&, auto& faults) { return faults.silent = true; });
    frame.OnCommand(ID_CONTROLLER_COMMAND);
    EXPECT_TRUE(frame.StatusText().startsWith(QStringLiteral("장치 확인: 장치[ID:7] 정문 - 실패: ")))
        << frame.StatusText().toStdString();
    controller->With([](auto&, auto& faults) { return faults.silent = false; });

    // "모든 장치" again: the view asks for a device instead of showing empty tabs.
    QTreeView* tree = frame.DevicePane()->DeviceTreeView();
    const QModelIndex root = tree->model()->index(0, 0);
    ASSERT_TRUE(driver.ClickDeviceNode(root.data().toString()));
    EXPECT_EQ(frame.View(frame.CurrentView())->NoSelectionText(), LoadString(71502));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The report view of an earlier run's two users, shown through its shortcut, with the days of the
// two users as the T&A count leaves them (user 7 late on the 2nd, user 8 absent) in the daily report;
// null, with a failure, when a step failed.
CReportsListView* ShowDaysOfTwoUsers(ProgramDriver& driver) {
    const bool stored = driver.PrepareEarlierRun([] {
        for (uint32_t id : {7u, 8u}) {
            auto user = std::make_unique<CUserData>();
            user->nUserID = id;
            user->strUserName = QStringLiteral("사용자 %1").arg(id);
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }
    });
    if (!stored || !driver.Start() ||
        !ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000)) {
        ADD_FAILURE() << "the program did not start";
        return nullptr;
    }
    CMainFrame& frame = driver.Frame();
    frame.ShortcutBar()->SetItemVisible(ID_SHORTCUT_REPORTS, true); // as "항목 표시" does
    if (!driver.ClickShortcut(ID_SHORTCUT_REPORTS) || frame.CurrentView() != kReportsListView) {
        ADD_FAILURE() << "the report view did not show";
        return nullptr;
    }
    return qobject_cast<CReportsListView*>(frame.View(kReportsListView));
}

void GiveDaysOfTwoUsers(CReportsListView& view) {
    auto& days = view.Calculation().DayRecordMap;
    const auto add = [&days](uint32_t user, int day, int in, int out) {
        auto d = std::make_unique<CTnaDayData>();
        d->nUserID = user;
        d->dtDayStart = MakeTnaTime(2026, 3, day, 6);
        d->strKey = TnaDateKey(d->dtDayStart) + QString::asprintf("-%010u", user);
        d->nInCode = in;
        d->nOutCode = out;
        const QString key = d->strKey;
        days.SetAt(key, std::move(d));
    };
    add(7, 2, 1, 0);
    add(8, 2, 200, 200);
    view.m_kindRadios[kReportDaily]->click(); // the daily report shows them
}

// The report view's "CSV파일 내보내기" says where it wrote: the days of two users an earlier run stored,
// written through the file chooser; the status pop-up names the file.
TEST(ProgramOutcomes, TheReportsCsvExportSaysWhereItWrote) {
    ProgramDriver driver;
    CReportsListView* view = ShowDaysOfTwoUsers(driver);
    ASSERT_NE(view, nullptr);
    CMainFrame& frame = driver.Frame();
    // Nothing counted yet: the button says there is nothing to write and asks for no file.
    ASSERT_TRUE(ProgramDriver::ClickButton(view, LoadString(69018))); // CSV파일 내보내기
    EXPECT_TRUE(driver.prompter.Exhausted());
    GiveDaysOfTwoUsers(*view);

    const QString path = driver.DataFolder().filePath(QStringLiteral("days"));
    driver.prompter.AnswerChooser(path);
    ASSERT_TRUE(ProgramDriver::ClickButton(view, LoadString(69018))); // CSV파일 내보내기
    ASSERT_TRUE(driver.WaitForModalSteps());
    const QString written = path + QStringLiteral(".csv");
    EXPECT_TRUE(QFileInfo(written).size() > 0) << driver.trace.join(u'|').toStdString();
    EXPECT_TRUE(driver.prompter.Exhausted());
    const QString said = QStringLiteral("저장했습니다: ") + QDir::toNativeSeparators(written);
    EXPECT_TRUE(frame.StatusPopupShown());
    EXPECT_EQ(frame.StatusPopupText(), said);
    driver.Screenshot(&frame, QStringLiteral("reports-csv-written"));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The preview's "PDF로 저장" says where it wrote, readable whole in the preview at its own size.
TEST(ProgramOutcomes, ThePreviewsPdfSaveIsSeenAtTheDialogsSize) {
    ProgramDriver driver;
    CReportsListView* view = ShowDaysOfTwoUsers(driver);
    ASSERT_NE(view, nullptr);
    GiveDaysOfTwoUsers(*view);
    const QString pdf = driver.DataFolder().filePath(QStringLiteral("days.pdf"));
    driver.prompter.AnswerChooser(pdf);
    QString said;
    int shownWidth = -1;
    int neededWidth = 0;
    QSize dialogSize;
    driver.OnNextModal([&](QWidget* dialog) {
        ASSERT_NE(qobject_cast<CReportPreviewDlg*>(dialog), nullptr);
        ProgramDriver::Pump(100);
        dialogSize = dialog->size();
        ASSERT_TRUE(ProgramDriver::ClickButton(dialog, LoadString(69471))); // PDF로 저장
        ProgramDriver::Pump(100);
        const auto* outcome = dialog->findChild<QLabel*>(QStringLiteral("outcome"));
        ASSERT_NE(outcome, nullptr);
        said = outcome->text();
        shownWidth = outcome->isVisible() ? outcome->contentsRect().width() : 0;
        neededWidth = outcome->fontMetrics().horizontalAdvance(said);
        driver.Screenshot(dialog, QStringLiteral("report-preview-pdf-saved"));
        ASSERT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("2"))); // 닫기
    });
    ASSERT_TRUE(ProgramDriver::ClickButton(view, LoadString(69017))); // 미리보기
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(dialogSize, QSize(900, 640)) << "the preview's own size";
    EXPECT_EQ(said, QStringLiteral("저장했습니다: ") + QDir::toNativeSeparators(pdf));
    EXPECT_GE(shownWidth, neededWidth) << "the outcome is cut or hidden";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The status bar speaks of the view shown: no other view's counts stay there.
TEST(ProgramStatusBar, NoOtherViewsTextStays) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    CMainFrame& frame = driver.Frame();
    frame.ShortcutBar()->SetItemVisible(ID_SHORTCUT_REPORTS, true); // as "항목 표시" does
    struct Step {
        int item;
        const char* name;
    };
    const Step steps[] = {{ID_SHORTCUT_USERS, "users"}, {ID_SHORTCUT_REPORTS, "reports"},
                          {ID_SHORTCUT_USERS, "users"}, {ID_SHORTCUT_ACCESS, "access"},
                          {ID_SHORTCUT_LOGS, "logs"},   {ID_SHORTCUT_DEVICES, "devices"},
                          {ID_SHORTCUT_USERS, "users"}, {ID_SHORTCUT_LOGS, "logs"}};
    QString before;
    QString beforeName;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(beforeName.toStdString()) + " -> " + step.name);
        ASSERT_TRUE(driver.ClickShortcut(step.item));
        const QString now = frame.StatusText();
        if (!before.isEmpty() && QString::fromLatin1(step.name) != beforeName) {
            EXPECT_NE(now, before) << "kept: " << before.toStdString();
        }
        before = now;
        beforeName = QString::fromLatin1(step.name);
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace readandtype
