/*
 * Names the command cards and keeps the program's list of issued cards, with an index by card
 * number that is rebuilt on demand. Code that edits a record's number in place must call
 * NumberChanged, or lookups keep using the old number.
 */
#include "cards/IssuedCards.h"

const char* const CardCommandNames[7] = {"",           "Enroll Template", "Scan and Write", "Delete All",
                                         "Configuration", "Upload Log",   "Log Data"};

QString CardCommandName(int command) {
    return command >= 0 && command <= 6 ? QString::fromLatin1(CardCommandNames[command]) : QString();
}

CCardList g_CardList;

void CCardList::Append(std::unique_ptr<CCardData> card) {
    if (card) {
        // A stale index is left alone, since the next lookup rebuilds it. With a duplicate number,
        // emplace keeps the earlier card.
        if (m_indexValid) {
            m_byNumber.emplace(card->nCardNo, card.get());
        }
        m_cards.push_back(std::move(card));
    }
}

void CCardList::RemoveAt(size_t i) {
    if (i < m_cards.size()) {
        m_cards.erase(m_cards.begin() + static_cast<std::ptrdiff_t>(i));
        // Another card may share the removed number and now be the first to hold it, so the index
        // is rebuilt rather than losing one entry.
        m_indexValid = false;
    }
}

void CCardList::Clear() {
    m_cards.clear();
    m_byNumber.clear();
    m_indexValid = true;
}

CCardData* CCardList::FindByNumber(uint32_t cardNo) const {
    if (!m_indexValid) {
        m_byNumber.clear();
        for (const auto& card : m_cards) {
            m_byNumber.emplace(card->nCardNo, card.get());
        }
        m_indexValid = true;
    }
    const auto found = m_byNumber.find(cardNo);
    return found == m_byNumber.end() ? nullptr : found->second;
}

int CCardList::IndexOf(const CCardData* card) const {
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i].get() == card) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
