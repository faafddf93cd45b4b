// The user ID a new user gets.
#pragma once

#include "users/UserData.h"

#include <cstdint>

// The highest nUserID of the list, 0 when it is empty.
uint32_t HighestUserID(const CUserList& list = g_UserList);
// One more than `highest`; after 4294967295 the lowest ID from 1 that no listed user holds (0 when
// every ID is taken).
uint32_t NextFreeUserIDAfter(uint32_t highest, const CUserList& list = g_UserList);
// The ID after the highest one of the list.
uint32_t NextFreeUserID(const CUserList& list = g_UserList);
