// The issued smart cards: the owning list of card records shared with the user list, the names of
// the command-card kinds, and the rows of tb_smartcardlist they come from.
#pragma once

#include "users/CardList.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

// The command name of a card kind: 0 an ordinary user card (empty), 1-6 the command cards; kinds
// above 6 have no name.
extern const char* const CardCommandNames[7];
QString CardCommandName(int command);

// The list of issued cards; it owns its records.
class CCardList {
  public:
    size_t size() const { return m_cards.size(); }
    bool empty() const { return m_cards.empty(); }
    CCardData* at(size_t i) const { return i < m_cards.size() ? m_cards[i].get() : nullptr; }
    void Append(std::unique_ptr<CCardData> card);
    // Deletes the record at that position.
    void RemoveAt(size_t i);
    // The position of the record, or -1.
    int IndexOf(const CCardData* card) const;
    // Deletes every record.
    void Clear();
    void Reserve(size_t n) { m_cards.reserve(n); }
    // The first record in list order with that card number, or null.
    CCardData* FindByNumber(uint32_t cardNo) const;
    // A record's card number was changed in place.
    void NumberChanged() { m_indexValid = false; }

  private:
    std::vector<std::unique_ptr<CCardData>> m_cards;
    // Card number to the first record holding it; rebuilt after a removal or a renumbering.
    mutable std::unordered_map<uint32_t, CCardData*> m_byNumber;
    mutable bool m_indexValid = true;
};

extern CCardList g_CardList;
