/*
 * Converts output events between their packed record and plain fields, and supplies the event
 * dialogs with their rows, starting selections and input checks. The lists pair each text with the
 * number the record stores, so a chosen row's data can go straight into Compose. Compose checks
 * the typed texts, fills an event and packs it through ToRecord.
 */
#include "devconfig/OutputEvent.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "devconfig/BlockModel.h"

OutputEvent OutputEvent::FromRecord(const uint8_t* r) {
    OutputEvent e;
    // Code and source share the first word: 0x00020031 gives code 49 and source 2, which is SIO0.
    const auto word = static_cast<uint32_t>(ReadBlockField(r, 0, 4, false));
    e.code = static_cast<int>(word & 0xFFFF);
    e.source = static_cast<int>((word >> 16) & 0xFF);
    e.device = r[4];
    e.port = r[5];
    e.start = r[6];
    // The delay is the one signed field, since it may be negative; the fields after it are read as
    // unsigned.
    e.delay = static_cast<int>(ReadBlockField(r, 8, 2, true));
    e.onMs = static_cast<int>(ReadBlockField(r, 10, 2, false));
    e.offMs = static_cast<int>(ReadBlockField(r, 12, 2, false));
    e.repeat = static_cast<int>(ReadBlockField(r, 14, 2, false));
    e.priority = static_cast<uint32_t>(ReadBlockField(r, 16, 4, false));
    return e;
}

OutputEventRecord OutputEvent::ToRecord() const {
    // Starting from zeros matters because byte 7 and bytes 20 to 31 are never written; whatever a
    // record held there does not survive FromRecord followed by ToRecord.
    OutputEventRecord r{};
    // The masks keep an oversized code from spilling into the source bits: source 255 with code 49
    // packs as 0x00FF0031.
    WriteBlockField(r.data(), 0, 4, (int64_t(source & 0xFF) << 16) | (code & 0xFFFF));
    r[4] = static_cast<uint8_t>(device);
    r[5] = static_cast<uint8_t>(port);
    r[6] = static_cast<uint8_t>(start);
    WriteBlockField(r.data(), 8, 2, delay);
    WriteBlockField(r.data(), 10, 2, onMs);
    WriteBlockField(r.data(), 12, 2, offMs);
    WriteBlockField(r.data(), 14, 2, repeat);
    WriteBlockField(r.data(), 16, 4, priority);
    return r;
}

const std::vector<AlarmEventRow>& AlarmEvents() {
    // Row order is shared by EventRows and InitialEventRow, so a row's index is its position here,
    // not its code: code 48 is at index 7.
    static const std::vector<AlarmEventRow> rows{
        {1, 11700},  {2, 11701},  {3, 11702},  {4, 11703},  {5, 11704},  {6, 11705},
        {7, 11706},  {48, 11707}, {49, 11708}, {50, 11709}, {51, 11710}, {52, 11711},
        {96, 11712}, {97, 11713}, {98, 11714}, {99, 11715},
    };
    return rows;
}

QString AlarmEventText(int code) {
    for (const AlarmEventRow& row : AlarmEvents()) {
        if (row.code == code) {
            return LoadString(row.textId);
        }
    }
    return {};
}

// The table text serves as the printf format, so it may hold at most two conversions, both for
// int; an unused second number is ignored.
QString TextOf(int textId, int a, int b) {
    return QString::asprintf(LoadString(textId).toUtf8().constData(), a, b);
}

QString DeviceIdText(uint32_t deviceId) {
    return QStringLiteral("[%1]").arg(deviceId);
}

std::vector<ListRow> CEventDialogLogic::EventRows() const {
    std::vector<ListRow> rows;
    for (const AlarmEventRow& row : AlarmEvents()) {
        rows.push_back({LoadString(row.textId), row.code});
    }
    return rows;
}

int CEventDialogLogic::InitialEventRow() const {
    const auto& events = AlarmEvents();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].code == m_nInitEvent) {
            return static_cast<int>(i);
        }
    }
    // An event code that is not listed, such as the default -1, selects the first row.
    return 0;
}

// The device itself comes first and "all devices" last; InitialDeviceRow relies on both places for
// its fallback, so new rows belong between them.
std::vector<ListRow> CEventDialogLogic::DeviceRows(uint32_t ownId) const {
    std::vector<ListRow> rows{{DeviceIdText(ownId), kSourceSelf}};
    if (m_nRole == 1) {
        if (m_nSlaveId != 0) {
            rows.push_back({DeviceIdText(m_nSlaveId), kSourceSlave});
        }
        for (int n = 0; n < 4; ++n) {
            // A mask of 5 (bits 0 and 2) adds SIO0 and SIO2, with data 2 and 4.
            if (m_nSioMask & (1u << n)) {
                rows.push_back({TextOf(30099, n), kSourceSio0 + n});
            }
        }
        rows.push_back({LoadString(8000), kSourceAll});
    }
    return rows;
}

int CEventDialogLogic::InitialDeviceRow(const std::vector<ListRow>& rows) const {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].data == m_nInitSource) {
            return static_cast<int>(i);
        }
    }
    // With the RS-485 host's rows an entry of no listed source shows "모든 장치" (the last row).
    return m_nRole == 1 ? static_cast<int>(rows.size()) - 1 : 0;
}

namespace {

// Both bounds are inclusive, and surrounding spaces are accepted. Empty or non-numeric text fails
// the conversion, and a failure leaves value untouched.
bool ParseIn(const QString& text, int64_t low, int64_t high, int64_t& value) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

} // namespace

// Fields are checked one by one and the first bad one is returned, with result left as it was. On
// success the whole record is replaced, with bytes 4 to 6 (device, port, start) zero, so the
// caller has to set those afterwards.
CEventDialogLogic::Refusal CEventDialogLogic::Compose(int sourceData, int eventData, const Texts& texts,
                                                      OutputEventRecord& result) const {
    // A field refused names itself (its label), what was typed and its range.
    const auto refuse = [](int field, int labelId, const QString& text, int64_t low, int64_t high) {
        return Refusal{field, low, high, SignedNumberRangeMessage(LoadString(labelId), text, low, high)};
    };
    int64_t priority = 0, delay = 0, onMs = 0, offMs = 0, repeat = 0;
    if (!ParseIn(texts.priority, 0, 0xFFFFFFFFLL, priority)) {
        return refuse(1576, 47611, texts.priority, 0, 0xFFFFFFFFLL); // "우선 순위"
    }
    // Without a waveform these four texts are not even parsed, and their fields stay zero in the
    // record.
    if (m_signal) {
        if (!ParseIn(texts.delay, -32768, 32767, delay)) {
            return refuse(1595, 47610, texts.delay, -32768, 32767); // "지연(ms)"
        }
        if (!ParseIn(texts.repeat, 0, 65535, repeat)) {
            return refuse(1596, 47339, texts.repeat, 0, 65535); // "반복 횟수"
        }
        // The limits match the 16-bit fields: 65535 is accepted, while 65536 is refused because it
        // would not fit.
        if (!ParseIn(texts.onMs, 0, 65535, onMs)) {
            return refuse(1597, 47337, texts.onMs, 0, 65535); // "켜짐(ms)"
        }
        if (!ParseIn(texts.offMs, 0, 65535, offMs)) {
            return refuse(1598, 47338, texts.offMs, 0, 65535); // "꺼짐(ms)"
        }
    }
    OutputEvent e;
    e.code = eventData;
    e.source = sourceData;
    // The range check above makes this cast lossless up to 4294967295.
    e.priority = static_cast<uint32_t>(priority);
    if (m_signal) {
        e.delay = static_cast<int>(delay);
        e.onMs = static_cast<int>(onMs);
        e.offMs = static_cast<int>(offMs);
        e.repeat = static_cast<int>(repeat);
    }
    result = e.ToRecord();
    // A default Refusal has field 0, which tells the caller that the record was composed.
    return {};
}
