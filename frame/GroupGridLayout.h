// The saved layout of a sort-and-group grid, in a versioned format of our own: the columns with
// their order, widths, visibility and alignment, the sort column and direction, the group order,
// the group box and the items-in-groups mode. Columns are named by their item index.
#pragma once

#include <QByteArray>

#include <vector>

struct GroupGridColumnState {
    int item = 0;
    int position = 0; // visual position among the saved columns
    int width = 0;
    bool visible = true;
    int alignment = 2; // 0 left, 1 right, 2 centre
};

struct GroupGridLayout {
    static constexpr int kVersion = 1;

    std::vector<GroupGridColumnState> columns;
    int sortItem = -1; // -1 = not sorted
    bool ascending = true;
    std::vector<int> groupItems;
    bool groupBox = false;
    bool itemsInGroups = false;

    QByteArray Save() const;
    // False (and the layout untouched) when the bytes are not a layout of a known version or any
    // value is out of range.
    bool Load(const QByteArray& bytes);
};
