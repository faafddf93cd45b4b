#include "core/app/PendingLocking.h"
#include "core/app/TemplateOptions.h"

CTemplateOptions& TemplateOptions() {
    static CTemplateOptions options;
    return options;
}

CLockingHooks& LockingHooks() {
    static CLockingHooks hooks;
    return hooks;
}
