/*
 * Reads a key file line by line into a TerminalKeys: each line is cut at '#', trimmed and split at
 * its first '=', and the value is decoded into the field that the name selects. The first bad line
 * ends the reading with a message giving path and line number, and the keys read before it are not
 * returned.
 */
#include "terminal/TerminalKeysFile.h"

#include <fstream>

namespace portavia::sim {

std::string trimKeyText(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    // For blank text b is npos, and substr would throw on it. For " ab " b is 1 and e is 2, so two
    // characters are taken.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool parseKeyHex32(const std::string& text, std::array<uint8_t, 32>& out) {
    if (text.size() != 64) {
        return false;
    }
    for (size_t i = 0; i < 32; ++i) {
        unsigned value = 0;
        for (size_t k = 0; k < 2; ++k) {
            char c = text[2 * i + k];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            // The high digit comes first: "1f" gives 1 * 16 + 15 = 31. A bad digit later in the
            // text leaves the bytes before it already written to out.
            value = value * 16 + digit;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

std::optional<TerminalKeys> loadTerminalKeys(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    TerminalKeys keys;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without a '#' find returns npos and the whole line is kept.
        line = trimKeyText(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": expected name = value";
            return std::nullopt;
        }
        std::string name = trimKeyText(line.substr(0, eq));
        std::string value = trimKeyText(line.substr(eq + 1));
        std::array<uint8_t, 32>* target = nullptr;
        if (name == "builtin_key") {
            target = &keys.builtInKey;
        } else if (name == "lan_passphrase") {
            target = &keys.lanPassPhrase;
        } else if (name == "packet_passphrase") {
            target = &keys.packetPassPhrase;
        } else if (name == "derivation_block") {
            target = &keys.derivationBlock;
        }
        // An unknown name leaves target null and gets the same message as a bad value. A name
        // given twice keeps the later value.
        const bool ok = target != nullptr && parseKeyHex32(value, *target);
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": bad value for " + name;
            return std::nullopt;
        }
    }
    return keys;
}

} // namespace portavia::sim
