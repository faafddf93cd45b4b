/*
 * Shows the dialog that searches for a device to add, and keeps its widgets in step with a
 * CAddDeviceRules object that holds the values and decides what may be done. A user action first
 * copies the widgets into m_rules through ControlsToMembers, then calls the matching handler
 * there. The rules answer by signals, which refill the widgets, enable or disable them, or refresh
 * the log. RunAddDeviceDialog runs the dialog modally and reduces its result to IDOK or IDCANCEL.
 */
#include "frame/ui/AddDeviceDlg.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "platform/Prompter.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kIdsCaption = 64700;
constexpr int kIdsKinds[3] = {64701, 64702, 64703};
// Order matters: a link's position here is also its index in m_link and kLinkIds, its button ID in
// m_linkGroup, its grid row and the value of m_nLink.
constexpr int kIdsLinks[5] = {64704, 64705, 64706, 64707, 64708};
constexpr int kIdsPortLabel = 64709;
constexpr int kIdsBaudLabel = 64710;
constexpr int kIdsAddressLabel = 64711;
constexpr int kIdsTcpPortLabel = 64712;
constexpr int kIdsSearch = 64713;
constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;
// Room for far more than the five digits of 65535, so that a port that is too large can be typed
// and then named in the refusal.
constexpr int kTypedPortDigits = 20;
constexpr uint64_t kHighestPort = 65535;

// Object names of the radio buttons, matched by position with the captions above. The link IDs do
// not ascend, so sorting them would give the names to the wrong buttons.
constexpr int kKindIds[3] = {1037, 1039, 1041};
constexpr int kLinkIds[5] = {1235, 1236, 1036, 1040, 1553};

QString Id(int id) {
    return QString::number(id);
}

// An index outside the list clears the selection: with 4 items, 3 selects the last one, while 4 or
// -1 leaves none selected.
void SelectIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

} // namespace

CAddDeviceDlg::CAddDeviceDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(kIdsCaption));
    setSizeGripEnabled(false);

    auto* kindBox = new QGroupBox(this);
    auto* kindLayout = new QHBoxLayout(kindBox);
    m_kindGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_kind[i] = new QRadioButton(LoadString(kIdsKinds[i]), kindBox);
        m_kind[i]->setObjectName(Id(kKindIds[i]));
        // The explicit ID makes checkedId() return the kind's index, which ControlsToMembers
        // stores as it is.
        m_kindGroup->addButton(m_kind[i], i);
        kindLayout->addWidget(m_kind[i]);
    }
    kindLayout->addStretch(1);

    auto* linkBox = new QGroupBox(this);
    auto* grid = new QGridLayout(linkBox);
    m_linkGroup = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        m_link[i] = new QRadioButton(LoadString(kIdsLinks[i]), linkBox);
        m_link[i]->setObjectName(Id(kLinkIds[i]));
        m_linkGroup->addButton(m_link[i], i);
        grid->addWidget(m_link[i], i, 0);
    }
    m_portList = new QComboBox(linkBox);
    m_portList->setObjectName(Id(1237));
    m_portList->addItems(CAddDeviceRules::PortItems());
    m_baudList = new QComboBox(linkBox);
    m_baudList->setObjectName(Id(1239));
    m_baudList->addItems(CAddDeviceRules::BaudItems());
    m_address = new QLineEdit(linkBox);
    m_address->setObjectName(Id(1038));
    SetAddressField(m_address);
    m_address->setPlaceholderText(QStringLiteral("0.0.0.0"));
    // Digits as typed: a port out of range or an empty field is refused by name at the search,
    // never cut or put back.
    m_tcpPort = new QLineEdit(linkBox);
    m_tcpPort->setObjectName(Id(1238));
    SetDigitsField(m_tcpPort, kTypedPortDigits);
    m_driveList = new QComboBox(linkBox);
    m_driveList->setObjectName(Id(1022));
    // Keeps the list at a usable width while it holds no drives.
    m_driveList->setMinimumContentsLength(16);

    grid->addWidget(new QLabel(LoadString(kIdsPortLabel), linkBox), 0, 1, Qt::AlignRight);
    grid->addWidget(m_portList, 0, 2);
    grid->addWidget(new QLabel(LoadString(kIdsBaudLabel), linkBox), 0, 3, Qt::AlignRight);
    grid->addWidget(m_baudList, 0, 4);
    grid->addWidget(new QLabel(LoadString(kIdsAddressLabel), linkBox), 1, 1, Qt::AlignRight);
    grid->addWidget(m_address, 1, 2);
    grid->addWidget(new QLabel(LoadString(kIdsTcpPortLabel), linkBox), 1, 3, Qt::AlignRight);
    grid->addWidget(m_tcpPort, 1, 4);
    grid->addWidget(m_driveList, 3, 2, 1, 3);
    grid->setColumnStretch(2, 1);

    m_search = new QPushButton(LoadString(kIdsSearch), this);
    m_search->setObjectName(Id(1234));
    // Enter starts the search. OK and Cancel have autoDefault turned off, so they do not take over
    // Enter when they get the focus.
    m_search->setDefault(true);
    m_search->setAutoDefault(true);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(Id(1223));
    m_log->setReadOnly(true);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setMinimumHeight(180);
    m_ok = new QPushButton(LoadString(kIdsOk), this);
    m_ok->setObjectName(Id(1));
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(LoadString(kIdsCancel), this);
    m_cancel->setObjectName(Id(2));
    m_cancel->setAutoDefault(false);

    auto* searchRow = new QHBoxLayout;
    searchRow->addStretch(1);
    searchRow->addWidget(m_search);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kindBox);
    layout->addWidget(linkBox);
    layout->addLayout(searchRow);
    layout->addWidget(m_log, 1);
    layout->addLayout(buttons);
    resize(560, 480);

    connect(&m_rules, &CAddDeviceRules::membersChanged, this, &CAddDeviceDlg::MembersToControls);
    connect(&m_rules, &CAddDeviceRules::controlsChanged, this, &CAddDeviceDlg::ApplyEnabledStates);
    connect(&m_rules, &CAddDeviceRules::logAppended, this, &CAddDeviceDlg::ShowLog);
    // idClicked comes from user clicks only, not from setChecked, so MembersToControls cannot set
    // off this handler and no m_updating test is needed.
    connect(m_kindGroup, &QButtonGroup::idClicked, this, [this] {
        ControlsToMembers();
        m_rules.OnKindChanged();
    });
    connect(m_linkGroup, &QButtonGroup::idClicked, this, [this] {
        ControlsToMembers();
        m_rules.OnLinkChanged();
    });
    connect(m_driveList, &QComboBox::currentIndexChanged, this, [this] {
        // Unlike the radio buttons, a combo box also signals changes made by code. Without this
        // test, refilling the list would copy half-updated widgets back into the rules.
        if (!m_updating) {
            ControlsToMembers();
            m_rules.OnDriveChanged();
        }
    });
    connect(m_search, &QPushButton::clicked, this, [this] {
        // Checked only for the TCP link; 0 and 65535 both pass. ControlsToMembers skips a port it
        // cannot parse, so without this stop the search would go on with the earlier port.
        if (m_link[kAddLinkTcp]->isChecked() && !ParseNumberInRange(m_tcpPort->text(), 0, kHighestPort)) {
            AfxMessageBox(
                NumberRangeMessage(LoadString(kIdsTcpPortLabel), m_tcpPort->text(), 0, kHighestPort),
                MB_OK | MB_ICONWARNING);
            m_tcpPort->setFocus();
            m_tcpPort->selectAll();
            return;
        }
        ControlsToMembers();
        m_rules.OnSearch();
    });
    connect(m_ok, &QPushButton::clicked, this, &CAddDeviceDlg::OnOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &CAddDeviceDlg::reject);

    // The rules set their starting values first; the two calls after it then show them whether or
    // not the rules emitted a signal.
    m_rules.OnInitDialog();
    MembersToControls();
    ApplyEnabledStates();
}

void CAddDeviceDlg::ControlsToMembers() {
    // checkedId() is -1 when nothing is checked, which becomes 0 here, as for the port list. The
    // baud and drive indexes keep their -1 for no selection.
    m_rules.m_nKind = std::max(0, m_kindGroup->checkedId());
    m_rules.m_nLink = std::max(0, m_linkGroup->checkedId());
    m_rules.m_nComPortIndex = std::max(0, m_portList->currentIndex());
    m_rules.m_nBaudIndex = m_baudList->currentIndex();
    m_rules.m_strAddress = m_address->text();
    uint64_t port = 0;
    // Member and m_shownPort change together or not at all. With both at 80 and 99999 typed, both
    // stay 80, so MembersToControls sees no difference and leaves 99999 in the field.
    if (ParseNumberInRange(m_tcpPort->text(), 0, kHighestPort, &port)) {
        m_rules.m_nTcpPort = int(port);
        m_shownPort = int(port);
    }
    m_rules.m_nDriveIndex = m_driveList->currentIndex();
}

void CAddDeviceDlg::MembersToControls() {
    // Held until the drive list is refilled and selected, since clear, addItems and
    // setCurrentIndex can each emit currentIndexChanged.
    m_updating = true;
    if (m_rules.m_nKind >= 0 && m_rules.m_nKind < 3) {
        m_kind[m_rules.m_nKind]->setChecked(true);
    }
    if (m_rules.m_nLink >= 0 && m_rules.m_nLink < 5) {
        m_link[m_rules.m_nLink]->setChecked(true);
    }
    SelectIndex(m_portList, m_rules.m_nComPortIndex);
    SelectIndex(m_baudList, m_rules.m_nBaudIndex);
    m_address->setText(m_rules.m_strAddress);
    if (m_rules.m_nTcpPort != m_shownPort) { // what was typed stays until the rules change the port
        m_tcpPort->setText(QString::number(m_rules.m_nTcpPort));
        m_shownPort = m_rules.m_nTcpPort;
    }
    if (m_driveList->count() != m_rules.m_DriveMounts.size()) {
        m_driveList->clear();
        m_driveList->addItems(m_rules.DriveItems());
    }
    SelectIndex(m_driveList, m_rules.m_nDriveIndex);
    m_updating = false;
    ShowLog();
}

// Line ends are reduced to \n because toPlainText() returns them so; otherwise a log with \r\n
// would differ at each call. One final line end is dropped to avoid an empty last line:
// "a\r\nb\r\n" is shown as "a\nb".
void CAddDeviceDlg::ShowLog() {
    QString text = m_rules.m_strLog;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    // Setting the text resets cursor and selection, so it is done only when the text differs.
    if (m_log->toPlainText() != text) {
        m_log->setPlainText(text);
    }
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

// Takes one set of states from the rules and applies it to the input widgets and buttons. The log
// is left out, so it can be scrolled and copied from at any time.
void CAddDeviceDlg::ApplyEnabledStates() {
    const CAddDeviceControlStates states = m_rules.ControlStates();
    for (QRadioButton* radio : m_kind) {
        radio->setEnabled(states.kindRadios);
    }
    m_link[kAddLinkSerial]->setEnabled(states.serialRadio);
    m_link[kAddLinkTcp]->setEnabled(states.tcpRadio);
    m_link[kAddLinkUsb]->setEnabled(states.usbRadio);
    m_link[kAddLinkUsbMemory]->setEnabled(states.usbMemoryRadio);
    m_link[kAddLinkLan]->setEnabled(states.lanRadio);
    m_portList->setEnabled(states.portList);
    m_baudList->setEnabled(states.baudList);
    m_address->setEnabled(states.address);
    m_tcpPort->setEnabled(states.tcpPort);
    m_driveList->setEnabled(states.driveList);
    m_search->setEnabled(states.search);
    m_ok->setEnabled(states.ok);
    m_cancel->setEnabled(states.cancel);
}

void CAddDeviceDlg::OnOkClicked() {
    ControlsToMembers();
    // Any other answer leaves the dialog open with its entries.
    if (m_rules.OnOK() == IDOK) {
        done(IDOK);
    }
}

// Reached from the Cancel button and from Escape, which works even while that button is disabled;
// hence the CanClose test. The rules are told of the cancel before the dialog ends.
void CAddDeviceDlg::reject() {
    if (!m_rules.CanClose()) {
        return;
    }
    m_rules.OnCancel();
    done(IDCANCEL);
}

// Ignoring the event keeps the window open when its close button is used while the rules forbid
// closing.
void CAddDeviceDlg::closeEvent(QCloseEvent* event) {
    if (!m_rules.CanClose()) {
        event->ignore();
        return;
    }
    CThemedDialog::closeEvent(event);
}

int RunAddDeviceDialog(QWidget* parent) {
    CAddDeviceDlg dialog(parent);
    // Any result other than IDOK counts as a cancel, so callers have just two values to handle.
    return dialog.exec() == IDOK ? IDOK : IDCANCEL;
}
