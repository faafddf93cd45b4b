// Code tables, custom-field settings, user photos, the old user file and the T&A tables.
#pragma once

#include "users/TnaTables.h"

class CTnaRuleData;
class CTnaRuleGroupData;
class CMonthlyScheduleData;

class CUserCodesAndPhotos {
  public:
    // T&A tables. The loaders empty their map first when clear is non-zero and return 1, or 0 when the
    // query failed; the inserts return 1 when the row was stored. The caller reloads the table after an
    // insert to learn the new row's nIndex.
    int LoadTNARuleCodes(int clear);
    int LoadMonthlySchedules(int clear);
    // Also sets g_DefaultRuleGroup to the lowest marked nIndex (kept when no row is marked).
    int LoadTNARuleGroups(int clear);
    int InsertTNARuleCode(const CTnaRuleData* rule);
    int InsertMonthlySchedule(const CMonthlyScheduleData* schedule);
    // A new default group clears the other groups' marks in the same transaction as its insert; memory
    // and g_DefaultRuleGroup change only once both are stored.
    int InsertTNARuleGroup(const CTnaRuleGroupData* group);
};
