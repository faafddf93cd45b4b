// A device's configuration pages in the program as it ships, against devices an earlier run stored:
// a terminal's set-up page, a Quillet Plus reader's door page and a module reader's system tab. The
// page's read and its "적용" run their device calls in device steps: the window keeps answering while
// a device that answered its connect and then fell silent is waited for, the page greys meanwhile,
// and the failure shows when the time-out ends. A terminal that answers slowly is written with the
// window answering, and the write reaches the page's terminal even when another command made another
// terminal current while the page's question waited.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/ModuleSimIo.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace configpagesteptest {

using e2e::ConfigWritesTo;
using e2e::OutputTimeOf;
using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminalId = 12;
constexpr uint32_t kOtherTerminalId = 13;
constexpr uint32_t kPlusId = 33;
constexpr uint32_t kReaderId = 40;
// The terminal commands that read and write a block of its settings.
constexpr uint16_t kSettingsRead = 48;
constexpr uint16_t kSettingsWrite = 49;

enum class PageKind { TerminalSetup, PlusDoor, ReaderSystem };

QString DeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

// Shows the tab that holds the page.
void ShowTabOf(QWidget* view, QWidget* page) {
    auto* tabs = view->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i) == page || tabs->widget(i)->isAncestorOf(page)) {
            tabs->setCurrentIndex(i);
        }
    }
}

// The installation: the page's device (and a second terminal beside a terminal), stored by an
// earlier run; the program started and the page shown once it was read.
struct Site {
    explicit Site(PageKind pageKind) : kind(pageKind) {
        switch (kind) {
        case PageKind::TerminalSetup:
            id = kTerminalId;
            terminals.addTerminal(kTerminalId, 8);
            terminals.addTerminal(kOtherTerminalId, 8);
            view = kTalonisInfoView;
            break;
        case PageKind::PlusDoor:
            id = kPlusId;
            terminals.addTerminal(kPlusId, 17);
            view = kQL2InfoView;
            break;
        case PageKind::ReaderSystem:
            id = kReaderId;
            readers = portavia::sim::ModuleSim::CreateTcp(false);
            readers->AddModule(kReaderId, true);
            io = std::make_unique<portavia::sim::ModuleIoSim>(*readers);
            view = kDeviceInfoView;
            break;
        }
    }

    void Open() {
        const uint16_t port = readers ? uint16_t(readers->Port()) : terminals.listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            switch (kind) {
            case PageKind::TerminalSetup:
                ASSERT_TRUE(
                    e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalOffline));
                ASSERT_TRUE(e2e::StoreLoopbackDevice(kOtherTerminalId, kFamilyTalonis, 8, port,
                                                     kImageTerminalOffline));
                break;
            case PageKind::PlusDoor:
                ASSERT_TRUE(
                    e2e::StoreLoopbackDevice(kPlusId, kFamilyQL2Reader, 17, port, kImagePlusConnected));
                break;
            case PageKind::ReaderSystem:
                ASSERT_TRUE(
                    e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, port, kImageReaderConnected));
                break;
            }
        }));
        CMainFrame& frame = driver.Frame();
        const CTreeNode* node = e2e::DeviceNode(frame, id);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(driver.ClickDeviceNode(node->text));
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.CurrentView() == view; }));
        QWidget* shown = frame.View(view);
        switch (kind) {
        case PageKind::TerminalSetup:
            page = shown->findChild<CTalonisSetupView*>();
            break;
        case PageKind::PlusDoor:
            page = shown->findChild<CQL2DoorSetupView*>();
            break;
        case PageKind::ReaderSystem:
            page = shown->findChild<CDeviceParameterView*>();
            break;
        }
        ASSERT_NE(page, nullptr);
        ASSERT_NO_FATAL_FAILURE(ShowTabOf(shown, page));
        apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
        ASSERT_NE(apply, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return apply->isEnabled() && page->isEnabled(); }))
            << "the page never read";
        ProgramDriver::Pump(100); // its first paint
    }

    // The device answers nothing from now on (its link stays open).
    // The link the window holds waits 2.5 s for a reply and 3 s for a card, not 4 s and 10 s: how
    // long is not what these tests are about.
    static void ShortenTheWait() {
        CDeviceSession session;
        TQ_SetDefaultTimeout(theApp.m_hSdk, 2500);
        TQ_SetInputTimeout(theApp.m_hSdk, 3000);
    }
    void Silence() {
        ShortenTheWait();
        if (readers) {
            readers->With([](auto&, auto& faults) { return faults.silent = true; });
            return;
        }
        portavia::sim::Faults faults = terminals.faults();
        faults.silent = true;
        terminals.setFaults(faults);
    }
    // The same for the terminal's reads and writes of its settings; its lock and release around
    // them are answered, so the wait is theirs.
    void SilenceSettings() {
        ShortenTheWait();
        terminals.with(id, [](portavia::sim::SimTerminal& t) {
            t.silentFor.insert({kSettingsRead, kSettingsWrite});
            return true;
        });
    }

    // Runs the command on the window's thread with the pause watch on; notes whether the page
    // showed greyed while a step ran, and saves a screenshot of it then.
    e2e::Measured Measure(const std::function<void()>& command, const QString& shotName) {
        return e2e::MeasureOnWindowThread(command, [&, shotName] {
            if (DeviceStepRunning() && !page->isEnabled() && !greyedWhileWaiting) {
                greyedWhileWaiting = true;
                driver.Screenshot(&driver.Frame(), shotName);
            }
        });
    }

    PageKind kind;
    uint32_t id = 0;
    int view = 0;
    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<portavia::sim::ModuleSim> readers;
    std::unique_ptr<portavia::sim::ModuleIoSim> io;
    ProgramDriver driver;
    QWidget* page = nullptr;
    QPushButton* apply = nullptr;
    bool greyedWhileWaiting = false;
};

struct PageCase {
    const char* name;
    PageKind kind;
};

class ConfigPageApply : public ::testing::TestWithParam<PageCase> {};

// The device answered while the page read it, then falls silent: "적용" keeps the window answering
// through every try and the question, and ends with the failure in the status pop-up.
TEST_P(ConfigPageApply, ASilentDeviceKeepsTheWindowAnsweringAndEndsWithItsFailure) {
    Site site(GetParam().kind);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    if (site.kind == PageKind::TerminalSetup) {
        site.SilenceSettings();
    } else {
        site.Silence();
    }
    site.driver.ForgetStatus();
    const int traced = int(site.driver.trace.size());
    const e2e::Measured measured = site.Measure([&] { QTest::mouseClick(site.apply, Qt::LeftButton); },
                                                QStringLiteral("page-apply-waiting-%1").arg(GetParam().name));
    ProgramDriver::Pump(50);
    const QStringList shown = site.driver.trace.mid(traced);
    std::fprintf(stderr, "%s apply to a silent device: %lld ms, longest pause %lld ms\n", GetParam().name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the device was waited for";
    EXPECT_TRUE(site.greyedWhileWaiting) << "the page did not show that it waits";
    EXPECT_TRUE(shown.filter(QRegularExpression(QStringLiteral("^message:"))).size() >= 1)
        << "no failure box: " << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + DeviceText(4512, site.id)))
        << shown.join(u'|').toStdString();
    EXPECT_TRUE(site.page->isEnabled()) << "the page stayed greyed";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramConfigPage, ConfigPageApply,
                         ::testing::Values(PageCase{"terminal", PageKind::TerminalSetup},
                                           PageCase{"plus", PageKind::PlusDoor},
                                           PageCase{"reader", PageKind::ReaderSystem}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// The set-up page shown again after its blocks were dropped from the cache (as "다시 가져오기" does)
// while the terminal is silent: the read keeps the window answering, and when its time-out ends the
// page says that it could not read.
TEST(ProgramConfigPage, TheReadOfASilentTerminalKeepsTheWindowAnsweringAndNamesTheFailure) {
    Site site(PageKind::TerminalSetup);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    auto* tabs = site.driver.Frame().View(site.view)->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    const int setupTab = tabs->currentIndex();
    tabs->setCurrentIndex(setupTab == 0 ? 1 : 0); // another page (read while the terminal answers)
    ProgramDriver::Pump(200);
    CTalonisConfig* element = FindTalonisConfig(kTerminalId);
    ASSERT_NE(element, nullptr);
    auto* setup = static_cast<CTalonisSetupView*>(site.page);
    setup->Logic().Form().ClearFlags(*element);
    site.Silence();
    site.driver.ForgetStatus();
    const e2e::Measured measured =
        site.Measure([&] { tabs->setCurrentIndex(setupTab); }, QStringLiteral("page-read-waiting"));
    std::fprintf(stderr, "page read of a silent terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));
    auto* status = site.page->findChild<QLabel*>(QStringLiteral("formStatusLine"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return status->text() == DeviceText(4511, kTerminalId); }))
        << status->text().toStdString();
    site.driver.Screenshot(&site.driver.Frame(), QStringLiteral("page-read-failed"));
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was waited for";
    EXPECT_TRUE(site.greyedWhileWaiting) << "the page did not show that it reads";
    EXPECT_FALSE(site.apply->isEnabled()) << "a page that could not read takes no apply";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// A terminal that answers each request only after a while: "적용" writes what was typed into the
// page's terminal, with the window answering meanwhile.
TEST(ProgramConfigPage, ApplyWritesASlowTerminalWithTheWindowAnswering) {
    Site site(PageKind::TerminalSetup);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    ASSERT_TRUE(ProgramDriver::Type(site.page, QStringLiteral("ctl1012"), QStringLiteral("6543")));
    portavia::sim::Faults faults = site.terminals.faults();
    faults.replyDelayMs = 150;
    site.terminals.setFaults(faults);
    site.driver.ForgetStatus();
    const int traced = int(site.driver.trace.size());
    const e2e::Measured measured = site.Measure([&] { QTest::mouseClick(site.apply, Qt::LeftButton); },
                                                QStringLiteral("page-apply-writing"));
    ProgramDriver::Pump(50);
    std::fprintf(stderr, "apply to a slow terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));
    EXPECT_EQ(OutputTimeOf(site.terminals, kTerminalId), std::optional<uint32_t>(6543u));
    EXPECT_EQ(ConfigWritesTo(site.terminals, kOtherTerminalId), 0);
    EXPECT_TRUE(site.driver.trace.mid(traced).contains(QStringLiteral("status:") + LoadString(4509)))
        << site.driver.trace.mid(traced).join(u'|').toStdString();
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was written";
    EXPECT_TRUE(site.greyedWhileWaiting);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// "적용"'s outcome stays in the status bar after its pop-up has gone, until the next one.
TEST(ProgramConfigPage, TheApplysOutcomeStaysInTheStatusBar) {
    Site site(PageKind::TerminalSetup);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    CMainFrame& frame = site.driver.Frame();
    ASSERT_TRUE(ProgramDriver::Type(site.page, QStringLiteral("ctl1012"), QStringLiteral("6543")));
    QTest::mouseClick(site.apply, Qt::LeftButton);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return OutputTimeOf(site.terminals, kTerminalId) == 6543u; }));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StatusPopupShown(); }));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !frame.StatusPopupShown(); }, 10000))
        << "the pop-up stays";
    ProgramDriver::Pump(200);
    site.driver.Screenshot(&frame, QStringLiteral("page-apply-outcome"));
    EXPECT_EQ(frame.StatusText(), LoadString(4509)); // "쓰기 성공"
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// The page's terminal refuses its first two writes; while the question waits, another command makes
// terminal 13 current (a foreground session of another thread connects it). The retry still writes
// terminal 12, never 13.
TEST(ProgramConfigPage, TheRetryWritesThePageTerminalAfterAnotherCommandMadeAnotherCurrent) {
    Site site(PageKind::TerminalSetup);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    ASSERT_TRUE(ProgramDriver::Type(site.page, QStringLiteral("ctl1012"), QStringLiteral("4321")));
    site.terminals.with(kTerminalId, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().refuseNextWrites = 2;
    });
    bool armed = true;
    uint32_t currentAtQuestion = 0;
    const auto recordBefore = site.driver.prompter.record;
    site.driver.prompter.record = [&](const QString& entry) {
        recordBefore(entry);
        if (!armed || !entry.startsWith(QStringLiteral("message:"))) {
            return;
        }
        armed = false;
        std::thread([&] {
            CDeviceSession session;
            CQuietConnect quiet;
            EXPECT_EQ(ConnectInSession(g_DeviceMap.Lookup(kOtherTerminalId)), kConnectOk);
            currentAtQuestion = theApp.m_Connection->nDeviceID;
        }).join();
    };
    site.driver.prompter.AnswerMessage(IDRETRY);
    site.terminals.clearFrames();
    QTest::mouseClick(site.apply, Qt::LeftButton);
    ASSERT_TRUE(site.driver.WaitForModalSteps());
    ProgramDriver::Pump(50);
    site.driver.prompter.record = recordBefore;
    EXPECT_FALSE(armed) << "the write never asked";
    EXPECT_EQ(currentAtQuestion, kOtherTerminalId);
    EXPECT_TRUE(site.driver.prompter.Exhausted());
    EXPECT_EQ(OutputTimeOf(site.terminals, kTerminalId), std::optional<uint32_t>(4321u));
    EXPECT_EQ(ConfigWritesTo(site.terminals, kOtherTerminalId), 0) << "the page's write went to terminal 13";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

} // namespace configpagesteptest
