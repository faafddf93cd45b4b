// "펌웨어 업그레이드" of a terminal in the program as it ships, against the terminal simulator: an
// empty file is refused before anything reaches the terminal; an image the terminal refuses is told
// as its refusal with the code of its answer; an image it takes shows the transfer's progress and
// "업그레이드 성공"; and the command chosen again afterwards (the upgrade closed the terminal's link
// while it restarts) connects the terminal again and opens the dialog, or says why it cannot.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace firmwareupgradetest {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalControlState;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminalId = 21;

struct Seen {
    QString status;
    int progress = -1;
    bool closedByItself = false;
    QStringList during; // "<progress>:<status>" as the dialog showed them while the upgrade ran
};

class ProgramFirmwareUpgrade : public ::testing::Test {
  protected:
    void SetUp() override {
        m_sim.addTerminal(kTerminalId, 8);
        const uint16_t port = m_sim.listenTcp();
        ASSERT_TRUE(m_driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kTerminalId, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }));
        ASSERT_TRUE(m_driver.ClickShortcut(ID_SHORTCUT_DEVICES));
        ASSERT_TRUE(e2e::ClickNode(m_driver.Frame(), kTerminalId));
        ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().bConnected; }));
    }

    QString WriteImage(const char* name, const QByteArray& bytes) {
        const QString path = m_driver.DataFolder().filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // "펌웨어 업그레이드" from the menu with the file chosen in its dialog and "업그레이드" clicked:
    // what the dialog showed then. False when no dialog opened.
    bool Upgrade(const QString& path, Seen* seen) {
        bool opened = false;
        m_driver.prompter.AnswerChooser(path);
        m_driver.OnNextModal([&](QWidget* dialog) {
            opened = true;
            ProgramDriver::ClickButton(dialog, QStringLiteral("271"));
            auto* label = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("273"));
            auto* bar = ProgramDriver::Find<QProgressBar>(dialog, QStringLiteral("272"));
            QTimer sampler;
            QObject::connect(&sampler, &QTimer::timeout, [&] {
                const QString shown = QStringLiteral("%1:%2").arg(bar->value()).arg(label->text());
                if (seen->during.isEmpty() || seen->during.last() != shown) {
                    seen->during << shown;
                }
            });
            sampler.start(20);
            ProgramDriver::ClickButton(dialog, QStringLiteral("1"));
            sampler.stop();
            ProgramDriver::Pump(100); // what the step posted
            seen->status = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("273"))->text();
            seen->progress = ProgramDriver::Find<QProgressBar>(dialog, QStringLiteral("272"))->value();
            QPointer<QWidget> alive(dialog);
            // Only a success closes the dialog (after two seconds); a failure leaves it up.
            const int wait = seen->status == LoadString(2114) ? 5000 : 300;
            seen->closedByItself =
                ProgramDriver::WaitUntil([&alive] { return !alive || !alive->isVisible(); }, wait);
            if (alive && alive->isVisible()) {
                ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
            }
        });
        if (!m_driver.ClickMenu(ID_FIRMWARE_UPGRADE)) {
            return false;
        }
        m_driver.WaitForModalSteps();
        if (!opened) {
            m_driver.prompter.AnswerChooser(QString()); // the chooser's answer was not taken
        }
        return opened;
    }

    int UpgradeRequests() const {
        int count = 0;
        for (const auto& frame : m_sim.frames()) {
            count += frame.header.command == 9 ? 1 : 0;
        }
        return count;
    }
    TerminalControlState SimState() {
        return m_sim.with(kTerminalId, [](SimTerminal& t) { return t.state<TerminalControlState>(); });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    ProgramDriver m_driver;
};

TEST_F(ProgramFirmwareUpgrade, TellsWhatTheFileAndTheTerminalCameToAndConnectsAgainAfterwards) {
    // An empty file: refused, nothing sent.
    m_sim.clearFrames();
    Seen empty;
    const QString emptyPath = WriteImage("empty.bin", QByteArray());
    ASSERT_TRUE(Upgrade(emptyPath, &empty));
    EXPECT_EQ(empty.status, LoadString(74610).arg(QDir::toNativeSeparators(emptyPath)));
    EXPECT_EQ(UpgradeRequests(), 0) << "the terminal saw no upgrade";
    EXPECT_FALSE(empty.closedByItself);

    // 64 KB that are no firmware: the terminal takes the transfer and refuses it.
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i) {
        noise[i] = char((i * 7919 + 13) >> 3);
    }
    Seen refused;
    ASSERT_TRUE(Upgrade(WriteImage("noise.bin", noise), &refused));
    EXPECT_EQ(refused.status, LoadString(74611).arg(LoadString(60119)).arg(-303));
    EXPECT_EQ(SimState().refusedImages, 1);
    EXPECT_TRUE(SimState().firmware.empty());
    EXPECT_FALSE(refused.closedByItself);

    // A firmware image, which the terminal takes its time to write: the wait for its answer is
    // shown, then the success, and the dialog closes by itself.
    const QByteArray image = QByteArray("TQFW") + QByteArray(10000, 'F');
    portavia::sim::Faults slow;
    slow.replyDelayMs = 800;
    m_sim.setFaults(slow);
    Seen taken;
    ASSERT_TRUE(Upgrade(WriteImage("firmware.bin", image), &taken));
    m_sim.setFaults({});
    EXPECT_TRUE(taken.during.contains(QStringLiteral("100:Waiting for reply")))
        << taken.during.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(taken.status, LoadString(2114));
    EXPECT_EQ(taken.progress, 100);
    EXPECT_TRUE(taken.closedByItself);
    EXPECT_EQ(SimState().firmware.size(), size_t(image.size()));
    EXPECT_FALSE(theApp.WindowCurrentDevice().bConnected) << "the link was closed for the restart";

    // The command again: the terminal is connected again and the dialog opens.
    Seen again;
    EXPECT_TRUE(Upgrade(emptyPath, &again)) << "the command did nothing";
    EXPECT_EQ(again.status, LoadString(74610).arg(QDir::toNativeSeparators(emptyPath)));

    // The terminal gone (the dialog's end closed the link again): no dialog, and the user is told why.
    m_sim.stop();
    m_driver.ForgetStatus();
    m_driver.trace.clear();
    Seen gone;
    EXPECT_FALSE(Upgrade(emptyPath, &gone));
    ProgramDriver::Pump(50);
    const QStringList told = m_driver.trace.filter(QStringLiteral("status:"));
    ASSERT_FALSE(told.isEmpty()) << m_driver.trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told.last().startsWith(QStringLiteral("status:") + e2e::NotConnectedText(kTerminalId) +
                                       QStringLiteral(": ")))
        << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_driver.ExitThroughMenu(), 0);
}

} // namespace firmwareupgradetest
