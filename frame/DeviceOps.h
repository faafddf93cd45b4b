// Commands that act on devices themselves: their clocks, restart, factory settings, log deletion,
// the doors of the access controllers and the authorisation of terminals on the server program.
//
// The device pane's menus call these with the devices they mean (device IDs, in the tree's or the
// map's order); most act on the current device of the connection manager, which the pane's right
// click has already connected. Called on the user-interface thread, a command names the device it
// works on (CStepDevice) and runs its device calls in device steps, under the wait cursor: the window
// goes on painting while the device answers, and a device that does not answer ends with the
// command's failure text once its time-out has passed. Its questions and boxes come between steps.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CDeviceRecord;

// What the commands ask of the device pane, the main window and dialogs of other work. A hook that
// nobody installed does nothing.
struct CDeviceOpsHooks {
    // The device pane: its reload of the registry (CDevicePaneLogic::ReloadAndWalk: every device
    // asked once, in the status walk with its progress and cancel; without a pane only the registry
    // is reloaded), and the reaction to the selected node as a click would (connect, state image,
    // view).
    std::function<void()> reloadAndWalk;
    std::function<void()> reactToSelection;
    // The wait cursor on or off.
    std::function<void(bool on)> waitCursor;
    // The main window's reload of everything (its server reconnection).
    std::function<void()> reloadAll;
    // The network dialog of a Quillet Plus reader, run modally for (LAN UDP handle, device ID,
    // address in network byte order); its result. While nobody installs it, the commands that open
    // it stay disabled.
    std::function<int(int udpHandle, uint32_t deviceId, uint32_t address)> editReaderNetwork;
};
CDeviceOpsHooks& DeviceOpsHooks();

// The wait cursor (the hook's) from construction to destruction, while a command waits for a device;
// nothing on a thread other than the window's.
class CDeviceOpsWaitCursor {
  public:
    CDeviceOpsWaitCursor();
    ~CDeviceOpsWaitCursor();
    CDeviceOpsWaitCursor(const CDeviceOpsWaitCursor&) = delete;
    CDeviceOpsWaitCursor& operator=(const CDeviceOpsWaitCursor&) = delete;

  private:
    static void Set(bool on);
    bool m_shown;
};

// Status pop-up time of the commands' messages.
constexpr int kDeviceOpsMessageMs = 2000;

// Sets the current device's clock to the present time, or to when (seconds since 1970) when
// useGiven is not 0. 1 on success; 0 on failure, which the status pop-up shows.
int SetDeviceTime(int64_t when, int useGiven);
// The same without the failure message, for callers that report failures their own way (the device
// pane tries twice before it says so).
int SetCurrentDeviceClock(int64_t when, int useGiven);
// Reads the current device's clock (the device's own seconds) into out. 1, or 0 (shown).
int GetDeviceTime(int64_t* out);

// What became of one device of a time-setting walk.
struct CTimeSetResult {
    // NotReached: the time set was cancelled before the device was asked.
    enum Outcome { Set, NotConnected, NotSet, NotReached };
    uint32_t deviceId = 0;
    Outcome outcome = Set;
    int connectResult = 0; // what ConnectDevice gave
};

// Sets the clock of every listed device, in the order given (the pane lists a subtree depth first,
// children before their parent; IDs without a record are passed over). The progress pop-up counts
// the devices done of those listed with a record and offers its cancel (CCancellableWalk): the
// devices not asked by then are left alone (NotReached), and those being asked end with their
// reply or time-out. When some device reached could not be connected or set, a message box lists
// each of them at the end. One result per listed device with a record.
// `run`, when given, is told of each device whose state its record holds anew (reached or not), as
// soon as it is known, and learns whether the user cancelled.
struct CTimeSetRun {
    std::function<void(uint32_t deviceId)> deviceStateChanged;
    bool cancelled = false;
};
std::vector<CTimeSetResult> SetTimeOfSubtree(const std::vector<uint32_t>& deviceIds,
                                             CTimeSetRun* run = nullptr);
// The list that message box shows; empty when every device was set.
QString TimeSetFailureReport(const std::vector<CTimeSetResult>& results);
// Menu command "시간 설정": SetTimeOfSubtree, then the pop-ups are hidden and the status bar says how
// it ended (TimeSetOutcome).
void SetTimeOfSelected(const std::vector<uint32_t>& deviceIds,
                       const std::function<void(uint32_t deviceId)>& deviceStateChanged = {});
// The status-bar line of a time setting: one device set, or the device and why not; for several
// devices how many of them were set; for a cancelled one that it was cancelled, how many devices it
// did of how many (as its progress counted them) and how many of them were set; so also when the
// user cancelled after every device had been asked (`cancelled`).
QString TimeSetOutcome(const std::vector<CTimeSetResult>& results, bool cancelled = false);

// Restarts the current device after asking; 1 when it restarted. A terminal's or Quillet Plus
// reader's SDK handle is closed afterwards, so the next selection connects it again.
int RestartDevice();
// Restores the factory settings of the current Quillet Plus reader after asking; 1 on success.
int FactoryDefaultDevice();
// Deletes every log of the current device after asking (manage right 64 only); 1 on success.
int DeleteAllLogs();
// Opens the network dialog of the current Quillet Plus reader; the dialog's result, 0 without one.
int EditReaderNetwork();
// Opens (1) or locks (0) every door of every access controller; 0 when no controller is known.
int SetAllDoors(int open);
// Authorises or withdraws a terminal on the server program; 1 when the server accepted.
int AuthoriseOnServer(uint32_t deviceId);
int DeauthoriseOnServer(uint32_t deviceId);
// Reconnects to the server program: the main window's reload.
void ReloadAll();

// Menu states.
bool CanRestartDevice(); // a connected device that is not a controller (also 장치 초기화, 모든 로그 삭제)
bool CanAuthoriseOnServer(const CDeviceRecord* r);   // state 20: not authorised on the server
bool CanDeauthoriseOnServer(const CDeviceRecord* r); // state 19: authorised and connected
bool CanEditReaderNetwork();                         // the network dialog exists
