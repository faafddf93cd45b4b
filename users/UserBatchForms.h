// What the two bulk-edit dialogs decide, without widgets: the order of the access groups in the
// lists of dialog 416 and its rule for the special groups, and what dialog 417 shows of a rule group.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

class CMonthlyScheduleData;

constexpr int kAccessGroupNone = 255;
constexpr int kAccessGroupAllAccess = 254;
constexpr int kAccessGroupAllRestricted = 253;

// The IDs of the access groups of the model in use, as the access pane's group list holds them: every
// group of the model's map, the special groups included, in descending order.
std::vector<int> AccessGroupOrder(bool extended);
// The access-rules views may hand in their own array; empty = the order above.
void SetAccessGroupOrderProvider(std::function<std::vector<int>(bool extended)> provider);
// The name of a group of the model's map.
QString AccessGroupListName(int group, bool extended);

// The state of dialog 416's controls that UpdateControls reads and writes.
struct AccessBatchControls {
    bool state = false, method = false, groups = false, limit = false, minTerm = false;
    // Item data of each list's selection (255 "사용 안함", a group, -1 without a selection).
    std::array<int, 4> selection{{-1, kAccessGroupNone, kAccessGroupNone, kAccessGroupNone}};
    // What UpdateControls decides.
    bool activeEnabled = false, bypassEnabled = false, limitEnabled = false, minTermEnabled = false;
    std::array<bool, 4> listEnabled{};
};

// Enables each control by its box; with "출입 그룹" on, the first list (in the order 1151, 1035,
// 1036, 1037) holding 254 or 253 sets the other three to "사용 안함" (255) and disables them.
void UpdateAccessBatchControls(AccessBatchControls& controls);

// What dialog 417 shows of a rule group.
struct TnaGroupDisplay {
    bool found = false;
    std::array<QString, 8> days;   // Sunday .. Saturday, holiday: rule names
    bool holidayGroupsSet = false; // field 1021 written (extended model, group found)
    QString holidayGroups;
    QString scheduleName;
    std::array<int, 42> dayStates{}; // 0 work day, 1 holiday
};

TnaGroupDisplay DescribeRuleGroup(int group, bool extended);
// The name of a holiday group of the extended access model; empty when there is none.
QString GetHolidayGroupNameEx(int index);
// The monthly schedule of that index; null for 0 or an unknown index.
const CMonthlyScheduleData* FindMonthlySchedule(int index);
// The text of the holiday-group field: "모든 휴일" for 253, else the group's name; ", " and the second
// group's name unless it is 255; the separator only between two names.
QString HolidayGroupsText(int first, int second);
// The schedule's name and days; empty and all work days for 0 or an unknown code.
void DescribeMonthlySchedule(int code, QString& name, std::array<int, 42>& days);
