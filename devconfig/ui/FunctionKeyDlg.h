// "근태 기능 키 설정": the program's T&A events of the sixteen keys. It touches no device; the caller
// stores the result.
#pragma once

#include "devconfig/FunctionKeyForm.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CTnaFunctionKeyDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CTnaFunctionKeyDlg(QWidget* parent = nullptr);
    // The result, by key index (read after OK).
    const std::array<TnaKeyEvent, kFunctionKeyCount>& Result() { return m_events.Events(); }

    QPushButton* KeyButton(int k) const { return m_keys[static_cast<size_t>(k)]; }
    QComboBox* KindCombo() const { return m_kind; }
    QCheckBox* UsedCheck() const { return m_used; }
    QCheckBox* NoLateEarlyCheck() const { return m_noLate; }
    QCheckBox* WorkTimeCheck() const { return m_workTime; }
    QLineEdit* NameEdit() const { return m_name; }
    void SelectKey(int k);

  private:
    void ShowKey();
    void RefreshCaption(int k);

    CTnaKeyEvents m_events;
    int m_current = 0;
    bool m_showing = false;
    std::array<QPushButton*, kFunctionKeyCount> m_keys{};
    QLineEdit* m_label = nullptr;    // 1012
    QCheckBox* m_used = nullptr;     // 1031
    QLineEdit* m_name = nullptr;     // 1013
    QComboBox* m_kind = nullptr;     // 1030
    QCheckBox* m_noLate = nullptr;   // 1032
    QCheckBox* m_workTime = nullptr; // 1033
};

// The main window's T&A event setting opens the dialog through this.
void InstallTnaFunctionKeyDialog();
