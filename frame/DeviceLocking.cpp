/*
 * Locks and unlocks the devices of g_DeviceMap in bulk, locks or unlocks the window's controller,
 * and changes the lock password of readers. The bulk jobs share one shape: collect keys, look each
 * record up again, connect, send the family's SDK call as a device step, and gather failures in a
 * CBulkReport shown at the end. Questions to the administrator are asked between steps, not inside
 * them. Typed passwords become fixed-size key blocks that are wiped after use, while the unlock
 * password stays in the single CDeviceLocking object until Reset or a failed attempt calls for a
 * new one.
 */
#include "frame/DeviceLocking.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/Md5.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/LockingHooks.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceOps.h"
#include "frame/FrameHooks.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalControl.h"

#include <cstring>
#include <vector>

namespace {

// Bit tested by bulk locking, the bulk unlock command and the controller commands before they
// touch a device.
constexpr int kLockManageRight = 64;

// String table ids. Those passed to WithId need a placeholder for the device id; the others are
// shown as they stand.
constexpr int kSuccessText = 2143;
constexpr int kUnlockPromptText = 2147;
constexpr int kUnlockFailedText = 2168;
constexpr int kAllUnlockedText = 2169;
constexpr int kLockFailedText = 2170;
constexpr int kAllLockedText = 2171;
constexpr int kLockingText = 2172;
constexpr int kMismatchText = 2193;
constexpr int kPasswordChangedText = 2208;
constexpr int kChangeFailedText = 2209;
constexpr int kDeviceLockedText = 2210;
constexpr int kChangingText = 2211;
constexpr int kControllerPromptText = 2207;
constexpr int kUnlockingText = 2212;
constexpr int kReaderBusyText = 60189;
constexpr int kLockIgnoredLine = 68703;
constexpr int kUnlockIgnoredLine = 68704;
constexpr int kLockedLine = 68705;
constexpr int kChangeIgnoredLine = 68706;
constexpr int kAbortedLine = 68707;
constexpr int kNotReachedLine = 68708;

// The table string itself is the printf format, so it may consume no more than one unsigned
// integer argument.
QString WithId(int stringId, uint32_t id) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), static_cast<unsigned>(id));
}

QString ErrorBoxText(int stringId, uint32_t id, int errorTextId) {
    return WithId(stringId, id) + QStringLiteral("\r\n") + LoadString(errorTextId);
}

// The keys of the taking-part devices in the map's order (connecting may change the records).
template <typename Pred> std::vector<int> DeviceKeys(Pred pred) {
    std::vector<int> keys;
    g_DeviceMap.ForEach([&](int key, CDeviceRecord& record) {
        if (pred(record)) {
            keys.push_back(key);
        }
    });
    return keys;
}

// One line per device that did not end as asked; the lines of a bulk job.
class CBulkReport {
  public:
    void Add(int lineId, uint32_t id) { m_lines << WithId(lineId, id); }
    // The devices of keys from position `from` on that the job did not reach.
    void AddAborted(const std::vector<int>& keys, size_t from) {
        // The caller has already reported the device it stopped at, so it passes the next
        // position: with five keys and an abort at index 2, `from` is 3 and the devices at 3 and 4
        // are listed. Keys whose record is gone are left out, and a start past the end adds
        // nothing.
        for (size_t i = from; i < keys.size(); ++i) {
            if (const CDeviceRecord* record = g_DeviceMap.Lookup(keys[i])) {
                Add(kAbortedLine, record->nDeviceID);
            }
        }
    }
    bool Empty() const { return m_lines.isEmpty(); }
    void Show() const {
        if (!m_lines.isEmpty() && DeviceLockingHooks().showResults) {
            DeviceLockingHooks().showResults(m_lines.join(QLatin1Char('\n')));
        }
    }

  private:
    QStringList m_lines;
};

void RefreshTree() {
    if (DeviceLockingHooks().refreshTree) {
        DeviceLockingHooks().refreshTree();
    }
}

// The device calls of one run with no question between them, in a device step of the loop's device
// (CStepDevice), under the wait cursor.
template <typename Step> auto InStep(Step&& step) {
    // The cursor object lives until the step has returned, so it is gone again before a caller
    // opens a message box about the result.
    const CDeviceOpsWaitCursor wait;
    return RunDeviceStepFor(std::forward<Step>(step));
}

// Connects the loop's device in a step of its own (its checks, if owed, asked after it).
int ConnectInStep(CDeviceRecord* record) {
    const CDeviceOpsWaitCursor wait;
    return ConnectDeviceInStep(record);
}

// The window's device remembered in a step of its own (a worker may have another device current
// meanwhile).
void SaveCurrentDeviceInStep() {
    const CStepDevice none(0);
    SaveDeviceInStep();
}

// The outermost restore of the device current before the command: it connects that device again,
// in a step of its own.
void RestoreSavedDeviceInStep() {
    const CStepDevice none(0); // the saved device is connected, not addressed
    InStep([] { return theApp.RestoreSavedDevice(); });
}

// Runs the SDK call until it succeeds or the administrator stops asking: 0 success, IDIGNORE or
// IDABORT. Each request is a device step of the loop's device; the box waits between two of them,
// with no session open.
template <typename Call> int CallWithRetry(Call call, int textId, uint32_t id, bool moduleCall) {
    for (;;) {
        const int rc = InStep(call);
        if (rc == 0) {
            return 0;
        }
        // The MQ and TQ libraries have separate error tables, so moduleCall must match the library
        // that `call` uses or the box shows the wrong text.
        const int errorText = moduleCall ? GetMQErrorStringId(rc, true) : GetTQErrorStringId(rc, true);
        const int answer =
            AfxMessageBox(ErrorBoxText(textId, id, errorText), MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer != IDRETRY) {
            // Any answer other than Retry and Abort counts as Ignore, so callers have just three
            // outcomes to handle.
            return answer == IDABORT ? IDABORT : IDIGNORE;
        }
    }
}

template <size_t N> void Wipe(std::array<uint8_t, N>& bytes) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead,
    // which it could do for a block that is not read again.
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < N; ++i) {
        p[i] = 0;
    }
}

// Encodes the text as UTF-8 and cuts or zero-fills it to N bytes. With N = 16, five ASCII letters
// leave eleven zero bytes, and a 20-byte text keeps its first 16, even if that splits a multi-byte
// character. The temporary encoded copy is overwritten before returning.
template <size_t N> std::array<uint8_t, N> PaddedText(const QString& text) {
    std::array<uint8_t, N> block{};
    QByteArray bytes = text.toUtf8();
    std::memcpy(block.data(), bytes.constData(), std::min<size_t>(N, size_t(bytes.size())));
    bytes.fill('\0');
    return block;
}

// Expects a hex digit: 'B' gives 11 and 'f' gives 15. Any other character falls through to the
// decimal formula and gives a meaningless value, so the caller must pass hex text.
int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    return u - u'0';
}

} // namespace

// One hook set for the whole program, created on first use. A hook may be left empty, so each use
// here tests it before calling.
CDeviceLockingHooks& DeviceLockingHooks() {
    static CDeviceLockingHooks hooks;
    return hooks;
}

void WipeText(QString& text) {
    // QString shares its buffer between copies. Detaching first means the overwrite hits only this
    // string: after `m_password = typed`, wiping `typed` leaves m_password intact.
    text.detach();
    QChar* p = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        p[i] = QChar(u'\0');
    }
    text.clear();
}

std::array<uint8_t, 16> TerminalLockPassword(const QString& text) {
    return PaddedText<16>(text);
}

std::array<uint8_t, 12> ControllerLockPassword(const QString& text) {
    return PaddedText<12>(text);
}

// Turns the text into a 16-byte key by hashing it and packing each pair of hex digits into a byte,
// so "3F" becomes 3 * 16 + 15 = 63. Empty text returns before any hashing. Unlocking and password
// changes both build reader keys here, so the two must keep using the same derivation.
std::array<uint8_t, 16> ReaderLockKey(const QString& text) {
    std::array<uint8_t, 16> key{};
    if (text.isEmpty()) {
        return key;
    }
    QString digits = g_Md5.GetHashString(text);
    // The second condition stops at the last complete pair, so a hash text shorter than 32 digits
    // leaves the remaining bytes zero instead of reading past its end.
    for (int i = 0; i < 16 && 2 * i + 1 < digits.size(); ++i) {
        key[size_t(i)] = static_cast<uint8_t>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
    }
    WipeText(digits);
    return key;
}

// Selects devices for bulk locking and unlocking by both family and link type; ChangeLockPassword
// uses a different filter that looks at the family alone.
bool TakesPartInLocking(const CDeviceRecord& record) {
    return record.nProtocol != kFamilyQLACon && record.nCommType != kLinkUsbMemory &&
           record.nCommType != kLinkServer;
}

// The single instance carries the remembered unlock password and the closing flag from one command
// to the next.
CDeviceLocking& DeviceLocking() {
    static CDeviceLocking locking;
    return locking;
}

// Forgets the remembered password and sets the flag that makes the next unlock ask for one.
void CDeviceLocking::Reset() {
    WipeText(m_password);
    m_bNeedPassword = 1;
    m_bClosing = 0;
}

void CDeviceLocking::LockAllDevices() {
    if (!theApp.HasManageAuthority(kLockManageRight)) {
        return;
    }
    SaveCurrentDeviceInStep();
    ShowStatusMessageById(kLockingText, 0);
    const std::vector<int> keys = DeviceKeys(TakesPartInLocking);
    CBulkReport report;
    int locked = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        CDeviceRecord* record = g_DeviceMap.Lookup(keys[i]);
        if (record == nullptr) {
            continue;
        }
        // Id and family are copied before connecting, because connecting may change the record and
        // both are needed afterwards.
        const uint32_t id = record->nDeviceID;
        const int family = record->nProtocol;
        // The device's calls run as device steps: the window answers while a silent one is waited for.
        const CStepDevice stepDevice(id);
        const int rc = ConnectInStep(record);
        if (rc == kConnectReaderBusy) {
            AfxMessageBox(kReaderBusyText);
            report.Add(kNotReachedLine, id);
            continue;
        }
        if (rc != kConnectOk) {
            report.Add(kNotReachedLine, id);
            continue;
        }
        const bool module = family == kFamilyModuleReader;
        // A device of another family has been connected but has no lock call here; it is neither
        // counted nor reported.
        if (!module && family != kFamilyTalonis && family != kFamilyQL2Reader) {
            continue;
        }
        const int outcome =
            CallWithRetry([&] { return module ? MQ_Lock() : TQ_DisableCommunication(theApp.m_hSdk); },
                          kLockFailedText, id, module);
        // Abort ends the whole job: this device and the ones after it are reported as aborted, and
        // the saved device is connected again before the results are shown.
        if (outcome == IDABORT) {
            report.Add(kAbortedLine, id);
            report.AddAborted(keys, i + 1);
            RestoreSavedDeviceInStep();
            HidePopups();
            ShowStatusMessage(WithId(kLockFailedText, id), 2000);
            report.Show();
            if (m_bClosing == 0) {
                RefreshTree();
            }
            return;
        }
        if (outcome == IDIGNORE) {
            report.Add(kLockIgnoredLine, id);
        }
        ++locked; // an ignored device counts as locked, as the administrator chose
    }
    // The all-locked message needs an empty report. With one device locked, one ignored and one
    // unreachable, locked is 2 but the report has two lines, so the list appears instead.
    if (locked > 0) {
        if (report.Empty()) {
            ShowStatusMessageById(kAllLockedText, 2000);
        } else {
            HidePopups();
        }
        report.Show();
        if (m_bClosing == 0) {
            RefreshTree();
            RestoreSavedDeviceInStep();
        }
        return;
    }
    HidePopups();
    report.Show();
    RestoreSavedDeviceInStep();
}

// Puts the rights check, the saving and restoring of the current device and the tree refresh
// around UnlockAllDevices, which does none of these itself.
void CDeviceLocking::OnUnlockAllDevices() {
    if (!theApp.HasManageAuthority(kLockManageRight)) {
        return;
    }
    SaveCurrentDeviceInStep();
    UnlockAllDevices();
    RefreshTree();
    RestoreSavedDeviceInStep();
}

// Returns 1 when the walk ends with nothing to report, which includes an empty map and devices
// that were not locked, and 0 when the administrator cancels or aborts or a device was ignored or
// not reached.
int CDeviceLocking::UnlockAllDevices() {
    if (g_DeviceMap.GetCount() == 0) {
        ShowStatusMessageById(kAllUnlockedText, 2000);
        return 1;
    }
    int firstFailure = 1;
    const std::vector<int> keys = DeviceKeys(TakesPartInLocking);
    CBulkReport report;
    for (size_t i = 0; i < keys.size(); ++i) {
        CDeviceRecord* record = g_DeviceMap.Lookup(keys[i]);
        if (record == nullptr) {
            continue;
        }
        const uint32_t id = record->nDeviceID;
        const int family = record->nProtocol;
        const CStepDevice stepDevice(id);
        const int rc = ConnectInStep(record);
        // Connecting doubles as the lock test: only kConnectLocked leads to an unlock attempt. A
        // device that connects normally is already open and is passed over without a report line.
        if (rc != kConnectLocked) {
            if (rc != kConnectOk) {
                report.Add(kNotReachedLine, id);
            }
            continue;
        }
        ShowStatusMessage(WithId(kUnlockingText, id), 2000);
        const bool module = family == kFamilyModuleReader;
        if (!module && family != kFamilyTalonis && family != kFamilyQL2Reader) {
            continue;
        }
        for (;;) {
            // A password that worked is reused for the following devices, and for later runs too,
            // so the prompt appears only while the flag is set.
            if (m_bNeedPassword != 0) {
                QString typed;
                const auto& entry = DeviceLockingHooks().keyEntry;
                const int answer = entry ? entry(WithId(kUnlockPromptText, id), typed) : IDCANCEL;
                if (answer != IDOK) {
                    WipeText(typed);
                    return 0; // the remaining devices stay locked
                }
                WipeText(m_password);
                m_password = typed;
                WipeText(typed);
                m_bNeedPassword = 0;
            }
            // Built anew for each attempt, since the block is wiped right after the call. The
            // Talonis family takes the padded text itself, the others the hashed key; both are 16
            // bytes, which lets one variable hold either.
            auto key = module || family != kFamilyTalonis ? ReaderLockKey(m_password)
                                                          : TerminalLockPassword(m_password);
            const int result = InStep([&] {
                return module ? MQ_Unlock(key.data()) : TQ_EnableCommunication(theApp.m_hSdk, key.data());
            });
            // Wiping before the result is examined covers every way out of the loop below.
            Wipe(key);
            if (result == 0) {
                break;
            }
            m_bNeedPassword = 1;
            // The first failure of the whole run only brings the password prompt back, without an
            // error box. From the second on, on whichever device, the box appears; Retry then
            // prompts again, and Ignore moves on with the flag still set, so the next locked
            // device asks afresh.
            if (firstFailure != 0) {
                firstFailure = 0;
                continue;
            }
            const int errorText =
                module ? GetMQErrorStringId(result, true) : GetTQErrorStringId(result, true);
            const int answer = AfxMessageBox(ErrorBoxText(kUnlockFailedText, id, errorText),
                                             MB_ABORTRETRYIGNORE | MB_ICONERROR);
            if (answer == IDRETRY) {
                continue;
            }
            if (answer == IDABORT) {
                report.Add(kAbortedLine, id);
                report.AddAborted(keys, i + 1);
                ShowStatusMessage(WithId(kUnlockFailedText, id), 2000);
                report.Show();
                return 0;
            }
            report.Add(kUnlockIgnoredLine, id);
            break;
        }
    }
    if (report.Empty()) {
        ShowStatusMessageById(kAllUnlockedText, 2000);
        return 1;
    }
    report.Show();
    return 0;
}

// Sends one password block with 1 to lock or 0 to unlock. Unlike the bulk jobs it offers no retry:
// a failure ends in a status message.
void CDeviceLocking::LockController(int lock) {
    // The menu leaves the commands enabled; changing a controller's lock is a device change.
    if (!theApp.HasManageAuthority(kLockManageRight)) {
        return;
    }
    QString typed;
    const auto& entry = DeviceLockingHooks().keyEntry;
    // A missing entry hook counts as Cancel, so nothing is sent to the controller without a
    // confirmed entry.
    if ((entry ? entry(LoadString(kControllerPromptText), typed) : IDCANCEL) != IDOK) {
        WipeText(typed);
        return;
    }
    auto block = ControllerLockPassword(typed);
    WipeText(typed);
    // The window's controller, addressed again inside the step (a walk's worker may have moved its
    // link meanwhile).
    const uint32_t controllerId = theApp.WindowCurrentDevice().nDeviceID;
    const CStepDevice stepDevice(controllerId);
    const int rc = InStep([&] { return MQ_QLAC_LOCK(block.data(), lock != 0 ? 1 : 0); });
    Wipe(block);
    if (rc == 0) {
        ShowStatusMessageById(kSuccessText, 2000);
        if (DeviceLockingHooks().refreshSelectedNode) {
            DeviceLockingHooks().refreshSelectedNode();
        }
        return;
    }
    ShowStatusMessage(WithId(lock != 0 ? kLockFailedText : kUnlockFailedText, controllerId), 2000);
}

// Changes the key on each device that supports it and returns 1 only if at least one changed, none
// was reported and the job was not aborted. Two changed readers and one locked one therefore give
// 0. If the new password and its confirmation differ, no device is contacted.
int ChangeLockPassword(QString oldPassword, QString newPassword, QString confirmation) {
    if (newPassword != confirmation) {
        ShowStatusMessageById(kMismatchText, 2000);
        WipeText(oldPassword);
        WipeText(newPassword);
        WipeText(confirmation);
        return 0;
    }
    auto oldKey = ReaderLockKey(oldPassword);
    // The confirmation equals the new password at this point, so either would give the same key.
    auto newKey = ReaderLockKey(confirmation);
    WipeText(oldPassword);
    WipeText(newPassword);
    WipeText(confirmation);

    const std::vector<int> keys = DeviceKeys([](const CDeviceRecord& record) {
        return record.nProtocol != kFamilyQLACon && record.nProtocol != kFamilyTalonis;
    });
    CBulkReport report;
    int changed = 0;
    bool aborted = false;
    for (size_t i = 0; i < keys.size() && !aborted; ++i) {
        CDeviceRecord* record = g_DeviceMap.Lookup(keys[i]);
        if (record == nullptr) {
            continue;
        }
        const uint32_t id = record->nDeviceID;
        const int type = record->nDeviceType;
        const int family = record->nProtocol;
        const CStepDevice stepDevice(id);
        const int rc = ConnectInStep(record);
        if (rc == kConnectLocked) {
            AfxMessageBox(WithId(kDeviceLockedText, id));
            report.Add(kLockedLine, id);
            continue;
        }
        if (rc != kConnectOk) {
            report.Add(kNotReachedLine, id);
            continue;
        }
        ShowStatusMessage(WithId(kChangingText, id), 0);
        // These two device types go through the TQ call whatever their family; other devices are
        // handled only if they are module readers, and the rest are skipped without a report line.
        const bool plusReader = type == 16 || type == 17;
        const bool module = family == kFamilyModuleReader;
        if (!plusReader && !module) {
            continue;
        }
        const int outcome = CallWithRetry(
            [&] {
                if (plusReader) {
                    return TQChangePasswordKeys(theApp.m_hSdk, oldKey.data(), newKey.data());
                }
                // The new key goes first here, the reverse of the TQ call above. MQ_Save runs only
                // after a successful change, and its error code reaches the same retry box.
                const int result = MQ_ChangePassword(newKey.data(), oldKey.data());
                return result == 0 ? MQ_Save() : result;
            },
            kChangeFailedText, id, module);
        if (outcome == IDABORT) {
            HidePopups();
            report.Add(kAbortedLine, id);
            report.AddAborted(keys, i + 1);
            aborted = true;
        } else if (outcome == IDIGNORE) {
            report.Add(kChangeIgnoredLine, id);
        } else {
            ++changed;
        }
    }
    // The keys can be wiped only after the loop, because every device and every retry uses them.
    Wipe(oldKey);
    Wipe(newKey);
    if (!aborted && report.Empty() && changed > 0) {
        ShowStatusMessageById(kPasswordChangedText, 2000);
    } else if (!aborted) {
        HidePopups();
    }
    report.Show();
    return !aborted && report.Empty() && changed > 0 ? 1 : 0;
}

// Connects the main window's four lock commands to the shared instance. Until this has run, those
// hooks do not lead here.
void InstallDeviceLocking() {
    CFrameHooks& frame = FrameHooks();
    frame.lockAllDevices = [] { DeviceLocking().LockAllDevices(); };
    frame.unlockAllDevices = [] { DeviceLocking().OnUnlockAllDevices(); };
    frame.lockController = [] { DeviceLocking().LockController(1); };
    frame.unlockController = [] { DeviceLocking().LockController(0); };
}
