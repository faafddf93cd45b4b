/*
 * Hands out one process-wide services object through an atomic pointer, falling back to a static
 * default while it is null.
 */
#include "core/app/TemplateServices.h"

#include <atomic>

namespace {
ITemplateServices g_defaultServices;
std::atomic<ITemplateServices*> g_services{nullptr};
} // namespace

ITemplateServices& TemplateServices() {
    ITemplateServices* services = g_services.load();
    return services != nullptr ? *services : g_defaultServices;
}

void SetTemplateServices(ITemplateServices* services) {
    g_services.store(services);
}
