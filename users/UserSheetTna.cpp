/*
 * Carries one chosen rule group, ruleGroup, from a user's record to wherever it is applied.
 * SetUser picks the starting group, FillGroups finds it in the list, ApplyToAll writes it to the
 * table and to the loaded records, and Commit changes only the one record in memory, without a
 * database write.
 */
#include "users/UserSheetTna.h"

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "users/TnaTables.h"
#include "users/UserData.h"

namespace {

constexpr int kTnaMessageTime = 2000;

} // namespace

void CUserTnaForm::SetUser(CUserData* user) {
    m_user = user;
    // A new run of the sheet: only a group given to all during this run makes the grid refresh
    // every row afterwards.
    appliedToAll = 0;
    ruleGroup = user != nullptr ? user->nTNAGroup : 0;
    if (ruleGroup == 0) {
        ruleGroup = g_DefaultRuleGroup;
    }
}

std::vector<CUserTnaForm::GroupEntry> CUserTnaForm::FillGroups(int* selected) const {
    std::vector<GroupEntry> entries;
    entries.reserve(size_t(g_RuleGroupMap.GetCount()));
    int position = -1;
    g_RuleGroupMap.ForEach([&](int, const CTnaRuleGroupData& group) {
        if (group.nIndex == ruleGroup) {
            // The size before the push is the position this entry is about to get: a match on the
            // third group gives 2.
            position = int(entries.size());
        }
        entries.push_back({group.strName, group.nIndex});
    });
    if (selected != nullptr) {
        *selected = position;
    }
    return entries;
}

bool CUserTnaForm::ApplyToAll() {
    static const char kSql[] = "UPDATE tb_userinfo SET nTNAGroup=?";
    if (DbExecute(TABLE_USERINFO, kSql, int(sizeof kSql - 1), {ruleGroup}) != kDbOk) {
        ShowStatusMessageById(kIdsTnaRuleApplyFailed, kTnaMessageTime);
        return false;
    }
    for (CUserData* user : g_UserList) {
        user->nTNAGroup = ruleGroup;
    }
    // Stays set when a later attempt in the same run fails.
    appliedToAll = 1;
    ShowStatusMessageById(kIdsTnaRuleApplied, kTnaMessageTime);
    return true;
}

void CUserTnaForm::Commit() {
    if (m_user != nullptr) {
        m_user->nTNAGroup = ruleGroup;
    }
}
