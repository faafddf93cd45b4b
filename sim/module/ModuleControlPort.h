// The commands of module_sim's control port (sim/control/ControlPort.h): a smart card held to a
// reader or taken away, and what a reader holds printed.
//
//     help                  the commands
//     show [ID]             what the reader (every reader without ID) holds: its card keys and key
//                           option, the card layout and card mode, and the card held to it
//     present ID [SERIAL]   a card held to the reader; with SERIAL (hexadecimal) a new blank card of
//                           that serial number; without, the card that was there before
//     remove ID             the card taken away
#pragma once

#include "control/ControlPort.h"

namespace portavia::sim {

class ModuleSim;
class ModuleRulesSim;

// The handler of the control port for the readers of the line (both outlive the port).
ControlHandler ModuleControlHandler(ModuleSim& line, ModuleRulesSim& rules);

} // namespace portavia::sim
