/*
 * Holds the default key pair in a function-local static, so reading it before any set yields the
 * struct's initial values.
 */
#include "DeskReaderKeys.h"

namespace {
DeskReaderDefaultKeys& StoredDeskReaderKeys() {
    static DeskReaderDefaultKeys keys;
    return keys;
}
} // namespace

const DeskReaderDefaultKeys& GetDeskReaderDefaultKeys() { return StoredDeskReaderKeys(); }

void SetDeskReaderDefaultKeys(const DeskReaderDefaultKeys& keys) { StoredDeskReaderKeys() = keys; }
