/*
 * Test helpers that cancel a walk over devices midway and check where it stopped. One simulator
 * per terminal gives separate frame counts; Start() silences five of them and notes their counts,
 * which the later checks subtract. PopupCancel works as a small state machine driven by repeated
 * ticks: wait for the marker, hold, cancel once.
 */
#include "CancelSupport.h"

#include "../frame/RegistryTestSupport.h"

#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "terminal/TerminalUserStore.h"
#include "terminal/TerminalWire.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace e2e {

using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

PopupCancel::PopupCancel(ProgramDriver& driver, QString marker, QString shotName, qint64 holdMs,
                         CancelWith with)
    : popup(driver.Frame().Popups()->ProgressPopup()), m_driver(driver), m_marker(std::move(marker)),
      m_shotName(std::move(shotName)), m_holdMs(holdMs), m_with(with) {}

void PopupCancel::Tick() {
    if (!popup->isVisible()) {
        return;
    }
    // Recorded before the cancelled check, so text shown between the cancel and the pop-up's
    // closing is still kept.
    lastProgress = popup->TextControl()->text();
    if (cancelled || (!m_marker.isEmpty() && !lastProgress.contains(m_marker))) {
        return;
    }
    // The first matching tick only starts the clock, which is not restarted if the marker goes
    // away. With a hold of 500 ms, the cancel falls on the first matching tick at 500 ms or later.
    if (!shown.isValid()) {
        shown.start();
        return;
    }
    if (shown.elapsed() < m_holdMs) {
        return;
    }
    m_driver.Screenshot(popup, m_shotName);
    if (m_with == CancelWith::Escape) {
        QTest::keyClick(popup, Qt::Key_Escape);
    } else {
        auto* button = popup->findChild<QPushButton*>(QStringLiteral("1493"));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << "the pop-up offers no cancel";
        QTest::mouseClick(button, Qt::LeftButton);
    }
    cancelled = true;
}

SilentAfterOne::SilentAfterOne() {
    for (uint32_t id : {kAnsweringId, 21u, 22u, 23u, 24u, 25u}) {
        auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
        sim->addTerminal(id, 8);
        m_ports[id] = sim->listenTcp();
        m_sims[id] = std::move(sim);
    }
}

void SilentAfterOne::PutUsersOnAnswering(uint32_t count) {
    Sim(kAnsweringId).with(kAnsweringId, [count](SimTerminal& t) {
        auto& users = t.state<portavia::sim::UserStore>().users;
        for (uint32_t user = 1; user <= count; ++user) {
            portavia::sim::putU32(users[user].header.data(), user);
        }
        return 0;
    });
}

void SilentAfterOne::Start(ProgramDriver& driver, const std::function<void()>& store) {
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (const auto& [id, port] : m_ports) {
            ASSERT_TRUE(StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }
        if (store) {
            store();
        }
    }));
    // Silenced only after start-up, so the program can connect to them first. The baseline is
    // taken last, which keeps start-up frames out of FramesSince().
    for (uint32_t id : silentIds) {
        m_sims[id]->with(id, [](SimTerminal& t) { return t.answersLeft = 0; });
        m_framesBefore[id] = m_sims[id]->frames().size();
    }
}

// Only silent terminals have a baseline, and only after Start(); for any other id, at() throws.
size_t SilentAfterOne::FramesSince(uint32_t id) const {
    return m_sims.at(id)->frames().size() - m_framesBefore.at(id);
}

// Assumes the walk visits terminals in the order of silentIds: it hangs on 21, so a cancel there
// must leave 22 to 25 at zero new frames.
void SilentAfterOne::ExpectAskedUpToTheFirstSilent() const {
    EXPECT_GT(FramesSince(silentIds.front()), 0u) << "the first silent terminal was not connected";
    for (size_t k = 1; k < silentIds.size(); ++k) {
        EXPECT_EQ(FramesSince(silentIds[k]), 0u)
            << "terminal " << silentIds[k] << " was asked after the cancel";
    }
}

// The progress may lag behind the last line but not lead it: with total 6 and done 2, a progress
// of 1 of 6 passes and 3 of 6 fails.
void ExpectCountedAsShown(const QString& last, const QString& lastProgress, int total, int done) {
    const auto [shownDone, shownTotal] = ProgressCount(lastProgress);
    const auto [saidDone, saidTotal] = ProgressCount(last);
    EXPECT_EQ(saidTotal, total) << last.toStdString();
    EXPECT_EQ(shownTotal, saidTotal) << lastProgress.toStdString();
    EXPECT_EQ(saidDone, done) << last.toStdString();
    EXPECT_GE(saidDone, shownDone) << lastProgress.toStdString();
}

} // namespace e2e
