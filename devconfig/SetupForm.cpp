/*
 * Describes three terminal configuration blocks (fingerprint, input/output, relay) as tables of
 * fields, and runs the form that edits and writes them. The tables build the block models, which
 * are attached to the working blocks of the configuration form, so an edit through a model is what
 * the write callback later picks up through Working. That callback reads the terminal's own blocks
 * first, lays the page's part over them and only then sends them, stopping at the first failure.
 * The relay test stands apart: it talks to the device directly and touches no block.
 */
#include "devconfig/SetupForm.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/TargetBlock.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <cstring>

int g_SetupViewExists = 0;

namespace {

// Pairs each value with consecutive text ids, both ends included: Range(1, 20, 47240) runs from 1
// with text 47240 to 20 with text 47259. The texts must therefore be numbered without gaps.
std::vector<ConfigValue> Range(int from, int to, int firstTextId) {
    std::vector<ConfigValue> values;
    for (int v = from; v <= to; ++v) {
        values.push_back({v, firstTextId + (v - from)});
    }
    return values;
}

const std::vector<ConfigValue> kOnOff{{1, 47220}, {0, 47221}};

constexpr int kPulseLabel = 47228;    // "출력 시간(ms)"
constexpr int kOpenTimeLabel = 47270; // "문열림 시간(초)"
constexpr uint64_t kOpenTimeHigh = 65535;
constexpr uint64_t kPulseHigh = UINT32_MAX; // the field is an unsigned 32-bit number

// A typed number for a field of the block: stored when it is a number within [0, high]; otherwise
// refused with the range message naming the field, and the field keeps its value.
bool StoreTypedNumber(CBlockModel& model, int column, int labelId, const QString& text, uint64_t high) {
    uint64_t value = 0;
    if (!ParseNumberInRange(text, 0, high, &value)) {
        AfxMessageBox(NumberRangeMessage(LoadString(labelId), text, 0, high), MB_OK | MB_ICONWARNING);
        return false;
    }
    // The cast cannot overflow: the largest limit passed in is UINT32_MAX, which fits a signed
    // 64-bit number.
    return model.SetValue(column, static_cast<int64_t>(value));
}

} // namespace

// The entries are placed by FingerprintColumn, so a new column needs the vector enlarged as well.
// Bytes 40 and 41 have no entry on purpose: they hold the template-format word, between the field
// at 36 and the one at 42.
std::vector<ConfigField> FingerprintFields() {
    std::vector<ConfigField> f(10);
    f[kFpSecurity] = {0, 4, true, {{1680, 1680}, {1681, 1681}, {1682, 1682}}, 1680};
    f[kFpSpeed] = {8, 4, true, {{1723, 1723}, {1720, 1720}, {1721, 1721}, {1722, 1722}}, 1723};
    f[kFpSensitivity] = {12, 4, true, Range(0, 7, 47230), 7};
    f[kFpInputTime] = {16, 4, true, Range(1, 20, 47240), 10};
    f[kFpQuality] = {20, 4, true, {{320, 47390}, {321, 47391}, {322, 47392}}, 321};
    f[kFpShowImage] = {24, 1, false, {{1, 47222}, {0, 47223}}, 1};
    f[kFpShowImage].nonZeroIsOne = true;
    std::vector<ConfigValue> delays;
    for (int v = 1910; v <= 1920; ++v) {
        delays.push_back({v, v});
    }
    f[kFpDelay] = {28, 4, true, delays, 1912};
    f[kFpDuplicate] = {32, 4, true, kOnOff, 1};
    // Zero has a text of its own; 1 to 10 reuse the texts of the input time list, so 1 takes 47240
    // and 10 takes 47249.
    std::vector<ConfigValue> limits{{0, 47260}};
    for (int v = 1; v <= 10; ++v) {
        limits.push_back({v, 47240 + (v - 1)});
    }
    f[kFpAuthTimeout] = {36, 4, true, limits, 3};
    f[kFpFakeFinger] = {42, 2, false, kOnOff, 1};
    return f;
}

std::vector<ConfigField> IoFields() {
    const std::vector<ConfigValue> inputs{{1840, 1840}, {1841, 1841}, {1842, 1842}, {1843, 1843}};
    const std::vector<ConfigValue> outputs{{1860, 1860}, {1861, 1861}, {1862, 1862}, {1863, 1863},
                                           {1864, 1864}, {1866, 1866}, {1865, 1865}};
    std::vector<ConfigField> f(6);
    f[kIoInput0] = {0, 4, true, inputs, 1840};
    f[kIoInput1] = {4, 4, true, inputs, 1840};
    f[kIoOutput0] = {8, 4, true, outputs, 1860};
    f[kIoOutput1] = {12, 4, true, outputs, 1860};
    f[kIoCaseOpen] = {16, 4, true, {{1880, 1880}, {1881, 1881}}, 1880};
    f[kIoPulseMs] = {20, 4, false, {}, 1000};
    return f;
}

std::vector<ConfigField> RelayFields() {
    // The texts of 1800-1802 carry ids of their own: those numbers name other texts.
    std::vector<ConfigField> f(5);
    f[kRelayEvents] = {
        0, 4, true, {{1800, 47180}, {1801, 47181}, {1803, 47183}, {1804, 1804}, {1802, 47182}}, 1800};
    f[kRelayOpenTime] = {4, 4, false, {}, 3};
    // Both schedule fields start without a value list, because the schedules are not fixed; the
    // view fills its lists through onLoadSchedules.
    f[kRelayLockSchedule] = {8, 4, true, {}, 255};
    f[kRelayOpenSchedule] = {12, 4, true, {}, 255};
    f[kRelayIntercom] = {16, 1, false, kOnOff, 1};
    return f;
}

// With 1842 and 1843 as the Wiegand values and 1840 as reset: changing one side to 1842 while the
// other is 1840 gives 1842 for both. Changing one side to 1841 while the other is 1842 gives the
// other 1840, so no half of a Wiegand pair stays behind. With no Wiegand value on either side, the
// other keeps its value.
int PairedValue(int changedValue, int otherValue, int wiegand1, int wiegand2, int reset) {
    const bool otherWiegand = otherValue == wiegand1 || otherValue == wiegand2;
    if (otherWiegand && changedValue != otherValue) {
        return reset;
    }
    if (changedValue == wiegand1 || changedValue == wiegand2) {
        return changedValue;
    }
    return otherValue;
}

// The areas must stay in SetupArea order, since the callback and the models find their working
// blocks by that index.
ConfigFormPlan SetupFormPlan() {
    ConfigFormPlan plan;
    plan.areas = {
        {TQ_CONFIG_FINGERPRINT,
         kFingerprintBlockSize,
         0,
         kFingerprintBlockSize,
         [](CTalonisConfig& e) { return e.fingerprint.data(); },
         {&CTalonisConfig::bFingerprintLoaded}},
        {TQ_CONFIG_IO,
         kIoBlockSize,
         0,
         kIoBlockSize,
         [](CTalonisConfig& e) { return e.io.data(); },
         {&CTalonisConfig::bIoLoaded}},
        {TQ_CONFIG_RELAY,
         kRelayBlockSize,
         0,
         kRelayBlockSize,
         [](CTalonisConfig& e) { return e.relay.data(); },
         {&CTalonisConfig::bRelayLoaded}},
    };
    // The terminal's template-format word is taken from a fresh read of its block, never from the form.
    plan.writing.writeConfig = [](CConfigForm& form, int handle) {
        // Read whole: a failed or short read writes nothing.
        WholeBlock current;
        int rc = ReadWholeBlock(handle, TQ_CONFIG_FINGERPRINT, current);
        if (rc != 0) {
            form.NoteFailedBlock(TQ_CONFIG_FINGERPRINT);
            form.NoteFailedRead();
            return rc;
        }
        std::vector<uint8_t> fingerprint;
        // LayPageOnto rather than LayPageOver: the latter notes the pending write at once, which
        // would be before the terminal's own word is put back.
        LayPageOnto(form, TQ_CONFIG_FINGERPRINT, current, form.Working(kSetupFingerprint), 0,
                    static_cast<int>(form.WorkingBlock(kSetupFingerprint).size()), fingerprint);
        // For a target of "apply to others" the page's whole part was laid over the block, bytes
        // 40 and 41 included. Without this copy the target would receive the word of the page's
        // terminal.
        std::memcpy(fingerprint.data() + kTemplateFormatWordOffset,
                    current.data() + kTemplateFormatWordOffset, 2);
        // What the terminal holds once the write is confirmed: its own word, not the page's.
        form.NotePendingWrite(TQ_CONFIG_FINGERPRINT, fingerprint);
        // A target's own blocks are read whole before anything is written to it.
        std::vector<uint8_t> io, relay;
        // A failed read of the input/output block skips the relay read. BlockToWrite has already
        // named the failed block, so the code is simply passed on.
        if ((rc = BlockToWrite(form, handle, TQ_CONFIG_IO, form.Working(kSetupIo), 0, kIoBlockSize, io)) !=
                0 ||
            (rc = BlockToWrite(form, handle, TQ_CONFIG_RELAY, form.Working(kSetupRelay), 0, kRelayBlockSize,
                               relay)) != 0) {
            return rc;
        }
        if ((rc = TQ_WriteFingerprintConfig(handle, fingerprint.data())) != 0) {
            form.NoteFailedBlock(TQ_CONFIG_FINGERPRINT);
            return rc;
        }
        // The fingerprint block has been sent by now and is not rolled back; a failure here leaves
        // the relay block unsent.
        if ((rc = TQ_WriteIOConfig(handle, io.data())) != 0) {
            form.NoteFailedBlock(TQ_CONFIG_IO);
            return rc;
        }
        if ((rc = TQ_WriteRelayConfig(handle, relay.data())) != 0) {
            form.NoteFailedBlock(TQ_CONFIG_RELAY);
        }
        return rc;
    };
    return plan;
}

// The models have no block to work on until Attach, which in turn needs m_form constructed.
CSetupForm::CSetupForm()
    : m_form(SetupFormPlan(), this), m_fp(std::make_unique<CBlockModel>(FingerprintFields())),
      m_io(std::make_unique<CBlockModel>(IoFields())), m_relay(std::make_unique<CBlockModel>(RelayFields())) {
    g_SetupViewExists = 1;
    Attach();
}

void CSetupForm::Attach() {
    m_fp->Attach(m_form.Working(kSetupFingerprint), kFingerprintBlockSize);
    m_io->Attach(m_form.Working(kSetupIo), kIoBlockSize);
    m_relay->Attach(m_form.Working(kSetupRelay), kRelayBlockSize);
}

// The models reload before onShow runs, so the view draws from the new values.
void CSetupForm::ShowConfig() {
    // Changes stay in the page's working blocks: the store takes them only from a confirmed write.
    m_fp->Reload();
    m_io->Reload();
    m_relay->Reload();
    if (onShow) {
        onShow();
    }
}

void CSetupForm::SetDefaults() {
    m_fp->ApplyDefaults();
    m_io->ApplyDefaults();
    m_relay->ApplyDefaults();
}

// The column must be one of the two inputs or two outputs: whatever is not an input is handled as
// an output.
void CSetupForm::SetInputOutput(int column, int value) {
    const bool input = column == kIoInput0 || column == kIoInput1;
    const int other = input ? (column == kIoInput0 ? kIoInput1 : kIoInput0)
                            : (column == kIoOutput0 ? kIoOutput1 : kIoOutput0);
    const int otherValue = static_cast<int>(m_io->Value(other));
    const int paired = input ? PairedValue(value, otherValue, 1842, 1843, 1840)
                             : PairedValue(value, otherValue, 1866, 1865, 1860);
    m_io->SetValue(column, value);
    m_io->SetValue(other, paired);
}

bool CSetupForm::SetOpenTimeText(const QString& text) {
    // Blank text, spaces included, counts as accepted, so the caller sees no refusal while the
    // stored time stays.
    if (text.trimmed().isEmpty()) {
        return true;
    }
    return StoreTypedNumber(*m_relay, kRelayOpenTime, kOpenTimeLabel, text, kOpenTimeHigh);
}

bool CSetupForm::SetPulseText(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return m_io->SetValue(kIoPulseMs, 0);
    }
    return StoreTypedNumber(*m_io, kIoPulseMs, kPulseLabel, text, kPulseHigh);
}

int CSetupForm::RelayTest(int on) {
    if (!CConfigForm::CanManage()) {
        return 0;
    }
    // Any non-zero start value makes the loop run at least once.
    int rc = -1;
    for (int attempt = 0; attempt < 3 && rc != 0; ++attempt) {
        // The pause comes only between tries, so the first is immediate and a last failure is
        // reported without delay.
        if (attempt > 0) {
            SleepMilliseconds(50);
        }
        // A step each: a terminal that does not answer holds no window.
        rc = RunDeviceStepFor([on] {
            // The session needs a name to live until the SDK call returns; a temporary would end
            // with its own statement.
            const CCurrentDeviceSession session;
            return TQ_RelayControl(theApp.m_hSdk, on);
        });
    }
    ShowStatusMessageById(on ? (rc == 0 ? 40040 : 40041) : (rc == 0 ? 40042 : 40043), 2000);
    // Turns the SDK's code round: its 0 for success becomes 1 for the caller, and a missing manage
    // right gives the same 0 as a failed test, but without a status message.
    return rc == 0 ? 1 : 0;
}
