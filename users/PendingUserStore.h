// Stand-ins for user-store operations that the old-file import needs and that the store's owner (K1a)
// is still building: InsertUser, the grid's ClearUsers and AddUserRow, RepopulateGrid. Empty functions
// mean "not available": the import then stores no user.
#pragma once

#include <functional>

class CUserData;

struct PendingUserStore {
    std::function<int(CUserData*)> insertUser; // CUserStoreOps::InsertUser: 1 stored, 0 failed
    std::function<void()> clearUsers;          // grid ClearUsers and g_UserList emptied
    std::function<void(CUserData*)> addUserRow;
    std::function<void()> repopulateGrid;
};

PendingUserStore& PendingStore();
