// Enabled states of the frame's commands, from the rules of menu 128 and the commands without a
// menu entry.
#include "frame/CommandPolicy.h"

#include <gtest/gtest.h>

namespace {

// The simple rules of menu 128: "not view 5" and a manage right.
struct MenuRule {
    int id;
    // True when view 5 must switch the command off even for a user with full rights.
    bool notView5;
    // Bit of the manage right that the command needs. 0 means that no right is tested, as for
    // 57664, 57665 and 32901; the rights test skips such rows.
    int manage;
};
const MenuRule kMenuRules[] = {
    {32842, true, 1},    {32852, true, 8192}, {32853, true, 8192}, {32860, true, 64}, {32861, true, 64},
    {32864, true, 8192}, {32865, true, 8192}, {32849, true, 4096}, {57664, false, 0}, {57665, false, 0},
    {32830, true, 2},    {32832, true, 2},    {32833, true, 2},    {32834, true, 2},  {32843, true, 2},
    {32835, true, 64},   {32836, true, 64},   {32844, true, 16},   {32847, true, 16}, {32871, true, 16},
    {32850, true, 16},   {32848, true, 16},   {32901, true, 0},
};

// Grants everything, since -1 sets each bit of both right masks, so that a test can take away one
// condition at a time.
CommandContext AllRightsIn(int view) {
    CommandContext c;
    c.rights = {-1, -1};
    c.currentView = view;
    return c;
}

TEST(CommandPolicy, MonitoringViewDisablesEveryNotView5Rule) {
    for (const MenuRule& rule : kMenuRules) {
        SCOPED_TRACE(rule.id);
        EXPECT_TRUE(IsCommandEnabled(rule.id, AllRightsIn(1)));
        // The expectation is the flag inverted: 57664 stays enabled in view 5, while 32901, which
        // needs no manage right either, goes off there.
        EXPECT_EQ(IsCommandEnabled(rule.id, AllRightsIn(5)), !rule.notView5);
    }
}

TEST(CommandPolicy, EachManageRightIsNeeded) {
    for (const MenuRule& rule : kMenuRules) {
        if (rule.manage == 0) {
            continue;
        }
        SCOPED_TRACE(rule.id);
        CommandContext c = AllRightsIn(1);
        // The right is tried from both sides: first every bit but the needed one (~64 for 64),
        // then that bit alone. Other rights must neither replace it nor be required beside it.
        c.rights.manage = ~rule.manage;
        EXPECT_FALSE(IsCommandEnabled(rule.id, c));
        c.rights.manage = rule.manage;
        EXPECT_TRUE(IsCommandEnabled(rule.id, c));
    }
}

TEST(CommandPolicy, DoorZoneOnlyInTheClassicModel) {
    CommandContext c = AllRightsIn(4);
    EXPECT_TRUE(IsCommandEnabled(32850, c));
    // The same command passed just above with the same view and rights, so this flag alone turns
    // it off.
    c.useAccessGroupEx = true;
    EXPECT_FALSE(IsCommandEnabled(32850, c));
}

TEST(CommandPolicy, DeviceTimeNeedsDeviceViewRecordKindAndRight) {
    CommandContext c = AllRightsIn(2);
    c.deviceRecordCount = 1;
    c.selectionKind = 3;
    EXPECT_TRUE(IsCommandEnabled(32866, c));
    // With view 2 above, these are the views that allow the command; the next loop takes the
    // remaining ones from 1 to 12.
    for (int view : {7, 8, 10}) {
        c.currentView = view;
        EXPECT_TRUE(IsCommandEnabled(32866, c)) << view;
    }
    for (int view : {1, 3, 4, 5, 6, 9, 11, 12}) {
        c.currentView = view;
        EXPECT_FALSE(IsCommandEnabled(32866, c)) << view;
    }
    // Back to an allowed view, or the kinds below would be refused for the view instead.
    c.currentView = 2;
    for (int kind : {5, 6}) {
        c.selectionKind = kind;
        EXPECT_FALSE(IsCommandEnabled(32866, c)) << kind;
    }
    // Kind 0 passes as kind 3 did, so the command does not insist on kind 3.
    c.selectionKind = 0;
    EXPECT_TRUE(IsCommandEnabled(32866, c));
    c.deviceRecordCount = 0;
    EXPECT_FALSE(IsCommandEnabled(32866, c));
    // The record is put back before the right is taken, so the last refusal has a single cause.
    c.deviceRecordCount = 1;
    c.rights.manage = ~64;
    EXPECT_FALSE(IsCommandEnabled(32866, c));
}

TEST(CommandPolicy, FirmwareUpgradeNeverForAnAccessController) {
    CommandContext c = AllRightsIn(8);
    c.selectionKind = 3;
    c.currentFamily = 3;
    EXPECT_TRUE(IsCommandEnabled(32838, c));
    c.currentFamily = 2;
    EXPECT_FALSE(IsCommandEnabled(32838, c));
    c.currentFamily = 3;
    c.selectionKind = 2; // an access controller selected in the tree
    EXPECT_FALSE(IsCommandEnabled(32838, c));
    // The family is still 3, so this refusal comes from the kind and view.
    c.selectionKind = 9;
    c.currentView = 7;
    EXPECT_FALSE(IsCommandEnabled(32838, c));
}

TEST(CommandPolicy, DeviceDialogsNeedARecord) {
    for (int id : {32839, 32840, 32841, 32916}) {
        // A fresh context for each id, because the body leaves two records and view 5 behind.
        CommandContext c = AllRightsIn(1);
        EXPECT_FALSE(IsCommandEnabled(id, c)) << id;
        c.deviceRecordCount = 2;
        EXPECT_TRUE(IsCommandEnabled(id, c)) << id;
        c.currentView = 5;
        EXPECT_FALSE(IsCommandEnabled(id, c)) << id;
    }
}

TEST(CommandPolicy, ChecksAndAlwaysEnabledCommands) {
    CommandContext c;
    // The index counts from the first theme command: 32771 + 2 = 32773 is the one checked.
    c.themeIndex = 2;
    for (int id : {32771, 32772, 32773, 32774}) {
        const CommandState s = EvaluateCommand(id, c);
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.checked, id == 32773);
    }
    c.lastItemVisible = true;
    EXPECT_TRUE(EvaluateCommand(32788, c).checked);
    for (int id : {57680, 57681, 32893, 32869, 32870}) {
        EXPECT_TRUE(IsCommandEnabled(id, c)) << id;
    }
    // An id without a rule is reported as unknown and stays disabled.
    EXPECT_FALSE(EvaluateCommand(12345, c).known);
    EXPECT_FALSE(IsCommandEnabled(12345, c));
}

TEST(CommandPolicy, ControllerCommandNeedsAConnectedControllerInView7) {
    CommandContext c;
    c.currentView = 7;
    c.selectionKind = 2;
    EXPECT_FALSE(IsCommandEnabled(32867, c));
    c.deviceConnected = true;
    EXPECT_TRUE(IsCommandEnabled(32867, c));
    c.currentView = 2;
    EXPECT_FALSE(IsCommandEnabled(32867, c));
}

} // namespace
