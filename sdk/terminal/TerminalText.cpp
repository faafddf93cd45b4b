/*
 * Validates UTF-8 text while copying it into a bounded buffer. Each character is measured and
 * checked first and copied only if it fits whole, so a stop never leaves half a character. The
 * exported form wraps this and reduces the result to a byte count.
 */
#include "terminal/TerminalText.h"

#include "portavia_sdk.h"

namespace {

// Length of the valid UTF-8 sequence at text (1-4), or 0 when it is not one. Overlong forms,
// surrogates and values above U+10FFFF are refused.
size_t SequenceLength(const unsigned char* s) {
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t length = 0;
    uint32_t value = 0;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) // also stops at the terminating zero
            return 0;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        value = value << 6 | (s[i] & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

int ConvertTextToUtf8(const char* text, uint8_t* output, size_t capacity, size_t* written) {
    if (written != nullptr)
        *written = 0;
    if (text == nullptr || output == nullptr || written == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t in = 0;
    size_t out = 0;
    size_t units = 0;
    while (s[in] != 0) {
        const size_t length = SequenceLength(s + in);
        if (length == 0)
            return TQ_ERR_OUT_OF_RANGE;
        // Characters of four bytes lie above U+FFFF and take a surrogate pair in UTF-16.
        const size_t characterUnits = length == 4 ? 2 : 1;
        if (units + characterUnits > TQ_CONVERT_MAX_UNITS || out + length > capacity)
            return TQ_ERR_OUT_OF_RANGE;
        for (size_t i = 0; i < length; ++i)
            output[out + i] = s[in + i];
        out += length;
        in += length;
        units += characterUnits;
        *written = out;
    }
    return TQ_OK;
}

// Failure gives 0, as empty text does, even if leading characters were already copied. No
// terminating zero is written.
extern "C" int TQ_ConvertToUTF8(const char* text, char* output, int outputSize) {
    if (outputSize <= 0)
        return 0;
    size_t written = 0;
    const int rc = ConvertTextToUtf8(text, reinterpret_cast<uint8_t*>(output),
                                     static_cast<size_t>(outputSize), &written);
    return rc == TQ_OK ? static_cast<int>(written) : 0;
}
