// The log view with rows, the filter panes by rights, the export wizard; pictures of each for a
// person to look at (run with PORTAVIA_SCREENSHOT_DIR set).
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "frame/ui/ReportGrid.h"
#include "logs/ui/LogFilterDlg.h"
#include "logs/ui/LogListView.h"
#include "logs/ui/ReportsExportWizard.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/common/RawDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Takes the status and progress calls meant for the main frame and drops them, so the view and
// wizard can run without a frame window.
struct QuietSink : IMainFrameSink {
    void ShowStatusMessageById(int, int) override {}
    void ShowStatusMessage(const QString&, int) override {}
    void ShowProgressById(int, int) override {}
    void ShowProgress(const QString&, int) override {}
    void HidePopups() override {}
    void HideSplash(int) override {}
};

// Gives each test its own temporary folder and a database filled with 40 known logs. Prompts are
// answered from a script and timers are fake, so no test waits for a person or a clock.
class LogViewUi : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Set before the settings and database paths below are worked out, so that they are
        // resolved with the temporary folder as home.
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("settings.ini")));
        CAdoDatabase::ResetProcessFlags();
        ASSERT_TRUE(g_MainDatabase.Open(
            MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")))));
        // A question without a queued answer fails the test and shows its text. TearDown checks
        // the opposite case, a queued answer that was never asked for.
        prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << "unexpected: " << q.toStdString(); };
        SetMainFrameSink(&sink);
        theApp.m_nViewAuthority = 0xFFFF;
        theApp.m_nManageAuthority = 0xFFFF;
        // The period covers all of March, so a query without further limits finds every row
        // inserted below.
        theApp.LogStart = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
        theApp.LogEnd = QDateTime(QDate(2024, 3, 31), QTime(0, 0));
        std::vector<LogEntry> entries;
        for (int i = 0; i < 40; ++i) {
            LogEntry e;
            e.nEvent = i % 3 ? 55 : 39;
            e.nTNAEvent = 1;
            // Days run from 1 to 20 and each occurs twice, for i and i + 20. The minute is i
            // itself, so no two rows share a time.
            e.nTime = int32_t(DeviceTimeOfFields(24, 3, 1 + i % 20, 8 + i % 10, i, 0));
            e.nUserID = uint32_t(1000 + i);
            e.nSource = i % 4 ? 11 : 12;
            e.nDeviceID = 1 + i % 2;
            entries.push_back(e);
        }
        ASSERT_EQ(DbInsertReportRow(24, entries.data(), int(entries.size()), 0), 0);
    }
    void TearDown() override {
        EXPECT_TRUE(prompter.Exhausted());
        // The sink is a member of the fixture, so the global pointer to it is cleared before the
        // fixture is destroyed. Likewise the database is released while its temporary folder still
        // exists.
        SetMainFrameSink(nullptr);
        g_MainDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }
    static void Shoot(QWidget& w, const char* name) {
        const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
        // Without the variable nothing is shown or saved, and the tests run their checks alone.
        if (folder.isEmpty()) {
            return;
        }
        w.show();
        // Handling the pending events lets the widget lay itself out and paint before the picture
        // is taken.
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    }

    QTemporaryDir m_dir;
    CScriptedPrompter prompter;
    // Holds the address of prompter, so it must be declared after it: members are destroyed in
    // reverse order, and this one has to go first.
    CScopedPrompter scoped{&prompter};
    QuietSink sink;
    CFakeTimerSource timers;
};

TEST_F(LogViewUi, ViewShowsRowsAndTheDeleteKeyNeedsTheRight) {
    CLogListView view(nullptr, &timers);
    view.resize(900, 500);
    ASSERT_EQ(view.Logic().QueryLogs(1), 1);
    CReportModel* model = view.Grid()->ReportModel();
    EXPECT_EQ(model->rowCount(), 40);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("날짜"));
    EXPECT_EQ(model->columnCount(), 7);
    EXPECT_FALSE(view.Grid()->isSortingEnabled());
    Shoot(view, "LogListView.png");

    view.Grid()->selectRow(0);
    // The row stays selected, so only the missing right can stop the deletion. No answer is queued
    // either, so even asking the question would fail the test.
    theApp.m_nManageAuthority = 0;
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(view.Grid(), &del);
    // Counts in the table itself through a connection of its own, since the model alone could not
    // show that the stored logs are untouched.
    EXPECT_EQ(RawDb(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")))
                  .Value("SELECT COUNT(*) FROM tb_reportslist"),
              "40");
    theApp.m_nManageAuthority = 0xFFFF;
    // With the right back, the same key press asks first, and the row goes only after a yes.
    prompter.AnswerMessage(IDYES);
    QApplication::sendEvent(view.Grid(), &del);
    EXPECT_EQ(model->rowCount(), 39);
}

TEST_F(LogViewUi, FilterPanesByRights) {
    CLogFilterDlg admin;
    EXPECT_NE(admin.UserCheck(), nullptr);
    EXPECT_EQ(admin.EventCombo()->count(), 87);
    EXPECT_EQ(admin.EventCombo()->itemText(0), QStringLiteral("리셋"));
    // The event code is kept as item data because it differs from the position: the last of the 87
    // items, at index 86, carries code 194.
    EXPECT_EQ(admin.EventCombo()->itemData(86).toInt(), 194);
    // The device field can be edited only while its check box is set.
    EXPECT_FALSE(admin.DeviceEdit()->isEnabled());
    admin.DeviceCheck()->setChecked(true);
    EXPECT_TRUE(admin.DeviceEdit()->isEnabled());
    admin.resize(220, 260);
    Shoot(admin, "LogFilterDlg.png");

    CEventFilterDlg user;
    // This pane has no user check box and returns null for it, so callers have to test the pointer
    // before using it.
    EXPECT_EQ(user.UserCheck(), nullptr);
    user.resize(220, 230);
    Shoot(user, "EventFilterDlg.png");

    // "다시 표시" reaches the log view: an end before the start brings the dates back.
    CLogListView view(nullptr, &timers);
    // The lookup captures the local view by reference, so it has to be reset at the end of the
    // test, before the view is destroyed.
    SetFrameViewLookup([&](int index) -> IFrameViewOps* { return index == kLogListView ? &view : nullptr; });
    admin.StartDate()->setDate(QDate(2024, 3, 10));
    admin.EndDate()->setDate(QDate(2024, 3, 1));
    // Answers the message about the reversed dates. The start then returns to 1 March, the value
    // of theApp.LogStart, instead of staying at 10 March.
    prompter.AnswerMessage(IDOK);
    admin.RefreshButton()->click();
    EXPECT_EQ(admin.StartDate()->date(), QDate(2024, 3, 1));
    admin.EndDate()->setDate(QDate(2024, 3, 5));
    // Enter in the pane must do the same as a click on the refresh button.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&admin, &enter);
    // The days 1 to 5 March hold two rows each, i = 0 to 4 and i = 20 to 24, which makes 10. The
    // end date therefore counts as a whole day.
    EXPECT_EQ(view.Logic().RowCount(), 10);
    SetFrameViewLookup(nullptr);
}

TEST_F(LogViewUi, ExportWizard) {
    CLogListView view(nullptr, &timers);
    view.Logic().QueryLogs(1);
    CReportsExportWizard wizard;
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("로그 정보 내보내기"));
    CReportsExportFirst* first = wizard.First();
    // The first page is complete only once at least one column is chosen, and the add button needs
    // a current row in the list of unchosen ones.
    EXPECT_FALSE(first->isComplete());
    EXPECT_FALSE(first->AddButton()->isEnabled());
    first->UnchosenList()->setCurrentRow(5);
    EXPECT_TRUE(first->AddButton()->isEnabled());
    first->AddButton()->click();
    EXPECT_EQ(first->ChosenList()->count(), 1);
    EXPECT_TRUE(first->isComplete());
    wizard.resize(520, 380);
    Shoot(wizard, "ReportsExportFirst.png");

    EXPECT_FALSE(wizard.Second()->isComplete());
    const QString path = m_dir.filePath(QStringLiteral("out.csv"));
    // The answer is queued before ChooseFile asks for it. The second page becomes complete only
    // when a path has been chosen.
    prompter.AnswerChooser(path);
    wizard.Second()->ChooseFile();
    EXPECT_TRUE(wizard.Second()->isComplete());

    // Called directly on the third page, without going through the wizard first. It uses the
    // columns chosen on the first page and the path from the second.
    wizard.Third()->OnExport();
    EXPECT_EQ(wizard.Third()->Text()->text(), QStringLiteral("내보내기 성공"));
    // The button is disabled after a successful export, so the same run cannot be started again
    // from it.
    EXPECT_FALSE(wizard.Third()->ExportButton()->isEnabled());
    EXPECT_EQ(wizard.Third()->Progress()->value(), 100);
    // Moving on serves only the picture, as the checks of the export are already done.
    wizard.next();
    wizard.next();
    Shoot(wizard, "ReportsExportThird.png");
}

// "마침" on the last page writes the file as the user export wizard does, and the buttons read as
// the program's other wizards.
TEST_F(LogViewUi, FinishWritesTheFileWhenExportWasNotPressed) {
    CLogListView view(nullptr, &timers);
    view.Logic().QueryLogs(1);
    // Stops here if the query found nothing, since the file checks below are meant for an export
    // with rows.
    ASSERT_FALSE(g_LogDataList.empty());
    CReportsExportWizard wizard;
    EXPECT_EQ(wizard.buttonText(QWizard::NextButton), QStringLiteral("다음(N) >"));
    EXPECT_EQ(wizard.buttonText(QWizard::BackButton), QStringLiteral("< 뒤로(B)"));
    EXPECT_EQ(wizard.buttonText(QWizard::FinishButton), QStringLiteral("마침"));
    wizard.First()->AddAllButton()->click();
    const QString path = m_dir.filePath(QStringLiteral("finish.csv"));
    prompter.AnswerChooser(path);
    wizard.Second()->ChooseFile();
    // A QWizard enters its start page when it is first shown, and the two steps below need a
    // current page to move on from.
    wizard.show();
    wizard.next();
    wizard.next();
    // The finish button is pressed only from the third page; on another page the click would not
    // test the export.
    ASSERT_EQ(wizard.currentPage(), wizard.Third());
    // OnExport has not been called in this test, so the file can come only from finishing. The
    // wizard must write it and still close as accepted.
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    EXPECT_TRUE(wizard.Third()->Written());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.Third()->Text()->text(), QStringLiteral("내보내기 성공"));
}

} // namespace
