// The device loops of both rule sends.
#include "access/RuleSend.h"

#include "access/AccessContainer.h"
#include "access/AccessList.h"
#include "access/RulePackers.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/SilentDevices.h"
#include "core/app/WalkCancel.h"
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
constexpr int kWalkCancelledCount = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"
constexpr int kRuleSendCommand = 72102;    // "출입 규칙 전송"

// The clear messages go with the delete-all calls, the send messages with one added record or, in
// the extended model, one whole table. FormatId fills the device ID into them.
constexpr int kHolidayClearFailed = 2111;
constexpr int kHolidaySendFailed = 2108;
constexpr int kScheduleClearFailed = 2110;
constexpr int kScheduleSendFailed = 2107;
constexpr int kGroupClearFailed = 2112;
constexpr int kGroupSendFailed = 2109;

constexpr int kDisableSeconds = 30;

// The loaded string is itself the printf format, so it must hold one conversion that fits a 32-bit
// ID and no other. A changed or translated text has to keep that placeholder.
QString FormatId(int stringId, uint32_t deviceId) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), deviceId);
}

// The text of a device's code; `connected`: whether its link was still up after the step.
QString CodeText(int code, bool modulePath, bool connected) {
    return LoadString(modulePath ? GetMQErrorStringId(code, connected) : GetTQErrorStringId(code, connected));
}

// The string needs one %s. The argument goes in as UTF-8 because asprintf reads %s as UTF-8, and
// as it is not the format, percent signs inside a failure text do no harm.
QString WithArgument(int stringId, const QString& argument) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), argument.toUtf8().constData());
}

// A terminal call that failed on its link (sending, receiving, or a broken answer): the rest of the
// answer may still be on its way, so the link is of no use for another try.
bool LinkFailed(int code) {
    // The first test is a range running downwards from TQ_ERR_SEND to TQ_ERR_RECEIVE_TIMEOUT, so
    // it depends on the numeric order of those constants. Any other code outside the two named
    // ones counts as an answer from the device, and a retry keeps the link.
    return (code <= TQ_ERR_SEND && code >= TQ_ERR_RECEIVE_TIMEOUT) || code == TQ_ERR_BAD_PACKET ||
           code == TQ_ERR_CHECKSUM;
}

} // namespace

// The one instance is built on the first call and returned by reference, so a hook set through it
// is the one Finish later uses.
CRuleSendHooks& RuleSendHooks() {
    static CRuleSendHooks hooks;
    return hooks;
}

// ---- shared bookkeeping ----------------------------------------------------------------------------

CRuleSendBase::CRuleSendBase() : m_silent(std::make_unique<CSilentDeviceLoop>(std::vector<uint32_t>{})) {}

// The destructor is defined here because the header only forward-declares CSilentDeviceLoop, and
// the unique_ptr needs the complete type to delete it.
CRuleSendBase::~CRuleSendBase() = default;

// Builds one text line per entry of m_lines, in the order the entries were added, and appends the
// count line when the send was cancelled.
QString CRuleSendBase::ResultText() const {
    // The line text carries its own line end, which the join below gives instead.
    QString lineFormat = LoadString(kResultLine);
    // Takes off one character per pass, so a text ending in "\r\n" needs two passes. Left in
    // place, it would give an empty line between devices after the join.
    while (lineFormat.endsWith(QLatin1Char('\n')) || lineFormat.endsWith(QLatin1Char('\r'))) {
        lineFormat.chop(1);
    }
    QStringList lines;
    for (const RuleSendLine& line : m_lines) {
        QString outcome;
        // There is no default case: a new RuleSendOutcome value needs its own case here, or its
        // line is shown with an empty outcome.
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
        // The format takes the device ID first and the outcome text second; the resource string
        // must keep that order.
        lines.append(
            QString::asprintf(lineFormat.toUtf8().constData(), line.deviceId, outcome.toUtf8().constData()));
    }
    // A device counts as visited whatever came of it, unreachable ones included. With two Sent,
    // one NotReached and two NotVisited lines, the text reports 3 visited of 5 and 2 complete.
    if (m_cancelled) {
        int visited = 0;
        int sent = 0;
        for (const RuleSendLine& line : m_lines) {
            visited += line.outcome != RuleSendOutcome::NotVisited ? 1 : 0;
            sent += line.outcome == RuleSendOutcome::Sent ? 1 : 0;
        }
        // The order of the list is the order of the placeholders: command, visited, total,
        // complete. The total is the number of lines, so empty map positions are not counted.
        lines.append(FillInOrder(LoadString(kWalkCancelledCount),
                                 {LoadString(kRuleSendCommand), QString::number(visited),
                                  QString::number(static_cast<int>(m_lines.size())), QString::number(sent)}));
    }
    return lines.join(QLatin1Char('\n'));
}

// The loops call this before the device at `position` has a line, so that device is marked too.
// With six devices and a cancel seen at position 4, positions 4 and 5 become NotVisited.
bool CRuleSendBase::StopIfCancelled(bool cancelled, int position) {
    if (!cancelled) {
        return false;
    }
    m_cancelled = true;
    MarkRestNotVisited(position);
    return true;
}

// `code` is both input and output: when a reconnect fails it is replaced by the connection's code,
// and the caller's note for the device's line then shows what the last box showed.
int CRuleSendBase::ReportFailure(int messageId, int& code, bool modulePath) {
    for (;;) {
        const QString text = FormatId(messageId, m_device->nDeviceID) + QStringLiteral("\r\n") +
                             CodeText(code, modulePath, m_bConnectedAfterStep);
        const int answer = AfxMessageBox(text, MB_ICONERROR | MB_ABORTRETRYIGNORE);
        // Abort and Ignore leave here. So does Retry for a module reader, or for a terminal whose
        // failure was not on the link: the call is simply made again on the link that exists.
        if (answer != IDRETRY || modulePath || !LinkFailed(code)) {
            return answer;
        }
        // The retry goes over a fresh link.
        CDeviceRecord* device = m_device;
        // The old link is dropped before connecting, since the rest of a broken answer could
        // otherwise be read as the answer to the repeated call.
        RunDeviceStep([device] { theApp.DropDeviceLink(device); });
        const int connected = ConnectDeviceInStep(device);
        if (connected == kConnectOk) {
            return IDRETRY;
        }
        // The box comes up again with the same step message but the connection's code. There is no
        // link now, so the flag that picks the error text is set to false.
        code = connected;
        m_bConnectedAfterStep = false;
    }
}

// m_device is set before the connect because the failure texts and the reconnect in ReportFailure
// read it. It stays set until the next device or Finish.
int CRuleSendBase::ConnectInStep(CDeviceRecord* device) {
    m_device = device;
    const int connected = ConnectDeviceInStep(device);
    if (connected == kConnectReaderBusy) {
        AfxMessageBox(kBusyMessage);
    }
    return connected;
}

// `next` is the first call not yet settled. With five calls where the call at 2 fails, the first
// step makes 0 to 2; Retry starts the next step at 2, Ignore at 3. A result of 0 also covers
// ignored failures, so callers must look at m_ignored as well.
int CRuleSendBase::RunCalls(const std::vector<TableCall>& calls, bool modulePath, bool enableAfter) {
    size_t next = 0;
    for (;;) {
        // This is reached with nothing left when the list is empty or its last call was ignored.
        // With enableAfter one more step still has to run, or the terminal would stay disabled.
        if (next == calls.size() && !enableAfter) {
            return 0;
        }
        // The calls from `next` on, up to the first that fails: its position and code.
        const auto [failed, firstCode] = RunDeviceStepFor([&] {
            for (size_t p = next; p < calls.size(); ++p) {
                if (const int code = calls[p].call(); code != 0) {
                    // The link state is read inside the step, because once the step ends another
                    // user of the device may change it while the box is waiting.
                    m_bConnectedAfterStep = theApp.m_bConnected != 0;
                    return std::pair<size_t, int>(p, code);
                }
            }
            // Reached only when no call from `next` on has failed, so a step that ends in a
            // failure leaves the terminal disabled while the box is open.
            if (enableAfter) {
                theApp.EnableDevice(1, kDisableSeconds);
            }
            // The position past the last call stands for "nothing failed"; the test after the step
            // relies on it.
            return std::pair<size_t, int>(calls.size(), 0);
        });
        if (failed == calls.size()) {
            return 0;
        }
        const int message = calls[failed].message;
        // A copy that ReportFailure may overwrite with a reconnect's code; the notes below then
        // record that newer code.
        int code = firstCode;
        switch (ReportFailure(message, code, modulePath)) {
        case IDABORT:
            NoteAborted(message, code, modulePath);
            AfterAbort(modulePath);
            return 3;
        case IDRETRY:
            // The calls before the failed one were taken and are not repeated: a retried add does
            // not clear its table again.
            next = failed;
            break;
        default:
            NoteIgnored(message, code, modulePath);
            next = failed + 1;
            break;
        }
    }
}

// Needs a step of its own because it is called from the window's thread between steps. It
// addresses the app's current device, so it must run while that device's CStepDevice is open.
void CRuleSendBase::EnableInStep() {
    RunDeviceStep([] { theApp.EnableDevice(1, kDisableSeconds); });
}

// The text is built at once, since the link flag it depends on is overwritten by the next failure.
void CRuleSendBase::NoteIgnored(int messageId, int code, bool modulePath) {
    m_ignored.append(FormatId(messageId, m_device->nDeviceID) + QStringLiteral(" - ") +
                     CodeText(code, modulePath, m_bConnectedAfterStep));
}

void CRuleSendBase::NoteAborted(int messageId, int code, bool modulePath) {
    m_aborted = FormatId(messageId, m_device->nDeviceID) + QStringLiteral(" - ") +
                CodeText(code, modulePath, m_bConnectedAfterStep);
}

// Joins the ignored failures, then the aborted one, then the "not visited" text for what was left
// undone. Ignored A and aborted B give "A; B; " followed by that text.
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

// A position past the end adds nothing, so callers can pass p + 1 after the last device. Empty map
// positions get no line, as in the device loops.
void CRuleSendBase::MarkRestNotVisited(int position) {
    for (int p = position; p < g_DeviceMap.GetCount(); ++p) {
        if (const CDeviceRecord* device = g_DeviceMap.GetAt(p)) {
            AddLine(device->nDeviceID, RuleSendOutcome::NotVisited);
        }
    }
}

// The protocol family picks which of the two error tables the code is looked up in. The link
// counts as down because this is used for connections that failed.
QString CRuleSendBase::ConnectErrorText(const CDeviceRecord& device, int result) {
    const bool module = device.nProtocol == kFamilyModuleReader || device.nProtocol == kFamilyQLACon;
    return CodeText(result, module, false);
}

// `sent` must be the same test the device loop uses, so that the IDs here match the devices it
// goes on to connect. The new object also replaces what an earlier send had learned.
void CRuleSendBase::StartSilentLoop(const std::function<bool(const CDeviceRecord&)>& sent) {
    std::vector<uint32_t> ids;
    for (int p = 0; p < g_DeviceMap.GetCount(); ++p) {
        if (const CDeviceRecord* device = g_DeviceMap.GetAt(p); device != nullptr && sent(*device)) {
            ids.push_back(device->nDeviceID);
        }
    }
    m_silent = std::make_unique<CSilentDeviceLoop>(std::move(ids));
}

// Must come before the device's own connect. False means nothing was settled about the device, and
// the loop connects it as usual; true means its line has been added.
bool CRuleSendBase::NoteIfSilent(const CDeviceRecord& device, int position) {
    // While the rest are asked, the progress names the device waited for, as its own connect would.
    const int count = g_DeviceMap.GetCount();
    // The callback is given only an ID, so it looks for the map position from the current device
    // onwards. An ID found at position 12 of 20 shows 60 percent.
    const std::optional<int> silent = m_silent->Silent(device.nDeviceID, [position, count](uint32_t id) {
        int p = position;
        while (p < count && g_DeviceMap.GetAt(p) != nullptr && g_DeviceMap.GetAt(p)->nDeviceID != id) {
            ++p;
        }
        ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
    });
    if (!silent) {
        return false;
    }
    AddLine(device.nDeviceID, RuleSendOutcome::NotReached, ConnectErrorText(device, *silent));
    return true;
}

// Successes and failures are both passed on; the failures are what can lead to the later devices
// being asked together.
void CRuleSendBase::NoteConnected(const CDeviceRecord& device, int result) {
    m_silent->Connected(device.nDeviceID, result);
}

// The send is complete when it was not stopped and its lines are all Sent or NotApplicable. One
// ignored failure or unreachable device is enough for 3, while a send with no lines that ran to
// its end gives 1.
int CRuleSendBase::Finish(bool stopped) {
    m_device = nullptr;
    bool complete = !stopped;
    for (const RuleSendLine& line : m_lines) {
        if (line.outcome != RuleSendOutcome::Sent && line.outcome != RuleSendOutcome::NotApplicable) {
            complete = false;
        }
    }
    if (complete) {
        // The flag is left alone after an incomplete send, so the rules still count as unsent.
        g_AccessRulesUnsent = 0;
    }
    HidePopups();
    CallRequiredHook("RuleSendHooks.showTransferResult", RuleSendHooks().showTransferResult, ResultText());
    return complete ? 1 : 3;
}

// ---- classic model ---------------------------------------------------------------------------------

namespace {

// The holiday groups, the time zones below 253 and the access groups of the device, in map order.
std::vector<const CHolidayGroupData*> ClassicHolidayGroups() {
    std::vector<const CHolidayGroupData*> groups;
    g_HolidayGroupMap.ForEach([&](int, const CHolidayGroupData& group) { groups.push_back(&group); });
    return groups;
}
// The pointers lead into the rule map and hold only while it is unchanged. Calls packs the records
// straight away and does not keep them.
std::vector<const CTimeZoneData*> ClassicTimeZones() {
    std::vector<const CTimeZoneData*> zones;
    g_TimeZoneMap.ForEach([&](int, const CTimeZoneData& zone) {
        if (zone.nIndex <= kHighestSentRuleIndex) {
            zones.push_back(&zone);
        }
    });
    return zones;
}
// Access groups are chosen per device, whereas the holiday groups and time zones are the same for
// each device.
std::vector<const CAccessGroupData*> ClassicGroupsFor(uint32_t deviceId) {
    std::vector<const CAccessGroupData*> groups;
    g_AccessGroupMap.ForEach([&](int, const CAccessGroupData& group) {
        if (IsGroupForDevice(group, deviceId)) {
            groups.push_back(&group);
        }
    });
    return groups;
}

// A terminal is disabled before each call; a refused disable is the call's failure.
std::function<int()> AfterDisable(std::function<int()> call) {
    // The disable and the call run back to back in the same step. As the pair is one call to
    // RunCalls, a Retry disables the terminal again, which matters after a reconnect. A refused
    // disable is reported under the call's own message.
    return [call = std::move(call)] {
        const int disabled = theApp.EnableDevice(0, kDisableSeconds);
        return disabled != 0 ? disabled : call();
    };
}

} // namespace

// Builds the list without touching the device; RunCalls makes the calls later. Two holiday groups,
// three time zones and one access group give three clears and six adds, nine calls. Each clear
// must stay ahead of its adds, or it would delete the records just sent.
std::vector<CRuleSendBase::TableCall> CAccessRuleSend::Calls(uint32_t deviceId, bool terminal) const {
    std::vector<TableCall> calls;
    // The records are packed here, on the window's thread, from the rule maps.
    const auto add = [&](int message, std::function<int()> call) {
        calls.push_back({message, terminal ? AfterDisable(std::move(call)) : std::move(call)});
    };
    if (terminal) {
        // The SDK handle is read when the call runs, not when the list is built, so a Retry after
        // a reconnect uses the handle current at that time.
        add(kHolidayClearFailed, [] { return TQ_DeleteAllHoliday(theApp.m_hSdk); });
        for (const CHolidayGroupData* group : ClassicHolidayGroups()) {
            // The packed record is held by value in the call, so it outlives this function, can be
            // sent again on Retry, and spares the device step from reading the rule maps.
            add(kHolidaySendFailed, [record = PackTQHoliday(*group)] {
                return TQ_AddHoliday(theApp.m_hSdk, reinterpret_cast<const TQHoliday*>(&record));
            });
        }
        add(kScheduleClearFailed, [] { return TQ_DeleteAllTimeSchedule(theApp.m_hSdk); });
        for (const CTimeZoneData* zone : ClassicTimeZones()) {
            add(kScheduleSendFailed, [record = PackTQTimeSchedule(*zone)] {
                return TQ_AddTimeSchedule(theApp.m_hSdk, reinterpret_cast<const TQTimeSchedule*>(&record));
            });
        }
        add(kGroupClearFailed, [] { return TQ_DeleteAllAccessGroup(theApp.m_hSdk); });
        for (const CAccessGroupData* group : ClassicGroupsFor(deviceId)) {
            add(kGroupSendFailed, [record = PackTQAccessGroup(*group)] {
                return TQ_AddAccessGroup(theApp.m_hSdk, reinterpret_cast<const TQAccessGroup*>(&record));
            });
        }
        return calls;
    }
    // Module readers get the same order of tables through the MQ calls, which take no handle.
    // `add` leaves these calls unwrapped, so there is no disable before them.
    add(kHolidayClearFailed, [] { return MQ_DeleteAllHoliday(); });
    for (const CHolidayGroupData* group : ClassicHolidayGroups()) {
        add(kHolidaySendFailed, [record = PackMQHoliday(*group)] {
            return MQ_AddHoliday(reinterpret_cast<const MQHoliday*>(&record));
        });
    }
    add(kScheduleClearFailed, [] { return MQ_DeleteAllTimeSchedule(); });
    for (const CTimeZoneData* zone : ClassicTimeZones()) {
        add(kScheduleSendFailed, [record = PackMQTimeSchedule(*zone)] {
            return MQ_AddTimeSchedule(reinterpret_cast<const MQTimeSchedule*>(&record));
        });
    }
    add(kGroupClearFailed, [] { return MQ_DeleteAllAccessGroup(); });
    for (const CAccessGroupData* group : ClassicGroupsFor(deviceId)) {
        add(kGroupSendFailed, [record = PackMQAccessGroup(*group)] {
            return MQ_AddAccessGroup(reinterpret_cast<const MQAccessGroup*>(&record));
        });
    }
    return calls;
}

// Module readers were not disabled by their calls, so only a terminal needs the enable.
void CAccessRuleSend::AfterAbort(bool modulePath) {
    HidePopups();
    if (!modulePath) {
        EnableInStep();
    }
}

namespace {

// Only module readers and terminals take classic rules.
bool TakesClassicRules(const CDeviceRecord& device) {
    return device.nProtocol == kFamilyModuleReader || device.nProtocol == kFamilyTalonis;
}

} // namespace

// Each device passes the same stages: cancel check, model check, silent check, connect, table
// calls, result line. An unreachable device is skipped, but a busy one or an Abort ends the whole
// send. Returns what Finish gives.
int CAccessRuleSend::SendToDevices() {
    m_lines.clear();
    const CCancellableWalk cancellable; // the progress pop-up's cancel
    StartSilentLoop(TakesClassicRules);
    const int count = g_DeviceMap.GetCount();
    for (int p = 0; p < count; ++p) {
        if (StopIfCancelled(cancellable.Cancelled(), p)) {
            return Finish(true);
        }
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (device == nullptr) {
            continue;
        }
        const uint32_t id = device->nDeviceID;
        // Any device that takes no classic rules is neither connected nor counted against the send.
        if (!TakesClassicRules(*device)) {
            // The percentage counts the devices before this one: the third of eight shows 2 * 100
            // / 8 = 25. The loop body does not run with a count of zero, so the division is
            // defined.
            ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
            AddLine(id, RuleSendOutcome::NotApplicable);
            continue;
        }
        // One found silent together with others is not waited for again (nor shown: dozens of them
        // in a row would repaint the pop-up for each, holding the window).
        if (NoteIfSilent(*device, p)) {
            continue;
        }
        // The progress pop-up, with the busy cursor, counts the devices of the send.
        ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
        // Only two families pass TakesClassicRules, so "not a module reader" means a terminal from
        // here on.
        const bool module = device->nProtocol == kFamilyModuleReader;
        // Every step of the device addresses it again first: a worker may use its link in between.
        const CStepDevice stepDevice(id);
        const int connected = ConnectInStep(device);
        // Told before the result is examined, because the branches below leave the loop body on a
        // failure.
        NoteConnected(*device, connected);
        if (connected == kConnectReaderBusy) {
            // This device has its Busy line, so the marking starts one position later; otherwise
            // it would be listed twice.
            AddLine(id, RuleSendOutcome::Busy);
            MarkRestNotVisited(p + 1);
            return Finish(true);
        }
        if (connected != kConnectOk) {
            AddLine(id, RuleSendOutcome::NotReached, ConnectErrorText(*device, connected));
            continue;
        }
        // Both notes belong to one device. Left over from an earlier device, an ignored failure
        // would appear in this one's line and keep it from being marked Sent.
        m_ignored.clear();
        m_aborted.clear();
        // A terminal is enabled again after the three tables.
        if (RunCalls(Calls(id, !module), module, !module) == 3) {
            // The pop-up is closed and the terminal enabled again.
            AddLine(id, RuleSendOutcome::TableIncomplete, AbortedDetail());
            MarkRestNotVisited(p + 1);
            return Finish(true);
        }
        // RunCalls also returns 0 when failures were ignored, so an empty list is what proves that
        // the device took its tables.
        if (m_ignored.isEmpty()) {
            AddLine(id, RuleSendOutcome::Sent);
        } else {
            AddLine(id, RuleSendOutcome::TableIncomplete, m_ignored.join(QStringLiteral("; ")));
        }
    }
    return Finish(false);
}

// ---- extended model --------------------------------------------------------------------------------

std::vector<CRuleSendBase::TableCall> CAccessRuleSendEx::Calls() const {
    // The three tables, packed here from the rule maps. A terminal is disabled before each table;
    // the holiday table is sent whatever the disable gave.
    const auto afterDisable = [](bool holidaysAnyway, std::function<int()> call) {
        // When the disable is refused, the schedule and group calls return its code without
        // sending, while the holiday call goes ahead and its own code decides.
        return [holidaysAnyway, call = std::move(call)] {
            const int disabled = theApp.EnableDevice(0, kDisableSeconds);
            return (disabled != 0 && !holidaysAnyway) ? disabled : call();
        };
    };
    // The holiday groups go in without an index limit; the schedules and groups below are cut off
    // at kHighestSentRuleIndex. The list takes no device ID: each device gets the same tables.
    std::vector<TQHolidayExRecord> holidays;
    g_HolidayGroupMapEx.ForEach(
        [&](int, const CHolidayGroupDataEx& group) { holidays.push_back(PackTQHolidayEx(group)); });
    std::vector<TQTimeScheduleExRecord> schedules;
    g_TimeZoneMapEx.ForEach([&](int, CTimeZoneDataEx& zone) {
        if (zone.nIndex <= kHighestSentRuleIndex) {
            schedules.push_back(PackTQTimeScheduleEx(zone));
        }
    });
    std::vector<TQAccessGroupExRecord> groups;
    g_AccessGroupMapEx.ForEach([&](int, const CAccessGroupDataEx& group) {
        if (group.nIndex <= kHighestSentRuleIndex) {
            groups.push_back(PackTQAccessGroupEx(group));
        }
    });
    std::vector<TableCall> calls;
    // The call owns its table, so the pointer stays valid when the step runs later and again on
    // Retry. An empty rule map is still sent, as a table of size 0.
    calls.push_back({kHolidaySendFailed, afterDisable(true, [table = std::move(holidays)] {
                         return TQ_SetAllHolidayEx(theApp.m_hSdk, static_cast<int>(table.size()),
                                                   reinterpret_cast<const TQHolidayEx*>(table.data()));
                     })});
    calls.push_back({kScheduleSendFailed, afterDisable(false, [table = std::move(schedules)] {
                         return TQ_SetAllTimeScheduleEx(
                             theApp.m_hSdk, static_cast<int>(table.size()),
                             reinterpret_cast<const TQTimeScheduleEx*>(table.data()));
                     })});
    calls.push_back({kGroupSendFailed, afterDisable(false, [table = std::move(groups)] {
                         return TQ_SetAllAccessGroupEx(
                             theApp.m_hSdk, static_cast<int>(table.size()),
                             reinterpret_cast<const TQAccessGroupEx*>(table.data()));
                     })});
    return calls;
}

// The flag is ignored because the extended send passes false for each device: Quillet Plus readers
// go through the same disable and enable calls as terminals.
void CAccessRuleSendEx::AfterAbort(bool) {
    EnableInStep();
    HidePopups();
}

namespace {

// Terminals (types 7-9) and Quillet Plus readers (16, 17) take the extended tables.
bool TakesExtendedRules(const CDeviceRecord& device) {
    // The family test comes on top of the type test: type 8 passes unless its protocol is
    // kFamilyQLACon, and type 10 fails with any protocol.
    const int type = device.nDeviceType;
    return device.nProtocol != kFamilyQLACon && ((type >= 7 && type <= 9) || type == 16 || type == 17);
}

} // namespace

int CAccessRuleSendEx::SendToDevices() {
    m_lines.clear();
    const CCancellableWalk cancellable; // the progress pop-up's cancel
    StartSilentLoop(TakesExtendedRules);
    const int count = g_DeviceMap.GetCount();
    for (int p = 0; p < count; ++p) {
        if (StopIfCancelled(cancellable.Cancelled(), p)) {
            return Finish(true);
        }
        CDeviceRecord* device = g_DeviceMap.GetAt(p);
        if (device == nullptr) {
            continue;
        }
        const uint32_t id = device->nDeviceID;
        // Any other device is neither connected nor counted against the send.
        if (!TakesExtendedRules(*device)) {
            ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
            AddLine(id, RuleSendOutcome::NotApplicable);
            continue;
        }
        // One found silent together with others is not waited for again (nor shown).
        if (NoteIfSilent(*device, p)) {
            continue;
        }
        // The progress pop-up, with the busy cursor, counts the devices of the send.
        ShowProgress(FormatId(kStatusSending, id), p * 100 / count);
        const int type = device->nDeviceType;
        // Separates types 7 to 9 from the readers of types 16 and 17, which also get this far but
        // skip the clearing of the classic tables.
        const bool terminal = type >= 7 && type <= 9;
        const CStepDevice stepDevice(id);
        const int connected = ConnectInStep(device);
        NoteConnected(*device, connected);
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
            // A terminal loses its classic tables first; a refused clearing ends the send.
            const auto [message, code] = RunDeviceStepFor([this] {
                // The three clears share one step and stop at the first failure, giving its
                // message and code; the pair (0, 0) means that they all went through.
                const std::pair<int, int (*)(int)> clears[] = {
                    {kHolidayClearFailed, TQ_DeleteAllHoliday},
                    {kScheduleClearFailed, TQ_DeleteAllTimeSchedule},
                    {kGroupClearFailed, TQ_DeleteAllAccessGroup}};
                for (const auto& [message, clear] : clears) {
                    if (const int code = clear(theApp.m_hSdk); code != 0) {
                        m_bConnectedAfterStep = theApp.m_bConnected != 0;
                        return std::pair<int, int>(message, code);
                    }
                }
                return std::pair<int, int>(0, 0);
            });
            // No box is asked here, so there is no retry. If the schedule clear is refused, the
            // holidays are already gone, the classic groups remain and no extended table has been
            // sent; the line names the refused clear.
            if (code != 0) {
                HidePopups();
                EnableInStep();
                AddLine(id, RuleSendOutcome::Cleared,
                        FormatId(message, id) + QStringLiteral(" - ") +
                            CodeText(code, false, m_bConnectedAfterStep));
                MarkRestNotVisited(p + 1);
                return Finish(true);
            }
        }
        m_ignored.clear();
        m_aborted.clear();
        // The device is enabled again after the three tables, those ignored included.
        if (RunCalls(Calls(), false, true) == 3) {
            // AfterAbort has already enabled the device and closed the pop-ups inside RunCalls, so
            // only the lines and the result are left to do.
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

// The send object lives for one command. SendToDevices empties m_lines but does not reset
// m_cancelled, so reusing an object after a cancel would add the cancelled line to a later result.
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
