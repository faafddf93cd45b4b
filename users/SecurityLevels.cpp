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
