/*
 * Connects the access views, their time-code and time-zone pages and the zone view to the main
 * window. Only factories and callbacks are stored here; views, pages and dialogs come into being
 * when one of them is called. A view builds its tabs in its constructor from the registered page
 * factories, so a page registered after that gets no tab in it. The hooks let the list, sending
 * and zone code reach the status line, dialogs and device pane without holding pointers to them.
 */
#include "access/AccessContainer.h"
#include "access/RuleSend.h"
#include "access/TimeCodes.h"
#include "access/TimeZones.h"
#include "access/ui/AccessListView.h"
#include "access/ui/AccessPages.h"
#include "access/ui/DeviceGroupInfoView.h"
#include "access/ui/AccessView.h"
#include "access/ui/TimeCodeDlg.h"
#include "access/ui/TimeZoneDlg.h"
#include "access/ZoneView.h"
#include "frame/DeviceTreePane.h"
#include "frame/ZoneCommands.h"
#include "frame/ui/DeviceManagementInstall.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

namespace {

// The factory captures nothing: each call makes a new list and gives its ownership to the new
// page, so two pages never share a list.
template <class List> AccessPageFactory PageOf() {
    return [](QWidget* parent) { return new CAccessListView(std::make_unique<List>(), parent); };
}

// Runs a dialog on a copy of the record; OK copies the dialog's record back.
template <class Dialog, class Record> bool RunOn(Record& record) {
    Dialog dialog(GetMainFrameWindow());
    dialog.m_Record = record;
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    record = dialog.m_Record;
    return true;
}

} // namespace

void InstallAccessViews() {
    RegisterFrameView(kClassicAccessView, [](QWidget* parent) { return new CAccessView(parent); });
    RegisterFrameView(kExtendedAccessView, [](QWidget* parent) { return new CAccessViewEx(parent); });

    RegisterAccessPage(kClassicAccessView, kTabTimeCodes, PageOf<CTimeCodeListView>());
    RegisterAccessPage(kExtendedAccessView, kTabTimeCodes, PageOf<CTimeCodeListView>());
    RegisterAccessPage(kClassicAccessView, kTabTimeZones, PageOf<CTimeZoneListView>());
    // Factories are keyed by view and tab together, so the extended view can have its own list
    // kind under the same tab number without replacing the classic one.
    RegisterAccessPage(kExtendedAccessView, kTabTimeZones, PageOf<CTimeZoneListViewEx>());

    AccessEditDialog<CTimeCodeData>() = RunOn<CTimeCodeDlg, CTimeCodeData>;
    AccessEditDialog<CTimeZoneData>() = RunOn<CTimeZoneDlg, CTimeZoneData>;
    AccessEditDialog<CTimeZoneDataEx>() = RunOn<CTimeZoneDlgEx, CTimeZoneDataEx>;

    CAccessFrameHooks& hooks = AccessFrameHooks();
    hooks.currentView = [] {
        CMainFrame* frame = GetMainFrameWindow();
        // Without a main window the answer is -1, which matches neither access view.
        return frame ? frame->CurrentView() : -1;
    };
    hooks.setStatusText = [](const QString& text) { SetFrameStatusText(text); };
    InstallRuleSends();
    RuleSendHooks().showTransferResult = [](const QString& result) {
        CTransferResultDlg dialog(GetMainFrameWindow());
        dialog.m_strResult = result;
        dialog.exec();
    };
    InstallZoneViews();

    // The zone view stores a zone and moves the device pane's trees through the pane itself.
    CZonePaneHooks& pane = ZonePaneHooks();
    pane.saveZone = [](CDeviceGroupData& zone) { return SaveZone(&zone); };
    // The trees follow the stored zone at once (from the blocks just written), with no status walk.
    pane.reloadTrees = [] {
        // The pane is looked up at each call instead of being captured, so the callback does
        // nothing while no pane is installed and keeps no pointer to one that has gone.
        if (CDevicePaneLogic* logic = InstalledDevicePane()) {
            ShowStoredZones(*logic);
        }
    };
    pane.selectZoneItem = [](uint32_t deviceId) {
        if (CDevicePaneLogic* logic = InstalledDevicePane()) {
            logic->SelectZoneItem(int(deviceId));
        }
    };
    pane.showSelectedZone = [] {
        if (CDevicePaneLogic* logic = InstalledDevicePane()) {
            logic->ShowSelectedZone();
        }
    };
}
