// Site keys as people type them: whole decimal numbers up to 281474976710655 (48 bits), blanks around
// them aside. An empty field stands for the factory transport key; a confirmation must equal its key
// as text, ignoring case.
#pragma once

#include "cards/format/SiteKey.h"

#include <QString>

#include <cstdint>

// The text of the factory transport key (all 48 bits set).
QString TransportKeyText();
// Whether the text is a key: decimal digits only (no sign), blanks around them aside, of value 0 to
// 2^48 - 1; and that value.
bool SiteKeyTextValue(const QString& text, uint64_t* value = nullptr);
// An empty field gets the transport key's text first; then whether it holds a key. A key's field
// keeps its digits without the blanks around them.
bool CheckSiteKeyField(QString& text);
bool SiteKeyConfirmationMatches(const QString& key, const QString& confirmation);
// The key of a text already checked (6 bytes, least significant first).
SiteKey SiteKeyFromText(const QString& text);

// The messages of the key dialogs (status pop-up, 2000 ms).
constexpr int kSiteKeyInvalidId = 2068;
constexpr int kSiteKeyMismatchId = 2069;

// Checks of a key with its confirmation, in the order the dialogs check them. The result names the
// field the focus goes to, or none.
enum class SiteKeyField { None, Current, New, Confirmation, Secondary, SecondaryConfirmation };
struct SiteKeyCheck {
    SiteKeyField field = SiteKeyField::None;
    int messageId = 0; // 2068 or 2069
    bool ok() const { return field == SiteKeyField::None; }
};
SiteKeyCheck CheckKeyAndConfirmation(QString& key, QString& confirmation, SiteKeyField keyField,
                                     SiteKeyField confirmationField);
