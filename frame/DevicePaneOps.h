// What the frame asks of the device pane (the device navigator of the device-management work).
#pragma once

class IDevicePaneOps {
  public:
    virtual ~IDevicePaneOps() = default;
    // 0 device list, 1 zone list.
    virtual int CurrentTab() const = 0;
    // Kind of the node selected in the device tree.
    virtual int SelectionKind() const = 0;
    // Connects the device selected in the tree (it becomes the current device).
    virtual void ConnectSelectedDevice() = 0;
    // Family of the current device, 0 without one.
    virtual int CurrentDeviceFamily() const = 0;
    virtual void LoadDeviceRecords(int flag) = 0;
    virtual void FillDeviceTree() = 0;
    virtual void RefreshDeviceTree() = 0;
    // Device time: the selected node is remembered, the root selected, and restored.
    virtual int SelectedNode() const = 0;
    virtual void SelectNode(int node) = 0;
    virtual void SetTimeOfSelection(int flag) = 0;
    // Forwarded commands (add device, add controller).
    virtual bool OnPaneCommand(int commandId) = 0;
};
