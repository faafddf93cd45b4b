// The time-and-attendance tables in memory: rule codes, monthly schedules and rule groups, and the
// default rule group.
#pragma once

#include <QString>

// nIndex of the default rule group; 0 while none is known (defined with the user records).
extern int g_DefaultRuleGroup;

// The name of the rule group of that index in g_RuleGroupMap; empty when there is none.
QString GetRuleGroupName(int index);
// The name of the rule of that index in g_RuleCodeMap; empty when there is none.
QString GetRuleCodeName(int index);
