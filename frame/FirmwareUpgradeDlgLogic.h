// What the firmware-upgrade dialog does, without its widgets: the file choice, the upgrade of a
// terminal or Quillet Plus reader on the user-interface thread, and the module reader's upgrade by
// the dialog's worker with packet progress.
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The dialog's side; every call comes on the user-interface thread.
class IFirmwareUpgradeView {
  public:
    virtual ~IFirmwareUpgradeView() = default;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // Buttons 271 (choose), 1 (upgrade) and 2 (close).
    virtual void SetButtons(bool choose, bool upgrade, bool close) = 0;
    virtual void SetWaitCursor(bool on) = 0;
    // Closes the dialog after the pause (a timer; the thread goes on serving events meanwhile).
    virtual void CloseAfter(int milliseconds) = 0;
};

class CFirmwareUpgradeLogic {
  public:
    // post runs a function later on the user-interface thread (dropped once the dialog is gone).
    using Post = std::function<void(std::function<void()>)>;

    CFirmwareUpgradeLogic(IFirmwareUpgradeView& view, Post post);
    // Ends the worker (it finishes an upgrade it is in first) and unregisters the callback.
    ~CFirmwareUpgradeLogic();
    CFirmwareUpgradeLogic(const CFirmwareUpgradeLogic&) = delete;
    CFirmwareUpgradeLogic& operator=(const CFirmwareUpgradeLogic&) = delete;

    // Starts the worker and resets the dialog.
    void Open();
    // The outcome of the file chooser: a path, or an empty one for Cancel.
    void ChooseFile(const QString& path);
    // Button 1.
    void Upgrade();
    // Whether a close request is served: not while the buttons are disabled.
    bool CanClose() const { return m_buttonsEnabled; }

    bool FileChosen() const { return m_fileChosen; }
    const QString& FilePath() const { return m_path; }
    bool WorkerBusy() const;

    // The text of a progress step: "Written %d/%d data packets", or "Waiting for reply" after the last.
    static QString ProgressText(int index, int count);
    static int ProgressPercent(int index, int count);
    // The status text of a terminal or Quillet Plus upgrade of the device that failed with rc: for a
    // refusal by the device (its reply code) that the device refused, with the code; for a device
    // that could not be reached (no link to it) that, naming the device; else the code's text.
    static QString TerminalFailureText(int rc, bool connected, uint32_t deviceId);

  private:
    void SetButtons(bool choose, bool upgrade, bool close);
    void UpgradeTerminal(bool terminal);
    void WorkerLoop();
    // The module reader's upgrade on the worker thread.
    void RunModuleUpgrade();
    static void OnDataPacket(int index, int count);

    IFirmwareUpgradeView& m_view;
    Post m_post;
    QString m_path;
    bool m_fileChosen = false;
    bool m_buttonsEnabled = true;
    // Whether the progress of an upgrade is shown: not once a terminal's outcome is (the user
    // interface thread's alone).
    bool m_progressWanted = true;

    std::thread m_worker;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    int m_pending = 0;     // the semaphore: 0 or 1
    bool m_ending = false; // the dialog ends: the worker stops
    bool m_busy = false;
    QString m_workerPath;
};
