/*
 * Runs the options dialog's rules on two copies of its values: Controls, what the user sees, and
 * Members, what OnOK stores. OnInitDialog fills Members from theApp and the template options,
 * builds the enable map and copies Members out to Controls. The handlers then change one copy or
 * both, and OnOK pulls Controls back in before comparing with the stored settings. The enable rule
 * for the key buttons reads Members while the one for automatic backup reads Controls, so the copy
 * concerned must be current before either runs. This code writes theApp only in OnOK.
 */
#include "core/app/OptionsLogic.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/LockingHooks.h"
#include "core/app/TemplateOptions.h"
#include "core/app/PortaviaApp.h"

namespace {

// The main window's live-monitoring view, during which the lock password cannot change.
constexpr int kMonitoringView = 5;

} // namespace

int BrowseForFolder(QString& output, const QString& title, QWidget*, const QString& initialFolder) {
    QString folder;
    // An accepted chooser with an empty path counts as cancelled, so a result of 1 comes with a
    // non-empty output.
    if (!Prompter().ChooseFolder(title, initialFolder, folder) || folder.isEmpty()) {
        output.clear();
        return 0;
    }
    output = folder;
    return 1;
}

bool COptionsLogic::IsEnabled(int control) const {
    const auto found = m_enabled.find(control);
    // A missing entry means enabled: IDC_BROWSE_USER_BACKUP, for one, is never put in the map and
    // so stays usable.
    return found == m_enabled.end() || found->second;
}

void COptionsLogic::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        Members = Controls;
    } else {
        Controls = Members;
    }
}

void COptionsLogic::OnInitDialog() {
    const CTemplateOptions& templates = TemplateOptions();
    Members.m_bSyncTime = theApp.SyncTime;
    Members.m_bLockDevice = theApp.LockDevice;
    Members.m_strUserBackupDir = theApp.UserBackupDir;
    Members.m_bUseAutoBackup = theApp.UseAutoBackup;
    Members.m_nBackupOption = theApp.AutoBackupOption;
    Members.m_strAutoBackupDir = theApp.AutoBackupDir;
    Members.m_bTemplateEncryption = templates.bTemplateEncryption;
    Members.m_bISOTemplate = theApp.UseISOTemplate;
    Members.m_nMifareType = theApp.MifareType;

    // The extended model cannot be switched back, and only a profile that manages the access rules
    // may switch to it.
    Members.m_bUseAccessGroupEx = theApp.UseAccessGroupEx == 1 ? 1 : 0;
    m_enabled[IDC_ACCESS_GROUP_EX] = theApp.UseAccessGroupEx != 1 && theApp.HasManageAuthority(kManageAccess);

    // The locking and template controls wait for the parts of the program that do their work.
    const CLockingHooks& locking = LockingHooks();
    // Without the hook the view is -1, which differs from kMonitoringView, so only Available()
    // then decides about the password button.
    const int view = locking.CurrentViewIndex ? locking.CurrentViewIndex() : -1;
    m_enabled[IDC_LOCK_DEVICE] = locking.Available();
    m_enabled[IDC_LOCK_PASSWORD] = locking.Available() && view != kMonitoringView;
    m_enabled[IDC_TEMPLATE_ENCRYPTION] = templates.EncryptionAvailable();
    m_enabled[IDC_ISO_TEMPLATE] = templates.IsoAvailable();
    // Reads Members.m_bTemplateEncryption, so it must come after that member is loaded above.
    EnableKeyControls();

    m_enabled[IDC_USE_AUTO_BACKUP] = true;
    m_enabled[IDC_USER_BACKUP_DIR] = true;
    // EnableAutoBackupControls looks at Controls, which is filled only at the end of this method;
    // without this early copy it would judge by the previous value.
    Controls.m_bUseAutoBackup = Members.m_bUseAutoBackup;
    EnableAutoBackupControls();

    // A confirmation lasts for one opening of the dialog; the next opening asks again.
    m_encryptionWarningConfirmed = false;
    m_isoWarningConfirmed = false;
    UpdateData(false);
}

void COptionsLogic::EnableAutoBackupControls() {
    const bool on = Controls.m_bUseAutoBackup != 0;
    for (const int control :
         {IDC_AUTO_BACKUP_DIR, IDC_BROWSE_AUTO_BACKUP, IDC_AUTO_BACKUP_LABEL1, IDC_AUTO_BACKUP_LABEL2,
          IDC_AUTO_BACKUP_LABEL3, IDC_BACKUP_BY_DAY, IDC_BACKUP_BY_MONTH}) {
        m_enabled[control] = on;
    }
}

void COptionsLogic::EnableKeyControls() {
    const bool on = TemplateOptions().EncryptionAvailable() && Members.m_bTemplateEncryption != 0;
    m_enabled[IDC_CHANGE_KEY] = on;
    m_enabled[IDC_AGREEMENT] = on;
}

// The caller's flag remembers only a Yes. After a No the flag stays false, so the next attempt
// shows the same warning again.
bool COptionsLogic::ConfirmWarning(int stringId, bool& confirmed) {
    if (confirmed) {
        return true;
    }
    if (AfxMessageBox(stringId, MB_YESNO | MB_ICONWARNING) != IDYES) {
        return false;
    }
    confirmed = true;
    return true;
}

void COptionsLogic::OnTemplateEncryption() {
    if (!ConfirmWarning(12000, m_encryptionWarningConfirmed)) {
        UpdateData(false);
    }
    // EnableKeyControls judges by Members, so the new tick has to be there before the key buttons
    // are updated.
    Members.m_bTemplateEncryption = Controls.m_bTemplateEncryption;
    EnableKeyControls();
}

void COptionsLogic::OnChangeKey() {
    // Shares its flag with the encryption check box: a Yes given at either one covers both.
    if (!ConfirmWarning(12000, m_encryptionWarningConfirmed)) {
        return;
    }
    if (TemplateOptions().AskTemplateKey) {
        TemplateOptions().AskTemplateKey();
    }
}

void COptionsLogic::OnISOTemplate() {
    if (!ConfirmWarning(12001, m_isoWarningConfirmed)) {
        UpdateData(false);
        return;
    }
    // Kept in Members only; theApp.UseISOTemplate changes in OnOK, after a question of its own.
    Members.m_bISOTemplate = Controls.m_bISOTemplate;
}

void COptionsLogic::OnAccessGroupEx() {
    UpdateData(true);
    // Only ticking the box asks; unticking passes silently. A No clears both copies, since
    // UpdateData has already carried the tick into Members.
    if (Members.m_bUseAccessGroupEx && AfxMessageBox(40210, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        Members.m_bUseAccessGroupEx = 0;
        Controls.m_bUseAccessGroupEx = 0;
    }
}

void COptionsLogic::OnUseAutoBackup() {
    EnableAutoBackupControls();
}

void COptionsLogic::OnBrowseUserBackup() {
    QString folder;
    // A cancel empties only the local folder, so the path shown before stays. A chosen folder goes
    // into Controls and reaches Members with OnOK's UpdateData.
    if (BrowseForFolder(folder, LoadString(2181), nullptr, Controls.m_strUserBackupDir) &&
        !folder.isEmpty()) {
        Controls.m_strUserBackupDir = folder;
    }
}

void COptionsLogic::OnBrowseAutoBackup() {
    QString folder;
    if (BrowseForFolder(folder, LoadString(2182), nullptr, Controls.m_strAutoBackupDir) &&
        !folder.isEmpty()) {
        Controls.m_strAutoBackupDir = folder;
    }
}

void COptionsLogic::OnLockPassword() {
    if (LockingHooks().LockPasswordDialog) {
        LockingHooks().LockPasswordDialog();
    }
}

void COptionsLogic::OnAgreement() {
    if (TemplateOptions().AgreementEditDialog) {
        TemplateOptions().AgreementEditDialog();
    }
}

int COptionsLogic::OnOK() {
    CTemplateOptions& templates = TemplateOptions();
    // Backup folders and most check boxes have been changed in Controls alone, so the comparisons
    // below would see old values without this copy.
    UpdateData(true);

    // This setting and the next two are each saved only when they differ from theApp, so an
    // unchanged OK does not call their save methods.
    if (theApp.SyncTime != Members.m_bSyncTime) {
        theApp.SyncTime = Members.m_bSyncTime;
        theApp.SaveSyncTime();
    }
    if (theApp.MifareType != Members.m_nMifareType) {
        theApp.MifareType = Members.m_nMifareType;
        theApp.SaveMifareType();
    }
    if (theApp.LockDevice != Members.m_bLockDevice) {
        theApp.LockDevice = Members.m_bLockDevice;
        theApp.SaveLockDevice();
    }

    // The new value is in theApp before the hook runs. A No keeps the old format and shows a
    // status message, but the remaining settings are still stored and the dialog still ends with
    // IDOK.
    if (theApp.UseISOTemplate != Members.m_bISOTemplate) {
        if (AfxMessageBox(4531, MB_YESNO | MB_ICONWARNING) == IDYES) {
            theApp.UseISOTemplate = Members.m_bISOTemplate;
            if (templates.ApplyISOTemplateOption) {
                templates.ApplyISOTemplateOption();
            }
        } else {
            ShowStatusMessageById(4532, 2000);
        }
    }

    // Compares with the encryption state last applied, and a new key alone is enough: with the box
    // at 1, the applied state at 1 and a different pending key, the question still appears.
    if (Members.m_bTemplateEncryption != templates.bAppliedEncryption ||
        templates.pendingTemplateKey != templates.templateKey) {
        if (AfxMessageBox(4524, MB_YESNO | MB_ICONWARNING) == IDYES) {
            templates.bTemplateEncryption = Members.m_bTemplateEncryption;
            if (templates.ApplyTemplateEncryption) {
                templates.ApplyTemplateEncryption();
            }
        } else {
            // Drops the refused key; left pending, it would differ from templateKey and bring the
            // question up again at the next OK.
            templates.pendingTemplateKey = templates.templateKey;
            ShowStatusMessageById(4525, 2000);
        }
    }

    theApp.UseAutoBackup = Members.m_bUseAutoBackup;
    theApp.AutoBackupDir = Members.m_strAutoBackupDir;
    theApp.AutoBackupOption = Members.m_nBackupOption;
    theApp.UserBackupDir = Members.m_strUserBackupDir;

    // The right is checked again here, not just through the disabled box. The box is also ticked
    // when the model is already in use, hence the inner test that switches only once.
    if (Members.m_bUseAccessGroupEx && theApp.HasManageAuthority(kManageAccess)) {
        if (theApp.UseAccessGroupEx != 1) {
            theApp.SwitchToExtendedAccessModel();
        }
        theApp.UseAccessGroupExAsk = 1;
    }

    theApp.SaveBackupSettings();
    return IDOK;
}

int COptionsLogic::OnCancel() {
    // Members and Controls are reloaded at the next opening, but the pending key lives in the
    // shared template options and has to be put back here.
    TemplateOptions().pendingTemplateKey = TemplateOptions().templateKey;
    return IDCANCEL;
}
