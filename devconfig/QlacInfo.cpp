#include "devconfig/QlacInfo.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

namespace {

constexpr int kRelayReadFailedText = 2173;
constexpr int kSwitchReadFailedText = 2174;
constexpr int kSendingToText = 2175;
constexpr int kWrittenText = 4509;
constexpr int kSendingText = 4510;
constexpr int kSendFailedText = 4512;
constexpr int kResultLineText = 40204;
constexpr int kNotTargetText = 47101;
constexpr int kNotReachedText = 47102;
constexpr int kBusyText = 60189;
constexpr int kWriteFailedText = 69602;

QString QlacInfoFormat(int stringId, uint32_t id) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), static_cast<unsigned>(id));
}

} // namespace

const std::vector<int>& QlacRates() {
    static const std::vector<int> rates = {9600, 19200, 38400, 57600, 115200};
    return rates;
}

int QlacRateIndex(int rate) {
    const auto& rates = QlacRates();
    for (size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] == rate) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CQlacInfoLogic::CQlacInfoLogic() {
    const auto step = [this] {
        if (m_rateSteps && !SetBaudRate()) {
            m_rateRefused = true;
        }
    };
    m_relay.rateStep = step;
    m_switch.rateStep = step;
}

void CQlacInfoLogic::Refresh() {
    if (g_DeviceWalkActive) {
        return;
    }
    m_state.modeEnabled = false;
    m_state.relayReadFailed = false;
    CDeviceSession session;
    const uint32_t id = CurrentDeviceId();
    if (id == 0 || theApp.m_bConnected == 0) {
        m_config = nullptr;
        m_state.mode = 0;
        m_state.reloadEnabled = m_state.applyEnabled = false;
        if (refreshTab) {
            refreshTab();
        }
        return;
    }
    m_config = g_QLAConConfigCache.FindById(static_cast<int>(id));
    if (m_config == nullptr) {
        m_state.reloadEnabled = m_state.applyEnabled = false;
        if (refreshTab) {
            refreshTab();
        }
        return;
    }
    m_state.modeEnabled = true;
    if (m_config->bOpModeLoaded != 0) {
        m_state.mode = m_config->nOpMode;
        m_state.rate = m_config->nBaudRate;
    } else {
        int mode = 0;
        if (MQ_QLAC_Opmode(&mode, 0) == 0) {
            m_config->nOpMode = mode;
            m_config->bOpModeLoaded = 1;
            m_state.mode = mode;
        }
        int rate = 0;
        if (MQ_QLAC_Baudrate(&rate, 0) == 0) {
            m_config->nBaudRate = rate;
            m_state.rate = rate;
        }
    }
    if (const int index = QlacRateIndex(m_state.rate); index >= 0) {
        m_state.rateIndex = index; // another rate leaves the list where it was
    }
    m_relay.SetContext(Context());
    m_switch.SetContext(Context());

    if (m_config->bRelayLoaded != 0) {
        m_relay.Working() = CachedRelaySettings(*m_config);
    } else if (m_relay.ReadRelaySettings() == 0) {
        ShowStatusMessageById(kRelayReadFailedText, 2000);
        m_state.relayReadFailed = true;
        return;
    } else {
        StoreRelaySettings(*m_config, m_relay.Working());
        m_config->bRelayLoaded = 1;
    }
    if (m_config->bSwitchLoaded != 0) {
        m_switch.Working() = CachedSwitchSettings(*m_config);
    } else if (m_switch.ReadSwitchSettings() == 0) {
        ShowStatusMessageById(kSwitchReadFailedText, 2000);
    } else {
        StoreSwitchSettings(*m_config, m_switch.Working());
        m_config->bSwitchLoaded = 1;
    }
    m_state.reloadEnabled = true;
    m_state.applyEnabled = CConfigForm::CanManage();
    if (refreshTab) {
        refreshTab();
    }
}

void CQlacInfoLogic::OnModeChanged(int mode) {
    if (mode == m_state.mode || (mode != 0 && mode != 1)) {
        return;
    }
    m_state.mode = mode;
    if (m_config != nullptr) {
        m_config->nOpMode = mode;
    }
    m_relay.SetContext(Context());
    m_switch.SetContext(Context());
    if (refreshTab) {
        refreshTab();
    }
}

void CQlacInfoLogic::OnRateChosen(int index) {
    if (index >= 0 && index < static_cast<int>(QlacRates().size())) {
        m_state.rateIndex = index;
        m_state.rate = QlacRates()[static_cast<size_t>(index)];
    }
}

bool CQlacInfoLogic::SetBaudRate() {
    if (m_config == nullptr) {
        return false;
    }
    const int rate = QlacRates()[static_cast<size_t>(m_state.rateIndex)];
    if (rate == m_config->nBaudRate) {
        return true;
    }
    int value = rate;
    if (MQ_QLAC_Baudrate(&value, 1) != 0) {
        return false;
    }
    m_config->nBaudRate = rate;
    ConnectionInfo info = theApp.m_Connection;
    info.SetBaudText(QString::number(rate));
    CDeviceRecord* record = g_DeviceMap.Lookup(m_config->nDeviceID);
    if (record == nullptr) {
        return false;
    }
    // Stored before the link is reopened, so that the next start connects at the new rate too.
    record->strBaudrate = QString::asprintf("%d", rate);
    SaveDeviceRecord(record);
    theApp.SetCurrentConnection(info);
    MQ_Reconnect();
    theApp.ConnectDevice(record);
    return true;
}

int CQlacInfoLogic::SetOpMode() {
    m_rateRefused = false;
    m_lastFailure = 0;
    ShowStatusMessage(QlacInfoFormat(kSendingText, CurrentDeviceId()), 0);
    int mode = m_state.mode;
    if (const int rc = MQ_QLAC_Opmode(&mode, 1); rc != 0) {
        m_lastFailure = rc;
        return 0;
    }
    m_relay.SetContext(Context());
    m_switch.SetContext(Context());
    if (m_relay.WriteRelaySettings() == 0) {
        m_lastFailure = m_relay.LastFailure();
        return 0;
    }
    if (m_switch.WriteSwitchSettings() == 0) {
        m_lastFailure = m_switch.LastFailure();
        return 0;
    }
    return 1;
}

int CQlacInfoLogic::OnApply() {
    if (!CConfigForm::CanManage() || m_config == nullptr) {
        return 0;
    }
    CDeviceSession session;
    const int written = SetOpMode() != 0 && !m_rateRefused ? 1 : 0;
    if (written != 0) {
        ShowStatusMessageById(kWrittenText, 2000);
    } else {
        ShowStatusMessage(QlacInfoFormat(kSendFailedText, CurrentDeviceId()), 2000);
    }
    return written;
}

int CQlacInfoLogic::OnApplyToOthers() {
    if (!CConfigForm::CanManage() || m_config == nullptr) {
        return 0;
    }
    theApp.SaveCurrentDevice();
    const int chosen = DevConfigHooks().selectDevices ? DevConfigHooks().selectDevices() : 0;
    if (chosen != 1) {
        theApp.RestoreSavedDevice();
        return 0;
    }
    m_results.clear();
    // Each controller keeps its own rate: the rate step belongs to the controller shown.
    m_rateSteps = false;
    const QlacRelaySettings relay = m_relay.Working();
    const QlacSwitchSettings switches = m_switch.Working();
    const int mode = m_state.mode;
    for (int pos = 0; pos < g_DeviceMap.GetCount(); ++pos) {
        CDeviceRecord* record = g_DeviceMap.GetAt(pos);
        if (record == nullptr || record->bSelected == 0) {
            continue;
        }
        QlacTargetLine line;
        line.deviceId = record->nDeviceID;
        if (record->nProtocol != kFamilyQLACon) {
            line.kind = QlacTargetLine::NotTarget;
            m_results.push_back(line);
            continue;
        }
        ShowStatusMessage(QlacInfoFormat(kSendingToText, record->nDeviceID), 0);
        CDeviceSession session;
        const int rc = theApp.ConnectDevice(record);
        if (rc == kConnectOk) {
            if (SetOpMode() != 0) {
                if (CQLAConConfig* target = record->nDeviceID != 0 ? g_QLAConConfigCache.FindById(
                                                                         static_cast<int>(record->nDeviceID))
                                                                   : nullptr) {
                    StoreRelaySettings(*target, relay);
                    StoreSwitchSettings(*target, switches);
                    target->nOpMode = mode;
                    target->bOpModeLoaded = 1;
                    target->bRelayLoaded = 1;
                    target->bSwitchLoaded = 1;
                }
            } else {
                line.kind = QlacTargetLine::Failed;
                line.detail = LoadString(GetMQErrorStringId(m_lastFailure, true));
            }
        } else if (rc == kConnectReaderBusy) {
            line.kind = QlacTargetLine::Busy;
        } else {
            line.kind = QlacTargetLine::NotReached;
            line.detail = LoadString(GetMQErrorStringId(rc, false));
        }
        m_results.push_back(line);
    }
    m_rateSteps = true;
    HidePopups();
    theApp.RestoreSavedDevice();
    bool allWritten = true;
    for (const QlacTargetLine& line : m_results) {
        allWritten = allWritten && line.kind == QlacTargetLine::Written;
    }
    if (!allWritten && DevConfigHooks().showResults) {
        DevConfigHooks().showResults(ResultsText(m_results));
    }
    return allWritten ? 1 : 0;
}

void CQlacInfoLogic::OnReload() {
    if (m_config != nullptr) {
        m_config->bOpModeLoaded = 0;
        m_config->bRelayLoaded = 0;
        m_config->bSwitchLoaded = 0;
    }
    Refresh();
}

QString CQlacInfoLogic::ResultsText(const std::vector<QlacTargetLine>& lines) {
    QString text;
    const QByteArray format = LoadString(kResultLineText).toUtf8();
    for (const QlacTargetLine& l : lines) {
        QString outcome;
        switch (l.kind) {
        case QlacTargetLine::Written:
            outcome = LoadString(kWrittenText);
            break;
        case QlacTargetLine::NotTarget:
            outcome = LoadString(kNotTargetText);
            break;
        case QlacTargetLine::NotReached:
            outcome = LoadString(kNotReachedText) + QStringLiteral(" (") + l.detail + u')';
            break;
        case QlacTargetLine::Busy:
            outcome = LoadString(kBusyText);
            break;
        case QlacTargetLine::Failed:
            outcome = LoadString(kWriteFailedText);
            if (!l.detail.isEmpty()) {
                outcome += QStringLiteral(" (") + l.detail + u')';
            }
            break;
        }
        text += QString::asprintf(format.constData(), static_cast<unsigned>(l.deviceId),
                                  outcome.toUtf8().constData());
    }
    return text;
}
