// Stands for the grid of an access-rule list in a benchmark: counts the rebuilds and keeps no
// selection.
#pragma once

#include "access/AccessList.h"

#include <vector>

class CountingGridHost : public IAccessGridHost {
  public:
    void RowsChanged() override { ++rebuilds; }
    std::vector<int> SelectedRows() const override { return {}; }
    int TopRow() const override { return 0; }
    void SetTopRow(int) override {}
    void HideTip() override {}
    int rebuilds = 0;
};
