#include "access/RuleStatements.h"

#include "core/app/PortaviaApp.h"

namespace rules {

void MarkUnsent() {
    theApp.bAccessDataUnsent = 1;
}

} // namespace rules
