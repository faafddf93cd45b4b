/*
 * Sends a card layout to the chosen records of g_DeviceMap, or reads the one the window's current
 * device holds. Both apply functions check the right, save the device in step, let the user
 * choose, walk the map in order, and restore the saved device before showing results. Connecting
 * and transferring are separate device steps, and message boxes open between steps, not inside
 * them. A stop sets result to 0 but the loop runs on, so that the chosen devices left over still
 * get a result line. After a successful write the matching cache entry, if there is one, is
 * updated too.
 */
#include "cards/CardLayoutDevices.h"

#include "core/ConfigStore.h"
#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "platform/Prompter.h"

#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

namespace {

constexpr int kLayoutSendingId = 2129;
constexpr int kLayoutFailedId = 2128;
constexpr int kConfigSendingId = 4510;
constexpr int kConfigFailedId = 4512;
constexpr int kConfigReadFailedId = 4511;
constexpr int kLayoutBusyId = 60189;

// The loaded text is itself the printf format, so an id passed here must name a text with at most
// one conversion, and that one for a 32-bit unsigned value.
QString CardLayoutDeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

// The hook is optional: calling an empty std::function would throw, hence the test.
void CardLayoutWait(const CardLayoutLoopHooks& hooks, bool on) {
    if (hooks.waitCursor) {
        hooks.waitCursor(on);
    }
}

// One line of another kind than Written is enough to show the whole list, once. Written, Busy,
// Written shows all three lines; a list of Written lines only, or an empty one, shows nothing.
void CardLayoutResults(const CardLayoutLoopHooks& hooks, const std::vector<TargetLine>& lines) {
    for (const TargetLine& line : lines) {
        if (line.kind != TargetLine::Written) {
            if (hooks.showResults) {
                hooks.showResults(CConfigForm::ResultsText(lines));
            }
            return;
        }
    }
}

// Both models take the same Mifare configuration block, so one write path serves them; only their
// cache entries differ in type.
bool IsMifareModel(const CDeviceRecord& device) {
    return device.nDeviceType == 8 || device.nDeviceType == 17;
}

// The device holds the configuration written: its own pages show and write that.
void NoteMifareWritten(const CDeviceRecord& device, const std::vector<uint8_t>& written) {
    const auto id = static_cast<uint32_t>(device.nDeviceID);
    // Type 17 has its own cache class; the other model that reaches this point, type 8, uses the
    // second branch. A device without a cache entry is passed over.
    if (device.nDeviceType == 17) {
        if (CQL2Config* element = FindQL2Config(id)) {
            CConfigStore::NoteWritten(*element, kMifareConfigType, written);
        }
    } else if (CTalonisConfig* element = FindTalonisConfig(id)) {
        CConfigStore::NoteWritten(*element, kMifareConfigType, written);
    }
}

} // namespace

int ApplyReaderLayoutToDevices(const ReaderLayoutBytes& layout, CardLayoutLoopHooks& hooks,
                               std::vector<TargetLine>* lines) {
    std::vector<TargetLine> results;
    if (!theApp.HasManageAuthority(kManageSmartCards)) {
        return 0;
    }
    // From here on each way out has to restore the device. The refusal above comes before the save
    // and so returns directly. Neither early return touches *lines.
    SaveDeviceInStep();
    if (!hooks.selectDevices || hooks.selectDevices() != 1) {
        RestoreDeviceInStep();
        return 0;
    }
    int result = 1;
    for (int p = 0; p < g_DeviceMap.GetCount(); ++p) {
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (!device || !device->bSelected) {
            continue;
        }
        // Reached only after an Abort: the rest are listed without being connected. With four
        // readers chosen and Abort on the second, the lines are Written, Aborted, NotVisited,
        // NotVisited, provided the first one took the layout.
        if (result == 0) {
            results.push_back({device->nDeviceID, TargetLine::NotVisited, QString()});
            continue;
        }
        const QString text = CardLayoutDeviceText(kLayoutSendingId, device->nDeviceID);
        // The device calls run as device steps: the window paints the pop-ups while they work. Each
        // step addresses this reader again (another thread may have used the link in between).
        const CStepDevice stepDevice(device->nDeviceID);
        const int connected = ConnectDeviceInStep(device);
        const int moduleType =
            connected == kConnectOk ? RunDeviceStepFor([] { return theApp.GetCurrentModuleType(); }) : 0;
        // No question is asked for a reader that cannot be connected, and result stays 1, so the
        // round goes on with the next one.
        if (connected != kConnectOk) {
            results.push_back({device->nDeviceID,
                               connected == kConnectReaderBusy ? TargetLine::Busy : TargetLine::NotReached,
                               LoadString(GetMQErrorStringId(connected, false))});
            continue;
        }
        // The module type can be asked only over a connection, so a reader of another type is
        // found out here and not from its record, as the terminal loop does.
        if (moduleType != 2) {
            results.push_back({device->nDeviceID, TargetLine::NotTarget, QString()});
            continue;
        }
        ShowStatusMessage(text, 2000);
        // The line starts as Written and is changed only when the user gives up on the reader, so
        // leaving the loop after a success needs no further assignment.
        TargetLine line{device->nDeviceID, TargetLine::Written, QString()};
        for (;;) {
            // One step (and session) per try: the question below waits outside it.
            QString error;
            const int rc = RunDeviceStepFor([&] {
                // The layout goes whole, over the one the reader holds, read first on its line.
                uint8_t held[8] = {};
                int result = MQ_GetCardLayout(held);
                // A failed read skips the write, and its code is reported the same way as that of
                // a failed write.
                if (result == 0) {
                    result = MQ_SetCardLayout(layout.data());
                }
                if (result != 0) {
                    error = LoadString(GetMQErrorStringId(result, theApp.m_bConnected != 0));
                }
                return result;
            });
            if (rc == 0) {
                // Only a layout the reader took goes into its cache, where its smart-card tab
                // finds it without asking the reader.
                if (CMQReaderConfig* cache =
                        g_MQReaderConfigCache.FindById(static_cast<int>(device->nDeviceID))) {
                    CConfigStore::NoteValuesWritten(*cache, &CMQReaderConfig::bLayoutLoaded,
                                                    [&] { cache->cardLayout = layout; });
                }
                break;
            }
            const int answer = AfxMessageBox(CardLayoutDeviceText(kLayoutFailedId, device->nDeviceID) +
                                                 QStringLiteral("\r\n") + error,
                                             MB_ABORTRETRYIGNORE | MB_ICONERROR);
            // Retry starts a new step with a fresh read; the number of tries has no limit.
            if (answer == IDRETRY) {
                continue;
            }
            line.detail = error;
            // Retry is handled above, so here an answer other than Ignore counts as Abort. Ignore
            // leaves result at 1: the function can return 1 although this reader does not have the
            // layout, and only its line tells.
            line.kind = answer == IDIGNORE ? TargetLine::Ignored : TargetLine::Aborted;
            if (answer != IDIGNORE) {
                HidePopups();
                result = 0;
            }
            break;
        }
        results.push_back(line);
    }
    HidePopups();
    RestoreDeviceInStep();
    CardLayoutResults(hooks, results);
    if (lines) {
        *lines = results;
    }
    return result;
}

bool TerminalLayoutAccepted(const TerminalLayout& layout) {
    // The missing right is refused without a message; only a layout that does not fit gets a box.
    if (!theApp.HasManageAuthority(kManageSmartCards)) {
        return false;
    }
    if (!TerminalLayoutFits(layout)) {
        AfxMessageBox(kTerminalLayoutTooLargeId, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

int ApplyTerminalLayoutToDevices(const TerminalLayout& layout, CardLayoutLoopHooks& hooks,
                                 std::vector<TargetLine>* lines) {
    std::vector<TargetLine> results;
    // The same check as the dialog's OK, made again because applying to other devices does not go
    // through OK.
    if (!TerminalLayoutAccepted(layout)) {
        return 0;
    }
    SaveDeviceInStep();
    if (!hooks.selectDevices || hooks.selectDevices() != 1) {
        RestoreDeviceInStep();
        return 0;
    }
    // The wait state starts only after the device choice. The loop below leaves an iteration with
    // continue and never returns, so the matching call after it is always reached.
    CardLayoutWait(hooks, true);
    int result = 1;
    for (int p = 0; p < g_DeviceMap.GetCount(); ++p) {
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (!device || !device->bSelected) {
            continue;
        }
        // Tested before the stop: a device of another model is NotTarget even after a failure, and
        // NotVisited is kept for those that would have been tried.
        if (!IsMifareModel(*device)) {
            results.push_back({device->nDeviceID, TargetLine::NotTarget, QString()});
            continue;
        }
        if (result == 0) {
            results.push_back({device->nDeviceID, TargetLine::NotVisited, QString()});
            continue;
        }
        // One step for the connection and one for the layout; the busy message waits outside them.
        const CStepDevice stepDevice(device->nDeviceID);
        int rc = 0;
        // Tells a failed read from a failed write, which share rc, so that the status message can
        // name the right one.
        bool readFailed = false;
        QString error;
        const int connected = ConnectDeviceInStep(device);
        if (connected == kConnectOk) {
            ShowStatusMessage(CardLayoutDeviceText(kConfigSendingId, device->nDeviceID), 0);
            rc = RunDeviceStepFor([&] {
                // The device's configuration read whole now: one of another size is not written back
                // (its missing words would go as zeros), and nothing is written.
                WholeBlock whole;
                int result = CConfigStore::ReadWhole(theApp.m_hSdk, kMifareConfigType, whole);
                if (result != 0) {
                    readFailed = true;
                } else {
                    std::vector<uint8_t> block = whole.bytes();
                    // The layout goes into the block just read and the whole block is sent back,
                    // so the other settings come from the device itself and not from a cache.
                    PutTerminalLayout(block.data(), layout);
                    result = TQ_WriteMifareConfiguration(theApp.m_hSdk, block.data());
                    if (result == 0) {
                        NoteMifareWritten(*device, block);
                    }
                }
                if (result != 0) {
                    error = LoadString(GetTQErrorStringId(result, theApp.m_bConnected != 0));
                }
                return result;
            });
        }
        // Unlike in the reader loop, a busy device ends the round. rc is still 0 here because no
        // step ran, so the connection result has to be judged before rc.
        if (connected == kConnectReaderBusy) {
            results.push_back({device->nDeviceID, TargetLine::Busy, QString()});
            // The wait state is lifted while the box waits for the user and set again for the rest
            // of the loop.
            CardLayoutWait(hooks, false);
            AfxMessageBox(kLayoutBusyId, MB_OK | MB_ICONWARNING);
            CardLayoutWait(hooks, true);
            result = 0;
            continue;
        }
        // A device that does not connect leaves result at 1, and the next one is tried.
        if (connected != kConnectOk) {
            results.push_back({device->nDeviceID, TargetLine::NotReached,
                               LoadString(GetTQErrorStringId(connected, false))});
            continue;
        }
        // A failed read or write stops the round without offering a retry; the terminals after it
        // become NotVisited.
        if (rc != 0) {
            ShowStatusMessage(
                CardLayoutDeviceText(readFailed ? kConfigReadFailedId : kConfigFailedId, device->nDeviceID),
                2000);
            results.push_back({device->nDeviceID, TargetLine::Aborted, error});
            result = 0;
            continue;
        }
        results.push_back({device->nDeviceID, TargetLine::Written, QString()});
    }
    CardLayoutWait(hooks, false);
    HidePopups();
    RestoreDeviceInStep();
    CardLayoutResults(hooks, results);
    if (lines) {
        *lines = results;
    }
    return result;
}

std::optional<TerminalLayout> ReadCurrentTerminalLayout() {
    // The window's current device (the page that opens the view shows it), read in a device step that
    // addresses it: the window paints and answers while a silent terminal is waited for.
    const uint32_t deviceId = theApp.WindowCurrentDevice().nDeviceID;
    // Id 0 means there is no current device, so the map is not searched for it. An unknown id and
    // a model without this configuration also give no layout, without a message.
    const CDeviceRecord* record = deviceId == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (record == nullptr || !IsMifareModel(*record)) {
        return std::nullopt;
    }
    const CStepDevice stepDevice(deviceId);
    uint8_t block[MifareConfig::kSize] = {};
    QString error;
    const int rc = RunDeviceStepFor([&] {
        const int result = TQ_ReadMifareConfiguration(theApp.m_hSdk, block);
        if (result != 0) {
            error = LoadString(GetTQErrorStringId(result, theApp.m_bConnected != 0));
        }
        return result;
    });
    if (rc != 0) {
        // The view's fields stay empty: the box says why.
        AfxMessageBox(CardLayoutDeviceText(kConfigReadFailedId, deviceId) + QStringLiteral("\r\n") + error,
                      MB_OK | MB_ICONWARNING);
        return std::nullopt;
    }
    // Reached only after a successful read, so the zeros the block starts with are not taken for a
    // layout.
    return TerminalLayoutOf(block);
}
