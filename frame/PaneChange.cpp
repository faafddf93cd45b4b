/*
 * Decides which view follows a shortcut-bar item and returns it for the caller to show. ChangePane
 * first settles unsent access rules, then stops monitoring if another item was chosen, picks the
 * view and caption, and ends with follow-up calls that depend on the view picked. The host
 * supplies views, device state and question boxes, while the access-model options live in theApp,
 * where AccessView reads and updates them.
 */
#include "frame/PaneChange.h"

#include "core/StringTable.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"

int DeviceViewForFamily(int family) {
    switch (family) {
    case kFamilyQLACon:
        return kQLAConInfoView;
    case kFamilyTalonis:
        return kTalonisInfoView;
    case kFamilyQL2Reader:
        return kQL2InfoView;
    default:
        return kDeviceInfoView;
    }
}

namespace {

// The access item: the model in use, or the question that chooses it. Only a profile that may
// manage the access rules is asked; any other sees the model in use and nothing is stored.
int AccessView(IPaneChangeHost& host) {
    if (theApp.UseAccessGroupEx == 1) {
        return kAccessViewEx;
    }
    // A UseAccessGroupExAsk of 1 suppresses the question: it is the stored tick of the "don't ask
    // again" box.
    if (theApp.UseAccessGroupExAsk == 1 || !theApp.HasManageAuthority(kManageAccess)) {
        return kAccessView;
    }
    bool dontAsk = false;
    bool switched = false;
    if (host.AskAccessModel(dontAsk) == 1) {
        // On this path the check box is not stored, and a failed switch leaves switched false, so
        // the classic view is returned.
        switched = host.SwitchToExtendedModel();
    } else {
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = dontAsk ? 1 : 0;
    }
    host.SaveAccessModelOptions();
    return switched ? kAccessViewEx : kAccessView;
}

} // namespace

PaneChangeResult ChangePane(IPaneChangeHost& host, int itemId) {
    PaneChangeResult result;
    const int last = host.LastShownView();
    if ((last == kAccessView || last == kAccessViewEx) && host.AccessDataUnsent()) {
        const int answer = AfxMessageBox(40214, MB_YESNOCANCEL | MB_ICONQUESTION);
        // Cancel returns before monitoring is stopped or a device connected, so the old pane
        // carries on unchanged.
        if (answer == IDCANCEL) {
            result.answer = -1;
            result.view = host.CurrentView();
            return result;
        }
        if (answer == IDYES) {
            host.SendAccessRules(theApp.UseAccessGroupEx == 1);
        }
    }
    if (itemId != ID_SHORTCUT_MONITORING && host.CurrentView() == kMonitoringListView) {
        host.StopMonitoring();
    }

    // Starting from the current view covers an unknown item, and a device tab other than 0 or 1,
    // which pick no view.
    int view = host.CurrentView();
    switch (itemId) {
    case ID_SHORTCUT_USERS:
        view = kUserListView;
        result.titleId = 195;
        host.ShowViewCount(view);
        break;
    case ID_SHORTCUT_DEVICES: {
        const int tab = host.DevicePaneTab();
        if (tab == 0) {
            // Connecting comes first because the next line reads the current device's family to
            // choose the view.
            host.ConnectSelectedDevice();
            view = DeviceViewForFamily(host.CurrentDeviceFamily());
            host.ShowViewCount(view);
        } else if (tab == 1) {
            view = kDeviceGroupInfoView;
        }
        result.titleId = 196;
        break;
    }
    case ID_SHORTCUT_SMARTCARDS:
        view = kSmartCardView;
        result.titleId = 197;
        host.ShowViewCount(view);
        break;
    case ID_SHORTCUT_ACCESS:
        result.titleId = 198;
        view = AccessView(host);
        host.ShowViewCount(view);
        break;
    case ID_SHORTCUT_MONITORING:
        view = kMonitoringListView;
        result.titleId = 199;
        result.startMonitoring = true;
        host.UpdateViewCaption(view);
        break;
    case ID_SHORTCUT_LOGS:
        view = kLogListView;
        result.titleId = 200;
        host.UpdateViewCaption(view);
        break;
    case ID_SHORTCUT_REPORTS:
        view = kReportsListView;
        result.titleId = 236;
        host.UpdateViewCaption(view);
        break;
    default:
        break;
    }

    // Tests the view just picked, so an unknown item arriving while the log view is current leaves
    // the scheduled download alone.
    if (view != kLogListView && host.LogViewHasGrid()) {
        host.CancelScheduledDownload();
    }
    if (view == kTalonisInfoView || view == kQL2InfoView || view == kDeviceGroupInfoView) {
        host.RefreshDeviceViewIfFlagged(view);
    }
    if (view == kLogListView && host.LogViewHasGrid()) {
        host.ApplyLogRowCount();
    }
    result.view = view;
    return result;
}
