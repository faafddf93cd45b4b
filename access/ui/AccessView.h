// The access views of the main window: CAccessView (view 4, the classic model, five tabs) and
// CAccessViewEx (view 12, the extended model, four tabs). Each is a tab control (id 100) whose pages
// are the rule lists; the pages come from the factories of access/ui/AccessPages.h.
#pragma once

#include "access/AccessContainer.h"
#include "frame/ui/FrameView.h"

#include <map>

class CAccessListView;
class QTabWidget;

class CAccessView : public CFrameView {
    Q_OBJECT
  public:
    explicit CAccessView(QWidget* parent = nullptr) : CAccessView(false, parent) {}
    ~CAccessView() override;

    CAccessContainer& Container() { return m_container; }
    QTabWidget* TabControl() const { return m_tabs; }
    // The page of a tab number, null when it was not made.
    CAccessListView* PageView(int tabNumber) const;

    void ReloadAll() { m_container.ReloadAll(); }
    void ShowItemCount() const { m_container.ShowItemCount(); }
    int SendToDevices() { return m_container.SendToDevices(); }
    void OnNewTimeCode() { m_container.OnNewTimeCode(); }
    void OnNewTimeZone() { m_container.OnNewTimeZone(); }
    void OnNewDoorZone() { m_container.OnNewDoorZone(); }
    void OnNewAccessGroup() { m_container.OnNewAccessGroup(); }
    void OnNewHolidayGroup() { m_container.OnNewHolidayGroup(); }
    void OnDeleteSelected() { m_container.OnDeleteSelected(); }

    // IFrameViewOps
    void ReloadAllLists() override { ReloadAll(); }
    void ShowCount() override { ShowItemCount(); }
    int SendToAllDevices() override { return SendToDevices(); }
    bool OnViewCommand(int commandId) override { return m_container.OnCommand(commandId); }

  protected:
    CAccessView(bool extended, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

  private:
    void OnCreate();
    bool CreatePage(int captionId, int tabNumber);
    void OnTabSelChange(int index);

    CAccessContainer m_container;
    QTabWidget* m_tabs = nullptr;
    std::map<int, CAccessListView*> m_pages;
};

class CAccessViewEx : public CAccessView {
    Q_OBJECT
  public:
    explicit CAccessViewEx(QWidget* parent = nullptr) : CAccessView(true, parent) {}
};

// Puts the two access views into the main window's registry, the time-code and time-zone pages into
// the views, the dialogs of those lists, and the containers' links to the main window.
void InstallAccessViews();
