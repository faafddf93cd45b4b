// The about box and the single-instance request that brings the running program to the front.
#include "core/app/PortaviaApp.h"
#include "core/app/SingleInstance.h"
#include "core/ui/AboutDlg.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(AboutDlgTest, ShowsTheFourPartVersion) {
    theApp.m_strVersionFull = QStringLiteral("2.1.7.3");
    CAboutDlg dialog;
    EXPECT_EQ(dialog.VersionLabel()->text(), QStringLiteral("V 2.1.7.3"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("control1500")), dialog.VersionLabel());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Portavia 정보"));
}

// A later start asks from its own thread while this one runs its event loop.
int AskFromAnotherStart(const QString& folder) {
    std::atomic<int> answer{-2};
    std::thread later([&] {
        CSingleInstance second(folder);
        answer = second.TryAcquire() ? 99 : second.AskRunningInstanceToRaise(10000);
    });
    while (answer == -2) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    later.join();
    return answer;
}

TEST(SingleInstanceTest, ALaterStartRestoresTheMinimisedWindow) {
    QTemporaryDir dir;
    QMainWindow window;
    bool published = false;
    CSingleInstance first(dir.path());
    ASSERT_TRUE(first.TryAcquire());
    ASSERT_TRUE(first.Listen([&] {
        if (!published) {
            return false;
        }
        if (window.isMinimized()) {
            window.showNormal();
        }
        window.raise();
        window.activateWindow();
        return true;
    }));

    // Still in the login: no window yet, the later start just ends.
    EXPECT_EQ(AskFromAnotherStart(dir.path()), CSingleInstance::kNoWindow);

    window.showMinimized();
    published = true;
    EXPECT_EQ(AskFromAnotherStart(dir.path()), CSingleInstance::kRaised);
    EXPECT_FALSE(window.isMinimized());

    // Once the first has ended, a start is the only one again.
    first.Release();
    CSingleInstance next(dir.path());
    EXPECT_TRUE(next.TryAcquire());
}

} // namespace
