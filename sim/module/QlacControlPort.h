// The commands of qlac_sim's control port (sim/control/ControlPort.h): what the controller holds
// printed, and the controller restarted with other values.
//
//     help                  the commands
//     show                  the mode, rate and every setting the controller holds
//     restart CHANGE...     the controller restarts with other values (QlacSim::RestartWithOtherValues),
//                           each CHANGE one of mode=M, doorD=T, switchS=F,C,T, rteS=C,T, statusS=C,H,R,
//                           alarmR.G.N=ON,OFF,REPEAT or alarmR.G.N=none, stopR=A,B
#pragma once

#include "control/ControlPort.h"

namespace portavia::sim {

class QlacSim;

// The handler of the control port for the controller (which outlives the port).
ControlHandler QlacControlHandler(QlacSim& controller);

} // namespace portavia::sim
