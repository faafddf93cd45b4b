/*
 * Builds the controls of the fingerprint page and keeps them in step with m_form, which holds the
 * values and makes the decisions. OnSetActive runs OnInitDialog on the first activation for a
 * record, and m_initialised marks that the lists are filled. A click handler first takes the
 * controls into the form with ReadControls, then lets the form act, then shows what changed.
 * ShowValues writes the form back over the controls, so a choice not read beforehand would be
 * lost. Card operations receive the form and this page, and paintEvent draws the finger pictures.
 */
#include "users/ui/UserSheetFinger.h"

#include "core/DeviceRecord.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "frame/ui/MainFrame.h"
#include "platform/Prompter.h"
#include "users/Enrol.h"
#include "users/ui/AgreementDlg.h"

#include "fingerprint/ui/QtTemplatePainter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace {

// The picture frames: 120 x 140 pixels, as the page's layout gives them.
constexpr int kFingerFrameWidth = 120;
constexpr int kFingerFrameHeight = 140;

// The decimal id becomes the object name, which is what Control() searches for; the parent owns
// the widget.
QPushButton* FingerButton(int id, int textId, QWidget* parent) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QString::number(id));
    return button;
}

QCheckBox* FingerCheck(int id, int textId, QWidget* parent) {
    auto* box = new QCheckBox(LoadString(textId), parent);
    box->setObjectName(QString::number(id));
    return box;
}

QComboBox* FingerList(int id, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::number(id));
    return list;
}

QLabel* FingerText(int id, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(140);
    return label;
}

// The main window's scanner count and handles, when the page's source gives none.
FingerHandles FingerMainWindowHandles() {
    // Without a main window the handles go back as FingerHandles sets them up by default.
    FingerHandles handles;
    if (CMainFrame* frame = GetMainFrameWindow()) {
        handles.scannerCount = frame->m_scanners.count;
        handles.scanner = frame->m_scanners.scanner;
        handles.matcher = frame->m_scanners.matcher;
    }
    return handles;
}

} // namespace

CUserInfoTemplate::CUserInfoTemplate(CUserInfoDlg* sheet) : CUserSheetPage(sheet), m_sheet(sheet) {
    setObjectName(QStringLiteral("175"));
    // A source installed before the page is built is kept. The fallback captures no page, so it
    // may stay installed after this one is gone.
    if (!FingerHandlesSource()) {
        FingerHandlesSource() = FingerMainWindowHandles;
    }
    // The whole sheet greys, with the wait cursor, while the page's device calls run in device steps:
    // its 확인 and 취소 take no input then either (the controls keep their own states, and the focus
    // goes back where it was).
    m_form.pageBusy = [this](bool on) {
        // Calls may nest, and only the outermost pair touches the sheet: on, on, off, off takes
        // m_busyDepth through 1, 2, 1, 0, greying at the first and enabling at the last. Each "on"
        // also pushes a wait cursor, so each needs its own "off" to pop it.
        QWidget* sheet = window();
        if (on) {
            if (m_busyDepth++ == 0) {
                // The focus has to be noted before the sheet is disabled, because disabling takes
                // it away from the widget. The QPointer turns null if that widget is deleted in
                // the meantime.
                m_focusBeforeBusy = sheet->focusWidget();
                sheet->setEnabled(false);
            }
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return;
        }
        QApplication::restoreOverrideCursor();
        // The test for a positive depth keeps a surplus "off" from driving the count below zero,
        // which would stop the next "on" from greying the sheet.
        if (m_busyDepth > 0 && --m_busyDepth == 0) {
            sheet->setEnabled(true);
            // The focus goes back only if no other widget of the sheet has taken it since.
            if (m_focusBeforeBusy != nullptr && sheet->focusWidget() == nullptr) {
                m_focusBeforeBusy->setFocus();
            }
        }
    };
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_throughDevice = FingerCheck(1252, 27100, this);
    m_devices = FingerList(1212, this);
    m_devices->setMinimumWidth(160);
    m_wiegand = FingerButton(1041, 27102, this);
    top->addWidget(m_throughDevice);
    top->addSpacing(12);
    top->addWidget(new QLabel(LoadString(27101), this));
    top->addWidget(m_devices, 1);
    top->addWidget(m_wiegand);
    layout->addLayout(top);

    auto* fingers = new QHBoxLayout;
    const int groupTitles[2] = {27104, 27105};
    const int duressIds[2] = {1171, 1172};
    const int frameIds[2] = {1159, 1160};
    const int scanIds[2] = {1173, 1175};
    const int deleteIds[2] = {1174, 1176};
    // Index k is the finger number used throughout the page: 0 for the first, 1 for the second.
    // The frame widget only reserves the place; paintEvent reads its position and size and draws
    // the picture there.
    for (size_t k = 0; k < 2; ++k) {
        auto* group = new QGroupBox(LoadString(groupTitles[k]), this);
        auto* box = new QGridLayout(group);
        m_duress[k] = FingerCheck(duressIds[k], 27103, group);
        m_frames[k] = new QWidget(group);
        m_frames[k]->setObjectName(QString::number(frameIds[k]));
        m_frames[k]->setFixedSize(kFingerFrameWidth, kFingerFrameHeight);
        m_scan[k] = FingerButton(scanIds[k], 27106, group);
        m_delete[k] = FingerButton(deleteIds[k], 27107, group);
        box->addWidget(m_duress[k], 0, 0, 1, 2);
        box->addWidget(m_frames[k], 1, 0, 1, 2, Qt::AlignHCenter);
        box->addWidget(m_scan[k], 2, 0);
        box->addWidget(m_delete[k], 2, 1);
        fingers->addWidget(group);
    }

    auto* right = new QVBoxLayout;
    auto* levels = new QGroupBox(LoadString(27108), this);
    auto* levelGrid = new QGridLayout(levels);
    m_terminalLevel = FingerList(1022, levels);
    m_readerLevel = FingerList(1166, levels);
    levelGrid->addWidget(new QLabel(LoadString(27109), levels), 0, 0);
    levelGrid->addWidget(m_terminalLevel, 0, 1);
    levelGrid->addWidget(new QLabel(LoadString(27110), levels), 1, 0);
    levelGrid->addWidget(m_readerLevel, 1, 1);
    right->addWidget(levels);

    auto* cards = new QGroupBox(LoadString(27111), this);
    auto* cardGrid = new QGridLayout(cards);
    m_serial = FingerText(1161, cards);
    m_rfid = FingerText(1503, cards);
    m_userId = FingerText(1162, cards);
    cardGrid->addWidget(new QLabel(LoadString(27112), cards), 0, 0);
    cardGrid->addWidget(m_serial, 0, 1);
    cardGrid->addWidget(new QLabel(LoadString(27113), cards), 1, 0);
    cardGrid->addWidget(m_rfid, 1, 1);
    cardGrid->addWidget(new QLabel(LoadString(27010), cards), 2, 0);
    cardGrid->addWidget(m_userId, 2, 1);
    m_bypass = FingerCheck(1369, 27028, cards);
    cardGrid->addWidget(m_bypass, 3, 0, 1, 2);
    auto* cardButtons = new QHBoxLayout;
    const int cardIds[3] = {1040, 1043, 1042};
    const int cardTexts[3] = {27114, 27115, 27116};
    for (size_t k = 0; k < 3; ++k) {
        m_cardButtons[k] = FingerButton(cardIds[k], cardTexts[k], cards);
        cardButtons->addWidget(m_cardButtons[k]);
    }
    cardGrid->addLayout(cardButtons, 4, 0, 1, 2);
    right->addWidget(cards);
    m_verify = FingerButton(1165, 27117, this);
    right->addWidget(m_verify, 0, Qt::AlignRight);
    right->addStretch();
    fingers->addLayout(right, 1);
    layout->addLayout(fingers);
    layout->addStretch();

    // The check boxes use clicked and the device list uses activated, which Qt emits for the
    // user's actions but not for setChecked or setCurrentIndex. ShowValues can therefore refresh
    // the controls without starting these handlers again.
    connect(m_scan[0], &QPushButton::clicked, this, [this] { OnScanFirst(); });
    connect(m_scan[1], &QPushButton::clicked, this, [this] { OnScanSecond(); });
    connect(m_delete[0], &QPushButton::clicked, this, [this] { OnDeleteFirst(); });
    connect(m_delete[1], &QPushButton::clicked, this, [this] { OnDeleteSecond(); });
    connect(m_duress[0], &QCheckBox::clicked, this, [this] { OnDuressFirst(); });
    connect(m_duress[1], &QCheckBox::clicked, this, [this] { OnDuressSecond(); });
    connect(m_verify, &QPushButton::clicked, this, [this] { OnVerify(); });
    connect(m_throughDevice, &QCheckBox::clicked, this, [this] { OnEnrolThroughDevice(); });
    connect(m_bypass, &QCheckBox::clicked, this, [this] { OnBypassCard(); });
    connect(m_devices, qOverload<int>(&QComboBox::activated), this, [this] { OnDeviceChanged(); });
    // The operation is looked up at the click, not when the page is built, so one attached later
    // is still found.
    connect(m_cardButtons[0], &QPushButton::clicked, this,
            [this] { RunCardOperation(FingerCardOperations().readCard); });
    connect(m_cardButtons[1], &QPushButton::clicked, this,
            [this] { RunCardOperation(FingerCardOperations().writeCard); });
    connect(m_cardButtons[2], &QPushButton::clicked, this,
            [this] { RunCardOperation(FingerCardOperations().formatCard); });
    connect(m_wiegand, &QPushButton::clicked, this,
            [this] { RunCardOperation(FingerCardOperations().cardIdDialog); });
}

CUserInfoTemplate::~CUserInfoTemplate() {
    // The device that was current before the page opened becomes current again.
    m_form.RestoreDevice();
}

QWidget* CUserInfoTemplate::Control(int id) const {
    // The search covers nested children, so controls inside the group boxes are found too; an id
    // that no control carries gives null.
    return findChild<QWidget*>(QString::number(id));
}

void CUserInfoTemplate::SetUser(CUserData* user) {
    // The sheet serves one record after another: nothing of the previous run may stay on the page.
    OnSheetClosed();
    // The new record goes in only after OnSheetClosed has given back the device of the previous
    // run.
    m_form.SetUser(user);
}

void CUserInfoTemplate::OnSheetClosed() {
    m_form.RestoreDevice();
    // Until the next activation sets this again, ReadControls, OnKillActive and WriteRecord do
    // nothing, so controls still showing the previous record cannot reach the new one.
    m_initialised = false;
}

void CUserInfoTemplate::SetUserID(uint32_t id) {
    // The controls are not read here: a page left for another has taken them (OnKillActive), and on
    // this page the card operations hand their values through the form.
    m_form.SetUserID(id);
    // Before the page has been opened the form alone takes the number, and the ShowValues call in
    // OnInitDialog brings it to the label.
    if (m_initialised) {
        ShowValues();
    }
}

void CUserInfoTemplate::SetUserDetails(const QString& name, const QString& password, int level,
                                       const QDateTime& start, const QDateTime& expiry) {
    m_form.SetUserDetails(name, password, level, start, expiry);
}

void CUserInfoTemplate::SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) {
    m_form.SetAccessGroups(bytes, extended);
}

void CUserInfoTemplate::SetSheetValues(int bypass, int authLimit) {
    m_form.SetSheetValues(bypass, authLimit);
}

void CUserInfoTemplate::ClearPendingCardWords() {
    // Neither word is shown on the page, so no refresh follows.
    m_form.card.cardWiegand = {0, 0};
}

void CUserInfoTemplate::OnInitDialog() {
    // Set before the rest because OnDeviceChanged below goes through ReadControls, which returns
    // at once while this is false.
    m_initialised = true;
    // The card work first: the desktop-reader flag decides below whether the device road is the only one.
    if (FingerCardOperations().init) {
        FingerCardOperations().init(m_form, *this);
    }
    m_form.Open();
    m_terminalLevel->clear();
    for (const auto& [text, code] : m_form.terminalEntries) {
        m_terminalLevel->addItem(text, code);
    }
    m_readerLevel->clear();
    for (const auto& [text, level] : m_form.readerEntries) {
        m_readerLevel->addItem(text, level);
    }
    // The items follow the order of m_form.devices, so the list position kept in deviceIndex is
    // also the position in that container.
    m_devices->clear();
    for (CDeviceRecord* record : m_form.devices) {
        m_devices->addItem(record->strName);
    }
    // The form's values must be on the controls before OnDeviceChanged reads them back. Refilling
    // a combo box selects its first item, so without this step those first items and the old check
    // marks would overwrite what the form holds.
    ShowValues();
    // Both branches end in UpdateButtons, since OnDeviceChanged finishes with it.
    if (m_form.SelectedDevice()) {
        OnDeviceChanged();
    } else {
        UpdateButtons();
    }
}

void CUserInfoTemplate::OnSetActive() {
    if (!m_initialised) {
        OnInitDialog();
    }
    m_form.TakeScanners(); // a scanner plugged in or out while another page was shown
    m_form.Activate();
    ShowValues();
    // Done last, so that it outweighs the state UpdateButtons gave the two lists if OnInitDialog
    // has just run. With the bypass flag set neither level can be chosen.
    m_terminalLevel->setEnabled(m_form.bypassCard == 0);
    m_readerLevel->setEnabled(m_form.bypassCard == 0);
}

void CUserInfoTemplate::OnKillActive() {
    if (!m_initialised) {
        return;
    }
    ReadControls();
    m_form.sheetBypass = m_form.bypassCard;
    // With the bypass flag on, the sheet gets reader position 0 whatever the list shows: position
    // 3 is passed as 0, while readerLevelIndex itself stays 3. The terminal level is passed as a
    // code, not as a list position.
    m_form.sheetReaderLevelIndex = m_form.bypassCard ? 0 : m_form.readerLevelIndex;
    m_form.sheetTerminalLevel = m_form.TerminalLevelCode();
}

void CUserInfoTemplate::ReadControls() {
    // Before OnInitDialog the lists may be empty, and their index of -1 would overwrite the
    // positions in the form.
    if (!m_initialised) {
        return;
    }
    m_form.enrolThroughDevice = m_throughDevice->isChecked() ? 1 : 0;
    m_form.deviceIndex = m_devices->currentIndex();
    m_form.duress1 = m_duress[0]->isChecked() ? 1 : 0;
    m_form.duress2 = m_duress[1]->isChecked() ? 1 : 0;
    m_form.bypassCard = m_bypass->isChecked() ? 1 : 0;
    m_form.terminalLevelIndex = m_terminalLevel->currentIndex();
    m_form.readerLevelIndex = m_readerLevel->currentIndex();
}

// Kept apart from ShowValues so that OnBypassCard can refresh the two lists alone.
void CUserInfoTemplate::ShowLevels() {
    m_terminalLevel->setCurrentIndex(m_form.terminalLevelIndex);
    m_readerLevel->setCurrentIndex(m_form.readerLevelIndex);
}

void CUserInfoTemplate::ShowValues() {
    const FingerCardFields& c = m_form.card;
    m_serial->setText(LoadString(27118).arg(c.cardNo));
    // The first number is padded with zeros to three digits and the second is not padded: 7 and
    // 12345 give "007-12345". The casts show both as unsigned, so a negative int appears as a
    // large number instead of with a minus sign.
    m_rfid->setText(
        QStringLiteral("%1-%2").arg(uint32_t(c.cardCustomID), 3, 10, QLatin1Char('0')).arg(uint32_t(c.rfid)));
    m_userId->setText(LoadString(27119).arg(c.userID));
    m_throughDevice->setChecked(m_form.enrolThroughDevice != 0);
    m_devices->setCurrentIndex(m_form.deviceIndex);
    m_duress[0]->setChecked(m_form.duress1 != 0);
    m_duress[1]->setChecked(m_form.duress2 != 0);
    m_bypass->setChecked(m_form.bypassCard != 0);
    ShowLevels();
}

void CUserInfoTemplate::RepaintFingers() {
    // Only schedules a repaint; paintEvent then draws both fingers from the form.
    update();
}

void CUserInfoTemplate::UpdateButtons() {
    // The form decides every state and the page merely applies it, so a new rule for enabling a
    // control belongs in the form.
    const FingerButtonStates s = m_form.UpdateButtons();
    m_scan[0]->setEnabled(s.scan1);
    m_scan[1]->setEnabled(s.scan2);
    m_delete[0]->setEnabled(s.delete1);
    m_delete[1]->setEnabled(s.delete2);
    m_verify->setEnabled(s.verify);
    m_duress[0]->setEnabled(s.duress1);
    m_duress[1]->setEnabled(s.duress2);
    for (QPushButton* button : m_cardButtons) {
        button->setEnabled(s.cardButtons);
    }
    m_wiegand->setEnabled(s.wiegand);
    m_throughDevice->setEnabled(s.enrolThroughDevice);
    m_devices->setEnabled(s.deviceList);
    m_terminalLevel->setEnabled(s.terminalList);
    m_readerLevel->setEnabled(s.readerList);
    // The basic page is given its own limit back, so that only the bypass flag can change there.
    m_sheet->BasicPage()->SetSheetValues(m_form.sheetBypass, m_sheet->BasicPage()->Form().authLimitShared);
    // This overwrites the controls from the form. A handler that ends in UpdateButtons must have
    // called ReadControls first, or the user's latest choice jumps back.
    ShowValues();
}

void CUserInfoTemplate::OnDeviceChanged() {
    ReadControls();
    // ReadControls has just put the chosen list position into deviceIndex.
    m_form.SelectDevice(m_form.deviceIndex);
    UpdateButtons();
}

void CUserInfoTemplate::OnEnrolThroughDevice() {
    ReadControls();
    if (m_form.enrolThroughDevice != 0) {
        // Enrolment and card work through the device need it connected.
        m_form.ConnectSelectedDevice();
    }
    // Runs for ticking and unticking alike, and the box ends up showing the flag as the form holds
    // it after the connection attempt.
    UpdateButtons();
}

void CUserInfoTemplate::OnBypassCard() {
    ReadControls();
    m_form.ApplyBypass();
    m_terminalLevel->setEnabled(m_form.bypassCard == 0);
    m_readerLevel->setEnabled(m_form.bypassCard == 0);
    // The level positions come from the form again, so the lists match whatever ApplyBypass left
    // there.
    ShowLevels();
    m_sheet->BasicPage()->SetSheetValues(m_form.sheetBypass, m_sheet->BasicPage()->Form().authLimitShared);
}

void CUserInfoTemplate::OnScan(int finger) {
    ReadControls();
    // The scanner as the main window holds it now: one plugged in again since the sheet opened has a
    // new handle.
    m_form.TakeScanners();
    // The question comes up only under template encryption and only until it has been agreed to
    // once for this form. Any answer but IDOK ends the command before a scan starts, and the next
    // scan asks again.
    if (TemplateOptions().bTemplateEncryption && !m_form.consentGiven) {
        const int answer = runConsent ? runConsent() : RunAgreementDialog(this);
        if (answer != IDOK) {
            return;
        }
        m_form.consentGiven = 1;
    }
    CFingerEnrolment enrolment(m_form);
    // The finger number is ignored because an update repaints the whole page.
    enrolment.repaint = [this](int) { update(); };
    enrolment.EnrolFinger(m_form.enrolThroughDevice != 0, finger);
    // Runs whatever the enrolment came to, so the buttons match the fingers the form now holds.
    UpdateButtons();
}

void CUserInfoTemplate::OnDelete(int finger) {
    ReadControls();
    m_form.DeleteFinger(finger);
    update();
    UpdateButtons();
}

void CUserInfoTemplate::OnDuress(int finger) {
    ReadControls();
    // The click has already switched the box and ReadControls has stored the new state, so a
    // refusal must undo both. If duress1 was 0, the click makes it 1, a result of 0 from
    // CheckDuress turns it back to 0, and ShowValues clears the box.
    if (m_form.CheckDuress() == 0) {
        int& flag = finger == 0 ? m_form.duress1 : m_form.duress2;
        flag = flag ? 0 : 1;
        ShowValues();
        return;
    }
    // Both boxes are set again, whichever was clicked.
    m_duress[0]->setEnabled(m_form.Duress1Enabled());
    m_duress[1]->setEnabled(m_form.Duress2Enabled());
}

void CUserInfoTemplate::OnVerify() {
    ReadControls();
    // As for a scan, the handles are taken afresh, but there is no consent question and no refresh
    // of the buttons afterwards.
    m_form.TakeScanners();
    CFingerEnrolment enrolment(m_form);
    enrolment.Verify(m_form.enrolThroughDevice != 0);
}

void CUserInfoTemplate::SetCardSerial(uint32_t cardNo) {
    m_form.card.cardNo = cardNo;
    // ShowValues resets the other controls as well. Nothing is lost when a card operation calls
    // this, because RunCardOperation has read the controls beforehand.
    ShowValues();
}

void CUserInfoTemplate::SetRfid(int cardCustomID, int rfid, int cardVersion) {
    m_form.card.cardCustomID = cardCustomID;
    m_form.card.rfid = rfid;
    // The version is kept in the form only; ShowValues has no field for it.
    m_form.card.cardVersion = cardVersion;
    ShowValues();
}

void CUserInfoTemplate::SetCardUserID(uint32_t id) {
    // Changes the number on this page's card fields only; SyncUserID is the call that goes to the
    // sheet.
    m_form.card.userID = id;
    ShowValues();
}

void CUserInfoTemplate::SyncUserID(uint32_t id) {
    m_sheet->SyncUserID(id);
}

void CUserInfoTemplate::SyncUserDetails(const QString& name, const QString& password, int level,
                                        const QDateTime& issue, const QDateTime& expiry) {
    m_sheet->SyncUserDetails(name, password, level, issue, expiry);
}

void CUserInfoTemplate::PassAccessGroups(const std::array<uint8_t, 4>& bytes) {
    // Only the value 1 counts as extended; any other setting passes the bytes as the plain form.
    m_sheet->BasicPage()->SetAccessGroups(bytes, theApp.UseAccessGroupEx == 1);
}

void CUserInfoTemplate::PassEntranceLimit(int limit) {
    // The counterpart of the call in UpdateButtons: here the limit is new and the bypass flag is
    // the one the sheet already has.
    m_sheet->BasicPage()->SetSheetValues(m_form.sheetBypass, limit);
}

void CUserInfoTemplate::RunCardOperation(const std::function<void(CUserFingerForm&, IFingerPageHost&)>& op) {
    // The operation works on the form, so it has to see the boxes and lists as they stand now. An
    // operation that was not attached leaves the click without further effect.
    ReadControls();
    if (op) {
        op(m_form, *this);
    }
}

void CUserInfoTemplate::WriteRecord() {
    // A page never shown leaves the record's fingers and levels as they were.
    if (!m_initialised) {
        return;
    }
    // Needed for a page that is still in front, whose latest choices OnKillActive has not taken
    // yet.
    ReadControls();
    m_form.WriteRecord();
}

void CUserInfoTemplate::paintEvent(QPaintEvent* event) {
    CUserSheetPage::paintEvent(event);
    QPainter painter(this);
    for (int finger = 0; finger < 2; ++finger) {
        // The frame sits inside a group box, so its origin has to be converted to the page's
        // coordinates, in which the painter works.
        const QRect frame(m_frames[size_t(finger)]->mapTo(this, QPoint(0, 0)),
                          m_frames[size_t(finger)]->size());
        QStyleOptionFrame option;
        option.initFrom(this);
        // Must follow initFrom, which sets the rectangle to that of the whole page.
        option.rect = frame;
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        // Filled before the border is drawn, or the white would cover it. A finger without a
        // template keeps this empty white frame.
        painter.fillRect(frame, Qt::white);
        style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
        if (!m_form.HasFinger(finger)) {
            continue;
        }
        // Two pixels on each side stay free for the border, so 120 x 140 leaves 116 x 136 for the
        // picture.
        const QRect inner = frame.adjusted(2, 2, -2, -2);
        // Save and restore confine the clip to this finger; if it stayed set, the second frame
        // would be cut off by the first one's area.
        painter.save();
        painter.setClipRect(inner);
        QtTemplatePainter templatePainter(painter);
        DrawTemplate(m_form.Template(finger), kTemplateBytes, templatePainter, inner.left(), inner.top(),
                     inner.right(), inner.bottom(), theApp.UseISOTemplate ? 1 : 0);
        painter.restore();
    }
}
