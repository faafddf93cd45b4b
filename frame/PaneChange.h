// The frame's answer to a shortcut-bar selection change: questions about unsent access rules and
// the access model, monitoring, which view follows the item, and the view's follow-up calls.
#pragma once

// What the pane change needs from the frame, its views and panes.
class IPaneChangeHost {
  public:
    virtual ~IPaneChangeHost() = default;
    virtual int CurrentView() const = 0;
    virtual int LastShownView() const = 0;
    // The unsent-access-data flag of the access rules.
    virtual bool AccessDataUnsent() const = 0;
    // Sends the access rules of the classic (false) or extended (true) model to the devices.
    virtual void SendAccessRules(bool extended) = 0;
    virtual void StartMonitoring() = 0;
    virtual void StopMonitoring() = 0;
    // The device pane: its tab (0 device list, 1 zone list), connecting the selected device and
    // the family of the current device (0 without one).
    virtual int DevicePaneTab() const = 0;
    virtual void ConnectSelectedDevice() = 0;
    virtual int CurrentDeviceFamily() const = 0;
    // The access-model question box: 1 "예", 2 "아니오"; dontAskAgain holds its check box.
    virtual int AskAccessModel(bool& dontAskAgain) = 0;
    // Switches to the extended access model (users' classic groups cleared); false on failure.
    virtual bool SwitchToExtendedModel() = 0;
    // Stores UseAccessGroupEx and UseAccessGroupExAsk.
    virtual void SaveAccessModelOptions() = 0;
    // Follow-up calls on views.
    virtual void ShowViewCount(int view) = 0;
    virtual void UpdateViewCaption(int view) = 0;
    virtual bool LogViewHasGrid() const = 0;
    virtual void CancelScheduledDownload() = 0;
    virtual void ApplyLogRowCount() = 0;
    // Refreshes the form of view 8, 10 or 11 when its device-configuration refresh flag is set.
    virtual void RefreshDeviceViewIfFlagged(int view) = 0;
};

struct PaneChangeResult {
    int answer = 1;  // 1 handled, -1 refused (the bar keeps the old item)
    int view = 0;    // the view to show (the current view when the item changes nothing)
    int titleId = 0; // caption-bar title string id, 0 to keep the caption
    // Monitoring starts once the view is shown: its start waits for every connected device.
    bool startMonitoring = false;
};

// Runs the pane change for the item. The caller shows the result's view and title, makes it the
// last shown view and then starts monitoring when the result asks for it.
PaneChangeResult ChangePane(IPaneChangeHost& host, int itemId);

// The device view that follows the family of the current device.
int DeviceViewForFamily(int family);
