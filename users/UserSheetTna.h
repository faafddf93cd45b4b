// The time-and-attendance page of the user sheet: the user's rule group, what the group holds
// (day rules, holiday groups, monthly schedule) and the command that gives the group to every user.
#pragma once

#include "users/UserBatchForms.h"

#include <QString>

#include <vector>

class CUserData;

constexpr int kIdsTnaRuleApplied = 2551;
constexpr int kIdsTnaRuleApplyFailed = 2552;

class CUserTnaForm {
  public:
    struct GroupEntry {
        QString name;
        int index = 0;
    };

    // Takes the user's group, or the default group when the user has none; a new run starts with
    // appliedToAll clear.
    void SetUser(CUserData* user);
    CUserData* User() const { return m_user; }

    // The rule groups in list order; `selected` gets the position of ruleGroup (-1 when absent).
    std::vector<GroupEntry> FillGroups(int* selected) const;
    // What the page shows for ruleGroup (the holiday groups only in the extended access model);
    // everything empty and all work days when the group is unknown.
    TnaGroupDisplay ShowRuleGroup(bool extended) const { return DescribeRuleGroup(ruleGroup, extended); }

    // Gives ruleGroup to every user, in the table first; 2552 on failure (nothing changes),
    // else 2551 and appliedToAll. True when applied.
    bool ApplyToAll();
    // Writes ruleGroup into the record.
    void Commit();

    int ruleGroup = 0;
    int appliedToAll = 0;

  private:
    CUserData* m_user = nullptr;
};
