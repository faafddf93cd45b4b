#include "core/app/PendingLocking.h"
#include "core/app/PendingTemplateOptions.h"

CTemplateOptions& TemplateOptions() {
    static CTemplateOptions options;
    return options;
}

CLockingHooks& LockingHooks() {
    static CLockingHooks hooks;
    return hooks;
}
