#include "core/app/DeviceStep.h"

#include "core/GlobalMaps.h"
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

thread_local CStepDevice* t_stepDevice = nullptr;

// Inside the step's session: the loop's device made current and addressed again.
void AddressStepDevice(uint32_t deviceId) {
    if (deviceId == 0) {
        return;
    }
    if (CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId))) {
        CQuietConnect quiet;
        theApp.ReaddressDevice(record);
    }
}

void RunStep(const std::function<void()>& step, bool addressDevice);

} // namespace

CStepDevice::CStepDevice(uint32_t deviceId) : m_deviceId(deviceId), m_outer(t_stepDevice) {
    t_stepDevice = this;
}

CStepDevice::~CStepDevice() {
    t_stepDevice = m_outer;
}

uint32_t CStepDevice::Current() {
    return t_stepDevice != nullptr ? t_stepDevice->m_deviceId : 0;
}

CDeviceRecord* CStepDevice::Record() {
    const uint32_t deviceId = Current();
    return deviceId == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(deviceId));
}

void RunDeviceStep(const std::function<void()>& step) {
    RunStep(step, true);
}

namespace {

void RunStep(const std::function<void()>& step, bool addressDevice) {
    const uint32_t device = addressDevice ? CStepDevice::Current() : 0;
    if (!OnWindowThread() || CDeviceSession::HeldByThisThread()) {
        // A worker, a test without an event loop, or a caller holding the session it would have to
        // hand over: the step runs here.
        CDeviceSession session;
        AddressStepDevice(device);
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
            AddressStepDevice(device);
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

} // namespace

int ConnectDeviceInStep(CDeviceRecord* record) {
    bool checksOwed = false;
    int connected = kConnectFailed;
    RunStep(
        [&] {
            CQuietConnect quiet;
            connected = theApp.ConnectDevice(record);
            checksOwed = quiet.ChecksOwed();
        },
        false);
    if (checksOwed && connected == kConnectOk) {
        CDeviceSession session;
        connected = theApp.ConnectDevice(record);
    }
    return connected;
}

bool DeviceStepRunning() {
    return g_stepsRunning > 0;
}
