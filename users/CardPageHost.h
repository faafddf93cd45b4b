// What the fingerprint page of the user sheet does for its card operations besides holding its
// values: the page itself implements it, and the card operations show their results through it.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

class ICardPageHost {
  public:
    virtual ~ICardPageHost() = default;
    // Shows the page's values in its controls.
    virtual void ShowValues() = 0;
    // Repaints both finger pictures.
    virtual void RepaintFingers() = 0;
    // Runs the button rules and shows the result.
    virtual void UpdateButtons() = 0;
    // Hands a user ID to every page of the sheet (the fingerprint page included; its pending card
    // words clear).
    virtual void SyncUserID(uint32_t id) = 0;
    // Hands name, password text, administrator level and the two dates to the basic page and the
    // fingerprint page.
    virtual void SyncUserDetails(const QString& name, const QString& password, int level,
                                 const QDateTime& issue, const QDateTime& expiry) = 0;
    // Hands access-group bytes (in the form of the access model in use) to the basic page.
    virtual void PassAccessGroups(const std::array<uint8_t, 4>& bytes) = 0;
    // Hands the entrance limit to the basic page.
    virtual void PassEntranceLimit(int limit) = 0;
};
