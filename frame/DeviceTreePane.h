// What the device pane does, without its widgets: fills the device and zone trees from the maps,
// connects the device the user selects and shows its state as the node's image, walks subtrees to
// refresh their states, answers the lookups, chooses the context menus, and runs the tree commands
// (frame/DeviceCommands.cpp). The widget (frame/ui/DevicePane) shows the two trees and forwards
// clicks, keys and menu commands; everything it asks of the main window goes through the host.
#pragma once

#include "frame/CommandOutcome.h"
#include "frame/DeviceTree.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDeviceGroupData;
class CDeviceRecord;

constexpr int kReloadTreesCommandText = 257; // "장치 목록 새로 고침"

// What the pane asks of the main window and its views. The defaults do nothing.
class IDevicePaneHost {
  public:
    virtual ~IDevicePaneHost() = default;
    // The right-hand view shown (frame/FrameIds.h), and a switch to another one.
    virtual int CurrentView() const { return 0; }
    virtual void SwitchView(int view) { (void)view; }
    // Refreshes a device view (2, 7, 8 or 10) when it has been initialised.
    virtual void RefreshDeviceView(int view) { (void)view; }
    // Has a device view show the number of devices.
    virtual void ShowDeviceCount(int view) { (void)view; }
    // The zone view: cleared and shown empty, or given a zone (null keeps its current zone) and shown.
    virtual void ClearZoneView() {}
    virtual void ShowZone(const CDeviceGroupData* zone) { (void)zone; }
    // The monitoring view's door list (askDevices as IFrameViewOps::RebuildDoorList).
    virtual void RebuildDoorList(bool askDevices = true) { (void)askDevices; }
    virtual void SetWaitCursor(bool on) { (void)on; }
    // The progress line of a device walk under the trees ("장치 상태 확인 중 (n/m)"); empty hides it.
    virtual void ShowWalkProgress(const QString& text) { (void)text; }
    // The rename dialog: true on OK, with the edited text.
    virtual bool RunRenameDialog(QString& name) {
        (void)name;
        return false;
    }
};

class CDevicePaneLogic {
  public:
    explicit CDevicePaneLogic(IDevicePaneHost* host = nullptr);
    CDevicePaneLogic(const CDevicePaneLogic&) = delete;
    CDevicePaneLogic& operator=(const CDevicePaneLogic&) = delete;

    void SetHost(IDevicePaneHost* host);
    CNodeTree& DeviceTree() { return m_deviceTree; }
    CNodeTree& ZoneTree() { return m_zoneTree; }
    const CNodeTree& DeviceTree() const { return m_deviceTree; }
    const CNodeTree& ZoneTree() const { return m_zoneTree; }

    // --- Filling ---
    // Rebuilds the device tree from g_DeviceMap, then the zone tree, and shows the device count.
    void FillDeviceTree();
    // Rebuilds the zone tree from g_DeviceGroupMap and g_DeviceMap.
    void FillZoneTree();
    // The status walk: every device connects in turn; the root is selected afterwards. Nothing
    // happens while a walk of the pane runs. Over several devices its progress shows in the progress
    // pop-up too (besides the line under the trees), whose cancel ends the walk before the devices it
    // has not asked yet (CCancellableWalk); the pop-up goes at the end.
    void RefreshDeviceTree();
    // The walk after a load that asked no device (ReloadDevices without askDevices): the status
    // walk, then the zones from the blocks it read, the zone tree again and, with rebuildDoors, the
    // monitoring view's door list (from the caches alone after a cancelled walk). The states of a
    // load are an earlier run's: after a cancelled walk the devices it did not reach show as not
    // connected (nothing polls them or asks them for doors), and the last line says that the command
    // (commandTextId) was cancelled, how many devices it did of how many (the count of its progress)
    // and how many of them are connected.
    void WalkAfterLoad(bool rebuildDoors = false, int commandTextId = kStatusCheckCommandText);
    // Every reload of the device list goes this way, so that each device is asked once, in the
    // status walk that shows its progress and can be cancelled: the registry from the local
    // database without asking any device, the trees filled, then WalkAfterLoad. While a device walk
    // runs (it holds the records this would replace) only the zones are built again from the caches.
    void ReloadAndWalk(int forgetUsbMemory, bool rebuildDoors, int commandTextId = kReloadTreesCommandText);
    // LoadZones after devices went or a zone changed: the zone devices whose blocks are not read yet
    // (ZoneBlockUnread) are asked first, in a walk with progress and cancel; the zones then come
    // from the caches. A device the walk did not reach is left out, as LoadZones leaves it.
    void LoadZonesAskingUnread();
    bool Walking() const { return m_walking; }
    // Whether the administrator cancelled the last walk of the pane (its devices not reached are
    // left as they were, and nothing after the walk asks them).
    bool WalkCancelled() const { return m_walkCancelled; }
    // Selects each child of the node (null: the selected one) in turn and walks it, 10 ms between
    // siblings; a node without children gets the selection reaction.
    void WalkSubtree(CTreeNode* node);
    // Reloads the registry from the local database, fills the trees, runs the status walk and has
    // the monitoring view rebuild its door list (ReloadAndWalk).
    void ReloadTrees();

    // --- Selection ---
    // Selects a device-tree node as the user would; the selection reaction runs when it changed.
    void SelectNode(CTreeNode* node);
    // Returns the selected node and selects the root.
    CTreeNode* SelectRootItem();
    void ReselectItem(CTreeNode* node);
    // Selects the node without its reaction, for a selection made while an earlier one's connect
    // runs: the earlier one is overtaken at once (it changes no view), and the caller runs the
    // reaction (OnDeviceSelected) once that connect has returned. False when the node was selected.
    bool TakeOverSelection(CTreeNode* node);
    int GetSelectedNodeKind() const;
    // 0 root, 1 "no zone", 2 zone, 3 zone master, 4 member, 5 in no zone, -1 unknown or nothing.
    int GetZoneNodeKind() const;
    // The reaction to a new selection in the device tree. The device is connected (and its clock set)
    // in device steps, so the window goes on painting and answering meanwhile, with the wait cursor
    // and, when the connect takes a while, a status-bar line saying which device is being connected;
    // a device that does not answer is named with the failure (in the status pop-up and the status
    // bar) once its time-out has ended. What the
    // selection updates (its image, the views) follows on the window's thread from the step's
    // result, and only for the selection still current: a selection made while a connect runs
    // takes over, and the earlier one changes no view.
    void OnDeviceSelected();
    // F5 in the device tree.
    void OnKeyF5() { OnDeviceSelected(); }
    // Selects a zone-tree node as the user would (the zone reaction runs when it changed).
    void SelectZoneNode(CTreeNode* node);
    void ShowSelectedZone();
    // Selects the zone-tree node (root's children and grandchildren) with the item data.
    void SelectZoneItem(int groupId);
    // Page 0 reacts to the device selection, page 1 fills the zone tree and shows its selection.
    void OnTabChanged(int page);

    // --- Images and counts ---
    void ApplyStateImages();
    void ApplyStateImage(CTreeNode* node);
    void ShowDeviceCount();

    // --- Lookups ---
    CTreeNode* FindConnectionNode(const QString& text) const;
    CTreeNode* FindZoneNode(const QString& text) const;
    // The second-level device node whose record names the reader as reader 1 or 2.
    CTreeNode* FindControllerNode(int readerId) const;
    // The second-level zone-tree node of the zone's master.
    CTreeNode* FindZoneMasterNode(int groupId) const;
    // The record a node's item data names, or null.
    static CDeviceRecord* RecordOf(const CTreeNode* node);

    // --- Context menus and tasks ---
    // A right click: selects the node and returns the popup of menu 135 (167 for the zone tree) to
    // show, or -1 (also without manage right 64).
    int OnDeviceTreeRightClick(CTreeNode* node);
    int OnZoneTreeRightClick(CTreeNode* node);
    // A click on the task panel (wParam 1 = a click).
    void OnTaskPanelClick(int wParam, int item);

    // --- Commands (frame/DeviceCommands.cpp) ---
    // Runs a command of the context menus or a forwarded frame command; false when not the pane's.
    bool OnCommand(int commandId);
    bool IsCommandEnabled(int commandId) const;
    void AddDevice();
    void AddController();
    void RemoveSelected();
    void RemovePortDevices();
    void RemoveAllDevices();
    // Removes the node's devices and the node; returns the node to go on with (its next sibling).
    CTreeNode* RemoveSubtree(CTreeNode* node);
    void RenameDevice();
    void CheckAllStatus();
    void CheckSubtreeStatus();
    void CheckSelectedStatus();
    void CheckControllerReaders();
    void SafelyRemoveUsbMemories();
    void RefreshVirtualReaders();
    void DeleteAllVirtualTerminals();
    void DeleteVirtualTerminal();
    void RemoveFromServer();
    // The status-bar line after a status check of the node: the device connected or not, or how
    // many devices of the subtree are connected.
    // The word after a status walk under the node, named by the command's text.
    QString StatusCheckOutcome(const CTreeNode* node, int commandTextId = kStatusCheckCommandText) const;
    // The monitoring worker changed the device's state: its nodes show it, and a device that went
    // from connected to not connected is named once in the status bar.
    void OnDeviceStateChanged(uint32_t deviceId);
    // The device's nodes show the state its record holds (a command found it reachable or not); the
    // image its first node showed before, or -1 when no node shows the device.
    int ShowDeviceState(uint32_t deviceId);
    // A command's step could not reach the device (its link failed; `result` is the code of the
    // connect that failed): the device shows the state that connect gives it, as a selection's would,
    // so that a click on it connects it again. Nothing changes when the window's device is that
    // device and connected (the step connected it afresh after all).
    void OnDeviceUnreached(uint32_t deviceId, int result);
    // The family of the device a background walk reached last (0 none): the device views follow it
    // as they follow a device made current.
    int LastWalkedFamily() const { return m_lastWalkedFamily; }
    // The device IDs of the node's subtree, children depth first before their parent.
    std::vector<uint32_t> SubtreeDeviceIds(const CTreeNode* node) const;
    // The devices of the subtree that a status walk's progress and its last line count: those of
    // SubtreeDeviceIds that the device map holds.
    std::vector<uint32_t> CountedDeviceIds(const CTreeNode* node) const;
    // 32866: the clocks of the selected node's subtree (frame/DeviceOps.h lists the failures).
    void SetTimeOfSelected();

  private:
    // A status command over the node starts the count of its progress and last line (true), unless
    // a command around it counts already (false); EndWalkCount ends what BeginWalkCount started.
    bool BeginWalkCount(const CTreeNode* node);
    void EndWalkCount(bool began);
    void CountWalked(const CTreeNode* node);
    // Whether the walk that runs was cancelled: from the pane's button (the background part) or from
    // the progress pop-up (at any point between two devices).
    bool WalkStopped();
    // After a cancelled walk under the count: the devices of the count that it did not reach get
    // the not-connected image of their kind; the cancelled line of the command.
    QString MarkUnreachedNotConnected(int commandTextId);
    // Sets the selection without the reaction.
    void SelectQuietly(CTreeNode* node);
    // The clock of the device connected by a selection, in a step of its own; false when the second
    // try failed too.
    static bool SyncDeviceTime(uint32_t deviceId);
    void WalkChildren(CTreeNode* node);
    // The first part of a walk: the devices of the subtree on links of their own, asked at once off
    // the window's thread (frame/DeviceWalk.h); their nodes are then passed over by the rest.
    // With `only`, just the devices it accepts are asked (and their clocks are not set).
    void WalkInBackground(CTreeNode* node, const std::function<bool(const CDeviceRecord&)>& only = {});
    CTreeNode* ConnectionNodeFor(const CDeviceRecord& record);
    CTreeNode* InsertDeviceNode(CTreeNode* parent, const CDeviceRecord& record);

    IDevicePaneHost* m_host;
    CNodeTree m_deviceTree;
    CNodeTree m_zoneTree;
    // Lookups filled as the trees are filled: a reader ID to its controller's node, a zone's group
    // ID to its master's node (handles, checked again when used).
    std::unordered_map<int, int> m_controllerByReader;
    std::unordered_map<int, int> m_zoneMasterByGroup;
    int m_removalDepth = 0;       // nesting of RemoveSubtree
    bool m_walking = false;       // inside the outermost WalkSubtree
    bool m_walkCancelled = false; // this walk was cancelled
    bool m_walkPopup = false;     // the walk's progress shows in the progress pop-up too
    int m_lastWalkedFamily = 0;
    std::unordered_set<int> m_walkedInBackground; // node handles the background walk reached
    // The count a status walk's progress and its last line share: the devices under the command's
    // node (-1: no command counts) and those of them the walk has asked so far.
    int m_countTotal = -1;
    std::unordered_set<uint32_t> m_countDone;
    // Counts the selections; a step reads it to tell whether its selection is still the last one.
    std::atomic<uint64_t> m_selection{0};
    uint64_t m_busyLineOf = 0; // the selection whose "connecting" line the status bar shows
};

// The frame's zone-view index and the four device views.
bool IsDeviceFamilyView(int view);
