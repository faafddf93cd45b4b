#include "devconfig/MQIo.h"

#include "core/StringTable.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr std::array<int, kMQInputFunctions> kMQInputCodes{0, 16, 48, 64, 73, 17, 33, 65, 103, 104, 105};
constexpr int kMQInputFunctionNameBase = 36240;
constexpr int kMQMaxMinTime = 10000;
constexpr int kMQIoReadPauseMs = 100;
constexpr int kMQDefaultMinTime = 10;
// Events a reader under an access controller reports on output 1 by default.
constexpr std::array<int, 8> kMQParentOutputEvents{39, 40, 55, 56, 98, 99, 100, 101};

MQTabOptions MQIoOptions() {
    MQTabOptions o;
    o.loadedFlag = &CMQReaderConfig::bIoLoaded;
    o.enableBeforeLookup = true;
    o.readAgain = MQTabOptions::ReadAgain::Reconnect;
    return o;
}

} // namespace

int MQInputFunctionCode(int index) {
    if (MQIsUnknownChoice(index)) {
        return MQUnknownChoiceCode(index); // kept as read
    }
    return index >= 0 && index < kMQInputFunctions ? kMQInputCodes[static_cast<size_t>(index)] : 0;
}

int MQInputFunctionIndex(int code) {
    const auto it = std::find(kMQInputCodes.begin(), kMQInputCodes.end(), code);
    return it == kMQInputCodes.end() ? -1 : static_cast<int>(it - kMQInputCodes.begin());
}

QStringList MQInputFunctionItems() {
    QStringList items;
    for (int i = 0; i < kMQInputFunctions; ++i) {
        items << LoadString(kMQInputFunctionNameBase + i);
    }
    return items;
}

CMQIoTab::CMQIoTab() : CMQEventTab(MQIoOptions()) {
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        m_outputs[i] = CMQOutputList(m_ports[2 + i].events.data(), MQIoEventTable());
    }
}

int CMQIoTab::ReadPort(int index) {
    if (index < 2) {
        int code = 0;
        int value = 0;
        const int rc = MQ_GetInputFunction(index, &code, &value);
        if (rc != 0) {
            return rc;
        }
        // A function the table does not know is kept as read (and written back unless another is
        // chosen).
        const int function = MQInputFunctionIndex(code);
        m_ports[static_cast<size_t>(index)].nFunction = function >= 0 ? function : MQUnknownChoice(code);
        m_ports[static_cast<size_t>(index)].nMinTime = value;
        return 0;
    }
    return m_outputs[static_cast<size_t>(index - 2)].Read(index - 2);
}

int CMQIoTab::ReadArea(bool& loaded) {
    SleepMilliseconds(kMQIoReadPauseMs);
    // Each port is a part of its own: one that fails keeps this reader's values of it, and the tab
    // takes no write until every port was read.
    int first = 0;
    for (int index = 0; index < 4; ++index) {
        const int rc = PartRead(index, ReadPort(index));
        if (rc != 0 && first == 0) {
            first = rc;
        }
    }
    loaded = first == 0;
    return first;
}

std::vector<int> CMQIoTab::Parts(const CMQReaderConfig&) const {
    return {0, 1, 2, 3};
}

void CMQIoTab::BlankPart(int part) {
    if (part >= 0 && part < static_cast<int>(m_ports.size())) {
        m_ports[static_cast<size_t>(part)] = CMQReaderConfig().outputPorts[static_cast<size_t>(part)];
    }
}

int CMQIoTab::WriteArea() {
    std::array<ReaderPortConfig, 4> ports = m_ports;
    const CMQReaderConfig* element = Element();
    if (!WritingTarget() && element != nullptr && element->bIoLoaded == 0) {
        // The tab's own reader on a line opened since its read: what it holds now is read, and only
        // the user's edits (the tab's values against those read before, which the cache keeps) go
        // over it, input by input and event by event.
        std::array<ReaderPortConfig, 4> held{};
        for (int input = 0; input < 2; ++input) {
            int code = 0;
            int value = 0;
            if (const int rc = MQ_GetInputFunction(input, &code, &value); rc != 0) {
                return rc;
            }
            const int function = MQInputFunctionIndex(code);
            held[static_cast<size_t>(input)].nFunction = function >= 0 ? function : MQUnknownChoice(code);
            held[static_cast<size_t>(input)].nMinTime = value;
        }
        for (int output = 0; output < 2; ++output) {
            CMQOutputList list(held[static_cast<size_t>(2 + output)].events.data(), MQIoEventTable());
            if (const int rc = list.Read(output); rc != 0) {
                return rc;
            }
        }
        const auto& shown = element->outputPorts;
        // Value by value: an edited time keeps the function the reader holds now, and an edited
        // event value keeps the event's other values.
        for (size_t input = 0; input < 2; ++input) {
            if (ports[input].nFunction == shown[input].nFunction) {
                ports[input].nFunction = held[input].nFunction;
            }
            if (ports[input].nMinTime == shown[input].nMinTime) {
                ports[input].nMinTime = held[input].nMinTime;
            }
        }
        for (size_t port = 2; port < ports.size(); ++port) {
            for (size_t row = 0; row < ports[port].events.size(); ++row) {
                KeepUneditedEventValues(ports[port].events[row], shown[port].events[row],
                                        held[port].events[row]);
            }
        }
    }
    for (int input = 0; input < 2; ++input) {
        const ReaderPortConfig& port = ports[static_cast<size_t>(input)];
        const int rc = MQ_SetInputFunction(input, MQInputFunctionCode(port.nFunction), port.nMinTime);
        if (rc != 0) {
            return rc;
        }
    }
    for (int output = 0; output < 2; ++output) {
        const CMQOutputList list(ports[static_cast<size_t>(2 + output)].events.data(), MQIoEventTable());
        const int rc = list.Write(output);
        if (rc != 0) {
            return rc;
        }
    }
    // The values written are the tab's from here on (the cache takes them once confirmed).
    m_ports = ports;
    return MQ_Save();
}

int CMQIoTab::ReadTarget() {
    // The tab offers both inputs whole (function and time) and every event of its table on both
    // outputs: the write sends all of them, each read from the target first.
    for (int input = 0; input < 2; ++input) {
        int code = 0;
        int value = 0;
        if (const int rc = MQ_GetInputFunction(input, &code, &value); rc != 0) {
            return rc;
        }
    }
    return ReadTargetOutputs({{0, &m_outputs[0]}, {1, &m_outputs[1]}});
}

void CMQIoTab::FromCache(const CMQReaderConfig& element) {
    m_ports = element.outputPorts;
}

void CMQIoTab::ToCache(CMQReaderConfig& element) const {
    element.outputPorts = m_ports;
}

void CMQIoTab::SetDefaults() {
    for (ReaderPortConfig& port : m_ports) {
        port = ReaderPortConfig{};
        port.nMinTime = kMQDefaultMinTime;
    }
    if (Element() != nullptr && Element()->bHasParent != 0) {
        const auto table = MQIoEventTable();
        for (int code : kMQParentOutputEvents) {
            const auto row =
                std::find_if(table.begin(), table.end(), [&](const MQEventRow& r) { return r.code == code; });
            if (row != table.end()) {
                m_ports[3].events[static_cast<size_t>(row - table.begin())] = {1, 0, 100, 0, 1};
            }
        }
    }
    for (CMQOutputList& output : m_outputs) {
        output.SetCurrent(output.SelectionAfterFill(-1));
    }
}

bool CMQIoTab::CommitEdits(const MQIoControls& controls) {
    for (int input = 0; input < 2; ++input) {
        const int function = controls.function[static_cast<size_t>(input)];
        const int minTime = controls.minTime[static_cast<size_t>(input)];
        const bool listed = function >= 0 && function < kMQInputFunctions;
        const bool kept =
            MQIsUnknownChoice(function) && function == m_ports[static_cast<size_t>(input)].nFunction;
        if ((!listed && !kept) || minTime < 0 || minTime > kMQMaxMinTime) {
            return false;
        }
    }
    for (const MQEventEdits& edits : controls.edits) {
        if (!MQEventEditsInRange(edits)) {
            return false;
        }
    }
    for (int input = 0; input < 2; ++input) {
        m_ports[static_cast<size_t>(input)].nFunction = controls.function[static_cast<size_t>(input)];
        m_ports[static_cast<size_t>(input)].nMinTime = controls.minTime[static_cast<size_t>(input)];
    }
    for (size_t output = 0; output < m_outputs.size(); ++output) {
        m_outputs[output].Commit(controls.edits[output]);
    }
    return true;
}
