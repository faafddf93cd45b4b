#include "users/UserIds.h"

#include <limits>

uint32_t HighestUserID(const CUserList& list) {
    uint32_t highest = 0;
    for (const CUserData* user : list) {
        if (user->nUserID > highest) {
            highest = user->nUserID;
        }
    }
    return highest;
}

uint32_t NextFreeUserIDAfter(uint32_t highest, const CUserList& list) {
    if (highest < std::numeric_limits<uint32_t>::max()) {
        return highest + 1;
    }
    // The list holds at most as many IDs as records, so the search ends within count + 1 lookups.
    for (uint32_t id = 1; id != 0; ++id) {
        if (!list.FindUserByID(id)) {
            return id;
        }
    }
    return 0;
}

uint32_t NextFreeUserID(const CUserList& list) {
    return NextFreeUserIDAfter(HighestUserID(list), list);
}
