// The fingerprint page of the user sheet in the program as it ships, against two terminals an earlier
// run stored: the page's connect of the terminal its list chose, its card buttons and the card-ID
// dialog call the terminal in device steps. A terminal that falls silent keeps the window answering,
// the page or dialog shows that it waits, and the failure is told when the time-out ends; a card
// written through a slow terminal reaches the page's terminal, even when another command made the
// other terminal current meanwhile.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ConfigCaches.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/GroupGrid.h"
#include "frame/ui/MainFrame.h"
#include "platform/Prompter.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "tests/common/SessionHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <ostream>
#include <thread>

namespace usersheetsteptest {

using e2e::ProgramDriver;
using portavia::sim::MifareStore;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kFirstId = 12;
constexpr uint32_t kSecondId = 13;
constexpr uint32_t kUserId = 1;
constexpr int kConnectFailedText = 62191;
constexpr int kCardReadFailedText = 2056;
constexpr int kCardIdNotReadText = 2232;
// The terminal commands that wait for a card.
constexpr uint16_t kCardIdRead = 39;
constexpr uint16_t kMifareCardRead = 179;

// The installation: two terminals and user 1, stored by an earlier run; the program started with
// the user list shown.
struct Site {
    Site() {
        for (uint32_t id : {kFirstId, kSecondId}) {
            terminals.addTerminal(id, 8);
            // A model with a Mifare reader/writer: its card buttons serve the page; a blank card held
            // to each.
            e2e::GiveSystemInfo(terminals, id, "TQM", "1.42");
            terminals.with(
                id, [](portavia::sim::SimTerminal& t) { return t.state<MifareStore>().cardPresent = true; });
        }
    }

    void Start() {
        const uint16_t port = terminals.listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            for (uint32_t id : {kFirstId, kSecondId}) {
                ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
            }
            auto user = std::make_unique<CUserData>();
            user->nUserID = kUserId;
            user->strUserName = QStringLiteral("사용자 1");
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }));
        for (uint32_t id : {kFirstId, kSecondId}) {
            // Names of their own, which the page's device list shows.
            ASSERT_NE(g_DeviceMap.Lookup(int(id)), nullptr);
            g_DeviceMap.Lookup(int(id))->strName = QStringLiteral("단말기 %1").arg(id);
        }
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
        ProgramDriver::Pump(50);
    }

    // Opens user 1's sheet; `body` runs with the sheet and its fingerprint page (not shown yet), then
    // the sheet is cancelled.
    void WithSheet(const std::function<void(QWidget* sheet, QTabWidget* tabs, QWidget* fingers)>& body) {
        driver.OnNextModal([&](QWidget* sheet) {
            auto* tabs = sheet->findChild<QTabWidget*>();
            QWidget* fingers = sheet->findChild<QWidget*>(QStringLiteral("175"));
            EXPECT_NE(tabs, nullptr);
            EXPECT_NE(fingers, nullptr);
            if (tabs != nullptr && fingers != nullptr) {
                body(sheet, tabs, fingers);
            }
            qobject_cast<QDialog*>(sheet)->reject();
        });
        auto* grid = driver.Frame().View(kUserListView)->findChild<CGroupGrid*>();
        ASSERT_NE(grid, nullptr);
        emit grid->rowDoubleClicked(0, 0);
        ASSERT_TRUE(driver.WaitForModalSteps(120000));
    }

    // The terminal the page's device list chose (the page shown), and the other one.
    uint32_t PageDevice(QWidget* fingers) const {
        auto* devices = ProgramDriver::Find<QComboBox>(fingers, QStringLiteral("1212"));
        EXPECT_NE(devices, nullptr);
        for (uint32_t id : {kFirstId, kSecondId}) {
            if (devices != nullptr && g_DeviceMap.Lookup(int(id))->strName == devices->currentText()) {
                return id;
            }
        }
        ADD_FAILURE() << "the page chose no terminal";
        return 0;
    }
    static uint32_t OtherDevice(uint32_t id) { return id == kFirstId ? kSecondId : kFirstId; }

    // The page shown, its card buttons going through the device ("단말기를 이용해 등록").
    static void ShowThroughDevice(QTabWidget* tabs, QWidget* fingers) {
        tabs->setCurrentWidget(fingers);
        ProgramDriver::Pump(100);
        auto* through = ProgramDriver::Find<QCheckBox>(fingers, QStringLiteral("1252"));
        ASSERT_NE(through, nullptr);
        if (!through->isChecked()) {
            ASSERT_TRUE(through->isEnabled());
            through->click();
        }
        ASSERT_TRUE(through->isChecked());
    }

    // The terminals answer nothing from now on (their links stay open).
    // The link the window holds waits 2.5 s for a reply and 3 s for a card, not 4 s and 10 s: how
    // long is not what these tests are about.
    static void ShortenTheWait() {
        CDeviceSession session;
        TQ_SetDefaultTimeout(theApp.m_hSdk, 2500);
        TQ_SetInputTimeout(theApp.m_hSdk, 3000);
    }
    void Silence() {
        ShortenTheWait();
        portavia::sim::Faults faults = terminals.faults();
        faults.silent = true;
        terminals.setFaults(faults);
    }
    // The terminals answer everything but `command` from now on: a card read that no card answers.
    // Their lock and release around the read are answered, so the wait is the read's own.
    void SilenceFor(uint16_t command) {
        ShortenTheWait();
        for (uint32_t id : {kFirstId, kSecondId}) {
            terminals.with(
                id, [command](portavia::sim::SimTerminal& t) { return t.silentFor.insert(command).second; });
        }
    }

    // Runs the command on the window's thread with the pause watch on; notes whether `busy` showed
    // greyed while a step ran, and saves a screenshot of `shot` then.
    e2e::Measured Measure(const std::function<void()>& command, QWidget* busy, QWidget* shot,
                          const QString& name) {
        return e2e::MeasureOnWindowThread(command, [&, busy, shot, name] {
            if (DeviceStepRunning() && !busy->isEnabled() && !greyedWhileWaiting) {
                greyedWhileWaiting = true;
                driver.Screenshot(shot, name);
            }
        });
    }

    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    ProgramDriver driver;
    bool greyedWhileWaiting = false;
};

QString Entries(const QStringList& entries) {
    return entries.join(u'|');
}

struct SilentCase {
    const char* name;
    // The terminal is silent before the page opens (its connect is measured), else only after.
    bool silentFromOpening;
    // 0: the terminal answers nothing; else it answers everything but this command.
    uint16_t silentCommand;
    // The page's button clicked, then (when set) the button of the dialog it opens.
    const char* pageButton;
    const char* dialogButton;
    // The failure told: a message box starting with the text, else a status line starting with it
    // (the text naming the page's device).
    int failureId;
    bool failureIsMessage;
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.name;
}

class UserSheetSilentTerminal : public ::testing::TestWithParam<SilentCase> {};

TEST_P(UserSheetSilentTerminal, KeepsTheWindowAnsweringAndTellsTheFailure) {
    const SilentCase& c = GetParam();
    Site site;
    ASSERT_NO_FATAL_FAILURE(site.Start());
    e2e::Measured measured;
    QStringList shown;
    uint32_t pageId = 0;
    if (c.failureIsMessage) {
        // Abort/Retry/Ignore of the card read, Retry/Cancel of the card-ID read: the last choice.
        site.driver.prompter.AnswerMessage(c.dialogButton != nullptr ? IDCANCEL : IDABORT);
    }
    site.WithSheet([&](QWidget* sheet, QTabWidget* tabs, QWidget* fingers) {
        if (c.silentFromOpening) {
            site.Silence();
        }
        site.driver.ForgetStatus();
        const int traced = int(site.driver.trace.size());
        if (c.pageButton == nullptr) {
            measured = site.Measure([&] { tabs->setCurrentWidget(fingers); }, fingers, sheet,
                                    QStringLiteral("finger-page-connect-waiting"));
        } else {
            ASSERT_NO_FATAL_FAILURE(Site::ShowThroughDevice(tabs, fingers));
            auto* button = ProgramDriver::Find<QPushButton>(fingers, QString::fromLatin1(c.pageButton));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isEnabled());
            if (c.silentCommand != 0) {
                site.SilenceFor(c.silentCommand);
            } else {
                site.Silence();
            }
            if (c.dialogButton == nullptr) {
                measured = site.Measure([&] { button->click(); }, fingers, sheet,
                                        QStringLiteral("finger-page-%1-waiting").arg(c.name));
            } else {
                site.driver.OnNextModal([&](QWidget* dialog) {
                    auto* read =
                        ProgramDriver::Find<QPushButton>(dialog, QString::fromLatin1(c.dialogButton));
                    ASSERT_NE(read, nullptr);
                    ProgramDriver::Pump(100); // its first paint
                    measured = site.Measure([&] { read->click(); }, dialog, dialog,
                                            QStringLiteral("card-id-dialog-waiting"));
                    qobject_cast<QDialog*>(dialog)->reject();
                });
                button->click();
            }
        }
        ProgramDriver::Pump(50);
        shown = site.driver.trace.mid(traced);
        pageId = site.PageDevice(fingers);
        EXPECT_TRUE(fingers->isEnabled()) << "the page stayed greyed";
    });
    std::fprintf(stderr, "%s, silent terminal: %lld ms, longest pause %lld ms\n", c.name,
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));

    EXPECT_GT(measured.ms, 2000) << "the terminal was asked";
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was waited for";
    EXPECT_TRUE(site.greyedWhileWaiting) << "nothing showed that it waits";
    const QString prefix = c.failureIsMessage
                               ? QStringLiteral("message:") + LoadString(c.failureId)
                               : QStringLiteral("status:") +
                                     QString::asprintf(LoadString(c.failureId).toUtf8().constData(), pageId);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& e) {
        return e.startsWith(prefix);
    })) << Entries(shown).toStdString();
    EXPECT_TRUE(site.driver.prompter.Exhausted());
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramUserSheet, UserSheetSilentTerminal,
    ::testing::Values(SilentCase{"connect", true, 0, nullptr, nullptr, kConnectFailedText, false},
                      SilentCase{"cardRead", false, kMifareCardRead, "1040", nullptr, kCardReadFailedText,
                                 true},
                      SilentCase{"cardId", false, kCardIdRead, "1041", "1502", kCardIdNotReadText, true}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

// "카드 쓰기" through a terminal that answers each request only after a while, after another command
// made the other terminal current: the card of the page's terminal holds user 1, the other
// terminal's card is untouched, and the window answers throughout.
TEST(ProgramUserSheet, ACardWrittenThroughASlowTerminalReachesThePageTerminal) {
    Site site;
    ASSERT_NO_FATAL_FAILURE(site.Start());
    e2e::Measured measured;
    QStringList shown;
    uint32_t currentBefore = 0;
    uint32_t pageId = 0;
    uint32_t otherId = 0;
    site.WithSheet([&](QWidget* sheet, QTabWidget* tabs, QWidget* fingers) {
        ASSERT_NO_FATAL_FAILURE(Site::ShowThroughDevice(tabs, fingers));
        pageId = site.PageDevice(fingers);
        otherId = Site::OtherDevice(pageId);
        auto* write = ProgramDriver::Find<QPushButton>(fingers, QStringLiteral("1043"));
        ASSERT_NE(write, nullptr);
        ASSERT_TRUE(write->isEnabled());
        // Another command's foreground session connects the other terminal.
        std::thread([&] {
            CDeviceSession session;
            CQuietConnect quiet;
            EXPECT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(otherId))), kConnectOk);
            currentBefore = theApp.m_Connection->nDeviceID;
        }).join();
        portavia::sim::Faults faults = site.terminals.faults();
        faults.replyDelayMs = 350; // the write over the window's pass mark
        site.terminals.setFaults(faults);
        site.driver.ForgetStatus();
        const int traced = int(site.driver.trace.size());
        measured =
            site.Measure([&] { write->click(); }, fingers, sheet, QStringLiteral("finger-page-card-write"));
        ProgramDriver::Pump(50);
        shown = site.driver.trace.mid(traced);
    });
    std::fprintf(stderr, "card write, slow terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(measured.ms), static_cast<long long>(measured.gapMs));
    ASSERT_NE(pageId, 0u);
    EXPECT_EQ(currentBefore, otherId);
    const std::vector<uint8_t> written = site.terminals.with(
        pageId, [](portavia::sim::SimTerminal& t) { return t.state<MifareStore>().card; });
    ASSERT_GE(written.size(), MifareStore::kHeaderSize);
    EXPECT_EQ(written[4] | written[5] << 8 | written[6] << 16 | written[7] << 24, int(kUserId))
        << "the page's terminal wrote no card of user 1";
    const std::vector<uint8_t> other = site.terminals.with(
        otherId, [](portavia::sim::SimTerminal& t) { return t.state<MifareStore>().card; });
    EXPECT_EQ(other, std::vector<uint8_t>(MifareStore::kHeaderSize)) << "the other terminal wrote a card";
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + LoadString(2058))) << Entries(shown).toStdString();
    EXPECT_LT(measured.gapMs, kLoopGapLimitMs) << "the window stood still while the terminal was written";
    EXPECT_TRUE(site.greyedWhileWaiting) << "the page did not show that it waits";
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

} // namespace usersheetsteptest
