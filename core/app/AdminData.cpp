/*
 * Defines the single map through which code shares the loaded accounts.
 */
#include "core/app/AdminData.h"

CIdMap<CAdminData> g_AdminMap;
