// The add-device dialog "새 장치 추가" (dialog 186): device kind, link and its settings, the search
// log, and OK / Cancel. The rules and the search live in CAddDeviceRules; this widget shows them and
// forwards the clicks.
#pragma once

#include "core/ui/ThemedDialog.h"
#include "frame/AddDeviceRules.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CAddDeviceDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CAddDeviceDlg(QWidget* parent = nullptr);

    CAddDeviceRules& Rules() { return m_rules; }

    // The controls, for tests.
    QRadioButton* KindRadio(int kind) const { return m_kind[kind]; }
    QRadioButton* LinkRadio(int link) const { return m_link[link]; }
    QComboBox* PortList() const { return m_portList; }
    QComboBox* BaudList() const { return m_baudList; }
    QComboBox* DriveList() const { return m_driveList; }
    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* TcpPortEdit() const { return m_tcpPort; }
    QPushButton* SearchButton() const { return m_search; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPlainTextEdit* LogEdit() const { return m_log; }

    // Closing while a search runs is refused: the worker still reports to the dialog.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ControlsToMembers();
    void MembersToControls();
    void ShowLog();
    void ApplyEnabledStates();
    void OnOkClicked();

    CAddDeviceRules m_rules;
    QRadioButton* m_kind[3] = {};
    QRadioButton* m_link[5] = {};
    QButtonGroup* m_kindGroup = nullptr;
    QButtonGroup* m_linkGroup = nullptr;
    QComboBox* m_portList = nullptr;  // 1237
    QComboBox* m_baudList = nullptr;  // 1239
    QComboBox* m_driveList = nullptr; // 1022
    QLineEdit* m_address = nullptr;   // 1038
    QLineEdit* m_tcpPort = nullptr;   // 1238
    QPushButton* m_search = nullptr;  // 1234
    QPlainTextEdit* m_log = nullptr;  // 1223
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_updating = false;
    int m_shownPort = -1; // the port last shown in or taken from the port field
};

// Runs the dialog over the parent: IDOK when devices were kept (they stay in g_DeviceMap with bNew
// set for the caller to store), IDCANCEL when the dialog dropped them.
int RunAddDeviceDialog(QWidget* parent);
