// Loops that connect devices one after the other (a rule send, a user send or deletion, a set-up page
// applied to other devices) over many terminals that are switched on but never answer: those on TCP
// links of their own are asked all at once whether they answer, so that the silent ones are waited
// for together instead of once each. Each is asked on a link of its own (open, device ID, status,
// close): the program's own links, records and current device are not used while they are asked, and
// no device session is held meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class CDeviceRecord;

// Whether the device is one of those asked at once: a terminal or Quillet Plus reader with a device
// ID on a TCP link of its own.
bool IsAskedAtOnce(const CDeviceRecord& record);

// Asks those of the devices (by device ID, in the loop's order) that IsAskedAtOnce names, all at
// once, when there are two or more of them (one device costs its own connect alone, and is left to
// the loop). Returns the devices that did not answer, each with the code of its failure (the SDK's);
// one that answered (ready, locked or busy) is not in it. Called on the window's thread, the window
// paints and answers meanwhile, its other windows refusing input as during a device step; `waitingFor`,
// when set, gets the first device of the order that has not answered yet, at once and then every
// 100 ms or so when it changed (for the loop's progress). A device that did not answer is left as a
// failed connect leaves it: the program's link to it closed, a terminal marked unreachable.
std::map<uint32_t, int> FindSilentDevices(const std::vector<uint32_t>& deviceIds,
                                          const std::function<void(uint32_t deviceId)>& waitingFor = {});

// The bookkeeping of a loop that connects its devices in turn and asks the rest at once after one did
// not answer. Up to the first device that does not answer its connect, the loop goes as it always
// did (a loop cancelled while it waits for that device has asked nothing after it); at the turn of
// the next device IsAskedAtOnce names, that device and every later one are asked at once
// (FindSilentDevices). However many are silent, the loop waits for two time-outs of theirs at most:
// the first one's connect and the others' together.
class CSilentDeviceLoop {
  public:
    // The loop's devices by ID, in its order.
    explicit CSilentDeviceLoop(std::vector<uint32_t> deviceIds);

    // At the loop's turn for the device (window's thread): after a device that IsAskedAtOnce names
    // did not answer its connect, this one and the later ones not asked yet are asked at once first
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
    bool m_missed = false; // such a device did not answer its connect since the rest were last asked
};
