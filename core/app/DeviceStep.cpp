#include "core/app/DeviceStep.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/AppHooks.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/SqliteUtil.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kServeEventsMs = 10;
constexpr const char* kTakesInputProperty = "portaviaTakesInputDuringSteps";
constexpr int kCloseRetryMs = 50;

constexpr int kOtherCommandRetryMs = 50;

std::atomic<int> g_stepsRunning{0};
std::atomic<int> g_connectStepsRunning{0};
std::atomic<int> g_commandsInProgress{0};
std::atomic<int> g_commandsServingEvents{0};

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::InputMethod: // text committed by an input method (Hangul, for one)
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NativeGesture:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// The objects whose close request a step refused, asked to close again once no command is in
// progress (window thread only).
std::vector<QPointer<QObject>>& RefusedCloses() {
    static std::vector<QPointer<QObject>> refused;
    return refused;
}

void CloseRefusedLater() {
    QTimer::singleShot(kCloseRetryMs, QCoreApplication::instance(), [] {
        if (CommandInProgress()) {
            CloseRefusedLater(); // the command that the step belonged to has not ended yet
            return;
        }
        std::vector<QPointer<QObject>> refused;
        refused.swap(RefusedCloses());
        const StepWindowHooks& hooks = StepWindows();
        for (const QPointer<QObject>& target : refused) {
            if (target && hooks.closeAgain) {
                hooks.closeAgain(target.data());
            }
        }
    });
}

// Refuses what the user does to the windows that were up when the step began; painting, timers,
// posted work and the windows opened since (a box the step's events showed) go on. During a connect
// step only the user's close requests are refused (and asked again once it has ended).
class CInputRefusal : public QObject {
  public:
    explicit CInputRefusal(bool onlyCloses = false) : m_onlyCloses(onlyCloses) {
        const StepWindowHooks& hooks = StepWindows();
        m_windowsKnown = hooks.shownWindows && hooks.windowOf;
        if (m_windowsKnown) {
            for (QObject* window : hooks.shownWindows()) {
                m_behind.emplace_back(window);
            }
        }
    }

    // The close requests refused meanwhile are asked again once the command has ended.
    void ActOnRefusedCloses() {
        if (m_closesRefused) {
            CloseRefusedLater();
        }
    }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (!IsUserInput(event->type()) || (m_onlyCloses && event->type() != QEvent::Close) ||
            OpenedDuringStep(target) || TakesInput(target)) {
            return false;
        }
        if (event->type() == QEvent::Close) {
            if (!event->spontaneous()) {
                return false; // the program's own close of a window, not the user's
            }
            std::vector<QPointer<QObject>>& refused = RefusedCloses();
            if (std::find(refused.begin(), refused.end(), target) == refused.end()) {
                refused.emplace_back(target);
            }
            m_closesRefused = true;
        }
        event->ignore();
        return true;
    }

  private:
    static bool TakesInput(const QObject* target) {
        for (const QObject* object = target; object != nullptr; object = object->parent()) {
            if (object->property(kTakesInputProperty).toBool()) {
                return true;
            }
        }
        return false;
    }

    bool OpenedDuringStep(QObject* target) const {
        if (!m_windowsKnown) {
            return false;
        }
        const QObject* window = StepWindows().windowOf(target);
        if (window == nullptr) {
            return false;
        }
        return std::none_of(m_behind.begin(), m_behind.end(),
                            [window](const QPointer<QObject>& behind) { return behind == window; });
    }

    std::vector<QPointer<QObject>> m_behind;
    bool m_onlyCloses = false;
    bool m_windowsKnown = false;
    bool m_closesRefused = false;
};

thread_local CStepDevice* t_stepDevice = nullptr;
thread_local int t_stepDeviceReached = kConnectOk;

// Inside the step's session: the loop's device made current and addressed again.
void AddressStepDevice(uint32_t deviceId) {
    t_stepDeviceReached = kConnectOk;
    if (deviceId == 0) {
        return;
    }
    if (CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId))) {
        CQuietConnect quiet;
        t_stepDeviceReached = theApp.ReaddressDevice(record);
    }
}

enum class StepInput { Refused, Taken };

void RunStep(const std::function<void()>& step, bool addressDevice, StepInput input = StepInput::Refused);

constexpr int kWaitingCommandRetryMs = 50;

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

void RunConnectStep(const std::function<void()>& step) {
    // Over a modal box or dialog the step is that dialog's: its windows refuse input as usual.
    const StepWindowHooks& hooks = StepWindows();
    const bool overModal = hooks.modalOpen && hooks.modalOpen();
    RunStep(step, true, overModal ? StepInput::Refused : StepInput::Taken);
}

bool ConnectStepRunning() {
    return g_connectStepsRunning > 0;
}

bool UserCommandHeld() {
    return g_commandsInProgress > 0;
}

namespace {

// Runs the command once no connect step and no command is under way, asking again every few
// milliseconds from the window's event loop.
void RunWhenConnectEnded(std::function<void()> command) {
    if (ConnectStepRunning() || CommandInProgress()) {
        QTimer::singleShot(
            kWaitingCommandRetryMs, QCoreApplication::instance(),
            [command = std::move(command)]() mutable { RunWhenConnectEnded(std::move(command)); });
        return;
    }
    command();
}

} // namespace

bool RunOnceConnected(std::function<void()> command) {
    if (!ConnectStepRunning() || QCoreApplication::instance() == nullptr || !OnWindowThread()) {
        return true; // the caller runs it now
    }
    // The connect runs beneath this event: the command follows once it, and what it went on to do,
    // has ended.
    QTimer::singleShot(kWaitingCommandRetryMs, QCoreApplication::instance(),
                       [command = std::move(command)]() mutable { RunWhenConnectEnded(std::move(command)); });
    return false;
}

int StepDeviceReached() {
    return t_stepDeviceReached;
}

namespace {

// After a step on the window's thread whose device's link failed: the window hears of it.
void TellDeviceUnreached(uint32_t device, int reached) {
    if (device != 0 && reached != kConnectOk && OnWindowThread()) {
        if (const auto& unreached = AppFrameHooks().deviceUnreached) {
            unreached(device, reached);
        }
    }
}

void RunStep(const std::function<void()>& step, bool addressDevice, StepInput input) {
    const uint32_t device = addressDevice ? CStepDevice::Current() : 0;
    int reached = kConnectOk;
    if (!OnWindowThread() || CDeviceSession::HeldByThisThread()) {
        // A worker, a test without an event loop, or a caller holding the session it would have to
        // hand over: the step runs here.
        {
            CDeviceSession session;
            AddressStepDevice(device);
            reached = t_stepDeviceReached;
            step();
        }
        TellDeviceUnreached(device, reached);
        return;
    }
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    const bool connecting = input == StepInput::Taken;
    CInputRefusal refusal(connecting);
    QCoreApplication::instance()->installEventFilter(&refusal);
    ++g_stepsRunning;
    if (connecting) {
        ++g_connectStepsRunning;
    }
    std::thread worker([&] {
        try {
            CDeviceSession session;
            CQuietConnect quiet; // a question from this thread could not be shown
            AddressStepDevice(device);
            reached = t_stepDeviceReached;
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
    if (connecting) {
        --g_connectStepsRunning;
    }
    --g_stepsRunning;
    QCoreApplication::instance()->removeEventFilter(&refusal);
    refusal.ActOnRefusedCloses();
    if (failure) {
        std::rethrow_exception(failure);
    }
    TellDeviceUnreached(device, reached);
}

} // namespace

bool WaitServingWindow(const std::function<bool()>& done, int milliseconds) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < until; };
    if (!OnWindowThread() || QCoreApplication::instance() == nullptr) {
        while (!done()) {
            if (!timeLeft()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kServeEventsMs));
        }
        return true;
    }
    CInputRefusal refusal;
    QCoreApplication::instance()->installEventFilter(&refusal);
    ++g_stepsRunning;
    bool held = done();
    while (!held && timeLeft()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kServeEventsMs);
        held = done();
        if (!held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the window was idle
        }
    }
    --g_stepsRunning;
    QCoreApplication::instance()->removeEventFilter(&refusal);
    refusal.ActOnRefusedCloses();
    return held;
}

void RunDatabaseWorkOffWindowThread(const std::function<void()>& work, int quietMs,
                                    const std::function<void()>& whileServed) {
    if (!OnWindowThread() || QCoreApplication::instance() == nullptr) {
        work();
        return;
    }
    sqlite3* const mainDb = g_MainDatabase.Handle();
    sqlite3* const localDb = g_LocalDatabase.Handle();
    std::atomic<bool> lent{false};
    std::atomic<bool> done{false};
    std::mutex lock;
    std::condition_variable ended;
    std::exception_ptr failure;
    std::thread worker([&] {
        // The connections are lent before the window serves anything: until then it only waits here.
        const dbutil::ConnectionLend mainLent(mainDb);
        const dbutil::ConnectionLend localLent(localDb);
        lent.store(true);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        done.store(true);
        ended.notify_one();
    });
    while (!lent.load()) {
        std::this_thread::yield();
    }
    if (quietMs > 0) {
        // Work that ends soon (a commit's usual flush) is waited for here, as a step's loop waits
        // between two services of the window; longer work is waited for serving the window.
        std::unique_lock guard(lock);
        ended.wait_for(guard, std::chrono::milliseconds(quietMs), [&] { return done.load(); });
    }
    const auto served = [&done, &whileServed] {
        if (whileServed) {
            whileServed();
        }
        return done.load();
    };
    while (!WaitServingWindow(served, 1000)) {
    }
    worker.join(); // the connections are back once the worker has ended
    if (whileServed) {
        whileServed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SaveDeviceInStep() {
    RunDeviceStep([] { theApp.SaveCurrentDevice(); });
}

void RestoreDeviceInStep() {
    RunDeviceStep([] { theApp.RestoreSavedDevice(); });
}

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

void LetInputThroughDuringSteps(QObject* window) {
    window->setProperty(kTakesInputProperty, true);
}

StepWindowHooks& StepWindows() {
    static StepWindowHooks hooks;
    return hooks;
}

CCommandInProgress::CCommandInProgress(Serving serving) : m_servesEvents(serving == ServesEvents) {
    ++g_commandsInProgress;
    if (m_servesEvents) {
        ++g_commandsServingEvents;
    }
}

CCommandInProgress::~CCommandInProgress() {
    if (m_servesEvents) {
        --g_commandsServingEvents;
    }
    --g_commandsInProgress;
}

bool CommandInProgress() {
    if (g_commandsInProgress > 0 || DeviceStepRunning()) {
        return true;
    }
    const StepWindowHooks& hooks = StepWindows();
    return hooks.modalOpen && hooks.modalOpen();
}

bool InsideAnotherCommand() {
    if (g_commandsServingEvents > 0 || DeviceStepRunning()) {
        return true;
    }
    const StepWindowHooks& hooks = StepWindows();
    return OnWindowThread() && hooks.modalOpen && hooks.modalOpen();
}

bool RunWhenNoOtherCommand(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!InsideAnotherCommand() || app == nullptr) {
        work();
        return true;
    }
    QTimer::singleShot(kOtherCommandRetryMs, app,
                       [work = std::move(work)]() mutable { RunWhenNoOtherCommand(std::move(work)); });
    return false;
}

QString ConnectFailureText(uint32_t deviceId, int family, int result) {
    const bool module = family == kFamilyModuleReader || family == kFamilyQLACon;
    return QString::asprintf(LoadString(62191).toUtf8().constData(), deviceId) + QStringLiteral(": ") +
           LoadString(module ? GetMQErrorStringId(result, false) : GetTQErrorStringId(result, false));
}
