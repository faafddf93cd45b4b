// The access views' logic: tabs, item counts, the loads of ReloadAll and the commands' forwarding.
#include "tests/access/AccessTestSupport.h"

#include "access/TimeCodes.h"
#include "access/TimeZones.h"

#include <set>

namespace {

// A page that records what the container asks of it.
class RecordingPage : public CAccessListBase {
  public:
    // The log is held by reference and shared between pages, so one list shows the order of calls
    // across them. It must outlive the page.
    explicit RecordingPage(std::vector<std::string>& log, std::string name)
        : CAccessListBase(AccessListTraits()), m_log(log), m_name(std::move(name)) {}
    QString CellText(int, int) const override { return {}; }
    int RegistryCount() const override { return 0; }
    int Reload(int) override {
        m_log.push_back(m_name + " reload");
        return 1;
    }
    void AddNew() override { m_log.push_back(m_name + " new"); }
    void EditRow(int) override {}
    void DeleteSelected() override { m_log.push_back(m_name + " delete"); }

  private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

class AccessContainerTest : public AccessDbTest {};

// The container writes the count once a tab is chosen and its own view is the current one; the
// fixture starts with view 4, which suits the classic container. The test adds no time zones, so
// the expected 2 are the fixed ones.
TEST_F(AccessContainerTest, CountTextIsEmptyUntilATabIsChosenAndCountsTheFixedTimeZones) {
    CAccessContainer classic(false);
    CTimeZoneListView zones;
    CTimeCodeListView codes;
    classic.SetPage(kTabTimeZones, &zones);
    classic.SetPage(kTabTimeCodes, &codes);
    classic.ReloadAll();
    classic.ShowItemCount();
    EXPECT_EQ(m_statusText.text, "");
    classic.OnTabSelChange(LoadString(192));
    EXPECT_EQ(classic.m_nCurrentTab, kTabTimeZones);
    EXPECT_EQ(m_statusText.text, QString::asprintf(LoadString(30103).toUtf8().constData(), 2u));

    // Another view shown: nothing is written.
    m_currentView = 12;
    // Writes are counted because the text could not tell: writing the same count again would leave
    // it unchanged.
    const int writes = m_statusText.writes;
    classic.ShowItemCount();
    EXPECT_EQ(m_statusText.writes, writes);
}

TEST_F(AccessContainerTest, WithoutViewRightThirtyTwoOnlyTheHolidaysLoad) {
    std::vector<std::string> log;
    RecordingPage groups(log, "groups"), codes(log, "codes"), zones(log, "zones"), doors(log, "doors"),
        holidays(log, "holidays");
    CAccessContainer classic(false);
    classic.SetPage(kTabAccessGroups, &groups);
    classic.SetPage(kTabTimeCodes, &codes);
    classic.SetPage(kTabTimeZones, &zones);
    classic.SetPage(kTabDoorZones, &doors);
    classic.SetPage(kTabHolidayGroups, &holidays);

    // Without the right, the holidays still reload but m_bLoaded stays 0, and that is what keeps
    // the tab change below from writing a count.
    theApp.m_nViewAuthority = 0;
    classic.ReloadAll();
    EXPECT_EQ(log, std::vector<std::string>{"holidays reload"});
    EXPECT_EQ(classic.m_bLoaded, 0);
    classic.OnTabSelChange(LoadString(191));
    EXPECT_EQ(m_statusText.writes, 0) << "nothing is written while not loaded";

    // Emptied so that the next comparison sees the second load alone. It checks the order of the
    // reloads as well as their number.
    log.clear();
    theApp.m_nViewAuthority = 32;
    classic.ReloadAll();
    EXPECT_EQ(log, (std::vector<std::string>{"groups reload", "codes reload", "zones reload", "doors reload",
                                             "holidays reload"}));
    EXPECT_EQ(classic.m_bLoaded, 1);
}

TEST_F(AccessContainerTest, CommandsReachThePagesAndAMissingPageDoesNothing) {
    std::vector<std::string> log;
    RecordingPage codes(log, "codes"), zones(log, "zones"), holidays(log, "holidays");
    CAccessContainer ex(true);
    ex.SetPage(kTabTimeCodes, &codes);
    ex.SetPage(kTabTimeZones, &zones);
    ex.SetPage(kTabHolidayGroupsEx, &holidays);
    // Six commands are sent but three pages are set, and the log ends up with three "new" entries.
    // OnCommand returns true for the commands without a page too.
    for (int command : {218, 158, 165, 160, 159, 32850}) {
        EXPECT_TRUE(ex.OnCommand(command));
    }
    ex.OnCommand(161); // no tab chosen yet: nothing
    ex.OnTabSelChange(LoadString(194));
    EXPECT_EQ(ex.m_nCurrentTab, kTabHolidayGroupsEx);
    ex.OnCommand(161);
    EXPECT_EQ(log, (std::vector<std::string>{"codes new", "zones new", "holidays new", "holidays delete"}));
    EXPECT_EQ(ex.TabNumberOf(LoadString(193)), kTabNone) << "the extended view has no door zones";
    // The caption is found in lower case as well, so the lookup must ignore case.
    EXPECT_EQ(ex.TabNumberOf(LoadString(190).toLower()), kTabAccessGroups);
}

TEST_F(AccessContainerTest, ExtendedTimeZoneCountFollowsItsOwnMap) {
    CAccessContainer ex(true);
    // Set by hand in place of ReloadAll, because no count is written while the container is not
    // loaded. View 12 is the one in which the extended container writes.
    ex.m_bLoaded = 1;
    m_currentView = 12;
    CTimeZoneDataEx zone;
    for (int i = 1; i <= 3; ++i) {
        zone.nIndex = i;
        g_TimeZoneMapEx.AddCopy(zone);
    }
    // One classic zone beside three extended ones: a count of 1 or 4 would show that the wrong map
    // was read.
    CTimeZoneData classicZone;
    classicZone.nIndex = 1;
    g_TimeZoneMap.AddCopy(classicZone);
    ex.OnTabSelChange(LoadString(192));
    EXPECT_EQ(m_statusText.text, QString::asprintf(LoadString(30103).toUtf8().constData(), 3u));
}

// Adds one rule on the page of the tab shown and deletes it again; after each the status bar must
// show the count of what the page then lists.
template <class Record>
void AddAndDeleteOne(CAccessContainer& ex, CAccessList<Record>& page, RecordingGridHost& host, int caption,
                     CScriptedPrompter& prompter, const StatusTextRecorder& status) {
    SCOPED_TRACE(caption);
    page.SetHost(&host);
    ex.OnTabSelChange(LoadString(caption));
    const QString before = status.text;
    ASSERT_EQ(before, ex.ItemCountText());
    // The row IDs from before the add are kept so that the new row can be found by its ID,
    // wherever the list places it.
    std::set<int> ids;
    for (int row = 0; row < page.RowCount(); ++row) {
        ids.insert(page.RowId(row));
    }
    {
        // The runner accepts the record unchanged, as if the user had pressed OK at once. The
        // inner scope removes it again before the delete.
        ScopedEditDialog<Record> dialog([](Record&) { return true; });
        page.AddNew();
    }
    // ItemCountText works out the count now, while status.text is what was last written. Comparing
    // both tells a wrong count from a status bar that was not refreshed.
    EXPECT_NE(ex.ItemCountText(), before) << "one more rule";
    EXPECT_EQ(status.text, ex.ItemCountText()) << "the count after the add";
    host.selected.clear();
    for (int row = 0; row < page.RowCount(); ++row) {
        if (!ids.count(page.RowId(row))) {
            host.selected = {row};
        }
    }
    ASSERT_FALSE(host.selected.empty());
    // The answer is queued before the call, because DeleteSelected asks its question while it
    // runs.
    prompter.AnswerMessage(IDYES);
    page.DeleteSelected();
    EXPECT_EQ(ex.ItemCountText(), before) << "the rule is gone";
    EXPECT_EQ(status.text, before) << "the count after the delete";
}

TEST_F(AccessContainerTest, TheExtendedViewsCountFollowsAnAddAndADelete) {
    theApp.UseAccessGroupEx = 1;
    m_currentView = 12;
    CAccessContainer ex(true);
    CTimeCodeListView codes;
    CTimeZoneListViewEx zones;
    ex.SetPage(kTabTimeCodes, &codes);
    ex.SetPage(kTabTimeZones, &zones);
    ex.ReloadAll();
    ASSERT_EQ(ex.m_bLoaded, 1);
    RecordingGridHost host;
    AddAndDeleteOne(ex, codes, host, 191, m_prompter, m_statusText);
    AddAndDeleteOne(ex, zones, host, 192, m_prompter, m_statusText);
    theApp.UseAccessGroupEx = 0;
}

TEST_F(AccessContainerTest, SendGoesThroughTheSendHook) {
    CAccessContainer classic(false);
    g_AccessRulesUnsent = 1;
    // This part has to come before sendRules is set. The unsent flag must survive a send that did
    // not happen.
    EXPECT_EQ(classic.SendToDevices(), 3) << "no send installed: nothing sent, reported as stopped";
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    EXPECT_EQ(theApp.bAccessDataUnsent, 1) << "one flag under two names";
    bool extendedAsked = false;
    // The hook returns 3, the same value as with no hook, so the result alone would not prove that
    // it ran; extendedAsked does.
    AccessFrameHooks().sendRules = [&](bool extended) {
        extendedAsked = extended;
        return 3;
    };
    CAccessContainer ex(true);
    EXPECT_EQ(ex.SendToDevices(), 3);
    EXPECT_TRUE(extendedAsked);
}

} // namespace
