// The filter panes of the log pane: dialog 215 (administrators) and dialog 370 (user accounts,
// always their own logs). "다시 표시" and the Enter key load the log view for the pane's period and
// filters.
#pragma once

#include "core/ui/ThemedDialog.h"

#include <QDate>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

class CLogFilterPaneBase : public CThemedDialog {
    Q_OBJECT
  public:
    // "다시 표시".
    void OnRefresh();

    QDateEdit* StartDate() const { return m_start; }
    QDateEdit* EndDate() const { return m_end; }
    QCheckBox* DeviceCheck() const { return m_deviceCheck; }
    QLineEdit* DeviceEdit() const { return m_deviceEdit; }
    QCheckBox* UserCheck() const { return m_userCheck; }
    QLineEdit* UserEdit() const { return m_userEdit; }
    QCheckBox* EventCheck() const { return m_eventCheck; }
    QComboBox* EventCombo() const { return m_eventCombo; }
    QPushButton* RefreshButton() const { return m_refresh; }

  protected:
    CLogFilterPaneBase(bool eventPane, QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void UpdateEnables();

    bool m_eventPane;
    QDate m_lastStart;
    QDate m_lastEnd;
    QDateEdit* m_start;               // 1366
    QDateEdit* m_end;                 // 1118
    QCheckBox* m_deviceCheck;         // 1110
    QLineEdit* m_deviceEdit;          // 1116
    QCheckBox* m_userCheck = nullptr; // 1109 (215 only)
    QLineEdit* m_userEdit = nullptr;  // 1117
    QCheckBox* m_eventCheck;          // 1111
    QComboBox* m_eventCombo;          // 1113
    QPushButton* m_refresh;           // 1106
};

class CLogFilterDlg : public CLogFilterPaneBase {
    Q_OBJECT
  public:
    explicit CLogFilterDlg(QWidget* parent = nullptr) : CLogFilterPaneBase(false, parent) {}
};

class CEventFilterDlg : public CLogFilterPaneBase {
    Q_OBJECT
  public:
    explicit CEventFilterDlg(QWidget* parent = nullptr) : CLogFilterPaneBase(true, parent) {}
};
