// Dialog 262 "QLACon 검색": adding an access controller and its two readers.
#pragma once

#include "frame/FindController.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Run by the device pane's add-controller command:
//     CFindControllerDlg dialog(this);
//     if (dialog.exec() == QDialog::Accepted) { /* refresh the trees */ }
class CFindControllerDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CFindControllerDlg(QWidget* parent = nullptr);

    CFindController& Logic() { return m_logic; }
    // Controls by id: 1237 port list, 1239 baud list.
    QComboBox* PortList() const { return m_ports; }
    QComboBox* BaudList() const { return m_bauds; }
    QRadioButton* SerialButton() const { return m_serial; } // 1235
    QRadioButton* TcpButton() const { return m_tcp; }       // 1236
    QLineEdit* AddressEdit() const { return m_address; }    // 1038
    QLineEdit* TcpPortEdit() const { return m_tcpPort; }    // 1238
    QLineEdit* IdEdit() const { return m_id; }              // 1268
    QLineEdit* NameEdit() const { return m_name; }          // 1015
    QLineEdit* Reader1Edit() const { return m_reader1; }    // 1267
    QLineEdit* Reader2Edit() const { return m_reader2; }    // 1014
    QPushButton* SearchButton() const { return m_search; }  // 1265
    QPushButton* OkButton() const { return m_ok; }          // 1

    // "장치 검색".
    void OnFindDevices();
    void accept() override;

  private:
    // Reads the controls into the logic's members, or shows the members in the controls.
    void ReadControls();
    void ShowMembers();
    void EnableLinkControls();
    // The TCP port (with TCP/IP) and the controller ID within 0..65535; else the message that names
    // the field, the field focused, and false.
    bool NumbersInRange();

    CFindController m_logic;
    QRadioButton* m_serial = nullptr;
    QRadioButton* m_tcp = nullptr;
    QComboBox* m_ports = nullptr;
    QComboBox* m_bauds = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_tcpPort = nullptr;
    QLineEdit* m_id = nullptr;
    QPushButton* m_search = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_reader1 = nullptr;
    QLineEdit* m_reader2 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
