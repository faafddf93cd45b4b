// Dialog 129 "Quillet Plus 설정 변경": a Quillet Plus reader's identity and network settings over
// the LAN UDP link, without a connection to it. Each of its calls to the reader runs in a device
// step, with the wait cursor: the window goes on answering while a reader that does not answer is
// waited for, and the outcome line (or, at the opening, a message box) says so afterwards.
#pragma once

#include "devconfig/UdpNetwork.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CQLPlusNetworkDlg : public QDialog {
    Q_OBJECT
  public:
    CQLPlusNetworkDlg(); // no parent: it runs over whatever opened it

    void SetTarget(int udpHandle, uint32_t deviceId, uint32_t address) {
        m_logic.SetTarget(udpHandle, deviceId, address);
    }
    CQLPlusNetworkLogic& Logic() { return m_logic; }

    // Reads the reader (in a device step) and shows what the reads gave; false when it answered
    // neither read.
    bool OnInitDialog();
    // Opens the dialog once the reader has answered; a reader that answered nothing is named in a
    // message box instead (Rejected).
    int exec() override;

    QLineEdit* Edit(int id) const;     // 1023, 1015, 1016, 1017, 1040, 1020, 1038, 1012
    QCheckBox* Check(int id) const;    // 1018, 1505, 1063
    QPushButton* Button(int id) const; // 1025, 1021, 1026, 1005, 1
    QLabel* Outcome() const { return m_outcome; }

    // The logic's values into the controls, and back.
    void ShowControls();
    void TakeControls();

  private:
    CQLPlusNetworkLogic m_logic;
    QLineEdit *m_target, *m_id, *m_mac, *m_ip, *m_gateway, *m_subnet, *m_server, *m_port;
    QCheckBox *m_dhcp, *m_useServer, *m_clockSync;
    QPushButton *m_refreshInfo, *m_restart, *m_save, *m_refreshNetwork, *m_ok;
    QLabel* m_outcome = nullptr;
};

// Opens the dialog for a reader (the device pane's "설정 변경" and the found-devices dialog).
int RunQLPlusNetworkDlg(int udpHandle, uint32_t deviceId, uint32_t address);
