// What the options dialog (dialog 268) decides, without widgets: its members, the state of its
// controls, the enable rules, the command handlers, OK and Cancel. The widget (core/ui/OptionsDlg)
// copies its controls into Controls before every handler and shows Controls and the enable
// states after it.
#pragma once

#include <QString>

#include <map>

class QWidget;

// Control ids of dialog 268.
enum OptionsControl : int {
    IDC_SYNC_TIME = 1286,           // check "시작할때 PC 시간으로 설정"
    IDC_LOCK_DEVICE = 1287,         // check "끝낼때 모든 장치 잠금"
    IDC_LOCK_PASSWORD = 1295,       // button "잠금 비밀번호 변경"
    IDC_USER_BACKUP_DIR = 1292,     // edit, default backup folder
    IDC_BROWSE_USER_BACKUP = 1293,  // button "폴더선택"
    IDC_USE_AUTO_BACKUP = 1290,     // check "자동 백업 사용"
    IDC_AUTO_BACKUP_DIR = 1291,     // edit
    IDC_BROWSE_AUTO_BACKUP = 1294,  // button "폴더선택"
    IDC_AUTO_BACKUP_LABEL1 = 1361,  // static "종료할 때 자동으로 자료 백업  ("
    IDC_AUTO_BACKUP_LABEL2 = 1362,  // static " /"
    IDC_AUTO_BACKUP_LABEL3 = 1363,  // static " )"
    IDC_BACKUP_BY_DAY = 1288,       // radio "날짜 기준 백업"
    IDC_BACKUP_BY_MONTH = 1289,     // radio "월 기준 백업"
    IDC_TEMPLATE_ENCRYPTION = 1016, // check "바이오 정보 보호 가이드 적용"
    IDC_CHANGE_KEY = 1014,          // button "지문 암호화 키 변경"
    IDC_AGREEMENT = 1021,           // button "관리 책임자"
    IDC_ISO_TEMPLATE = 1018,        // check "ISO 템플릿 형식 사용 (SIF)"
    IDC_MIFARE_SMART = 1630,        // radio "Quillet Smart 형식"
    IDC_MIFARE_TERMINAL = 1631,     // radio "Talonis Mifare / Quillet Plus Mifare 형식"
    IDC_ACCESS_GROUP_EX = 1017,     // check "Portavia V4.2 전용 출입 통제 기능 사용(...)"
};

// The values the dialog exchanges with its controls.
struct OptionsValues {
    int m_bSyncTime = 0;
    int m_bLockDevice = 0;
    QString m_strUserBackupDir;
    int m_bUseAutoBackup = 0;
    QString m_strAutoBackupDir;
    int m_nBackupOption = 0; // radio index: 0 by day, 1 by month
    int m_bTemplateEncryption = 0;
    int m_bUseAccessGroupEx = 0;
    int m_bISOTemplate = 0;
    int m_nMifareType = 0; // radio index

    bool operator==(const OptionsValues&) const = default;
};

class COptionsLogic {
  public:
    // The dialog's members, and what its controls show.
    OptionsValues Members;
    OptionsValues Controls;

    // Whether a control is enabled (controls not listed are).
    bool IsEnabled(int control) const;

    // Copies the controls into the members (true) or the members into the controls (false).
    void UpdateData(bool saveAndValidate);

    void OnInitDialog();

    void OnTemplateEncryption(); // 1016
    void OnChangeKey();          // 1014
    void OnISOTemplate();        // 1018
    void OnAccessGroupEx();      // 1017
    void OnUseAutoBackup();      // 1290
    void OnBrowseUserBackup();   // 1293
    void OnBrowseAutoBackup();   // 1294
    void OnLockPassword();       // 1295
    void OnAgreement();          // 1021

    // The dialog's result: IDOK after storing what changed, IDCANCEL.
    int OnOK();
    int OnCancel();

  private:
    void EnableAutoBackupControls();
    void EnableKeyControls();
    // Asks a warning unless confirmed in this dialog; true when confirmed now or before.
    static bool ConfirmWarning(int stringId, bool& confirmed);

    std::map<int, bool> m_enabled;
    bool m_encryptionWarningConfirmed = false;
    bool m_isoWarningConfirmed = false;
};

// The folder chooser: output = the chosen folder and 1, or an empty output and 0 when cancelled.
// The owner window is not used by the prompter.
int BrowseForFolder(QString& output, const QString& title, QWidget* owner, const QString& initialFolder);
