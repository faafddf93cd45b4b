/*
 * Shows the program's options and leaves their meaning to COptionsLogic. The values travel in
 * m_logic.Controls: TakeControls() copies the widgets into it, a handler of the logic works on it,
 * and ShowControls() copies it back and asks the logic which controls are enabled. Run() keeps
 * these three steps in order for each connected click. Controls without a connection are read at
 * the next such click or on OK. The constructor has to create all the widgets before the first
 * ShowControls(), which uses every one of them.
 */
#include "core/ui/OptionsDlg.h"

#include "core/StringTable.h"
#include "core/app/AppDialogs.h"
#include "core/ui/CoreDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The texts of the dialog's controls.
constexpr int kIdsCaption = 63200;            // "옵션"
constexpr int kIdsTimeGroup = 63201;          // "장치 시간 설정"
constexpr int kIdsSyncTime = 63202;           // "시작할때 PC 시간으로 설정"
constexpr int kIdsLockGroup = 63203;          // "자동 잠금"
constexpr int kIdsLockDevice = 63204;         // "끝낼때 모든 장치 잠금"
constexpr int kIdsLockPassword = 63205;       // "잠금 비밀번호 변경"
constexpr int kIdsBackupGroup = 63206;        // "백업"
constexpr int kIdsUserBackupDir = 63207;      // "기본 백업 폴더"
constexpr int kIdsBrowse = 63208;             // "폴더선택"
constexpr int kIdsAutoBackupGroup = 63209;    // "자동 백업 옵션"
constexpr int kIdsUseAutoBackup = 63210;      // "자동 백업 사용"
constexpr int kIdsBackupByDay = 63211;        // "날짜 기준 백업"
constexpr int kIdsBackupByMonth = 63212;      // "월 기준 백업"
constexpr int kIdsAutoBackupLabel1 = 63213;   // "종료할 때 자동으로 자료 백업  ("
constexpr int kIdsAutoBackupLabel2 = 63214;   // " /"
constexpr int kIdsAutoBackupLabel3 = 63215;   // " )"
constexpr int kIdsSecurityGroup = 63216;      // "보안 옵션"
constexpr int kIdsTemplateEncryption = 63217; // "바이오 정보 보호 가이드 적용"
constexpr int kIdsChangeKey = 63218;          // "지문 암호화 키 변경"
constexpr int kIdsAgreement = 63219;          // "관리 책임자"
constexpr int kIdsTemplateGroup = 63220;      // "지문 옵션"
constexpr int kIdsIsoTemplate = 63221;        // "ISO 템플릿 형식 사용 (SIF)"
constexpr int kIdsMifareGroup = 63222;        // "Mifare 설정"
constexpr int kIdsMifareSmart = 63223;        // "Quillet Smart 형식"
constexpr int kIdsMifareTerminal = 63224;     // "Talonis Mifare / Quillet Plus Mifare 형식"
constexpr int kIdsVersionGroup = 63225;       // "버전 관리"
constexpr int kIdsAccessGroupEx = 63226;      // "Portavia V4.2 전용 출입 통제 기능 사용(...)"
// The same ids as in AdminDialogUtil.h. Including that header here would make both names
// ambiguous.
constexpr int kIdsOk = 64022;                 // "확인"
constexpr int kIdsCancel = 64023;             // "취소"

} // namespace

COptionsDlg::COptionsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsCaption));

    // Files a widget under its control id, so that ShowControls() can enable or disable it and
    // Control() can find it. It returns the widget with its own type, which lets the caller store
    // it in a typed member. A control that is not remembered never gets its enabled state from the
    // logic.
    auto remember = [this](int id, auto* widget) {
        m_controls[id] = widget;
        return widget;
    };
    // For buttons that need no member; the constructor finds them again by id when it connects
    // them.
    auto button = [&](int id, const QString& text) {
        auto* pushButton = remember(id, new QPushButton(text));
        // Room around the Korean texts, whose glyphs come from a fallback font.
        pushButton->setMinimumWidth(pushButton->sizeHint().width() + 16);
        return pushButton;
    };

    // Left column: device time, locking, backup folders.
    auto* timeGroup = new QGroupBox(LoadString(kIdsTimeGroup));
    m_syncTime = remember(IDC_SYNC_TIME, new QCheckBox(LoadString(kIdsSyncTime)));
    (new QVBoxLayout(timeGroup))->addWidget(m_syncTime);

    auto* lockGroup = new QGroupBox(LoadString(kIdsLockGroup));
    auto* lockLayout = new QHBoxLayout(lockGroup);
    m_lockDevice = remember(IDC_LOCK_DEVICE, new QCheckBox(LoadString(kIdsLockDevice)));
    lockLayout->addWidget(m_lockDevice);
    lockLayout->addStretch();
    lockLayout->addWidget(button(IDC_LOCK_PASSWORD, LoadString(kIdsLockPassword)));

    auto* backupGroup = new QGroupBox(LoadString(kIdsBackupGroup));
    auto* backupLayout = new QGridLayout(backupGroup);
    m_userBackupDir = remember(IDC_USER_BACKUP_DIR, new QLineEdit);
    backupLayout->addWidget(new QLabel(LoadString(kIdsUserBackupDir)), 0, 0, 1, 2);
    backupLayout->addWidget(m_userBackupDir, 1, 0);
    backupLayout->addWidget(button(IDC_BROWSE_USER_BACKUP, LoadString(kIdsBrowse)), 1, 1);

    auto* autoGroup = new QGroupBox(LoadString(kIdsAutoBackupGroup));
    auto* autoLayout = new QGridLayout(autoGroup);
    m_useAutoBackup = remember(IDC_USE_AUTO_BACKUP, new QCheckBox(LoadString(kIdsUseAutoBackup)));
    m_autoBackupDir = remember(IDC_AUTO_BACKUP_DIR, new QLineEdit);
    m_byDay = remember(IDC_BACKUP_BY_DAY, new QRadioButton(LoadString(kIdsBackupByDay)));
    m_byMonth = remember(IDC_BACKUP_BY_MONTH, new QRadioButton(LoadString(kIdsBackupByMonth)));
    // Makes the two radios exclude each other. The ids 0 and 1 match the values of
    // m_nBackupOption, but TakeControls() reads the radios themselves, so a change of numbering
    // has to be made there and in ShowControls() too.
    auto* backupOption = new QButtonGroup(this);
    backupOption->addButton(m_byDay, 0);
    backupOption->addButton(m_byMonth, 1);
    auto* radios = new QHBoxLayout;
    radios->setSpacing(2);
    // The three label pieces are remembered as well, so the logic can grey out the whole line
    // together with its radios.
    radios->addWidget(remember(IDC_AUTO_BACKUP_LABEL1, new QLabel(LoadString(kIdsAutoBackupLabel1))));
    radios->addWidget(m_byDay);
    radios->addWidget(remember(IDC_AUTO_BACKUP_LABEL2, new QLabel(LoadString(kIdsAutoBackupLabel2))));
    radios->addWidget(m_byMonth);
    radios->addWidget(remember(IDC_AUTO_BACKUP_LABEL3, new QLabel(LoadString(kIdsAutoBackupLabel3))));
    radios->addStretch();
    autoLayout->addWidget(m_useAutoBackup, 0, 0, 1, 2);
    autoLayout->addWidget(m_autoBackupDir, 1, 0);
    autoLayout->addWidget(button(IDC_BROWSE_AUTO_BACKUP, LoadString(kIdsBrowse)), 1, 1);
    autoLayout->addLayout(radios, 2, 0, 1, 2);

    // Right column: templates and cards.
    auto* securityGroup = new QGroupBox(LoadString(kIdsSecurityGroup));
    auto* securityLayout = new QVBoxLayout(securityGroup);
    m_encryption = remember(IDC_TEMPLATE_ENCRYPTION, new QCheckBox(LoadString(kIdsTemplateEncryption)));
    auto* keyButtons = new QHBoxLayout;
    keyButtons->addWidget(button(IDC_CHANGE_KEY, LoadString(kIdsChangeKey)));
    keyButtons->addWidget(button(IDC_AGREEMENT, LoadString(kIdsAgreement)));
    securityLayout->addWidget(m_encryption);
    securityLayout->addLayout(keyButtons);

    auto* templateGroup = new QGroupBox(LoadString(kIdsTemplateGroup));
    m_isoTemplate = remember(IDC_ISO_TEMPLATE, new QCheckBox(LoadString(kIdsIsoTemplate)));
    (new QVBoxLayout(templateGroup))->addWidget(m_isoTemplate);

    auto* mifareGroup = new QGroupBox(LoadString(kIdsMifareGroup));
    auto* mifareLayout = new QVBoxLayout(mifareGroup);
    m_mifareSmart = remember(IDC_MIFARE_SMART, new QRadioButton(LoadString(kIdsMifareSmart)));
    m_mifareTerminal = remember(IDC_MIFARE_TERMINAL, new QRadioButton(LoadString(kIdsMifareTerminal)));
    // The same arrangement as for the backup radios, here with the values of m_nMifareType.
    auto* mifare = new QButtonGroup(this);
    mifare->addButton(m_mifareSmart, 0);
    mifare->addButton(m_mifareTerminal, 1);
    mifareLayout->addWidget(m_mifareSmart);
    mifareLayout->addWidget(m_mifareTerminal);

    // Bottom, across both columns: the access model.
    auto* versionGroup = new QGroupBox(LoadString(kIdsVersionGroup));
    m_accessGroupEx = remember(IDC_ACCESS_GROUP_EX, new QCheckBox(LoadString(kIdsAccessGroupEx)));
    (new QVBoxLayout(versionGroup))->addWidget(m_accessGroupEx);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionsDlg::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(timeGroup);
    left->addWidget(lockGroup);
    left->addWidget(backupGroup);
    left->addWidget(autoGroup);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(securityGroup);
    right->addWidget(templateGroup);
    right->addWidget(mifareGroup);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    // The widgets above were made without a parent. Adding them to the layout of this dialog makes
    // the dialog their owner, directly or through their group box.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(versionGroup);
    layout->addWidget(buttons);

    // Checks and radios act on the click, as the dialog's command handlers did.
    Connect(m_encryption, &COptionsLogic::OnTemplateEncryption);
    // The check box has already switched when its click arrives, so the logic's handler finds the
    // new state in Controls.
    Connect(m_isoTemplate, &COptionsLogic::OnISOTemplate);
    Connect(m_accessGroupEx, &COptionsLogic::OnAccessGroupEx);
    Connect(m_useAutoBackup, &COptionsLogic::OnUseAutoBackup);
    // Buttons without a member are looked up by id. The id must have been remembered as a button
    // above, since the cast gives null for anything else and Connect() does not test for it.
    Connect(qobject_cast<QAbstractButton*>(Control(IDC_CHANGE_KEY)), &COptionsLogic::OnChangeKey);
    Connect(qobject_cast<QAbstractButton*>(Control(IDC_AGREEMENT)), &COptionsLogic::OnAgreement);
    Connect(qobject_cast<QAbstractButton*>(Control(IDC_LOCK_PASSWORD)), &COptionsLogic::OnLockPassword);
    Connect(qobject_cast<QAbstractButton*>(Control(IDC_BROWSE_USER_BACKUP)),
            &COptionsLogic::OnBrowseUserBackup);
    Connect(qobject_cast<QAbstractButton*>(Control(IDC_BROWSE_AUTO_BACKUP)),
            &COptionsLogic::OnBrowseAutoBackup);

    // Comes before ShowControls(), so the first display uses the values the logic starts with.
    // Setting them there does not run the handlers, because setChecked() does not send clicked.
    m_logic.OnInitDialog();
    ShowControls();
}

QWidget* COptionsDlg::Control(int id) const {
    // Gives null for an id that was never remembered.
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void COptionsDlg::Connect(QAbstractButton* button, void (COptionsLogic::*handler)()) {
    // Reacts to clicked and not to toggled. ShowControls() changes check marks from code, which
    // sends toggled but not clicked, so a handler cannot start itself again through it.
    connect(button, &QAbstractButton::clicked, this, [this, handler] { Run([&] { (m_logic.*handler)(); }); });
}

template <typename Handler> void COptionsDlg::Run(Handler handler) {
    // Has to come first: ShowControls() writes all values back, so a folder typed just before the
    // click would be replaced by the old one. It also lets the handler work with what is on the
    // screen.
    TakeControls();
    handler();
    // Shows what the handler changed, such as a check mark it took back or a control that is now
    // enabled.
    ShowControls();
}

void COptionsDlg::TakeControls() {
    OptionsValues& values = m_logic.Controls;
    values.m_bSyncTime = m_syncTime->isChecked() ? 1 : 0;
    values.m_bLockDevice = m_lockDevice->isChecked() ? 1 : 0;
    values.m_strUserBackupDir = m_userBackupDir->text();
    values.m_bUseAutoBackup = m_useAutoBackup->isChecked() ? 1 : 0;
    values.m_strAutoBackupDir = m_autoBackupDir->text();
    // -1 means that neither radio is checked; by day gives 0 and by month gives 1.
    values.m_nBackupOption = m_byMonth->isChecked() ? 1 : m_byDay->isChecked() ? 0 : -1;
    values.m_bTemplateEncryption = m_encryption->isChecked() ? 1 : 0;
    values.m_bUseAccessGroupEx = m_accessGroupEx->isChecked() ? 1 : 0;
    values.m_bISOTemplate = m_isoTemplate->isChecked() ? 1 : 0;
    // Follows the same scheme: -1 for no choice, 0 for the first radio and 1 for the second.
    values.m_nMifareType = m_mifareTerminal->isChecked() ? 1 : m_mifareSmart->isChecked() ? 0 : -1;
}

void COptionsDlg::ShowControls() {
    const OptionsValues& values = m_logic.Controls;
    m_syncTime->setChecked(values.m_bSyncTime != 0);
    m_lockDevice->setChecked(values.m_bLockDevice != 0);
    m_userBackupDir->setText(values.m_strUserBackupDir);
    m_useAutoBackup->setChecked(values.m_bUseAutoBackup != 0);
    m_autoBackupDir->setText(values.m_strAutoBackupDir);
    // The checked radio of an exclusive group ignores setChecked(false). Going from 0 to 1, this
    // line leaves "by day" checked, and the next one checks "by month", which clears it. A value
    // of -1 therefore leaves an existing choice visible.
    m_byDay->setChecked(values.m_nBackupOption == 0);
    m_byMonth->setChecked(values.m_nBackupOption == 1);
    m_encryption->setChecked(values.m_bTemplateEncryption != 0);
    m_accessGroupEx->setChecked(values.m_bUseAccessGroupEx != 0);
    m_isoTemplate->setChecked(values.m_bISOTemplate != 0);
    m_mifareSmart->setChecked(values.m_nMifareType == 0);
    m_mifareTerminal->setChecked(values.m_nMifareType == 1);
    // Asks again for each remembered control on every pass, labels and edits included, so the
    // enabled states follow the values just shown.
    for (const auto& [id, widget] : m_controls) {
        widget->setEnabled(m_logic.IsEnabled(id));
    }
}

void COptionsDlg::accept() {
    // Text typed and radios chosen since the last connected click are still only in the widgets,
    // so OnOK() would miss them without this.
    TakeControls();
    // The logic chooses the result code, and the dialog ends whatever it is.
    done(m_logic.OnOK());
}

void COptionsDlg::reject() {
    // Skips TakeControls(), so edits that are only in the widgets are dropped. Values that an
    // earlier click copied are already in the logic, and OnCancel() runs with those. Escape ends
    // up here as well.
    done(m_logic.OnCancel());
}

void InstallOptionsDialog() {
    // The dialog and its logic live for one call only, so each opening starts again from
    // OnInitDialog() and nothing in the widgets carries over.
    AppDialogs().options = [] {
        COptionsDlg dialog;
        return dialog.exec();
    };
}
