#include "access/RuleStatements.h"

#include "access/AccessList.h"

namespace rules {

void MarkUnsent() {
    g_AccessRulesUnsent = 1;
}

} // namespace rules
