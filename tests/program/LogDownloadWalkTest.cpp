// "최근 로그 가져오기" of the log pane in the program as it ships, over devices an earlier run stored:
// a terminal that answers with two blocks of logs, two that take the link and never answer, and one
// whose link drops in the middle of its second block. Each device's calls run off the window's
// thread while the window keeps painting, with the progress pop-up up; the question about the
// dropped link is asked between the device calls, and Retry reads that block again on a fresh link.
// Every log of both terminals is stored once, and the end of the download names the silent two.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "logs/ui/LogListView.h"
#include "platform/Prompter.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/RawDb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace logwalktest {

using e2e::ProgramDriver;
using portavia::sim::LogStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr int kNewLogsTask = 169; // "최근 로그 가져오기"
constexpr uint16_t kReadLogCommand = 18;
constexpr uint32_t kAnsweringId = 12;
constexpr uint32_t kSilentIds[] = {21, 22};
constexpr uint32_t kDroppingId = 31;
// Two blocks each: a whole one of 32768 and the rest.
constexpr uint32_t kAnsweringLogs = 40000;
constexpr uint32_t kDroppingLogs = 36000;

// One log a second from a day of March 2024, users 1, 2, ...
std::vector<portavia::sim::LogRecordBytes> LogsOf(uint32_t count, int day) {
    std::vector<portavia::sim::LogRecordBytes> records;
    records.reserve(count);
    const auto first = uint32_t(DeviceTimeOfFields(24, 3, day, 0, 0, 0));
    for (uint32_t i = 0; i < count; ++i) {
        records.push_back(portavia::sim::makeLogRecord(55, first + i, i + 1));
    }
    return records;
}

void PutLogs(TerminalSimulator& sim, uint32_t id, uint32_t count, int day) {
    sim.with(id, [&](SimTerminal& t) {
        t.state<LogStore>().records = LogsOf(count, day);
        return 0;
    });
}

// The start times of the log reads a terminal received (a continuation block has param 1).
std::vector<uint32_t> ReadStarts(const TerminalSimulator& sim, uint32_t id) {
    std::vector<uint32_t> starts;
    for (const auto& frame : sim.frames()) {
        if (frame.header.terminalId == id && frame.header.command == kReadLogCommand) {
            starts.push_back(frame.header.word1);
        }
    }
    return starts;
}

// The main window with the visible pop-ups painted over it where they stand, into
// PORTAVIA_E2E_SCREENSHOTS (nothing when unset).
void ShotWithPopups(QWidget& frame, const QString& name) {
    const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    QPixmap shot = frame.grab();
    QPainter painter(&shot);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &frame && top->isVisible() && top->isWindow()) {
            painter.drawPixmap(top->frameGeometry().topLeft() - frame.geometry().topLeft(), top->grab());
        }
    }
    painter.end();
    shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Ticks the devices in the device choice as the user does, then OK.
void ChooseDevices(QWidget* dialog, std::initializer_list<uint32_t> ids) {
    auto* select = qobject_cast<CDeviceSelectDlg*>(dialog);
    ASSERT_NE(select, nullptr);
    QTreeView* view = select->TreeView();
    for (uint32_t id : ids) {
        const QModelIndex index = select->Tree().FindDevice(id);
        ASSERT_TRUE(index.isValid()) << id;
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    select->OkButton()->click();
}

// The data folder in memory when the machine has /dev/shm: the commit of each block waits for the
// disk on the window's thread, and on a disk that other work kept busy one took 170 ms. The test
// measures what the program does with the window, not the disk.
struct DataFolderInMemory {
    QByteArray before = qgetenv("TMPDIR");
    DataFolderInMemory() {
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
            qputenv("TMPDIR", "/dev/shm");
        }
    }
    ~DataFolderInMemory() {
        if (before.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", before);
        }
    }
};

TEST(ProgramLogDownload, TheDownloadReadsEachDeviceOffTheWindowThreadAndStoresEachLogOnce) {
    TerminalSimulator answering(registrytest::SimConfigWithSdkKeys());
    answering.addTerminal(kAnsweringId, 8);
    PutLogs(answering, kAnsweringId, kAnsweringLogs, 4);
    const uint16_t answeringPort = answering.listenTcp();
    TerminalSimulator dropping(registrytest::SimConfigWithSdkKeys());
    dropping.addTerminal(kDroppingId, 8);
    PutLogs(dropping, kDroppingId, kDroppingLogs, 6);
    const uint16_t droppingPort = dropping.listenTcp();
    // Switched on once the program is up (the start-up walk is refused at once).
    const e2e::SilentTerminals silent({std::begin(kSilentIds), std::end(kSilentIds)}, SilentPeer::Power::Off);

    DataFolderInMemory inMemory;
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort,
                                             kImageTerminalConnected));
        ASSERT_TRUE(silent.Store());
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kDroppingId, kFamilyTalonis, 8, droppingPort, kImageTerminalConnected));
    }));
    silent.SwitchOn();
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);
    answering.clearFrames();
    dropping.clearFrames();

    // The dropping terminal's link closes within its second block, which takes 13 packets: the
    // download's link is a new one, so its connect reads the terminal's blocks again (7 packets), then
    // the first block takes 128 and the commands around the blocks 5. The fresh link of the retry has
    // room for the rest.
    portavia::sim::Faults faults;
    faults.closeAfterPackets = 146;
    dropping.setFaults(faults);

    // Every device chosen in the device choice, as the user ticks them.
    driver.OnNextModal([](QWidget* dialog) {
        ChooseDevices(dialog, {kAnsweringId, kSilentIds[0], kSilentIds[1], kDroppingId});
    });
    driver.prompter.AnswerMessage(IDRETRY);

    // The window while the silent terminals are waited for: the progress pop-up over it.
    bool shot = false;
    QElapsedTimer clock;
    const auto downloading = [logView] { return logView->Logic().IsDownloading() != 0; };
    LoopGapWatch watch(downloading, 2, [&] {
        if (!shot && downloading() && clock.elapsed() > 1500) {
            ShotWithPopups(frame, QStringLiteral("log-download-walk"));
            shot = true;
        }
    });
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    const qint64 downloadMs = clock.elapsed();
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "download: %lld ms, longest loop gap %lld ms\n", static_cast<long long>(downloadMs),
                 static_cast<long long>(gapMs));

    EXPECT_GT(watch.MeasuredTicks(), 100) << "the window's loop ran during the download";
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_TRUE(driver.prompter.Exhausted()) << "the question of the dropped link was not asked";
    // The question, then the result too long for the status bar, whole in a box.
    ASSERT_EQ(driver.prompter.messages.size(), 2) << driver.prompter.messages.join(u'|').toStdString();
    EXPECT_EQ(driver.prompter.messages[1], logView->Logic().LastResultParts().join(u'\n'));
    EXPECT_TRUE(driver.prompter.messages[0].startsWith(
        QStringLiteral("장치[ID:%1]에서 로그 정보를 읽는데 실패하였습니다\r\n").arg(kDroppingId)))
        << driver.prompter.messages[0].toStdString();

    // What the terminals were asked: the answering one its two blocks once each; the dropping one
    // its first block, the second on the link that dropped, and the second again on a fresh link
    // from the same start.
    const std::vector<uint32_t> answeringReads = ReadStarts(answering, kAnsweringId);
    ASSERT_EQ(answeringReads.size(), 2u);
    EXPECT_EQ(answeringReads[0], 0u);
    const std::vector<uint32_t> droppingReads = ReadStarts(dropping, kDroppingId);
    ASSERT_EQ(droppingReads.size(), 3u);
    EXPECT_EQ(droppingReads[0], 0u);
    EXPECT_EQ(droppingReads[2], droppingReads[1]);
    EXPECT_EQ(droppingReads[1], uint32_t(DeviceTimeOfFields(24, 3, 6, 0, 0, 0) + 32767));

    // The database: every log of both terminals once, nothing of the silent ones.
    RawDb db(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=12"),
              std::to_string(kAnsweringLogs));
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=31"),
              std::to_string(kDroppingLogs));
    EXPECT_EQ(db.Value("SELECT COUNT(DISTINCT strUniqueKey) FROM tb_reportslist"),
              std::to_string(kAnsweringLogs + kDroppingLogs));
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID IN (21, 22)"), "0");
    EXPECT_EQ(db.Value("SELECT MIN(nUserID) || '/' || MAX(nUserID) FROM tb_reportslist WHERE nDeviceID=31"),
              "1/" + std::to_string(kDroppingLogs));

    // The end of the download: the stored count and the two silent terminals on the status bar.
    const QString result = logView->Logic().LastResultText();
    EXPECT_TRUE(
        result.startsWith(QStringLiteral("새 로그 %1건을 저장했습니다").arg(kAnsweringLogs + kDroppingLogs)))
        << result.toStdString();
    ASSERT_EQ(logView->Logic().LastFailures().size(), 2u) << result.toStdString();
    for (size_t i = 0; i < std::size(kSilentIds); ++i) {
        EXPECT_TRUE(logView->Logic().LastFailures()[i].startsWith(
            QStringLiteral("장치[ID:%1]에 연결하지 못했습니다").arg(kSilentIds[i])))
            << logView->Logic().LastFailures()[i].toStdString();
    }
    EXPECT_TRUE(shot || qEnvironmentVariableIsEmpty("PORTAVIA_E2E_SCREENSHOTS"));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Ports where no terminal listens: each connect is refused at once.
std::vector<uint16_t> ClosedPorts(int count) {
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        EXPECT_TRUE(server->listen(QHostAddress::LocalHost));
        ports.push_back(server->serverPort());
        servers.push_back(std::move(server));
    }
    return ports; // the servers close here
}

// At the window's default width the end of a download that two devices failed is longer than the
// status bar: it is shown whole, the stored count and each failed device on a line of its own.
TEST(ProgramLogDownload, AResultLongerThanTheBarIsShownWhole) {
    TerminalSimulator answering(registrytest::SimConfigWithSdkKeys());
    answering.addTerminal(kAnsweringId, 8);
    PutLogs(answering, kAnsweringId, 20, 4);
    const uint16_t answeringPort = answering.listenTcp();
    const std::vector<uint16_t> closed = ClosedPorts(2);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, answeringPort,
                                             kImageTerminalConnected));
        for (size_t i = 0; i < closed.size(); ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kSilentIds[i], kFamilyTalonis, 8, closed[i],
                                                 kImageTerminalConnected));
        }
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_EQ(frame.width(), 896) << "the default window";
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    auto* logView = dynamic_cast<CLogListView*>(frame.View(kLogListView));
    ASSERT_NE(logView, nullptr);

    driver.OnNextModal([](QWidget* dialog) {
        ChooseDevices(dialog, {kAnsweringId, kSilentIds[0], kSilentIds[1]});
    });
    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return logView->Logic().IsDownloading() == 0; }, 30000));
    driver.Screenshot(&frame, QStringLiteral("log-download-result"));

    const QStringList parts = logView->Logic().LastResultParts();
    ASSERT_EQ(parts.size(), 3) << parts.join(u'|').toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("새 로그 20건을 저장했습니다"));
    for (size_t i = 0; i < std::size(kSilentIds); ++i) {
        EXPECT_TRUE(parts[int(i) + 1].startsWith(
            QStringLiteral("장치[ID:%1]에 연결하지 못했습니다").arg(kSilentIds[i])))
            << parts[int(i) + 1].toStdString();
    }
    EXPECT_EQ(frame.StatusText(), parts.join(QStringLiteral("; ")));
    ASSERT_FALSE(frame.StatusTextFits(frame.StatusText())) << "the line fits the bar: nothing to show";
    // The box: the whole result, a part to a line.
    ASSERT_EQ(driver.prompter.messages.size(), 1) << driver.prompter.messages.join(u'|').toStdString();
    EXPECT_EQ(driver.prompter.messages[0], parts.join(u'\n'));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace logwalktest
