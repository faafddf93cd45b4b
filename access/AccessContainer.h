// What the two access views (the classic one, view 4, and the extended one, view 12) do apart from
// their windows: their tabs and pages, the current tab, the item count in the status bar, the
// forwarding of the new, delete and reload commands to the pages, and the send of the rules.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <vector>

class CAccessListBase;

constexpr int kClassicAccessView = 4;
constexpr int kExtendedAccessView = 12;

// Tab numbers of the pages.
enum AccessTabNumber {
    kTabNone = 0,
    kTabAccessGroups = 1,
    kTabTimeCodes = 2,
    kTabTimeZones = 3,
    kTabDoorZones = 4,       // classic
    kTabHolidayGroups = 5,   // classic
    kTabHolidayGroupsEx = 4, // extended
};

struct AccessTab {
    int captionId;
    int tabNumber;
};

class CAccessContainer {
  public:
    explicit CAccessContainer(bool extended);
    ~CAccessContainer();
    CAccessContainer(const CAccessContainer&) = delete;
    CAccessContainer& operator=(const CAccessContainer&) = delete;

    bool IsExtended() const { return m_extended; }
    int ViewIndex() const { return m_extended ? kExtendedAccessView : kClassicAccessView; }
    // The tabs in the order they are made (their order on the screen).
    static const std::vector<AccessTab>& Tabs(bool extended);

    // The page of a tab number; null when it was not made.
    void SetPage(int tabNumber, CAccessListBase* page);
    CAccessListBase* Page(int tabNumber) const;

    // The tab number of a caption (compared without regard to case), 0 for none.
    int TabNumberOf(const QString& caption) const;
    void OnTabSelChange(const QString& caption);

    void OnNewTimeCode();
    void OnNewTimeZone();
    void OnNewDoorZone();
    void OnNewAccessGroup();
    void OnNewHolidayGroup();
    void OnDeleteSelected();
    // A task of the access pane or a menu command; true when taken.
    bool OnCommand(int commandId);

    void ReloadAll();
    // The count text of the current tab (empty for tab 0).
    QString ItemCountText() const;
    // Writes the count text while loaded and shown.
    void ShowItemCount() const;
    // The item count of whichever access view is shown, after a change on any of its lists: the
    // time-code list is shared by both views, and the extended view's lists change its count too.
    static void ShowShownViewItemCount();
    // Sends every rule of the model to every device: 1 when the loop reached its end, 3 when it stopped.
    int SendToDevices();

    int m_nCurrentTab = kTabNone;
    int m_bLoaded = 0;

  private:
    bool m_extended;
    std::map<int, CAccessListBase*> m_pages;
};

// The container of a view index (4 or 12), null when it does not exist.
CAccessContainer* AccessContainer(int viewIndex);

// What the containers need of the main window.
struct CAccessFrameHooks {
    // The index of the view the main window shows (-1 without one).
    std::function<int()> currentView;
    std::function<void(const QString&)> setStatusText;
    // The send of the rules of a model (classic false, extended true): 1 completed, 3 stopped. Until
    // the send is installed, SendToDevices sends nothing, changes nothing and answers 3. Required
    // (reported when called empty, platform/RequiredHooks.h); the other two are optional.
    std::function<int(bool extended)> sendRules;
};
CAccessFrameHooks& AccessFrameHooks();
