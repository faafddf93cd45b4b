// What the tabs of the module-protocol reader view declare for the configuration-form layer
// (devconfig/ConfigForm.h), which runs their rules: when a tab reads its reader, the per-reader
// cache, "적용" with its Abort/Retry/Ignore box, "다른 장치에 적용" with one result line per chosen
// device, "기본값으로 변경" and "다시 가져오기", the status texts and the rights.
//
// How a tab uses it:
//   - its logic class derives from CMQTab and hands the constructor its MQTabOptions (only what
//     differs from the defaults: loaded flag, box text, refresh after apply, read-again kind ...);
//   - it implements the area operations: ReadArea (the MQ_ reads into the tab's values), WriteArea
//     (the MQ_ writes of the area, ending with MQ_Save), FromCache / ToCache (the tab's values from
//     and into a reader's cache element) and SetDefaults;
//   - its page implements IMQTabHost (enable, show, take the controls' values), calls SetHost, and
//     forwards the buttons to OnApply (1050), OnApplyToOthers (1051), OnDefaults (1052) and
//     OnReadAgain (1031 / 1064 / 1358); a control's change puts the value into the tab only: the
//     cache holds what the reader holds (read, or written and confirmed), never the tab's edits;
//   - the page enables its controls with EnableFormControls, which keeps the write buttons disabled
//     without manage right 64; the logic refuses the writes without that right as well.
// Every device call runs inside a device session, and no session is open while a question waits.
// Questions and result lists go through the prompter and DevConfigHooks(); the status pop-ups
// through ShowStatusMessage.
#pragma once

#include "core/ConfigCaches.h"
#include "devconfig/ConfigForm.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CDeviceRecord;

struct MQTabOptions {
    // The tab's loaded flag in the reader's element; null: the area is read on every refresh.
    LoadedFlag CMQReaderConfig::*loadedFlag = nullptr;
    // The controls are enabled before the element is looked up (without one they show what they hold).
    bool enableBeforeLookup = false;
    // Further condition on the current reader (module type, firmware); false disables the tab.
    std::function<bool(const CMQReaderConfig&)> gate;
    // What the tab's status line says when the gate disables it (string id; 0: nothing).
    int gateReasonId = 0;
    // After a failed read the controls are enabled and show the values (false: they show this
    // reader's cached copy, blanks where it was not read, and are disabled).
    bool showAfterFailedRead = true;

    // The Abort/Retry/Ignore box of a failed write: its text (with the device ID) and whether the
    // SDK's text follows it on a new line.
    int failureTextId = 4512;
    bool failureTextWithSdkText = false;
    // The sending status (4510) shows again before every attempt, the pop-ups hidden before a
    // retry or an ignore.
    bool statusEveryAttempt = false;
    // false: the first failure ends the write as aborted, without a box.
    bool failureBox = true;
    // Abort after "적용" shows 4512 for 2000 ms (false: the pop-ups are only hidden).
    bool abortShowsStatus = true;
    // After "적용": the tab refreshes from the cache once the write was confirmed, and shows its own
    // values again after an ignored one (and an aborted one, RefreshAlways), reading nothing.
    enum class AfterApply { Nothing, RefreshUnlessAborted, RefreshAlways };
    AfterApply afterApply = AfterApply::RefreshUnlessAborted;

    // "다른 장치에 적용": only readers whose module type after connecting is 2 are written.
    bool moduleType2Targets = false;
    // What a written target's element takes: the tab's area and its loaded flag, or only the loss
    // of the flag (its area is read again next time).
    enum class TargetWritten { CopyArea, ClearFlag, Nothing };
    TargetWritten targetWritten = TargetWritten::CopyArea;
    // After Cancel and after the last device the tab refreshes.
    bool refreshAfterOthers = false;

    // "다시 가져오기": refresh only; reconnect the reader first; or MQ_Reconnect, then reconnect.
    enum class ReadAgain { Refresh, Reconnect, MQReconnectThenReconnect };
    ReadAgain readAgain = ReadAgain::Refresh;

    // The tab's read asks (ReadAsking) and runs its device calls in steps of its own; otherwise the
    // whole read is one device step.
    bool readRunsSteps = false;
};

// The tab's controls, as the rules see them.
class IMQTabHost {
  public:
    virtual ~IMQTabHost() = default;
    virtual void EnableControls(int enable) = 0;
    // Shows the tab's values in the controls.
    virtual void ShowConfig() = 0;
    // Takes the controls' values into the tab; false when one is out of range (nothing is written).
    virtual bool StoreControls() { return true; }
};

using MQWriteResult = WriteResult;

// A reader tab on the form layer: its options become the layer's plan (the reader's element and
// link), and the layer runs the refresh, the writes and "apply to others".
class CMQTab {
  public:
    explicit CMQTab(MQTabOptions options);
    virtual ~CMQTab() = default;
    CMQTab(const CMQTab&) = delete;
    CMQTab& operator=(const CMQTab&) = delete;

    void SetHost(IMQTabHost* host) { m_host = host; }
    const MQTabOptions& Options() const { return m_options; }
    CConfigForm& Form() { return m_form; }

    // The current reader's element, taken at the last refresh (null when none).
    CMQReaderConfig* Element() const;
    // Whether the device-tree node is a module-protocol reader's (kind 3) and the reader connected.
    static bool ActsForCurrent();
    static bool CanManage();
    // Why the tab is disabled for the current reader (module type, firmware), empty otherwise; set
    // by every refresh before the controls are enabled or disabled.
    const QString& StatusLine() const { return m_form.StatusLine(); }

    virtual int Refresh();
    virtual int OnApply();
    virtual int OnApplyToOthers();
    virtual int OnDefaults();
    virtual int OnReadAgain();

    // Writes the area to the current reader until it succeeds or the user stops (the box rules).
    MQWriteResult WriteWithRetry();

    // The lines of the last "다른 장치에 적용", and the last failure's SDK code.
    const std::vector<TargetLine>& Results() const { return m_form.Results(); }
    int LastFailureCode() const { return m_form.LastFailureCode(); }
    // A write names what it did for the current target's result line (e.g. how much of a list).
    void NoteTargetDetail(const QString& detail) { m_form.NoteTargetDetail(detail); }

    // The status and box texts with a device ID.
    static QString DeviceText(int id, uint32_t deviceId);
    // The SDK's text of a module-protocol code.
    static QString SdkText(int code);

  protected:
    // Reads the area from the current reader into the tab's values: 0, or the first failure's
    // code. loaded says whether the loaded flag is set (only when no part of the area failed).
    virtual int ReadArea(bool& loaded) = 0;
    // The parts of the area the read takes from the reader of the element (empty: the area as a
    // whole). ReadArea records each part whose read succeeded (PartRead); the layer refuses the
    // writes while one is not recorded.
    virtual std::vector<int> Parts(const CMQReaderConfig& /*element*/) const { return {}; }
    // A part not read: the tab's values of it become those of a reader never read.
    virtual void BlankPart(int /*part*/) {}
    // Records a part's read for this reader in this visit (rc 0: read); returns rc.
    int PartRead(int part, int rc) { return m_form.NotePartRead(part, rc); }
    // Writes the tab's values to the current reader, ending with MQ_Save: 0 or the first failure.
    virtual int WriteArea() = 0;
    virtual void FromCache(const CMQReaderConfig& element) = 0;
    virtual void ToCache(CMQReaderConfig& element) const = 0;
    virtual void SetDefaults() = 0;
    // Before the write to another reader (its element, null when none): values made for it.
    virtual void BeforeTargetWrite(CMQReaderConfig* /*target*/) {}
    // A write to another reader (of "다른 장치에 적용") reads first, on that reader's line and in the
    // same step, what it holds of the values the write sends (ReadTarget), and the write lays the
    // tab's part over that: what the tab does not offer stays the target's. A read that fails is the
    // write's failure (the box, the target's line), and nothing is written to that target. The
    // default reads nothing: for a tab whose area is a list sent whole (the deny list).
    virtual int ReadTarget() { return 0; }
    // Whether the write running now goes to another reader (between ReadTarget and its write).
    bool WritingTarget() const { return m_toTarget; }
    // After a target's write: confirmed, the element takes what the options say; ignored or
    // aborted, it forgets the tab's area (read again on its next visit).
    virtual void AfterTargetWrite(CMQReaderConfig* target, MQWriteResult result);
    // After "적용" of the tab's reader: confirmed, its element takes the tab's values as written;
    // otherwise it forgets the tab's area.
    void AfterOwnWrite(uint32_t deviceId, bool confirmed);
    // Before the controls show the tab's values (values that follow from others).
    virtual void BeforeShow() {}
    // The tab does not apply to the selected node: its values become those of a reader not read yet,
    // so nothing of the reader shown before stays in the controls.
    virtual void ClearValues() { FromCache(CMQReaderConfig{}); }

    // A read of a part that asks on failure (textId, then the SDK's text) between device sessions:
    // 0, or the failure's code with the answer (IDABORT or IDIGNORE).
    int ReadAsking(int textId, const std::function<int()>& read, int& answer) {
        return m_form.ReadAsking(textId, read, answer);
    }

    void EnableControls(int enable);
    void ShowConfig();
    bool StoreControls();
    IMQTabHost* Host() const { return m_host; }

  private:
    // The tab's controls as the layer sees them.
    class LayerHost : public IConfigFormHost {
      public:
        explicit LayerHost(CMQTab& tab) : m_tab(tab) {}
        void EnableControls(int enable) override { m_tab.EnableControls(enable); }
        void ShowConfig() override { m_tab.ShowConfig(); }
        void SetDefaults() override { m_tab.SetDefaults(); }
        void ClearControls() override {
            m_tab.ClearValues();
            m_tab.ShowConfig();
        }

      private:
        CMQTab& m_tab;
    };
    ConfigFormPlan MakePlan();

    MQTabOptions m_options;
    IMQTabHost* m_host = nullptr;
    bool m_toTarget = false;
    LayerHost m_layerHost{*this};
    CConfigForm m_form;
};

// The cache element of a reader (null for 0 or none).
CMQReaderConfig* FindMQReaderConfig(uint32_t deviceId);

// A selection (list index) that holds a value read from the reader which the list does not know:
// it is kept as read, shown as "알 수 없음 (code)" and written back unchanged.
constexpr int kMQUnknownChoiceTag = 1 << 20;
constexpr int MQUnknownChoice(int code) {
    return kMQUnknownChoiceTag + code;
}
constexpr bool MQIsUnknownChoice(int selection) {
    return selection >= kMQUnknownChoiceTag / 2;
}
constexpr int MQUnknownChoiceCode(int selection) {
    return selection - kMQUnknownChoiceTag;
}
// The list entry that shows a kept unknown value.
QString MQUnknownChoiceText(int code);
