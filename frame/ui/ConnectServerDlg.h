// Dialog 359 "Connect Server": the server program's address and port, tested and saved.
#pragma once

#include "core/ui/ThemedDialog.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

class CConnectServerDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CConnectServerDlg(QWidget* parent = nullptr);

    QLineEdit* AddressEdit() const { return m_address; }
    QSpinBox* PortEdit() const { return m_port; }
    QLineEdit* StatusEdit() const { return m_status; }
    QPushButton* TestButton() const { return m_test; }
    QPushButton* SaveButton() const { return m_save; }

    void OnTest();
    void OnSave();

  private:
    // The address typed, in host order; false when it is no IPv4 address.
    bool ReadAddress(uint32_t* address);
    void SetControlsEnabled(bool on);

    QLineEdit* m_address = nullptr; // 1038
    QSpinBox* m_port = nullptr;     // 1012
    QLineEdit* m_status = nullptr;  // 1013
    QPushButton* m_test = nullptr;  // 1014
    QPushButton* m_save = nullptr;  // 1021
};
