#include "devconfig/MQLed.h"

#include "portavia_sdk.h"

namespace {

// The defaults by port and row: on ms, off ms, repeat count; {0, 0, -1} = not assigned. Every
// default has delay 0.
struct MQLedDefault {
    int on, off, repeat;
};
constexpr MQLedDefault kMQOff{0, 0, -1};
constexpr MQLedDefault kMQBlink{1536, 0, 1};
constexpr MQLedDefault kMQKeepOn{65535, 0, 0};
constexpr MQLedDefault kMQShortOn{1, 0, 1};
constexpr MQLedDefault kMQBeepOk{300, 0, 1};
constexpr MQLedDefault kMQBeepFail{64, 64, 3};
constexpr MQLedDefault kMQWait{125, 125, 0};
constexpr MQLedDefault kMQNotGranted{200, 100, 2};

// Rows: 0 Enroll Wait Finger .. 29 Detect Input 1 (the event table's order).
constexpr std::array<std::array<MQLedDefault, kMQLedEventRows>, kMQLedPorts> kMQLedDefaultTable{{
    // green (output 3)
    {{{500, 500, 0},  kMQKeepOn, kMQBlink, kMQOff,   kMQWait, kMQKeepOn, kMQBlink, kMQShortOn,
      {1800, 200, 0}, kMQKeepOn, kMQBlink, kMQOff,   kMQWait, kMQBlink,  kMQOff,   kMQOff,
      kMQOff,         kMQOff,    kMQBlink, kMQBlink, kMQOff,  kMQOff,    kMQOff,   kMQOff,
      kMQBlink,       kMQOff,    kMQOff,   kMQOff,   kMQOff,  kMQOff}},
    // red (output 4)
    {{kMQShortOn,     kMQKeepOn, kMQOff, kMQBlink, kMQWait, kMQKeepOn, kMQShortOn,    kMQBlink,
      {1800, 200, 0}, kMQKeepOn, kMQOff, kMQBlink, kMQWait, kMQOff,    kMQBlink,      kMQOff,
      kMQOff,         kMQOff,    kMQOff, kMQOff,   kMQOff,  kMQOff,    kMQNotGranted, kMQNotGranted,
      kMQOff,         kMQBlink,  kMQOff, kMQOff,   kMQOff,  kMQOff}},
    // buzzer (output 5)
    {{kMQOff,      kMQOff,      kMQBeepOk, kMQBeepFail, kMQOff, kMQOff,    kMQBeepOk,     kMQBeepFail,
      kMQOff,      kMQOff,      kMQBeepOk, kMQBeepFail, kMQOff, kMQBeepOk, kMQBeepFail,   {64, 16, 2},
      {100, 0, 1}, {64, 16, 1}, kMQBeepOk, kMQBeepOk,   kMQOff, kMQOff,    kMQNotGranted, kMQNotGranted,
      kMQBeepOk,   kMQBeepFail, kMQOff,    kMQOff,      kMQOff, kMQOff}},
}};

MQTabOptions MQLedOptions() {
    MQTabOptions o;
    o.loadedFlag = &CMQReaderConfig::bLedBuzzerLoaded;
    o.enableBeforeLookup = true;
    o.readAgain = MQTabOptions::ReadAgain::Reconnect;
    return o;
}

} // namespace

const std::array<MQPackedEvent, kMQLedPorts * kMQLedEventRows>& MQLedDefaults() {
    static const std::array<MQPackedEvent, kMQLedPorts* kMQLedEventRows> packed = [] {
        std::array<MQPackedEvent, kMQLedPorts * kMQLedEventRows> p{};
        const auto table = MQLedEventTable();
        for (size_t port = 0; port < kMQLedPorts; ++port) {
            for (size_t row = 0; row < kMQLedEventRows; ++row) {
                const MQLedDefault& d = kMQLedDefaultTable[port][row];
                if (d.repeat < 0) {
                    continue;
                }
                p[port * kMQLedEventRows + row] = {
                    static_cast<uint32_t>(d.off) << 16 | static_cast<uint32_t>(d.on),
                    static_cast<uint32_t>(d.repeat) << 8 | static_cast<uint32_t>(table[row].code)};
            }
        }
        return p;
    }();
    return packed;
}

OutputEventEntry MQUnpackEvent(const MQPackedEvent& packed) {
    if ((packed.event & 0xFF) == 0) {
        return {};
    }
    return {1, static_cast<int32_t>(packed.event >> 16), static_cast<int32_t>(packed.timing & 0xFFFF),
            static_cast<int32_t>(packed.timing >> 16), static_cast<int32_t>((packed.event >> 8) & 0xFF)};
}

CMQLedTab::CMQLedTab() : CMQEventTab(MQLedOptions()) {
    for (size_t i = 0; i < m_lists.size(); ++i) {
        m_lists[i] = CMQOutputList(m_ports[i].events.data(), MQLedEventTable());
    }
}

int CMQLedTab::ReadArea(bool& loaded) {
    int first = 0;
    for (int port = 0; port < kMQLedPorts; ++port) {
        const int rc = PartRead(port, m_lists[static_cast<size_t>(port)].Read(kMQLedFirstOutput + port));
        if (rc != 0 && first == 0) {
            first = rc;
        }
    }
    // Loaded only when all three ports were read; otherwise the next refresh reads them again.
    loaded = first == 0;
    return first;
}

std::vector<int> CMQLedTab::Parts(const CMQReaderConfig&) const {
    std::vector<int> ports;
    for (int port = 0; port < kMQLedPorts; ++port) {
        ports.push_back(port);
    }
    return ports;
}

void CMQLedTab::BlankPart(int part) {
    if (part >= 0 && part < kMQLedPorts) {
        m_ports[static_cast<size_t>(part)] = CMQReaderConfig().ledBuzzer[static_cast<size_t>(part)];
    }
}

int CMQLedTab::WriteArea() {
    std::array<CMQReaderConfig::LedBuzzerEvents, kMQLedPorts> ports = m_ports;
    const CMQReaderConfig* element = Element();
    if (!WritingTarget() && element != nullptr && element->bLedBuzzerLoaded == 0) {
        // The tab's own reader on a line opened since its read: what it holds now is read, and only
        // the user's edits (the tab's events against those read before, which the cache keeps) go
        // over it, value by value: an edited on time keeps the delay the reader holds now.
        std::array<CMQReaderConfig::LedBuzzerEvents, kMQLedPorts> held{};
        for (size_t port = 0; port < held.size(); ++port) {
            CMQOutputList list(held[port].events.data(), MQLedEventTable());
            if (const int rc = list.Read(kMQLedFirstOutput + static_cast<int>(port)); rc != 0) {
                return rc;
            }
            for (size_t row = 0; row < held[port].events.size(); ++row) {
                KeepUneditedEventValues(ports[port].events[row], element->ledBuzzer[port].events[row],
                                        held[port].events[row]);
            }
        }
    }
    for (int port = 0; port < kMQLedPorts; ++port) {
        const CMQOutputList list(ports[static_cast<size_t>(port)].events.data(), MQLedEventTable());
        const int rc = list.Write(kMQLedFirstOutput + port);
        if (rc != 0) {
            return rc;
        }
    }
    // The events written are the tab's from here on (the cache takes them once confirmed).
    m_ports = ports;
    return MQ_Save();
}

int CMQLedTab::ReadTarget() {
    // Every event of the table on the three ports is the tab's to send.
    std::vector<std::pair<int, const CMQOutputList*>> outputs;
    for (int port = 0; port < kMQLedPorts; ++port) {
        outputs.emplace_back(kMQLedFirstOutput + port, &m_lists[static_cast<size_t>(port)]);
    }
    return ReadTargetOutputs(outputs);
}

void CMQLedTab::FromCache(const CMQReaderConfig& element) {
    m_ports = element.ledBuzzer;
}

void CMQLedTab::ToCache(CMQReaderConfig& element) const {
    element.ledBuzzer = m_ports;
}

void CMQLedTab::SetDefaults() {
    const auto& defaults = MQLedDefaults();
    for (size_t port = 0; port < kMQLedPorts; ++port) {
        for (size_t row = 0; row < kMQLedEventRows; ++row) {
            m_ports[port].events[row] = MQUnpackEvent(defaults[port * kMQLedEventRows + row]);
        }
        m_lists[port].SetCurrent(m_lists[port].SelectionAfterFill(m_lists[port].Current()));
    }
}

bool CMQLedTab::CommitEdits(const std::array<MQEventEdits, kMQLedPorts>& edits) {
    for (const MQEventEdits& e : edits) {
        if (!MQEventEditsInRange(e)) {
            return false;
        }
    }
    for (size_t port = 0; port < kMQLedPorts; ++port) {
        m_lists[port].Commit(edits[port]);
    }
    return true;
}
