// "이벤트 추가": the alarm-stop event dialog (CAddEventDlg) and the alarm-start event dialog with the
// signal waveform (CAddSignalEventDlg). The caller fills the inputs, runs the dialog and on OK
// completes m_Result (output device, port, list) and copies it into its table.
#pragma once

#include "devconfig/OutputEvent.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;

class CAddEventDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAddEventDlg(QWidget* parent = nullptr) : CAddEventDlg(false, parent) {}

    void SetTitle(const QString& title) { m_strTitle = title; }

    // The caller's inputs (slave ID, SIO mask, RS-485 role, initial values).
    CEventDialogLogic& Inputs() { return m_logic; }
    OutputEventRecord m_Result{};

    // Fills the combos and edits from the inputs (run by the first show).
    void OnInitDialog();
    void accept() override;

    QComboBox* DeviceCombo() const { return m_device; } // 1028
    QComboBox* EventCombo() const { return m_event; }   // 1140
    QLineEdit* Edit(int id) const;                      // 1599, 1576, 1595-1598

  protected:
    CAddEventDlg(bool signal, QWidget* parent);
    void showEvent(QShowEvent* event) override;

  private:
    CEventDialogLogic m_logic;
    QString m_strTitle;
    bool m_initialised = false;
    QLineEdit* m_title = nullptr;    // 1599
    QComboBox* m_event = nullptr;    // 1140
    QComboBox* m_device = nullptr;   // 1028
    QLineEdit* m_priority = nullptr; // 1576
    QGroupBox* m_wave = nullptr;
    QLineEdit* m_delay = nullptr;  // 1595
    QLineEdit* m_repeat = nullptr; // 1596
    QLineEdit* m_on = nullptr;     // 1597
    QLineEdit* m_off = nullptr;    // 1598
};

class CAddSignalEventDlg : public CAddEventDlg {
    Q_OBJECT
  public:
    explicit CAddSignalEventDlg(QWidget* parent = nullptr) : CAddEventDlg(true, parent) {}
};
