// The tasks of the shortcut-bar panes, chosen once from the rights when a pane is created.
#pragma once

#include "frame/FrameRights.h"

#include <vector>

// One task of a task panel: its id (whose string is the caption) and its icon index.
struct PaneTask {
    int id;
    int icon;
};

// A task group: its caption string id (0 for none) and tasks.
struct PaneTaskGroup {
    int caption = 0;
    std::vector<PaneTask> tasks;
};

// The panel of a pane: caption, height in pixels (0 for "20 per task plus 20") and groups.
struct PaneTaskPanel {
    int caption = 0;
    int height = 0;
    std::vector<PaneTaskGroup> groups;
    int TaskCount() const;
    bool HasTask(int id) const;
};

// The task id of the monitoring and log panes' state line.
constexpr int kStateTaskId = 258;

PaneTaskPanel UserPaneTasks(const RightsMasks& rights);
PaneTaskPanel SmartCardPaneTasks(const RightsMasks& rights);
PaneTaskPanel AccessPaneTasks(const RightsMasks& rights, bool useAccessGroupEx);
PaneTaskPanel MonitoringPaneTasks();
PaneTaskPanel LogPaneTasks(const RightsMasks& rights);
// Empty (no groups) when the rights give the reports pane no panel.
PaneTaskPanel ReportsPaneTasks(const RightsMasks& rights);

// What the log pane's second panel holds.
enum class LogFilterPanel { None, EventFilter, LogFilter };
LogFilterPanel LogPaneFilterPanel(const RightsMasks& rights);
