#include "cards/SiteKeyDevices.h"

#include "cards/format/MifareConfig.h"

#include "core/ConfigCaches.h"
#include "core/ConfigStore.h"
#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/CommandOutcome.h"
#include "platform/Prompter.h"

#include "portavia_sdk.h"

#include <algorithm>

namespace {

// A Mifare configuration the device confirmed: its cache element holds what was written.
void NoteMifareWritten(int deviceId, const MifareConfig& block) {
    const std::vector<uint8_t> written(block.data(), block.data() + MifareConfig::kSize);
    if (CTalonisConfig* terminal = g_TalonisConfigCache.FindById(deviceId)) {
        CConfigStore::NoteWritten(*terminal, kMifareConfigType, written);
    }
    if (CQL2Config* reader = g_QL2ConfigCache.FindById(deviceId)) {
        CConfigStore::NoteWritten(*reader, kMifareConfigType, written);
    }
}

constexpr int kChangingKeysId = 2131;
constexpr int kSecondaryFailedId = 2136;
constexpr int kReaderFailedId = 2138;
constexpr int kSendingId = 4510;
constexpr int kBusyId = 60189;
constexpr int kNoDeviceId = 2559;            // "전송 가능한 장치가 없습니다."
constexpr int kMifareCommandId = 48918;      // "사이트키 설정(Mifare)"
constexpr int kMifareCountSkippedId = 48980; // "%s: Mifare 장치 %s대 중 %s대 완료, 건너뛴 장치 %s대"
constexpr int kNotMifareTerminalId = 48981; // "Mifare 모델이 아닌 단말기"
constexpr int kNotMifareReaderId = 48982;   // "Mifare 모델이 아닌 Quillet Plus 리더"
constexpr int kModelNotReadId = 48983;      // "모델을 아직 읽지 못한 장치(연결된 적 없음)"
constexpr int kResultLineId = 40204;        // "장치[ID:%u] 전송 결과 : %s\r\n"
constexpr int kNotTargetId = 47101;         // "대상 장치가 아님"
constexpr int kSmartReaderType = 2;

QString SiteKeyDeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

// The texts of a failed call: `connected` is whether the device's link was still up at the end of the
// step that made it (a connect that failed leaves its device not connected).
QString MQText(int code, bool connected) {
    return LoadString(GetMQErrorStringId(code, connected));
}

QString TQText(int code, bool connected) {
    return LoadString(GetTQErrorStringId(code, connected));
}

void SiteKeyWait(const SiteKeyLoopHooks& hooks, bool on) {
    if (hooks.waitCursor) {
        hooks.waitCursor(on);
    }
}

// Devices after the one the run stopped at that it would have visited.
void MarkNotVisited(std::vector<TargetLine>& lines, int from,
                    const std::function<bool(const CDeviceRecord&)>& visits) {
    for (int p = from; p < g_DeviceMap.GetCount(); ++p) {
        const CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (device && visits(*device)) {
            lines.push_back({device->nDeviceID, TargetLine::NotVisited, QString()});
        }
    }
}

void ShowSiteKeyResults(const SiteKeyLoopHooks& hooks, const std::vector<TargetLine>& lines) {
    for (const TargetLine& line : lines) {
        if (line.kind != TargetLine::Written) {
            if (hooks.showResults) {
                hooks.showResults(CConfigForm::ResultsText(lines));
            }
            return;
        }
    }
}

bool IsWizardReader(const CDeviceRecord& device) {
    return device.nProtocol == kFamilyModuleReader && device.nCommType != kLinkUsbMemory;
}

bool IsMifareDevice(const CDeviceRecord& device) {
    return device.nDeviceType == 8 || device.nDeviceType == 17;
}

// Why a terminal or Quillet Plus reader that the Mifare run passes over is not one of its devices; an
// empty text for the devices it visits and for devices of other kinds, which the run does not concern.
QString MifareSkipReason(const CDeviceRecord& device) {
    const bool terminal = device.nProtocol == kFamilyTalonis;
    if ((!terminal && device.nProtocol != kFamilyQL2Reader) || IsMifareDevice(device)) {
        return {};
    }
    const int id = static_cast<int>(device.nDeviceID);
    // Until the device's information was read (or seen by the status walk) its model is not known:
    // its type is the one the search or an earlier run gave it.
    const bool modelRead = terminal ? g_TalonisConfigCache.FindById(id) != nullptr &&
                                          g_TalonisConfigCache.FindById(id)->bSysInfoLoaded.ReadOrSeen()
                                    : g_QL2ConfigCache.FindById(id) != nullptr &&
                                          g_QL2ConfigCache.FindById(id)->bSysInfoLoaded.ReadOrSeen();
    if (!modelRead) {
        return LoadString(kModelNotReadId);
    }
    return LoadString(terminal ? kNotMifareTerminalId : kNotMifareReaderId);
}

} // namespace

// ----- wizard -----

int CSiteKeyWizardLogic::ApplyToReaders(int task) {
    m_results.clear();
    m_succeeded = false;
    SiteKeyWait(hooks, true);
    ShowStatusMessageById(kChangingKeysId, 0);
    WipeSiteKey(m_current);
    WipeSiteKey(m_newPrimary);
    WipeSiteKey(m_newSecondary);
    m_current = SiteKeyFromText(m_strCurrentKey);
    if (task == kPrimary) {
        m_newPrimary = SiteKeyFromText(m_strNewPrimary);
    } else if (task == kSecondary) {
        m_newSecondary = SiteKeyFromText(m_strNewSecondary);
    }
    SaveDeviceInStep();
    int readers = 0;
    g_DeviceMap.ForEach(
        [&readers](int, const CDeviceRecord& device) { readers += IsWizardReader(device) ? 1 : 0; });
    int result = 1;
    int visited = 0;
    for (int p = 0; p < g_DeviceMap.GetCount(); ++p) {
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (!device || !IsWizardReader(*device)) {
            continue;
        }
        // The progress pop-up counts the readers; the device calls run as device steps, so that the
        // window paints it while they work.
        ShowProgress(SiteKeyDeviceText(kSendingId, device->nDeviceID),
                     visited++ * 100 / std::max(readers, 1));
        // Each step addresses this reader again (another thread may have used the link in between).
        const CStepDevice stepDevice(device->nDeviceID);
        const int connected = ConnectDeviceInStep(device);
        if (connected != kConnectOk) {
            // Readers that do not connect are passed over without a word.
            m_results.push_back({device->nDeviceID, TargetLine::NotReached, MQText(connected, false)});
            continue;
        }
        m_line = {device->nDeviceID, TargetLine::Written, QString()};
        const int done = ChangeReaderKeys(task);
        m_results.push_back(m_line);
        if (done == 0) {
            MarkNotVisited(m_results, p + 1, IsWizardReader);
            result = 0;
            break;
        }
    }
    RestoreDeviceInStep();
    HidePopups();
    SiteKeyWait(hooks, false);
    WipeSiteKey(m_current);
    WipeSiteKey(m_newPrimary);
    WipeSiteKey(m_newSecondary);
    // Success: every reader of the run took the keys (a reader that is no smart-card reader has
    // nothing to take); one not reached, busy, ignored or aborted is a failure of the run.
    m_succeeded = result == 1 && std::all_of(m_results.begin(), m_results.end(), [](const TargetLine& line) {
                      return line.kind == TargetLine::Written || line.kind == TargetLine::NotTarget;
                  });
    ShowSiteKeyResults(hooks, m_results);
    return result;
}

CSiteKeyWizardLogic::StepEnd CSiteKeyWizardLogic::RunStep(const std::function<int()>& call, int boxTextId,
                                                          bool abortIsFailure) {
    for (;;) {
        // One device step (and session) per call: the boxes below wait outside it.
        bool connected = false;
        const int rc = RunDeviceStepFor([&] {
            const int result = call();
            connected = theApp.m_bConnected != 0;
            return result;
        });
        if (rc == 0) {
            return StepEnd::Done;
        }
        const QString reason = MQText(rc, connected);
        int answer =
            AfxMessageBox(SiteKeyDeviceText(boxTextId, m_line.deviceId) + QStringLiteral("\r\n") + reason,
                          MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDABORT && abortIsFailure) {
            // Abort in a step's own box counts as a failed step of the task.
            answer = AfxMessageBox(SiteKeyDeviceText(kReaderFailedId, m_line.deviceId) +
                                       QStringLiteral("\r\n") + reason,
                                   MB_ABORTRETRYIGNORE | MB_ICONERROR);
        }
        if (answer == IDRETRY) {
            continue; // this call again, not the task from its first call
        }
        m_line.detail = reason;
        if (answer == IDIGNORE) {
            m_line.kind = TargetLine::Ignored;
            return StepEnd::Ignored;
        }
        m_line.kind = TargetLine::Aborted;
        HidePopups();
        return StepEnd::Aborted;
    }
}

int CSiteKeyWizardLogic::ChangeReaderKeys(int task) {
    const int moduleType = RunDeviceStepFor([] { return theApp.GetCurrentModuleType(); });
    if (moduleType != kSmartReaderType) {
        m_line.kind = TargetLine::NotTarget;
        return 1;
    }
    const int autoUpdate = m_bUseSecondary ? m_bAutoUpdate : 0;
    // The key the reader holds as its primary once the key change of this task went through.
    const SiteKey* primaryAfter = task == kPrimary ? &m_newPrimary : &m_current;
    std::vector<std::pair<std::function<int()>, int>> steps; // call, its box
    if (task == kPrimary) {
        steps.emplace_back([this] { return MQ_ChangePrimaryKey(m_current.data(), m_newPrimary.data()); },
                           kReaderFailedId);
        if (m_bSetCurrentAsSecondary) {
            steps.emplace_back(
                [this] { return MQ_ChangeSecondaryKey(m_newPrimary.data(), m_current.data()); },
                kSecondaryFailedId);
        }
    } else if (task == kSecondary) {
        steps.emplace_back([this] { return MQ_ChangeSecondaryKey(m_current.data(), m_newSecondary.data()); },
                           kReaderFailedId);
    }
    steps.emplace_back(
        [this, primaryAfter, autoUpdate] {
            // The option goes whole, from the wizard's choices, over the one the reader holds, read
            // first on its line.
            int secondary = 0;
            int update = 0;
            const int rc = MQ_GetKeyOption(&secondary, &update);
            return rc != 0 ? rc : MQ_SetKeyOption(primaryAfter->data(), m_bUseSecondary, autoUpdate);
        },
        kReaderFailedId);
    steps.emplace_back([] { return MQ_Save(); }, kReaderFailedId);

    for (const auto& [call, box] : steps) {
        const bool ownBox = box == kSecondaryFailedId;
        const StepEnd end = RunStep(call, box, ownBox);
        if (end == StepEnd::Aborted) {
            return 0;
        }
        if (end == StepEnd::Ignored && !ownBox) {
            return 1; // the next reader
        }
    }
    return 1;
}

// ----- Mifare site-key dialog -----

SiteKeyCheck CMifareSiteKeyLogic::Check() {
    SiteKeyCheck check;
    if (!CheckSiteKeyField(m_strCurrent)) {
        check = {SiteKeyField::Current, kSiteKeyInvalidId};
    } else {
        check =
            CheckKeyAndConfirmation(m_strNew, m_strConfirm, SiteKeyField::New, SiteKeyField::Confirmation);
        if (check.ok() && m_bUseSecondary) {
            check = CheckKeyAndConfirmation(m_strSecondary, m_strSecondaryConfirm, SiteKeyField::Secondary,
                                            SiteKeyField::SecondaryConfirmation);
        }
    }
    if (!check.ok()) {
        ShowStatusMessageById(check.messageId, 2000);
    }
    return check;
}

bool CMifareSiteKeyLogic::OnOK() {
    if (!Check().ok()) {
        return false;
    }
    m_current = SiteKeyFromText(m_strCurrent);
    m_new = SiteKeyFromText(m_strNew);
    m_secondary = m_bUseSecondary ? SiteKeyFromText(m_strSecondary) : SiteKey{};
    const int done = ApplyToDevices();
    WipeSiteKey(m_current);
    WipeSiteKey(m_new);
    WipeSiteKey(m_secondary);
    return done == 1;
}

int CMifareSiteKeyLogic::ApplyToDevices() {
    m_results.clear();
    m_skipped.clear();
    // The configuration caches that tell whether a model was read change inside device sessions.
    RunDeviceStep([this] {
        g_DeviceMap.ForEach([this](int, const CDeviceRecord& device) {
            const QString reason = MifareSkipReason(device);
            if (!reason.isEmpty()) {
                m_skipped.push_back({device.nDeviceID, TargetLine::NotTarget, reason});
            }
        });
    });
    SaveDeviceInStep();
    SiteKeyWait(hooks, true);
    int result = 1;
    for (int p = 0; p < g_DeviceMap.GetCount(); ++p) {
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (!device || !IsMifareDevice(*device)) {
            continue;
        }
        // One step for the connection and one for the keys (the window paints meanwhile); the busy
        // message waits outside them.
        const CStepDevice stepDevice(device->nDeviceID);
        int rc = 0;
        bool linkUp = false;
        const int connected = ConnectDeviceInStep(device);
        if (connected == kConnectOk) {
            ShowStatusMessage(SiteKeyDeviceText(kSendingId, device->nDeviceID), 0);
            rc = RunDeviceStepFor([this, &linkUp, id = device->nDeviceID] {
                const int handle = theApp.m_hSdk;
                // The device's Mifare configuration, read whole before anything changes: a short
                // answer fails the device's line and nothing is written.
                WholeBlock config;
                int result = CConfigStore::ReadWhole(handle, kMifareConfigType, config);
                if (result == 0) {
                    result = TQ_ChangeMifareKey(handle, m_current.data(), m_new.data(), m_secondary.data());
                }
                if (result == 0) {
                    MifareConfig block(config.data());
                    block.SetWord(MifareConfig::kUseSecondaryKey, m_bUseSecondary ? 1 : 0);
                    result = TQ_WriteMifareConfiguration(handle, block.data());
                    if (result == 0) {
                        NoteMifareWritten(static_cast<int>(id), block);
                    }
                }
                linkUp = theApp.m_bConnected != 0;
                return result;
            });
        }
        if (connected == kConnectReaderBusy) {
            m_results.push_back({device->nDeviceID, TargetLine::Busy, QString()});
            MarkNotVisited(m_results, p + 1, IsMifareDevice);
            SiteKeyWait(hooks, false);
            HidePopups();
            AfxMessageBox(kBusyId, MB_OK | MB_ICONWARNING);
            result = 0;
            break;
        }
        if (connected != kConnectOk) {
            m_results.push_back({device->nDeviceID, TargetLine::NotReached, TQText(connected, false)});
            continue;
        }
        if (rc != 0) {
            ShowStatusMessage(SiteKeyDeviceText(kSecondaryFailedId, device->nDeviceID), 2000);
            m_results.push_back({device->nDeviceID, TargetLine::Aborted, TQText(rc, linkUp)});
            MarkNotVisited(m_results, p + 1, IsMifareDevice);
            SiteKeyWait(hooks, false);
            result = 0;
            break;
        }
        m_results.push_back({device->nDeviceID, TargetLine::Written, QString()});
    }
    if (result == 1) {
        SiteKeyWait(hooks, false);
        HidePopups();
    }
    // Every exit puts the remembered device back, the busy one included.
    RestoreDeviceInStep();
    ShowMifareRunEnd();
    return result;
}

void CMifareSiteKeyLogic::ShowMifareRunEnd() const {
    // Every run says how it ended: without a terminal or Quillet Plus reader there was nothing to
    // send to; otherwise one line per Mifare device, one per terminal or reader passed over with the
    // reason, and how many of the Mifare devices took the keys (and how many were passed over).
    if (m_results.empty() && m_skipped.empty()) {
        AfxMessageBox(kNoDeviceId, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const int written =
        static_cast<int>(std::count_if(m_results.begin(), m_results.end(), [](const TargetLine& line) {
            return line.kind == TargetLine::Written;
        }));
    const int total = static_cast<int>(m_results.size());
    const QString count = m_skipped.empty()
                              ? CommandCount(kMifareCommandId, written, total)
                              : FormatOutcome(kMifareCountSkippedId,
                                              {LoadString(kMifareCommandId), QString::number(total),
                                               QString::number(written), QString::number(m_skipped.size())});
    QString skipped;
    const QByteArray line = LoadString(kResultLineId).toUtf8();
    for (const TargetLine& device : m_skipped) {
        const QString outcome = LoadString(kNotTargetId) + QStringLiteral(" (") + device.detail + u')';
        skipped += QString::asprintf(line.constData(), device.deviceId, outcome.toUtf8().constData());
    }
    ShowCommandOutcome(count);
    if (hooks.showResults) {
        hooks.showResults(CConfigForm::ResultsText(m_results) + skipped + count);
    }
}
