// The reader's smart-card tab: the card layout of a Quillet Smart reader (header block, two template
// areas, template size) on the 64-block grid of a 1K card, placed by clicking and written with
// MQ_SetCardLayout. Readers of other module types get a disabled, grey tab.
#pragma once

#include "devconfig/MQLayoutGrid.h"
#include "devconfig/MQTabRules.h"

class CMQSmartCardTab : public CMQTab {
  public:
    CMQSmartCardTab();

    // The grid the page draws and edits; its layout is the tab's.
    CMQLayoutGrid& Grid() { return m_grid; }
    // The tab's layout changed on the grid (a placement, the size list, the reset): into the cache.
    // The layout stays the tab's edit until "적용" (the cache keeps the reader's).
    void OnLayoutChanged() {}
    // Whether the tab's reader is connected and a Quillet Smart (otherwise the cells are grey).
    static bool ReaderHasCards();

    int Refresh() override;

  protected:
    int ReadArea(bool& loaded) override;
    // Writes the tab's whole layout over the reader's (read first unless read on this line), saves.
    int WriteArea() override;
    void FromCache(const CMQReaderConfig& element) override;
    void ToCache(CMQReaderConfig& element) const override;
    void SetDefaults() override;

  private:
    CMQLayoutGrid m_grid;
};
