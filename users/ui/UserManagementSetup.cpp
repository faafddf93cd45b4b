/*
 * Fills the hooks of the main window and of the user list logic, so that the frame can start loads
 * and dialogs, and the logic can open its wizards, through function objects. Most hooks pass
 * straight on to g_UserListLogic. A hook has to be in place before its first use, and the steps
 * for template encryption depend on their order.
 */
#include "users/ui/UserManagementSetup.h"

#include "frame/FrameFiles.h"
#include "frame/FrameHooks.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "frame/FrameViewOps.h"
#include "users/IsoTemplateOption.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "users/ui/AgreementDlg.h"
#include "users/ui/CodeListDlg.h"
#include "users/ui/DeviceUserDlg.h"
#include "users/ui/KeyChangeDlg.h"
#include "users/ui/UserSendCommands.h"
#include "users/ui/UserExportWizard.h"
#include "users/ui/UserImportWizard.h"

#include <QApplication>

void InstallUserManagement() {
    CUserListLogic& users = g_UserListLogic;

    // Template encryption: the services and the start-up's key load go in together, so that the key
    // read at start-up is the one the encryption services work with.
    users.InstallTemplateEncryption();
    InstallKeyChangeDialog();
    CFrameHooks& hooks = FrameHooks();
    hooks.loadTemplateKey = [](int) { g_UserListLogic.LoadTemplateKey(); };

    InstallUserListHooks();
    InstallUserSendCommands();
    RegisterCodeListDialog(users);
    SetUserImageTempFolderProvider([] { return ProgramTempFolder(); });
    // Saves the photo under the ID the user holds when the hook runs, from the temporary file
    // named in the record.
    users.saveUserImageHook = [](CUserData* user) {
        return g_UserListLogic.SaveUserImage(user->nUserID, user->strImageTempPath);
    };
    users.loadCustomFieldsHook = [] { g_UserListLogic.LoadCustomFields(); };
    users.runExportWizard = [](const QStringList& names, std::vector<int>& flags) {
        // The parent window is looked up when the wizard opens, because no main window exists yet
        // at installation. The wizard gets flags by reference.
        RunUserExportWizard(QApplication::activeWindow(), names, flags);
    };
    users.runImportWizard = [](const QStringList& names, std::vector<int>& flags) {
        RunUserImportWizard(QApplication::activeWindow(), names, flags);
    };
    users.refillReportCodeFilter = [](int table) {
        // Without a reports view there is no filter to refill, so the call is dropped.
        if (IFrameViewOps* reports = FrameViewByIndex(kReportsListView)) {
            reports->ReloadCodes(table);
        }
    };

    hooks.loadCodeTables = [] { g_UserListLogic.LoadCodeTables(); };
    hooks.loadTnaRuleCodes = [](int clear) { g_UserListLogic.LoadTNARuleCodes(clear); };
    hooks.loadMonthlySchedules = [](int clear) { g_UserListLogic.LoadMonthlySchedules(clear); };
    hooks.loadRuleGroups = [](int clear) { g_UserListLogic.LoadTNARuleGroups(clear); };
    hooks.loadUsers = [](int clear) { g_UserListLogic.LoadUsers(clear); };
    hooks.loadLegacyUserFile = [] { g_UserListLogic.LoadLegacyUserFile(); };
    // Ids other than these three do nothing.
    hooks.editCodeList = [](int commandId) {
        switch (commandId) {
        case ID_CODE_COMPANY:
            g_UserListLogic.EditCompanyCodes();
            break;
        case ID_CODE_DEPARTMENT:
            g_UserListLogic.EditDepartmentCodes();
            break;
        case ID_CODE_TITLE:
            g_UserListLogic.EditTitleCodes();
            break;
        default:
            break;
        }
    };

    InstallAgreementDialogs();
    InstallDeviceUserDialog();
    // After the template encryption: the format checks join the services it installed.
    InstallIsoTemplateOption();
}
