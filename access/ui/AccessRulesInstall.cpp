/*
 * Registers the holiday-group, door-zone and access-group pages and the callbacks that edit their
 * records. Pages are made later, when a view calls the factories; a callback runs its dialog
 * modally and returns true when it was accepted. The access-group callbacks also read the row
 * order of neighbouring pages at the moment the dialog opens, so they depend on what the view
 * holds then.
 */
#include "access/ui/AccessRulesInstall.h"

#include "access/AccessContainer.h"
#include "access/AccessGroupsList.h"
#include "access/DoorZonesList.h"
#include "access/HolidaysList.h"
#include "access/ui/AccessGroupsDialogs.h"
#include "access/ui/AccessListView.h"
#include "access/ui/AccessPages.h"
#include "access/ui/DoorZonesDialog.h"
#include "access/ui/HolidaysDialogs.h"
#include "access/ui/HolidaysExDialog.h"
#include "frame/ui/MainFrame.h"

namespace {

template <class List> AccessPageFactory PageOfKind() {
    return [](QWidget* parent) { return new CAccessListView(std::make_unique<List>(), parent); };
}

// The row order of a page of an access view; empty when the page does not exist.
std::vector<int> PageRows(int viewIndex, int tabNumber) {
    const CAccessContainer* container = AccessContainer(viewIndex);
    const CAccessListBase* page = container ? container->Page(tabNumber) : nullptr;
    // The ids are returned by value, so the dialog keeps its own list even if the page is reloaded
    // later.
    return page ? page->m_RowIds : std::vector<int>();
}

// Runs a dialog on a working copy of the record; OK copies it back.
template <class Dialog, class Record>
bool RunOnCopy(Record& record, const std::function<void(Dialog&)>& prepare = {}) {
    Dialog dialog(GetMainFrameWindow());
    dialog.m_Record = record;
    // Runs after the record is in place and before the dialog is shown, so it can rely on the
    // record and its settings are there from the start. An empty function tests false, which is
    // how the dialogs without extra data skip this step.
    if (prepare) {
        prepare(dialog);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    record = dialog.m_Record;
    return true;
}

} // namespace

void InstallAccessRulePages() {
    RegisterAccessPage(kClassicAccessView, kTabHolidayGroups, PageOfKind<CHolidayListView>());
    RegisterAccessPage(kClassicAccessView, kTabDoorZones, PageOfKind<CDoorZoneListView>());
    RegisterAccessPage(kClassicAccessView, kTabAccessGroups, PageOfKind<CAccessGroupListView>());
    // The extended view keeps its holiday groups under a tab constant of their own and gets no
    // door-zone page.
    RegisterAccessPage(kExtendedAccessView, kTabHolidayGroupsEx, PageOfKind<CHolidayListViewEx>());
    RegisterAccessPage(kExtendedAccessView, kTabAccessGroups, PageOfKind<CAccessGroupListViewEx>());

    AccessEditDialog<CHolidayGroupData>() = [](CHolidayGroupData& record) {
        return RunOnCopy<CHolidayGroupDlg>(record);
    };
    AccessEditDialog<CHolidayGroupDataEx>() = [](CHolidayGroupDataEx& record) {
        CHolidayGroupDlgEx dialog(GetMainFrameWindow());
        // Unlike the other dialogs, this one gets a pointer to the caller's record, so there is no
        // copy to take back and RunOnCopy does not fit. The pointer stays valid because exec
        // returns before the record's reference goes out of use.
        dialog.m_pRecord = &record;
        return dialog.exec() == QDialog::Accepted;
    };
    AccessEditDialog<CDoorZoneData>() = [](CDoorZoneData& record) { return RunOnCopy<CDoorZoneDlg>(record); };
    AccessEditDialog<CAccessGroupData>() = [](CAccessGroupData& record) {
        return RunOnCopy<CAccessGroupDlg>(
            record, std::function<void(CAccessGroupDlg&)>([](CAccessGroupDlg& dialog) {
                // Both row lists must come from the classic view, whose records this dialog edits;
                // the extended view has its own pages with their own order.
                dialog.Model().m_TimeZoneRows = PageRows(kClassicAccessView, kTabTimeZones);
                dialog.Model().m_DoorZoneRows = PageRows(kClassicAccessView, kTabDoorZones);
            }));
    };
    AccessEditDialog<CAccessGroupDataEx>() = [](CAccessGroupDataEx& record) {
        return RunOnCopy<CAccessGroupDlgEx>(
            record, std::function<void(CAccessGroupDlgEx&)>([](CAccessGroupDlgEx& dialog) {
                // Only time-zone rows are passed, as no door-zone page is registered for the
                // extended view.
                dialog.Model().m_TimeZoneRows = PageRows(kExtendedAccessView, kTabTimeZones);
            }));
    };
}
