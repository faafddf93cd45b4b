// Dialog 408 "비상 동작 설정": the emergency actions of the Secure I/O units.
#pragma once

#include "devconfig/EmergencyIO.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class CEmergencyIODlg : public QDialog {
    Q_OBJECT
  public:
    explicit CEmergencyIODlg(QWidget* parent = nullptr);

    CEmergencyIOLogic& Logic() { return m_logic; }
    EmergencyTable& m_Table = m_logic.m_Table; // filled by the caller, read after IDOK

    int exec() override;
    void Open();
    QComboBox* UnitCombo() const { return m_unit; }
    QComboBox* InputCombo() const { return m_input; }
    QLineEdit* Edit(int id) const; // 1587, 1597, 1598, 1596

  private:
    void ShowEntry();

    CEmergencyIOLogic m_logic;
    QComboBox *m_unit, *m_input, *m_output, *m_switch;
    QLineEdit *m_inputMs, *m_onMs, *m_offMs, *m_repeat;
};

// "SIO 기본값 설정" of the terminal network form: the caller protocol around the dialog (right 64).
void RunTerminalEmergencyIO(QWidget* parent);
