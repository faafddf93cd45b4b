// The saved layout of the sort-and-group grid: what it writes comes back, and anything it cannot
// trust is refused whole.
#include "frame/GroupGridLayout.h"

#include <gtest/gtest.h>

namespace {

// Checks that a grid layout survives being saved and loaded, and that a damaged one is refused
// without changing the object. SampleLayout gives the columns, sorting and grouping values that
// differ from one another, so a mixed-up field would show. Its saved bytes are the starting point
// for the damaged variants in the second test.
GroupGridLayout SampleLayout() {
    GroupGridLayout layout;
    layout.columns = {{0, 1, 20, true, 2}, {2, 0, 140, true, 0}, {6, 2, 80, false, 1}};
    layout.sortItem = 2;
    layout.ascending = false;
    layout.groupItems = {6, 0};
    layout.groupBox = true;
    layout.itemsInGroups = true;
    return layout;
}

} // namespace

TEST(GroupGridLayout, RoundTripsEveryValue) {
    const GroupGridLayout saved = SampleLayout();
    GroupGridLayout loaded;
    ASSERT_TRUE(loaded.Load(saved.Save()));
    // Comparing the saved bytes covers every field that Save writes; the checks below look at
    // single values.
    EXPECT_EQ(saved.Save(), loaded.Save());
    ASSERT_EQ(3u, loaded.columns.size());
    EXPECT_EQ(140, loaded.columns[1].width);
    EXPECT_FALSE(loaded.columns[2].visible);
    EXPECT_EQ((std::vector<int>{6, 0}), loaded.groupItems);
    EXPECT_FALSE(loaded.ascending);
}

TEST(GroupGridLayout, RefusesWhatItCannotTrustAndKeepsTheLayout) {
    QByteArray good = SampleLayout().Save();
    // Most cases spoil one value of a good layout, so a refusal can be traced to that value. The
    // replaced texts must match what Save writes exactly, otherwise the bytes stay good and the
    // case fails.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\x00\x01garbage", 9),
        QByteArray("[1,2,3]"),
        QByteArray(good).replace("\"version\":1", "\"version\":2"),
        QByteArray(good).replace("portavia-grid-layout", "other-layout"),
        QByteArray(good).replace("\"width\":140", "\"width\":-5"),
        QByteArray(good).replace("\"width\":140", "\"width\":\"wide\""),
        QByteArray(good).replace("\"item\":6", "\"item\":2"), // the same column twice
        QByteArray(good).replace("\"groups\":[6,0]", "\"groups\":[6,6]"),
        QByteArray(good).replace("\"alignment\":1", "\"alignment\":7"),
        QByteArray(good).replace("\"sortItem\":2", "\"sortItem\":-9"),
        good.left(good.size() / 2),
    };
    for (const QByteArray& bytes : cases) {
        GroupGridLayout layout;
        // 77 is a marker: a Load that assigned fields before it had checked everything would
        // overwrite it.
        layout.sortItem = 77;
        EXPECT_FALSE(layout.Load(bytes)) << bytes.constData();
        EXPECT_EQ(77, layout.sortItem);
        EXPECT_TRUE(layout.columns.empty());
    }
}
