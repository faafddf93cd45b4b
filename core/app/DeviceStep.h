// A step of a sending or downloading loop: the device calls of one device between two of the loop's
// questions. Called on the window's thread, the step runs on a worker of its own inside a device
// session, while the window goes on painting and its timers and the progress pop-up keep running.
// The windows that were up when the step began refuse what the user does to them meanwhile (as while
// any modal box is up): a command started in the middle of a send would only wait for the device
// lock, and could change the records the send works on. A box or dialog that opens while the step
// runs (one that an event the step serves shows) takes input as usual, and a close request that a
// window behind refused is acted on once the step has ended. Called elsewhere (a worker, a test
// without an event loop) or with a session already held by the caller, the step runs where it is
// called, in a session.
//
// The step talks to devices and returns what the loop needs; it touches no widget and asks nothing:
// the loop shows progress and asks its questions between steps, with no session open.
//
// A step stands alone: between two steps any other thread (the monitoring worker, a walk's worker)
// may have used a shared link, the device ID a shared handle carries and the application's
// current-device fields. A loop therefore names the device it works on (CStepDevice) for the span of
// its work on it, and every step it runs meanwhile first makes that device current again inside its
// own session and addresses its link (CAppConnection::ReaddressDevice). The loop's code between
// steps decides from that device's record, never from the current-device fields.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QString;

class CDeviceRecord;

// The device of a loop, on the thread that runs the loop, from construction to destruction; scopes
// nest (the innermost counts).
class CStepDevice {
  public:
    explicit CStepDevice(uint32_t deviceId);
    ~CStepDevice();
    CStepDevice(const CStepDevice&) = delete;
    CStepDevice& operator=(const CStepDevice&) = delete;

    // The device ID of the innermost scope of the calling thread, 0 when there is none.
    static uint32_t Current();
    // Its record in g_DeviceMap, or null.
    static CDeviceRecord* Record();

  private:
    uint32_t m_deviceId;
    CStepDevice* m_outer;
};

void RunDeviceStep(const std::function<void()>& step);

// Inside a step: what addressing the loop's device gave at the step's start (ReaddressDevice: 97
// when it is ready, else the code of the connect that failed); 97 when the loop names no device.
int StepDeviceReached();

template <class Step> auto RunDeviceStepFor(Step&& step) -> decltype(step()) {
    std::optional<decltype(step())> result;
    RunDeviceStep([&] { result.emplace(step()); });
    return std::move(*result);
}

// A connect step: the step of a selection's connect (or of a dialog's first read of its device), which
// the user does not wait for. It runs as a step does, but the windows behind it take input meanwhile:
// the user may select another device (which overtakes it) or open a menu; only a close request is
// refused, and acted on once the step has ended. A command chosen meanwhile waits for it
// (RunOnceConnected). Over a modal box or dialog it is a step as any other.
void RunConnectStep(const std::function<void()>& step);
// Whether a connect step runs now.
bool ConnectStepRunning();
// Where the user chose a command: true when it may run now (the caller runs it); chosen while a
// connect step runs beneath it, false, and `command` runs once that step and whatever else was under
// way (the selection that ran it, a command, a box) have ended, from the window's event loop.
bool RunOnceConnected(std::function<void()> command);
// Whether a command of the user's (CCommandInProgress) is held now.
bool UserCommandHeld();

// Waits until `done` holds (asked every few milliseconds on the calling thread) or the time has
// passed, serving the window meanwhile as a step does (painting, timers, the progress pop-up's input;
// the windows behind refuse input, and it counts as a step running) but holding no session: for a
// loop whose device work runs on workers with links of their own (the relay workers of a user send),
// which takes no device session. Elsewhere (a worker, no event loop) it only waits. Whether `done`
// held.
bool WaitServingWindow(const std::function<bool()>& done, int milliseconds);

// Runs database work on a worker, the main and local databases' connections lent to it meanwhile
// (dbutil::ConnectionLend): a commit's flush to disk, or a commit that waits for another connection's
// reader to let go, holds the worker and not the window. Work that ends within quietMs (by default a
// step loop's wait, 10 ms) is waited for without serving the window; longer work is waited for as
// WaitServingWindow serves it, calling whileServed (if given) at each look and once more at the end.
// Elsewhere (a worker, no event loop) the work runs here. An exception of the work is thrown again
// here.
void RunDatabaseWorkOffWindowThread(const std::function<void()>& work, int quietMs = 10,
                                    const std::function<void()>& whileServed = {});

// The link's current device remembered (SaveCurrentDevice), and the remembered device made current
// and connected again (RestoreSavedDevice), each in a device step of its own: outside a session a
// worker may have another device current.
void SaveDeviceInStep();
void RestoreDeviceInStep();

// Connects the device in a step of its own. The step asks nothing (no step on a worker ever asks:
// the template-format and encryption checks are only read there); a device that answered but owes
// those checks is connected again here, in a session, where its questions may be asked. The step
// connects: it does not address the loop's device first.
int ConnectDeviceInStep(CDeviceRecord* record);

// "장치[ID:n]에 연결하지 못했습니다: <reason>": what the user is told of a connect that failed with
// `result`, the reason in the words of the device's protocol family (its record's nProtocol).
QString ConnectFailureText(uint32_t deviceId, int family, int result);

// Whether a step runs on a worker now while the window thread waits for it.
bool DeviceStepRunning();

// What the user-interface layer tells the steps about its windows (InstallStepWindows of core/ui
// fills it; the program's wiring calls that). Without it every object refuses input during a step,
// a refused close is dropped, and no box counts as open.
struct StepWindowHooks {
    // The windows shown now.
    std::function<std::vector<QObject*>()> shownWindows;
    // The window that an object (a widget, a window, a shortcut or action of one) belongs to; null
    // for an object of none.
    std::function<QObject*(QObject*)> windowOf;
    // Asks an object that refused a close request during a step to close again.
    std::function<void(QObject*)> closeAgain;
    // Whether a modal box or dialog is open.
    std::function<bool()> modalOpen;
};
StepWindowHooks& StepWindows();

// A window that takes input while a step runs although it was up when the step began: the progress
// pop-up, whose cancel button ends the loop between two of its steps.
void LetInputThroughDuringSteps(QObject* window);

// A command of the user's from its start to its end, its questions, dialogs and device steps included
// (the frame's menu commands, pane tasks and device-tree commands, and the device walks hold one).
// A command that serves the window's events from a loop of its own while it works (a device walk)
// says so: what the user starts from those events runs inside it.
class CCommandInProgress {
  public:
    enum Serving { Plain, ServesEvents };
    explicit CCommandInProgress(Serving serving = Plain);
    ~CCommandInProgress();
    CCommandInProgress(const CCommandInProgress&) = delete;
    CCommandInProgress& operator=(const CCommandInProgress&) = delete;

  private:
    bool m_servesEvents;
};

// Whether a command is in progress: one held, a device step running, or a modal box or dialog open.
// What starts a device operation by itself (the log schedule's timer) waits while one is, since its
// own device calls would land between two steps of that command and move the device it works on.
bool CommandInProgress();

// Whether the calling code runs inside another command: a device step or a command that serves the
// window's events (a device walk) is under way, or, on the window's thread, a modal box or dialog is
// open. The user's own command (the pane change that starts monitoring, the USB-memory refresh)
// holds its flag too, so CommandInProgress() would always be true there; this asks only for a
// command beneath it.
bool InsideAnotherCommand();

// Runs the work now when no other command is under way (InsideAnotherCommand() false), else on the
// window's thread once none is: what starts device work by itself from inside another command's events
// (the monitoring start, the USB-memory scan) waits for that command, whose device calls it would
// otherwise land between. True when the work ran now. Without an event loop the work runs now.
bool RunWhenNoOtherCommand(std::function<void()> work);
