// Text conversions of outside bytes: CP949 files and wire texts to Unicode and back, and the
// UTF-8 check and copy that texts for terminals go through.
#include "core/Cp949.h"
#include "portavia_sdk.h"
#include "terminal/TerminalText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // A decoded text encodes back to the same bytes.
    QString text;
    if (Cp949ToUnicode(bytes, &text)) {
        QByteArray again;
        if (!UnicodeToCp949(text, &again) || again != bytes)
            std::abort();
    }
    QByteArray encoded;
    UnicodeToCp949(QString::fromUtf8(bytes), &encoded);

    // The terminal text copy: what it writes is a prefix of the text and stays inside the output.
    const std::string zeroTerminated(reinterpret_cast<const char*>(data), size);
    for (size_t capacity : {size_t(0), size_t(1), size / 2, size + 1}) {
        std::vector<uint8_t> out(capacity);
        size_t written = 0;
        ConvertTextToUtf8(zeroTerminated.c_str(), out.data(), out.size(), &written);
        if (written > capacity ||
            zeroTerminated.compare(0, written, reinterpret_cast<const char*>(out.data()), written) != 0)
            std::abort();
        std::vector<char> exported(capacity);
        const int n =
            TQ_ConvertToUTF8(zeroTerminated.c_str(), exported.data(), static_cast<int>(exported.size()));
        if (n < 0 || static_cast<size_t>(n) > capacity)
            std::abort();
    }
    return 0;
}
