/*
 * Keeps the table of page factories, keyed by view and tab number, that installation code fills
 * and the views read while building their tabs.
 */
#include "access/ui/AccessPages.h"

#include "access/ui/AccessListView.h"

#include <map>
#include <new>
#include <utility>

namespace {

std::map<std::pair<int, int>, AccessPageFactory>& Factories() {
    // Built on first use, so a registration made during static initialisation would find it ready
    // too.
    static std::map<std::pair<int, int>, AccessPageFactory> factories;
    return factories;
}

} // namespace

void RegisterAccessPage(int viewIndex, int tabNumber, AccessPageFactory factory) {
    Factories()[{viewIndex, tabNumber}] = std::move(factory);
}

CAccessListView* CreateAccessPage(int viewIndex, int tabNumber, QWidget* parent) {
    auto it = Factories().find({viewIndex, tabNumber});
    if (it == Factories().end() || !it->second) {
        return nullptr;
    }
    // Only a lack of memory becomes null; other exceptions reach the caller.
    try {
        return it->second(parent);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
