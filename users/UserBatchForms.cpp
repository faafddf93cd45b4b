/*
 * Works out what the batch forms show: the order and names of access groups, which controls are
 * enabled, and the texts for holiday groups, schedules and rule groups. It reads the global maps
 * and leaves them unchanged; the only state kept here is the optional order provider.
 */
#include "users/UserBatchForms.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "users/TnaTables.h"

#include <algorithm>
#include <functional>

namespace {

// The function-local static is built on first use, so a provider can be set even during static
// initialisation.
std::function<std::vector<int>(bool)>& OrderProvider() {
    static std::function<std::vector<int>(bool)> provider;
    return provider;
}

bool IsSpecial(int group) {
    return group == kAccessGroupAllAccess || group == kAccessGroupAllRestricted;
}

} // namespace

void SetAccessGroupOrderProvider(std::function<std::vector<int>(bool extended)> provider) {
    OrderProvider() = std::move(provider);
}

// The provider's order wins unless none is set or it returns an empty list. The fallback sorts by
// descending id through the reverse iterators: 2, 9, 5 becomes 9, 5, 2.
std::vector<int> AccessGroupOrder(bool extended) {
    if (OrderProvider()) {
        std::vector<int> order = OrderProvider()(extended);
        if (!order.empty()) {
            return order;
        }
    }
    std::vector<int> ids;
    if (extended) {
        g_AccessGroupMapEx.ForEach([&](int id, const CAccessGroupDataEx&) { ids.push_back(id); });
    } else {
        g_AccessGroupMap.ForEach([&](int id, const CAccessGroupData&) { ids.push_back(id); });
    }
    std::sort(ids.rbegin(), ids.rend());
    return ids;
}

QString AccessGroupListName(int group, bool extended) {
    return extended ? g_AccessGroupMapEx.LookupName(group) : g_AccessGroupMap.LookupName(group);
}

void UpdateAccessBatchControls(AccessBatchControls& c) {
    c.activeEnabled = c.state;
    c.bypassEnabled = c.method;
    c.limitEnabled = c.limit;
    c.minTermEnabled = c.minTerm;
    c.listEnabled.fill(c.groups);
    if (!c.groups) {
        return;
    }
    // The first special group found rules out the other three lists. With 3, all access, 5 and all
    // restricted selected, list 1 stays enabled and lists 0, 2 and 3 are set to none and disabled.
    for (size_t k = 0; k < 4; ++k) {
        if (IsSpecial(c.selection[k])) {
            for (size_t other = 0; other < 4; ++other) {
                if (other != k) {
                    c.selection[other] = kAccessGroupNone;
                    c.listEnabled[other] = false;
                }
            }
            break;
        }
    }
}

QString GetHolidayGroupNameEx(int index) {
    return g_HolidayGroupMapEx.LookupName(index);
}

const CMonthlyScheduleData* FindMonthlySchedule(int index) {
    return index == 0 ? nullptr : g_MonthlyScheduleMap.Lookup(index);
}

// Each position has its own "none" value: in the first it yields a text, in the second nothing. A
// name that comes back empty is left out together with the comma.
QString HolidayGroupsText(int first, int second) {
    const QString one =
        first == CTnaRuleGroupData::kHolidayGroupNone1 ? LoadString(30083) : GetHolidayGroupNameEx(first);
    const QString two =
        second == CTnaRuleGroupData::kHolidayGroupNone2 ? QString() : GetHolidayGroupNameEx(second);
    if (one.isEmpty()) {
        return two;
    }
    return two.isEmpty() ? one : one + QStringLiteral(", ") + two;
}

// Code 0 or an unknown one clears both outputs, so no earlier schedule stays visible.
void DescribeMonthlySchedule(int code, QString& name, std::array<int, 42>& days) {
    const CMonthlyScheduleData* schedule = FindMonthlySchedule(code);
    if (!schedule) {
        name.clear();
        days.fill(0);
        return;
    }
    name = schedule->strName;
    days = schedule->field;
}

TnaGroupDisplay DescribeRuleGroup(int group, bool extended) {
    TnaGroupDisplay display;
    const CTnaRuleGroupData* data = g_RuleGroupMap.Lookup(group);
    if (!data) {
        return display;
    }
    display.found = true;
    // Sunday to Saturday take places 0 to 6 and the holiday rule place 7; display.days keeps this
    // order.
    const int codes[8] = {data->nSunRuleCode, data->nMonRuleCode, data->nTueRuleCode, data->nWedRuleCode,
                          data->nThuRuleCode, data->nFriRuleCode, data->nSatRuleCode, data->nHolRuleCode};
    for (size_t k = 0; k < 8; ++k) {
        display.days[k] = GetRuleCodeName(codes[k]);
    }
    if (extended) {
        display.holidayGroupsSet = true;
        display.holidayGroups = HolidayGroupsText(data->nHolGroup1, data->nHolGroup2);
    }
    DescribeMonthlySchedule(data->nMonthlyScheduleCode, display.scheduleName, display.dayStates);
    return display;
}
