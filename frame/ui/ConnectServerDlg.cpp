/*
 * Lets the user type a server address and port, try them and save them. The constructor fills the
 * fields from theApp, and both buttons then work on what the fields hold. Each goes through
 * ReadAddress first, so a text it refuses ends in a status message and no connection call. A test
 * leaves the dialog open with its outcome in the status field, while a save closes the dialog with
 * the code that SaveServerConnection returns.
 */
#include "frame/ui/ConnectServerDlg.h"

#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "core/app/PortaviaApp.h"
#include "frame/ServerConnect.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <arpa/inet.h>

namespace {
constexpr int kTitle = 68740;
constexpr int kAddressLabel = 68741;
constexpr int kPortLabel = 68742;
constexpr int kTestText = 68743;
constexpr int kSaveText = 68744;
constexpr int kCancelText = 68702;
constexpr int kConnectingText = 40001;
constexpr int kNoServerText = 40004;
} // namespace

CConnectServerDlg::CConnectServerDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(kTitle));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("1038"));
    SetAddressField(m_address);
    // QHostAddress takes the number in host order, so 0x7F000001 shows as 127.0.0.1.
    m_address->setText(QHostAddress(static_cast<uint32_t>(theApp.ServerIP)).toString());
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("1012"));
    // The range has to come before the value: a spin box starts with a maximum of 99 and would cut
    // a port such as 8080 down to it.
    m_port->setRange(0, 65535);
    m_port->setValue(theApp.ServerPort);
    m_status = new QLineEdit(this);
    m_status->setObjectName(QStringLiteral("1013"));
    m_status->setReadOnly(true);
    m_test = new QPushButton(LoadString(kTestText), this);
    m_test->setObjectName(QStringLiteral("1014"));
    m_save = new QPushButton(LoadString(kSaveText), this);
    m_save->setObjectName(QStringLiteral("1021"));
    auto* cancel = new QPushButton(LoadString(kCancelText), this);
    cancel->setObjectName(QStringLiteral("2"));
    for (QPushButton* b : {m_test, m_save, cancel}) {
        // In a dialog push buttons are auto-default, so Enter in a field could otherwise press one
        // of them.
        b->setAutoDefault(false);
    }
    connect(m_test, &QPushButton::clicked, this, &CConnectServerDlg::OnTest);
    connect(m_save, &QPushButton::clicked, this, &CConnectServerDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &CConnectServerDlg::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(LoadString(kAddressLabel), this), 0, 0);
    fields->addWidget(m_address, 0, 1);
    fields->addWidget(new QLabel(LoadString(kPortLabel), this), 1, 0);
    fields->addWidget(m_port, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    resize(340, 150);
}

bool CConnectServerDlg::ReadAddress(uint32_t* address) {
    uint32_t networkOrder = 0;
    if (!ReadAddressField(m_address, LoadString(kAddressLabel), &networkOrder)) {
        return false;
    }
    *address = ntohl(networkOrder);
    return true;
}

void CConnectServerDlg::SetControlsEnabled(bool on) {
    m_save->setEnabled(on);
    m_test->setEnabled(on);
    m_port->setEnabled(on);
    m_address->setEnabled(on);
}

void CConnectServerDlg::OnTest() {
    uint32_t address = 0;
    if (!ReadAddress(&address)) {
        m_status->setText(LoadString(kNoServerText));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_status->setText(LoadString(kConnectingText));
    SetControlsEnabled(false);
    // Draws the new text and the greyed controls now; a normal update would wait for the event
    // loop, which this slot holds up until it returns.
    repaint();
    const int status = TestServerConnection(address, m_port->value());
    QApplication::restoreOverrideCursor();
    // The result of the test is itself a string id, shown as it comes.
    m_status->setText(LoadString(status));
    SetControlsEnabled(true);
}

void CConnectServerDlg::OnSave() {
    uint32_t address = 0;
    if (!ReadAddress(&address)) {
        m_status->setText(LoadString(kNoServerText));
        return;
    }
    int status = 0;
    const int result = SaveServerConnection(address, m_port->value(), &status);
    m_status->setText(LoadString(status));
    done(result);
}
