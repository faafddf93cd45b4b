// Which views, shortcut-bar items and pane tasks the logged-in administrator's rights open.
#pragma once

#include <vector>

// A pair of rights masks; a mask passes when every one of its bits is set.
struct RightsMasks {
    int view = 0;
    int manage = 0;
    bool View(int mask) const { return (view & mask) == mask; }
    bool Manage(int mask) const { return (manage & mask) == mask; }
};

// The masks of the logged-in administrator (theApp).
RightsMasks CurrentRights();

// Whether the rights allow the view of an index (1 to 12).
bool IsViewAllowed(int viewIndex, const RightsMasks& rights);
// The lowest allowed view index, 0 when none is allowed.
int ChooseStartView(const RightsMasks& rights);
// The shortcut-bar items the rights add, in the bar's order.
std::vector<int> ShortcutItemsFor(const RightsMasks& rights);
// Whether the reports pane gets its task panel.
bool ReportsPaneHasTasks(const RightsMasks& rights);
// Whether the log pane shows its schedule state (view 512 or manage 256).
bool LogPaneShowsSchedule(const RightsMasks& rights);
