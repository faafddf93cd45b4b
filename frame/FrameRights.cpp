/*
 * Maps the administrator's view and manage masks to what the main window opens. Small predicates
 * for the separate areas hold the mask rules, and the view check and the shortcut items share
 * them, so a changed rule reaches both. CurrentRights takes the masks from theApp at each call;
 * the other functions work only on the pair they are given.
 */
#include "frame/FrameRights.h"

#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"

RightsMasks CurrentRights() {
    return RightsMasks{theApp.m_nViewAuthority, theApp.m_nManageAuthority};
}

namespace {

bool UsersAllowed(const RightsMasks& r) {
    return r.View(2) || r.Manage(2);
}
bool DevicesAllowed(const RightsMasks& r) {
    return r.View(128) || r.Manage(64);
}
bool SmartCardsAllowed(const RightsMasks& r) {
    return r.View(64) || r.Manage(32);
}
bool AccessAllowed(const RightsMasks& r) {
    return r.View(32) || r.Manage(16);
}
bool LogPaneAllowed(const RightsMasks& r) {
    return r.View(262144) || r.Manage(256) || r.View(65536) || r.View(512);
}
bool ReportsAllowed(const RightsMasks& r) {
    return r.View(131072) || r.View(1024) || r.Manage(512);
}

} // namespace

bool IsViewAllowed(int viewIndex, const RightsMasks& r) {
    switch (viewIndex) {
    case kUserListView:
        return UsersAllowed(r);
    case kDeviceInfoView:
    case kQLAConInfoView:
    case kTalonisInfoView:
    case kQL2InfoView:
    case kDeviceGroupInfoView:
        return DevicesAllowed(r);
    case kSmartCardView:
        return SmartCardsAllowed(r);
    case kAccessView:
    case kAccessViewEx:
        return AccessAllowed(r);
    case kMonitoringListView:
        return LogPaneAllowed(r);
    case kLogListView:
        // Narrower than the log pane's rule: view 262144 or manage 256 alone opens the monitoring
        // view but not this list.
        return r.View(512) || r.View(65536);
    case kReportsListView:
        return ReportsAllowed(r);
    default:
        return false;
    }
}

int ChooseStartView(const RightsMasks& rights) {
    // The lowest index wins, so view 64 together with view 32 starts in the smart-card view (3),
    // not in the access view (4).
    for (int index = 1; index <= kViewCount; ++index) {
        if (IsViewAllowed(index, rights)) {
            return index;
        }
    }
    return kNoView;
}

std::vector<int> ShortcutItemsFor(const RightsMasks& r) {
    std::vector<int> items;
    if (UsersAllowed(r)) {
        items.push_back(ID_SHORTCUT_USERS);
    }
    if (DevicesAllowed(r)) {
        items.push_back(ID_SHORTCUT_DEVICES);
    }
    if (SmartCardsAllowed(r)) {
        items.push_back(ID_SHORTCUT_SMARTCARDS);
    }
    if (AccessAllowed(r)) {
        items.push_back(ID_SHORTCUT_ACCESS);
    }
    if (LogPaneAllowed(r)) {
        items.push_back(ID_SHORTCUT_LOGS);
    }
    // View 65536 alone adds the logs item but no monitoring item, which needs manage 256 or view
    // 512.
    if (LogPaneAllowed(r) && (r.Manage(256) || r.View(512))) {
        items.push_back(ID_SHORTCUT_MONITORING);
    }
    if (ReportsAllowed(r)) {
        items.push_back(ID_SHORTCUT_REPORTS);
    }
    return items;
}

bool ReportsPaneHasTasks(const RightsMasks& r) {
    return r.View(16384) || r.Manage(2048);
}

bool LogPaneShowsSchedule(const RightsMasks& r) {
    return r.View(512) || r.Manage(256);
}
