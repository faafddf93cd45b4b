// The operations the frame, its panes and the device pane call on the twelve right-hand views.
// Every view implements what it supports; the defaults do nothing, so a view of a later
// subsystem overrides only its own.
#pragma once

#include <QString>

class CDeviceGroupData;

class IFrameViewOps {
  public:
    virtual ~IFrameViewOps() = default;

    // The start-up loads (stage work of the frame's start-up load).
    virtual void ReloadAllLists() {} // access views
    virtual void RefreshAllRows() {}
    virtual void LoadCardList(int) {}   // smart-card view
    virtual void LoadUserEvents(int) {} // reports view
    // The monitoring view's door list; askDevices false: only the devices whose door blocks are
    // cached count (after a cancelled walk, the devices it did not reach are not asked either).
    virtual void RebuildDoorList(bool askDevices = true) { (void)askDevices; }

    // Counts and captions shown when the view comes to the front.
    virtual void ShowCount() {}
    virtual void ShowDeviceCount() {}
    virtual void UpdateCaptionText() {}

    // Access views: sends the rules to every device; 3 when the send failed.
    virtual int SendToAllDevices() { return 0; }
    // Log view.
    virtual bool HasGrid() const { return false; }
    virtual void CancelScheduledDownload() {}
    virtual void ApplyRowCount() {}
    virtual bool IsDownloadScheduled() const { return false; }
    virtual void SetDownloadedFlag() {}
    // Monitoring view: entries of the monitoring event list.
    virtual unsigned EventCount() const { return 0; }
    // Device views: the configuration form refreshed after a flagged change.
    virtual void RefreshForm() {}
    // Device views: shows the current device again (a view not yet initialised ignores it).
    virtual void RefreshDeviceView() {}
    // Zone view: clears its zone and shows itself empty, or takes a zone (null keeps its current
    // one) and shows it.
    virtual void ClearZone() {}
    virtual void ShowZone(const CDeviceGroupData* zone) { (void)zone; }
    // Company and department code boxes (user list, reports).
    virtual void ReloadCodes(int table) { (void)table; }

    // A task or a forwarded menu command (its id); true when the view took it.
    virtual bool OnViewCommand(int commandId) {
        (void)commandId;
        return false;
    }
};
