/*
 * Turns typed decimal text into site keys and checks a key together with its confirmation. The
 * checks rewrite the fields they are given, so text should pass them before it is converted to key
 * bytes.
 */
#include "cards/SiteKeyText.h"

QString TransportKeyText() {
    return QStringLiteral("281474976710655");
}

bool SiteKeyTextValue(const QString& text, uint64_t* value) {
    const std::optional<uint64_t> key = SiteKeyValueFromDecimal(text.toStdString());
    if (!key) {
        return false;
    }
    if (value) {
        *value = *key;
    }
    return true;
}

bool CheckSiteKeyField(QString& text) {
    if (text.isEmpty()) {
        text = TransportKeyText();
    }
    if (!SiteKeyTextValue(text)) {
        return false;
    }
    // The blanks around go, so that a confirmation is compared with the digits themselves.
    text = text.trimmed();
    return true;
}

bool SiteKeyConfirmationMatches(const QString& key, const QString& confirmation) {
    return key.compare(confirmation, Qt::CaseInsensitive) == 0;
}

SiteKey SiteKeyFromText(const QString& text) {
    uint64_t value = 0;
    // The result is not looked at: text that holds no key leaves value at 0 and gives the key of
    // value 0.
    SiteKeyTextValue(text, &value);
    return SiteKeyFromValue(value);
}

SiteKeyCheck CheckKeyAndConfirmation(QString& key, QString& confirmation, SiteKeyField keyField,
                                     SiteKeyField confirmationField) {
    // Both fields are normalised before they are compared, so two empty fields match.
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
