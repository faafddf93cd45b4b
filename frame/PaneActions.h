// What the tasks of the shortcut-bar panes do. The panes only forward a clicked task here; the
// views are reached through the frame's view lookup.
#pragma once

#include "frame/FrameViewOps.h"

#include <functional>

// The frame's views by index (null before the frame exists or for an unknown index).
void SetFrameViewLookup(std::function<IFrameViewOps*(int index)> lookup);
IFrameViewOps* FrameViewByIndex(int index);
// The access view in use: 12 with the extended model, else 4.
int CurrentAccessViewIndex();

// The tasks of each pane, by task id. Unknown ids do nothing.
void RunUserPaneTask(int taskId);
void RunSmartCardPaneTask(int taskId);
void RunAccessPaneTask(int taskId);
void RunMonitoringPaneTask(int taskId);
void RunLogPaneTask(int taskId);
void RunReportsPaneTask(int taskId);

// The user pane's last device-selection option (kept for the next time).
int UserPaneSelectOption();
