// The terminal's identity, clock, maintenance, communication lock, relays, doors, card reader and
// fingerprint sensor, as the firmware keeps them. installControlCommands (called from
// installDefaultHandlers) answers commands 1-7, 9-11, 38-40, 54, 96, 97, 99, 144, 145 and 192.
//
// Tests reach the state with sim.with(id, [](SimTerminal& t) { t.state<CommunicationLock>()... }).
#pragma once

#include "terminal/TerminalSimulator.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace portavia::sim {

// Clock, busy and disabled states and what the maintenance commands left behind.
struct TerminalControlState {
    using SteadyClock = std::chrono::steady_clock;

    // Wall-clock seconds of the terminal: clockBase plus the seconds since clockSetAt. Until the PC
    // sets it, the clock runs at the host's local wall-clock time.
    bool clockSet = false;
    uint32_t clockBase = 0;
    SteadyClock::time_point clockSetAt{};
    uint32_t now() const;
    void setClock(uint32_t seconds);

    bool busy = false; // answers 100 (busy) to every command of this area but identify
    bool disabled = false;
    uint32_t disableValue = 0;               // the PC's value: seconds the state lasts (0: until enabled)
    SteadyClock::time_point disabledUntil{}; // with a non-zero value
    bool isDisabled() const;

    int restarts = 0;
    int networkRestarts = 0;
    std::vector<uint32_t> factoryDefaults; // selections received, in order
    uint32_t storage1 = 7340032;           // the two storage figures the terminal reports
    uint32_t storage2 = 16777216;
    // The firmware upgrade (command 9): an image that begins with kFirmwareMark is taken (reply 0)
    // and kept here; any other, an empty one too, is refused with reply 101 after its transfer.
    static constexpr uint8_t kFirmwareMark[4] = {'T', 'Q', 'F', 'W'};
    static bool IsFirmwareImage(const std::vector<uint8_t>& image);
    std::vector<uint8_t> firmware; // the last firmware image taken
    int refusedImages = 0;         // images refused as not firmware
};

// The communication lock. A locked terminal answers 112 to everything but identify, the lock
// commands and the challenge.
struct CommunicationLock {
    bool locked = false;
    // Terminals keep the password text zero-padded to 16 bytes, Quillet Plus readers the MD5
    // digest of it; both compare the 16 bytes they receive.
    std::array<uint8_t, 16> password{};
    // The challenge handed out (made on first request). The reset code the terminal accepts for it
    // is resetCodeFor(challenge); a reset unlocks the terminal, clears the password and makes a
    // new challenge.
    std::array<uint8_t, 32> challenge{};
    bool haveChallenge = false;
    int wrongPasswords = 0;

    static std::array<uint8_t, 32> resetCodeFor(const std::array<uint8_t, 32>& challenge);
};

// Relays and doors: the last action per output, and every request in order.
struct RelayDoorState {
    struct Request {
        uint16_t action;
        uint32_t word1;
        uint32_t word2;
    };
    uint16_t relay = 0;                     // word 1 = 0
    std::map<uint32_t, uint16_t> extRelays; // word 1 = 255, by word 2
    std::map<uint32_t, uint16_t> doors;     // any other word 1, by door
    std::vector<Request> requests;
};

// What a person presents at the terminal. A card or finger arrives after its delay and is used
// up by the read; without one the terminal waits noInputWaitMs and answers 114 (retry).
struct PresentedInput {
    struct Card {
        uint32_t id = 0;
        uint32_t second = 0;
    };
    std::optional<Card> card;
    int cardDelayMs = 0;
    std::optional<std::vector<uint8_t>> finger; // the template the sensor makes
    int fingerDelayMs = 0;
    std::map<uint16_t, std::vector<uint8_t>> images; // by selector; a missing one answers 104
    int noInputWaitMs = 500;
    std::vector<uint16_t> imageSelectors; // selectors asked for, in order
};

void installControlCommands(TerminalSimulator& simulator);

// The busy and lock gate of the terminal: answers 100 while busy or 112 while locked (as an empty
// transfer for requested transfers) and returns true, else false. Other areas may call it first
// in their handlers.
bool refuseWhenBusyOrLocked(CommandContext& ctx, bool asTransfer = false);

// A terminal announcing itself from the UDP link (a packet with param 1, word 1 its ID, the low 16
// bits of word 2 its TCP port in network byte order) to the PC at address:port.
bool announceOnUdp(TerminalSimulator& simulator, uint32_t terminalId, uint16_t tcpPort,
                   const std::string& pcAddress, uint16_t pcPort);

} // namespace portavia::sim
