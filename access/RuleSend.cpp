// The device loops of both rule sends.
#include "access/RuleSend.h"

#include "access/AccessContainer.h"
#include "access/AccessList.h"
#include "access/RulePackers.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "platform/RequiredHooks.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

namespace {

constexpr int kStatusSending = 2175;
constexpr int kBusyMessage = 60189;
constexpr int kResultLine = 40204;
constexpr int kOutcomeSent = 67800;
constexpr int kOutcomeNotApplicable = 67801;
constexpr int kOutcomeNotReached = 67802;
constexpr int kOutcomeIncomplete = 67803;
constexpr int kOutcomeNotVisited = 67804;
constexpr int kOutcomeBusy = 67805;
constexpr int kOutcomeCleared = 67806;

constexpr int kHolidayClearFailed = 2111;
constexpr int kHolidaySendFailed = 2108;
constexpr int kScheduleClearFailed = 2110;
constexpr int kScheduleSendFailed = 2107;
constexpr int kGroupClearFailed = 2112;
constexpr int kGroupSendFailed = 2109;

constexpr int kDisableSeconds = 30;

QString FormatId(int stringId, uint32_t deviceId) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), deviceId);
}

QString CodeText(int code, bool modulePath) {
    const bool connected = theApp.m_bConnected != 0;
    return LoadString(modulePath ? GetMQErrorStringId(code, connected) : GetTQErrorStringId(code, connected));
}

QString WithArgument(int stringId, const QString& argument) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), argument.toUtf8().constData());
}

// A terminal call that failed on its link (sending, receiving, or a broken answer): the rest of the
// answer may still be on its way, so the link is of no use for another try.
bool LinkFailed(int code) {
    return (code <= TQ_ERR_SEND && code >= TQ_ERR_RECEIVE_TIMEOUT) || code == TQ_ERR_BAD_PACKET ||
           code == TQ_ERR_CHECKSUM;
}

} // namespace

CRuleSendHooks& RuleSendHooks() {
    static CRuleSendHooks hooks;
    return hooks;
}

// ---- shared bookkeeping ----------------------------------------------------------------------------

QString CRuleSendBase::ResultText() const {
    // The line text carries its own line end, which the join below gives instead.
    QString lineFormat = LoadString(kResultLine);
    while (lineFormat.endsWith(QLatin1Char('\n')) || lineFormat.endsWith(QLatin1Char('\r'))) {
        lineFormat.chop(1);
    }
    QStringList lines;
    for (const RuleSendLine& line : m_lines) {
        QString outcome;
        switch (line.outcome) {
        case RuleSendOutcome::Sent:
            outcome = LoadString(kOutcomeSent);
            break;
        case RuleSendOutcome::NotApplicable:
            outcome = LoadString(kOutcomeNotApplicable);
            break;
        case RuleSendOutcome::NotReached:
            outcome = WithArgument(kOutcomeNotReached, line.detail);
            break;
        case RuleSendOutcome::TableIncomplete:
            outcome = WithArgument(kOutcomeIncomplete, line.detail);
            break;
        case RuleSendOutcome::Cleared:
            outcome = WithArgument(kOutcomeCleared, line.detail);
            break;
        case RuleSendOutcome::Busy:
            outcome = LoadString(kOutcomeBusy);
            break;
        case RuleSendOutcome::NotVisited:
            outcome = LoadString(kOutcomeNotVisited);
            break;
        }
        lines.append(
            QString::asprintf(lineFormat.toUtf8().constData(), line.deviceId, outcome.toUtf8().constData()));
    }
    return lines.join(QLatin1Char('\n'));
}

int CRuleSendBase::ReportFailure(int messageId, int& code, bool modulePath) {
    for (;;) {
        const QString text = FormatId(messageId, theApp.m_Connection.nDeviceID) + QStringLiteral("\r\n") +
                             CodeText(code, modulePath);
        const int answer = AskOutsideSession(
            m_session, [&] { return AfxMessageBox(text, MB_ICONERROR | MB_ABORTRETRYIGNORE); });
        if (answer != IDRETRY || modulePath || !LinkFailed(code)) {
            return answer;
        }
        // The retry goes over a fresh link, in the new session.
        theApp.DropDeviceLink(m_device);
        const int connected = theApp.ConnectDevice(m_device);
        if (connected == kConnectOk) {
            return IDRETRY;
        }
        code = connected;
    }
}

int CRuleSendBase::ConnectInSession(CDeviceRecord* device) {
    m_session.reset(); // the previous device's, so that this one is the outermost
    m_session = std::make_unique<CDeviceSession>();
    m_device = device;
    const int connected = theApp.ConnectDevice(device);
    if (connected == kConnectReaderBusy) {
        AskOutsideSession(m_session, [] { return AfxMessageBox(kBusyMessage); });
    }
    return connected;
}

void CRuleSendBase::NoteIgnored(int messageId, int code, bool modulePath) {
    m_ignored.append(FormatId(messageId, theApp.m_Connection.nDeviceID) + QStringLiteral(" - ") +
                     CodeText(code, modulePath));
}

void CRuleSendBase::NoteAborted(int messageId, int code, bool modulePath) {
    m_aborted = FormatId(messageId, theApp.m_Connection.nDeviceID) + QStringLiteral(" - ") +
                CodeText(code, modulePath);
}

QString CRuleSendBase::AbortedDetail() const {
    QStringList parts = m_ignored;
    if (!m_aborted.isEmpty()) {
        parts.append(m_aborted);
    }
    parts.append(LoadString(kOutcomeNotVisited));
    return parts.join(QStringLiteral("; "));
}

void CRuleSendBase::AddLine(uint32_t deviceId, RuleSendOutcome outcome, QString detail) {
    m_lines.push_back(RuleSendLine{deviceId, outcome, std::move(detail)});
}

void CRuleSendBase::MarkRestNotVisited(int position) {
    for (int p = position; p < g_DeviceMap.GetCount(); ++p) {
        if (const CDeviceRecord* device = g_DeviceMap.GetAt(p)) {
            AddLine(device->nDeviceID, RuleSendOutcome::NotVisited);
        }
    }
}

QString CRuleSendBase::ConnectErrorText(const CDeviceRecord& device, int result) {
    const bool module = device.nProtocol == kFamilyModuleReader || device.nProtocol == kFamilyQLACon;
    return CodeText(result, module);
}

int CRuleSendBase::Finish(bool stopped) {
    // The result dialog waits outside any device session.
    m_session.reset();
    m_device = nullptr;
    bool complete = !stopped;
    for (const RuleSendLine& line : m_lines) {
        if (line.outcome != RuleSendOutcome::Sent && line.outcome != RuleSendOutcome::NotApplicable) {
            complete = false;
        }
    }
    if (complete) {
        g_AccessRulesUnsent = 0;
    }
    HidePopups();
    CallRequiredHook("RuleSendHooks.showTransferResult", RuleSendHooks().showTransferResult, ResultText());
    return complete ? 1 : 3;
}

// ---- classic model ---------------------------------------------------------------------------------

int CAccessRuleSend::CallOnTerminal(const std::function<int()>& call) {
    const int disabled = theApp.EnableDevice(0, kDisableSeconds);
    return disabled != 0 ? disabled : call();
}

int CAccessRuleSend::RunStep(bool terminal, int clearMessage, const std::function<int()>& clear,
                             int addMessage, const std::vector<std::function<int()>>& adds) {
    auto attempt = [&](int message, const std::function<int()>& call) {
        for (;;) {
            int code = terminal ? CallOnTerminal(call) : call();
            if (code == 0) {
                return 0;
            }
            switch (ReportFailure(message, code, !terminal)) {
            case IDABORT:
                NoteAborted(message, code, !terminal);
                HidePopups();
                if (terminal) {
                    theApp.EnableDevice(1, kDisableSeconds);
                }
                return 3;
            case IDRETRY:
                continue;
            default:
                NoteIgnored(message, code, !terminal);
                return 0;
            }
        }
    };
    if (attempt(clearMessage, clear) == 3) {
        return 3;
    }
    for (const auto& add : adds) {
        if (attempt(addMessage, add) == 3) {
            return 3;
        }
    }
    return 0;
}

namespace {

// The holiday groups, the time zones below 253 and the access groups of the device, in map order.
std::vector<const CHolidayGroupData*> ClassicHolidayGroups() {
    std::vector<const CHolidayGroupData*> groups;
    g_HolidayGroupMap.ForEach([&](int, const CHolidayGroupData& group) { groups.push_back(&group); });
    return groups;
}
std::vector<const CTimeZoneData*> ClassicTimeZones() {
    std::vector<const CTimeZoneData*> zones;
    g_TimeZoneMap.ForEach([&](int, const CTimeZoneData& zone) {
        if (zone.nIndex <= kHighestSentRuleIndex) {
            zones.push_back(&zone);
        }
    });
    return zones;
}
std::vector<const CAccessGroupData*> ClassicGroupsFor(uint32_t deviceId) {
    std::vector<const CAccessGroupData*> groups;
    g_AccessGroupMap.ForEach([&](int, const CAccessGroupData& group) {
        if (IsGroupForDevice(group, deviceId)) {
            groups.push_back(&group);
        }
    });
    return groups;
}

} // namespace

int CAccessRuleSend::SendHolidaysMQ() {
    std::vector<std::function<int()>> adds;
    for (const CHolidayGroupData* group : ClassicHolidayGroups()) {
        adds.emplace_back([group] {
            const MQHolidayRecord record = PackMQHoliday(*group);
            return MQ_AddHoliday(reinterpret_cast<const MQHoliday*>(&record));
        });
    }
    return RunStep(
        false, kHolidayClearFailed, [] { return MQ_DeleteAllHoliday(); }, kHolidaySendFailed, adds);
}

int CAccessRuleSend::SendTimeSchedulesMQ() {
    std::vector<std::function<int()>> adds;
    for (const CTimeZoneData* zone : ClassicTimeZones()) {
        adds.emplace_back([zone] {
            const MQTimeScheduleRecord record = PackMQTimeSchedule(*zone);
            return MQ_AddTimeSchedule(reinterpret_cast<const MQTimeSchedule*>(&record));
        });
    }
    return RunStep(
        false, kScheduleClearFailed, [] { return MQ_DeleteAllTimeSchedule(); }, kScheduleSendFailed, adds);
}

int CAccessRuleSend::SendAccessGroupsMQ() {
    std::vector<std::function<int()>> adds;
    for (const CAccessGroupData* group : ClassicGroupsFor(theApp.m_Connection.nDeviceID)) {
        adds.emplace_back([group] {
            const MQAccessGroupRecord record = PackMQAccessGroup(*group);
            return MQ_AddAccessGroup(reinterpret_cast<const MQAccessGroup*>(&record));
        });
    }
    return RunStep(
        false, kGroupClearFailed, [] { return MQ_DeleteAllAccessGroup(); }, kGroupSendFailed, adds);
}

int CAccessRuleSend::SendHolidaysTQ() {
    std::vector<std::function<int()>> adds;
    for (const CHolidayGroupData* group : ClassicHolidayGroups()) {
        adds.emplace_back([group] {
            const TQHolidayRecord record = PackTQHoliday(*group);
            return TQ_AddHoliday(theApp.m_hSdk, reinterpret_cast<const TQHoliday*>(&record));
        });
    }
    return RunStep(
        true, kHolidayClearFailed, [] { return TQ_DeleteAllHoliday(theApp.m_hSdk); }, kHolidaySendFailed,
        adds);
}

int CAccessRuleSend::SendTimeSchedulesTQ() {
    std::vector<std::function<int()>> adds;
    for (const CTimeZoneData* zone : ClassicTimeZones()) {
        adds.emplace_back([zone] {
            const TQTimeScheduleRecord record = PackTQTimeSchedule(*zone);
            return TQ_AddTimeSchedule(theApp.m_hSdk, reinterpret_cast<const TQTimeSchedule*>(&record));
        });
    }
    return RunStep(
        true, kScheduleClearFailed, [] { return TQ_DeleteAllTimeSchedule(theApp.m_hSdk); },
        kScheduleSendFailed, adds);
}

int CAccessRuleSend::SendAccessGroupsTQ() {
    std::vector<std::function<int()>> adds;
    for (const CAccessGroupData* group : ClassicGroupsFor(theApp.m_Connection.nDeviceID)) {
        adds.emplace_back([group] {
            const TQAccessGroupRecord record = PackTQAccessGroup(*group);
            return TQ_AddAccessGroup(theApp.m_hSdk, reinterpret_cast<const TQAccessGroup*>(&record));
        });
    }
    return RunStep(
        true, kGroupClearFailed, [] { return TQ_DeleteAllAccessGroup(theApp.m_hSdk); }, kGroupSendFailed,
        adds);
}

int CAccessRuleSend::SendToDevices() {
    m_lines.clear();
    const int count = g_DeviceMap.GetCount();
    for (int p = 0; p < count; ++p) {
        m_session.reset(); // the previous device's
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (device == nullptr) {
            continue;
        }
        const uint32_t id = device->nDeviceID;
        // The progress pop-up, with the busy cursor, counts the devices of the send.
        ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
        // Only module readers and terminals take classic rules; any other device is neither
        // connected nor counted against the send.
        const bool module = device->nProtocol == kFamilyModuleReader;
        if (!module && device->nProtocol != kFamilyTalonis) {
            AddLine(id, RuleSendOutcome::NotApplicable);
            continue;
        }
        const int connected = ConnectInSession(device);
        if (connected == kConnectReaderBusy) {
            AddLine(id, RuleSendOutcome::Busy);
            MarkRestNotVisited(p + 1);
            return Finish(true);
        }
        if (connected != kConnectOk) {
            AddLine(id, RuleSendOutcome::NotReached, ConnectErrorText(*device, connected));
            continue;
        }
        m_ignored.clear();
        m_aborted.clear();
        bool stopped = false;
        if (module) {
            stopped = SendHolidaysMQ() == 3 || SendTimeSchedulesMQ() == 3 || SendAccessGroupsMQ() == 3;
        } else {
            stopped = SendHolidaysTQ() == 3 || SendTimeSchedulesTQ() == 3 || SendAccessGroupsTQ() == 3;
            if (!stopped) {
                theApp.EnableDevice(1, kDisableSeconds);
            }
        }
        if (stopped) {
            // The step closed the pop-up and enabled the terminal again.
            AddLine(id, RuleSendOutcome::TableIncomplete, AbortedDetail());
            MarkRestNotVisited(p + 1);
            return Finish(true);
        }
        if (m_ignored.isEmpty()) {
            AddLine(id, RuleSendOutcome::Sent);
        } else {
            AddLine(id, RuleSendOutcome::TableIncomplete, m_ignored.join(QStringLiteral("; ")));
        }
    }
    return Finish(false);
}

// ---- extended model --------------------------------------------------------------------------------

int CAccessRuleSendEx::RunTable(int message, bool holidaysAnyway, const std::function<int()>& call) {
    for (;;) {
        const int disabled = theApp.EnableDevice(0, kDisableSeconds);
        int code = (disabled != 0 && !holidaysAnyway) ? disabled : call();
        if (code == 0) {
            return 0;
        }
        switch (ReportFailure(message, code, false)) {
        case IDABORT:
            NoteAborted(message, code, false);
            theApp.EnableDevice(1, kDisableSeconds);
            HidePopups();
            return 3;
        case IDRETRY:
            continue;
        default:
            NoteIgnored(message, code, false);
            return 0;
        }
    }
}

int CAccessRuleSendEx::SendHolidaysEx() {
    std::vector<TQHolidayExRecord> table;
    g_HolidayGroupMapEx.ForEach(
        [&](int, const CHolidayGroupDataEx& group) { table.push_back(PackTQHolidayEx(group)); });
    return RunTable(kHolidaySendFailed, true, [&] {
        return TQ_SetAllHolidayEx(theApp.m_hSdk, static_cast<int>(table.size()),
                                  reinterpret_cast<const TQHolidayEx*>(table.data()));
    });
}

int CAccessRuleSendEx::SendTimeSchedulesEx() {
    std::vector<TQTimeScheduleExRecord> table;
    g_TimeZoneMapEx.ForEach([&](int, CTimeZoneDataEx& zone) {
        if (zone.nIndex <= kHighestSentRuleIndex) {
            table.push_back(PackTQTimeScheduleEx(zone));
        }
    });
    return RunTable(kScheduleSendFailed, false, [&] {
        return TQ_SetAllTimeScheduleEx(theApp.m_hSdk, static_cast<int>(table.size()),
                                       reinterpret_cast<const TQTimeScheduleEx*>(table.data()));
    });
}

int CAccessRuleSendEx::SendAccessGroupsEx() {
    std::vector<TQAccessGroupExRecord> table;
    g_AccessGroupMapEx.ForEach([&](int, const CAccessGroupDataEx& group) {
        if (group.nIndex <= kHighestSentRuleIndex) {
            table.push_back(PackTQAccessGroupEx(group));
        }
    });
    return RunTable(kGroupSendFailed, false, [&] {
        return TQ_SetAllAccessGroupEx(theApp.m_hSdk, static_cast<int>(table.size()),
                                      reinterpret_cast<const TQAccessGroupEx*>(table.data()));
    });
}

int CAccessRuleSendEx::SendToDevices() {
    m_lines.clear();
    const int count = g_DeviceMap.GetCount();
    for (int p = 0; p < count; ++p) {
        m_session.reset(); // the previous device's
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (device == nullptr) {
            continue;
        }
        const uint32_t id = device->nDeviceID;
        // The progress pop-up, with the busy cursor, counts the devices of the send.
        ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
        // Terminals (types 7-9) and Quillet Plus readers (16, 17) take the extended tables; any other
        // device is neither connected nor counted against the send.
        const int type = device->nDeviceType;
        const bool terminal = type >= 7 && type <= 9;
        if (device->nProtocol == kFamilyQLACon || (!terminal && type != 16 && type != 17)) {
            AddLine(id, RuleSendOutcome::NotApplicable);
            continue;
        }
        const int connected = ConnectInSession(device);
        if (connected == kConnectReaderBusy) {
            AddLine(id, RuleSendOutcome::Busy);
            MarkRestNotVisited(p + 1);
            return Finish(true);
        }
        if (connected != kConnectOk) {
            AddLine(id, RuleSendOutcome::NotReached, ConnectErrorText(*device, connected));
            continue;
        }
        if (terminal) {
            const std::pair<int, int (*)(int)> clears[] = {{kHolidayClearFailed, TQ_DeleteAllHoliday},
                                                           {kScheduleClearFailed, TQ_DeleteAllTimeSchedule},
                                                           {kGroupClearFailed, TQ_DeleteAllAccessGroup}};
            for (const auto& [message, clear] : clears) {
                const int code = clear(theApp.m_hSdk);
                if (code != 0) {
                    HidePopups();
                    theApp.EnableDevice(1, kDisableSeconds);
                    AddLine(id, RuleSendOutcome::Cleared,
                            FormatId(message, id) + QStringLiteral(" - ") + CodeText(code, false));
                    MarkRestNotVisited(p + 1);
                    return Finish(true);
                }
            }
        }
        m_ignored.clear();
        m_aborted.clear();
        if (SendHolidaysEx() == 3 || SendTimeSchedulesEx() == 3 || SendAccessGroupsEx() == 3) {
            AddLine(id, RuleSendOutcome::TableIncomplete, AbortedDetail());
            MarkRestNotVisited(p + 1);
            return Finish(true);
        }
        theApp.EnableDevice(1, kDisableSeconds);
        if (m_ignored.isEmpty()) {
            AddLine(id, RuleSendOutcome::Sent);
        } else {
            AddLine(id, RuleSendOutcome::TableIncomplete, m_ignored.join(QStringLiteral("; ")));
        }
    }
    return Finish(false);
}

void InstallRuleSends() {
    AccessFrameHooks().sendRules = [](bool extended) {
        if (extended) {
            CAccessRuleSendEx send;
            return send.SendToDevices();
        }
        CAccessRuleSend send;
        return send.SendToDevices();
    };
}
