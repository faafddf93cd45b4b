// Handles the simulated desktop card reader's cards for a person: card files "<serial>.card" in a
// folder that the program's simulated reader reads (profile value DeskReader/SimFolder with
// DeskReader/Backend=simulated).
//   deskcard_sim [--folder <dir>] blank <serial> [1k|4k] | put <serial> | take | dump [<serial>] | list
#include "deskcard/SimDeskCard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// Carries out one command on a folder of card files and exits. main() takes the leading options,
// makes the folder if needed, then picks the command by its name; serial texts go through
// DeskSimSerial(), and the folder object does the work on the cards. An operation that can fail
// fills one error string, which DeskSimFail() prints while giving exit code 1. A call without a
// command ends with 2.
int DeskSimHelp() {
    std::fputs("usage: deskcard_sim [--folder <dir>] <command>\n"
               "  blank <serial> [1k|4k]  makes a blank card (transport key, access bytes FF 07 80)\n"
               "  put <serial>            puts that card on the reader (taking off any other)\n"
               "  take                    takes the card off the reader\n"
               "  dump [<serial>]         shows a card sector by sector (default: the one on the reader)\n"
               "  list                    lists the cards and which one is on the reader\n"
               "Serials are 8 hexadecimal digits; card files are <serial>.card (1024 or 4096 bytes).\n"
               "\n"
               "Defaults:\n"
               "  --folder  $PORTAVIA_DESKCARD_SIM, else ./deskcards\n"
               "  blank     1k\n"
               "\n"
               "Example:\n"
               "  deskcard_sim --folder /tmp/deskcards blank 1A2B3C4D 1k\n"
               "  deskcard_sim --folder /tmp/deskcards put 1A2B3C4D\n"
               "  (profile: [DeskReader] Backend=simulated, SimFolder=/tmp/deskcards)\n",
               stdout);
    return 0;
}

// strtoul stops at the first character that is not a hexadecimal digit, so the end pointer must
// stand on the terminator: "12G4" is refused. Short serials are allowed: "1A" gives 26, which list
// prints as 0000001A. Eight digits reach at most FFFFFFFF, so the cast to 32 bits loses none of
// them.
std::optional<std::uint32_t> DeskSimSerial(const char* text) {
    if (text == nullptr || std::strlen(text) == 0 || std::strlen(text) > 8) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

int DeskSimFail(const std::string& message) {
    std::fprintf(stderr, "deskcard_sim: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("PORTAVIA_DESKCARD_SIM");
    // A variable that is set but empty counts as not set. A --folder option read later replaces
    // either value.
    std::string folder = env != nullptr && *env != '\0' ? env : "deskcards";
    int i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            return DeskSimHelp();
        }
        if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
            folder = argv[++i];
            continue;
        }
        // The first word that is not an option is the command, so options after it are not read as
        // options. A --folder without a value also ends up here and is reported as an unknown
        // command.
        break;
    }
    if (i >= argc) {
        DeskSimHelp();
        return 2;
    }
    // An existing folder makes mkdir fail with EEXIST, the usual case after the first run, so the
    // result is not looked at. Only the last part of the path is made; its parents must exist.
    mkdir(folder.c_str(), 0755);
    const deskcardsim::SimDeskCardFolder cards(folder);
    const std::string command = argv[i];
    const char* arg = i + 1 < argc ? argv[i + 1] : nullptr;
    std::string error;
    if (command == "blank") {
        const auto serial = DeskSimSerial(arg);
        if (!serial) {
            return DeskSimFail("blank needs a serial of up to 8 hexadecimal digits");
        }
        // No size word means 1k. A word other than 1k or 4k becomes 0 bytes, and MakeBlank() gets
        // that number to judge.
        const char* size = i + 2 < argc ? argv[i + 2] : "1k";
        const int bytes = !std::strcmp(size, "4k") ? deskcardsim::SimMifareCard::k4KBytes
                          : !std::strcmp(size, "1k") ? deskcardsim::SimMifareCard::k1KBytes
                                                     : 0;
        if (!cards.MakeBlank(*serial, bytes, error)) {
            return DeskSimFail(error);
        }
        std::printf("%s\n", cards.CardPath(*serial).c_str());
        return 0;
    }
    if (command == "put") {
        const auto serial = DeskSimSerial(arg);
        if (!serial) {
            return DeskSimFail("put needs a serial of up to 8 hexadecimal digits");
        }
        return cards.Put(*serial, error) ? 0 : DeskSimFail(error);
    }
    if (command == "take") {
        return cards.Take(error) ? 0 : DeskSimFail(error);
    }
    if (command == "dump") {
        // An empty result has two causes, a malformed argument or an empty reader; whether arg was
        // given tells them apart for the message.
        const auto serial = arg != nullptr ? DeskSimSerial(arg) : cards.OnReader();
        if (!serial) {
            return DeskSimFail(arg != nullptr ? "not a serial" : "no card on the reader");
        }
        const auto card = cards.Load(*serial);
        if (!card) {
            return DeskSimFail("no card file " + cards.CardPath(*serial));
        }
        std::fputs(deskcardsim::DumpCard(*card).c_str(), stdout);
        return 0;
    }
    if (command == "list") {
        // Asked once, so the whole list is compared with the same answer. With an empty reader no
        // line gets the mark.
        const auto onReader = cards.OnReader();
        for (std::uint32_t serial : cards.Cards()) {
            std::printf("%08X%s\n", serial, onReader && *onReader == serial ? "  (on the reader)" : "");
        }
        return 0;
    }
    return DeskSimFail("unknown command " + command);
}
