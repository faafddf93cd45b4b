#include "core/Cp949.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One conversion with iconv; false on any invalid, cut-off or unconvertible input.
bool Convert(const char* to, const char* from, const QByteArray& input, QByteArray* output) {
    output->clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    QByteArray result(input.size() * 2 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    size_t written = 0;
    bool ok = true;
    bool flushed = false;
    while (!flushed) {
        char* out = result.data() + written;
        size_t outLeft = static_cast<size_t>(result.size()) - written;
        // Once the input is used up, one call without input ends any shift state.
        const bool flushing = inLeft == 0;
        size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft) : iconv(cd, &in, &inLeft, &out, &outLeft);
        written = static_cast<size_t>(out - result.data());
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                result.resize(result.size() * 2);
                continue;
            }
            ok = false; // EILSEQ or EINVAL: invalid or cut-off input
            break;
        }
        if (rc > 0) {
            ok = false; // a character was replaced by an approximation
            break;
        }
        flushed = flushing;
    }
    iconv_close(cd);
    if (!ok) {
        return false;
    }
    result.resize(static_cast<qsizetype>(written));
    *output = result;
    return true;
}

} // namespace

bool Cp949ToUnicode(const QByteArray& bytes, QString* out) {
    out->clear();
    QByteArray utf8;
    if (!Convert("UTF-8", "CP949", bytes, &utf8)) {
        return false;
    }
    *out = QString::fromUtf8(utf8);
    return true;
}

bool UnicodeToCp949(const QString& text, QByteArray* out) {
    out->clear();
    QByteArray cp949;
    if (!Convert("CP949", "UTF-8", text.toUtf8(), &cp949)) {
        return false;
    }
    *out = cp949;
    return true;
}
