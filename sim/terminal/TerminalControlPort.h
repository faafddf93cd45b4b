// The commands of terminal_sim's control port (sim/control/ControlPort.h): a card held to a terminal
// or taken away, and what a terminal holds printed.
//
//     help                  the commands
//     show [ID]             what the terminal (every terminal without ID) holds: its type, model text
//                           and search answer, the Mifare site keys of the last key change, the Mifare
//                           configuration, the card on its Mifare reader and a card number waiting
//                           for its card reader
//     present ID [SERIAL]   a card held to the terminal; with SERIAL (hexadecimal) a new blank card
//                           of that serial number, which the card reader also reads once as the card
//                           number; without, the card that was there before
//     remove ID             the card taken away
#pragma once

#include "control/ControlPort.h"

namespace portavia::sim {

class TerminalSimulator;

// The handler of the control port for the terminals of the simulator (which outlives the port).
ControlHandler TerminalControlHandler(TerminalSimulator& simulator);

} // namespace portavia::sim
