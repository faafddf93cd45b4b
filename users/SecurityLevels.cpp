/*
 * Converts between PC reader levels and the codes that terminals and readers store, by searching
 * the header's paired tables. The terminal functions depend on table order, which is not
 * ascending.
 */
#include "users/SecurityLevels.h"

#include <cstddef>

int ReaderToTQSecurityLevel(int readerLevel) {
    if (readerLevel == 10) {
        return TQSecurityLevelCodes[0];
    }
    for (std::size_t k = 0; k < TQSecurityLevelReaderValues.size(); ++k) {
        if (TQSecurityLevelReaderValues[k] >= readerLevel) {
            return TQSecurityLevelCodes[k];
        }
    }
    return 0;
}

int TQSecurityLevelToReader(int code) {
    for (std::size_t k = 0; k < TQSecurityLevelCodes.size(); ++k) {
        if (TQSecurityLevelCodes[k] == code) {
            return TQSecurityLevelReaderValues[k];
        }
    }
    return 0;
}

int TQSecurityLevelInRange(int readerLevel, int code) {
    if (code == TQSecurityLevelCodes[0] && readerLevel == 0) {
        return 1;
    }
    // Because 11 stands second, one level can match two codes: 4 lies in 0 to 11 for code 261 and
    // in 3 to 5 for code 264.
    for (std::size_t k = 0; k + 1 < TQSecurityLevelCodes.size(); ++k) {
        if (TQSecurityLevelCodes[k + 1] == code && TQSecurityLevelReaderValues[k] < readerLevel &&
            readerLevel <= TQSecurityLevelReaderValues[k + 1]) {
            return 1;
        }
    }
    return 0;
}

int ReaderLevelOfCode(int code) {
    if (code < 0 || code >= int(ReaderLevelByCode.size())) {
        return -1;
    }
    return ReaderLevelByCode[std::size_t(code)];
}

int ReaderCodeOfLevel(int readerLevel) {
    // Level 10 is answered first because its table entry, code 12, lies outside the loop. Level 3
    // gives code 5.
    if (readerLevel == 10) {
        return 0;
    }
    int found = 0;
    for (int code = 0; code <= 11; ++code) {
        if (ReaderLevelByCode[std::size_t(code)] == readerLevel) {
            found = code;
        }
    }
    return found;
}
