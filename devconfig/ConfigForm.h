// The loop every device configuration form runs (terminals, Quillet Plus readers, module-protocol
// readers, access controllers): read its blocks or values once per connection into the device's
// cache element, show them, write them back with the retry rule, copy them to other devices, put
// defaults in, read again. A form declares what differs (ConfigFormPlan: its element, its reading,
// writing and applying to others) and shows and collects its controls (IConfigFormHost);
// CConfigForm runs the rest, every device call in a device session and no session open while a
// question waits.
#pragma once

#include "core/ConfigCaches.h"
#include "core/ConfigStore.h"
#include "core/app/DeviceSession.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CDeviceRecord;
class CConfigForm;
class CQL2Config;

// The administrator right that every change of a device's configuration needs.
constexpr int kManageDevicesRight = 64;

// The status-line texts of a form that is disabled for the selected device.
constexpr int kFormFirmwareAbove130Text = 49801; // the firmware is 1.30 or older
constexpr int kFormSlaveTerminalText = 49802;    // an RS-485 slave terminal: shown, not edited
constexpr int kFormSlaveReaderText = 49803;      // an RS-485 slave reader: shown, not edited
constexpr int kFormTerminalBlacklistText = 49804;
constexpr int kFormReaderBlacklistText = 49805;
constexpr int kFormCommandCardText = 49806;
constexpr int kFormSmartCardText = 49807;
constexpr int kFormDenyListText = 49808;

// One configuration block of a form: where it lives in the cache element and how it is read.
struct ConfigArea {
    int type = 0;
    int size = 0;         // bytes the form keeps and writes
    int readCapacity = 0; // buffer given to the read (0: the size); a longer block fails the read
    int minReadSize = 0;  // a shorter read fails (0: any)
    std::function<uint8_t*(CTalonisConfig&)> elementBlock;
    std::vector<LoadedFlag CTalonisConfig::*> flags; // the element's loaded flags of this block
    bool readEveryRefresh = false;            // read on every refresh, loaded or not
    bool readSetsFlag = true;                 // a read sets the flags
    // A byte range of a larger block: the form keeps bytes [offset, offset + size) of what the read
    // gives. Areas of one block type share one read per refresh.
    int offset = 0;
    // Forms of a Quillet Plus reader: the range in the reader's cache element and its loaded flags
    // (in place of elementBlock and flags).
    std::function<uint8_t*(CQL2Config&)> readerBlock{};
    std::vector<LoadedFlag CQL2Config::*> readerFlags{};
};

// What became of one device of "apply to other devices".
struct TargetLine {
    enum Kind { Written, Ignored, NotTarget, NotReached, Busy, Aborted, NotVisited };
    uint32_t deviceId = 0;
    Kind kind = Written;
    QString detail; // the failed block and the SDK text, or the connection's text
};

// One stage of a write with a retry loop of its own: prepare runs once before the loop (questions
// go there, never inside a device session), write in every attempt, after once the stage was
// written or its failure ignored.
struct WriteStage {
    std::function<void(CConfigForm&)> prepare;
    std::function<int(CConfigForm&, int handle)> write;
    std::function<void(CConfigForm&, bool written)> after;
    int retryTextId = 0; // the stage's own Abort/Retry/Ignore text (0: the plan's)
    // What the stage sends, for the result line of an ignored failure (evaluated then; null or
    // empty: the failed block's type).
    std::function<QString()> what{};
    // Whether the stage has anything to send this time (asked after prepare; null: always). A stage
    // without one is passed over: the terminal is not even disabled for it.
    std::function<bool()> needed{};
    // A terminal that cannot be disabled for this stage has it passed over (the rest goes on)
    // instead of the retry rule. A stage passed over ends the write as not written (like an ignored
    // failure, named by what).
    bool skipWhenDisableFails = false;
};

// A refresh's read that is tried again: tries attempts without a word, then the Abort/Retry/Ignore
// box (textId, then the SDK's text), asked between device sessions. A read given up leaves the form
// with this device's cached copy and its loaded flags clear, so the next visit reads again and a
// write never sends another device's blocks. Abort gives up the same way (abortKeepsCache) or fails
// the read.
struct ReadRetry {
    int tries = 0; // 0: one plain read, no box
    int textId = 0;
    bool abortKeepsCache = false;
};

enum class WriteResult { Written, Ignored, Aborted };

// A form whose values are its own rather than byte blocks of a cache element (the module-protocol
// reader's tabs, the access controller's page). Its element is the device's cache element, found by
// device ID; the form moves its values to and from it and reads and writes them itself.
struct FormValues {
    std::function<bool(uint32_t deviceId)> exists; // set: the form keeps values (it has no areas)
    std::function<bool(uint32_t deviceId)> loaded; // null: read on every refresh
    std::function<void(uint32_t deviceId, bool loaded)> setLoaded;
    std::function<void(uint32_t deviceId)> load;  // the element's values into the form
    std::function<void(uint32_t deviceId)> store; // the form's values into the element
    // Further conditions on the current device (module type, firmware); false disables the form.
    std::function<bool(uint32_t deviceId)> gate;
    // Reads the device into the form's values: 0 or the first failure; loaded says whether the
    // element counts as loaded (it does only when the read succeeded and left no part unread).
    std::function<int(bool& loaded)> read;
    // The parts the read takes from the device (an I/O word, a format, a port, a mode, an option
    // word ...), by the form's own numbers, for the device given; null or empty: the read as a
    // whole is the one part. The read records each part whose read succeeded
    // (CConfigForm::NotePartRead); a part not recorded leaves the refresh's read failed and
    // refuses "apply" and "apply to others", whatever the read returned.
    std::function<std::vector<int>(uint32_t deviceId)> parts;
    // The values of a part not read are put back to those of a device never read (blanks), so that
    // nothing shows or stays of it that was not read from this device in this visit.
    std::function<void(int part)> blankPart;
    // The read runs device steps of its own and asks between them (ReadAsking): it is called on the
    // window's thread. Otherwise the whole read is one device step and asks nothing.
    bool readRunsSteps = false;
    // Writes the form's values to the device: 0 or the first failure.
    std::function<int()> write;
    // After "apply" wrote the form's values to its own device: confirmed, the device's element takes
    // them and counts them as read; not confirmed (ignored, aborted), the element forgets what it
    // held of them, read again on the next visit. (A target of "apply to others": the plan's
    // afterTarget.)
    std::function<void(uint32_t deviceId, bool confirmed)> written;
};

// How the form reads: its refresh, "read again" and what a failed read leaves.
struct FormReading {
    // Reads the listed areas into the working blocks in place of one plain read each (retries,
    // questions): 0 or the failure's code. Null: ReadAreas.
    std::function<int(CConfigForm&, int handle, const std::vector<int>& areas)> readAreas;
    ReadRetry readRetry;
    bool readStatus = true;                      // the refresh's read shows the reading status (4506)
    std::function<void(CConfigForm&)> afterRead; // the blocks came from the device
    // After a successful read: 0 when the controls are enabled, else the string id of why they are
    // not (the form's status line shows it). A form whose blocks tell that it may not be edited
    // still shows them. Null: enabled.
    std::function<int(CConfigForm&)> readOnlyReason;
    // The controls are enabled before the element is looked up (without one they show what they
    // hold).
    bool enableBeforeLookup = false;
    // What a failed refresh read does to the controls.
    enum class AfterFailedRead { Disable, KeepControls, ShowValues };
    AfterFailedRead afterFailedRead = AfterFailedRead::Disable;
    // The form's own refresh, which the layer runs after apply to others, the defaults and read
    // again (null: the layer's Refresh).
    std::function<int(CConfigForm&)> refresh;
    bool reconnectOnReadAgain = true; // "read again" connects the device again (60189 when busy)
    std::function<void(CConfigForm&)> beforeReadAgain; // further flags the form clears
    // "default values": the form refreshes (false: the controls show the defaults at once).
    bool refreshAfterDefaults = true;
    // Which refreshes of the device the page showed keep the page's unapplied edits (its working copy
    // against the copy it showed): every one; only those that follow the form's own defaults and
    // "apply to others" (another tab shown and this one again drops them); or none, for a page that
    // writes each change at once (a refresh shows what the device holds).
    enum class CarryEdits { Always, OwnRefreshes, Never };
    CarryEdits carryEdits = CarryEdits::Always;
};

// How the form writes the device it shows ("적용"), with its retry rule.
struct FormWriting {
    // Checks before any device traffic of "apply" and "apply to others" (a message and 0 stop).
    std::function<int(CConfigForm&)> checkBeforeTraffic;
    // Writes the working blocks to the terminal behind the handle: 0, or the first failure's code
    // (NoteFailedBlock names its block). Null: every area in order.
    std::function<int(CConfigForm&, int handle)> writeConfig;
    // A write in stages, each retried on its own; Abort in one skips the rest (replaces writeConfig).
    std::vector<WriteStage> writeStages;
    // The plan's own write reads each block whole from the device at write time itself (the layer
    // then reads no target's blocks before it).
    bool writeReadsWhole = false;
    // Byte-range areas: every attempt reads the device's block of their type afresh, lays the ranges
    // over it and writes it back, writeSize bytes (0: the size read). A failed read ends the write.
    bool patchRangesOnWrite = false;
    int writeSize = 0;
    // Byte-range writes: a failed re-read of the device's block counts as a failed attempt (the
    // retry rule applies) instead of ending the write.
    bool rereadFailureRetries = false;
    // A failed read inside a write that is not retried shows this message (with the device ID) in a
    // plain box (0: none).
    int failedReadBoxId = 0;
    // The write runs device steps of its own (the window goes on answering while the device is
    // waited for): an attempt holds no session on the caller's thread. Only for a write without the
    // enable bracket.
    bool writeRunsSteps = false;
    bool enableBracket = true; // disable the terminal for 30 s around each attempt
    // Each attempt first sets up the link of the form's device inside its own session (a link that
    // was closed since the form read, e.g. by "모든 로그 삭제", is connected again); one that cannot be
    // set up fails the attempt (-101), and the retry rule applies.
    bool readdressEachAttempt = false;
    bool writeWhateverDisableGave = false; // the write goes on when the disable failed
    // The retry rule: the first failed attempt is repeated without a word; then the
    // Abort/Retry/Ignore box, its text (with the device ID) and the SDK's text under it.
    bool silentFirstRetry = true;
    int retryTextId = 4512;
    bool retryWithSdkText = true;
    bool failureBox = true;           // false: the first failure ends the write as aborted, no box
    bool plainFailureBox = false;     // every failed write shows 4512 (OK) and ends the attempt
    bool okBoxOnEveryFailure = false; // every failed write shows 4512 (OK), then the retry rule
    // The sending status (4510) shows before every attempt, the pop-ups hidden after a retry or an
    // ignore.
    bool statusEveryAttempt = false;
    std::function<void(CConfigForm&, bool written)> afterApply; // "apply" done (written or ignored)
    bool afterApplyOnAbort = false; // afterApply runs after an aborted write as well
    bool abortStatus = true;        // "apply" aborted shows 4512 (false: the pop-ups are only hidden)
};

// How "apply to others" walks the chosen devices. The walk runs every device call in a device step
// (the connect, each attempt of the write, the enable again), each addressing the target first, so
// that the window goes on answering; its questions come between the steps. Its progress pop-up
// counts the chosen devices and offers its cancel, which stops the walk before the next device (the
// results' last line then says so, with the count); targets on TCP links of their own are asked at
// once first, and those that do not answer are not waited for again. Afterwards the device the form
// showed is current again.
struct FormApplyingToOthers {
    // Which chosen devices it writes (null: DeviceType 7, 8 and 9), checked again once connected
    // (module type ...; null: all).
    std::function<bool(const CDeviceRecord&)> isTarget;
    std::function<bool()> targetAfterConnect;
    int preMessageId = 0; // message shown after the devices were remembered (OK)
    // The progress line of each device's turn (with the device ID; 0: 4510), with the count.
    int connectStatusId = 0;
    // A busy target stops the walk with the 60189 box (false: its line says so, the walk goes on).
    bool busyStopsWalk = true;
    // A target whose write failed does not stop the walk; the text of its line (0: "aborted").
    bool continuePastFailedTarget = false;
    int failedTargetTextId = 0;
    // A target's element has the form's loaded flags cleared before its write: each write the target
    // confirms puts what it sent into the store (CConfigStore::NoteWritten), so a part whose write
    // failed or was not made (an ignored or aborted block) is read again on the target's next visit.
    // Off: the plan's afterTarget or afterTargetWritten does what the form needs.
    bool clearFlagsOnWrittenTarget = true;
    std::function<void(CConfigForm&, uint32_t targetId)> beforeTarget;
    std::function<void(CConfigForm&, uint32_t targetId, WriteResult result)> afterTarget;
    std::function<void(CConfigForm&, CTalonisConfig* target)> afterTargetWritten;
    std::function<void(CConfigForm&)> afterApplyToOthers; // after the last target, before the refresh
    bool refreshAfterWalk = true; // the form refreshes after the walk (and after Cancel)
};

// What the form does at each step where forms differ: which devices and element it acts on, and its
// reading, writing and applying to others. Defaults give the common behaviour.
struct ConfigFormPlan {
    // Device-tree node kinds the form acts for.
    std::vector<int> nodeKinds{3, 6, 8};
    // The device's link: its failure codes and texts (terminal TQ_ or module-protocol MQ_ calls).
    enum class Link { Terminal, Module };
    Link link = Link::Terminal;
    // The element: the terminal's CTalonisConfig, a Quillet Plus reader's CQL2Config
    // (readerElement), or a form of values (values.exists set) in place of areas.
    bool readerElement = false;
    FormValues values;
    std::vector<ConfigArea> areas;
    // Further conditions on the current terminal or reader (firmware, type, role ...); false
    // disables the form, and its status line says why (string id; 0: nothing).
    std::function<bool(const CTalonisConfig&)> gate;
    std::function<bool(const CQL2Config&)> readerGate;
    int gateReasonId = 0;

    FormReading reading;
    FormWriting writing;
    FormApplyingToOthers others;
};

// The form's controls, as the form layer sees them.
class IConfigFormHost {
  public:
    virtual ~IConfigFormHost() = default;
    virtual void EnableControls(int enable) = 0;
    virtual void ShowConfig() = 0;
    virtual void StoreControls() {}
    virtual void SetDefaults() {}
    virtual void LoadSchedules() {}
    // The form does not apply to the selected node: its working blocks were zeroed, and the controls
    // show nothing of the device shown before (by default they show the zeroed blocks).
    virtual void ClearControls() { ShowConfig(); }
};

// Dialogs the loop needs; the user interface installs them, tests script them.
struct ConfigFormHooks {
    // The device choice (all devices, every type): 1 on OK with the records' bSelected marked.
    std::function<int()> selectDevices;
    // The per-device results of "apply to others".
    std::function<void(const QString& text)> showResults;
    std::function<void(bool on)> waitCursor;
    // The page waits for its device (a read or "apply" runs in device steps): greyed meanwhile.
    std::function<void(bool on)> pageBusy;
    // The network settings changed: the monitoring views rebuild their door lists and the door
    // set-up page reads its schedules again.
    std::function<void()> doorListChanged;
    // The doors of a terminal were written: the monitoring views rebuild their door lists.
    std::function<void()> rebuildDoorList;
    // The program's time zones in the row order of their list (extended or classic); null: the
    // map's IDs from the highest down, as the lists sort them.
    std::function<std::vector<int>(bool extended)> timeZoneRowIds;
    // The access groups in the row order of their list; null: the map's IDs from the highest down.
    std::function<std::vector<int>(bool extended)> accessGroupRowIds;
};

// The program's time zones for a schedule list: "없음" (255) first, then (ID, name) in list order.
std::vector<std::pair<int, QString>> ProgramSchedules();
// The current terminal's own time schedules (extended or classic table by UseAccessGroupEx) as
// (ID, name), an empty name given as "이름 없음": 0 or the SDK's failure (the list then untouched).
int ReadTerminalSchedules(std::vector<std::pair<int, QString>>& schedules);
ConfigFormHooks& DevConfigHooks();
// A configuration block read on the link of the device the calling session addressed (as
// ReadConfigInto). A block longer than the buffer is refused (-106) while the rest of the
// terminal's reply is still on its way: the link is closed and opened again in the same session,
// so that what follows is never taken for the reply to the next call.
int ReadDeviceBlock(int handle, int type, void* buffer, uint32_t capacity, uint32_t* size);
// A block read whole (CConfigStore::ReadWhole: exactly the size the program knows for its type, a
// short or long answer fails with kBlockSizeMismatch) on the link of the device the calling
// session addressed, with the same recovery of the link as ReadDeviceBlock. Every write of settings
// lays its fields over a block so read, or over the store's copy of one.
int ReadWholeBlock(int handle, int type, WholeBlock& block);

class CConfigForm {
  public:
    CConfigForm(ConfigFormPlan plan, IConfigFormHost* host);

    const ConfigFormPlan& Plan() const { return m_plan; }
    // The working copy of an area's block (as long as the area's size).
    uint8_t* Working(int area) { return m_blocks[static_cast<size_t>(area)].data(); }
    std::vector<uint8_t>& WorkingBlock(int area) { return m_blocks[static_cast<size_t>(area)]; }
    // The copy of an area the page showed of its device (as read, or as held by the store), against
    // which the working copy tells the user's edits; null when the form has none for the device.
    const uint8_t* Shown(int area) const;
    // The same for a working copy given by its bytes (an area's Working pointer), else the store's
    // copy of the block type at the offset for the page's own device; null when there is neither.
    const uint8_t* ShownFor(const uint8_t* working, int type, int offset);
    // The working blocks as they are now are what the page shows of its device.
    void NoteShown();
    // A block a write is about to send to the device it addresses (BlockToWrite): once the write
    // ends, the store holds it when the write was confirmed, and forgets the block when it was not.
    void NotePendingWrite(int type, const std::vector<uint8_t>& bytes);
    // A block the write in progress read whole from the device it addresses, before writing (null
    // when it read none of that type).
    const WholeBlock* WriteTimeRead(int type) const;
    // Whether the refresh in progress carries the page's unapplied edits over what it finds: the
    // page showed this device before and the user did not read it again. A page that keeps a copy of
    // its own (words of another block) lays its edits of it over the fresh copy when this is set.
    bool CarriesEdits() const { return m_carryEdits; }
    // The current terminal's cache element, taken at the last Refresh (null when none).
    CTalonisConfig* Element() const { return m_element; }
    // The current reader's cache element of a reader form (null when none).
    CQL2Config* ReaderElement() const { return m_reader; }
    bool HasElement() const { return m_element != nullptr || m_reader != nullptr || m_valueId != 0; }
    // The device of the element of a form of values (0 when none).
    uint32_t ValueElementId() const { return m_valueId; }
    // A form of values whose refresh reads by its own rules takes the current device's element.
    void TakeCurrentElement();
    // Where an area's bytes live in the element (null without one).
    uint8_t* ElementBlock(int area) const;

    int Refresh();
    // A refresh that keeps what a form of values shows (its edits) while the element holds a read
    // of the same device: after the form's own "apply to others", its defaults, or an edit that the
    // page shows again. A form of blocks keeps its edits on every refresh of its device.
    int RefreshKeepingValues();
    int ReadConfigOnce();
    // Reads the listed areas from the terminal into the working blocks: 0 or the first failure
    // (handle -1, or a loop's device named: the handle of the device each step addressed).
    int ReadAreas(int handle, const std::vector<int>& areas);
    int WriteConfig(int handle);
    WriteResult WriteWithRetry();
    int OnApply();
    int OnApplyToOthers();
    int OnDefaults();
    int OnReadAgain();

    void ClearFlags(CTalonisConfig& element) const;
    void ClearReaderFlags(CQL2Config& element) const;
    bool AllLoaded(const CTalonisConfig& element) const;
    bool AllLoaded(const CQL2Config& element) const;
    // Whether the logged-in administrator may change devices.
    static bool CanManage();
    // Whether the current device is one the form acts for (node kind and connection).
    bool ActsForCurrent() const;
    // Why the form is disabled for the current device (firmware, type, role), empty otherwise; set
    // by every refresh before the controls are enabled or disabled.
    const QString& StatusLine() const { return m_statusLine; }
    // A host puts why a part of its page is missing into the status line (after the read).
    void SetStatusLine(const QString& text) { m_statusLine = text; }
    // Whether the last refresh failed to read the device (a read that failed, was ignored or was
    // given up): the page shows this device's cached copy, blanks or what the plan keeps, and
    // "apply" and "apply to others" are refused (4511) until a read succeeds, whatever the plan.
    bool ReadFailed() const { return m_readFailed || !UnreadParts().empty(); }
    // Whether the store holds a whole read of the form's element: every part of every area was read
    // whole over the program's link, which may have closed since (a form of values: its element loaded). A
    // page that could not read its device shows such a read greyed, else blanks; nothing of it is
    // written.
    bool HoldsWholeRead() const;

    // The read of a form of values records a part: read from the form's device in this visit (rc 0),
    // or not (the first failure becomes the read's failure). Returns rc.
    int NotePartRead(int part, int rc);
    // Whether a part was recorded as read from the form's device in this visit.
    bool PartRead(int part) const;
    // A plan's own read (FormReading::readAreas) hands over each block it read whole, so that the
    // areas of its type count as read.
    void NoteWholeRead(const WholeBlock& block);
    // The form's parts not read from its device in this visit (empty for a form without parts).
    std::vector<int> UnreadParts() const;

    // A write plan names the block whose write failed.
    void NoteFailedBlock(int type) { m_failedType = type; }
    // A write plan names what failed in words (a part that is no configuration block of a type).
    void NoteFailedWhat(const QString& what) { m_failedWhat = what; }
    // What the last failed write named: its text, else "block <type>" (empty when it named nothing).
    QString FailedWhat() const;
    // A write plan says its failure is not to be retried (the attempt ends the write as aborted).
    void NoteNoRetry() { m_noRetry = true; }
    // A write plan says its attempt failed in the read before the write (okBoxOnEveryFailure then
    // shows no box for it).
    void NoteFailedRead() { m_failedRead = true; }
    int LastFailureCode() const { return m_lastFailure; }

    // The lines of the last "apply to others" and their text for the results dialog.
    const std::vector<TargetLine>& Results() const { return m_results; }
    // The device whose configuration the form showed when the write started.
    uint32_t SourceDeviceId() const { return m_sourceId; }
    static QString ResultsText(const std::vector<TargetLine>& lines, int failedTextId = 0);
    // A write names what it did for the current target's result line (how much of a list ...).
    void NoteTargetDetail(const QString& detail) { m_targetDetail = detail; }

    // The Abort/Retry/Ignore question of a failed read (textId, then the SDK's text of code), asked
    // between device sessions: the refresh's read session ends before the box opens and a new one
    // starts once it is answered. IDRETRY, IDABORT or IDIGNORE.
    int AskAfterFailedRead(int textId, int code);
    // A read of a part that asks on failure: tried until it succeeds (0) or the answer is Abort or
    // Ignore (the failure's code, answer set). A part given up so makes the refresh's read a failed
    // one, whatever the form then shows of it.
    int ReadAsking(int textId, const std::function<int()>& read, int& answer);
    // The text of a failure code on the form's link.
    QString FailureText(int code) const;

  private:
    int AttemptWrite(const std::function<int(CConfigForm&, int)>& write, bool skipWhenDisableFails = false);
    // The refresh's read of the areas under the plan's ReadRetry; givenUp: the cached copy is shown.
    int ReadWithRetry(const std::vector<int>& areas, bool& givenUp);
    int PatchRanges(int handle);
    // One chosen device of "apply to others": its result line (stopped: the walk ends). silentCode:
    // what the device gave when the walk asked it first (0: it answered, or it was not asked);
    // progress shows the device's turn.
    TargetLine WriteTarget(CDeviceRecord& record, bool& stopped, int silentCode,
                           const std::function<void(uint32_t deviceId)>& progress);
    // Of the chosen devices, the targets on TCP links of their own that do not answer, with what
    // they gave, asked all at once in one step before the walk (so that silent ones cost one reply
    // time-out together rather than one each); waitingFor gets the first one not answered yet.
    std::map<uint32_t, int> SilentTargets(const std::vector<uint32_t>& ids,
                                          const std::function<void(uint32_t deviceId)>& waitingFor) const;
    bool IsTarget(const CDeviceRecord& record) const;
    // The device the form showed, made current again after "apply to others", in a step.
    void RestoreSavedDeviceInStep();
    // The device a write addresses: the target of "apply to others", else the current device.
    uint32_t WriteDeviceId() const;
    // The read of a form of values, in a device session that questions end.
    int ReadValues(bool& loaded);
    int RefreshView();
    bool UsesValues() const { return static_cast<bool>(m_plan.values.exists); }
    // A result line's detail: what failed (when named) and the SDK's text of the last failure.
    QString FailureDetail() const;
    void SetLoadedFlags(int area);
    // The working blocks become this device's cached copy (zeros where it has none).
    void TakeCachedBlocks();
    // The page's edits, taken before a refresh fills the working blocks (none when the refresh does
    // not carry them), and laid again over what it filled them with.
    void TakeEdits(std::vector<std::vector<uint8_t>>& edited, std::vector<std::vector<uint8_t>>& shown);
    void LayEdits(const std::vector<std::vector<uint8_t>>& edited,
                  const std::vector<std::vector<uint8_t>>& shown);
    // Every part of the form counts as read from its device (a complete read the element holds).
    void RecordAllParts();
    // A write after a failed read: refused, with the reason in the status pop-up.
    bool RefusedForFailedRead() const;
    // The controls enabled or disabled, as the host was last told (a plan that keeps its controls
    // after a failed read tells it again, so that the status line shows why).
    void EnableControls(int enable);
    // The form does not apply: no element, zeroed blocks, cleared and disabled controls (or, for a
    // device whose connect failed, the store's whole read of it, disabled).
    void NotApplying();
    // The shown device is one the form acts for but not connected, and the store holds a whole read
    // of it: that becomes the form's element and working copy, counted as a failed read.
    bool TakeUnconnectedCopy();
    int ElementDeviceId() const;

    ConfigFormPlan m_plan;
    IConfigFormHost* m_host;
    std::vector<std::vector<uint8_t>> m_blocks;
    // What the page showed of its device (NoteShown), for m_shownDevice only.
    std::vector<std::vector<uint8_t>> m_shown;
    int m_shownDevice = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> m_pendingWrites;
    std::map<int, WholeBlock> m_writeTimeReads;
    // After an attempt's write ended with rc: the store takes the blocks sent, or forgets them.
    void SettlePendingWrites(int rc);
    // The page's unapplied edits live in its working blocks, never in the store: a refresh of the
    // device the page showed lays them again over what it finds (the working copy against the copy
    // shown); another device, or the user's read again, drops them.
    bool m_carryEdits = false;
    // The refresh in progress follows the form's own "apply to others" or defaults (m_keepValues): a
    // form of values keeps the values it shows for the device it showed them for (m_valuesShown), a
    // form whose edits carry over its own refreshes only keeps them.
    bool m_keepValues = false;
    uint32_t m_valuesShown = 0;
    CTalonisConfig* m_element = nullptr;
    CQL2Config* m_reader = nullptr;
    std::vector<TargetLine> m_results;
    bool m_noRetry = false;
    bool m_failedRead = false;
    int m_failedType = 0;
    QString m_failedWhat;
    QString m_statusLine;
    bool m_readFailed = false;
    int m_askedReadFailure = 0; // a part of the read given up at its question (ReadAsking)
    // The parts recorded as read from m_partsDevice in this visit, and the first failure noted.
    std::set<int> m_partsRead;
    // The whole blocks the last refresh read, by type: what the loaded flags of its areas rest on.
    std::map<int, WholeBlock> m_wholeReads;
    uint32_t m_partsDevice = 0;
    int m_partFailure = 0;
    int m_controlsEnabled = 0;
    int m_lastFailure = 0;
    int m_passedOverCode = 0; // the failed disable of a stage passed over in the last attempt
    uint32_t m_sourceId = 0;
    uint32_t m_writeTarget = 0;  // the device "apply" or one target of "apply to others" writes (0: none)
    bool m_writeInSteps = false; // a target of "apply to others": every attempt is a device step
    uint32_t m_valueId = 0;      // the element's device of a form of values
    QString m_targetDetail;
};

// The cache element of a device ID (null for 0 or none).
CTalonisConfig* FindTalonisConfig(uint32_t deviceId);
CQL2Config* FindQL2Config(uint32_t deviceId);
// The device a page, dialog or command acts on: inside a device session the device the session
// addressed (the block's), else the innermost device a loop named on this thread (CStepDevice),
// else the window's current device (CAppConnection::WindowCurrentDevice). Never the block read
// outside a session, which a background worker may hold for the device it polls.
uint32_t CurrentDeviceId();
// Whether that device is connected: inside a session the block's flag, else the window's copy.
bool CurrentDeviceConnected();
// The DeviceType of that device's record (-1: none).
int CurrentDeviceType();
// The name of that device's record ("" none).
QString CurrentDeviceName();
// The module information of that device when it is a module-protocol reader whose information was
// read (null otherwise).
const CMQReaderConfig* CurrentReaderModuleInfo();
inline int CurrentReaderModuleType() {
    const CMQReaderConfig* config = CurrentReaderModuleInfo();
    return config == nullptr ? -1 : config->nModuleType;
}
inline int CurrentReaderSensorType() {
    const CMQReaderConfig* config = CurrentReaderModuleInfo();
    return config == nullptr ? -1 : config->nSensorType;
}
inline int CurrentReaderFirmwareVersion() {
    const CMQReaderConfig* config = CurrentReaderModuleInfo();
    return config == nullptr || !CurrentDeviceConnected() ? 0 : config->nFirmwareVersion;
}
