// Classic access groups (tb_accessgroupcode, g_AccessGroupMap): time-zone and door-zone lists kept as
// "5,2" texts, with the two fixed groups 254 and 253 that no table stores.
#pragma once

#include "core/AccessRecords.h"
#include "core/db/DbTypes.h"

#include <QString>

#include <vector>

namespace accessgroups {
constexpr int kMaxGroups = 64;    // registry elements, the fixed groups included
constexpr int kHighestIndex = 64; // new group indexes 0..64
constexpr int kTimeZoneSlots = 16;
constexpr int kDoorZoneSlots = 64;
constexpr int kAllowAll = 254; // "전체 출입"
constexpr int kDenyAll = 253;  // "전체 제한"
constexpr int kIdsAllowAll = 30035;
constexpr int kIdsDenyAll = 30034;
constexpr int kIdsLimit = 2176;
constexpr int kIdsDeleteQuestion = 2073;
constexpr int kIdsDeleteFailed = 2078;
constexpr int kIdsStoreFailed = 2204;
constexpr int kIdsNone = 30015;
} // namespace accessgroups

// Loads the stored groups into g_AccessGroupMap and their indexes into rowIds; false when the query
// failed (nothing shown). The fixed groups are not added.
bool LoadAccessGroups(bool clearFirst, std::vector<int>& rowIds);
// Adds the fixed groups 254 and 253 to g_AccessGroupMap and to rowIds.
void AddFixedAccessGroups(std::vector<int>& rowIds);

// Store one group; 1 on success (rules unsent), 0 after status 2204.
int InsertAccessGroup(const CAccessGroupData& group);
int UpdateAccessGroup(const CAccessGroupData& group);
// Runs one DELETE statement of tb_accessgroupcode with its values; a failure shows 2078.
// 1 on success (rules unsent), else 0.
int DeleteAccessGroups(const QString& statement, const DbParams& params);

// The lowest free group index, or -1 when it would be above 64.
int NewAccessGroupIndex();

// Cell texts: 0 index, 1 name, 2 first time zone, 3 first door zone.
QString AccessGroupCellText(const CAccessGroupData& group, int column);
// The tip of column 2 (time zones) or 3 (door zones): the known names, one a line; empty for one or none.
QString AccessGroupTip(const CAccessGroupData& group, int column);
