/*
 * Runs the real application in-process and plays its user. A 10 ms timer calls Watch(), which
 * notes what the window and its dialogs show and hands each newly met modal dialog to the next
 * queued step, or marks it to be closed. Scenario methods therefore queue their step first, then
 * click what opens the dialog, then wait for the queue to empty. Everything runs on the one GUI
 * thread, so waiting means running the event loop. The free functions below the driver store
 * devices, find and click tree nodes, open pages and time commands.
 */
#include "ProgramDriver.h"

#include "core/app/AppDialogs.h"

#include "app/ProgramSetup.h"
#include "core/DeviceRecord.h"
#include "core/app/AdminRights.h"
#include "core/app/AdminTool.h"
#include "core/app/AppHooks.h"
#include "core/app/PortaviaApp.h"
#include "core/StringTable.h"
#include "frame/DeviceRegistry.h"
#include "frame/FrameIds.h"
#include "frame/ZoneCommands.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/Panes.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/FrameView.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "platform/RequiredHooks.h"
#include "platform/SettingsFile.h"
#include "tests/common/LoopGapWatch.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>

namespace e2e {

namespace {

// Dynamic property that Watch() sets on a dialog it has met and clears once the dialog is hidden,
// so one showing gives one trace entry and takes at most one step.
const char kSeen[] = "e2eSeen";

QString Describe(QWidget* widget) {
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                       widget->windowTitle());
}

} // namespace

// Keeps the order of first appearance: a, b, a gives a, b.
QStringList UnexpectedEmptyHooks(const QStringList& reported) {
    QStringList out;
    for (const QString& name : reported) {
        if (!out.contains(name)) {
            out << name;
        }
    }
    return out;
}

// --- DriverPrompter ---

int DriverPrompter::Message(const QString& text, const QString& caption, unsigned style) {
    Q_UNUSED(caption);
    messages << text;
    if (record) {
        record(QStringLiteral("message:") + text);
    }
    // A scripted answer wins whatever buttons the box has; it is not checked against the style, so
    // a test must queue answers in the order the boxes appear.
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // The mask drops the icon and default-button bits and leaves the button set. OK/Cancel,
    // Yes/No/Cancel and Retry/Cancel all fall to the default and get Cancel.
    switch (style & MB_BUTTONMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDCANCEL;
    }
}

// The three choosers share this one queue of paths, so answers are used up in the order the
// choosers open, whatever their kind.
bool DriverPrompter::Choose(const QString& kind, const QString& title, QString& path) {
    if (record) {
        record(QStringLiteral("chooser:%1:%2").arg(kind, title));
    }
    // With nothing queued the caller's path is left as it was.
    if (m_paths.empty()) {
        return false;
    }
    path = m_paths.front();
    m_paths.pop_front();
    // A queued empty path plays a cancelled chooser: it uses up its place in the queue and returns
    // false, though the path has then been overwritten with the empty one.
    return !path.isEmpty();
}

bool DriverPrompter::ChooseFolder(const QString& title, const QString&, QString& folder) {
    return Choose(QStringLiteral("folder"), title, folder);
}

bool DriverPrompter::ChooseOpenFile(const QString& title, const QString&, const QString&, QString& path) {
    return Choose(QStringLiteral("open"), title, path);
}

bool DriverPrompter::ChooseSaveFile(const QString& title, const QString&, const QString&, QString& path) {
    return Choose(QStringLiteral("save"), title, path);
}

// --- ProgramDriver ---

ProgramDriver::ProgramDriver() {
    m_shotFolder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (!m_shotFolder.isEmpty()) {
        QDir().mkpath(m_shotFolder);
    }
    // The prompter and the hook sink below hold this object's address, which is why the driver
    // cannot be copied and why the destructor unhooks both.
    prompter.record = [this](const QString& entry) { Record(entry); };
    SetEmptyHookSink([this](const QString& name) { emptyHooks << name; });
    // Has no parent, so the destructor deletes it. It is also the context object of the tree
    // connections made in Start(), which end with it.
    m_watcher = new QTimer;
    m_watcher->setInterval(10);
    QObject::connect(m_watcher, &QTimer::timeout, [this] { Watch(); });
    m_watcher->start();
}

ProgramDriver::~ProgramDriver() {
    // Dropped before the window closes, so that a dialog met during the teardown is closed by the
    // watcher and not given a step left over from the test.
    m_steps.clear();
    if (m_window) {
        m_window->m_bClosing = 1; // closes without asking
        m_window->close();
        // The hook holds a plain pointer to the window and must be gone before the window is
        // destroyed.
        AppFrameHooks().raiseMainWindow = nullptr;
        m_window.reset();
    }
    // ExitThroughMenu() clears this flag when it has ended the program itself, so ExitInstance()
    // does not run a second time here.
    if (m_started) {
        theApp.ExitInstance();
    }
    // Ends the calls to Watch(), which uses members of this object. The prompter below is a member
    // too and is taken out before it is destroyed.
    delete m_watcher;
    SetPrompter(nullptr);
    SetEmptyHookSink(nullptr);
    SetSettingsFilePath(QString());
    qunsetenv("PORTAVIA_HOME");
}

bool ProgramDriver::PrepareEarlierRun(const std::function<void()>& store, const QString& adminId,
                                      const QString& password) {
    // Must come before Start(). An invalid folder means the temporary directory could not be made.
    if (!m_dir.isValid() || m_started) {
        return false;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Venmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Portavia"));
    qputenv("PORTAVIA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    SetSettingsFilePath(SettingsPath());
    QString error;
    if (AddMasterAdministrator(adminId, password, &error) != 0) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    if (store) {
        // What the earlier run kept was made by its master administrator, with every right.
        theApp.m_nViewAuthority = kAllRights;
        theApp.m_nManageAuthority = kAllRights;
        store();
        // The rights are taken back, so the coming Start() begins without them and has to get them
        // through its login.
        theApp.m_nViewAuthority = 0;
        theApp.m_nManageAuthority = 0;
    }
    theApp.ExitInstance();
    // Tells Start() not to queue the registration step. Left queued, that step would be run on the
    // login dialog, the first one to open.
    m_registered = true;
    return true;
}

bool ProgramDriver::Start(const QString& adminId, const QString& password) {
    // The application object and the installed hooks are the process's: one start per process
    // (CTest runs each test in a process of its own).
    static bool startedBefore = false;
    // A static flag, not a member: a second driver in the same process is refused as well.
    if (!m_dir.isValid() || startedBefore) {
        qWarning("the program starts once per process: run one test at a time");
        return false;
    }
    startedBefore = true;
    // As app/main.cpp, with the data folder and the settings file of this run.
    QCoreApplication::setOrganizationName(QStringLiteral("Venmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Portavia"));
    qputenv("PORTAVIA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    SetSettingsFilePath(SettingsPath());
    // Set before the program is installed and started, so that message boxes raised during the
    // start-up already reach the script.
    SetPrompter(&prompter);
    InstallProgram();
    // The login (its dialog and the password's check) noted once it has been accepted.
    AppDialogs().login = [this, login = AppDialogs().login] {
        // The handler in place was copied into the capture before the assignment replaced it, so
        // this calls the former handler and not itself.
        const int result = login ? login() : IDCANCEL;
        // The clock starts at the first accepted login only; a later accepted one does not move
        // it.
        if (result == IDOK && !m_sinceLogin.isValid()) {
            m_sinceLogin.start();
        }
        return result;
    };

    AppFrameHooks().createMainWindow = [this] {
        // The driver owns the window. The raise hook below gets a plain pointer to it, so the code
        // that resets m_window clears that hook first.
        m_window = std::make_unique<CMainFrame>(CMainFrame::Start::InStages);
        CMainFrame* shown = m_window.get();
        AppFrameHooks().raiseMainWindow = [shown] {
            shown->raise();
            shown->activateWindow();
            return true;
        };
        return true;
    };

    // A fresh data folder: the registration of the first administrator, then the login.
    if (!m_registered) {
        // Steps go to dialogs strictly in the order they open. On a fresh folder registration
        // comes first and login second, so the two must be queued in that order.
        OnNextModal([adminId, password](QWidget* dialog) {
            Type(dialog, QStringLiteral("1373"), adminId);
            Type(dialog, QStringLiteral("1285"), password);
            // The registration dialog has two password fields, and both get the same text.
            Type(dialog, QStringLiteral("1374"), password);
            ClickButton(dialog, QStringLiteral("1"));
        });
    }
    OnNextModal([adminId, password](QWidget* dialog) {
        Type(dialog, QStringLiteral("1156"), adminId);
        Type(dialog, QStringLiteral("1157"), password);
        ClickButton(dialog, QStringLiteral("1"));
    });
    // Set before InitInstance(), so that the destructor calls ExitInstance() even when the start
    // fails halfway.
    m_started = true;
    // The queued steps are used up in here: the watcher's timer keeps firing in the event loop
    // that a modal dialog runs. A null window means the creation hook was never reached.
    if (!theApp.InitInstance(QStringList()) || !m_window) {
        return false;
    }
    // The start-up load runs inside the window's creation, its device walk once the window shows.
    if (!WaitUntil([this] { return m_window->m_bReady == 1 && m_window->StartupLoadDone(); }, 30000) ||
        !m_steps.empty()) {
        // A step still queued means an expected registration or login dialog never opened. That
        // fails the start, since the step would otherwise hit the test's first dialog.
        return false;
    }
    // The device tree's rebuilds and changed nodes.
    QAbstractItemModel* tree = m_window->DevicePane()->DeviceTreeView()->model();
    // Connected only now, after the start-up load, so tree resets and changes during the start
    // leave no entries in the trace.
    QObject::connect(tree, &QAbstractItemModel::modelReset, m_watcher,
                     [this] { Record(QStringLiteral("tree:reset")); });
    // A run of changes with nothing else noted in between gives one entry: three changes, a status
    // text, then one change are kept as tree:changed, status, tree:changed.
    QObject::connect(tree, &QAbstractItemModel::dataChanged, m_watcher, [this] {
        if (trace.isEmpty() || trace.back() != QStringLiteral("tree:changed")) {
            Record(QStringLiteral("tree:changed"));
        }
    });
    return true;
}

bool ProgramDriver::StartAfterEarlierRun(const std::function<void()>& store) {
    // Start() is not tried when the preparation failed.
    return PrepareEarlierRun(store) && Start();
}

int ProgramDriver::ExitThroughMenu() {
    // Queued behind answers the test has not used yet; one of those would be given to the exit
    // question instead.
    prompter.AnswerMessage(IDYES);
    if (!ClickMenu(ID_APP_EXIT) || !WaitUntil([this] { return !m_window->isVisible(); })) {
        return -1;
    }
    // Same order as in the destructor: hook cleared, window destroyed, then ExitInstance(). With
    // the flag cleared the destructor skips both parts. After a failed exit (-1) nothing has been
    // torn down, and the destructor does it all.
    AppFrameHooks().raiseMainWindow = nullptr;
    m_window.reset();
    m_started = false;
    return theApp.ExitInstance();
}

void ProgramDriver::OnNextModal(ModalStep step) {
    m_steps.push_back(std::move(step));
}

bool ProgramDriver::WaitForModalSteps(int milliseconds) {
    // Both halves are needed. Watch() takes a step off the queue before it runs, so an empty queue
    // alone can mean a step is still working on its open dialog.
    return WaitUntil([this] { return m_steps.empty() && !QApplication::activeModalWidget(); }, milliseconds);
}

bool ProgramDriver::AddUserThroughSheet(const QString& id, const QString& name) {
    if (!ClickShortcut(ID_SHORTCUT_USERS)) {
        return false;
    }
    // Shared and not a plain local, so the flag outlives this call if the sheet opens only after
    // the wait below has given up.
    const auto typed = std::make_shared<bool>(false);
    OnNextModal([typed, id, name](QWidget* sheet) {
        *typed = Type(sheet, QStringLiteral("1117"), id) && Type(sheet, QStringLiteral("1114"), name) &&
                 ClickButton(sheet, QStringLiteral("1"));
    });
    // Evaluated from left to right: the result of the typing is read only after the step has had
    // its chance to run.
    return ClickTask(130) && WaitForModalSteps() && *typed;
}

bool ProgramDriver::AddDevicesOverTcp(const QString& kindButton, uint16_t port, QString* searchLog) {
    if (!ClickShortcut(ID_SHORTCUT_DEVICES)) {
        return false;
    }
    bool found = false;
    OnNextModal([this, kindButton, port, searchLog, &found](QWidget* dialog) {
        ClickButton(dialog, kindButton);
        ClickButton(dialog, QStringLiteral("1236")); // TCP/IP
        Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
        Type(dialog, QStringLiteral("1238"), QString::number(port));
        ClickButton(dialog, QStringLiteral("1234")); // 검색
        // The OK button turning enabled is taken as the sign that the search has found something.
        // The wait runs the event loop inside the step, so the dialog goes on working meanwhile.
        auto* ok = Find<QPushButton>(dialog, QStringLiteral("1"));
        found = ok && WaitUntil([ok] { return ok->isEnabled(); }, 30000);
        if (auto* log = Find<QPlainTextEdit>(dialog, QStringLiteral("1223")); log && searchLog) {
            *searchLog = log->toPlainText();
        }
        Screenshot(dialog, QStringLiteral("CAddDeviceDlg-found"));
        // Clicked even when the wait timed out. A disabled button ignores click(), so the dialog
        // then stays open and found stays false.
        if (ok) {
            ok->click();
        }
    });
    // The 40 s allowed here exceed the 30 s the step itself may spend on the search.
    return ClickTask(154) && WaitForModalSteps(40000) && found;
}

bool ProgramDriver::ClickDeviceNode(const QString& text) {
    if (!ClickShortcut(ID_SHORTCUT_DEVICES)) {
        return false;
    }
    QTreeView* view = m_window->DevicePane()->DeviceTreeView();
    // A row under a collapsed parent has no rectangle on screen, so the tree is opened before the
    // row is looked up and clicked.
    view->expandAll();
    // Searches all levels from the first row and stops at one hit. When two nodes have the same
    // text, the first is clicked; ClickNode() tells such devices apart by ID.
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
        return false;
    }
    // visualRect() is in viewport coordinates and can lie outside the visible part until the row
    // is scrolled into view.
    view->scrollTo(found.front());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found.front()).center());
    Pump(20);
    return true;
}

void ProgramDriver::ForgetStatus() {
    if (m_window) {
        m_window->HidePopups();
    }
    // Without this NoteStatus() would take the same text shown again for the old one and leave it
    // out of the trace.
    m_lastStatus.clear();
}

bool ProgramDriver::ClickMenu(int commandId) {
    // Also false once the window is gone, for example after ExitThroughMenu().
    QAction* action = m_window ? m_window->MenuAction(commandId) : nullptr;
    if (!action) {
        return false;
    }
    // The enabled states are set when the menu opens.
    for (QAction* top : m_window->menuBar()->actions()) {
        if (QMenu* menu = top->menu()) {
            emit menu->aboutToShow();
        }
    }
    if (!action->isEnabled()) {
        return false;
    }
    action->trigger();
    return true;
}

bool ProgramDriver::ClickShortcut(int itemId) {
    auto* button = Find<QAbstractButton>(m_window.get(), QStringLiteral("ShortcutItem%1").arg(itemId));
    // True says that the click was delivered to a visible button, not that the view has changed;
    // callers that depend on the view check it themselves.
    if (!button || !button->isVisible()) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool ProgramDriver::ClickTask(int taskId) {
    // More than one button may carry the same task name, so hidden and disabled ones are passed
    // over and the first usable one is clicked.
    for (auto* button : m_window->findChildren<QAbstractButton*>(QStringLiteral("Task%1").arg(taskId))) {
        if (button->isVisible() && button->isEnabled()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

bool ProgramDriver::ClickTaskThroughWindow(int taskId) {
    for (auto* button : m_window->findChildren<QAbstractButton*>(QStringLiteral("Task%1").arg(taskId))) {
        if (button->isVisible() && button->isEnabled()) {
            // Unlike ClickTask(), which sends the event straight to the button, this leaves it to
            // the window to find the widget under the point.
            ClickThroughWindow(button);
            return true;
        }
    }
    return false;
}

void ProgramDriver::ClickThroughWindow(QWidget* widget) {
    QWidget* window = widget->window();
    // The window expects its own coordinates, so the widget's middle is mapped into it. A 40x20
    // button at (100, 50) is hit near (120, 60). The window must have been shown, as it has no
    // QWindow handle before.
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

bool ProgramDriver::ClickButton(QWidget* root, const QString& nameOrText) {
    if (!root) {
        return false;
    }
    // An object name wins over a label. A button found by name need not be visible, while one
    // found by text must be.
    QAbstractButton* button = root->findChild<QAbstractButton*>(nameOrText);
    if (!button) {
        for (auto* candidate : root->findChildren<QAbstractButton*>()) {
            // The mnemonic mark is taken out of a copy of the label, so "&Close" is found as
            // "Close" and the button keeps its text.
            if (candidate->text().remove(QLatin1Char('&')) == nameOrText && candidate->isVisible()) {
                button = candidate;
                break;
            }
        }
    }
    if (!button || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

bool ProgramDriver::Type(QWidget* root, const QString& objectName, const QString& text) {
    auto* edit = Find<QLineEdit>(root, objectName);
    if (!edit) {
        return false;
    }
    edit->setFocus();
    edit->selectAll();
    // Clears the old text by a key press, as a user would, and not through setText().
    QTest::keyClick(edit, Qt::Key_Delete);
    // Key by key with the character as the event's text (Korean too, which keyClicks cannot type).
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Catches a field that refuses or cuts the input: with a maximum length of 8, "Secret-123"
    // ends as "Secret-1" and the result is false.
    return edit->text() == text;
}

bool ProgramDriver::WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds returns true at once
    // without running any events. Handlers run in the loop may open dialogs or take longer than
    // the limit, so the wait can overshoot it.
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives the processor a short rest between looks when no events are pending.
        QTest::qWait(2);
    }
    return true;
}

void ProgramDriver::Pump(int milliseconds) {
    QTest::qWait(milliseconds);
}

void ProgramDriver::Screenshot(QWidget* widget, const QString& name) {
    if (m_shotFolder.isEmpty() || !widget) {
        return;
    }
    QString file = name;
    // Each run of characters that are not letters, digits, underscores or hyphens becomes one
    // underscore: "a b/c" gives "a_b_c".
    file.replace(QRegularExpression(QStringLiteral("[^\\w\\-]+")), QStringLiteral("_"));
    // The counter goes up first and is padded to three digits, so files sort in the order taken:
    // the first could be 001-CAddDeviceDlg-found.png.
    widget->grab().save(
        QDir(m_shotFolder)
            .filePath(QStringLiteral("%1-%2.png").arg(++m_shots, 3, 10, QLatin1Char('0')).arg(file)));
}

void ProgramDriver::Record(const QString& entry) {
    trace << entry;
}

namespace {

// Calls its function when the widget it filters shows, is raised (as the status pop-up is with each
// text it is given), paints or hides (true when hidden).
class ShowFilter : public QObject {
  public:
    // The filter is a child of the pop-up it watches and is deleted with it.
    ShowFilter(QObject* parent, std::function<void(bool hidden)> seen) : QObject(parent), m_seen(std::move(seen)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::ZOrderChange || type == QEvent::Paint || type == QEvent::Hide) {
            m_seen(type == QEvent::Hide);
        }
        // False lets the event go on to the pop-up, so being watched does not change how it
        // behaves.
        return false;
    }

  private:
    std::function<void(bool)> m_seen;
};

} // namespace

// Called by the watcher at every tick and by the filter on the pop-up's own events; the comparison
// with m_lastStatus keeps the two from noting one text twice.
void ProgramDriver::NoteStatus(bool hidden) {
    CStatusPopupDlg* popup = m_window && m_window->Popups() ? m_window->Popups()->StatusPopup() : nullptr;
    if (popup == nullptr) {
        return;
    }
    // A guarded pointer: it turns null when the pop-up is destroyed with its filter, and the next
    // look then puts a filter on the new pop-up.
    if (m_statusFilter == nullptr) {
        // A pop-up that shows and goes between two looks of the watcher (a busy machine can leave
        // the window's loop without a timer for longer than a pop-up stays) is noted all the same:
        // the pop-up is raised with every text it shows.
        m_statusFilter = new ShowFilter(popup, [this](bool gone) { NoteStatus(gone); });
        popup->installEventFilter(m_statusFilter);
    }
    const QString status = !hidden && popup->isVisible() ? popup->Text() : QString();
    if (!status.isEmpty() && status != m_lastStatus) {
        Record(QStringLiteral("status:") + status);
    }
    // Stored when empty too, so hiding resets it. Text A seen twice, hidden, then shown again
    // gives two entries for A, not three and not one.
    m_lastStatus = status;
}

void ProgramDriver::Watch() {
    // A dialog that went away is met again when it opens again (sheets and pop-ups are kept).
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (!*it || !(*it)->isVisible()) {
            // The pointer is null when the dialog was deleted; there are then no marks to clear
            // and only the list entry goes.
            if (*it) {
                (*it)->setProperty(kSeen, false);
                (*it)->setProperty("e2eClose", false);
            }
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    if (m_window) {
        const QString states =
            (m_window->MonitoringPane() ? m_window->MonitoringPane()->StateText() : QString()) +
            QLatin1Char('/') + (m_window->LogPane() ? m_window->LogPane()->StateText() : QString());
        if (states != m_lastStates) {
            // The first look only sets the starting point. The text holds at least the slash, so
            // it is empty solely before that look.
            if (!m_lastStates.isEmpty()) {
                Record(QStringLiteral("state:") + states);
            }
            m_lastStates = states;
        }
        NoteStatus();
        // Nothing is noted before the window is ready. The last view starts as 0, so a program
        // that opens on view 0 gives no entry until it changes.
        if (m_window->m_bReady && m_window->CurrentView() != m_lastView) {
            m_lastView = m_window->CurrentView();
            Record(QStringLiteral("view:%1").arg(m_lastView));
            Screenshot(m_window.get(), QStringLiteral("view%1").arg(m_lastView));
        }
    }
    // Windows that are not modal (tool windows, pop-up dialogs).
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Modal windows are left to the part below, which may also run a step on them. Menus, tool
        // tips and pop-up windows come and go without being noted.
        if (window == m_window.get() || !window->isVisible() || window->isModal() ||
            window->property(kSeen).toBool() || qobject_cast<QMenu*>(window) ||
            window->windowType() == Qt::ToolTip || window->windowType() == Qt::Popup) {
            continue;
        }
        // Other top-level widgets that are not dialogs stay out of the trace.
        if (!qobject_cast<QDialog*>(window)) {
            continue;
        }
        window->setProperty(kSeen, true);
        m_shown.push_back(window);
        Record(QStringLiteral("window:") + Describe(window));
        Screenshot(window, QString::fromLatin1(window->metaObject()->className()));
    }
    // With dialogs stacked this is the active one; those beneath it are left alone until it
    // closes.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        return;
    }
    if (modal->property(kSeen).toBool()) {
        // A dialog the watcher closes may refuse while it is busy: asked again.
        if (modal->property("e2eClose").toBool()) {
            // Queued, so the dialog closes from the event loop and not inside this tick. With the
            // dialog as context object, the call is dropped if it is deleted first.
            QMetaObject::invokeMethod(
                modal,
                [modal] {
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                        dialog->reject();
                    } else {
                        modal->close();
                    }
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // Marked before its step runs. Otherwise the next tick, 10 ms later, would give the same
    // dialog a second step.
    modal->setProperty(kSeen, true);
    m_shown.push_back(modal);
    Record(QStringLiteral("modal:") + Describe(modal));
    Screenshot(modal, QString::fromLatin1(modal->metaObject()->className()));
    QPointer<QWidget> target(modal);
    if (!m_steps.empty()) {
        ModalStep step = std::move(m_steps.front());
        // Taken off before it runs, so a dialog the step itself opens is met with the step queued
        // after it.
        m_steps.pop_front();
        // Run from a timer of its own, so that a dialog the step opens meets the watcher again.
        QTimer::singleShot(0, modal, [step, target] {
            if (target) {
                step(target);
            }
        });
        return;
    }
    // Only marked here. The closing starts at the next tick, in the branch above, and is repeated
    // there until the dialog goes away.
    modal->setProperty("e2eClose", true);
}

bool StoreLoopbackDevice(uint32_t id, int family, int type, uint16_t port, int image, const QString& name) {
    CDeviceRecord record;
    record.nDeviceID = id;
    record.strName = name;
    record.nDeviceType = type;
    record.nProtocol = family;
    record.nCommType = kLinkTcp;
    // inet_addr() gives the address in network byte order, whereas the port below is stored as the
    // plain number.
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nStatus = image;
    record.bNew = 1;
    // The registry's result of 1 stands for a written row; anything else counts as failure.
    return InsertLocalDevice(&record) == 1;
}

SilentTerminals::SilentTerminals(std::vector<uint32_t> ids, SilentPeer::Power power) : m_ids(std::move(ids)) {
    // Loops over the member, as the parameter has been moved from. Peer i belongs to ID i, and
    // Store() relies on this pairing.
    for (size_t i = 0; i < m_ids.size(); ++i) {
        m_peers.push_back(std::make_unique<SilentPeer>(power));
    }
}

void SilentTerminals::SwitchOn() const {
    for (const auto& peer : m_peers) {
        peer->SwitchOn();
    }
}

bool SilentTerminals::Store() const {
    for (size_t i = 0; i < m_ids.size(); ++i) {
        // Stops at the first row that fails; rows written before it stay in the database.
        if (!StoreLoopbackDevice(m_ids[i], kFamilyTalonis, 8, m_peers[i]->Port(), kImageTerminalConnected)) {
            return false;
        }
    }
    return true;
}

CMainFrame* ShownMainWindow() {
    // Searches the application's windows, so it works for code that has no driver at hand. The
    // driver still owns the window returned.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* frame = qobject_cast<CMainFrame*>(top); frame && frame->isVisible()) {
            return frame;
        }
    }
    return nullptr;
}

const CTreeNode* DeviceNode(CMainFrame& frame, uint32_t id) {
    for (const CTreeNode* node : frame.DevicePane()->Logic().DeviceTree().AllNodes()) {
        // Connection nodes are in the same list, and the number in data alone does not tell them
        // from devices, so the image decides.
        if (node->data == id && node->image != kImageConnection) {
            return node;
        }
    }
    return nullptr;
}

bool ClickNode(CMainFrame& frame, const CTreeNode* node) {
    QTreeView* view = frame.DevicePane()->DeviceTreeView();
    view->expandAll();
    // The cast relies on the view using the device model directly, with no proxy between. The node
    // must belong to the present tree; one the model cannot place makes the click fail.
    const QModelIndex index = static_cast<CDeviceTreeModel*>(view->model())->IndexOf(node);
    if (!index.isValid()) {
        return false;
    }
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    ProgramDriver::Pump(20);
    return true;
}

bool ClickNode(CMainFrame& frame, uint32_t id) {
    // Looked up afresh at each call, so no node pointer is kept while the tree may be rebuilt.
    const CTreeNode* node = DeviceNode(frame, id);
    return node != nullptr && ClickNode(frame, node);
}

bool ClickNodeThroughWindow(CMainFrame& frame, uint32_t id) {
    const CTreeNode* node = DeviceNode(frame, id);
    QTreeView* view = frame.DevicePane()->DeviceTreeView();
    view->expandAll();
    const QModelIndex index =
        node ? static_cast<CDeviceTreeModel*>(view->model())->IndexOf(node) : QModelIndex();
    QWidget* top = view->window();
    // Without a QWindow handle, which a window has only once it is created natively, there is
    // nothing to send the click to.
    if (!index.isValid() || !top->windowHandle()) {
        return false;
    }
    view->scrollTo(index);
    // The row's rectangle is relative to the viewport, so the point is mapped from there and not
    // from the view, whose frame and header would shift it.
    const QPoint at = view->viewport()->mapTo(top, view->visualRect(index).center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    return true;
}

QString NotConnectedText(uint32_t id) {
    // The string resource serves as a printf format, so it must hold exactly one conversion, for
    // an unsigned number. asprintf() reads it as UTF-8, which keeps the Korean text whole.
    return QString::asprintf(LoadString(62191).toUtf8().constData(), id);
}

QAction* ZoneDeleteAction(CMainFrame& frame, QMenu** menu) {
    CTreeNode* zoneNode = nullptr;
    for (const auto& child : frame.DevicePane()->Logic().ZoneTree().Root()->children) {
        // No break, so the last zone directly under the root wins.
        if (child->image == kImageZone) {
            zoneNode = child.get();
        }
    }
    *menu = zoneNode != nullptr ? frame.DevicePane()->ZoneContextMenu(zoneNode) : nullptr;
    if (*menu == nullptr) {
        return nullptr;
    }
    for (QAction* action : (*menu)->actions()) {
        if (action->data().toInt() == ID_DELETE_ZONE) {
            return action;
        }
    }
    // The menu has been made all the same and is still the caller's to delete.
    return nullptr;
}

CMonitoringDoor* OpenDoorPage(ProgramDriver& driver, int doors) {
    CMainFrame& frame = driver.Frame();
    // The view is checked right after the click, without a wait, so this counts on the shortcut
    // switching views at once.
    if (!driver.ClickShortcut(ID_SHORTCUT_MONITORING) || frame.CurrentView() != kMonitoringListView) {
        qWarning("the monitoring view is not shown");
        return nullptr;
    }
    QWidget* view = frame.View(kMonitoringListView);
    auto* page = view->findChild<CMonitoringDoor*>();
    auto* tabs = view->findChild<QTabWidget*>();
    if (!page || !tabs) {
        qWarning("the monitoring view has no door page");
        return nullptr;
    }
    tabs->setCurrentWidget(page);
    // The count must match exactly: a page listing more doors than expected times out just like
    // one listing fewer.
    if (!ProgramDriver::WaitUntil([&] { return page->GetRowCount() == doors; })) {
        qWarning("the door page lists %d doors, not %d", page->GetRowCount(), doors);
        return nullptr;
    }
    return page;
}

QWidget* OpenDevicePage(ProgramDriver& driver, uint32_t id, int view, const QMetaObject& page) {
    CMainFrame& frame = driver.Frame();
    const CTreeNode* node = DeviceNode(frame, id);
    // The node is found by ID but clicked by its text, so the device needs a text that no earlier
    // node in the tree shares.
    if (!node || !driver.ClickDeviceNode(node->text)) {
        qWarning("device %u has no node in the device pane", id);
        return nullptr;
    }
    if (!ProgramDriver::WaitUntil([&] { return frame.CurrentView() == view; })) {
        qWarning("the window shows view %d, not %d", frame.CurrentView(), view);
        return nullptr;
    }
    QWidget* shown = frame.View(view);
    QWidget* found = nullptr;
    for (QWidget* child : shown->findChildren<QWidget*>()) {
        // A class derived from the page's class counts as well; the first match is taken.
        if (child->metaObject()->inherits(&page)) {
            found = child;
            break;
        }
    }
    if (!found) {
        qWarning("view %d has no %s", view, page.className());
        return nullptr;
    }
    for (QTabWidget* tabs : shown->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            // Tabs can be nested. In each tab widget the tab that is the page or contains it is
            // chosen, so every level on the way to the page is opened.
            if (tabs->widget(i) == found || tabs->widget(i)->isAncestorOf(found)) {
                tabs->setCurrentIndex(i);
            }
        }
    }
    if (!found->isVisible()) {
        qWarning("the tab of %s is not shown", page.className());
        return nullptr;
    }
    return found;
}

std::vector<uint32_t> IdsFrom(uint32_t first, uint32_t count) {
    std::vector<uint32_t> ids;
    // IdsFrom(5, 3) gives 5, 6, 7; a count of 0 gives an empty list.
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(first + i);
    }
    return ids;
}

Measured MeasureOnWindowThread(const std::function<void()>& command, const std::function<void()>& onTick) {
    // The watch reads this flag by reference, so it is declared first and outlives the watch.
    bool running = true;
    LoopGapWatch watch([&] { return running; }, 2, onTick);
    ProgramDriver::Pump(30); // past the ticks the watch leaves out
    QElapsedTimer clock;
    clock.start();
    command();
    Measured measured;
    // Read before the second pump, so the 30 ms of waiting are not counted as the command's time.
    measured.ms = clock.elapsed();
    ProgramDriver::Pump(30); // a window that stood still until now shows it at the next tick
    running = false;
    measured.gapMs = watch.LongestGapMs();
    return measured;
}

std::pair<int, int> ProgressCount(const QString& text) {
    // The second number must be followed by a space or a closing bracket: "(3/10)" and "(3/10
    // done)" both give {3, 10}, while a text that breaks off after "(3/10" gives {-1, -1}.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\((\\d+)/(\\d+)[ )]")).match(text);
    if (!match.hasMatch()) {
        return {-1, -1};
    }
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

} // namespace e2e
