// Sending the access rules to every device: the classic model (holiday groups, time zones and the
// device's access groups, cleared and added record by record) and the extended model (three whole
// tables per terminal and Quillet Plus reader). Devices are visited in the order of g_DeviceMap. The
// device calls run as device steps (core/app/DeviceStep.h), off the window's thread while the window
// paints and the progress pop-up counts the devices: a device's connection is one step, its calls up
// to the next failure another. A failed call is reported in an Abort/Retry/Ignore box between steps,
// with no session held (the other users of the device lock go on while it waits); Retry makes the
// call again in a new step and, when the link failed mid-call, connects the device again first.
// Once a terminal or Quillet Plus reader on a TCP link of its own did not answer its connect, the later
// ones are asked at once whether they answer (core/app/SilentDevices.h): those that do not get their
// line as for a failed connect without being waited for again.
// Every device gets one line in the result shown at the end; the send counts as completed only when
// every device that the model concerns took every table. The progress pop-up's cancel stops the send
// before its next device: the devices not visited get their line, and a last line says that the send
// was cancelled, how many devices it went through of how many and how many took every table.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDeviceRecord;
class CSilentDeviceLoop;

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
    CRuleSendBase();
    virtual ~CRuleSendBase();

    const std::vector<RuleSendLine>& Lines() const { return m_lines; }
    // One 40204 line per device; after a cancel, the line that says so.
    QString ResultText() const;
    bool Cancelled() const { return m_cancelled; }

  protected:
    // One device call of a send: the message of its step when it fails, and the call, which gives
    // the device's code (0 when the device took it).
    struct TableCall {
        int message;
        std::function<int()> call;
    };

    // What the box asks: a step's message with the served device's ID, "\r\n" and the code's text.
    // Returns the box's answer (IDABORT, IDRETRY or IDIGNORE). A terminal whose link failed mid-call
    // is connected again on a fresh link, in a step of its own, before IDRETRY is returned; when that
    // connection fails, the box is asked again with its code, which `code` then holds.
    int ReportFailure(int messageId, int& code, bool modulePath);
    // Connects the device in a step: the ConnectDevice result. When the device is busy with another
    // job, the "busy" message is shown after the step.
    int ConnectInStep(CDeviceRecord* device);
    // Makes the calls in order, in steps that each go on until a call fails; its box is asked
    // between steps. Retry makes that call again, Ignore goes on with the next one, and Abort ends
    // the device (AfterAbort) with 3; else 0. enableAfter: the step that ends the calls enables the
    // terminal again.
    int RunCalls(const std::vector<TableCall>& calls, bool modulePath, bool enableAfter);
    // What Abort does to the device after the failure is noted: the pop-ups and the terminal's enable.
    virtual void AfterAbort(bool modulePath) = 0;
    // Enables the current terminal again, in a step.
    static void EnableInStep();
    // Remembers a failure that the administrator ignored, for the device's line.
    void NoteIgnored(int messageId, int code, bool modulePath);
    // Remembers the failure on which the administrator chose Abort, for the device's line.
    void NoteAborted(int messageId, int code, bool modulePath);
    // The line detail of the device where the send stopped: the ignored failures, the aborted one.
    QString AbortedDetail() const;
    // Lines for every device from position p on, not visited.
    void MarkRestNotVisited(int position);
    // Whether the progress pop-up cancelled the send (cancel: the open CCancellableWalk); if so the
    // devices from position p on are marked not visited.
    bool StopIfCancelled(bool cancelled, int position);
    // Ends the send: the flag, the pop-ups and the result. Returns 1 or 3.
    int Finish(bool stopped);
    void AddLine(uint32_t deviceId, RuleSendOutcome outcome, QString detail = QString());
    // The connection-error text of a ConnectDevice result.
    static QString ConnectErrorText(const CDeviceRecord& device, int result);
    // Before the device loop: the devices the send connects (`sent`), in the loop's order. Once one of
    // them did not answer, the rest are asked together (core/app/SilentDevices.h).
    void StartSilentLoop(const std::function<bool(const CDeviceRecord&)>& sent);
    // At the device's turn (position p): true when it did not answer as one of the rest asked
    // together; it has its line, as for a failed connect, and is not connected again.
    bool NoteIfSilent(const CDeviceRecord& device, int position);
    // The device was connected in the loop with this result.
    void NoteConnected(const CDeviceRecord& device, int result);

    CDeviceRecord* m_device = nullptr;  // the device being served
    bool m_bConnectedAfterStep = false; // whether its link was up after the step that failed
    std::vector<RuleSendLine> m_lines;
    QStringList m_ignored; // failures ignored on the current device
    QString m_aborted;     // the failure on which Abort was chosen on the current device
    bool m_cancelled = false;
    std::unique_ptr<CSilentDeviceLoop> m_silent;
};

// The classic model.
class CAccessRuleSend : public CRuleSendBase {
  public:
    // 1 when every device that takes classic rules took them all, else 3.
    int SendToDevices();

  private:
    // The three tables of the device: each cleared, then one add per record.
    std::vector<TableCall> Calls(uint32_t deviceId, bool terminal) const;
    // The pop-ups are hidden first, then a terminal is enabled again.
    void AfterAbort(bool modulePath) override;
};

// The extended model.
class CAccessRuleSendEx : public CRuleSendBase {
  public:
    int SendToDevices();

  private:
    // The three whole tables.
    std::vector<TableCall> Calls() const;
    // The terminal is enabled again, then the pop-ups are hidden.
    void AfterAbort(bool modulePath) override;
};

// Installs both sends behind the access views' send command.
void InstallRuleSends();
