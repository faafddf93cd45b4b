// Which views, bar items and pane tasks the rights open, for the administrators that matter.
#include "frame/FrameIds.h"
#include "frame/FrameRights.h"
#include "frame/PaneTasks.h"

#include <gtest/gtest.h>

namespace {

// Compares rights masks with what they open: the start view, the shortcut bar items and the tasks
// in each pane. A RightsMasks value holds the view bits first and the manage bits second, and
// several rules are met by a bit from either one. The bar and view tests call the rights functions
// directly, while the pane tests flatten a panel with Ids and compare the task ids in order.
struct Admin {
    const char* name;
    RightsMasks rights;
    int startView;
    std::vector<int> items;
};

// -1 has every bit set, so it meets any single-bit rule.
const RightsMasks kAll{-1, -1};
const RightsMasks kReadOnly{-1, 0};
const RightsMasks kUserLogsOnly{65536, 0};
// 0x70000 is 65536 + 131072 + 262144.
const RightsMasks kUserLogin{0x70000, 0};
const RightsMasks kNone{0, 0};

TEST(FrameRights, StartViewAndBarItemsByAdministrator) {
    // The expected order is that of the bar, not of the numbers: 32784 stands before 32778.
    const std::vector<int> allItems{32775, 32776, 32784, 32778, 32783, 32779, 32785};
    const Admin admins[] = {
        {"all rights", kAll, 1, allItems},
        {"read-only", kReadOnly, 1, allItems},
        {"view 65536 only", kUserLogsOnly, 5, {32783}},
        {"user-table login", kUserLogin, 5, {32783, 32785}},
        {"no rights", kNone, 0, {}},
        {"manage 256 only", {0, 256}, 5, {32783, 32779}},
        {"devices by manage 64", {0, 64}, 2, {32776}},
        {"reports by manage 512", {0, 512}, 9, {32785}},
    };
    for (const Admin& admin : admins) {
        SCOPED_TRACE(admin.name);
        EXPECT_EQ(ChooseStartView(admin.rights), admin.startView);
        EXPECT_EQ(ShortcutItemsFor(admin.rights), admin.items);
    }
}

TEST(FrameRights, ViewsSharingARuleOpenTogether) {
    // These views open with view bit 128 or manage bit 64. The pair 64 and 32 puts neighbouring
    // bits in both masks and must open none of them.
    for (int view : {2, 7, 8, 10, 11}) {
        EXPECT_TRUE(IsViewAllowed(view, {128, 0}));
        EXPECT_TRUE(IsViewAllowed(view, {0, 64}));
        EXPECT_FALSE(IsViewAllowed(view, {64, 32}));
    }
    EXPECT_TRUE(IsViewAllowed(6, {65536, 0}));
    // View 5 opens with view bit 262144, but view 6 does not, even with manage bit 256 added.
    EXPECT_FALSE(IsViewAllowed(6, {262144, 256}));
    EXPECT_TRUE(IsViewAllowed(5, {262144, 0}));
    // 0 and 13 are not views, so even full rights do not open them.
    EXPECT_FALSE(IsViewAllowed(0, kAll));
    EXPECT_FALSE(IsViewAllowed(13, kAll));
}

// Flattens the groups into one list in display order. Group boundaries are lost, so tests that
// care about groups look at the panel itself.
std::vector<int> Ids(const PaneTaskPanel& panel) {
    std::vector<int> ids;
    for (const PaneTaskGroup& group : panel.groups) {
        for (const PaneTask& task : group.tasks) {
            ids.push_back(task.id);
        }
    }
    return ids;
}

TEST(PaneTasks, SmartCardViewerSeesOnlyLayoutAndWiegand) {
    // View bit 64 shows two of the five tasks; manage bit 32 alone shows all five.
    EXPECT_EQ(Ids(SmartCardPaneTasks({64, 0})), (std::vector<int>{178, 220}));
    EXPECT_EQ(Ids(SmartCardPaneTasks({0, 32})), (std::vector<int>{176, 219, 178, 220, 183}));
    EXPECT_TRUE(Ids(SmartCardPaneTasks(kNone)).empty());
}

TEST(PaneTasks, AccessPaneDropsDoorZonesInTheExtendedModel) {
    EXPECT_EQ(Ids(AccessPaneTasks(kAll, false)), (std::vector<int>{218, 165, 158, 159, 160, 161, 181}));
    // The extended model loses task 159 and nothing else.
    EXPECT_EQ(Ids(AccessPaneTasks(kAll, true)), (std::vector<int>{218, 165, 158, 160, 161, 181}));
    EXPECT_TRUE(Ids(AccessPaneTasks(kReadOnly, false)).empty());
}

TEST(PaneTasks, UserPaneByRightsAndItsHeight) {
    const PaneTaskPanel all = UserPaneTasks(kAll);
    EXPECT_EQ(Ids(all), (std::vector<int>{130, 132, 174, 239, 175, 135, 134, 133, 267, 268}));
    // Twenty for each of the ten tasks plus twenty more makes 220; with the single task below it
    // is 40.
    EXPECT_EQ(all.height, 20 * 10 + 20);
    EXPECT_EQ(Ids(UserPaneTasks(kReadOnly)), (std::vector<int>{175, 134}));
    // Task 134 needs no right at all.
    EXPECT_EQ(Ids(UserPaneTasks(kNone)), (std::vector<int>{134}));
    EXPECT_EQ(UserPaneTasks(kNone).height, 40);
}

TEST(PaneTasks, LogPaneTasksStateAndFilterPanel) {
    EXPECT_EQ(Ids(LogPaneTasks(kAll)), (std::vector<int>{169, 238, 237, 172, 184, kStateTaskId}));
    // Task 184 is the one that needs a manage right here.
    EXPECT_EQ(Ids(LogPaneTasks(kReadOnly)), (std::vector<int>{169, 238, 237, 172, kStateTaskId}));
    EXPECT_EQ(Ids(LogPaneTasks(kUserLogin)), (std::vector<int>{172}));
    EXPECT_EQ(LogPaneFilterPanel(kUserLogin), LogFilterPanel::EventFilter);
    EXPECT_EQ(LogPaneFilterPanel(kAll), LogFilterPanel::LogFilter);
    EXPECT_EQ(LogPaneFilterPanel({262144, 256}), LogFilterPanel::None);
}

TEST(PaneTasks, ReportsPanelOnlyWithItsRights) {
    EXPECT_EQ(Ids(ReportsPaneTasks({16384, 0})), (std::vector<int>{252, 255, 269, 260}));
    EXPECT_EQ(Ids(ReportsPaneTasks({0, 2048})), (std::vector<int>{252, 255, 269, 260}));
    // Manage bit 512 opens view 9, as the table of administrators shows, but its task panel needs
    // view bit 16384 or manage bit 2048.
    EXPECT_TRUE(ReportsPaneTasks({1024, 512}).groups.empty());
    EXPECT_TRUE(ReportsPaneTasks(kUserLogin).groups.empty());
}

TEST(PaneTasks, MonitoringPaneHasEveryTaskWhateverTheRights) {
    const PaneTaskPanel panel = MonitoringPaneTasks();
    EXPECT_EQ(Ids(panel), (std::vector<int>{166, 167, 168, kStateTaskId}));
    // Four tasks in two groups come to 80, not the 100 that the user pane's sum would give.
    EXPECT_EQ(panel.height, 80);
    ASSERT_EQ(panel.groups.size(), 2u);
    EXPECT_EQ(panel.groups[1].caption, 341);
}

} // namespace
