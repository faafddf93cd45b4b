// CSV records of user and log files: every record of the input, with a few separators and field
// capacities.
#include "core/Utilities.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const char separator = (data[0] & 1) ? ';' : ',';
    // Gives 0 to 39: a byte of 85 becomes 5.
    const int capacity = data[1] % 40;
    QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    // The extra element keeps fields.data() a real address when capacity is 0.
    std::vector<QByteArray> fields(static_cast<size_t>(capacity) + 1);
    for (int record = 0; record <= static_cast<int>(size); ++record) {
        int count = -1;
        const qint64 before = file.pos();
        const int r = ReadCsvRecord(file, separator, fields.data(), capacity, &count);
        if (r == kCsvReadFailed)
            break;
        // count starts at -1, so a reader that reports no failure yet leaves it unset is caught
        // here too.
        if (count < 0 || (r == kCsvRecordRead && count > capacity))
            std::abort();
        // A call that consumed nothing would repeat itself, so it ends the loop.
        if (file.atEnd() || file.pos() == before)
            break;
    }
    return 0;
}
