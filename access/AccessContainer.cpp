/*
 * Keeps the state of the two access views apart from their windows and passes their commands on to
 * list pages. Each container enters itself in a two-slot table when built, and AccessContainer
 * finds it there by view index. Pages are registered under tab numbers, and a command for a tab
 * without a page does nothing. The status-bar count follows the current tab and appears only once
 * ReloadAll has marked the container loaded. The main window and the device send are reached only
 * through the shared hooks, which must be filled in before they have any effect.
 */
#include "access/AccessContainer.h"

#include "access/AccessList.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "platform/RequiredHooks.h"

namespace {

CAccessContainer* g_containers[2] = {nullptr, nullptr};

// View 4 gives slot 0 and view 12 gives slot 1. Any other index gives -1, which AccessContainer
// turns into null.
int ContainerSlot(int viewIndex) {
    return viewIndex == kClassicAccessView ? 0 : viewIndex == kExtendedAccessView ? 1 : -1;
}

} // namespace

// Built on the first call and shared by both containers. The reference lets the caller assign the
// hooks in place.
CAccessFrameHooks& AccessFrameHooks() {
    static CAccessFrameHooks hooks;
    return hooks;
}

CAccessContainer* AccessContainer(int viewIndex) {
    const int slot = ContainerSlot(viewIndex);
    return slot < 0 ? nullptr : g_containers[slot];
}

// Registers the container at once, so a second one of the same kind takes over the slot from the
// first.
CAccessContainer::CAccessContainer(bool extended) : m_extended(extended) {
    g_containers[extended ? 1 : 0] = this;
}

CAccessContainer::~CAccessContainer() {
    CAccessContainer*& slot = g_containers[m_extended ? 1 : 0];
    // Clears the slot only if it still points here. Otherwise destroying an older container would
    // unregister the newer one that replaced it.
    if (slot == this) {
        slot = nullptr;
    }
}

const std::vector<AccessTab>& CAccessContainer::Tabs(bool extended) {
    static const std::vector<AccessTab> classic = {
        {191, kTabTimeCodes}, {194, kTabHolidayGroups}, {192, kTabTimeZones},
        {193, kTabDoorZones}, {190, kTabAccessGroups},
    };
    static const std::vector<AccessTab> ex = {
        {191, kTabTimeCodes},
        {194, kTabHolidayGroupsEx},
        {192, kTabTimeZones},
        {190, kTabAccessGroups},
    };
    return extended ? ex : classic;
}

// The pointer is stored without ownership: no code here deletes a page, so its owner must pass
// null before the page goes away.
void CAccessContainer::SetPage(int tabNumber, CAccessListBase* page) {
    if (page) {
        m_pages[tabNumber] = page;
    } else {
        m_pages.erase(tabNumber);
    }
}

CAccessListBase* CAccessContainer::Page(int tabNumber) const {
    auto it = m_pages.find(tabNumber);
    return it == m_pages.end() ? nullptr : it->second;
}

int CAccessContainer::TabNumberOf(const QString& caption) const {
    // Compared in the order 190 to 194; the extended view knows no door-zone caption.
    static const int classicIds[] = {190, 191, 192, 193, 194};
    for (int i = 0; i < 5; ++i) {
        const int id = classicIds[i];
        // Without this skip the caption would return 4, which in the extended view is the
        // holiday-group tab.
        if (m_extended && id == 193) {
            continue;
        }
        if (QString::compare(caption, LoadString(id), Qt::CaseInsensitive) == 0) {
            if (id == 194) {
                return m_extended ? kTabHolidayGroupsEx : kTabHolidayGroups;
            }
            // Captions 190 to 193 line up with tab numbers 1 to 4: 192 is found at i = 2 and gives
            // 3, the time zones. Only 194 needs its own branch, as its number depends on the view.
            return i + 1;
        }
    }
    return kTabNone;
}

void CAccessContainer::OnTabSelChange(const QString& caption) {
    // The tab must be set first, because the count text is chosen from it. An unknown caption sets
    // 0 and so an empty text.
    m_nCurrentTab = TabNumberOf(caption);
    ShowItemCount();
}

void CAccessContainer::OnNewTimeCode() {
    if (CAccessListBase* page = Page(kTabTimeCodes)) {
        page->AddNew();
    }
}

void CAccessContainer::OnNewTimeZone() {
    if (CAccessListBase* page = Page(kTabTimeZones)) {
        page->AddNew();
    }
}

void CAccessContainer::OnNewDoorZone() {
    // Tab 4 holds the holiday groups in the extended view, so going on would add a holiday group
    // for a door-zone command.
    if (m_extended) {
        return;
    }
    if (CAccessListBase* page = Page(kTabDoorZones)) {
        page->AddNew();
    }
}

void CAccessContainer::OnNewAccessGroup() {
    if (CAccessListBase* page = Page(kTabAccessGroups)) {
        page->AddNew();
    }
}

void CAccessContainer::OnNewHolidayGroup() {
    if (CAccessListBase* page = Page(m_extended ? kTabHolidayGroupsEx : kTabHolidayGroups)) {
        page->AddNew();
    }
}

void CAccessContainer::OnDeleteSelected() {
    if (m_nCurrentTab == kTabNone) {
        return;
    }
    if (CAccessListBase* page = Page(m_nCurrentTab)) {
        page->DeleteSelected();
    }
}

// True means the command id is known, even when the page is absent and nothing happened.
bool CAccessContainer::OnCommand(int commandId) {
    switch (commandId) {
    case 218: // tasks of the access pane; the menu commands arrive as the same tasks
        OnNewTimeCode();
        return true;
    case 165:
        OnNewHolidayGroup();
        return true;
    case 158:
        OnNewTimeZone();
        return true;
    case 159:
    case 32850:
        OnNewDoorZone();
        return true;
    case 160:
        OnNewAccessGroup();
        return true;
    case 161:
        OnDeleteSelected();
        return true;
    default:
        return false;
    }
}

// View authority 32 covers the access groups, time codes, time zones and door zones, and also the
// loaded mark. The holiday groups reload without it, but then no item count is shown by a
// container not yet loaded.
void CAccessContainer::ReloadAll() {
    if (theApp.HasViewAuthority(32)) {
        for (int tab : {int(kTabAccessGroups), int(kTabTimeCodes), int(kTabTimeZones)}) {
            if (CAccessListBase* page = Page(tab)) {
                page->ReloadForContainer(1);
            }
        }
        if (!m_extended) {
            if (CAccessListBase* page = Page(kTabDoorZones)) {
                page->ReloadForContainer(1);
            }
        }
        m_bLoaded = 1;
    }
    if (CAccessListBase* page = Page(m_extended ? kTabHolidayGroupsEx : kTabHolidayGroups)) {
        page->ReloadForContainer(1);
    }
}

QString CAccessContainer::ItemCountText() const {
    int id = 0;
    int count = 0;
    switch (m_nCurrentTab) {
    case kTabAccessGroups:
        id = 30101;
        count = m_extended ? g_AccessGroupMapEx.GetCount() : g_AccessGroupMap.GetCount();
        break;
    case kTabTimeCodes:
        id = 30102;
        count = g_TimeCodeMap.GetCount();
        break;
    case kTabTimeZones:
        id = 30103;
        count = m_extended ? g_TimeZoneMapEx.GetCount() : g_TimeZoneMap.GetCount();
        break;
    // Door zones (classic) and holiday groups (extended) share the number 4, so a single case has
    // to serve both and the view decides.
    case 4:
        if (m_extended) {
            id = 30105;
            count = g_HolidayGroupMapEx.GetCount();
        } else {
            id = 30104;
            count = g_DoorZoneMap.GetCount();
        }
        break;
    case kTabHolidayGroups:
        if (!m_extended) {
            id = 30105;
            count = g_HolidayGroupMap.GetCount();
        }
        break;
    default:
        break;
    }
    // The id stays 0 for no tab, and for tab 5 in the extended view, which has no such tab.
    if (id == 0) {
        return QString();
    }
    // The loaded string is the printf format itself, so it needs exactly one conversion that takes
    // an unsigned number.
    return QString::asprintf(LoadString(id).toUtf8().constData(), unsigned(count));
}

void CAccessContainer::ShowItemCount() const {
    if (m_bLoaded != 1) {
        return;
    }
    const CAccessFrameHooks& hooks = AccessFrameHooks();
    if (!hooks.currentView || hooks.currentView() != ViewIndex()) {
        return;
    }
    if (hooks.setStatusText) {
        hooks.setStatusText(ItemCountText());
    }
}

// Both containers may be asked, but their view indexes differ, so at most one matches the shown
// view and writes.
void CAccessContainer::ShowShownViewItemCount() {
    // Each container writes only while its own view is shown.
    for (const CAccessContainer* container : g_containers) {
        if (container != nullptr) {
            container->ShowItemCount();
        }
    }
}

// The right is checked before the hook is touched. The answer 3 therefore covers both a missing
// right and a missing send.
int CAccessContainer::SendToDevices() {
    if (!HasAccessManageRight()) {
        return 3; // stopped: nothing is sent without the right to the access rules
    }
    const CAccessFrameHooks& hooks = AccessFrameHooks();
    // Without the send nothing reaches the devices: the send stopped, and the flag stays.
    return CallRequiredHook("AccessFrameHooks.sendRules", hooks.sendRules, 3, m_extended);
}
