// For a loop that connects devices one after the other (a rule send, a user send or deletion, a set-up
// page applied to other devices): which of its terminals and Quillet Plus readers on TCP links of their
// own do not answer, asked all at once, so that a loop over many switched-on devices that never answer
// waits for them together instead of once per device. Each is asked on a link of
// its own (open, device ID, status, close): the program's own links, records and current device are
// not used while they are asked, so no device session is held meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
// `waitingFor`, when set, gets the first device of the order that has not answered yet, at once and
// then every 100 ms or so when it changed (for the loop's progress). A device that did not answer is left as
// a failed connect leaves it: the program's link to it closed, a terminal marked unreachable.
std::map<uint32_t, int> FindSilentDevices(const std::vector<uint32_t>& deviceIds,
                                          const std::function<void(uint32_t deviceId)>& waitingFor = {});

// A loop that connects its devices in turn and asks the rest together once one did not answer: the
// devices before the first that did not answer are connected as they come (a loop cancelled before it
// asked nothing after the device it waited for), and at the turn of the next device that is asked
// beforehand, it and every later one are asked at once (FindSilentDevices). So however many are silent,
// the loop waits for two of their time-outs at most: the first one's connect and the others together.
class CSilentDeviceLoop {
  public:
    // The loop's devices by ID, in its order.
    explicit CSilentDeviceLoop(std::vector<uint32_t> deviceIds);

    // At the loop's turn for the device (window's thread): after a device asked beforehand did not
    // answer its connect, this one and the later ones not asked yet are asked at once first
    // (`waitingFor` as for FindSilentDevices). The code of its failure when it did not answer then:
    // the loop gives it its line as for a failed connect, without connecting it. Else nothing.
    std::optional<int> Silent(uint32_t deviceId,
                              const std::function<void(uint32_t deviceId)>& waitingFor = {});
    // What the loop's connect of the device gave (ConnectDevice's result).
    void Connected(uint32_t deviceId, int result);

  private:
    std::vector<uint32_t> m_ids;
    std::set<uint32_t> m_asked;
    std::map<uint32_t, int> m_silent;
    bool m_missed = false; // a device asked beforehand did not answer its connect since the last asking
};
