#include "core/app/DeviceStep.h"

#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr int kServeEventsMs = 10;

std::atomic<int> g_stepsRunning{0};

// Refuses what a user does to the windows while a step runs; painting, timers and posted work go on.
class CInputRefusal : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Close:
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void RunDeviceStep(const std::function<void()>& step) {
    if (!OnWindowThread() || CDeviceSession::HeldByThisThread()) {
        // A worker, a test without an event loop, or a caller holding the session it would have to
        // hand over: the step runs here.
        CDeviceSession session;
        step();
        return;
    }
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    CInputRefusal refusal;
    QCoreApplication::instance()->installEventFilter(&refusal);
    ++g_stepsRunning;
    std::thread worker([&] {
        try {
            CDeviceSession session;
            CQuietConnect quiet; // a question from this thread could not be shown
            step();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        done = true;
        ended.notify_one();
    });
    for (;;) {
        {
            std::unique_lock guard(lock);
            if (ended.wait_for(guard, std::chrono::milliseconds(kServeEventsMs), [&] { return done; })) {
                break;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, kServeEventsMs);
    }
    worker.join();
    --g_stepsRunning;
    QCoreApplication::instance()->removeEventFilter(&refusal);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int ConnectDeviceInStep(CDeviceRecord* record) {
    bool checksOwed = false;
    int connected = RunDeviceStepFor([&] {
        CQuietConnect quiet;
        const int result = theApp.ConnectDevice(record);
        checksOwed = quiet.ChecksOwed();
        return result;
    });
    if (checksOwed && connected == kConnectOk) {
        CDeviceSession session;
        connected = theApp.ConnectDevice(record);
    }
    return connected;
}

bool DeviceStepRunning() {
    return g_stepsRunning > 0;
}
