#include "devconfig/QlacInfo.h"

#include "core/ConfigStore.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <algorithm>

namespace {

constexpr int kReadingText = 4506;    // "장치[ID:%u]에서 설정값을 읽는중"
constexpr int kReadFailedText = 4511; // "장치[ID:%u]에서 설정값을 읽는데 실패하였습니다"
constexpr int kRelayReadFailedText = 2173;
constexpr int kSwitchReadFailedText = 2174;
constexpr int kSendingToText = 2175;
constexpr int kWriteFailedText = 69602;
constexpr int kQlacPartsReadFailed = -1; // a part of the new mode did not answer its read

// What a read of the controller asks for and what came, over which module line.
struct ControllerRead {
    bool mode = false, relay = false, switches = false; // to be read
    int modeRc = 0, rateRc = 0;
    int opMode = 0, rate = 0;
    int relayRead = 1, switchRead = 1;
    QlacRelaySettings relaySettings;
    QlacSwitchSettings switchSettings;
    LinkRef line; // the module line the step read over
};

// The device calls of the read, in a device step that addresses the controller: the mode and the
// rate, then the relay and switch parts in the mode (a relay part that could not be read ends it).
void ReadInStep(ControllerRead& read) {
    read.line = CConfigStore::ModuleLine();
    if (read.mode) {
        int mode = 0;
        read.modeRc = MQ_QLAC_Opmode(&mode, 0);
        if (read.modeRc == 0) {
            read.opMode = mode;
        }
        read.rateRc = MQ_QLAC_Baudrate(&read.rate, 0);
        if (read.modeRc != 0 || read.rateRc != 0) {
            return; // the relay and switch parts follow the mode
        }
    }
    if (read.relay) {
        read.relayRead = CQlacRelayForm::ReadRelaySettings(read.opMode, read.relaySettings);
    }
    if (read.switches && read.relayRead != 0) {
        read.switchRead = CQlacSwitchForm::ReadSwitchSettings(read.opMode, read.switchSettings);
    }
}

// Reads what read asks of controller id in one device step, with the reading line up. The controller's
// cache element afterwards (the registry may have been loaded anew while the step ran), or null.
CQLAConConfig* ReadControllerInStep(uint32_t id, ControllerRead& read) {
    ShowStatusMessage(
        QString::asprintf(LoadString(kReadingText).toUtf8().constData(), static_cast<unsigned>(id)), 0);
    {
        const CStepDevice device(id);
        RunDeviceStep([&read] { ReadInStep(read); });
    }
    return g_QLAConConfigCache.FindById(static_cast<int>(id));
}

// A part of a write: the element takes what the write sent when the device confirmed it over a line
// still open; a part whose write failed or was not made no longer counts as read. A part confirmed
// over a line closed since (the rate step reopens it) counts as not read already.
void NotePart(CQLAConConfig& element, LoadedFlag CQLAConConfig::*flag, bool sent, const LinkRef& line,
              const std::function<void()>& store) {
    if (!sent) {
        (element.*flag).Clear();
    } else if (line.serial != 0 && LinkStillOpen(line)) {
        CConfigStore::NoteValuesWritten(element, flag, store);
    }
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

CQlacInfoLogic::CQlacInfoLogic() : m_form(MakePlan(), &m_layerHost) {
    const auto step = [this] {
        if (m_rateSteps && !SetBaudRate() && m_rateFailure == 0) {
            m_rateFailure = -1;
        }
    };
    m_relay.rateStep = step;
    m_switch.rateStep = step;
}

void CQlacInfoLogic::Refresh() {
    if (g_DeviceWalkActive) {
        return;
    }
    // Nothing of the controller shown before stays: its flags, and its relay and switch settings in
    // the working copies that "apply" sends.
    m_state.modeEnabled = false;
    m_state.modeReadFailed = false;
    m_state.relayReadFailed = false;
    m_state.switchReadFailed = false;
    m_state.reloadEnabled = m_state.applyEnabled = false;
    m_relay.Working() = {};
    m_switch.Working() = {};
    const uint32_t id = CurrentDeviceId();
    if (id == 0 || !CurrentDeviceConnected()) {
        m_config = nullptr;
        m_state.mode = 0;
        m_state.reloadEnabled = m_state.applyEnabled = false;
        if (refreshTab) {
            refreshTab();
        }
        return;
    }
    m_config = g_QLAConConfigCache.FindById(static_cast<int>(id));
    m_form.TakeCurrentElement();
    if (m_config == nullptr) {
        m_state.reloadEnabled = m_state.applyEnabled = false;
        if (refreshTab) {
            refreshTab();
        }
        return;
    }

    // What the cache lacks is read in one device step, which addresses the controller shown: the
    // window goes on answering, with the reading line and the wait cursor up, until the controller
    // answered or its time-out ended. The step only reads; what it read goes into the cache here.
    ControllerRead read;
    read.mode = m_config->bOpModeLoaded == 0;
    read.relay = m_config->bRelayLoaded == 0;
    read.switches = m_config->bSwitchLoaded == 0;
    read.opMode = m_config->nOpMode;
    read.line = CConfigStore::ModuleLine();
    if (read.mode || read.relay || read.switches) {
        m_config = ReadControllerInStep(id, read);
        if (m_config == nullptr) {
            HidePopups();
            m_state.modeEnabled = false;
            if (refreshTab) {
                refreshTab();
            }
            return;
        }
    }
    if (read.mode && (read.modeRc != 0 || read.rateRc != 0)) {
        // Neither the mode and rate nor the parts that follow them were read: "apply" would send in
        // their place what the page kept of the controller shown before (or blanks). It is refused
        // until a read succeeds.
        const QString failed =
            QString::asprintf(LoadString(kReadFailedText).toUtf8().constData(), static_cast<unsigned>(id));
        ShowStatusMessage(failed, 2000);
        m_state.mode = m_config->nOpMode; // this controller's own, never the one shown before
        m_state.rate = m_config->nBaudRate;
        m_state.rateIndex = QlacRateIndex(m_state.rate);
        m_state.modeReadFailed = true;
        m_state.reloadEnabled = true;
        if (refreshTab) {
            refreshTab();
        }
        return;
    }
    m_state.modeEnabled = true;
    if (!read.mode) {
        m_state.mode = m_config->nOpMode;
        m_state.rate = m_config->nBaudRate;
    } else {
        CConfigStore::ReadValuesOver(read.line, *m_config, &CQLAConConfig::bOpModeLoaded, [&] {
            m_config->nOpMode = read.opMode;
            m_config->nBaudRate = read.rate;
            return 0; // both came in this refresh's read
        });
        m_state.mode = read.opMode;
        m_state.rate = read.rate;
    }
    // A rate the list does not hold is kept as read (and shown as such): it is written back
    // unchanged unless the user picks another.
    m_state.rateIndex = QlacRateIndex(m_state.rate);
    m_relay.SetContext(Context());
    m_switch.SetContext(Context());

    if (!read.relay) {
        m_relay.Working() = CachedRelaySettings(*m_config);
    } else if (read.relayRead == 0) {
        // The page shows blanks, "apply" stays refused until a read succeeds, and "read again" may
        // try again.
        ShowStatusMessageById(kRelayReadFailedText, 2000);
        m_relay.Working() = {};
        m_state.relayReadFailed = true;
        m_state.reloadEnabled = true;
        if (refreshTab) {
            refreshTab();
        }
        return;
    } else {
        m_relay.Working() = read.relaySettings;
        CConfigStore::ReadValuesOver(read.line, *m_config, &CQLAConConfig::bRelayLoaded, [&] {
            StoreRelaySettings(*m_config, m_relay.Working());
            return 0;
        });
    }
    if (!read.switches) {
        m_switch.Working() = CachedSwitchSettings(*m_config);
    } else if (read.switchRead == 0) {
        ShowStatusMessageById(kSwitchReadFailedText, 2000);
        m_switch.Working() = {};
        m_state.switchReadFailed = true;
    } else {
        m_switch.Working() = read.switchSettings;
        CConfigStore::ReadValuesOver(read.line, *m_config, &CQLAConConfig::bSwitchLoaded, [&] {
            StoreSwitchSettings(*m_config, m_switch.Working());
            return 0;
        });
    }
    // What the page shows is the controller's: the store's (an unapplied choice of the page shown
    // before is gone with it) or what was read now.
    m_partsMode = m_state.mode;
    m_rateAsRead = m_state.rate;
    m_relayAsRead = m_relay.Working();
    m_switchAsRead = m_switch.Working();
    m_pageLine = read.line;
    if (!m_state.switchReadFailed && (read.mode || read.relay || read.switches)) {
        HidePopups(); // the reading line
    }
    m_state.reloadEnabled = true;
    m_state.applyEnabled = !m_state.switchReadFailed && CConfigForm::CanManage();
    if (refreshTab) {
        refreshTab();
    }
}

void CQlacInfoLogic::OnModeChanged(int mode) {
    if (mode == m_state.mode || (mode != 0 && mode != 1)) {
        return;
    }
    m_state.mode = mode; // the page's choice: the cache keeps the controller's mode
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
    const int rate = m_state.rate;
    if (rate == m_rateAsRead) {
        return true; // the rate the controller holds, as the page read it
    }
    const CStepDevice device(static_cast<uint32_t>(m_config->nDeviceID));
    if (const int rc = RunDeviceStepFor([rate] {
            int value = rate;
            return MQ_QLAC_Baudrate(&value, 1);
        });
        rc != 0) {
        m_rateFailure = rc;
        return false;
    }
    m_rateAsRead = rate;
    m_config->nBaudRate = rate;
    CDeviceRecord* record = g_DeviceMap.Lookup(m_config->nDeviceID);
    if (record == nullptr) {
        return false;
    }
    // Stored before the link is reopened, so that the next start connects at the new rate too.
    record->strBaudrate = QString::asprintf("%d", rate);
    SaveDeviceRecord(record);
    RunDeviceStep([&] {
        ConnectionInfo info = theApp.m_Connection;
        info.SetBaudText(QString::number(rate));
        theApp.SetCurrentConnection(info);
        MQ_Reconnect();
        theApp.ConnectDevice(record);
    });
    return true;
}

ConfigFormPlan CQlacInfoLogic::MakePlan() {
    ConfigFormPlan plan;
    plan.link = ConfigFormPlan::Link::Module;
    // The page reads by its own refresh; the layer writes the settings call by call.
    plan.values.exists = [](uint32_t id) {
        return id != 0 && g_QLAConConfigCache.FindById(static_cast<int>(id)) != nullptr;
    };
    plan.values.write = [this] { return WriteSettings(); };
    // No question: the first failed call ends the write with 4512.
    plan.writing.enableBracket = false;
    plan.writing.failureBox = false;
    plan.writing.writeRunsSteps = true;

    plan.others.isTarget = [](const CDeviceRecord& record) { return record.nProtocol == kFamilyQLACon; };
    plan.others.connectStatusId = kSendingToText;
    plan.others.busyStopsWalk = false;
    plan.others.continuePastFailedTarget = true;
    plan.others.failedTargetTextId = kWriteFailedText;
    plan.others.clearFlagsOnWrittenTarget = false;
    plan.others.refreshAfterWalk = false;
    plan.others.afterTarget = [this](CConfigForm&, uint32_t id, WriteResult) {
        CQLAConConfig* target = g_QLAConConfigCache.FindById(static_cast<int>(id));
        if (target == nullptr) {
            return;
        }
        if (m_written.deviceId != id) {
            m_written = {}; // no write was made to it: nothing of it is known
            m_written.deviceId = id;
        }
        // The target holds what each confirmed part sent, and forgets the parts whose write failed
        // or was not made, whether the whole write went through or stopped part-way. Its rate was
        // not written, so its mode and rate are read again on its own page.
        NoteWrite(*target);
        if (m_written.mode) {
            target->nOpMode = m_written.modeValue;
        }
        target->bOpModeLoaded.Clear();
    };
    return plan;
}

int CQlacInfoLogic::WriteSettings() {
    m_rateFailure = 0;
    m_written = {};
    m_written.deviceId = CurrentDeviceId();
    m_stepRead = {};
    // The controller's calls run in device steps (the form's attempt holds no session), each of
    // which first addresses the controller written (the one shown, or the target of "apply to
    // others" just connected); the rate step goes between them, on this thread, since it stores the
    // record.
    const CStepDevice device(static_cast<uint32_t>(CurrentDeviceId()));
    const bool rateSteps = m_rateSteps;
    m_rateSteps = false;
    const auto rateStep = [this, rateSteps] {
        if (rateSteps && !SetBaudRate() && m_rateFailure == 0) {
            m_rateFailure = -1;
        }
    };
    const QlacRelaySettings relayShown = m_relay.Working();
    const QlacSwitchSettings switchShown = m_switch.Working();
    // The shown controller, or a target of "apply to others" (the shown controller too when it is
    // one of them: the walk connected it anew, and it is written as the others are).
    const bool shown =
        !m_toOthers && m_config != nullptr && static_cast<uint32_t>(m_config->nDeviceID) == CurrentDeviceId();
    // A target's mode is written over a read of it: its connect reads it over the line it opens,
    // else it is read in the write's step.
    const CQLAConConfig* element = g_QLAConConfigCache.FindById(static_cast<int>(CurrentDeviceId()));
    const bool modeReadOnLine = element != nullptr && element->bOpModeLoaded != 0;
    int rc = RunDeviceStepFor([this, shown, modeReadOnLine] {
        const LinkRef line = CConfigStore::ModuleLine();
        // The shown controller on a line opened since the page read it: what it holds is read again.
        const bool stale = shown && !(line == m_pageLine);
        if (stale) {
            if (!ReadModeAgainInStep()) {
                return kQlacPartsReadFailed;
            }
        } else if (!shown && !modeReadOnLine) {
            int held = 0;
            if (MQ_QLAC_Opmode(&held, 0) != 0) {
                return kQlacPartsReadFailed;
            }
        }
        int mode = m_state.mode;
        if (const int set = MQ_QLAC_Opmode(&mode, 1); set != 0) {
            return set;
        }
        m_written.mode = true;
        m_written.modeValue = m_state.mode;
        m_written.modeLine = line;
        if (const int merged = MergeUnreadParts(m_state.mode, !shown, stale); merged != 0) {
            return merged;
        }
        m_relay.SetContext(Context());
        m_switch.SetContext(Context());
        if (m_relay.WriteRelaySettings() == 0) {
            return m_relay.LastFailure() != 0 ? m_relay.LastFailure() : -1;
        }
        m_written.relay = true;
        m_written.relayLine = line;
        return 0;
    });
    if (rc == 0) {
        rateStep();
        rc = RunDeviceStepFor([this, shown] {
            const LinkRef line = CConfigStore::ModuleLine();
            if (!(line == m_written.modeLine)) {
                // The line was opened anew since the relay part (the rate step reopens it): the
                // switches go as the controller holds them now, with the page's edits (a target:
                // the page's part) laid over them.
                QlacSwitchSettings now;
                if (CQlacSwitchForm::ReadSwitchSettings(m_state.mode, now) == 0) {
                    return kQlacPartsReadFailed;
                }
                if (shown) {
                    const QlacSwitchSettings held = now;
                    LayEdits(now, m_switchAsRead, m_switch.Working());
                    m_switchAsRead = held;
                } else {
                    LayPagePart(now, m_switch.Working(), m_state.mode);
                }
                m_switch.Working() = now;
            }
            if (m_switch.WriteSwitchSettings() == 0) {
                return m_switch.LastFailure() != 0 ? m_switch.LastFailure() : -1;
            }
            m_written.switches = true;
            m_written.switchLine = line;
            return 0;
        });
    }
    if (rc == 0) {
        rateStep();
    }
    m_rateSteps = rateSteps;
    m_writtenRelay = m_relay.Working();
    m_writtenSwitch = m_switch.Working();
    if (m_config != nullptr && !shown) {
        // Another controller's values stay out of the page's working copies.
        m_relay.Working() = relayShown;
        m_switch.Working() = switchShown;
    } else if (m_config != nullptr) {
        if (m_stepRead.read) {
            // The mode and rate the step read over the line opened under the page.
            CConfigStore::ReadValuesOver(m_stepRead.line, *m_config, &CQLAConConfig::bOpModeLoaded, [&] {
                m_config->nOpMode = m_stepRead.opMode;
                m_config->nBaudRate = m_stepRead.rate;
                return 0;
            });
        }
        // The shown controller holds what it confirmed; the mode and rate count as read together,
        // so the mode written is noted only while the rate the cache holds is this line's.
        NoteWrite(*m_config);
        if (!m_written.mode) {
            m_config->bOpModeLoaded.Clear();
        } else if (m_config->bOpModeLoaded != 0 && m_config->bOpModeLoaded.Link() == m_written.modeLine) {
            CConfigStore::NoteValuesWritten(*m_config, &CQLAConConfig::bOpModeLoaded,
                                            [&] { m_config->nOpMode = m_written.modeValue; });
        }
        if (rc == 0) {
            // What the page shows is now what the controller holds.
            m_partsMode = m_state.mode;
            m_relayAsRead = m_relay.Working();
            m_switchAsRead = m_switch.Working();
            if (m_rateFailure == 0) {
                m_rateAsRead = m_state.rate;
            }
            m_pageLine = m_written.modeLine;
        }
    }
    // A refused rate step: the settings went out, but the write is not reported as done.
    return rc != 0 ? rc : m_rateFailure;
}

void CQlacInfoLogic::NoteWrite(CQLAConConfig& element) const {
    NotePart(element, &CQLAConConfig::bRelayLoaded, m_written.relay, m_written.relayLine,
             [&] { StoreRelaySettings(element, m_writtenRelay); });
    NotePart(element, &CQLAConConfig::bSwitchLoaded, m_written.switches, m_written.switchLine,
             [&] { StoreSwitchSettings(element, m_writtenSwitch); });
}

bool CQlacInfoLogic::ReadModeAgainInStep() {
    int mode = 0;
    int rate = 0;
    if (MQ_QLAC_Opmode(&mode, 0) != 0 || MQ_QLAC_Baudrate(&rate, 0) != 0) {
        return false;
    }
    m_stepRead.line = CConfigStore::ModuleLine();
    m_stepRead.read = true;
    m_stepRead.opMode = mode;
    m_stepRead.rate = rate;
    // The page's choices stay; what it did not change is the controller's now.
    if (m_state.mode == m_partsMode) {
        m_state.mode = mode;
    }
    if (m_state.rate == m_rateAsRead) {
        m_state.rate = rate;
        m_state.rateIndex = QlacRateIndex(rate);
    }
    m_rateAsRead = rate;
    return true;
}

int CQlacInfoLogic::MergeUnreadParts(int mode, bool target, bool stale) {
    if (!target && !stale && mode == m_partsMode) {
        return 0; // the page's copies are this line's reads of the parts of this mode
    }
    QlacRelaySettings relay;
    QlacSwitchSettings switches;
    if (CQlacRelayForm::ReadRelaySettings(mode, relay) == 0 ||
        CQlacSwitchForm::ReadSwitchSettings(mode, switches) == 0) {
        return kQlacPartsReadFailed;
    }
    if (target) {
        // The page's part over what the target holds: its own unlisted alarm entries and the rest
        // stay.
        LayPagePart(relay, m_relay.Working(), mode);
        LayPagePart(switches, m_switch.Working(), mode);
    } else {
        // The page's edits over what the controller holds now; the page's copies are then this
        // line's reads with its edits.
        const QlacRelaySettings heldRelay = relay;
        const QlacSwitchSettings heldSwitches = switches;
        LayEdits(relay, m_relayAsRead, m_relay.Working());
        LayEdits(switches, m_switchAsRead, m_switch.Working());
        m_relayAsRead = heldRelay;
        m_switchAsRead = heldSwitches;
        m_partsMode = mode;
        m_pageLine = CConfigStore::ModuleLine();
    }
    m_relay.Working() = relay;
    m_switch.Working() = switches;
    return 0;
}

bool CQlacInfoLogic::RefusedWhileUnread() const {
    if (m_config == nullptr) {
        return true;
    }
    // A part that was not read would be sent as blanks (or as another controller's settings).
    if (m_config->bOpModeLoaded == 0 || m_state.modeReadFailed) {
        ShowStatusMessage(QString::asprintf(LoadString(kReadFailedText).toUtf8().constData(),
                                            static_cast<unsigned>(m_config->nDeviceID)),
                          2000);
        return true;
    }
    if (m_config->bRelayLoaded == 0 || m_state.relayReadFailed) {
        ShowStatusMessageById(kRelayReadFailedText, 2000);
        return true;
    }
    if (m_config->bSwitchLoaded == 0 || m_state.switchReadFailed) {
        ShowStatusMessageById(kSwitchReadFailedText, 2000);
        return true;
    }
    return false;
}

bool CQlacInfoLogic::ReadAgainIfStale() {
    if (m_config == nullptr || m_state.modeReadFailed || m_state.relayReadFailed ||
        m_state.switchReadFailed || !CConfigForm::CanManage()) {
        return true; // refused on its own
    }
    if (m_pageLine.serial != 0 && LinkStillOpen(m_pageLine) && m_config->bOpModeLoaded != 0 &&
        m_config->bRelayLoaded != 0 && m_config->bSwitchLoaded != 0) {
        return true; // the page's copies are this line's reads
    }
    // What the cache counts as read over the line now is what the controller holds; the rest is
    // read (all of it when the mode is, since the parts follow the mode).
    const uint32_t id = static_cast<uint32_t>(m_config->nDeviceID);
    ControllerRead read;
    read.mode = m_config->bOpModeLoaded == 0;
    read.relay = read.mode || m_config->bRelayLoaded == 0;
    read.switches = read.mode || m_config->bSwitchLoaded == 0;
    read.opMode = m_config->nOpMode;
    read.rate = m_config->nBaudRate;
    read.relaySettings = CachedRelaySettings(*m_config);
    read.switchSettings = CachedSwitchSettings(*m_config);
    read.line = CConfigStore::ModuleLine();
    if (read.mode || read.relay || read.switches) {
        m_config = ReadControllerInStep(id, read);
        if (m_config == nullptr) {
            HidePopups();
            return false;
        }
        if (read.modeRc != 0 || read.rateRc != 0 || read.relayRead == 0 || read.switchRead == 0) {
            ShowStatusMessage(
                QString::asprintf(LoadString(kReadFailedText).toUtf8().constData(), static_cast<unsigned>(id)),
                2000);
            return false;
        }
        if (read.mode) {
            CConfigStore::ReadValuesOver(read.line, *m_config, &CQLAConConfig::bOpModeLoaded, [&] {
                m_config->nOpMode = read.opMode;
                m_config->nBaudRate = read.rate;
                return 0;
            });
        }
        if (read.relay) {
            CConfigStore::ReadValuesOver(read.line, *m_config, &CQLAConConfig::bRelayLoaded, [&] {
                StoreRelaySettings(*m_config, read.relaySettings);
                return 0;
            });
        }
        if (read.switches) {
            CConfigStore::ReadValuesOver(read.line, *m_config, &CQLAConConfig::bSwitchLoaded, [&] {
                StoreSwitchSettings(*m_config, read.switchSettings);
                return 0;
            });
        }
        HidePopups(); // the reading line
    }
    // The page's edits (its copies against what it showed) over what the controller holds now.
    if (m_state.mode == m_partsMode) {
        m_state.mode = read.opMode;
    }
    if (m_state.rate == m_rateAsRead) {
        m_state.rate = read.rate;
        m_state.rateIndex = QlacRateIndex(read.rate);
    }
    QlacRelaySettings relay = read.relaySettings;
    LayEdits(relay, m_relayAsRead, m_relay.Working());
    QlacSwitchSettings switches = read.switchSettings;
    LayEdits(switches, m_switchAsRead, m_switch.Working());
    m_relay.Working() = relay;
    m_switch.Working() = switches;
    m_partsMode = read.opMode;
    m_rateAsRead = read.rate;
    m_relayAsRead = read.relaySettings;
    m_switchAsRead = read.switchSettings;
    m_pageLine = read.line;
    m_relay.SetContext(Context());
    m_switch.SetContext(Context());
    if (refreshTab) {
        refreshTab();
    }
    return true;
}

int CQlacInfoLogic::OnApply() {
    if (!ReadAgainIfStale() || RefusedWhileUnread()) {
        return 0;
    }
    return m_form.OnApply();
}

int CQlacInfoLogic::OnApplyToOthers() {
    if (!ReadAgainIfStale() || RefusedWhileUnread()) {
        return 0;
    }
    // Each controller keeps its own rate: the rate step belongs to the controller shown.
    m_rateSteps = false;
    m_toOthers = true;
    const int walked = m_form.OnApplyToOthers();
    m_toOthers = false;
    m_rateSteps = true;
    const auto& lines = m_form.Results();
    const bool allWritten = std::all_of(lines.begin(), lines.end(),
                                        [](const TargetLine& l) { return l.kind == TargetLine::Written; });
    return walked != 0 && allWritten ? 1 : 0;
}

void CQlacInfoLogic::OnReload() {
    if (m_config != nullptr) {
        m_config->bOpModeLoaded.Clear();
        m_config->bRelayLoaded.Clear();
        m_config->bSwitchLoaded.Clear();
    }
    Refresh();
}
