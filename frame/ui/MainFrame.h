// The program's main window: the shortcut bar with its seven panes on the left, the caption bar
// and the twelve views on the right, the menu bar, the status bar, the pop-ups, the start-up load
// and the shut-down sequence.
#pragma once

#include "frame/FrameLogic.h"
#include "frame/FrameViewOps.h"
#include "frame/PaneChange.h"
#include "platform/MainFrameSink.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CCaptionBar;
class CDevicePane;
class CFramePane;
class CFrameView;
class CLogPane;
class CMonitoringPane;
class CShortcutBar;
class QAction;
class QDockWidget;
class QLabel;
class QListWidget;
class QMenu;
struct CommandContext;

class CPVSplitterWnd;
class CPopupController;
class CQtTimerSource;

class CMainFrame : public QMainWindow, public IMainFrameSink, private IPaneChangeHost {
    Q_OBJECT
  public:
    // How the window comes up. AtOnce: every view is built, the start-up data loaded and the window
    // shown before the constructor returns (the device walk follows from the event loop). InStages,
    // as the program starts it after the login, so that no turn of the event loop takes long: the
    // constructor makes the frame with its status bar and pop-ups; the next turns make the panes,
    // the bars and splitters, start the scanners, make the menu bar and the view shown at start,
    // and build one more view (or one tab of a view with many) each; then the start-up data is
    // loaded, the window shows, and the device walk runs, each in a turn of its own.
    // StartupLoadDone() says when either has ended.
    enum class Start { AtOnce, InStages };
    explicit CMainFrame(Start start = Start::AtOnce);
    ~CMainFrame() override;

    // --- Views ---
    void SwitchView(int index);
    // The view of an index (1 to 12), built now when it is not yet (a window coming up in stages
    // builds a view asked for before its turn then); null outside 1 to 12.
    CFrameView* View(int index) const;
    // Whether the view of an index has been built.
    bool ViewBuilt(int index) const;
    CFrameView* ShownView() const;
    int CurrentView() const override { return m_nCurrentView; }
    int LastShownView() const override { return m_nLastShownView; }
    QString CaptionText() const;

    // --- Bars and panes ---
    CShortcutBar* ShortcutBar() const { return m_shortcutBar; }
    CFramePane* Pane(int itemId) const;
    CDevicePane* DevicePane() const { return m_devicePane; }
    CLogPane* LogPane() const { return m_logPane; }
    CMonitoringPane* MonitoringPane() const { return m_monitoringPane; }
    QDockWidget* FieldChooser() const { return m_fieldChooser; }
    // The list box of the field chooser, which the user list attaches.
    QListWidget* FieldChooserList() const { return m_fieldList; }
    // The shortcut bar's answer to a notification: 1 handled, -1 refused, 0 other codes.
    int OnShortcutBarNotify(int code, int itemId);

    // --- Status bar and tips ---
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Whether the status bar's text field shows the text whole at the window's present width.
    bool StatusTextFits(const QString& text) const;
    int StatusIcon() const { return m_nStatusIcon; }
    void ShowTip(const QPoint& point, const QString& title, const QString& text, int marginLeft,
                 int marginTop, int marginRight, int delay, int option);

    // --- Pop-ups (IMainFrameSink) ---
    void ShowStatusMessage(const QString& text, int milliseconds) override;
    void ShowStatusMessageById(int stringId, int milliseconds) override;
    void ShowProgress(const QString& text, int percentage) override;
    void ShowProgressById(int stringId, int percentage) override;
    void HidePopups() override;
    void ShowSplash(const QString& text);
    void ShowSplashById(int stringId);
    void HideSplash(int milliseconds) override;
    bool StatusPopupShown() const;
    CPopupController* Popups() const { return m_popups.get(); }
    QString StatusPopupText() const;
    QString TipText() const;

    // --- Commands ---
    // Runs a command of menu 128, an accelerator or another window, when its rule allows it.
    void OnCommand(int commandId);
    bool IsCommandEnabled(int commandId) const;
    CommandContext Context() const;
    QAction* MenuAction(int commandId) const;
    void ApplyTheme(int theme);
    int Theme() const { return m_nTheme; }

    // --- Loads, messages, placement ---
    void LoadStartupData(int withSplash);
    // Whether the start-up load has ended, its device walk included.
    bool StartupLoadDone() const { return m_bStartupLoadDone; }
    void ReloadAll();
    void PostFrameMessage(int message);
    void RestoreWindowPlacement();
    void SaveWindowPlacement() const;
    // The scanner manager's callback: posts 0x8010.
    static int OnScannerEvent(const char* scannerId, int attached, void* context);

    // Members other windows read.
    ScannerSlots m_scanners;
    int m_bReady = 0;
    int m_bClosing = 0;
    QString m_strLockPassword;
    int m_bNeedPassword = 1;
    // Site keys of the card work: zero and unset until a caller sets them.
    std::array<unsigned char, 16> m_SiteKey{};
    std::array<unsigned char, 16> m_SiteKey2{};
    int m_bSiteKeyKnown = 0;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void InstallApplicationHooks();
    bool m_bStartupLoadDone = false;
    Start m_start = Start::AtOnce;
    bool m_bStartupWalkPending = false; // a window in stages: its views, load and walk are to come
    void OnCreateClient();
    bool OnCreate();
    // Runs each step in a turn of the event loop of its own, from `next` on.
    void RunInTurns(std::vector<std::function<void()>> steps, size_t next = 0);
    // The start-up load, then the window shown (the device walk follows from the event loop).
    void LoadAndShow();
    // The parts of the start-up load: the lists and devices as stored, and the device walk that
    // follows from the event loop; and the window shown once loaded.
    void LoadStartupLists(int withSplash);
    void StartStartupWalk();
    void ShowLoaded();
    // The panes of the shortcut bar (made with the bar when not made before).
    void CreatePanes();
    void CreateShortcutBar();
    // Builds the view shown at start, shows it and selects the first shortcut-bar item.
    void ShowStartView();
    void CreateStatusBar();
    void CreateMenuBar();
    void CreatePopups();
    void OnFrameMessage(int message);
    void OnScannerChanged();
    void OnClose(QCloseEvent* event);
    void SetDeviceTime();
    void RunCodeList(int commandId);
    IFrameViewOps* ViewOps(int index) const;
    CFrameView* BuildView(int index);
    // Builds the next step of a view not yet complete (the view without its heavier parts, or its
    // next part); false when the view had nothing left and is complete now.
    bool BuildViewPart(int index);
    // Builds the views not yet built, a view or a part of one per turn of the event loop, then runs
    // `next`.
    void BuildViewsThen(std::function<void()> next);

    // IPaneChangeHost
    bool AccessDataUnsent() const override;
    void SendAccessRules(bool extended) override;
    void StartMonitoring() override;
    void StopMonitoring() override;
    int DevicePaneTab() const override;
    void ConnectSelectedDevice() override;
    int CurrentDeviceFamily() const override;
    int AskAccessModel(bool& dontAskAgain) override;
    bool SwitchToExtendedModel() override;
    void SaveAccessModelOptions() override;
    void ShowViewCount(int view) override;
    void UpdateViewCaption(int view) override;
    bool LogViewHasGrid() const override;
    void CancelScheduledDownload() override;
    void ApplyLogRowCount() override;
    void RefreshDeviceViewIfFlagged(int view) override;

    CPVSplitterWnd* m_leftSplitter = nullptr;
    CPVSplitterWnd* m_views = nullptr; // the right splitter
    CShortcutBar* m_shortcutBar = nullptr;
    CCaptionBar* m_captionBar = nullptr;
    std::map<int, CFramePane*> m_panes;
    CDevicePane* m_devicePane = nullptr;
    CLogPane* m_logPane = nullptr;
    CMonitoringPane* m_monitoringPane = nullptr;
    QDockWidget* m_fieldChooser = nullptr;
    QListWidget* m_fieldList = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_tip = nullptr;
    CQtTimerSource* m_timerSource = nullptr;
    std::unique_ptr<CPopupController> m_popups;
    std::map<int, QAction*> m_actions;
    std::array<CFrameView*, 13> m_viewTable{};
    std::array<int, 13> m_viewIds{};
    std::array<bool, 13> m_viewBuilding{};
    std::array<CFrameView*, 13> m_partialViews{}; // views begun in stages whose parts are to come
    int m_nCurrentView = 0;
    int m_nLastShownView = 0;
    int m_nTheme = 2;
    int m_nStatusIcon = 307;
    int m_nStatusGuard = 0;
    int m_nFirstItem = 0;
    int m_tipMargins[3] = {4, 4, 4};
    int m_nTipDelay = 0;
    QRect m_normalGeometry;
};

// The main window once created, null before and after.
CMainFrame* GetMainFrameWindow();
// The status text of the main window (views show their counts there); nothing without it.
void SetFrameStatusText(const QString& text);
