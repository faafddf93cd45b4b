// The transfer of the PC's users to many devices at once (send the checked users, or bring devices
// into line with the PC list) and the deletion of the checked users from devices. Devices reached
// through the server program are served by relay workers, each with its own server connection, all
// at once (up to 256, the next starting as soon as one ends), while the window goes on; directly
// reachable devices then one after the other, their device calls in steps off the user-interface
// thread and their questions on it between the steps. The progress pop-up's cancel starts no further
// relay worker and connects no further direct device. Once a direct terminal on a TCP link of its own
// did not answer its connect, the later ones are asked at once whether they answer, and those that do
// not are not waited for again (core/app/SilentDevices.h).
// Every selected device ends with at least one result line.
#pragma once

#include "users/UserTransfer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class CCancellableWalk;
class CDeviceRecord;

// Shared with the relay workers of one run. The mode copies are written before any worker starts and
// only read by them; the done counters are the one value the workers write.
extern int g_TransferOverwrite;
extern int g_TransferSyncMode;
extern std::atomic<int> g_TransferDoneCount;
extern int g_TransferStartedWork;
extern std::atomic<int> g_DeleteDoneCount;
extern int g_DeleteStartedWork;
// Set on the window's thread once the progress pop-up has cancelled the run; the relay workers read
// it where they would try a device that failed again (they try it no more).
extern std::atomic<bool> g_RelayCancelled;

// Most relay workers at a time (unless SetRelayParallel says otherwise).
constexpr int kRelayMostAtOnce = 256;
// A relay worker given a device of a type it does not serve.
constexpr int kRelayNotServed = 1;

// One line of the result dialog: the device, the user it is about (0: the device as a whole) and the
// message's string id.
struct TransferResult {
    uint32_t deviceId = 0;
    uint32_t userId = 0;
    int stringId = 0;
};

// What a relay worker is given: a copy of what it needs of the device and the run, so that it reads
// no device record or cache while it runs.
struct RelayDevice {
    uint32_t deviceId = 0;
    int deviceType = -1;
    int family = 0;
    int linkType = -1;
    int recordFirmware = 0;   // the device record's, thousandths
    int terminalFirmware = 0; // the cached system information's, or the record's
    bool syncMode = false;
    bool overwrite = false;
    QString serverAddress;
    int serverPort = 0;
};

class CUserSendEngine : public CUserTransfer {
  public:
    // Result lines of the run, in the order they were added (relay devices first).
    std::vector<TransferResult> m_results;
    void AddTransferResult(uint32_t deviceId, uint32_t userId, int stringId);
    // The dialog text of the lines: one line per result, with the user's ID when it is about one.
    QString TransferResultText() const;
    // The last line of a send or deletion that the progress pop-up cancelled (empty for one that was
    // not): how many of the chosen devices it went through, counted as its progress counts them, and
    // how many took the users (or lost them).
    QString m_cancelledLine;

    // Shows the result text (the widgets set it; unset: nothing is shown).
    std::function<void(const QString& text)> showTransferResult;
    // The device choice of the deletion, with its warning: true on OK (unset: cancelled).
    std::function<bool()> runDeleteDeviceSelect;
    // Sends a user's private information to the current terminal (unset: the user list's).
    std::function<int(CUserData*)> sendPrivateInfo;

    // One transfer over the selected devices, in the mode of m_bSendChecked / m_bSyncAll.
    void SendUsersToDevices();
    // The deletion of the checked users from the devices the administrator chooses.
    void DeleteCheckedUsersFromDevices();

    // The relay workers' procedures: 0, the SDK code of the failure, kRelayNotServed, or (deletion)
    // 2219 when a user could not be deleted after five tries.
    static int SendUsersThroughServer(const RelayDevice& device);
    static int DeleteUsersThread(const RelayDevice& device);
    // How many relay workers run at once; 0 (the default): kRelayMostAtOnce.
    static void SetRelayParallel(int atOnce);

  private:
    RelayDevice MakeRelayDevice(const CDeviceRecord& record) const;
    // Runs a worker per device, at most kRelayMostAtOnce at a time, the next starting as soon as
    // one ends; the window is served meanwhile, onPass is called after each pass of at most 100 ms
    // and onDone for each finished worker in device order. Once the walk is cancelled no further
    // worker starts; those under way end their devices. The number of devices whose workers ran
    // (always the first ones).
    size_t RunRelayPool(const std::vector<RelayDevice>& devices, int (*work)(const RelayDevice&),
                        const CCancellableWalk& cancellable, const std::function<void()>& onPass,
                        const std::function<void(const RelayDevice&, int)>& onDone);
    // The cancelled last line of a run that left devices: its name, the devices done of those
    // chosen and those that ended with the given line.
    void SetCancelledLine(int nameId, int done, int total, int doneLineId);
    // The devices of a run worked through and chosen, as its progress and its last line count them.
    int m_devicesDone = 0;
    int m_devicesChosen = 0;
    // A progress text that names the device and counts the devices ("...%u... (%s/%s)").
    QString DeviceCountText(int stringId, uint32_t deviceId) const;
    // The direct families; each adds its device's lines.
    void ServeQLPlus(CDeviceRecord& record);
    void ServeTalonis(CDeviceRecord& record);
    void ServeReader(CDeviceRecord& record);
    // Lines for the failures the administrator chose to ignore on the device; true when there were any.
    bool AddIgnoredResults(uint32_t deviceId);
    void ShowDeviceProgress(const QString& text, int index);
    int SendPrivateInfoOf(CUserData* user);
};

// The engine of the program's user pane.
CUserSendEngine& UserSendEngine();
