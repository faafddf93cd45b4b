/*
 * Carries out the tasks picked in the shortcut-bar panes. A task id comes in through the pane's
 * Run function; the user, smart-card, access, log and reports panes first check it against the
 * tasks the current rights give. It then goes on to a view or to the frame's hooks. Views are
 * reached through a lookup that SetFrameViewLookup must install beforehand. That lookup and the
 * last device-selection option are the state shared between calls.
 */
#include "frame/PaneActions.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameFiles.h"
#include "frame/FrameHooks.h"
#include "frame/FrameIds.h"
#include "frame/FrameRights.h"
#include "frame/PaneTasks.h"
#include "platform/RequiredHooks.h"

namespace {

// A static inside the function is built at the first call, so the lookup can be set even while
// other files' statics are still being built.
std::function<IFrameViewOps*(int)>& Lookup() {
    static std::function<IFrameViewOps*(int)> lookup;
    return lookup;
}

// Kept for the whole run and changed only when the device selection ends with result 1, so the
// next dialog is handed the last confirmed option.
int g_selectOption = 0;

// A task reaches the view that carries it out; a view that is missing or drops the task is a
// wiring fault, reported as an empty required hook would be (the task would do nothing).
void Forward(int viewIndex, int taskId) {
    IFrameViewOps* view = FrameViewByIndex(viewIndex);
    if (view == nullptr || !view->OnViewCommand(taskId)) {
        // The name built here holds both numbers: task 130 for the user list reads PaneTask.130
        // (view 1).
        ReportEmptyHook(
            QStringLiteral("PaneTask.%1 (view %2)").arg(taskId).arg(viewIndex).toUtf8().constData());
    }
}

// Sending (174) or synchronising (135) users through the device selection.
void TransferUsers(bool sendChecked) {
    // Only sending needs a checked user. This leaves before the device is saved, so there is
    // nothing to restore.
    if (sendChecked && !CallRequiredHook("FrameHooks.anyUserChecked", FrameHooks().anyUserChecked, false)) {
        ShowStatusMessageById(2200, 2000);
        return;
    }
    // Save and restore are a pair around the dialog and the transfer. The restore runs whatever
    // the dialog returns; an early return between them would skip it.
    CallRequiredHook("FrameHooks.saveCurrentDevice", FrameHooks().saveCurrentDevice);
    int option = g_selectOption;
    if (CallRequiredHook("FrameHooks.deviceSelectDialog", FrameHooks().deviceSelectDialog, 2, sendChecked, !sendChecked, option) == 1) {
        g_selectOption = option;
        CallRequiredHook("FrameHooks.sendUsersToDevices", FrameHooks().sendUsersToDevices);
    }
    CallRequiredHook("FrameHooks.restoreSavedDevice", FrameHooks().restoreSavedDevice);
}

// Asks 2567 when a download is scheduled: false when the answer is No; Yes cancels it.
bool ConfirmCancelSchedule(IFrameViewOps& log) {
    if (!log.IsDownloadScheduled()) {
        return true;
    }
    if (AfxMessageBox(2567, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return false;
    }
    log.CancelScheduledDownload();
    return true;
}

} // namespace

void SetFrameViewLookup(std::function<IFrameViewOps*(int index)> lookup) {
    Lookup() = std::move(lookup);
}

IFrameViewOps* FrameViewByIndex(int index) {
    // Calling an empty std::function throws, so the result is null until a lookup is installed.
    return Lookup() ? Lookup()(index) : nullptr;
}

int CurrentAccessViewIndex() {
    return theApp.UseAccessGroupEx == 1 ? kAccessViewEx : kAccessView;
}

int UserPaneSelectOption() {
    return g_selectOption;
}

// The pane tasks run only for an administrator whose rights put them on the pane: the same table that
// fills the panel decides, whoever calls.
void RunUserPaneTask(int taskId) {
    if (!UserPaneTasks(CurrentRights()).HasTask(taskId)) {
        return;
    }
    switch (taskId) {
    case 130:
    case 132:
    case 239:
    case 134:
    case 133:
    case 267:
    case 268:
        Forward(kUserListView, taskId);
        break;
    case 174:
        TransferUsers(true);
        break;
    case 135:
        TransferUsers(false);
        break;
    case 175:
        CallRequiredHook("FrameHooks.saveCurrentDevice", FrameHooks().saveCurrentDevice);
        CallRequiredHook("FrameHooks.usersByDeviceDialog", FrameHooks().usersByDeviceDialog, 2);
        CallRequiredHook("FrameHooks.restoreSavedDevice", FrameHooks().restoreSavedDevice);
        break;
    default:
        break;
    }
}

void RunSmartCardPaneTask(int taskId) {
    if (!SmartCardPaneTasks(CurrentRights()).HasTask(taskId)) {
        return;
    }
    switch (taskId) {
    case 176:
        // Task 176 belongs to the smart-card pane but is carried out by the user list view.
        Forward(kUserListView, taskId);
        break;
    case 219:
    case 178:
    case 220:
    case 183:
        Forward(kSmartCardView, taskId);
        break;
    default:
        break;
    }
}

void RunAccessPaneTask(int taskId) {
    // Task 159 is checked with the classic model's panel: under the other model it says why not.
    if (!AccessPaneTasks(CurrentRights(), false).HasTask(taskId)) {
        return;
    }
    switch (taskId) {
    case 218:
    case 165:
    case 158:
    case 160:
    case 161:
        Forward(CurrentAccessViewIndex(), taskId);
        break;
    case 159:
        if (theApp.UseAccessGroupEx == 1) {
            AfxMessageBox(245);
        } else {
            Forward(kAccessView, taskId);
        }
        break;
    case 181:
        // Only result 3 counts as a failed send and shows 2180; any other result shows 2156.
        // Without a view nothing is sent or shown.
        if (IFrameViewOps* view = FrameViewByIndex(CurrentAccessViewIndex())) {
            ShowStatusMessageById(view->SendToAllDevices() == 3 ? 2180 : 2156, 2000);
        }
        break;
    default:
        break;
    }
}

void RunMonitoringPaneTask(int taskId) {
    switch (taskId) {
    case 166:
        // Monitoring is stopped before its settings are shown, and this case does not start it
        // again; task 167 does that.
        CallRequiredHook("FrameHooks.stopMonitoring", FrameHooks().stopMonitoring);
        CallRequiredHook("FrameHooks.showMonitorEventSettings", FrameHooks().showMonitorEventSettings);
        break;
    case 167:
        CallRequiredHook("FrameHooks.startMonitoring", FrameHooks().startMonitoring);
        break;
    case 168:
        CallRequiredHook("FrameHooks.stopMonitoring", FrameHooks().stopMonitoring);
        break;
    default:
        break;
    }
}

void RunLogPaneTask(int taskId) {
    if (!LogPaneTasks(CurrentRights()).HasTask(taskId)) {
        return;
    }
    IFrameViewOps* log = FrameViewByIndex(kLogListView);
    if (!log) {
        return;
    }
    switch (taskId) {
    case 169:
    case 237:
        // Answering No ends the task here with the schedule kept. Otherwise the flag is set before
        // the command, so it is already in place while the view runs the task.
        if (!ConfirmCancelSchedule(*log)) {
            return;
        }
        log->SetDownloadedFlag();
        log->OnViewCommand(taskId);
        break;
    case 238:
        if (!log->IsDownloadScheduled()) {
            ShowStatusMessageById(2566, 2000);
        } else {
            // The answer needs no test, since cancelling is all this task does.
            ConfirmCancelSchedule(*log);
        }
        break;
    case 172:
    case 184:
        // These two tasks drop a scheduled download without asking.
        log->CancelScheduledDownload();
        log->OnViewCommand(taskId);
        break;
    default:
        break;
    }
}

void RunReportsPaneTask(int taskId) {
    if (!ReportsPaneTasks(CurrentRights()).HasTask(taskId)) {
        return;
    }
    switch (taskId) {
    case 252:
        CallRequiredHook("FrameHooks.tnaRuleListDialog", FrameHooks().tnaRuleListDialog, 2);
        break;
    case 255:
        CallRequiredHook("FrameHooks.monthlyRuleListDialog", FrameHooks().monthlyRuleListDialog, 2);
        break;
    case 260:
        CallRequiredHook("FrameHooks.tnaRuleGroupListDialog", FrameHooks().tnaRuleGroupListDialog, 2);
        break;
    case 269: {
        TnaFunctionKeys keys;
        // The keys are saved only on result 1, and the reports view reloads its user events only
        // when that save succeeded.
        if (CallRequiredHook("FrameHooks.tnaFunctionKeyDialog", FrameHooks().tnaFunctionKeyDialog, 2, keys) != 1) {
            return;
        }
        if (SaveTnaUserEvents(keys)) {
            if (IFrameViewOps* reports = FrameViewByIndex(kReportsListView)) {
                reports->LoadUserEvents(1);
            }
        }
        break;
    }
    default:
        break;
    }
}
