// Extended access groups (tb_accessgroupcodeex, g_AccessGroupMapEx): one table row per pair of a
// time zone and a device (0: every device), with the fixed groups 254 and 253.
#pragma once

#include "core/AccessRecords.h"
#include "core/db/DbTypes.h"

#include <QString>

#include <vector>

namespace accessgroupsex {
constexpr int kMaxGroups = 128; // registry elements, the fixed groups included
constexpr int kMaxPairs = CAccessGroupDataEx::kMaxPairs;
constexpr int kIdsAllDevices = 30036;
constexpr int kIdsAlways = 30038;  // time zone 254
constexpr int kIdsNotUsed = 30037; // time zone 253
} // namespace accessgroupsex

// Loads the groups (32 pairs at most each) into g_AccessGroupMapEx and their IDs into rowIds; false
// when a query failed (nothing shown). The fixed groups are not added.
bool LoadAccessGroupsEx(bool clearFirst, std::vector<int>& rowIds);
// Adds the fixed groups 254 and 253 to g_AccessGroupMapEx and to rowIds.
void AddFixedAccessGroupsEx(std::vector<int>& rowIds);

// Replaces the rows of one group in one transaction (a group without pairs then has none). 1 on success
// (rules unsent); 0 after status 2204, the previous rows kept.
int SaveGroup(const CAccessGroupDataEx& group);
// Runs one DELETE statement of tb_accessgroupcodeex with its values; a failure shows 2078.
// 1 on success (rules unsent), else 0.
int DeleteAccessGroupsEx(const QString& statement, const DbParams& params);

// The lowest free ID from 1 up.
int NewAccessGroupExId();

// "%s : %s" (every device) or "%s[%u] : %s" (device name, ID, time zone).
QString AccessGroupPairText(int timeZoneId, int deviceId);
// Cell texts: 0 ID, 1 name, 2 first pair.
QString AccessGroupExCellText(const CAccessGroupDataEx& group, int column);
// The tip of column 2: every pair, one a line; empty for one pair or none.
QString AccessGroupExTip(const CAccessGroupDataEx& group);
