// The program as it ships, driven as a user would: the start-up of app/main.cpp on a fresh data
// folder, the first administrator registered and logged in through the real dialogs, then the main
// window's menus, shortcut bar and pane tasks clicked. Modal dialogs are met by a watcher that runs
// the next scripted step on them, or closes them; message boxes and file choosers go through a
// prompter that answers from a script or with the answer that changes nothing. Everything the
// program showed is kept in a trace, and every empty required hook it called in a list.
//
// PORTAVIA_E2E_SCREENSHOTS=<folder> saves a PNG of each view and dialog the run opens.
#pragma once

// Most tests name devices by their records and check their tree images.
#include "core/DeviceRecord.h"
#include "frame/DeviceTree.h"
#include "platform/Prompter.h"
#include "tests/common/SilentPeer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CMainFrame;
class CMonitoringDoor;
class QAction;
class QMenu;
class QTimer;

namespace e2e {

// Answers message boxes and choosers from queues; with nothing queued a message box gets the answer
// that changes nothing (No, Cancel, OK for a plain notice) and a chooser gets no choice. Every
// question lands in the driver's trace.
class DriverPrompter : public IPrompter {
  public:
    std::function<void(const QString& entry)> record;
    void AnswerMessage(int answer) { m_answers.push_back(answer); }
    void AnswerChooser(const QString& path) { m_paths.push_back(path); }
    bool Exhausted() const { return m_answers.empty() && m_paths.empty(); }
    QStringList messages;

    int Message(const QString& text, const QString& caption, unsigned style) override;
    bool ChooseFolder(const QString& title, const QString& startFolder, QString& folder) override;
    bool ChooseOpenFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override;
    bool ChooseSaveFile(const QString& title, const QString& start, const QString& filter,
                        QString& path) override;

  private:
    bool Choose(const QString& kind, const QString& title, QString& path);
    std::deque<int> m_answers;
    std::deque<QString> m_paths;
};

// The reported hooks, each once.
QStringList UnexpectedEmptyHooks(const QStringList& reported);

class ProgramDriver {
  public:
    ProgramDriver();
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // The start-up of app/main.cpp: the prompter, InstallProgram(), the application object's
    // start-up with the main window's creation. A fresh data folder first asks for the first
    // administrator (registered through its dialog), then the login dialog (typed and confirmed).
    // True once the main window is up and its start-up load has ended.
    bool Start(const QString& adminId = QStringLiteral("admin"),
               const QString& password = QStringLiteral("Secret-123"));
    // An earlier run of the program on the data folder, before Start: the databases made as the
    // start-up makes them with the administrator registered (portavia-admin's way), then store()
    // writes what that run kept (devices through the registry's own functions, ...), and the
    // databases are closed again. Start then meets the login dialog only.
    bool PrepareEarlierRun(const std::function<void()>& store,
                           const QString& adminId = QStringLiteral("admin"),
                           const QString& password = QStringLiteral("Secret-123"));
    // PrepareEarlierRun(store), then Start(): the program started on what an earlier run stored,
    // with the login met and the start-up load and walk ended. What most tests begin with.
    bool StartAfterEarlierRun(const std::function<void()>& store);
    // The exit through the menu (Yes to the question) and the end of main(): its exit code.
    int ExitThroughMenu();

    CMainFrame& Frame() const { return *m_window; }
    // The time since the login was accepted (its dialog and the password's check, before the main
    // window is made); -1 before.
    qint64 MsSinceLogin() const { return m_sinceLogin.isValid() ? m_sinceLogin.elapsed() : -1; }
    const QTemporaryDir& DataFolder() const { return m_dir; }
    // The settings file of the run (written before Start for settings the start-up reads).
    QString SettingsPath() const { return m_dir.filePath(QStringLiteral("Portavia.ini")); }
    DriverPrompter prompter;

    // --- Modal dialogs ---
    // The next modal dialog that opens goes to this step (queued in order); without a step the
    // watcher closes it (reject, then close). A step that returns leaves the dialog to itself.
    using ModalStep = std::function<void(QWidget* dialog)>;
    void OnNextModal(ModalStep step);
    // Waits until every queued step has run and no modal dialog is open.
    bool WaitForModalSteps(int milliseconds = 20000);
    int PendingModalSteps() const { return int(m_steps.size()); }

    // --- Steps of the scenarios ---
    // Adds the devices one search finds through "새 장치 추가": the kind's radio button ("1037"
    // Quillet, "1039" Talonis, "1041" Quillet Plus), TCP/IP on the loopback address and the port,
    // "검색", then "확인". The dialog's log goes to searchLog. False when a step failed.
    bool AddDevicesOverTcp(const QString& kindButton, uint16_t port, QString* searchLog = nullptr);
    // Adds a user through the user sheet that the users view's task 130 opens: the ID ("1117") and
    // the name ("1114") typed, then OK. False when a step failed.
    bool AddUserThroughSheet(const QString& id, const QString& name);
    // Clicks the device's node in the device pane's tree (the devices item first).
    bool ClickDeviceNode(const QString& text);

    // --- Clicks ---
    // Clicks the menu command (its action, enabled as the menu shows it); false when the menu has no
    // such command or it is disabled.
    bool ClickMenu(int commandId);
    // Clicks the shortcut-bar item ("ShortcutItem<id>") and the task "Task<id>" of the shown pane.
    bool ClickShortcut(int itemId);
    bool ClickTask(int taskId);
    // Clicks the task "Task<id>" of the shown pane through the window system (the main window's
    // QWindow), as a real click comes: modality and whatever refuses input meanwhile meet it.
    bool ClickTaskThroughWindow(int taskId);
    // Clicks the middle of a shown widget through its window's QWindow.
    static void ClickThroughWindow(QWidget* widget);
    // Clicks a button found by object name or text under the widget.
    static bool ClickButton(QWidget* root, const QString& nameOrText);
    // Types into a line edit found by object name (replacing its text).
    static bool Type(QWidget* root, const QString& objectName, const QString& text);
    template <typename T> static T* Find(QWidget* root, const QString& objectName) {
        return root ? root->findChild<T*>(objectName) : nullptr;
    }

    // --- What the program showed ---
    // Entries "modal:<class>:<title>", "window:<class>:<title>", "message:<text>",
    // "chooser:<kind>:<title>", "status:<text>", "view:<index>", "state:<monitoring>/<log>" (the
    // state lines of the monitoring and log panes) and "tree:reset" / "tree:changed" (the device
    // pane's tree rebuilt or a node changed) in order.
    QStringList trace;
    // The required hooks called empty, in order.
    QStringList emptyHooks;
    // Hides the status pop-ups, so that the next click's pop-up is seen even with the same text.
    void ForgetStatus();
    // Runs the event loop until the condition holds (false after the time).
    static bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);
    // Runs the event loop for a while.
    static void Pump(int milliseconds);
    // Saves the widget as <n>-<name>.png into PORTAVIA_E2E_SCREENSHOTS (nothing when unset).
    void Screenshot(QWidget* widget, const QString& name);

  private:
    void Watch();
    // Notes the status pop-up's text when it changed (an empty text while it is hidden).
    void NoteStatus(bool hidden = false);
    void Record(const QString& entry);

    QTemporaryDir m_dir;
    std::unique_ptr<CMainFrame> m_window;
    QTimer* m_watcher = nullptr;
    std::deque<ModalStep> m_steps;
    std::vector<QPointer<QWidget>> m_shown;
    QString m_lastStates;
    QString m_lastStatus;
    QPointer<QObject> m_statusFilter; // on the status pop-up: each text is noted as it is painted
    int m_lastView = 0;
    QString m_shotFolder;
    int m_shots = 0;
    bool m_inStep = false;
    bool m_started = false;
    QElapsedTimer m_sinceLogin;
    bool m_registered = false; // an earlier run registered the administrator
};

// Stores a device on a loopback TCP port as the add-device dialog stores it, with the state image
// it had when the earlier run ended (for the store step of PrepareEarlierRun), under `name` when one
// is given (for a tree clicked by name). False when the row was not written.
bool StoreLoopbackDevice(uint32_t id, int family, int type, uint16_t port, int image,
                         const QString& name = QString());
// Terminals that are switched on but never answer: a silent peer for each ID, which Store() stores as
// a terminal the earlier run left connected (for the store step of PrepareEarlierRun). Made with
// SilentPeer::Power::Off, they refuse every link until SwitchOn(): terminals the start-up walk finds
// unreachable at once, for a test that meets their silence only after the start.
class SilentTerminals {
  public:
    explicit SilentTerminals(std::vector<uint32_t> ids, SilentPeer::Power power = SilentPeer::Power::On);
    bool Store() const;
    void SwitchOn() const;
    const std::vector<uint32_t>& Ids() const { return m_ids; }

  private:
    std::vector<uint32_t> m_ids;
    std::vector<std::unique_ptr<SilentPeer>> m_peers;
};
// The main window once it is shown, else null.
CMainFrame* ShownMainWindow();

// The device's own node in the device pane's tree (not its connection's), or null.
const CTreeNode* DeviceNode(CMainFrame& frame, uint32_t id);
// Clicks the node in the device pane's tree, as ProgramDriver::ClickDeviceNode does, for stored
// devices that have no names to tell them apart by; false when the tree does not show it.
bool ClickNode(CMainFrame& frame, const CTreeNode* node);
bool ClickNode(CMainFrame& frame, uint32_t id);
// Clicks the device's row of the device pane's tree through the window system, as a user's click
// arrives (the main window's QWindow, at the row's place in it); returns once the click has been
// delivered, without waiting for what it starts. False when the tree does not show the device.
bool ClickNodeThroughWindow(CMainFrame& frame, uint32_t id);
// "장치[ID:%u]에 연결하지 못했습니다": how the line that names a failed connect to the device starts.
QString NotConnectedText(uint32_t id);

// The "구역 삭제" action of the zone tree's menu on its last zone, and in `menu` the menu it belongs
// to (for the caller to delete); null when there is no zone or no such action.
QAction* ZoneDeleteAction(CMainFrame& frame, QMenu** menu);

// Opens the page of a device's view: the device's node clicked in the device pane, the window then
// showing the view `view`, and in it the tab that holds the view's first widget of the page's class
// chosen. The page once it shows, or null (with a warning that names the step that failed).
QWidget* OpenDevicePage(ProgramDriver& driver, uint32_t id, int view, const QMetaObject& page);
template <typename Page> Page* OpenDevicePage(ProgramDriver& driver, uint32_t id, int view) {
    return qobject_cast<Page*>(OpenDevicePage(driver, id, view, Page::staticMetaObject));
}

// The monitoring view's 출입문 page shown (through its shortcut) once it lists `doors` doors; null, with
// a warning, when it does not.
CMonitoringDoor* OpenDoorPage(ProgramDriver& driver, int doors);

// IDs first, first + 1, ... (count of them).
std::vector<uint32_t> IdsFrom(uint32_t first, uint32_t count);
// The device count "(k/n" of a progress text or a walk's last line: k and n, or {-1, -1}.
std::pair<int, int> ProgressCount(const QString& text);

// How long a command of the window took, and the longest the window's thread stood still meanwhile.
struct Measured {
    qint64 ms = -1;
    qint64 gapMs = -1;
};
// Runs a command on the window's thread with the pause watch on; onTick runs on each of its ticks.
Measured MeasureOnWindowThread(const std::function<void()>& command,
                               const std::function<void()>& onTick = {});

} // namespace e2e
