// The program-wide registries of records, one owning map per record kind.
#pragma once

#include "core/AccessRecords.h"
#include "core/CodeItem.h"
#include "core/ConfigCaches.h"
#include "core/DeviceRecord.h"
#include "core/IdMap.h"
#include "core/TnaRecords.h"

// Company, department and title maps share one record type, so the compiler does not notice when
// one is passed for another.
extern CIdMap<CCodeItem> g_CompanyCodeMap;
extern CIdMap<CCodeItem> g_DepartmentCodeMap;
extern CIdMap<CCodeItem> g_TitleCodeMap;
extern CIdMap<CTimeCodeData> g_TimeCodeMap;
extern CIdMap<CTimeZoneData> g_TimeZoneMap;
extern CIdMap<CDoorZoneData> g_DoorZoneMap;
extern CIdMap<CAccessGroupData> g_AccessGroupMap;
extern CIdMap<CHolidayGroupData> g_HolidayGroupMap;
extern CIdMap<CHolidayData> g_HolidayMap;
extern CIdMap<CAccessGroupDataEx> g_AccessGroupMapEx;
extern CIdMap<CHolidayGroupDataEx> g_HolidayGroupMapEx;
extern CIdMap<CTimeZoneDataEx> g_TimeZoneMapEx;
// AddCopy stores a device under nDeviceID. The default 0xFFFFFFFF becomes -1 as a key and is
// refused, so the ID must be set first. The stored copy starts with hSdk -1, and replacing or
// removing an entry leaves earlier pointers to its record dangling.
extern CIdMap<CDeviceRecord> g_DeviceMap;
extern CIdMap<CMQReaderConfig> g_MQReaderConfigCache;
extern CIdMap<CTalonisConfig> g_TalonisConfigCache;
extern CIdMap<CQL2Config> g_QL2ConfigCache;
extern CIdMap<CQLAConConfig> g_QLAConConfigCache;
extern CIdMap<CDeviceGroupData> g_DeviceGroupMap;
extern CIdMap<CTnaRuleData> g_RuleCodeMap;
extern CIdMap<CTnaRuleGroupData> g_RuleGroupMap;
extern CIdMap<CMonthlyScheduleData> g_MonthlyScheduleMap;
extern CIdMap<CUserEventData> g_UserEventMap;
