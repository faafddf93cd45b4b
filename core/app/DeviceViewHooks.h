// Operations of the device pane and the main frame's views that the connection manager calls;
// those views install them when they exist. Until then the hooks do nothing.
#pragma once

#include <functional>

class CDeviceRecord;

// Stores a new device record in the local database (the device pane's InsertLocalDevice).
// Expected owner: the device management (device pane).
std::function<void(CDeviceRecord& record)>& InsertLocalDeviceHook();
void InsertLocalDevice(CDeviceRecord& record);

// Refreshes the main frame's reader information view after a reader's firmware changed.
// Expected owner: the main frame.
std::function<void()>& RefreshReaderInfoViewHook();
