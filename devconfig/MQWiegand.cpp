#include "devconfig/MQWiegand.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/MQWiegandFile.h"
#include "devconfig/WiegandBitMap.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMQWiegandInputOn = 34;
constexpr int kMQAbaOutput = 3;
constexpr int kMQWiegandOutput = 2;
constexpr int kMQStatusMs = 2000;
constexpr int kMQReadFailedText = 4511; // "장치[ID:%u]에서 설정값을 읽는데 실패하였습니다"
constexpr int kMQNoFixedValue = -102;   // a field without a fixed value answers "not found"
constexpr int kMQFailIdIndex = 255;     // the alternative value that holds the fail ID

static_assert(sizeof(MQWiegandFields) == (mqw::kBodyLast - mqw::kBodyFirst + 1) * 4);

CWiegandRecord MQWiegandRecordOf(const ReaderWiegandSettings& record) {
    return CWiegandRecord(reinterpret_cast<uint8_t*>(const_cast<ReaderWiegandSettings*>(&record)),
                          WiegandLayout::Settings());
}

MQTabOptions MQWiegandOptions() {
    MQTabOptions o;
    o.loadedFlag = &CMQReaderConfig::bWiegandLoaded;
    o.statusEveryAttempt = true;
    o.readRunsSteps = true;
    return o;
}

QString MQWiegandDecimal(int value) {
    return QString::asprintf("%d", value);
}

} // namespace

CMQWiegandTab::CMQWiegandTab() : CMQTab(MQWiegandOptions()) {
    m_record = CMQReaderConfig().wiegand;
}

void CMQWiegandTab::FromCache(const CMQReaderConfig& element) {
    m_record = element.wiegand;
}

void CMQWiegandTab::ToCache(CMQReaderConfig& element) const {
    element.wiegand = m_record;
}

int CMQWiegandTab::ReadWiegandIO() {
    int input = 0;
    int output = 0;
    int value = 0;
    const int rc = PartRead(kPartIo, MQ_GetWiegandIO(&input, &output, &value));
    if (rc != 0) {
        return rc;
    }
    m_record.words[mqw::kInput] = input;
    m_record.words[mqw::kOutputMode] = output;
    m_record.words[mqw::kAbaDigits] = value;
    m_record.words[mqw::kAbaFlag] = output == kMQAbaOutput ? 1 : 0;
    return 0;
}

int CMQWiegandTab::ReadFormat() {
    MQWiegandHeader header{};
    MQWiegandFields fields{};
    int width = 0;
    int interval = 0;
    int answer = 0;
    const int rc = ReadAsking(
        2119, [&] { return MQ_GetWiegandFormat(&header, &fields, &width, &interval); }, answer);
    PartRead(kPartFormat, rc);
    if (rc == 0) {
        m_record.words[mqw::kKind] = header.type;
        m_record.words[mqw::kTotal] = header.totalBits;
        std::memcpy(&m_record.words[mqw::kBodyFirst], &fields, sizeof fields);
        m_record.words[mqw::kPulseWidth] = width;
        m_record.words[mqw::kPulseInterval] = interval;
        return 0;
    }
    if (answer == IDABORT) {
        HidePopups();
    }
    // Otherwise the record keeps this reader's format as it was.
    return rc;
}

int CMQWiegandTab::ReadFixedValues() {
    return PartRead(kPartFixedValues, MQReadFixedValues(m_record));
}

namespace {

// The word ranges of each part of the record (first, last).
using MQWordRanges = std::vector<std::pair<int, int>>;
const MQWordRanges kMQFormatWords{
    {mqw::kKind, mqw::kTotal}, {mqw::kBodyFirst, mqw::kBodyLast}, {mqw::kPulseWidth, mqw::kPulseInterval}};
const MQWordRanges kMQFixedWords{{mqw::kFixedValue, mqw::kFixedFlag + kWiegandMaxFields - 1}};
const MQWordRanges kMQIoWords{{mqw::kInput, mqw::kOutputMode}, {mqw::kAbaFlag, mqw::kAbaDigits}};
const MQWordRanges kMQFailIdWords{{mqw::kUseFailId, mqw::kInvertParity}};

bool MQSameWords(const ReaderWiegandSettings& a, const ReaderWiegandSettings& b, const MQWordRanges& ranges) {
    for (const auto& [first, last] : ranges) {
        for (int w = first; w <= last; ++w) {
            if (a.words[w] != b.words[w]) {
                return false;
            }
        }
    }
    return true;
}

void MQCopyWords(ReaderWiegandSettings& to, const ReaderWiegandSettings& from, const MQWordRanges& ranges) {
    for (const auto& [first, last] : ranges) {
        for (int w = first; w <= last; ++w) {
            to.words[w] = from.words[w];
        }
    }
}

} // namespace

int CMQWiegandTab::MQReadFixedValues(ReaderWiegandSettings& into) {
    const CWiegandRecord record = MQWiegandRecordOf(into);
    std::vector<int> fields;
    if (record.Kind() == kWiegandStandard) {
        fields.push_back(0);
    } else if (record.Kind() == kWiegandCustom) {
        for (int j = 0; j < record.FieldCount(); ++j) {
            if (!record.IsIdField(j)) {
                fields.push_back(j);
            }
        }
    }
    // The fixed values are taken only once every field answered: a field that has none answers
    // "not found"; any other failure leaves the fixed values unread.
    std::vector<std::pair<int, int>> values;
    for (int j : fields) {
        int value = 0;
        const int rc = MQ_GetAltValue(j, &value);
        if (rc == 0) {
            values.emplace_back(j, value);
        } else if (rc != kMQNoFixedValue) {
            return rc;
        }
    }
    for (int j = 0; j < kWiegandMaxFields; ++j) {
        into.words[mqw::kFixedFlag + j] = 0;
    }
    CWiegandRecord writable = MQWiegandRecordOf(into);
    for (const auto& [j, value] : values) {
        writable.SetFixedValue(j, static_cast<uint32_t>(value));
        writable.SetFixedFlag(j, true);
    }
    return 0;
}

int CMQWiegandTab::LayEditsOverHeld(ReaderWiegandSettings& record, const ReaderWiegandSettings& shown) {
    ReaderWiegandSettings held = record;
    MQWiegandHeader header{};
    MQWiegandFields fields{};
    int width = 0;
    int interval = 0;
    int rc = MQ_GetWiegandFormat(&header, &fields, &width, &interval);
    if (rc != 0) {
        return rc;
    }
    held.words[mqw::kKind] = header.type;
    held.words[mqw::kTotal] = header.totalBits;
    std::memcpy(&held.words[mqw::kBodyFirst], &fields, sizeof fields);
    held.words[mqw::kPulseWidth] = width;
    held.words[mqw::kPulseInterval] = interval;
    if ((rc = MQReadFixedValues(held)) != 0) {
        return rc;
    }
    int input = 0;
    int output = 0;
    int value = 0;
    if ((rc = MQ_GetWiegandIO(&input, &output, &value)) != 0) {
        return rc;
    }
    held.words[mqw::kInput] = input != 0 ? 1 : 0;
    held.words[mqw::kOutputMode] = output;
    held.words[mqw::kAbaDigits] = value;
    held.words[mqw::kAbaFlag] = output == kMQAbaOutput ? 1 : 0;
    int useFailId = 0;
    int failId = 0;
    int invert = 0;
    if ((rc = MQ_GetWiegandOption(&useFailId, &failId, &invert)) != 0) {
        return rc;
    }
    held.words[mqw::kUseFailId] = useFailId != 0 ? 1 : 0;
    held.words[mqw::kFailId] = failId;
    held.words[mqw::kInvertParity] = invert;
    // A part the user did not change (the wizard, a file) is the reader's as it holds it now; the
    // fixed values follow the format they belong to.
    const bool formatEdited = !MQSameWords(record, shown, kMQFormatWords);
    if (!formatEdited) {
        MQCopyWords(record, held, kMQFormatWords);
    }
    if (!formatEdited && MQSameWords(record, shown, kMQFixedWords)) {
        MQCopyWords(record, held, kMQFixedWords);
    }
    if (MQSameWords(record, shown, kMQIoWords)) {
        MQCopyWords(record, held, kMQIoWords);
    }
    if (MQSameWords(record, shown, kMQFailIdWords)) {
        MQCopyWords(record, held, kMQFailIdWords);
    }
    return 0;
}

int CMQWiegandTab::ReadOptions() {
    int input = 0;
    int output = 0;
    int value = 0;
    int rc = PartRead(kPartOptions, MQ_GetWiegandIO(&input, &output, &value));
    if (rc != 0) {
        return rc;
    }
    int useFailId = 0;
    int failId = 0;
    int invert = 0;
    rc = PartRead(kPartFailId, MQ_GetWiegandOption(&useFailId, &failId, &invert));
    m_record.words[mqw::kInput] = input != 0 ? 1 : 0;
    m_record.words[mqw::kOutputMode] = output;
    if (rc == 0) {
        m_record.words[mqw::kUseFailId] = useFailId != 0 ? 1 : 0;
        m_record.words[mqw::kFailId] = failId;
        m_record.words[mqw::kInvertParity] = invert;
    }
    return rc;
}

int CMQWiegandTab::ReadArea(bool& loaded) {
    // The record starts from this reader's own values (the layer put them in), so a part that
    // fails to read keeps this reader's, never the previous reader's; the layer counts the read as
    // failed until every part was read.
    // The device calls run in steps; the format's question comes between them.
    int first = RunDeviceStepFor([this] { return ReadWiegandIO(); });
    const int format = ReadFormat();
    first = first != 0 ? first : format;
    const int rest = RunDeviceStepFor([this, format] {
        // The fixed values follow the format: not read when the format was not.
        const int fixed = Form().PartRead(kPartFormat) ? ReadFixedValues() : format;
        const int options = ReadOptions();
        return fixed != 0 ? fixed : options;
    });
    first = first != 0 ? first : rest;
    m_fieldIndex = 0;
    loaded = first == 0;
    return first;
}

std::vector<int> CMQWiegandTab::Parts(const CMQReaderConfig&) const {
    return {kPartIo, kPartFormat, kPartFixedValues, kPartOptions, kPartFailId};
}

void CMQWiegandTab::BlankPart(int part) {
    const ReaderWiegandSettings blank = CMQReaderConfig().wiegand;
    const auto copy = [&](int first, int last) {
        for (int w = first; w <= last; ++w) {
            m_record.words[w] = blank.words[w];
        }
    };
    switch (part) {
    case kPartIo:
        copy(mqw::kInput, mqw::kOutputMode);
        copy(mqw::kAbaFlag, mqw::kAbaDigits);
        break;
    case kPartFormat:
        copy(mqw::kKind, mqw::kTotal);
        copy(mqw::kBodyFirst, mqw::kBodyLast);
        copy(mqw::kPulseWidth, mqw::kPulseInterval);
        break;
    case kPartFixedValues:
        copy(mqw::kFixedValue, mqw::kFixedFlag + kWiegandMaxFields - 1);
        break;
    case kPartFailId:
        copy(mqw::kUseFailId, mqw::kInvertParity);
        break;
    default:
        break;
    }
}

int CMQWiegandTab::ReadTarget() {
    // The record is the tab's whole: the target's format, its input and output and its options are
    // read, then written over (the fixed values and the fail ID are read by the write itself).
    MQWiegandHeader header{};
    MQWiegandFields fields{};
    int width = 0;
    int interval = 0;
    int rc = MQ_GetWiegandFormat(&header, &fields, &width, &interval);
    int input = 0;
    int output = 0;
    int value = 0;
    if (rc == 0) {
        rc = MQ_GetWiegandIO(&input, &output, &value);
    }
    if (rc == 0) {
        rc = MQ_GetWiegandOption(&input, &output, &value);
    }
    return rc;
}

int CMQWiegandTab::WriteArea() {
    const CMQReaderConfig* element = Element();
    if (!WritingTarget() && element != nullptr && element->bWiegandLoaded == 0) {
        // The tab's own reader on a line opened since its read: what it holds now is read, and only
        // the user's edits (the record against the one read before, which the cache keeps) go over
        // it. The record becomes what is written.
        if (const int rc = LayEditsOverHeld(m_record, element->wiegand); rc != 0) {
            return rc;
        }
    }
    const CWiegandRecord record = MQWiegandRecordOf(m_record);
    int count = 0;
    if (record.Kind() == kWiegandStandard) {
        count = 1;
    } else if (record.Kind() == kWiegandCustom) {
        count = record.FieldCount();
    }
    // The fixed values go to the fields of the format written, which may be other than those read
    // (an ID field's value is never read; the wizard or a file may have made other fields), and the
    // fail ID may go to a reader that sent none when it was read: each value sent is read first, at
    // write time, on this line, before anything is written.
    const auto readHeld = [](int index) {
        int held = 0;
        const int r = MQ_GetAltValue(index, &held);
        return r == kMQNoFixedValue ? 0 : r;
    };
    int rc = 0;
    for (int j = 0; j < count && rc == 0; ++j) {
        rc = readHeld(j);
    }
    if (rc == 0 && m_record.words[mqw::kUseFailId] != 0) {
        rc = readHeld(kMQFailIdIndex);
    }
    if (rc != 0) {
        return rc;
    }
    MQWiegandHeader header{m_record.words[mqw::kKind], m_record.words[mqw::kTotal]};
    MQWiegandFields fields{};
    std::memcpy(&fields, &m_record.words[mqw::kBodyFirst], sizeof fields);
    rc = MQ_SetWiegandFormat(&header, &fields, m_record.words[mqw::kPulseWidth],
                             m_record.words[mqw::kPulseInterval]);
    if (rc != 0) {
        return rc;
    }
    for (int j = 0; j < count; ++j) {
        rc = record.HasFixedValue(j) ? MQ_SetAltValue(j, static_cast<int>(record.FixedValue(j)))
                                     : MQ_ClearAltValue(j);
        if (rc != 0) {
            return rc;
        }
    }
    const int output = m_record.words[mqw::kOutputMode];
    rc = MQ_SetWiegandIO(m_record.words[mqw::kInput] != 0 ? kMQWiegandInputOn : 0, output,
                         output == kMQAbaOutput ? m_record.words[mqw::kAbaDigits] : 0);
    if (rc == 0) {
        rc = MQ_SetWiegandOption(m_record.words[mqw::kUseFailId], m_record.words[mqw::kFailId],
                                 m_record.words[mqw::kInvertParity]);
    }
    if (rc == 0) {
        rc = MQ_Save();
    }
    return rc;
}

void CMQWiegandTab::SetDefaults() {
    const int32_t input = m_record.words[mqw::kInput];
    m_record = ReaderWiegandSettings{};
    m_record.words[mqw::kInput] = input;
    m_record.words[mqw::kOutputMode] = kMQWiegandOutput;
    m_record.words[mqw::kKind] = kWiegandStandard;
    m_record.words[mqw::kTotal] = 26;
    m_record.words[mqw::kPulseWidth] = 50;
    m_record.words[mqw::kPulseInterval] = 2000;
    m_fieldIndex = 0;
}

MQWiegandControls CMQWiegandTab::Controls() const {
    MQWiegandControls c;
    const CWiegandRecord record = MQWiegandRecordOf(m_record);
    const int kind = record.Kind();
    c.formatName = kind == kWiegandStandard      ? LoadString(5100)
                   : kind == kWiegandPassThrough ? LoadString(5101)
                   : kind == kWiegandCustom      ? LoadString(5102)
                                                 : QString();
    // The shared builder reads the body within its bounds (12 fields, 8 parity bits, 64 bits).
    const WiegandBitMap map = BuildWiegandBitMap(record);
    c.bitMap = map.text;
    c.totalBits = map.totalBits;
    c.idBits = map.idBits;
    const QString off = LoadString(30003);
    c.failId = m_record.words[mqw::kUseFailId] != 0 ? MQWiegandDecimal(m_record.words[mqw::kFailId]) : off;
    c.facilityCode = kind == kWiegandStandard && record.HasFixedValue(0)
                         ? MQWiegandDecimal(static_cast<int>(record.FixedValue(0)))
                         : off;
    c.invertParity = LoadString(m_record.words[mqw::kInvertParity] != 0 ? 30002 : 30003);
    if (kind == kWiegandCustom) {
        const QByteArray format = QByteArrayLiteral("Field %d");
        for (int j = 0; j < record.FieldCount(); ++j) {
            c.fields << QString::asprintf(format.constData(), j);
        }
    }
    if (!c.fields.isEmpty()) {
        c.fieldIndex = m_fieldIndex >= 0 && m_fieldIndex < c.fields.size() ? m_fieldIndex : 0;
        c.fieldValue = MQWiegandDecimal(
            record.HasFixedValue(c.fieldIndex) ? static_cast<int>(record.FixedValue(c.fieldIndex)) : -1);
    }
    c.pulseWidth = m_record.words[mqw::kPulseWidth];
    c.pulseInterval = m_record.words[mqw::kPulseInterval];
    c.aba = m_record.words[mqw::kAbaFlag] != 0 ? MQWiegandDecimal(m_record.words[mqw::kAbaDigits]) : off;
    return c;
}

void CMQWiegandTab::OnFieldSelect(int index) {
    m_fieldIndex = index;
    ShowConfig();
}

bool CMQWiegandTab::FormatRead() {
    const CMQReaderConfig* element = Element();
    if (element != nullptr && element->bWiegandLoaded != 0 && Form().UnreadParts().empty()) {
        return true;
    }
    ShowStatusMessage(
        DeviceText(kMQReadFailedText, element != nullptr ? static_cast<uint32_t>(element->nDeviceID) : 0u),
        kMQStatusMs);
    return false;
}

int CMQWiegandTab::OnChangeFormat() {
    if (Element() == nullptr || !runWizard || !FormatRead()) {
        return 0;
    }
    const ReaderWiegandSettings before = m_record;
    if (runWizard(&m_record) == 12325) {
        m_record.words[mqw::kOutputMode] =
            m_record.words[mqw::kAbaFlag] != 0 ? kMQAbaOutput : kMQWiegandOutput;
        m_fieldIndex = 0;
    } else {
        // The wizard's edits are dropped; the tab's own stay.
        m_record = before;
    }
    // The format is the tab's edit until "적용": the refresh shows it, the cache keeps the reader's.
    Form().RefreshKeepingValues();
    return 1;
}

int CMQWiegandTab::SaveFile(const QString& path) {
    if (!FormatRead()) {
        return 0; // a format never read is not saved as the reader's
    }
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (file == nullptr) {
        return 0; // a file that cannot be created: nothing happens
    }
    const size_t written = SaveWiegandFile(file, m_record);
    const bool closed = std::fclose(file) == 0;
    if (written == 0 || !closed) {
        // A failed write is reported, never followed by the success message.
        AfxMessageBox(LoadString(36430), MB_OK | MB_ICONERROR);
        return 0;
    }
    AfxMessageBox(LoadString(2120), MB_OK | MB_ICONINFORMATION);
    return 1;
}

int CMQWiegandTab::LoadFile(const QString& path) {
    if (!FormatRead()) {
        return 0; // the read that follows would drop the file's format
    }
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "rb");
    if (file == nullptr) {
        ShowStatusMessageById(2164, kMQStatusMs);
        return 0;
    }
    ReaderWiegandSettings loaded = m_record;
    const bool ok = LoadWiegandFile(file, loaded);
    std::fclose(file);
    if (!ok) {
        // A short, unsound or oversized file changes nothing.
        ShowStatusMessageById(2164, kMQStatusMs);
        return 0;
    }
    m_record = loaded;
    m_fieldIndex = 0;
    ShowStatusMessageById(2060, kMQStatusMs);
    Form().RefreshKeepingValues();
    return 1;
}

int CMQWiegandTab::OnSaveFile() {
    if (!FormatRead()) {
        return 0;
    }
    QString path;
    if (!Prompter().ChooseSaveFile(QString(), QStringLiteral("*.qwc"), QStringLiteral("*.qwc (*.qwc)"),
                                   path) ||
        path.isEmpty()) {
        return 0;
    }
    return SaveFile(path);
}

int CMQWiegandTab::OnLoadFile() {
    if (Element() == nullptr || !FormatRead()) {
        return 0;
    }
    QString path;
    if (!Prompter().ChooseOpenFile(QString(), QStringLiteral("*.qwc"), QStringLiteral("*.qwc (*.qwc)"),
                                   path) ||
        path.isEmpty()) {
        return 0;
    }
    return LoadFile(path);
}
