#include "devconfig/QL2ParamForm.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/TargetBlock.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceTree.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"
#include "users/IsoTemplateOption.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace ql2param;

// Areas of the form: the authentication modes (+32..+67) and the fingerprint options (+160..+187).
constexpr int kQL2ModeArea = 0, kQL2FingerArea = 1;
constexpr int kQL2DuplicateText = 40215;
constexpr int kQL2VirtualUsbKind = 6;
// The fingerprint fields that travel (+168 is not the form's).
constexpr std::array<int, 6> kQL2FingerFields{kLevel, kSpeed, kInputTime, kTimeLimit, kIso, kFakeFinger};

struct QL2ParamSpot {
    int area;
    int offset;
};
QL2ParamSpot QL2ParamAt(int blockOffset) {
    if (blockOffset >= ql2::kFingerprint.offset) {
        return {kQL2FingerArea, blockOffset - ql2::kFingerprint.offset};
    }
    return {kQL2ModeArea, blockOffset - ql2::kAuthModes.offset};
}

std::vector<ParamListItem> QL2ParamSeconds(int firstText, int from, int to) {
    std::vector<ParamListItem> items;
    for (int s = from; s <= to; ++s) {
        items.push_back({firstText + (s - from), s});
    }
    return items;
}

int QL2ParamRowOf(const std::vector<ParamListItem>& list, int64_t value) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].value == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

const std::array<int, 5>& QL2ParamOptionOffsets() {
    static const std::array<int, 5> offsets{kLevel, kSpeed, kInputTime, kTimeLimit, kFakeFinger};
    return offsets;
}

const std::vector<ParamListItem>& QL2ParamOptionList(int offset) {
    static const std::vector<ParamListItem> level{{21220, 0}, {21221, 1}, {21222, 2}};
    static const std::vector<ParamListItem> speed{{21230, 0}, {21231, 1}, {21232, 2}, {21233, 3}};
    static const std::vector<ParamListItem> input = QL2ParamSeconds(11151, 1, 20);
    static const std::vector<ParamListItem> limit = [] {
        std::vector<ParamListItem> items{{11150, 0}};
        const std::vector<ParamListItem> seconds = QL2ParamSeconds(11151, 1, 10);
        items.insert(items.end(), seconds.begin(), seconds.end());
        return items;
    }();
    static const std::vector<ParamListItem> fake{{30002, 1}, {30003, 0}};
    static const std::vector<ParamListItem> none;
    switch (offset) {
    case kLevel:
        return level;
    case kSpeed:
        return speed;
    case kInputTime:
        return input;
    case kTimeLimit:
        return limit;
    case kFakeFinger:
        return fake;
    default:
        return none;
    }
}

bool QL2ParamScheduleAccepted(const std::array<int, 4>& current, int row, int value) {
    // The same rule as the terminal's methods: "always" only while the others are unused, and no
    // two modes share a schedule.
    return ParamScheduleAccepted(current, row, value);
}

bool& QL2ParameterFormCreated() {
    static bool created = false;
    return created;
}

CQL2ParamForm::CQL2ParamForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = QL2FormPlan();
    plan.areas = {QL2Area(ql2::kAuthModes, &CQL2Config::bConfigLoaded),
                  QL2Area(ql2::kFingerprint, &CQL2Config::bConfigLoaded)};
    // The Mifare words are looked at on every refresh; the block comes from the cache once loaded.
    for (ConfigArea& area : plan.areas) {
        area.readEveryRefresh = true;
    }
    plan.writing.enableBracket = true; // a reader ignores the disable; kept for the shape of the loop
    plan.reading.readAreas = [this](CConfigForm&, int handle, const std::vector<int>&) {
        return ReadConfig(handle);
    };
    plan.writing.writeReadsWhole = true; // the block is read whole at write time
    plan.writing.writeConfig = [this](CConfigForm&, int handle) { return WriteConfig(handle); };
    plan.reading.beforeReadAgain = [](CConfigForm& form) {
        if (CQL2Config* element = form.ReaderElement()) {
            element->bMifareLoaded.Clear();
        }
    };
    m_form = CConfigForm(plan, this);
    m_c.date = CurrentDateTime().date();
    m_c.time = CurrentDateTime().time();
}

void CQL2ParamForm::Collect() {
    if (onCollect) {
        onCollect();
    }
}

void CQL2ParamForm::Show() {
    if (onShow) {
        onShow();
    }
}

int CQL2ParamForm::ReadMifareConfig(int handle) {
    CQL2Config* element = m_form.ReaderElement();
    if (element == nullptr) {
        return 0;
    }
    std::array<uint8_t, kMifareBlockSize> held{};
    if (element->bMifareLoaded != 0) {
        std::copy_n(element->extra.begin(), kMifareBlockSize, held.begin());
    } else {
        // Words the reader did not give whole are never written back to it: the page's read fails,
        // and its cache element stays unread.
        WholeBlock mifare;
        const int rc = ReadWholeBlock(handle, kMifareConfigType, mifare);
        if (rc != 0) {
            return rc;
        }
        std::copy_n(mifare.data(), kMifareBlockSize, held.begin());
        CConfigStore::Take(*element, mifare);
    }
    // The page's own edits of the words stay over what the reader it showed holds now.
    const bool carry = m_form.CarriesEdits() && m_mifareDevice == element->nDeviceID;
    const std::array<uint8_t, kMifareBlockSize> edited = m_mifare;
    m_mifare = held;
    for (size_t at = 0; carry && at < m_mifare.size(); ++at) {
        if (edited[at] != m_mifareShown[at]) {
            m_mifare[at] = edited[at];
        }
    }
    m_mifareShown = held;
    m_mifareDevice = element->nDeviceID;
    return 0;
}

int CQL2ParamForm::ReadConfig(int handle) {
    const CCurrentDeviceSession session;
    m_mifareRead = false;
    CQL2Config* element = m_form.ReaderElement();
    if (element == nullptr) {
        return 0;
    }
    if (CurrentDeviceType() == kMifareReader) {
        if (const int rc = ReadMifareConfig(handle); rc != 0) {
            return rc;
        }
        m_mifareRead = true; // the words shown are this reader's, read whole
    }
    if (element->bConfigLoaded != 0) {
        CacheToBlock();
        return 0;
    }
    // BlockToCache follows in the layer: the ranges read go into the cache element.
    return m_form.ReadAreas(handle, {kQL2ModeArea, kQL2FingerArea});
}

void CQL2ParamForm::CacheToBlock() {
    for (int k = 0; k < 4; ++k) {
        Put(kModeCodes + 4 * k, 4, k);
    }
    if (const uint8_t* cached = m_form.ElementBlock(kQL2ModeArea)) {
        std::copy_n(cached, ql2::kAuthModes.length, m_form.Working(kQL2ModeArea));
    }
    if (const uint8_t* cached = m_form.ElementBlock(kQL2FingerArea)) {
        std::copy_n(cached, ql2::kFingerprint.length, m_form.Working(kQL2FingerArea));
    }
}

void CQL2ParamForm::LoadSchedules() {
    m_schedules.clear();
    std::vector<TQTimeScheduleEx> records(TQ_MAX_TIME_SCHEDULES_EX);
    int count = 0;
    // A step: a reader that does not answer holds no window.
    const int rc = RunDeviceStepFor([&] {
        const CCurrentDeviceSession session;
        return TQ_GetAllTimeScheduleEx(theApp.m_hSdk, &count, records.data());
    });
    if (rc != 0) {
        return; // the four combos stay empty
    }
    m_schedules = {{kScheduleAlways, LoadString(30038)}, {kScheduleNotUsed, LoadString(30037)}};
    for (int i = 0; i < std::min(count, TQ_MAX_TIME_SCHEDULES_EX); ++i) {
        const auto* r = reinterpret_cast<const char*>(&records[static_cast<size_t>(i)]);
        const int room = static_cast<int>(sizeof(TQTimeScheduleEx)) - 4;
        const QString name =
            QString::fromUtf8(r + 4, static_cast<int>(strnlen(r + 4, static_cast<size_t>(room))));
        m_schedules.emplace_back(static_cast<int>(records[static_cast<size_t>(i)].id),
                                 name.isEmpty() ? LoadString(30082) : name);
    }
}

QL2ParamEnables CQL2ParamForm::Enables() const {
    QL2ParamEnables e;
    e.clock = g_SelectedNodeKind != kQL2VirtualUsbKind;
    e.manage = CConfigForm::CanManage();
    e.mifare = CurrentDeviceType() == kMifareReader;
    return e;
}

void CQL2ParamForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

void CQL2ParamForm::ClearControls() {
    BlankValues();
    Show();
}

void CQL2ParamForm::BlankValues() {
    // No row, no text, no tick (the clock is the PC's): nothing of the reader shown before.
    m_c.modeRows = {-1, -1, -1, -1};
    m_c.dual = {};
    m_c.optionRows = {-1, -1, -1, -1, -1};
    m_c.isoText.clear();
    m_c.mifareOff = m_c.templateOnCard = 0;
    m_schedules = {{kScheduleAlways, LoadString(30038)}, {kScheduleNotUsed, LoadString(30037)}};
}

void CQL2ParamForm::ShowConfig() {
    if (!m_form.HasElement()) {
        return;
    }
    // A reader that could not be read (its connect or its read failed) shows only what the store
    // holds of it read whole, and without its own schedule names (only a read gives them).
    const bool unread = m_form.ReadFailed();
    if (unread && !m_form.HoldsWholeRead()) {
        ClearControls();
        return;
    }
    if (unread) {
        BlankValues();
    }
    const uint8_t* modes = m_form.Working(kQL2ModeArea);
    const uint8_t* finger = m_form.Working(kQL2FingerArea);
    for (int k = 0; k < 4; ++k) {
        WriteBlockField(m_form.Working(kQL2ModeArea), 4 * k, 4, k);
    }
    // Level, speed and the fake-finger check keep their selection when the value is not listed;
    // the input time and time limit fall back to the first entry.
    for (size_t i = 0; i < QL2ParamOptionOffsets().size(); ++i) {
        const int offset = QL2ParamOptionOffsets()[i];
        const int row = QL2ParamRowOf(QL2ParamOptionList(offset),
                                      ReadBlockField(finger, offset - ql2::kFingerprint.offset, 4, true));
        if (row >= 0) {
            m_c.optionRows[i] = row;
        } else if (offset == kInputTime || offset == kTimeLimit) {
            m_c.optionRows[i] = 0;
        }
    }
    for (int k = 0; k < 4; ++k) {
        m_c.dual[static_cast<size_t>(k)] = modes[kDualAuth - ql2::kAuthModes.offset + k] != 0 ? 1 : 0;
    }
    for (int k = 0; k < 4; ++k) {
        const int64_t id = ReadBlockField(modes, kModeSchedules - ql2::kAuthModes.offset + 4 * k, 4, true);
        for (size_t i = 0; i < m_schedules.size(); ++i) {
            if (m_schedules[i].first == id) {
                m_c.modeRows[static_cast<size_t>(k)] = static_cast<int>(i);
            }
        }
    }
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    const int64_t iso = ReadBlockField(finger, kIso - ql2::kFingerprint.offset, 4, true);
    if (record != nullptr && GetDeviceFirmwareVersion(record) < kIsoFirmware) {
        m_c.isoText = LoadString(245);
    } else if (record != nullptr && (iso == 0 || iso == 1)) {
        m_c.isoText = LoadString(iso == 1 ? 30002 : 30003);
    }
    const CQL2Config* element = m_form.ReaderElement();
    const bool mifareLoaded = element != nullptr && element->bMifareLoaded != 0;
    if (unread && mifareLoaded) {
        // A reader not read now shows the store's words (nothing of the page is written to it).
        std::copy(element->extra.begin(), element->extra.end(), m_mifare.begin());
        m_mifareShown = m_mifare;
        m_mifareDevice = element->nDeviceID;
    }
    if (!unread || mifareLoaded) {
        m_c.templateOnCard = ReadBlockField(m_mifare.data(), 8, 4, false) == 0 ? 1 : 0;
        m_c.mifareOff = ReadBlockField(m_mifare.data(), 4, 4, false) != 0 ? 1 : 0;
    }
    Show();
}

void CQL2ParamForm::StoreControls() {
    // The page's working parts hold every change; the codes of the four modes are fixed.
    for (int k = 0; k < 4; ++k) {
        Put(kModeCodes + 4 * k, 4, k);
    }
}

void CQL2ParamForm::Put(int offset, int width, int64_t value) {
    const QL2ParamSpot s = QL2ParamAt(offset);
    WriteBlockField(m_form.Working(s.area), s.offset, width, value);
}

void CQL2ParamForm::PutMifareWord(int word, uint32_t value) {
    WriteBlockField(m_mifare.data(), 4 * word, 4, value);
}

void CQL2ParamForm::SetDefaults() {
    if (!m_form.HasElement()) {
        return;
    }
    for (int k = 0; k < 4; ++k) {
        Put(kModeCodes + 4 * k, 4, k);
        Put(kModeSchedules + 4 * k, 4, k == 0 ? kScheduleAlways : kScheduleNotUsed);
        Put(kDualAuth + k, 1, 0);
    }
    Put(kLevel, 4, 0);
    Put(kSpeed, 4, 0);
    Put(kInputTime, 4, 10);
    Put(kTimeLimit, 4, 3);
    PutMifareWord(1, 0);
    PutMifareWord(2, 1);
}

int CQL2ParamForm::ModeValue(int row) const {
    const int position = m_c.modeRows[static_cast<size_t>(row)];
    return position >= 0 && position < static_cast<int>(m_schedules.size())
               ? m_schedules[static_cast<size_t>(position)].first
               : -1;
}

void CQL2ParamForm::OnFingerprintOptionChanged(int which, int row) {
    Collect();
    if (which < 0 || which >= static_cast<int>(QL2ParamOptionOffsets().size())) {
        return;
    }
    const int offset = QL2ParamOptionOffsets()[static_cast<size_t>(which)];
    const std::vector<ParamListItem>& list = QL2ParamOptionList(offset);
    if (row < 0 || row >= static_cast<int>(list.size())) {
        return;
    }
    m_c.optionRows[static_cast<size_t>(which)] = row;
    Put(offset, 4, list[static_cast<size_t>(row)].value);
}

void CQL2ParamForm::OnDualAuthChanged(int row, int on) {
    Collect();
    if (row < 0 || row > 3) {
        return;
    }
    m_c.dual[static_cast<size_t>(row)] = on ? 1 : 0;
    Put(kDualAuth + row, 1, on ? 1 : 0);
}

bool CQL2ParamForm::OnModeScheduleChanged(int row, int position) {
    Collect();
    if (row < 0 || row > 3 || position < 0 || position >= static_cast<int>(m_schedules.size())) {
        return false;
    }
    const int value = m_schedules[static_cast<size_t>(position)].first;
    std::array<int, 4> current{};
    for (int k = 0; k < 4; ++k) {
        current[static_cast<size_t>(k)] = ModeValue(k);
    }
    if (!QL2ParamScheduleAccepted(current, row, value)) {
        AfxMessageBox(kQL2DuplicateText, MB_OK);
        Show(); // the combo returns to its bound entry
        return false;
    }
    m_c.modeRows[static_cast<size_t>(row)] = position;
    Put(kModeSchedules + 4 * row, 4, value);
    return true;
}

void CQL2ParamForm::OnMifareOffChanged(int on) {
    Collect();
    m_c.mifareOff = on ? 1 : 0;
    PutMifareWord(1, on ? 1 : 0);
    Show();
}

void CQL2ParamForm::OnTemplateOnCardChanged(int on) {
    Collect();
    m_c.templateOnCard = on ? 1 : 0;
    PutMifareWord(2, on ? 0 : 1);
}

int CQL2ParamForm::WriteMifareConfig(int handle) {
    // Read whole: a configuration cut short is not written back (its missing words would go to the
    // reader as zeros), and nothing is written.
    WholeBlock whole;
    int rc = ReadWholeBlock(handle, kMifareConfigType, whole);
    if (rc != 0) {
        m_form.NoteFailedRead();
        return rc;
    }
    std::vector<uint8_t> current = whole.bytes();
    // Only the two option words change; the rest stays as the reader has it. The page's own reader
    // takes only the bytes the user changed (the words against the copy the page showed).
    const bool own = WrittenDeviceId() == m_form.SourceDeviceId() && m_mifareDevice == int(WrittenDeviceId());
    for (size_t at = 4; at < 12; ++at) {
        if (!own || m_mifare[at] != m_mifareShown[at]) {
            current[at] = m_mifare[at];
        }
    }
    rc = TQ_WriteMifareConfiguration(handle, current.data());
    if (rc != 0) {
        return rc;
    }
    if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
        CConfigStore::NoteWritten(*written, kMifareConfigType, current);
    }
    if (own) {
        // The reader holds the words now: the page's edits of them are told against that.
        std::copy(current.begin(), current.begin() + kMifareBlockSize, m_mifareShown.begin());
    }
    return 0;
}

bool CQL2ParamForm::SourceReadMifare() const {
    // The words come from the page's own reader only when it is a Mifare reader whose configuration
    // was read whole: a reader without one keeps each target's own words.
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(m_form.SourceDeviceId()));
    return m_mifareRead && record != nullptr && record->nDeviceType == kMifareReader;
}

int CQL2ParamForm::WriteConfig(int handle) {
    // The reader's own block read whole at write time: a short answer fails the write, nothing is sent.
    WholeBlock whole;
    int rc = ReadWholeBlock(handle, 80, whole);
    if (rc != 0) {
        m_form.NoteFailedBlock(80);
        m_form.NoteFailedRead();
        return rc;
    }
    std::vector<uint8_t> block = whole.bytes();
    // The page's values as the apply took them: a link opened again for this write has read the
    // reader's block into the cache element, which must not take the place of the user's edits.
    for (int k = 0; k < 4; ++k) {
        WriteBlockField(m_form.Working(kQL2ModeArea), kModeCodes - ql2::kAuthModes.offset + 4 * k, 4, k);
    }
    // The page's own reader takes only the bytes the user changed (the page's copy against the copy
    // it showed) over what it holds now: a word changed on the reader since (the template format)
    // stays. A target takes the page's fields whole.
    const bool own = WrittenDeviceId() == m_form.SourceDeviceId();
    const auto lay = [&](int area, int offset, int from, int length) {
        const uint8_t* page = m_form.Working(area) + from;
        const uint8_t* shown = own ? m_form.Shown(area) : nullptr;
        for (int i = 0; i < length; ++i) {
            if (shown == nullptr || page[i] != shown[from + i]) {
                block[static_cast<size_t>(offset + i)] = page[i];
            }
        }
    };
    lay(kQL2ModeArea, ql2::kAuthModes.offset, 0, ql2::kAuthModes.length);
    for (int offset : kQL2FingerFields) {
        lay(kQL2FingerArea, offset, offset - ql2::kFingerprint.offset, 4);
    }
    rc = TQ_WriteConfig(handle, 80, static_cast<uint32_t>(block.size()), block.data());
    if (rc != 0) {
        m_form.NoteFailedBlock(80);
        return rc;
    }
    if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
        CConfigStore::NoteWritten(*written, 80, block);
    }
    return CurrentDeviceType() == kMifareReader && SourceReadMifare() ? WriteMifareConfig(handle) : 0;
}

int CQL2ParamForm::OnGetTime() {
    Collect();
    int64_t seconds = 0;
    if (!GetDeviceTime(&seconds)) {
        return 0;
    }
    // The reader counts its own wall-clock time: shown as it stands, never shifted.
    const QDateTime shown = ParamShownDeviceTime(seconds);
    m_c.date = shown.date();
    m_c.time = shown.time();
    Show();
    return 1;
}

int CQL2ParamForm::OnSetTime() {
    Collect();
    // Setting the reader's clock changes the device: the same right as every write of the form.
    if (!CConfigForm::CanManage()) {
        return 0;
    }
    return SetDeviceTime(ParamComposedTime(m_c.date, m_c.time), m_c.sync ? 0 : 1);
}

void CQL2ParamForm::OnSyncToPcChanged(int on) {
    Collect();
    m_c.sync = on ? 1 : 0;
    if (on) {
        m_c.time = CurrentDateTime().time();
    }
    Show();
}
