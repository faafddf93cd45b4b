// Sending the access rules to every device: the classic model (holiday groups, time zones and the
// device's access groups, cleared and added record by record) and the extended model (three whole
// tables per terminal and Quillet Plus reader). Devices are visited in the order of g_DeviceMap, each
// in one device session. A failed call is reported in an Abort/Retry/Ignore box, asked with the
// device's session let go (the other users of the device lock go on while it waits); Retry takes a
// new session and, when the link failed mid-call, connects the device again. Every device gets one
// line in the result shown at the end; the send counts as completed only when every device that the
// model concerns took every table.
#pragma once

#include "core/app/DeviceSession.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDeviceRecord;

// What became of one device in a send.
enum class RuleSendOutcome {
    Sent,            // every table taken
    NotApplicable,   // the model sends nothing to this kind of device
    NotReached,      // the connection failed
    TableIncomplete, // a failure was ignored, or the send was aborted on this device
    Cleared,         // the extended send stopped on a failed clearing of the classic tables
    Busy,            // the device was busy with another job: the send stopped here
    NotVisited,      // the send had stopped before this device
};

struct RuleSendLine {
    uint32_t deviceId = 0;
    RuleSendOutcome outcome = RuleSendOutcome::NotVisited;
    QString detail; // the connection error or the failures, as shown
};

// Where the result of a send is shown (the transfer-result dialog of the main window).
struct CRuleSendHooks {
    // The result text, one line per device. Required: unset, the result is not shown and the call is
    // reported (platform/RequiredHooks.h).
    std::function<void(const QString& result)> showTransferResult;
};
CRuleSendHooks& RuleSendHooks();

// What both sends share: the device loop's bookkeeping and the Abort/Retry/Ignore box.
class CRuleSendBase {
  public:
    virtual ~CRuleSendBase() = default;

    const std::vector<RuleSendLine>& Lines() const { return m_lines; }
    // One 40204 line per device.
    QString ResultText() const;

  protected:
    // What the box asks: a step's message with the current device ID, "\r\n" and the code's text.
    // Returns the box's answer (IDABORT, IDRETRY or IDIGNORE). The box waits outside the device's
    // session. A terminal whose link failed mid-call is connected again on a fresh link before
    // IDRETRY is returned; when that connection fails, the box is asked again with its code, which
    // `code` then holds.
    int ReportFailure(int messageId, int& code, bool modulePath);
    // Takes the device's session and connects it: the ConnectDevice result. When the device is busy
    // with another job, the "busy" message is shown with the session let go.
    int ConnectInSession(CDeviceRecord* device);
    // Remembers a failure that the administrator ignored, for the device's line.
    void NoteIgnored(int messageId, int code, bool modulePath);
    // Remembers the failure on which the administrator chose Abort, for the device's line.
    void NoteAborted(int messageId, int code, bool modulePath);
    // The line detail of the device where the send stopped: the ignored failures, the aborted one.
    QString AbortedDetail() const;
    // Lines for every device from position p on, not visited.
    void MarkRestNotVisited(int position);
    // Ends the send: the flag, the pop-ups and the result. Returns 1 or 3.
    int Finish(bool stopped);
    void AddLine(uint32_t deviceId, RuleSendOutcome outcome, QString detail = QString());
    // The connection-error text of a ConnectDevice result.
    static QString ConnectErrorText(const CDeviceRecord& device, int result);

    // The session of the device being served (one per device); let go while a box waits.
    std::unique_ptr<CDeviceSession> m_session;
    CDeviceRecord* m_device = nullptr;
    std::vector<RuleSendLine> m_lines;
    QStringList m_ignored; // failures ignored on the current device
    QString m_aborted;     // the failure on which Abort was chosen on the current device
};

// The classic model.
class CAccessRuleSend : public CRuleSendBase {
  public:
    // 1 when every device that takes classic rules took them all, else 3.
    int SendToDevices();

    // The six steps on the current device: 3 when the administrator chose Abort, else 0.
    int SendHolidaysMQ();
    int SendTimeSchedulesMQ();
    int SendAccessGroupsMQ();
    int SendHolidaysTQ();
    int SendTimeSchedulesTQ();
    int SendAccessGroupsTQ();

  private:
    // Clear, then one add per record; a terminal is disabled before each call.
    int RunStep(bool terminal, int clearMessage, const std::function<int()>& clear, int addMessage,
                const std::vector<std::function<int()>>& adds);
    int CallOnTerminal(const std::function<int()>& call);
};

// The extended model.
class CAccessRuleSendEx : public CRuleSendBase {
  public:
    int SendToDevices();

    int SendHolidaysEx();
    int SendTimeSchedulesEx();
    int SendAccessGroupsEx();

  private:
    // The table call after a disable; holidaysAnyway: the call is made whatever the disable gave.
    int RunTable(int message, bool holidaysAnyway, const std::function<int()>& call);
};

// Installs both sends behind the access views' send command.
void InstallRuleSends();
