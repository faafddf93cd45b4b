/*
 * Edits the function keys of a terminal in two blocks: the key block with the used flags, door
 * flags and names, and the extended block with the fixed key and the schedule of each key.
 * LoadSchedules takes the extended block from the store, makes sure the operation mode is there,
 * builds the schedule list and shows the selected key through OnKeySelect. Edits pass from the
 * controls through Collect into m_c and from there through StoreControls into the page's copies;
 * the two write stages send them to the device. The extended part is read and written only for
 * firmware above 1300. CTnaKeyEvents separately holds the event settings of each key, filled from
 * g_UserEventMap.
 */
#include "devconfig/FunctionKeyForm.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/TargetBlock.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

// Layout of the key block: used flags from 0, door flags from 16, one byte per key, and names from
// 64, 16 bytes each. The name of key 2 is at 64 + 32 = 96.
constexpr int kKeyDoor = 16, kKeyNames = 64, kNameSize = 16;
// Layout of the extended block: the number of the fixed key at 0, then a 4-byte schedule code per
// key from 8, so key 3 has its code at 20.
constexpr int kExFixed = 0, kExSchedules = 8;
constexpr int kOpModeTnaMode = 12;
constexpr int kExtendedFirmware = 1300;

int FunctionKeyFirmware(uint32_t deviceId) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    // A device without a record counts as firmware 0, which keeps the extended block out of play.
    return record != nullptr ? record->nFirmwareVersion : 0;
}

} // namespace

QString FunctionKeyLabel(int k) {
    return LoadString(20010 + k);
}

QString FunctionKeyName(const uint8_t* tnaEvent, int k) {
    // The size goes along because a name that fills all 16 bytes has no terminating zero.
    return Utf8ToLocalString(reinterpret_cast<const char*>(tnaEvent + kKeyNames + kNameSize * k), kNameSize);
}

bool SetFunctionKeyName(uint8_t* tnaEvent, int k, const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    // Zero-filled first, so a shorter name leaves no rest of the former one behind it. The block
    // is touched only after the converted length has passed the check.
    char field[kNameSize] = {};
    const int bytes = TQ_ConvertToUTF8(name.toUtf8().constData(), field, kNameSize);
    if (bytes < 1 || bytes > kNameSize) {
        return false;
    }
    std::memcpy(tnaEvent + kKeyNames + kNameSize * k, field, kNameSize);
    return true;
}

CFunctionKeyForm::CFunctionKeyForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    plan.areas = {{TQ_CONFIG_TNA_EVENT,
                   kTnaEventBlockSize,
                   0,
                   0,
                   [](CTalonisConfig& e) { return e.tnaEvent.data(); },
                   {&CTalonisConfig::bTnaEventLoaded}}};
    plan.reading.readAreas = [this](CConfigForm&, int handle, const std::vector<int>&) {
        bool exRead = false;
        return ReadBlocks(handle, exRead);
    };
    // Every failure asks, the first included; an ignored key block still lets the schedules go.
    plan.writing.silentFirstRetry = false;
    // The stages are separate so that each block has its own result; the second reports success
    // without sending anything when the firmware has no extended block.
    plan.writing.writeStages = {
        {{},
         [](CConfigForm& form, int handle) {
             std::vector<uint8_t> keys;
             int rc = BlockToWrite(form, handle, TQ_CONFIG_TNA_EVENT, form.Working(0), 0, kTnaEventBlockSize,
                                   keys);
             if (rc != 0) {
                 return rc;
             }
             rc = TQ_WriteTnaEventConfig(handle, keys.data());
             if (rc != 0) {
                 form.NoteFailedBlock(TQ_CONFIG_TNA_EVENT);
             }
             return rc;
         },
         {}},
        {{},
         [this](CConfigForm&, int handle) { return SourceAboveFirmware13() ? WriteExtended(handle) : 0; },
         {}}};
    plan.writing.afterApply = [](CConfigForm& form, bool) { form.Refresh(); };
    // The initializer list gave m_form an empty plan; the finished one takes effect here, so
    // additions to the plan belong above this line.
    m_form = CConfigForm(plan, this);
}

// Gives null unless m_ex was taken for the device the form shows now, so edits made for one
// terminal cannot reach another's block. Callers have to test for null.
uint8_t* CFunctionKeyForm::TnaEventEx() {
    const CTalonisConfig* element = m_form.Element();
    return element != nullptr && element->nDeviceID == m_exDevice ? m_ex.data() : nullptr;
}

// Refreshes m_ex from the store and keeps the user's edits when the form carries them and the
// device is the same. m_exShown holds the bytes as last taken, which is how an edited byte is told
// from an untouched one.
void CFunctionKeyForm::TakeTnaEventEx() {
    const CTalonisConfig* element = m_form.Element();
    if (element == nullptr) {
        m_exDevice = 0;
        return;
    }
    const bool carry = m_form.CarriesEdits() && m_exDevice == element->nDeviceID;
    // Copied before m_ex is overwritten, as the loop below still needs the edited bytes.
    const std::array<uint8_t, kTnaEventExUsedSize> edited = m_ex;
    std::copy_n(element->tnaEventEx.begin(), kTnaEventExUsedSize, m_ex.begin());
    for (size_t at = 0; carry && at < m_ex.size(); ++at) {
        // With 5 taken earlier, 7 edited and 9 now in the store, the 7 stays; a byte still at 5
        // becomes 9.
        if (edited[at] != m_exShown[at]) {
            m_ex[at] = edited[at];
        }
    }
    // The store's bytes are kept here, not the merged ones, so carried edits still count as edits
    // at the next refresh.
    std::copy_n(element->tnaEventEx.begin(), kTnaEventExUsedSize, m_exShown.begin());
    m_exDevice = element->nDeviceID;
}

// The mode comes from the stored operation mode block, so it means something only after
// LoadSchedules has seen to that block. Without an element it is 0.
int CFunctionKeyForm::TnaMode() const {
    const CTalonisConfig* element = m_form.Element();
    return element != nullptr
               ? static_cast<int>(ReadBlockField(element->opMode.data(), kOpModeTnaMode, 4, true))
               : 0;
}

bool CFunctionKeyForm::SourceAboveFirmware13() const {
    const CTalonisConfig* element = m_form.Element();
    return element != nullptr &&
           FunctionKeyFirmware(static_cast<uint32_t>(element->nDeviceID)) > kExtendedFirmware;
}

// Reads the key block first and the extended block second, within one session. The key block has
// already gone into the page when the second read fails, yet the error is returned and exRead
// keeps the caller's value.
int CFunctionKeyForm::ReadBlocks(int handle, bool& exRead) {
    const CCurrentDeviceSession session;
    // Only blocks read whole count: a block that ends early did not give the keys past its end.
    WholeBlock block;
    int rc = ReadWholeBlock(handle, TQ_CONFIG_TNA_EVENT, block);
    if (rc != 0) {
        return rc;
    }
    m_form.NoteWholeRead(block);
    std::copy(block.bytes().begin(), block.bytes().end(), TnaEvent());
    CTalonisConfig* element = m_form.Element();
    if (element != nullptr && SourceAboveFirmware13()) {
        // A failed or short read of the schedules leaves the element's copy as it was, and the page's
        // read fails: what "적용" would lay over the terminal's block was not read from it.
        WholeBlock ex;
        if ((rc = ReadWholeBlock(handle, TQ_CONFIG_TNA_EVENT_EX, ex)) != 0) {
            return rc;
        }
        CConfigStore::Take(*element, ex);
        exRead = true;
    }
    return 0;
}

// Only the first kTnaEventExUsedSize bytes come from the page; whatever the terminal holds after
// them goes back unchanged.
int CFunctionKeyForm::WriteExtended(int handle) {
    // The terminal keeps its own block past the part the page edits: read it whole, lay the part
    // over it and send it back at the size the terminal sent; a failed or short read writes nothing.
    WholeBlock block;
    int rc = ReadWholeBlock(handle, TQ_CONFIG_TNA_EVENT_EX, block);
    if (rc == 0) {
        std::vector<uint8_t> bytes(block.bytes());
        std::copy_n(TnaEventEx(), kTnaEventExUsedSize, bytes.begin());
        rc =
            TQ_WriteConfig(handle, TQ_CONFIG_TNA_EVENT_EX, static_cast<uint32_t>(bytes.size()), bytes.data());
        if (rc == 0) {
            // Inside a device step the block went to the step's device, which need not be the
            // current one, so the store entry is looked up by the step's device first.
            if (CTalonisConfig* written = FindTalonisConfig(
                    CStepDevice::Current() != 0 ? CStepDevice::Current() : CurrentDeviceId())) {
                CConfigStore::NoteWritten(*written, TQ_CONFIG_TNA_EVENT_EX, bytes);
            }
        }
    }
    if (rc != 0) {
        m_form.NoteFailedBlock(TQ_CONFIG_TNA_EVENT_EX);
    }
    return rc;
}

void CFunctionKeyForm::EnableControls(int enable) {
    m_enabled = enable != 0;
    if (onEnable) {
        onEnable(enable);
    }
}

void CFunctionKeyForm::ShowConfig() {
    Show();
}

void CFunctionKeyForm::Show() {
    if (onShow) {
        onShow();
    }
}

void CFunctionKeyForm::Collect() {
    if (onCollect) {
        onCollect();
    }
}

QString CFunctionKeyForm::KeyLine(int k) const {
    // The cast is there because Working is not callable on a const form; the block is only read
    // here.
    const uint8_t* b = const_cast<CConfigForm&>(m_form).Working(0);
    const bool used = b[k] != 0;
    const QString name = used ? FunctionKeyName(b, k) : LoadString(226);
    // The door suffix needs both flags, so a door flag left on an unused key does not show.
    const QString suffix = used && b[kKeyDoor + k] != 0 ? LoadString(20091) : QString();
    return QStringLiteral("%1 : %2%3").arg(FunctionKeyLabel(k), name, suffix);
}

// The order matters: the extended copy, the operation mode and the schedule list have to be in
// place before OnKeySelect, which uses all three to fill the controls.
void CFunctionKeyForm::LoadSchedules() {
    CTalonisConfig* element = m_form.Element();
    if (element == nullptr) {
        return;
    }
    TakeTnaEventEx();
    if (element->bOpModeLoaded == 0) {
        // A step: a terminal that does not answer holds no window.
        // Only a block read whole is kept: a short one leaves the operation mode unread.
        WholeBlock block;
        if (RunDeviceStepFor([&] {
                const CCurrentDeviceSession session;
                return ReadWholeBlock(theApp.m_hSdk, TQ_CONFIG_OPMODE, block);
            }) == 0) {
            CConfigStore::Take(*element, block);
        }
    }
    if (FunctionKeyFirmware(CurrentDeviceId()) > kExtendedFirmware) {
        std::vector<std::pair<int, QString>> terminal;
        if (ReadTerminalSchedules(terminal) == 0) {
            // Cleared only after a successful read, so a failed one leaves the former list in the
            // control. The fixed codes go in front of the terminal's own schedules.
            m_schedules.clear();
            if (theApp.UseAccessGroupEx == 0) {
                m_schedules.emplace_back(255, LoadString(20140));
            }
            m_schedules.emplace_back(254, LoadString(30038));
            m_schedules.emplace_back(253, LoadString(30037));
            m_schedules.insert(m_schedules.end(), terminal.begin(), terminal.end());
        }
    }
    OnKeySelect(m_c.key);
}

// Fills m_c for the key from the blocks and shows it. Collect runs first, while m_c.key still
// names the former key; an index out of range ends there and keeps the selection.
void CFunctionKeyForm::OnKeySelect(int key) {
    Collect();
    if (key < 0 || key >= kFunctionKeyCount) {
        return;
    }
    m_c.key = key;
    const uint8_t* b = TnaEvent();
    m_c.used = b[key] != 0 ? 1 : 0;
    m_c.fixed = 0;
    if (m_c.used) {
        m_c.name = FunctionKeyName(b, key);
        m_c.door = b[kKeyDoor + key] != 0 ? 1 : 0;
        const uint8_t* ex = TnaEventEx();
        if (ex != nullptr && TnaMode() == kTnaModeAuto) {
            const int value = static_cast<int>(ReadBlockField(ex, kExSchedules + 4 * key, 4, true));
            const bool listed = std::any_of(m_schedules.begin(), m_schedules.end(),
                                            [value](const auto& s) { return s.first == value; });
            // A stored code that the list does not offer, such as a schedule no longer on the
            // terminal, is shown as 253.
            m_c.schedule = listed ? value : 253;
        }
        if (ex != nullptr && TnaMode() == kTnaModeFixed) {
            // One word holds the fixed key for the whole terminal, so the mark can be set for one
            // key at most.
            m_c.fixed = ReadBlockField(ex, kExFixed, 4, true) == key ? 1 : 0;
        }
    } else {
        m_c.name.clear();
        m_c.door = 0;
    }
    Show();
}

// Writes the selected key's values into the page's copies; nothing goes to the device here. Flags
// are brought to 0 or 1, and the extended block is touched only when it belongs to the shown
// device.
void CFunctionKeyForm::StoreControls() {
    Collect();
    const int k = m_c.key;
    uint8_t* b = TnaEvent();
    b[k] = m_c.used ? 1 : 0;
    b[kKeyDoor + k] = m_c.door ? 1 : 0;
    SetFunctionKeyName(b, k, m_c.name); // an empty name or one that does not fit keeps the stored one
    if (uint8_t* ex = TnaEventEx()) {
        if (m_c.used && TnaMode() == kTnaModeAuto) {
            WriteBlockField(ex, kExSchedules + 4 * k, 4, m_c.schedule);
        } else if (m_c.used && TnaMode() == kTnaModeFixed && m_c.fixed) {
            // Storing this key's number replaces the former fixed key, so no other key needs
            // clearing.
            WriteBlockField(ex, kExFixed, 4, k);
        } else if (!m_c.used && TnaMode() == kTnaModeAuto) {
            // An unused key gets code 253 in automatic mode, so its old schedule does not come
            // back when the key is used again.
            WriteBlockField(ex, kExSchedules + 4 * k, 4, 253);
        }
    }
}

// Takes in the other controls before changing the flag, so that Show does not put older values
// over what the user has just entered.
void CFunctionKeyForm::OnUsed(int on) {
    Collect();
    m_c.used = on ? 1 : 0;
    StoreControls();
    Show();
}

void CFunctionKeyForm::OnDoor(int on) {
    Collect();
    m_c.door = on ? 1 : 0;
    StoreControls();
    Show();
}

// Tries the conversion on a scratch buffer first; false means that the text is empty or does not
// fit 16 bytes, and then neither m_c nor the block has changed.
bool CFunctionKeyForm::OnNameChange(const QString& text) {
    char field[16] = {};
    const int bytes = text.isEmpty() ? 0 : TQ_ConvertToUTF8(text.toUtf8().constData(), field, 16);
    if (bytes < 1 || bytes > 16) {
        return false;
    }
    Collect();
    m_c.name = text;
    StoreControls();
    return true;
}

void CFunctionKeyForm::OnFixedKey(int on) {
    Collect();
    m_c.fixed = on ? 1 : 0;
    if (on) {
        if (uint8_t* ex = TnaEventEx()) {
            WriteBlockField(ex, kExFixed, 4, m_c.key);
        }
    }
}

// Writes the code at once, whatever the mode is; for key 3 it goes to 8 + 4 * 3 = 20.
void CFunctionKeyForm::OnScheduleSelect(int value) {
    Collect();
    m_c.schedule = value;
    if (uint8_t* ex = TnaEventEx()) {
        WriteBlockField(ex, kExSchedules + 4 * m_c.key, 4, value);
    }
}

// Builds the key block anew from the user events: a key with an event becomes used and takes the
// event's name, the others end up all zero. The extended block is left alone.
void CFunctionKeyForm::SetDefaults() {
    std::array<uint8_t, kTnaEventBlockSize> oldBlock{};
    const CTalonisConfig* element = m_form.Element();
    // Saved before the block is cleared, because the door flags are not part of an event and are
    // carried over from here. The stored copy is preferred to the page's, so unsaved door edits
    // are dropped.
    std::copy_n(element != nullptr ? element->tnaEvent.data() : TnaEvent(), kTnaEventBlockSize,
                oldBlock.begin());
    uint8_t* b = TnaEvent();
    std::fill_n(b, kTnaEventBlockSize, uint8_t(0));
    g_UserEventMap.ForEach([&](int, const CUserEventData& event) {
        const int k = event.nIndex;
        if (k < 0 || k >= kFunctionKeyCount) {
            return;
        }
        b[k] = 1;
        b[kKeyDoor + k] = oldBlock[static_cast<size_t>(kKeyDoor + k)];
        SetFunctionKeyName(b, k, event.strName);
    });
}

void CTnaKeyEvents::Load() {
    // Cleared first, so keys whose event is gone become unused. If two events name the same key,
    // the one visited last stays.
    m_events = {};
    g_UserEventMap.ForEach([&](int, const CUserEventData& event) {
        const int k = event.nIndex;
        if (k < 0 || k >= kFunctionKeyCount) {
            return;
        }
        TnaKeyEvent& e = m_events[static_cast<size_t>(k)];
        e.used = 1;
        e.kind = event.nTNAEvent;
        e.name = event.strName;
        e.workTime = event.bUseCalculateWorkTime;
        e.noLateEarly = event.bUseLateEarly;
    });
}

// Forces the two options of key k to what its event kind permits and tells which of them the user
// may still edit. It changes m_events as well as returning the checks, and k must be a valid key
// index, as it is not tested.
TnaKeyChecks CTnaKeyEvents::UpdateChecks(int k) {
    TnaKeyEvent& e = m_events[static_cast<size_t>(k)];
    const bool used = e.used != 0;
    TnaKeyChecks c;
    switch (e.kind) {
    case 1:
        // Kind 1 ties work time to the used flag and leaves only the late/early option open.
        e.workTime = used ? 1 : 0;
        c.noLateEarlyEnabled = used;
        break;
    case 2:
        e.workTime = 0;
        c.noLateEarlyEnabled = used;
        break;
    case 3:
        // Kind 3 also ties work time to the used flag, but clears the late/early option, and
        // neither can be edited.
        e.workTime = used ? 1 : 0;
        e.noLateEarly = 0;
        break;
    case 4:
        e.noLateEarly = 0;
        // Kind 4 is the only one where work time is the user's choice, so its stored value is
        // kept.
        c.workTimeEnabled = used;
        break;
    default:
        return c; // shown off; the arrays keep their values
    }
    c.workTime = e.workTime;
    c.noLateEarly = e.noLateEarly;
    return c;
}

QString CTnaKeyEvents::Caption(int k) const {
    const TnaKeyEvent& e = m_events[static_cast<size_t>(k)];
    // An unused key shows string 226 in place of a name, as KeyLine does, but there is no door
    // suffix here.
    return QStringLiteral("%1 : %2").arg(FunctionKeyLabel(k), e.used ? e.name : LoadString(226));
}
