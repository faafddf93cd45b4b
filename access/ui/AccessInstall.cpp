#include "access/AccessContainer.h"
#include "access/TimeCodes.h"
#include "access/ui/AccessListView.h"
#include "access/ui/AccessPages.h"
#include "access/ui/AccessView.h"
#include "frame/ui/MainFrame.h"

namespace {

template <class List> AccessPageFactory PageOf() {
    return [](QWidget* parent) { return new CAccessListView(std::make_unique<List>(), parent); };
}

} // namespace

void InstallAccessViews() {
    RegisterFrameView(kClassicAccessView, [](QWidget* parent) { return new CAccessView(parent); });
    RegisterFrameView(kExtendedAccessView, [](QWidget* parent) { return new CAccessViewEx(parent); });

    RegisterAccessPage(kClassicAccessView, kTabTimeCodes, PageOf<CTimeCodeListView>());
    RegisterAccessPage(kExtendedAccessView, kTabTimeCodes, PageOf<CTimeCodeListView>());

    CAccessFrameHooks& hooks = AccessFrameHooks();
    hooks.currentView = [] {
        CMainFrame* frame = GetMainFrameWindow();
        return frame ? frame->CurrentView() : -1;
    };
    hooks.setStatusText = [](const QString& text) { SetFrameStatusText(text); };
}
