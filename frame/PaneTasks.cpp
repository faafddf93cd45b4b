/*
 * Builds the task panels of the shortcut-bar panes from the user's rights masks. Tasks are
 * appended through AddIf in display order, so a task without its right leaves no gap. The panels
 * are plain values that keep no link to the rights, so changed rights need a newly built panel.
 */
#include "frame/PaneTasks.h"

// Counts across groups and includes the state line: the monitoring panel gives 3 + 1 = 4.
int PaneTaskPanel::TaskCount() const {
    int count = 0;
    for (const PaneTaskGroup& group : groups) {
        count += static_cast<int>(group.tasks.size());
    }
    return count;
}

bool PaneTaskPanel::HasTask(int id) const {
    for (const PaneTaskGroup& group : groups) {
        for (const PaneTask& task : group.tasks) {
            if (task.id == id) {
                return true;
            }
        }
    }
    return false;
}

namespace {

void AddIf(PaneTaskGroup& group, bool condition, int id, int icon) {
    if (condition) {
        group.tasks.push_back({id, icon});
    }
}

} // namespace

PaneTaskPanel UserPaneTasks(const RightsMasks& r) {
    PaneTaskPanel panel{5001, 0, {}};
    PaneTaskGroup group{5001, {}};
    AddIf(group, r.Manage(2), 130, 0);
    AddIf(group, r.Manage(2), 132, 1);
    AddIf(group, r.Manage(128), 174, 4);
    AddIf(group, r.Manage(128), 239, 18);
    AddIf(group, r.Manage(128) || r.View(256), 175, 32);
    AddIf(group, r.Manage(128), 135, 25);
    AddIf(group, true, 134, 3);
    AddIf(group, r.Manage(2), 133, 2);
    AddIf(group, r.Manage(2), 267, 23);
    AddIf(group, r.Manage(2), 268, 32);
    // Must follow the last AddIf, as it counts the tasks added. With Manage(2) alone there are
    // six, giving 20 * 6 + 20 = 140 pixels; with no rights task 134 remains, giving 40.
    panel.height = 20 * static_cast<int>(group.tasks.size()) + 20;
    panel.groups.push_back(group);
    return panel;
}

PaneTaskPanel SmartCardPaneTasks(const RightsMasks& r) {
    PaneTaskGroup group{5005, {}};
    AddIf(group, r.Manage(32), 176, 14);
    AddIf(group, r.Manage(32), 219, 15);
    // The view right 64 alone yields a panel of two tasks, 178 and 220.
    AddIf(group, r.Manage(32) || r.View(64), 178, 16);
    AddIf(group, r.Manage(32) || r.View(64), 220, 17);
    AddIf(group, r.Manage(32), 183, 18);
    return PaneTaskPanel{5005, 0, {group}};
}

PaneTaskPanel AccessPaneTasks(const RightsMasks& r, bool useAccessGroupEx) {
    const bool manage = r.Manage(16);
    PaneTaskGroup group{5007, {}};
    AddIf(group, manage, 218, 19);
    AddIf(group, manage, 165, 21);
    AddIf(group, manage, 158, 20);
    // Task 159 belongs to the classic model: a manager gets seven tasks there and six with the
    // extended one.
    AddIf(group, manage && !useAccessGroupEx, 159, 22);
    AddIf(group, manage, 160, 23);
    AddIf(group, manage, 161, 24);
    AddIf(group, manage, 181, 25);
    return PaneTaskPanel{5007, 0, {group}};
}

PaneTaskPanel MonitoringPaneTasks() {
    PaneTaskGroup tasks{129, {{166, 26}, {167, 27}, {168, 28}}};
    PaneTaskGroup state{341, {{kStateTaskId, -1}}};
    return PaneTaskPanel{5008, 80, {tasks, state}};
}

PaneTaskPanel LogPaneTasks(const RightsMasks& r) {
    const bool logs = LogPaneShowsSchedule(r);
    PaneTaskGroup group{129, {}};
    AddIf(group, logs, 169, 29);
    AddIf(group, logs, 238, 28);
    AddIf(group, logs, 237, 29);
    AddIf(group, true, 172, 30);
    AddIf(group, r.Manage(256), 184, 31);
    // The state line has no icon (-1) and appears under the same condition as the schedule tasks.
    AddIf(group, logs, kStateTaskId, -1);
    return PaneTaskPanel{5010, 150, {group}};
}

PaneTaskPanel ReportsPaneTasks(const RightsMasks& r) {
    if (!ReportsPaneHasTasks(r)) {
        return PaneTaskPanel{};
    }
    PaneTaskGroup group{129, {{252, 32}, {255, 33}, {269, 6}, {260, 15}}};
    return PaneTaskPanel{5010, 120, {group}};
}

LogFilterPanel LogPaneFilterPanel(const RightsMasks& r) {
    // The order decides when both rights are held: 512 wins over 65536.
    if (r.View(512)) {
        return LogFilterPanel::LogFilter;
    }
    if (r.View(65536)) {
        return LogFilterPanel::EventFilter;
    }
    return LogFilterPanel::None;
}
