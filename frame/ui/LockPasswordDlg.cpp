/*
 * Changes the lock password and offers two dialogs for a reset by code: one reads a code from a
 * device and saves it to a file, the other loads a code from a file and writes it to a device.
 * Both derive from a base that fills the device list and holds the code bytes with their display.
 * A code enters m_codeBytes from the device or the file, is shown by ShowCode() and leaves from
 * there, so reading or opening comes before saving or writing. The base lays nothing out; each
 * derived constructor arranges the shared widgets.
 */
#include "frame/ui/LockPasswordDlg.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceLocking.h"
#include "frame/DeviceOps.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kLockTitle = 68710;
constexpr int kOldLabel = 68711;
constexpr int kNewLabel = 68712;
constexpr int kConfirmLabel = 68713;
constexpr int kChangeText = 68714;
constexpr int kGetCodeText = 68715;
constexpr int kResetWithCodeText = 68716;
constexpr int kResetTitle = 68717;
constexpr int kDeviceLabel = 68718;
constexpr int kReadText = 68719;
constexpr int kMailHint = 68720;
constexpr int kSaveText = 68721;
constexpr int kCloseText = 68722;
constexpr int kOpenText = 68723;
constexpr int kWriteHint = 68724;
constexpr int kWriteText = 68725;
constexpr int kFilter = 68726;
constexpr int kCancelText = 68702;
constexpr int kNotOpenedText = 2577;  // "선택한 파일을 열 수 없습니다"
constexpr int kShortCodeText = 75474; // "%1 을(를) 초기화코드로 쓸 수 없습니다. ..."
constexpr int kConnectFailedMs = 3000;
constexpr int kMaxLength = 255;

// The parent owns the edit, so callers may keep a plain pointer and need not delete it.
QLineEdit* PasswordEdit(QWidget* parent, const char* id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(id));
    edit->setMaxLength(kMaxLength);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// autoDefault is off because Qt would otherwise let Enter press whichever button has the focus; a
// dialog that wants a default button names it itself.
QPushButton* Button(QWidget* parent, int textId, const char* id) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QLatin1String(id));
    button->setAutoDefault(false);
    return button;
}

} // namespace

CLockPasswordDlg::CLockPasswordDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(kLockTitle));
    m_old = PasswordEdit(this, "258");
    m_new = PasswordEdit(this, "198");
    m_confirm = PasswordEdit(this, "199");
    m_change = Button(this, kChangeText, "302");
    // Enter in one of the three entries presses this button.
    m_change->setDefault(true);
    auto* cancel = Button(this, kCancelText, "2");
    auto* getCode = Button(this, kGetCodeText, "343");
    auto* reset = Button(this, kResetWithCodeText, "344");
    connect(m_change, &QPushButton::clicked, this, &CLockPasswordDlg::OnChange);
    connect(cancel, &QPushButton::clicked, this, &CLockPasswordDlg::reject);
    // Both code dialogs run modally on top of this one, which stays open with its entries as
    // typed.
    connect(getCode, &QPushButton::clicked, this, [this] { CResetCodeDlg(this).exec(); });
    connect(reset, &QPushButton::clicked, this, [this] { CPasswordResetDlg(this).exec(); });

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(LoadString(kOldLabel), this), 0, 0);
    fields->addWidget(m_old, 0, 1);
    fields->addWidget(new QLabel(LoadString(kNewLabel), this), 1, 0);
    fields->addWidget(m_new, 1, 1);
    fields->addWidget(new QLabel(LoadString(kConfirmLabel), this), 2, 0);
    fields->addWidget(m_confirm, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_change);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addSpacing(8);
    layout->addWidget(getCode);
    layout->addWidget(reset);
    resize(380, 230);
}

CLockPasswordDlg::~CLockPasswordDlg() {
    // Empties the entries also when the dialog was closed without a change.
    for (QLineEdit* edit : {m_old, m_new, m_confirm}) {
        edit->clear();
    }
}

// Takes the three texts out, empties the fields before the change starts, and hands the texts over
// with std::move. The dialog then closes, whatever the change came to.
void CLockPasswordDlg::OnChange() {
    QString oldText = m_old->text();
    QString newText = m_new->text();
    QString confirmation = m_confirm->text();
    for (QLineEdit* edit : {m_old, m_new, m_confirm}) {
        edit->clear();
    }
    ChangeLockPassword(std::move(oldText), std::move(newText), std::move(confirmation));
    accept();
}

// forReset picks which devices ResetCodeDeviceKeys() lists, and the ids give the title, the action
// button's text and the hint. The derived constructor still has to put the widgets into a layout
// and connect the action button.
CResetCodeDlgBase::CResetCodeDlgBase(bool forReset, int titleId, int actionId, int hintId, QWidget* parent)
    : CThemedDialog(parent) {
    setWindowTitle(LoadString(titleId));
    m_deviceLabel = new QLabel(LoadString(kDeviceLabel), this);
    m_deviceLabel->setObjectName(QStringLiteral("375"));
    m_devices = new QComboBox(this);
    m_devices->setObjectName(QStringLiteral("1163"));
    const uint32_t currentId = theApp.WindowCurrentDevice().nDeviceID;
    // An id of 0 stands for no current device, so nothing is looked up and the first entry will be
    // selected.
    const CDeviceRecord* current = currentId != 0 ? g_DeviceMap.Lookup(static_cast<int>(currentId)) : nullptr;
    int selected = 0;
    for (int key : ResetCodeDeviceKeys(forReset)) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (current != nullptr && record == current) {
            // The count before addItem() is the index this record is about to get: for the third
            // device listed it is 2.
            selected = m_devices->count();
        }
        // The map key goes along as the item's data; SelectedDevice() turns it back into a record.
        m_devices->addItem(record->strName, key);
    }
    // An empty list gets index -1, which SelectedDevice() answers with null.
    m_devices->setCurrentIndex(m_devices->count() > 0 ? selected : -1);
    m_action = Button(this, actionId, "343");
    m_code = new QPlainTextEdit(this);
    m_code->setObjectName(QStringLiteral("372"));
    // The text is for reading only: what is saved or written comes from m_codeBytes.
    m_code->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(22);
    m_code->setFont(mono);
    // With a fixed-pitch font and no wrapping, the lines break only where CodeDisplayText() broke
    // them.
    m_code->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_hint = new QLabel(LoadString(hintId), this);
    m_hint->setObjectName(QStringLiteral("407"));
    // Shown once a code has been read or opened.
    m_hint->setVisible(false);
    m_hint->setWordWrap(true);
}

CDeviceRecord* CResetCodeDlgBase::SelectedDevice() const {
    // Looked up anew on each call, since the list holds keys and not records.
    return m_devices->currentIndex() < 0 ? nullptr : g_DeviceMap.Lookup(m_devices->currentData().toInt());
}

void CResetCodeDlgBase::ShowCode() {
    m_code->setPlainText(CodeDisplayText(m_codeBytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// second is a further button that needs a device to work on; null when the caller has none to tie
// to the list.
void CResetCodeDlgBase::EnableByList(QPushButton* second) {
    const bool any = m_devices->count() > 0;
    m_deviceLabel->setEnabled(any);
    m_devices->setEnabled(any);
    m_action->setEnabled(any);
    if (second != nullptr) {
        second->setEnabled(any);
    }
}

CResetCodeDlg::CResetCodeDlg(QWidget* parent)
    : CResetCodeDlgBase(false, kGetCodeText, kReadText, kMailHint, parent) {
    m_save = Button(this, kSaveText, "380");
    // There is nothing to save until OnRead() has filled m_codeBytes.
    m_save->setEnabled(false);
    auto* close = Button(this, kCloseText, "2");
    connect(m_action, &QPushButton::clicked, this, &CResetCodeDlg::OnRead);
    connect(m_save, &QPushButton::clicked, this, &CResetCodeDlg::OnSave);
    connect(close, &QPushButton::clicked, this, &CResetCodeDlg::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(m_deviceLabel);
    top->addWidget(m_devices, 1);
    top->addWidget(m_action);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_save);
    bottom->addStretch();
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_code, 1);
    layout->addWidget(m_hint);
    layout->addLayout(bottom);
    EnableByList(nullptr);
    resize(560, 240);
}

void CResetCodeDlg::OnRead() {
    if (m_devices->count() == 0) {
        return;
    }
    // A result other than 0 ends the read here, so the display, the hint and the save button stay
    // as they were.
    if (ReadChallengeCode(SelectedDevice(), m_codeBytes) != 0) {
        return;
    }
    ShowCode();
    m_hint->setVisible(true);
    m_save->setEnabled(true);
}

void CResetCodeDlg::OnSave() {
    QString path;
    // A cancelled choice writes nothing and keeps the code for another try.
    if (Prompter().ChooseSaveFile(LoadString(kSaveText), QString(), LoadString(kFilter), path)) {
        WriteCodeFile(path, m_codeBytes);
    }
}

CPasswordResetDlg::CPasswordResetDlg(QWidget* parent)
    : CResetCodeDlgBase(true, kResetTitle, kOpenText, kWriteHint, parent) {
    m_write = Button(this, kWriteText, "1");
    auto* cancel = Button(this, kCancelText, "2");
    connect(m_action, &QPushButton::clicked, this, &CPasswordResetDlg::OnOpen);
    connect(m_write, &QPushButton::clicked, this, &CPasswordResetDlg::OnWrite);
    connect(cancel, &QPushButton::clicked, this, &CPasswordResetDlg::reject);
    // Connected after the base constructor has filled the list and set its index, so opening the
    // dialog starts no connect; a later change of device does.
    connect(m_devices, &QComboBox::currentIndexChanged, this, &CPasswordResetDlg::OnDeviceChanged);
    auto* top = new QHBoxLayout;
    top->addWidget(m_deviceLabel);
    top->addWidget(m_devices, 1);
    top->addWidget(m_action);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_write);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_code, 1);
    layout->addWidget(m_hint);
    layout->addLayout(bottom);
    // The write button is tied to the list as well, because it needs a device to write to.
    EnableByList(m_write);
    resize(560, 240);
}

void CPasswordResetDlg::OnOpen() {
    // Zeroed before the file is chosen, so a cancelled or failed open leaves no earlier code in
    // the buffer.
    m_codeBytes.fill(0);
    QString path;
    if (!Prompter().ChooseOpenFile(LoadString(kOpenText), QString(), LoadString(kFilter), path)) {
        m_path.clear();
        return;
    }
    const CodeFileRead read = ReadCodeFile(path, m_codeBytes);
    // m_path is set only past this check, so after a finished open a path that is set names the
    // file the shown code came from.
    if (read != CodeFileRead::Whole) {
        // No code to show or write: a file shorter than a code is no code, whatever its first bytes.
        m_path.clear();
        m_codeBytes.fill(0);
        m_code->clear();
        m_hint->setVisible(false);
        // A short file is named together with the length a code has; the other failures share one
        // general text.
        AfxMessageBox(
            read == CodeFileRead::Short
                ? LoadString(kShortCodeText).arg(QDir::toNativeSeparators(path)).arg(m_codeBytes.size())
                : LoadString(kNotOpenedText),
            MB_OK | MB_ICONERROR);
        return;
    }
    m_path = path;
    ShowCode();
    m_hint->setVisible(true);
}

void CPasswordResetDlg::OnDeviceChanged() {
    CDeviceRecord* record = SelectedDevice();
    if (record == nullptr) {
        return;
    }
    // The chosen device is connected in a device step: the dialog paints and answers meanwhile,
    // under the wait cursor, and a device that does not answer is named once its time-out ends.
    const uint32_t deviceId = record->nDeviceID;
    // Id and family are copied before the connect, so the failure text below needs nothing more
    // from the record after events have been served.
    const int family = record->nProtocol;
    const CStepDevice stepDevice(deviceId);
    // The lambda bounds the life of the wait cursor object: it ends with the connect, before a
    // failure is shown.
    const int result = [&] {
        const CDeviceOpsWaitCursor wait;
        return ConnectDeviceInStep(record);
    }();
    // A device that answers as locked has been reached, so it gets no failure text.
    if (result == kConnectOk || result == kConnectLocked) {
        return;
    }
    ShowStatusMessage(ConnectFailureText(deviceId, family, result), kConnectFailedMs);
}

void CPasswordResetDlg::OnWrite() {
    // Device, path and code go on as the list and the last OnOpen() left them.
    WriteResetCode(SelectedDevice(), m_path, m_codeBytes);
}
