#include "cards/SiteKeyText.h"

#include <limits>

QString TransportKeyText() {
    return QStringLiteral("281474976710655");
}

bool SiteKeyTextValue(const QString& text, uint64_t* value) {
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(text[i].unicode() - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return false; // more than 64 bits
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative && magnitude != 0) {
        return false;
    }
    if (magnitude > kSiteKeyMax) {
        return false;
    }
    if (value) {
        *value = magnitude;
    }
    return true;
}

bool CheckSiteKeyField(QString& text) {
    if (text.isEmpty()) {
        text = TransportKeyText();
    }
    return SiteKeyTextValue(text);
}

bool SiteKeyConfirmationMatches(const QString& key, const QString& confirmation) {
    return key.compare(confirmation, Qt::CaseInsensitive) == 0;
}

SiteKey SiteKeyFromText(const QString& text) {
    uint64_t value = 0;
    SiteKeyTextValue(text, &value);
    return SiteKeyFromValue(value);
}

SiteKeyCheck CheckKeyAndConfirmation(QString& key, QString& confirmation, SiteKeyField keyField,
                                     SiteKeyField confirmationField) {
    if (!CheckSiteKeyField(key)) {
        return {keyField, kSiteKeyInvalidId};
    }
    if (!CheckSiteKeyField(confirmation)) {
        return {confirmationField, kSiteKeyInvalidId};
    }
    if (!SiteKeyConfirmationMatches(key, confirmation)) {
        return {confirmationField, kSiteKeyMismatchId};
    }
    return {};
}
