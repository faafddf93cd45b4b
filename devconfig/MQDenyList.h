// The reader's authentication-deny list tab: the user or card IDs a Quillet Smart reader (firmware
// with '7' or higher after the point) refuses. The list is read on every refresh (nothing cached),
// each add or delete goes to the reader at once, and "다른 장치에 적용" replaces other readers'
// lists with this one. Every button that changes a reader needs manage right 64.
#pragma once

#include "devconfig/BlacklistEntries.h"
#include "devconfig/MQTabRules.h"

constexpr int kMQDenyListCapacity = 1022;

// Whether a reader of the device type and firmware word has the list: a Quillet Smart whose
// firmware word's second-lowest byte is '7' or above.
bool MQHasDenyList(int deviceType, int firmwareWord);

class CMQDenyListTab : public CMQTab {
  public:
    CMQDenyListTab();

    const CBlacklistEntries& Entries() const { return m_entries; }
    CBlacklistEntries& Entries() { return m_entries; }

    int Refresh() override;

    // The ID of the user-ID edit; a click in the list puts the row's ID there (-1: no row).
    uint32_t UserId() const { return m_userId; }
    void SetUserId(uint32_t id) { m_userId = id; }
    void OnListClick(int row);
    bool DeleteEnabled() const { return m_deleteEnabled; }

    // 3 "추가", 4 "삭제", 5 "모두 삭제": at once on the reader.
    int OnAdd();
    int OnDelete();
    int OnDeleteAll();

  protected:
    int ReadArea(bool& loaded) override;
    // Replaces the current reader's list with the tab's: delete all, then one add per ID.
    int WriteArea() override;
    void FromCache(const CMQReaderConfig&) override {}
    void ToCache(CMQReaderConfig&) const override {}
    void SetDefaults() override {}
    void ClearValues() override;
    void BeforeShow() override { TakeFetched(); }

  private:
    // The list takes what the read's device step fetched (on the window's thread).
    void TakeFetched();

    CBlacklistEntries m_entries;
    std::vector<TQBlacklistEntry> m_fetched;
    bool m_fetchedPending = false;
    uint32_t m_userId = 0;
    bool m_deleteEnabled = false;
    int m_lastCount = -1; // the length MQ_AddBlacklist gave last
    int m_added = 0;      // IDs the last list write added
};
