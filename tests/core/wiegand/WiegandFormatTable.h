// Reader of the hand-written table of Wiegand formats (tests/data/wiegand/formats.txt; the file's
// head describes its syntax), and the default table shared by every test program that checks an
// encoder of these formats. Header only.
#pragma once

#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wiegand_table {

// Turns the line-based text table into Format records and hands out one shared copy of them.
// ReadFormatTable walks the lines as a small state machine: "format" opens an entry, keyword lines
// fill it, and "end" checks it and appends it to the result. The detail helpers parse numbers and
// hex strictly and return false instead of throwing, so that the reader can put the path and line
// into the message. Table() keeps the parsed default table in a static, and Entry() searches it by
// name, so the references both return outlive the calling test.
struct Field {
    int start = 0;
    int length = 0;
};

struct Parity {
    int type = 0; // 0 even, 1 odd
    int position = 0;
    std::uint64_t mask = 0;
};

// One fK=V word of an "id" line: "f2=17" gives field 2 and value 17.
struct FixedValue {
    int field = 0;
    std::uint32_t value = 0;
};

// Keeps its own line number because its length is checked only at "end", and the error should
// point at the sample.
struct Sample {
    int line = 0;
    std::uint32_t id = 0;
    std::vector<FixedValue> fixedValues;
    std::string bits; // frame bits 0 .. total-1, '0' or '1'
};

// An entry must give kind, total, idbits and form; the rest may be absent, and a missing "idmask"
// leaves 0. Repeated lines append to the vectors in table order.
struct Format {
    std::string name;
    int line = 0;
    int kind = 0;
    int totalBits = 0;
    int idBits = 0;
    std::vector<Field> fields;
    std::uint16_t idMask = 0;
    std::vector<Parity> parities;
    std::vector<std::uint8_t> form;  // empty for "form -"
    std::vector<std::uint8_t> image; // 200 bytes, or empty when the entry gives none
    std::vector<Sample> samples;
};

// The error text in ReadFormatTable spells this number out, so a new size has to be changed there
// too.
inline constexpr std::size_t kImageSize = 200;

namespace detail {

// Takes the text only if all of it is one number without a sign; `value` is written on success
// alone.
inline bool ParseUnsigned(const std::string& text, int base, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoull reports overflow through errno but never clears it, so a value left by an earlier
    // call would make a good number fail.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // strtoull itself accepts a sign and would wrap "-1" to the largest value, hence the test of
    // the first character.
    if (errno != 0 || end == nullptr || *end != '\0' || text[0] == '-' || text[0] == '+') {
        return false;
    }
    value = v;
    return true;
}

inline bool ParseInt(const std::string& text, int& value) {
    std::uint64_t v = 0;
    // The result lies in 0 to 2147483647, so callers need no check for negative numbers.
    if (!ParseUnsigned(text, 10, v) || v > 0x7FFFFFFF) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// "0x" followed by hex digits.
inline bool ParseHexNumber(const std::string& text, std::uint64_t& value) {
    // Three characters at least, so that a digit follows the prefix; "0x" alone is refused.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    return ParseUnsigned(text.substr(2), 16, value);
}

// Appends the bytes of a run of hex digits written in byte order.
inline bool AppendHexBytes(const std::string& token, std::vector<std::uint8_t>& out) {
    if (token.size() % 2 != 0) {
        return false;
    }
    // "0AFF" appends 0x0A and 0xFF. Bytes ahead of a bad pair stay in `out`, so a caller must drop
    // it on failure.
    for (std::size_t i = 0; i < token.size(); i += 2) {
        std::uint64_t byte = 0;
        // The cast matters: isxdigit is undefined for negative values, which a non-ASCII char can
        // have.
        if (!std::isxdigit(static_cast<unsigned char>(token[i])) ||
            !std::isxdigit(static_cast<unsigned char>(token[i + 1])) ||
            !ParseUnsigned(token.substr(i, 2), 16, byte)) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

} // namespace detail

// Reads the whole table. On a fault returns false with the file's line in `error`.
inline bool ReadFormatTable(const std::string& path, std::vector<Format>& formats, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    // Cleared only after the file has opened. A fault further on leaves the entries finished
    // before it in `formats`.
    formats.clear();
    Format current;
    bool inEntry = false;
    // Separate flags, since 0 is a legal value: "kind 0" counts as given.
    bool hasKind = false, hasTotal = false, hasIdBits = false, hasForm = false, hasImage = false;
    std::string text;
    int lineNo = 0;
    // Returns false so that callers can write `return fail(...)`; lineNo is captured by reference
    // and read at the time of the call.
    auto fail = [&](const std::string& what) {
        error = path + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (std::getline(in, text)) {
        ++lineNo;
        // A '#' starts a comment anywhere in a line, not just at its head.
        const std::size_t hash = text.find('#');
        if (hash != std::string::npos) {
            text.erase(hash);
        }
        std::istringstream words(text);
        std::string key;
        if (!(words >> key)) {
            continue;
        }
        std::vector<std::string> args;
        for (std::string w; words >> w;) {
            args.push_back(w);
        }

        if (key == "format") {
            if (inEntry) {
                return fail("\"format\" inside an entry (missing \"end\")");
            }
            if (args.size() != 1) {
                return fail("\"format\" takes one name");
            }
            // A fresh Format, or the vectors and optional values of the entry before would leak
            // into this one.
            current = Format{};
            current.name = args[0];
            current.line = lineNo;
            inEntry = true;
            hasKind = hasTotal = hasIdBits = hasForm = hasImage = false;
            continue;
        }
        // Catches a stray "end" as well.
        if (!inEntry) {
            return fail("\"" + key + "\" outside an entry");
        }
        if (key == "kind" || key == "total" || key == "idbits") {
            int value = 0;
            if (args.size() != 1 || !detail::ParseInt(args[0], value)) {
                return fail("\"" + key + "\" takes one decimal number");
            }
            if (key == "kind") {
                current.kind = value;
                hasKind = true;
            } else if (key == "total") {
                current.totalBits = value;
                hasTotal = true;
            } else {
                current.idBits = value;
                hasIdBits = true;
            }
        } else if (key == "fields") {
            for (const std::string& a : args) {
                const std::size_t colon = a.find(':');
                Field f;
                // "8:16" gives start 8 and length 16. A second colon ends up in the length text
                // and fails there.
                if (colon == std::string::npos || !detail::ParseInt(a.substr(0, colon), f.start) ||
                    !detail::ParseInt(a.substr(colon + 1), f.length)) {
                    return fail("bad field \"" + a + "\" (start:length)");
                }
                current.fields.push_back(f);
            }
        } else if (key == "idmask") {
            std::uint64_t value = 0;
            if (args.size() != 1 || !detail::ParseHexNumber(args[0], value) || value > 0xFFFF) {
                return fail("\"idmask\" takes one 16-bit hex number");
            }
            current.idMask = static_cast<std::uint16_t>(value);
        } else if (key == "parity") {
            Parity p;
            if (args.size() != 3 || (args[0] != "even" && args[0] != "odd") ||
                !detail::ParseInt(args[1], p.position) || !detail::ParseHexNumber(args[2], p.mask)) {
                return fail("\"parity\" takes even|odd, a position and a hex mask");
            }
            p.type = args[0] == "even" ? 0 : 1;
            current.parities.push_back(p);
        } else if (key == "form") {
            if (hasForm) {
                return fail("a second \"form\"");
            }
            // Set before the "-" case, so that "form -" satisfies the check at "end" while the
            // bytes stay empty.
            hasForm = true;
            if (args.size() == 1 && args[0] == "-") {
                continue;
            }
            for (const std::string& a : args) {
                if (!detail::AppendHexBytes(a, current.form)) {
                    return fail("bad hex \"" + a + "\"");
                }
            }
            if (current.form.empty()) {
                return fail("\"form\" without bytes (write \"form -\")");
            }
        } else if (key == "image") {
            int offset = 0;
            if (args.size() < 2 || args[0].size() < 2 || args[0][0] != '@' ||
                !detail::ParseInt(args[0].substr(1), offset)) {
                return fail("\"image\" takes @offset and bytes");
            }
            // The bytes are collected first, so the range is checked before the image is touched.
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (!detail::AppendHexBytes(args[i], bytes)) {
                    return fail("bad hex \"" + args[i] + "\"");
                }
            }
            // Offset 198 with two bytes makes 200 and passes; 199 with two makes 201 and fails.
            if (static_cast<std::size_t>(offset) + bytes.size() > kImageSize) {
                return fail("image bytes beyond 200");
            }
            // The first "image" line zero-fills all bytes and later ones write over it, so gaps
            // read 0 and the last line wins where two overlap.
            if (!hasImage) {
                current.image.assign(kImageSize, 0);
                hasImage = true;
            }
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                current.image[offset + i] = bytes[i];
            }
        } else if (key == "id") {
            Sample s;
            s.line = lineNo;
            std::uint64_t id = 0;
            if (args.empty() || !detail::ParseUnsigned(args[0], 10, id) || id > 0xFFFFFFFFu) {
                return fail("\"id\" takes a 32-bit decimal user ID");
            }
            s.id = static_cast<std::uint32_t>(id);
            for (std::size_t i = 1; i < args.size(); ++i) {
                const std::string& a = args[i];
                // Bit groups hold only 0 and 1, so a leading 'f' is enough to tell a fixed value.
                // Words read with >> are never empty, so a[0] exists.
                if (a[0] == 'f') {
                    const std::size_t eq = a.find('=');
                    FixedValue fv;
                    std::uint64_t v = 0;
                    // In "f2=17" eq is 2 and the field text is one character. As a[0] is 'f', eq
                    // is at least 1 and eq - 1 cannot wrap; "f=3" fails on the empty number.
                    if (eq == std::string::npos || !detail::ParseInt(a.substr(1, eq - 1), fv.field) ||
                        !detail::ParseUnsigned(a.substr(eq + 1), 10, v) || v > 0xFFFFFFFFu) {
                        return fail("bad fixed value \"" + a + "\" (fK=V)");
                    }
                    fv.value = static_cast<std::uint32_t>(v);
                    s.fixedValues.push_back(fv);
                    continue;
                }
                if (a.find_first_not_of("01") != std::string::npos) {
                    return fail("bad bit group \"" + a + "\"");
                }
                // Spaces between groups are free: "0101 11" becomes "010111".
                s.bits += a;
            }
            if (s.bits.empty()) {
                return fail("\"id\" without bits");
            }
            current.samples.push_back(s);
        } else if (key == "end") {
            if (!hasKind || !hasTotal || !hasIdBits || !hasForm) {
                return fail("entry \"" + current.name + "\" lacks kind, total, idbits or form");
            }
            // Lengths are compared here because "total" may come after the samples.
            for (const Sample& s : current.samples) {
                if (static_cast<int>(s.bits.size()) != current.totalBits) {
                    // Moves the reported line from "end" back to the sample.
                    lineNo = s.line;
                    return fail("sample has " + std::to_string(s.bits.size()) + " bits, the format " +
                                std::to_string(current.totalBits));
                }
            }
            formats.push_back(current);
            inEntry = false;
        } else {
            return fail("unknown keyword \"" + key + "\"");
        }
    }
    if (inEntry) {
        return fail("entry \"" + current.name + "\" has no \"end\"");
    }
    return true;
}

inline std::string DefaultFormatTablePath() {
    return TestDataDir() + "/wiegand/formats.txt";
}

// The default table, read once; a table that cannot be read is reported as a test failure.
inline const std::vector<Format>& Table() {
    // Runs on the first call only. After a fault the failure goes to the test that called first,
    // and later calls get the same, possibly partial, table without a new report.
    static const std::vector<Format> formats = [] {
        std::vector<Format> f;
        std::string error;
        if (!ReadFormatTable(DefaultFormatTablePath(), f, error)) {
            ADD_FAILURE() << error;
        }
        return f;
    }();
    return formats;
}

// The default table's entry of that name.
inline const Format& Entry(const std::string& name) {
    // Duplicate names are not refused by the reader; the first entry wins.
    for (const auto& f : Table()) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::runtime_error("no table entry " + name);
}

} // namespace wiegand_table
