// The users a simulated terminal holds, as its firmware keeps them: headers as they were enrolled,
// two 384-byte templates per finger, each user's private information (a record and an optional
// image) and the card number in the header. A Quillet Plus reader (device type 16 or 17) keeps its
// own store of 128-byte headers with at most 2 fingers.
//
// Reach it from a handler with ctx.terminal().state<UserStore>(), from a test with
// sim.with(id, [](SimTerminal& t) { return t.state<UserStore>().users.size(); }).
#pragma once

#include "terminal/TerminalSimulator.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace portavia::sim {

inline constexpr size_t kUserHeaderSize = 116;
inline constexpr size_t kUserHeaderExSize = 148;
inline constexpr size_t kQLPlusHeaderSize = 128;
inline constexpr size_t kPrivateInfoSize = 136;
inline constexpr size_t kFingerBytes = 768; // two templates of 384 bytes
inline constexpr int kMaxFingers = 5;
inline constexpr int kMaxFingersQLPlus = 2;

// One user of a terminal. The header is kept in the extended form; a user enrolled with the short
// header has zeros in the extended part.
struct StoredUser {
    std::array<uint8_t, kUserHeaderExSize> header{};
    std::vector<uint8_t> templates; // fingers x 768

    uint32_t id() const { return getU32(header.data()); }
    uint16_t fingers() const { return getU16(header.data() + 100); }
    uint32_t cardId() const { return getU32(header.data() + 124); }
};

struct StoredPrivateInfo {
    std::array<uint8_t, kPrivateInfoSize> record{};
    std::vector<uint8_t> image;
};

struct UserStore {
    std::map<uint32_t, StoredUser> users;
    std::map<uint32_t, StoredPrivateInfo> privateInfo;
    size_t userCapacity = 3000;
    size_t templateCapacity = 15000; // counted as the terminal counts them: 2 per finger
    size_t imageCapacity = 65536;    // bytes of one user's image
    int deleteAllPerUserMs = 0;      // time the terminal takes per user when deleting them all

    size_t templateCount() const {
        size_t n = 0;
        for (const auto& [id, u] : users) {
            n += 2u * u.fingers();
        }
        return n;
    }
};

// One user of a Quillet Plus reader: user ID at offset 4, card at 16, finger count at 32.
struct StoredQLPlusUser {
    std::array<uint8_t, kQLPlusHeaderSize> header{};
    std::vector<uint8_t> templates;

    uint32_t id() const { return getU32(header.data() + 4); }
    uint16_t fingers() const { return getU16(header.data() + 32); }
    uint32_t cardId() const { return getU32(header.data() + 16); }
};

struct QLPlusUserStore {
    std::map<uint32_t, StoredQLPlusUser> users;
    size_t userCapacity = 1000;
    size_t templateCapacity = 4000;

    size_t templateCount() const {
        size_t n = 0;
        for (const auto& [id, u] : users) {
            n += 2u * u.fingers();
        }
        return n;
    }
};

inline bool isQLPlusReader(const SimTerminal& t) {
    return t.deviceType() == 16 || t.deviceType() == 17;
}

// The device types the simulator models: terminals (7 to 9, and 0, which is the same as 7) and Quillet
// Plus readers (16 and 17). Any other type would answer as a terminal while a program takes it for a
// reader.
inline bool isModelledDeviceType(uint32_t type) {
    return type == 0 || (type >= 7 && type <= 9) || type == 16 || type == 17;
}

// The type a device gives in its answer to the search (command 1): every terminal (0 and 7 to 9) the
// search type of a terminal, 0, since its model is told by its system information (a Mifare
// terminal's model text holds "TQM"); a Quillet Plus reader its own type (16 or 17); a type that is not
// modelled itself.
inline uint32_t searchTypeOf(uint32_t deviceType) {
    return deviceType == 0 || (deviceType >= 7 && deviceType <= 9) ? 0 : deviceType;
}

// Commands 32-37, 41, 42, 128 and 129.
void installUserCommands(TerminalSimulator& sim);

} // namespace portavia::sim
