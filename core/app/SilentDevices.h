// Before a loop that connects devices one after the other (a rule send, a user send or deletion, a
// set-up page applied to other devices): which of its terminals and Quillet Plus readers on TCP links
// of their own do not answer, asked all at once, so that a loop over many switched-on devices that
// never answer waits for them once, together, instead of once per device. Each is asked on a link of
// its own (open, device ID, status, close): the program's own links, records and current device are
// not used while they are asked, so no device session is held meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class CDeviceRecord;

// Whether the device is asked beforehand: a terminal or Quillet Plus reader with a device ID on a TCP
// link of its own.
bool IsAskedBeforehand(const CDeviceRecord& record);

// Asks those of the devices (by device ID, in the loop's order) that IsAskedBeforehand names, all at
// once, when there are two or more of them (one device costs its own connect alone, and is left to
// the loop). Returns the devices that did not answer, each with the code of its failure (the SDK's);
// a device that answered (ready, locked or busy) is not in it. Called on the window's thread, the
// window paints and answers meanwhile, its windows refusing input as during a device step;
// `waitingFor`, when set, gets every 100 ms or so the first device of the order that has not
// answered yet, when it changed (for the loop's progress). A device that did not answer is left as a
// failed connect leaves it: the program's link to it closed, a terminal marked unreachable.
std::map<uint32_t, int> FindSilentDevices(const std::vector<uint32_t>& deviceIds,
                                          const std::function<void(uint32_t deviceId)>& waitingFor = {});
