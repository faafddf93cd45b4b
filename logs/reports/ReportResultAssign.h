// Storing a result an administrator assigns to a T&A day: every T&A row of the day carries the result
// (nUserEvent2), a day without rows gets one row to carry it.
#pragma once

#include "core/TnaRecords.h"

class CUserData;

// Stores `code` (0 withdraws the assigned result) for the day, all in one transaction, then updates
// the day record (result, flags, the inserted row among its log entries). False when anything fails:
// nothing is stored and the day record is as it was. `user` may be null (a removed user): the row
// then has the user ID, an empty name and codes 0xFFFF.
bool AssignDayResult(CTnaDayData& day, int code, const CUserData* user);
