/*
 * Runs the main window: it builds the shortcut bar, the panes and the views, switches between
 * them, carries out menu commands and shows status texts and pop-ups. Start-up runs either at once
 * or in stages over several turns of the event loop; both ways load the lists, show the window and
 * then walk the devices. BuildView() makes a view when it is first asked for, so early callers get
 * one too. Commands pass a policy check in OnCommand() and go on to views, panes or hooks. Closing
 * stops a running walk first, then saves and releases what the frame holds.
 */
#include "frame/ui/MainFrame.h"
#include "frame/DeviceRegistry.h"

#include "frame/DeviceWalk.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AppDialogs.h"
#include "core/app/AppHooks.h"
#include "core/app/DeviceStep.h"
#include "core/app/LockingHooks.h"
#include "frame/DeviceLocking.h"
#include "frame/ui/ConnectServerDlg.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "frame/CommandPolicy.h"
#include "frame/FrameFiles.h"
#include "frame/FrameHooks.h"
#include "frame/FrameIds.h"
#include "frame/FrameRights.h"
#include "frame/PaneActions.h"
#include "frame/Themes.h"
#include "frame/UsbRemoval.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/FrameIcons.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/PVSplitterWnd.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/Panes.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/QuestionDlg.h"
#include "frame/SharedDialogRules.h"
#include "frame/TimerSource.h"
#include "frame/ui/ShortcutBar.h"
#include "frame/ui/ThemePaint.h"
#include "platform/SettingsFile.h"

#include "portavia_sdk.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// The frame now alive: set in the constructor, cleared in the destructor and null outside that
// span, so users of it have to expect null.
CMainFrame* g_frame = nullptr;

constexpr int kBusyText = 60122; // another job is in progress: try again later

// registerEventType() reserves a number that no other caller gets, so event() can tell these
// messages by their type alone.
const QEvent::Type kFrameMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries a message number through Qt's event queue, so that the work is done in a later turn of
// the frame's own thread and not inside the sender's call.
class CFrameMessage : public QEvent {
  public:
    explicit CFrameMessage(int message) : QEvent(kFrameMessageEvent), message(message) {}
    int message;
};

// Fills up with zeros to the six digits a style sheet colour needs: 0x0000FF gives "#0000ff", not
// "#ff". The value has to stay within 0xFFFFFF, or more digits come out.
QString Hex(uint32_t rgb) {
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// The packet-trace callbacks of the module protocol: the line is made and dropped.
void TraceSend(const uint8_t* packet) {
    (void)FormatPacketTrace(true, packet);
}
void TraceReceive(const uint8_t* packet) {
    (void)FormatPacketTrace(false, packet);
}

// Menu 128: a popup (id 0) opens a level; a separator is id -1.
struct MenuEntry {
    // 0 is a title on the menu bar, 1 stands in the menu below it and 2 in a submenu.
    int level;
    int id;
    // String id of the label; a separator has none and holds 0.
    int textId;
};
// CreateMenuBar() reads this from top to bottom and adds each entry to the popup opened last one
// level above, so the order decides where an entry lands: the two level 2 imports go into the
// level 1 popup just before them. Popups may sit no deeper than level 2.
const MenuEntry kMenu[] = {
    {0, 0, 65000},
    {1, ID_ADMIN_ACCOUNTS, 65001},
    {1, ID_DATA_BACKUP, 65002},
    {1, ID_DATA_RESTORE, 65003},
    {1, -1, 0},
    {1, ID_LOCK_ALL, 65004},
    {1, ID_UNLOCK_ALL, 65005},
    {1, -1, 0},
    {1, 0, 65006},
    {2, ID_IMPORT_USERS, 65007},
    {2, ID_IMPORT_LOGS, 65008},
    {1, -1, 0},
    {1, ID_OPTIONS, 65009},
    {1, ID_CONNECT_SERVER, 68745},
    {1, ID_APP_ABOUT, 65010},
    {1, -1, 0},
    {1, ID_APP_EXIT, 65011},
    {0, 0, 65012},
    {1, ID_USER_ADD, 65013},
    {1, -1, 0},
    {1, ID_CODE_COMPANY, 65014},
    {1, ID_CODE_DEPARTMENT, 65015},
    {1, ID_CODE_TITLE, 65016},
    {1, -1, 0},
    {1, ID_CUSTOM_FIELDS, 65017},
    {0, 0, 65018},
    {1, ID_DEVICE_ADD, 65019},
    {1, ID_CONTROLLER_ADD, 65020},
    {1, -1, 0},
    {1, ID_DEVICE_TIME, 65021},
    {1, ID_FIRMWARE_UPGRADE, 65022},
    {1, -1, 0},
    {1, ID_RESET_CODE, 65023},
    {1, ID_PASSWORD_RESET, 65024},
    {1, -1, 0},
    {1, ID_SITEKEY_SMART, 65025},
    {1, ID_SITEKEY_MIFARE, 65026},
    {0, 0, 65027},
    {1, ID_ACCESS_TIMECODE, 65028},
    {1, ID_ACCESS_HOLIDAYGROUP, 65029},
    {1, ID_ACCESS_TIMEZONE, 65030},
    {1, ID_ACCESS_DOORZONE, 65031},
    {1, ID_ACCESS_GROUP, 65032},
};

} // namespace

// The caption bar above the views: icon and title in a bold 21-pixel font.
class CCaptionBar : public QWidget {
  public:
    explicit CCaptionBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("CaptionBar"));
        // A plain QWidget subclass does not paint a style sheet background without this attribute,
        // and ApplyTheme() colours the bar through the sheet by its object name.
        setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 0, 6, 0);
        layout->setSpacing(6);
        m_icon = new QLabel(this);
        m_text = new QLabel(this);
        QFont font = m_text->font();
        font.setPixelSize(21);
        font.setBold(true);
        m_text->setFont(font);
        layout->addWidget(m_icon);
        layout->addWidget(m_text, 1);
        // The same 25 pixels that OnCreateClient() fixes for the splitter row.
        setFixedHeight(25);
    }
    void SetCaption(const QString& text, const QIcon& icon) {
        m_text->setText(text);
        m_icon->setPixmap(icon.pixmap(16, 16));
    }
    QString Caption() const { return m_text->text(); }

  private:
    QLabel* m_icon;
    QLabel* m_text;
};

CMainFrame* GetMainFrameWindow() {
    return g_frame;
}

// A text that comes while no frame exists is dropped, so callers need no check of their own.
void SetFrameStatusText(const QString& text) {
    if (g_frame) {
        g_frame->SetStatusText(text);
    }
}

CMainFrame::CMainFrame(Start start) : m_start(start) {
    // Construction: scanners, matcher, tip margins (in stages, the scanners once the window shows).
    if (m_start == Start::AtOnce) {
        StartScannersAndMatcher(m_scanners, this, &CMainFrame::OnScannerEvent);
    }
    setWindowTitle(LoadString(65040));
    setWindowIcon(ResourceIcon(128));
    setObjectName(QStringLiteral("CMainFrame"));
    // Set before views and panes are made, so code that runs during their creation already finds
    // the frame and, with the next line, its view lookup.
    g_frame = this;
    SetFrameViewLookup([this](int index) { return ViewOps(index); });
    LockingHooks().CurrentViewIndex = [this]() { return m_nCurrentView; };
    InstallApplicationHooks();
    InstallQuestionDialog(this);
    // At once, the client area has to stand before OnCreate(), whose theme and load steps use the
    // shortcut bar and the views. In stages OnCreate() queues this call as a turn of its own.
    if (m_start == Start::AtOnce) {
        OnCreateClient();
    }
    OnCreate();
}

// A hook that is already set stays in force. The defaults for FrameHooks() do not capture the
// frame and may outlive it; the two AppFrameHooks() callbacks at the end do capture it, so the
// destructor has to clear them.
void CMainFrame::InstallApplicationHooks() {
    // The application object's operations, where nothing else was installed.
    CFrameHooks& h = FrameHooks();
    if (!h.startMonitoring) {
        h.startMonitoring = [] { theApp.StartMonitoring(); };
    }
    if (!h.stopMonitoring) {
        h.stopMonitoring = [] { theApp.StopMonitoring(); };
    }
    if (!h.showMonitorEventSettings) {
        h.showMonitorEventSettings = [] { theApp.ShowMonitorEventSettings(); };
    }
    if (!h.checkServerConnection) {
        h.checkServerConnection = [] {
            // "서버 재 접속" reaches the server again: a link that is closed (not opened yet, closed by
            // the server dialog's save or by an earlier check) is opened before the server is asked.
            RunDeviceStep([] { theApp.OpenServerConnection(); });
            return theApp.CheckServerConnection();
        };
    }
    if (!h.accessDataUnsent) {
        h.accessDataUnsent = [] { return theApp.bAccessDataUnsent != 0; };
    }
    if (!h.saveCurrentDevice) {
        h.saveCurrentDevice = [] { theApp.SaveCurrentDevice(); };
    }
    if (!h.restoreSavedDevice) {
        h.restoreSavedDevice = [] { theApp.RestoreSavedDevice(); };
    }
    if (!h.deviceConnected) {
        h.deviceConnected = [] { return theApp.WindowCurrentDevice().bConnected; };
    }
    if (!h.scanUsbMemoryTerminals) {
        h.scanUsbMemoryTerminals = [] { theApp.ScanUsbMemoryTerminals(); };
    }
    if (!h.deviceSelectDialog) {
        h.deviceSelectDialog = [](bool sendChecked, bool synchronise, int& option) {
            return RunUserTransferDeviceSelect(sendChecked, synchronise, option,
                                               QApplication::activeWindow());
        };
    }
    if (!h.loadTemplateKey) {
        h.loadTemplateKey = [](int) { TemplateServices().LoadTemplateKey(); };
    }
    // What the application object asks of the frame and its panes.
    AppFrameHooks().showMonitoringState = [this](int on) {
        // The hook is installed before the panes are made, so a call that comes too early finds
        // null and does nothing.
        if (m_monitoringPane) {
            m_monitoringPane->ShowMonitoringState(on);
        }
    };
    AppFrameHooks().selectDeviceTreeRoot = [this] {
        if (m_devicePane) {
            m_devicePane->SelectNode(0);
        }
    };
}

// Takes back the callbacks that capture this frame, so that a later call cannot reach a destroyed
// window. The scanners are stopped too, since their callback holds the frame as its context; after
// a normal close this is the second stop, OnClose() having made the first.
CMainFrame::~CMainFrame() {
    // Cleared only while it is still this frame, so a sink registered by someone else is left
    // alone; g_frame is treated alike below.
    if (GetMainFrameSink() == this) {
        SetMainFrameSink(nullptr);
    }
    SetFrameViewLookup({});
    LockingHooks().CurrentViewIndex = {};
    AppFrameHooks().showMonitoringState = {};
    AppFrameHooks().selectDeviceTreeRoot = {};
    SetQuestionHandler({});
    MQ_SetSendPacketCallback(nullptr);
    MQ_SetReceivePacketCallback(nullptr);
    StopScannersAndMatcher(m_scanners);
    if (g_frame == this) {
        g_frame = nullptr;
    }
}

void CMainFrame::OnCreateClient() {
    // Left: the shortcut bar in column 0 (250 pixels) and the right splitter in column 1.
    m_leftSplitter = new CPVSplitterWnd(this);
    m_leftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
    m_leftSplitter->CreateStatic(1, 2);
    CreateShortcutBar();
    CShortcutBar* bar = m_shortcutBar;
    // The bar already exists with this splitter as its parent, so the factory only hands it over.
    m_leftSplitter->AddView(0, 0, [bar](QWidget*) { return bar; });
    m_leftSplitter->SetColumnInfo(0, 250, 0);

    // Right: the caption bar in row 0 (25 pixels, not draggable), the twelve views in row 1.
    m_views = nullptr;
    // The statements below use m_views and m_captionBar straight away, so they rely on AddView()
    // running its factory before it returns. While m_views is null, BuildView() answers null for
    // each index.
    m_leftSplitter->AddView(0, 1, [this](QWidget* parent) {
        m_views = new CPVSplitterWnd(parent);
        m_views->setObjectName(QStringLiteral("RightSplitter"));
        m_views->CreateStatic(2, 1);
        return m_views;
    });
    m_views->AddView(0, 0, [this](QWidget* parent) {
        m_captionBar = new CCaptionBar(parent);
        return m_captionBar;
    });
    m_views->FixCellSize(0, 0, 25);
    m_captionBar->SetCaption(LoadString(32775), ResourceIcon(128));
    setCentralWidget(m_leftSplitter);

    m_tip = new QLabel(this, Qt::ToolTip);
    m_tip->setTextFormat(Qt::RichText);
    m_tip->setAutoFillBackground(true);
    // A label paints with the Window and WindowText roles, so the tool tip colours are copied into
    // those two.
    QPalette tipPalette = m_tip->palette();
    tipPalette.setColor(QPalette::Window, tipPalette.color(QPalette::ToolTipBase));
    tipPalette.setColor(QPalette::WindowText, tipPalette.color(QPalette::ToolTipText));
    m_tip->setPalette(tipPalette);
    m_tip->hide();

    // At once, all views are complete before the first is shown. In stages, ShowStartView() and
    // BuildViewsThen() do this work in later turns.
    if (m_start == Start::AtOnce) {
        for (int index = 1; index <= kViewCount; ++index) {
            BuildView(index);
        }
        ShowStartView();
    }
}

void CMainFrame::ShowStartView() {
    // In stages only the view shown at start is built now; the others follow in later turns.
    m_nCurrentView = ChooseStartView(CurrentRights());
    // The build has to come first: m_viewIds gets the id that ShowView() needs only when the view
    // is made.
    if (m_nCurrentView != kNoView && BuildView(m_nCurrentView) != nullptr) {
        m_views->ShowView(m_viewIds[size_t(m_nCurrentView)]);
    } else {
        // No view is allowed: the cell shows none.
        m_views->HideView(1, 0);
    }
    m_nLastShownView = m_nCurrentView;

    // Stays 0 when the user's rights allow no shortcut item, and then none is selected.
    if (m_nFirstItem) {
        m_shortcutBar->SelectItem(m_nFirstItem);
    }
}

void CMainFrame::CreatePanes() {
    auto* users = new CUserPane(LoadString(32775));
    m_devicePane = new CDevicePane(LoadString(32776));
    auto* cards = new CSmartCardPane(LoadString(32784));
    auto* access = new CAccessPane(LoadString(32778));
    m_logPane = new CLogPane(LoadString(32783));
    m_monitoringPane = new CMonitoringPane(LoadString(32779));
    // The monitoring pane sends its commands through OnCommand(), so they meet the same policy
    // check as those of the menu.
    m_monitoringPane->postToFrame = [this](int id) { OnCommand(id); };
    auto* reports = new CTNAPane(LoadString(32785));
    // Keyed by shortcut item, so that CreateShortcutBar() and Pane() find a pane by the item that
    // shows it.
    m_panes = {{ID_SHORTCUT_USERS, users},      {ID_SHORTCUT_DEVICES, m_devicePane},
               {ID_SHORTCUT_SMARTCARDS, cards}, {ID_SHORTCUT_ACCESS, access},
               {ID_SHORTCUT_LOGS, m_logPane},   {ID_SHORTCUT_MONITORING, m_monitoringPane},
               {ID_SHORTCUT_REPORTS, reports}};
    // The frame owns them until the shortcut bar takes those it shows (the window is not shown yet).
    for (auto& [id, pane] : m_panes) {
        pane->setParent(this);
    }
}

void CMainFrame::CreateShortcutBar() {
    // In stages an earlier turn has made the panes; at once they are made here.
    if (m_panes.empty()) {
        CreatePanes();
    }
    m_shortcutBar = new CShortcutBar(m_leftSplitter);
    m_shortcutBar->setMinimumWidth(0);
    for (int id : ShortcutItemsFor(CurrentRights())) {
        CFramePane* pane = m_panes[id];
        m_shortcutBar->AddItem(id, pane->Title(), ShortcutIcon(id), pane);
        // The first item allowed by the rights is remembered, and ShowStartView() selects it once
        // the views can follow.
        if (!m_nFirstItem) {
            m_nFirstItem = id;
        }
    }
    // Panes without an item still live with the frame.
    for (auto& [id, pane] : m_panes) {
        if (!m_shortcutBar->HasItem(id)) {
            pane->setParent(this);
            // Qt shows child widgets together with their parent unless they were hidden
            // explicitly, so without this the pane would appear on top of the frame.
            pane->hide();
        }
    }
    // Set once the items are in, so that adding them does not call back into the frame.
    m_shortcutBar->notify = [this](int code, int itemId) { return OnShortcutBarNotify(code, itemId); };
    m_shortcutBar->LoadState();
    // Comes after LoadState(), so the last item starts hidden whatever was stored.
    m_shortcutBar->SetLastItemVisible(false);
}

bool CMainFrame::OnCreate() {
    CreateStatusBar();

    m_fieldChooser = new QDockWidget(LoadString(65041), this);
    m_fieldChooser->setObjectName(QStringLiteral("FieldChooser"));
    m_fieldList = new QListWidget(m_fieldChooser);
    m_fieldList->setObjectName(QStringLiteral("FieldChooserList"));
    m_fieldChooser->setWidget(m_fieldList);
    m_fieldChooser->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    // With no area allowed, the user cannot dock the chooser by dragging it; it stays a floating
    // window that can be closed.
    m_fieldChooser->setAllowedAreas(Qt::NoDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_fieldChooser);
    m_fieldChooser->setFloating(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A third of the way down the screen: 360 on one that is 1080 pixels high, or 0 when there is
    // no screen.
    m_fieldChooser->move(100, screen ? screen->geometry().height() / 3 : 0);
    m_fieldChooser->hide();

    if (m_start == Start::AtOnce) {
        CreateMenuBar();
        ApplyTheme(kStartTheme);
    }
    CreatePopups();
    // The pending flag goes up before the first turn, so ReloadAll() refuses to run until the
    // start-up walk begins.
    if (m_start == Start::InStages) {
        // The next turns of the event loop make the panes, then the bars and splitters, start the
        // scanners, make the menu bar and the view shown at start, apply the theme, then build one
        // more view (or a part of one) each; then the start-up load runs and the window shows, as
        // at once.
        m_bStartupWalkPending = true;
        // The order matters: OnCreateClient() puts the panes into the shortcut bar,
        // ShowStartView() needs the splitters it makes, and ApplyTheme() colours the bar. The load
        // comes last, when the views are complete.
        RunInTurns({[this] { CreatePanes(); }, [this] { OnCreateClient(); },
                    [this] {
                        // If the frame began to close between two turns, OnClose() has stopped the
                        // scanners already, and they must not start again.
                        if (!m_bClosing) {
                            StartScannersAndMatcher(m_scanners, this, &CMainFrame::OnScannerEvent);
                        }
                    },
                    [this] { CreateMenuBar(); }, [this] { ShowStartView(); },
                    [this] { ApplyTheme(kStartTheme); },
                    [this] { BuildViewsThen([this] { LoadAndShow(); }); }});
        // The turns are only queued at this point: the frame still has no panes, views or menu bar
        // when the constructor returns.
        return true;
    }
    LoadAndShow();
    return true;
}

// Runs one step from a timer and then queues the next. With three steps, next goes 0, 1, 2, and
// the call with 3 finds the end and stops. The timer has the frame as its context, so the chain
// ends by itself if the frame is destroyed.
void CMainFrame::RunInTurns(std::vector<std::function<void()>> steps, size_t next) {
    if (next >= steps.size()) {
        return;
    }
    // A timer, so that the window's input and timers are served before each step.
    QTimer::singleShot(1, this, [this, steps = std::move(steps), next]() mutable {
        steps[next]();
        // The list is moved on only after the step has returned, because the running step is an
        // element of that very list.
        RunInTurns(std::move(steps), next + 1);
    });
}

// Both ways keep the same order: the load puts the stored devices into the tree, the window is
// shown, and the walk that asks the devices comes last.
void CMainFrame::LoadAndShow() {
    if (m_start == Start::AtOnce) {
        LoadStartupLists(1);
        ShowLoaded();
        StartStartupWalk();
        return;
    }
    // In stages the load, the window shown and the walk's start take a turn each, so that the
    // window paints and answers between them.
    LoadStartupLists(1);
    RunInTurns({[this] { ShowLoaded(); }, [this] { StartStartupWalk(); }});
}

// Trace callbacks, ready flags and the sink are set before RestoreWindowPlacement() shows the
// window, so they are in place when it first appears.
void CMainFrame::ShowLoaded() {
    MQ_SetSendPacketCallback(&TraceSend);
    MQ_SetReceivePacketCallback(&TraceReceive);
    m_bReady = 1;
    m_popups->SetReady(true);
    SetMainFrameSink(this);
    RestoreWindowPlacement();
    update();
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    m_statusText = new QLabel(bar);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    // The stretch gives the text the room that the fixed parts leave over; StatusTextFits()
    // measures against that room.
    bar->addWidget(m_statusText, 1);
    m_statusIcon = new QLabel(bar);
    m_statusIcon->setObjectName(QStringLiteral("StatusIcon"));
    m_statusIcon->setFixedWidth(32);
    m_statusIcon->setAlignment(Qt::AlignCenter);
    m_statusIcon->setPixmap(ResourceIcon(307).pixmap(16, 16));
    bar->addPermanentWidget(m_statusIcon);
    auto* fixed = new QLabel(LoadString(57667), bar);
    fixed->setObjectName(QStringLiteral("StatusPane57667"));
    bar->addPermanentWidget(fixed);
}

void CMainFrame::CreateMenuBar() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    // levels[n] holds the popup opened last at level n. A level 1 entry is added to levels[0], a
    // level 2 entry to levels[1]; a popup also replaces the slot of its own level, so what follows
    // goes into it.
    QMenu* levels[3] = {nullptr, nullptr, nullptr};
    for (const MenuEntry& entry : kMenu) {
        if (entry.id == 0) {
            QMenu* menu = entry.level == 0 ? bar->addMenu(LoadString(entry.textId))
                                           : levels[entry.level - 1]->addMenu(LoadString(entry.textId));
            levels[entry.level] = menu;
            if (entry.level == 0) {
                connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
                    // Enabled states from the one policy table, when the menu opens.
                    const CommandContext context = Context();
                    // Kept in a std::function because the lambda calls itself for submenus and
                    // cannot do so by its own name.
                    std::function<void(QMenu*)> update = [&](QMenu* m) {
                        for (QAction* action : m->actions()) {
                            if (action->menu()) {
                                update(action->menu());
                            } else if (action->data().isValid()) {
                                // Only actions that stand for a command carry data; a separator
                                // has none and is passed over.
                                action->setEnabled(EvaluateCommand(action->data().toInt(), context).enabled);
                            }
                        }
                    };
                    update(menu);
                });
            }
        } else if (entry.id == -1) {
            levels[entry.level - 1]->addSeparator();
        } else {
            QAction* action = levels[entry.level - 1]->addAction(LoadString(entry.textId));
            action->setData(entry.id);
            const int id = entry.id;
            connect(action, &QAction::triggered, this, [this, id]() { OnCommand(id); });
            m_actions[id] = action;
        }
    }
    // Accelerator table 128.
    auto accelerator = [this](const QKeySequence& keys, int id) {
        // Shortcuts go through OnCommand() like the menu, so a command that the policy disables
        // does nothing from the keyboard either.
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, id]() { OnCommand(id); });
    };
    accelerator(QKeySequence(Qt::CTRL | Qt::Key_A), ID_SELECT_ALL);
    accelerator(QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY);
    accelerator(QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY);
}

void CMainFrame::CreatePopups() {
    m_timerSource = new CQtTimerSource(this);
    // The controller is made on the next line. The callback reads m_popups when a timer fires, not
    // now, so this order works as long as no timer starts in between.
    m_timerSource->SetCallback([this](int id) { m_popups->OnTimer(id); });
    m_popups = std::make_unique<CPopupController>(this, *m_timerSource);
}

// --- Views ---

CFrameView* CMainFrame::View(int index) const {
    // Asking for a view is what builds it early; the window itself is never const.
    return const_cast<CMainFrame*>(this)->BuildView(index);
}

// A view begun in stages counts as not built until its last part is in, since it stands in
// m_partialViews until then.
bool CMainFrame::ViewBuilt(int index) const {
    return index >= 1 && index <= kViewCount && m_viewTable[size_t(index)] != nullptr;
}

// Returns the complete view, making it or finishing a partial one if needed, so the call can take
// a while. The answer is null for an index outside 1 to kViewCount, before the splitters exist,
// and while the same view is still being made further up the call stack.
CFrameView* CMainFrame::BuildView(int index) {
    if (index < 1 || index > kViewCount || m_views == nullptr) {
        return nullptr;
    }
    const auto i = size_t(index);
    if (m_viewTable[i] != nullptr || m_viewBuilding[i]) {
        return m_viewTable[i]; // null while its own creation asks for it, as before it existed
    }
    m_viewBuilding[i] = true;
    // The exchange takes the view out of the partial table before it is finished, so
    // BuildViewPart() will not go on with it later.
    if (CFrameView* partial = std::exchange(m_partialViews[i], nullptr)) {
        // Begun in stages: the parts still missing are built now.
        partial->CompleteBuild();
        m_viewTable[i] = partial;
    } else {
        m_viewIds[i] = m_views->AddHiddenView(1, 0, [this, index](QWidget* parent) {
            CFrameView* view = CreateFrameView(index, parent);
            // Stored inside the factory, so the table is already filled while AddHiddenView() is
            // still at work on the new widget.
            m_viewTable[size_t(index)] = view;
            return view;
        });
    }
    m_viewBuilding[i] = false;
    return m_viewTable[i];
}

// Does one turn's work on a view and answers whether anything was built. The first call makes the
// bare view, later calls add a part each, and the call that finds no part left moves the view to
// m_viewTable and returns false. A view with two further parts thus answers true, true, true,
// false. The index has to be in range and the splitters have to exist.
bool CMainFrame::BuildViewPart(int index) {
    const auto i = size_t(index);
    if (m_viewTable[i] != nullptr) {
        return false;
    }
    m_viewBuilding[i] = true;
    bool built = true;
    if (m_partialViews[i] == nullptr) {
        // The view without its heavier parts; they follow one a turn.
        m_viewIds[i] = m_views->AddHiddenView(1, 0, [this, index](QWidget* parent) {
            CFrameView* view = CreateFrameView(index, parent, true);
            m_partialViews[size_t(index)] = view;
            return view;
        });
    } else if (!m_partialViews[i]->BuildNextPart()) {
        // No part was left: the view is complete.
        m_viewTable[i] = std::exchange(m_partialViews[i], nullptr);
        built = false;
    }
    m_viewBuilding[i] = false;
    return built;
}

// Looks for the lowest unfinished view anew in each turn, so one that BuildView() has completed on
// demand in the meantime is passed over.
void CMainFrame::BuildViewsThen(std::function<void()> next) {
    const auto firstMissing = [this] {
        for (int index = 1; index <= kViewCount; ++index) {
            if (m_viewTable[size_t(index)] == nullptr) {
                return index;
            }
        }
        // No view has index 0, so 0 can stand for "none is missing".
        return 0;
    };
    // A view without its heavier parts, or one part of a view, a turn.
    for (int index = firstMissing(); index != 0 && !BuildViewPart(index); index = firstMissing()) {
    }
    if (firstMissing() == 0) {
        // `next` may serve the event loop for long (a device walk): from a queued call, since the
        // loop does not fire a timer again while the timer's own slot runs.
        QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
        return;
    }
    // The window's input and timers are served between two parts.
    QTimer::singleShot(1, this,
                       [this, next = std::move(next)]() mutable { BuildViewsThen(std::move(next)); });
}

IFrameViewOps* CMainFrame::ViewOps(int index) const {
    return View(index);
}

// Null before the splitters exist and while the cell shows no view.
CFrameView* CMainFrame::ShownView() const {
    return m_views != nullptr ? dynamic_cast<CFrameView*>(m_views->GetCurrentView(1, 0)) : nullptr;
}

QString CMainFrame::CaptionText() const {
    return m_captionBar != nullptr ? m_captionBar->Caption() : QString();
}

CFramePane* CMainFrame::Pane(int itemId) const {
    auto found = m_panes.find(itemId);
    return found == m_panes.end() ? nullptr : found->second;
}

// An index below 1 shows the current view again. m_nCurrentView changes only when the view could
// be built, so a switch that fails leaves the frame as it was.
void CMainFrame::SwitchView(int index) {
    if (index < 1) {
        index = m_nCurrentView;
    }
    if (BuildView(index) != nullptr) {
        m_views->ShowView(m_viewIds[size_t(index)]);
        m_nCurrentView = index;
        ShowDeviceViewSelectionState(ViewOps(index), index);
    }
}

// Handles the shortcut bar's notice that another item is about to be chosen. It returns -1 to keep
// the old pane, 1 when the change was carried out, and 0 for notices it does not handle.
// ChangePane() decides, with this frame as its host: it is given the frame and can call the
// IPaneChangeHost methods below.
int CMainFrame::OnShortcutBarNotify(int code, int itemId) {
    if (code != CShortcutBar::kSelectionChanging || itemId == 0) {
        return 0;
    }
    // The status bar speaks of the view shown: another view's text (its counts, a command's word)
    // goes, and the new view puts its own there while the pane changes.
    const QString before = StatusText();
    SetStatusText(QString());
    const PaneChangeResult result = ChangePane(*this, itemId);
    if (result.answer == -1) {
        SetStatusText(before); // the pane stays
        return -1;
    }
    m_nCurrentView = result.view;
    if (BuildView(m_nCurrentView) != nullptr) {
        m_views->ShowView(m_viewIds[size_t(m_nCurrentView)]);
        ShowDeviceViewSelectionState(ViewOps(m_nCurrentView), m_nCurrentView);
    }
    // A title id of 0 leaves the caption as it was.
    if (result.titleId) {
        m_captionBar->SetCaption(LoadString(result.titleId), ShortcutIcon(itemId));
    }
    m_nLastShownView = m_nCurrentView;
    // Comes last, when the new view is shown and the caption is set.
    if (result.startMonitoring) {
        StartMonitoring();
    }
    return 1;
}

// --- IPaneChangeHost ---

bool CMainFrame::AccessDataUnsent() const {
    return CallRequiredHook("FrameHooks.accessDataUnsent", FrameHooks().accessDataUnsent, false);
}

void CMainFrame::SendAccessRules(bool extended) {
    if (IFrameViewOps* view = ViewOps(extended ? kAccessViewEx : kAccessView)) {
        view->SendToAllDevices();
    }
}

void CMainFrame::StartMonitoring() {
    CallRequiredHook("FrameHooks.startMonitoring", FrameHooks().startMonitoring);
}
void CMainFrame::StopMonitoring() {
    CallRequiredHook("FrameHooks.stopMonitoring", FrameHooks().stopMonitoring);
}
// This and the two methods below need the device pane to exist. A pane change can rely on that,
// because the shortcut bar that announces it is filled from the finished panes.
int CMainFrame::DevicePaneTab() const {
    return m_devicePane->CurrentTab();
}
void CMainFrame::ConnectSelectedDevice() {
    m_devicePane->ConnectSelectedDevice();
}
int CMainFrame::CurrentDeviceFamily() const {
    return m_devicePane->CurrentDeviceFamily();
}

// Puts the question and returns the answer. The state of the check box is passed back whatever the
// answer was, so the caller decides when it counts.
int CMainFrame::AskAccessModel(bool& dontAskAgain) {
    CQuestionRequest question;
    question.caption = LoadString(32849);
    question.message = LoadString(40210);
    question.checkText = LoadString(40211);
    const int answer = AskQuestion(question);
    dontAskAgain = question.dontAskAgain != 0;
    return answer;
}

bool CMainFrame::SwitchToExtendedModel() {
    return theApp.SwitchToExtendedAccessModel();
}

void CMainFrame::SaveAccessModelOptions() {
    theApp.SaveAccessGroupExOptions();
}

void CMainFrame::ShowViewCount(int view) {
    if (IFrameViewOps* ops = ViewOps(view)) {
        // These four views show devices and report through ShowDeviceCount(); the others use
        // ShowCount().
        const bool device = view == kDeviceInfoView || view == kQLAConInfoView || view == kTalonisInfoView ||
                            view == kQL2InfoView;
        if (device) {
            ops->ShowDeviceCount();
        } else {
            ops->ShowCount();
        }
    }
}

void CMainFrame::UpdateViewCaption(int view) {
    if (IFrameViewOps* ops = ViewOps(view)) {
        ops->UpdateCaptionText();
    }
}

bool CMainFrame::LogViewHasGrid() const {
    const IFrameViewOps* log = ViewOps(kLogListView);
    return log && log->HasGrid();
}

void CMainFrame::CancelScheduledDownload() {
    // ViewOps() builds the log view if it is not there yet, so this can make a view even when
    // OnClose() calls it.
    if (IFrameViewOps* log = ViewOps(kLogListView)) {
        log->CancelScheduledDownload();
    }
}

void CMainFrame::ApplyLogRowCount() {
    if (IFrameViewOps* log = ViewOps(kLogListView)) {
        log->ApplyRowCount();
    }
}

void CMainFrame::RefreshDeviceViewIfFlagged(int view) {
    // The refresh flags belong to the device configuration caches; the views check them.
    if (IFrameViewOps* ops = ViewOps(view)) {
        ops->RefreshForm();
    }
}

// --- Status bar and tip ---

void CMainFrame::SetStatusText(const QString& text) {
    // The guard drops a text that arrives while setText() is still running, so a nested call
    // cannot recurse and the outer text stands. Texts that come before CreateStatusBar() are
    // dropped as well.
    if (m_nStatusGuard || !m_statusText) {
        return;
    }
    m_nStatusGuard = 1;
    m_statusText->setText(text);
    m_nStatusGuard = 0;
}

QString CMainFrame::StatusText() const {
    return m_statusText ? m_statusText->text() : QString();
}

bool CMainFrame::StatusTextFits(const QString& text) const {
    // Measures the text as a single line in the label's own font; without a status bar nothing
    // fits.
    return m_statusText != nullptr &&
           m_statusText->fontMetrics().horizontalAdvance(text) <= m_statusText->contentsRect().width();
}

// Shows title and text as one rich-text label at point, which is used as a position on the screen
// because the label is a window of its own. The last two arguments are unused, and negative
// margins count as 0.
void CMainFrame::ShowTip(const QPoint& point, const QString& title, const QString& text, int marginLeft,
                         int marginTop, int marginRight, int, int) {
    if (m_tip->isVisible()) {
        // A tip still on screen is hidden first, so that the new text, size and place do not show
        // one after the other.
        m_tip->hide();
    }
    QString body = text;
    // A text may hold a backslash followed by an n as two characters. They become a real line
    // break here and a <br> after the escape below.
    body.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    m_tipMargins[0] = std::max(0, marginLeft);
    m_tipMargins[1] = std::max(0, marginTop);
    m_tipMargins[2] = std::max(0, marginRight);
    // The top margin serves for the bottom too: margins 4, 2, 6 give left 4, top 2, right 6,
    // bottom 2.
    m_tip->setContentsMargins(m_tipMargins[0], m_tipMargins[1], m_tipMargins[2], m_tipMargins[1]);
    // Both texts are escaped before tags are added, so a name such as "A<B" appears as typed;
    // breaks are inserted afterwards, or the escape would turn them into visible text. One arg()
    // call takes both, so a "%2" inside the title is not mistaken for a placeholder.
    m_tip->setText(QStringLiteral("<b>%1</b><br>%2")
                       .arg(title.toHtmlEscaped(),
                            body.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    m_tip->adjustSize();
    m_tip->move(point);
    m_tip->show();
}

// --- Pop-ups ---

void CMainFrame::ShowStatusMessage(const QString& text, int milliseconds) {
    // The pop-up methods here pass straight on to the controller, so they may be called only after
    // OnCreate() has run CreatePopups().
    m_popups->ShowStatusMessage(text, milliseconds);
}

void CMainFrame::ShowStatusMessageById(int stringId, int milliseconds) {
    m_popups->ShowStatusMessageById(stringId, milliseconds);
}

void CMainFrame::ShowProgress(const QString& text, int percentage) {
    m_popups->ShowProgress(text, percentage);
}

void CMainFrame::ShowProgressById(int stringId, int percentage) {
    m_popups->ShowProgressById(stringId, percentage);
}

void CMainFrame::HidePopups() {
    m_popups->HidePopups();
}

void CMainFrame::ShowSplash(const QString& text) {
    m_popups->ShowSplash(text);
}

void CMainFrame::ShowSplashById(int stringId) {
    m_popups->ShowSplashById(stringId);
}

void CMainFrame::HideSplash(int milliseconds) {
    m_popups->HideSplash(milliseconds);
}

bool CMainFrame::StatusPopupShown() const {
    return m_popups->IsStatusShown();
}

QString CMainFrame::StatusPopupText() const {
    return m_popups->StatusPopup()->Text();
}

QString CMainFrame::TipText() const {
    return m_tip ? m_tip->text() : QString();
}

// --- Loads ---

void CMainFrame::LoadStartupData(int withSplash) {
    // Load and walk without showing the window in between, for the reload of a frame that is
    // already up.
    LoadStartupLists(withSplash);
    StartStartupWalk();
}

// Loads in four announced stages: access lists and settings, then codes, rules and users, then
// cards and report events, and the devices last. withSplash sends the announcements to the splash;
// with 0 they go to the status pop-up for two seconds each. Views that are not built yet get built
// on the way, since ViewOps() is what reaches them.
void CMainFrame::LoadStartupLists(int withSplash) {
    auto announce = [&](int id) {
        if (withSplash) {
            ShowSplashById(id);
        } else {
            ShowStatusMessageById(id, 2000);
        }
    };
    announce(2029);
    if (IFrameViewOps* v = ViewOps(kAccessView)) {
        v->ReloadAllLists();
    }
    if (IFrameViewOps* v = ViewOps(kAccessViewEx)) {
        v->ReloadAllLists();
    }
    theApp.LoadSettings();
    CallRequiredHook("FrameHooks.loadTemplateKey", FrameHooks().loadTemplateKey, 0);

    announce(2026);
    const CFrameHooks& hooks = FrameHooks();
    CallRequiredHook("FrameHooks.loadCodeTables", hooks.loadCodeTables);
    CallRequiredHook("FrameHooks.loadTnaRuleCodes", hooks.loadTnaRuleCodes, 1);
    CallRequiredHook("FrameHooks.loadMonthlySchedules", hooks.loadMonthlySchedules, 1);
    CallRequiredHook("FrameHooks.loadRuleGroups", hooks.loadRuleGroups, 1);
    CallRequiredHook("FrameHooks.loadUsers", hooks.loadUsers, 1);
    // Only after the codes and users are loaded, so the rows can show both.
    if (IFrameViewOps* users = ViewOps(kUserListView)) {
        users->RefreshAllRows();
    }

    announce(2028);
    if (IFrameViewOps* cards = ViewOps(kSmartCardView)) {
        cards->LoadCardList(1);
    }
    if (IFrameViewOps* reports = ViewOps(kReportsListView)) {
        reports->LoadUserEvents(1);
    }

    announce(2025);
    // The devices as stored; none is asked yet, so that the window shows and answers at once.
    ReloadDevices(withSplash, false);
    CallRequiredHook("FrameHooks.scanUsbMemoryTerminals", FrameHooks().scanUsbMemoryTerminals);
    // Comes after the devices are reloaded and the USB memory terminals scanned, so the tree is
    // filled from the result of both.
    m_devicePane->FillDeviceTree();
    HideSplash(500);
}

void CMainFrame::StartStartupWalk() {
    // The status walk once the window is up: the states, zones and doors come in as the devices
    // answer, while the window paints and serves input. The door list is built from what the walk
    // read (a device it found unreachable is not asked again).
    m_bStartupLoadDone = false;
    // The timer lets the caller return to the event loop before the walk begins. The pending flag
    // falls just before the walk, since from then on ReloadAll() can see the walk itself; the done
    // flag rises only when the walk has returned.
    QTimer::singleShot(0, this, [this] {
        m_bStartupWalkPending = false;
        m_devicePane->Logic().WalkAfterLoad(true);
        m_bStartupLoadDone = true;
    });
}

void CMainFrame::ReloadAll() {
    if (m_bStartupWalkPending || CDeviceWalk::Running() || m_devicePane->Logic().Walking() ||
        DeviceStepRunning()) {
        // Reached from the event loop of a walk or a step: the server link is in use, and a tree filled
        // again would give the nodes that the walk marks new handles. The user tries again later.
        ShowStatusMessageById(kBusyText, 2000);
        return;
    }
    // 1 means that the server answered. Yes then loads everything again without the splash, while
    // No has the device pane reload and walk only; both end with message 40000. Any other answer
    // loads nothing and shows 40004.
    if (CallRequiredHook("FrameHooks.checkServerConnection", FrameHooks().checkServerConnection, 0) == 1) {
        if (AfxMessageBox(40200, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            LoadStartupData(0);
        } else {
            m_devicePane->Logic().ReloadAndWalk(0, false);
        }
        ShowStatusMessageById(40000, 2000);
    } else {
        ShowStatusMessageById(40004, 2000);
    }
}

// --- Messages ---

void CMainFrame::PostFrameMessage(int message) {
    // postEvent() may be called from any thread and takes ownership of the event, so the sender
    // returns at once and nothing is deleted here.
    QCoreApplication::postEvent(this, new CFrameMessage(message));
}

// context is the frame that was passed to StartScannersAndMatcher(). Only a message is posted
// here, so the change is handled in OnFrameMessage() and not within the scanner's own call.
int CMainFrame::OnScannerEvent(const char*, int, void* context) {
    if (auto* frame = static_cast<CMainFrame*>(context)) {
        frame->PostFrameMessage(WM_SCANNER_CHANGED);
    }
    return 1;
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == kFrameMessageEvent) {
        OnFrameMessage(static_cast<CFrameMessage*>(event)->message);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::OnFrameMessage(int message) {
    switch (message) {
    case WM_SCANNER_CHANGED:
        OnScannerChanged();
        break;
    case WM_MONITOR_COUNT:
        // The count goes to the status bar only while the monitoring view is the current one, so
        // it does not replace another view's text.
        if (m_nCurrentView == kMonitoringListView) {
            const IFrameViewOps* monitoring = ViewOps(kMonitoringListView);
            // The loaded string serves as a printf format, so it may hold one conversion for an
            // unsigned number and no more.
            SetStatusText(QString::asprintf(LoadString(30106).toUtf8().constData(),
                                            monitoring ? monitoring->EventCount() : 0u));
        }
        break;
    case WM_STATUS_ICON_304:
    case WM_STATUS_ICON_303:
    case WM_STATUS_ICON_307:
        // Only these three messages get here, so what is neither 304 nor 303 must be 307.
        m_nStatusIcon = message == WM_STATUS_ICON_304 ? 304 : message == WM_STATUS_ICON_303 ? 303 : 307;
        m_statusIcon->setPixmap(ResourceIcon(m_nStatusIcon).pixmap(16, 16));
        break;
    default:
        break;
    }
}

void CMainFrame::OnScannerChanged() {
    OnScannerCountChanged(m_scanners);
}

// --- Placement ---

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only the size of a plain window is kept; a maximised, minimised or full-screen one would
    // overwrite the geometry worth remembering.
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        m_normalGeometry = geometry();
    }
}

void CMainFrame::RestoreWindowPlacement() {
    setMinimumSize(kMinFrameWidth, kMinFrameHeight);
    auto settings = OpenSettingsFile();
    const QByteArray stored = settings->value(QStringLiteral("Settings/Window Position")).toByteArray();
    // Stored data that restoreGeometry() refuses is treated like a missing entry: the window gets
    // the default placement. It is shown on either path.
    if (stored.isEmpty() || !restoreGeometry(stored)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        setGeometry(DefaultFramePlacement(screen ? screen->availableGeometry() : QRect()));
        show();
        return;
    }
    show();
}

void CMainFrame::SaveWindowPlacement() const {
    auto settings = OpenSettingsFile();
    settings->setValue(QStringLiteral("Settings/Window Position"), saveGeometry());
}

// --- Commands ---

CommandContext CMainFrame::Context() const {
    // A snapshot of what the policy table judges by, put together anew for each check. While the
    // frame starts in stages and has no panes yet, selection and family read 0 and the visibility
    // flags are false.
    CommandContext c;
    c.rights = CurrentRights();
    c.currentView = m_nCurrentView;
    c.selectionKind = m_devicePane ? m_devicePane->SelectionKind() : 0;
    c.deviceRecordCount = g_DeviceMap.GetCount();
    c.currentFamily = m_devicePane ? m_devicePane->CurrentDeviceFamily() : 0;
    c.deviceConnected = CallRequiredHook("FrameHooks.deviceConnected", FrameHooks().deviceConnected, false);
    c.useAccessGroupEx = theApp.UseAccessGroupEx == 1;
    c.themeIndex = m_nTheme;
    c.lastItemVisible = m_shortcutBar && m_shortcutBar->IsLastItemVisible();
    c.fieldChooserVisible = m_fieldChooser && m_fieldChooser->isVisible();
    return c;
}

bool CMainFrame::IsCommandEnabled(int commandId) const {
    return EvaluateCommand(commandId, Context()).enabled;
}

QAction* CMainFrame::MenuAction(int commandId) const {
    auto found = m_actions.find(commandId);
    return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::ApplyTheme(int theme) {
    // An index outside 0 to kThemeCount - 1 is ignored and the theme in force stays.
    if (theme < 0 || theme >= kThemeCount) {
        return;
    }
    m_nTheme = theme;
    SetCurrentTheme(theme);
    const ThemePalette& c = ThemeColours(theme);
    // captionBack is used twice: as the background of the caption bar (%3) and as the text colour
    // of the task group headers (%6).
    setStyleSheet(QStringLiteral("QMainWindow, QMenuBar, QStatusBar { background: %1; color: %2; }"
                                 "#CaptionBar { background: %3; }"
                                 "#CaptionBar QLabel { color: %4; }"
                                 "#TaskPanel { background: %5; }"
                                 "#TaskGroupHeader { color: %6; }")
                      .arg(Hex(c.window), Hex(c.text), Hex(c.captionBack), Hex(c.captionText),
                           Hex(c.paneBack), Hex(c.captionBack)));
    m_shortcutBar->SetTheme(ShortcutBarTheme(theme));
    // The themed dialogs paint the theme's colour: those made from now on and those open now.
    CThemedDialog::SetDefaultPaintManager(FrameThemePaintManager());
    // Open dialogs are windows of their own, which the frame's update() below does not repaint, so
    // they are searched for among all widgets.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (dynamic_cast<CThemedDialog*>(widget) != nullptr) {
            widget->update();
        }
    }
    update();
}

// The common way in for the menu, the shortcuts and the monitoring pane. A command is first held
// back while a connect runs, then checked against the policy, then carried out, so a caller may
// send an id without asking whether it is allowed.
void CMainFrame::OnCommand(int commandId) {
    // Chosen while a selection's connect runs, the command waits for it and then runs.
    if (!RunOnceConnected([frame = QPointer<CMainFrame>(this), commandId] {
            // The frame may be gone when the wait ends. The QPointer is null then, and the command
            // is dropped.
            if (frame) {
                frame->OnCommand(commandId);
            }
        })) {
        return;
    }
    // Checked here as well as in the menu, because shortcuts skip the menu and the selection or
    // the connection may have changed since it was opened.
    if (!IsCommandEnabled(commandId)) {
        return;
    }
    const CCommandInProgress command;
    switch (commandId) {
    case ID_ADMIN_ACCOUNTS:
        CallRequiredHook("AppDialogs.adminAccounts", AppDialogs().adminAccounts, 2);
        break;
    case ID_DATA_BACKUP:
        RunDataBackup();
        break;
    case ID_DATA_RESTORE:
        AfxMessageBox(40207);
        break;
    case ID_LOCK_ALL:
        CallRequiredHook("FrameHooks.lockAllDevices", FrameHooks().lockAllDevices);
        break;
    case ID_UNLOCK_ALL:
        CallRequiredHook("FrameHooks.unlockAllDevices", FrameHooks().unlockAllDevices);
        break;
    case ID_LOCK_CONTROLLER:
        CallRequiredHook("FrameHooks.lockController", FrameHooks().lockController);
        break;
    case ID_UNLOCK_CONTROLLER:
        CallRequiredHook("FrameHooks.unlockController", FrameHooks().unlockController);
        break;
    case ID_IMPORT_USERS:
        // An installed file loader takes the import; without one the user view gets the command.
        if (FrameHooks().loadLegacyUserFile) {
            FrameHooks().loadLegacyUserFile();
        } else if (IFrameViewOps* users = ViewOps(kUserListView)) {
            users->OnViewCommand(commandId);
        }
        break;
    case ID_USER_ADD:
        if (IFrameViewOps* users = ViewOps(kUserListView)) {
            users->OnViewCommand(commandId);
        }
        break;
    case ID_IMPORT_LOGS:
        if (IFrameViewOps* logs = ViewOps(kLogListView)) {
            logs->OnViewCommand(commandId);
        }
        break;
    case ID_CUSTOM_FIELDS:
        // The user view is told only when the dialog answers 1, so any other result leaves it
        // alone.
        if (CallRequiredHook("FrameHooks.customFieldDialog", FrameHooks().customFieldDialog, 2) == 1) {
            if (IFrameViewOps* users = ViewOps(kUserListView)) {
                users->OnViewCommand(commandId);
            }
        }
        break;
    case ID_OPTIONS:
        CallRequiredHook("AppDialogs.options", AppDialogs().options, 2);
        break;
    case ID_APP_ABOUT:
        CallRequiredHook("AppDialogs.about", AppDialogs().about, 2);
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_CODE_COMPANY:
    case ID_CODE_DEPARTMENT:
    case ID_CODE_TITLE:
        RunCodeList(commandId);
        break;
    case ID_DEVICE_ADD:
    case ID_CONTROLLER_ADD:
        m_devicePane->OnPaneCommand(commandId);
        break;
    case ID_DEVICE_TIME:
        SetDeviceTime();
        break;
    case ID_FIRMWARE_UPGRADE:
        theApp.UpgradeFirmware();
        break;
    case ID_CONNECT_SERVER:
        CConnectServerDlg(this).exec();
        break;
    case ID_RESET_CODE:
    case ID_PASSWORD_RESET:
    case ID_SITEKEY_SMART:
    case ID_SITEKEY_MIFARE: {
        CFrameHooks& h = FrameHooks();
        // The current device is saved before the dialog and restored after it, whatever the dialog
        // answers, since a dialog may connect another device meanwhile. A new command for this
        // group needs both calls around it.
        CallRequiredHook("FrameHooks.saveCurrentDevice", h.saveCurrentDevice);
        const std::function<int()>& dialog = commandId == ID_RESET_CODE       ? h.resetCodeDialog
                                             : commandId == ID_PASSWORD_RESET ? h.passwordResetDialog
                                             : commandId == ID_SITEKEY_SMART  ? h.siteKeyWizard
                                                                              : h.mifareSiteKeyDialog;
        // Repeats the choice made for the hook above, so the name handed on belongs to the hook
        // that is called. Both lists have to change together.
        const char* name = commandId == ID_RESET_CODE       ? "FrameHooks.resetCodeDialog"
                           : commandId == ID_PASSWORD_RESET ? "FrameHooks.passwordResetDialog"
                           : commandId == ID_SITEKEY_SMART  ? "FrameHooks.siteKeyWizard"
                                                            : "FrameHooks.mifareSiteKeyDialog";
        CallRequiredHook(name, dialog, 2);
        CallRequiredHook("FrameHooks.restoreSavedDevice", h.restoreSavedDevice);
        break;
    }
    case ID_ACCESS_TIMECODE:
        RunAccessPaneTask(218);
        break;
    case ID_ACCESS_HOLIDAYGROUP:
        RunAccessPaneTask(165);
        break;
    case ID_ACCESS_TIMEZONE:
        RunAccessPaneTask(158);
        break;
    case ID_ACCESS_GROUP:
        RunAccessPaneTask(160);
        break;
    case ID_ACCESS_DOORZONE:
        if (IFrameViewOps* access = ViewOps(kAccessView)) {
            access->OnViewCommand(commandId);
        }
        break;
    case ID_THEME_0:
    case ID_THEME_1:
    case ID_THEME_2:
    case ID_THEME_3:
        // Needs the four theme ids to be consecutive: ID_THEME_2 then gives index 2.
        ApplyTheme(commandId - ID_THEME_0);
        break;
    case ID_SHORTCUT_LAST_ITEM:
        m_shortcutBar->SetLastItemVisible(!m_shortcutBar->IsLastItemVisible());
        break;
    case ID_VIEW_FIELDCHOOSER:
        m_fieldChooser->setVisible(!m_fieldChooser->isVisible());
        break;
    case ID_RELOAD_ALL:
        ReloadAll();
        break;
    case ID_EDIT_COPY:
    case ID_CONTROLLER_COMMAND:
        // Goes to the view on screen, whichever that is; with an empty cell the command does
        // nothing.
        if (CFrameView* view = ShownView()) {
            view->OnViewCommand(commandId);
        }
        break;
    default: // 32793, 57680, 57681, 32893: nothing
        break;
    }
}

// Edits one of the three code lists. An installed editCodeList takes any of them; without it,
// titles go to the user view, while companies and departments run the code dialog and refresh the
// report view. Except for titles on that second way, the user view reloads the table at the end.
void CMainFrame::RunCodeList(int commandId) {
    const int table = commandId == ID_CODE_COMPANY      ? TABLE_COMPANYCODE
                      : commandId == ID_CODE_DEPARTMENT ? TABLE_DEPARTMENTCODE
                                                        : TABLE_TITLECODE;
    if (FrameHooks().editCodeList) {
        // The user management runs the list, reloads its codes and refills the report view's filter.
        FrameHooks().editCodeList(commandId);
    } else if (commandId == ID_CODE_TITLE) {
        if (IFrameViewOps* users = ViewOps(kUserListView)) {
            users->OnViewCommand(commandId);
        }
        // The user view received the whole command, so it is not asked to reload as well.
        return;
    } else {
        const bool company = commandId == ID_CODE_COMPANY;
        CallHook(FrameHooks().codeListDialog, 2,
                 company ? QStringLiteral("tb_companycode") : QStringLiteral("tb_departmentcode"),
                 LoadString(company ? 2015 : 2016));
        if (IFrameViewOps* reports = ViewOps(kReportsListView)) {
            reports->ReloadCodes(table);
        }
    }
    if (IFrameViewOps* users = ViewOps(kUserListView)) {
        users->ReloadCodes(table);
    }
}

// Sets the time for what the device pane has selected. Outside the four device views the root,
// node 0, is selected for the call and the user's node put back afterwards, so the command then
// acts on the root and not on the earlier selection.
void CMainFrame::SetDeviceTime() {
    const bool deviceView = m_nCurrentView == kDeviceInfoView || m_nCurrentView == kQLAConInfoView ||
                            m_nCurrentView == kTalonisInfoView || m_nCurrentView == kQL2InfoView;
    // Read before the root is selected, or there would be nothing to go back to.
    const int remembered = m_devicePane->SelectedNode();
    if (!deviceView) {
        m_devicePane->SelectNode(0);
    }
    m_devicePane->SetTimeOfSelection(0);
    if (!deviceView) {
        m_devicePane->SelectNode(remembered);
    }
    HidePopups();
}

// --- Shut-down ---

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (CDeviceWalk::Running()) {
        // A device walk serves the window's events from inside a command: it stops first (devices it
        // has not reached stay as they were), then the close is asked again.
        CDeviceWalk::Cancel();
        event->ignore();
        // close() comes back through closeEvent(), so the request repeats every 100 ms or so until
        // the walk has ended, and only then reaches OnClose().
        QTimer::singleShot(100, this, [this] { close(); });
        return;
    }
    OnClose(event);
}

void CMainFrame::OnClose(QCloseEvent* event) {
    // Once the shut-down has begun, a further close event is accepted without the question, and
    // the steps below do not run a second time.
    if (m_bClosing) {
        event->accept();
        return;
    }
    if (AfxMessageBox(2573, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        event->ignore();
        return;
    }
    ShowStatusMessageById(2574, 0);
    // Stopped before the closing steps, so that no new scanner events are set off while the frame
    // is taken down.
    StopScannersAndMatcher(m_scanners);
    m_bClosing = 1;
    CallRequiredHook("FrameHooks.stopMonitoring", FrameHooks().stopMonitoring);
    // The question comes only when such terminals are present; No skips the removal and the close
    // goes on.
    if (HasUsbMemoryTerminals() && AfxMessageBox(2586, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        SafelyRemoveUsbMemory();
    }
    // Released well before CompactDatabase() is given this database's path near the end.
    g_LocalDatabase.Release();
    if (theApp.HasViewAuthority(512)) {
        CancelScheduledDownload();
    }
    SaveWindowPlacement();
    m_shortcutBar->SaveState();
    if (theApp.LockDevice) {
        // Raised before the lock call, so that the locking code already sees it when it runs.
        DeviceLocking().m_bClosing = 1;
        CallRequiredHook("FrameHooks.lockAllDevices", FrameHooks().lockAllDevices);
    }
    if (theApp.UseAutoBackup) {
        theApp.BackupDatabasesOnExit();
    }
    // -1 stands for no open link. The link is closed after the devices are locked and the backup
    // is made, as either may still need it.
    if (theApp.m_hServer != -1) {
        // Shared with the workers and named by the device records: closed inside a session.
        const CStepDevice none(0);
        RunDeviceStep([] { theApp.CloseServerConnection(); });
    }
    CompactDatabase(g_LocalDatabasePath, QString());
    EmptyTempFolder();
    // Reached only when the steps above are through; until here the window has not been given
    // leave to close.
    event->accept();
}
