// The commands of lan_sim's control port (sim/control/ControlPort.h): a device restarted with other
// values, and bytes of its blocks printed.
//
//     help                        the commands
//     show ID TYPE OFFSET COUNT   COUNT bytes of the device's block TYPE from OFFSET
//     restart ID TYPE:OFFSET=HEX...
//                                 the device restarts with other values: the bytes HEX at OFFSET of
//                                 block TYPE (LanPeerSimulator::restartWithOtherValues)
#pragma once

#include "control/ControlPort.h"

namespace portavia::sim {

class LanPeerSimulator;

// The handler of the control port for the simulator's devices (which outlive the port).
ControlHandler LanControlHandler(LanPeerSimulator& sim);

} // namespace portavia::sim
