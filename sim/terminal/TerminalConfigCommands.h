// Configuration blocks, template protection, Mifare cards and received files of a simulated
// terminal (commands 48, 49, 64-69 and 176-181). Tests reach the state through
// SimTerminal::state<...>() under the terminal's mutex (TerminalSimulator::with).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace portavia::sim {

class SimTerminal;
class TerminalSimulator;

// Configuration blocks by type, as the terminal keeps them (the type-4 block with its key as it
// came on the wire, encrypted with the built-in key). A type the terminal knows and that was never
// written reads as the terminal left the factory: the settings pages' default values in the blocks
// that hold settings (fingerprint, input/output, relay, IP, wireless LAN, serial, display,
// operation mode, doors, Wiegand, a Quillet Plus reader's operation, network and door parts), the
// model text of the device type and a firmware version in type 65 ("Talonis TQ" for types 0 and 7,
// "Talonis TQM" for 8, "Talonis TQR" for 9), a reader's model text in type 81 ("QLP-100" for type
// 16, "QLPM-100" for 17), zeros in the others. Types 50 and 51 are as long as the terminal keeps them
// (a stored block of up to 6528 bytes, else 6528): a read sends that many bytes and a write is taken
// only at that size.
struct ConfigStore {
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    // Fault: the type-4 block is sent with this many bytes (cut, or padded with zeros).
    std::optional<size_t> encryptionReplySize;
    // Fault: reads of these types are refused (reply 100, busy) with no data.
    std::set<uint16_t> refuseReadOf;
    // Fault: writes of these types are refused (reply 100, busy) after their data came, nothing kept.
    std::set<uint16_t> refuseWriteOf;
    // Fault: the next writes of any type, this many, are refused the same way; later ones are kept.
    int refuseNextWrites = 0;
    // Every block written, in order: type and bytes as received.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> writes;
};

// Template protection as the terminal understood the last encryption block written.
struct ProtectionState {
    bool on = false;                       // the u32 flag at offset 36
    std::array<uint8_t, 32> templateKey{}; // decrypted with the built-in key
};

// Size of the block of a type the terminal knows, else 0.
size_t simConfigBlockSize(uint16_t type);
// The block of a type the terminal of a device type knows as it left the factory (what a read of a
// type never written gives), else empty.
std::vector<uint8_t> simFactoryConfigBlock(uint16_t type, uint32_t deviceType = 7);

// The model text the device reports: a terminal's in its system information (type 65), a Quillet
// Plus reader's (types 16 and 17) in its information block (type 81), as stored or as from the
// factory. Call with the terminal's mutex held.
std::string simModelText(SimTerminal& terminal);
// Stores that block with the model text given and the rest as before (as from the factory when it was
// never written). False, with nothing changed, when the text is empty or does not fit the field.
bool setSimModelText(SimTerminal& terminal, const std::string& model);

// Every setting the terminal holds, by write-guard key (TerminalSimulator.h): each configuration
// block it knows, as stored or from the factory, and the Mifare configuration
// (kWholeMifareConfiguration). Call with the terminal's mutex held.
std::map<uint32_t, std::vector<uint8_t>> simSettingsSnapshot(SimTerminal& terminal);

// The Mifare reader/writer of a card-capable terminal and the card held to it.
struct MifareStore {
    static constexpr size_t kCardCapacity = 1628; // header 92 + 4 templates of 384
    static constexpr size_t kHeaderSize = 92;
    // No card is held to a terminal at the start; `card` is the one held when cardPresent is set
    // (a blank card of serial 0 until another is presented).
    bool cardPresent = false;
    std::vector<uint8_t> card = std::vector<uint8_t>(kHeaderSize); // header, then templates
    uint32_t templateSize = 0;
    // As from the factory: the card in use (word 1 = 0), no templates on it (word 2 = 1).
    std::vector<uint8_t> configuration = [] {
        std::vector<uint8_t> words(128);
        words[8] = 1;
        return words;
    }();
    // Fault: the configuration is sent with this many bytes (cut, or padded with zeros).
    std::optional<size_t> configurationReplySize;
    std::array<uint8_t, 18> keys{}; // the three site keys
    int formats = 0;
};

// Texts and files the terminal received, byte for byte.
struct FileStore {
    std::optional<std::vector<uint8_t>> notice;
    std::array<std::optional<std::vector<uint8_t>>, 2> backgrounds;
    uint32_t slideCount = 0;
    std::map<int, std::vector<uint8_t>> slides; // by slide index 0..31
    // Fault: slides of these indexes are refused (reply 100, busy) after their data came, nothing kept.
    std::set<int> refuseSlides;
    std::array<std::optional<std::vector<uint8_t>>, 15> sounds;
    std::array<std::optional<std::vector<uint8_t>>, 3> languages;
    std::optional<std::vector<uint8_t>> agreement;
};

void installConfigCommands(TerminalSimulator& sim);
void installFileCommands(TerminalSimulator& sim);

} // namespace portavia::sim
