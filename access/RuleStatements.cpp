/*
 * Builds the bound values of a rule row's insert or update, runs the statement and flags the rules
 * as unsent only after it succeeded.
 */
#include "access/RuleStatements.h"

#include "access/AccessList.h"
#include "core/Utilities.h"

namespace rules {

void MarkUnsent() {
    g_AccessRulesUnsent = 1;
}

int WriteNamedRow(int tableId, const std::string& sql, bool insert, int index, const QString& name,
                  const DbParams& values, int failureMessageId) {
    DbParams params;
    if (insert) {
        params.emplace_back(index);
    }
    params.emplace_back(name);
    params.insert(params.end(), values.begin(), values.end());
    if (!insert) {
        params.emplace_back(index);
    }
    if (!Run(tableId, sql, params)) {
        ShowStatusMessageById(failureMessageId, 2000);
        // Returning here leaves the unsent flag as it was.
        return 0;
    }
    MarkUnsent();
    return 1;
}

} // namespace rules
