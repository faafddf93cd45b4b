// The commands of module_sim's control port (sim/control/ControlPort.h): a smart card held to a
// reader or taken away, what a reader holds printed, and a reader restarted with other values.
//
//     help                  the commands
//     show [ID]             what the reader (every reader without ID) holds: its card keys and key
//                           option, the card layout and card mode, and the card held to it
//     present ID [SERIAL]   a card held to the reader; with SERIAL (hexadecimal) a new blank card of
//                           that serial number; without, the card that was there before
//     remove ID             the card taken away
//     restart ID CHANGE...  the reader restarts with other values (ModuleSim::RestartWithOtherValues):
//                           pN=V, inN=F,V, evO.E=P,S or evO.E=none, layout=HEX, mode=M
#pragma once

#include "control/ControlPort.h"

namespace portavia::sim {

class ModuleSim;
class ModuleRulesSim;
class ModuleIoSim;

// The handler of the control port for the readers of the line (all three outlive the port).
ControlHandler ModuleControlHandler(ModuleSim& line, ModuleRulesSim& rules, ModuleIoSim& io);

} // namespace portavia::sim
