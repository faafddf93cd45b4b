// The site-key changes on devices: the wizard's run over the module-protocol smart-card readers and
// the Mifare key change over the terminals and Quillet Plus readers, each with one result line per
// device it visited.
#pragma once

#include "cards/SiteKeyText.h"
#include "devconfig/ConfigForm.h"

#include <QString>

#include <functional>
#include <vector>

// What the loops need of the user interface; null members do nothing.
struct SiteKeyLoopHooks {
    std::function<void(bool on)> waitCursor;
    // The per-device lines, when any of them is not "written".
    std::function<void(const QString& text)> showResults;
};

// The wizard's run. The texts are the pages' fields as typed (checked before).
class CSiteKeyWizardLogic {
  public:
    enum Task { kPrimary = 0, kSecondary = 1, kOptions = 2 };

    QString m_strCurrentKey;
    QString m_strNewPrimary;
    QString m_strNewSecondary;
    int m_bUseSecondary = 0;
    int m_bAutoUpdate = 0;
    int m_bSetCurrentAsSecondary = 0;

    // Every module-protocol reader that connects, in registry order; 1 when all were done, skipped
    // or ignored, 0 when the user chose Abort. The remembered device is current again afterwards.
    int ApplyToReaders(int task);
    // One reader (the current device); 1 done, skipped or ignored, 0 aborted.
    int ChangeReaderKeys(int task);
    // Whether the last run succeeded on every reader it visited (no Abort, no Ignore).
    bool Succeeded() const { return m_succeeded; }
    const std::vector<TargetLine>& Results() const { return m_results; }

    SiteKeyLoopHooks hooks;

  private:
    // One device call with its Abort/Retry/Ignore box: Retry repeats this call only.
    enum class StepEnd { Done, Ignored, Aborted };
    StepEnd RunStep(const std::function<int()>& call, int boxTextId, bool abortIsFailure = false);

    SiteKey m_current{};
    SiteKey m_newPrimary{};
    SiteKey m_newSecondary{};
    std::vector<TargetLine> m_results;
    TargetLine m_line;
    bool m_succeeded = false;
};

// The Mifare site-key dialog's fields and device run.
class CMifareSiteKeyLogic {
  public:
    QString m_strCurrent;
    QString m_strNew;
    QString m_strConfirm;
    QString m_strSecondary;
    QString m_strSecondaryConfirm;
    bool m_bUseSecondary = false;

    // The checks of OK in their order (empty fields filled with the transport key's text first);
    // a failure shows its message for 2000 ms.
    SiteKeyCheck Check();
    // OK: the checks, then the device run; true when the dialog closes.
    bool OnOK();
    // Every terminal or Quillet Plus reader of models 8 and 17, in registry order: 1 when all that
    // connected took the keys, 0 when one failed or was busy. The run ends with its outcome: box 2559
    // when there is no terminal or Quillet Plus reader at all, else the per-device lines, a line
    // for each terminal or reader of another model (or whose model was never read) naming why it
    // was passed over, and how many Mifare devices took the keys (the status bar's line too).
    int ApplyToDevices();
    const std::vector<TargetLine>& Results() const { return m_results; }

    SiteKeyLoopHooks hooks;

  private:
    void ShowMifareRunEnd() const;

    SiteKey m_current{};
    SiteKey m_new{};
    SiteKey m_secondary{};
    std::vector<TargetLine> m_results;
    std::vector<TargetLine> m_skipped;
};
