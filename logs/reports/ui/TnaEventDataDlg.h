// Dialog 301 "자료 수정": the T&A rows of one user's day, added, changed and deleted by hand.
#pragma once

#include "logs/reports/TnaEventEdit.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimeEdit;

// The day's rows as a table model (columns 30440-30443).
class CTnaEventRowModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(std::vector<TnaEventRow> rows);
    const std::vector<TnaEventRow>& Rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    std::vector<TnaEventRow> m_rows;
};

class CTNAEventDataDlg : public QDialog {
    Q_OBJECT
  public:
    // day: the line's day record; name: the user's name (a blank when unknown); dayStart: the day-start
    // instant of the day for its user; result: the text of the result box.
    CTNAEventDataDlg(CTnaDayData& day, const QString& name, TnaTime dayStart, const QString& result,
                     QWidget* parent = nullptr);

    bool Changed() const { return m_editor.Changed(); }
    CTnaEventEditor& Editor() { return m_editor; }

    void FillGrid();
    void OnRowChanged();
    void UpdateButtons();
    void OnAddEvent();
    void OnModifyEvent();
    void OnDeleteEvent();
    // Selects the grid row of a T&A row (for the tests and after a change).
    void SelectRow(int rowIndex);

    QLineEdit* m_baseDate; // 1029
    QLineEdit* m_userId;   // 1117
    QLineEdit* m_name;     // 1114
    QLineEdit* m_result;   // 1115
    QTableView* m_grid;    // 1381
    CTnaEventRowModel* m_model;
    QComboBox* m_dayCombo;       // 1022
    QTimeEdit* m_time;           // 1030
    QComboBox* m_eventCombo;     // 1104
    QComboBox* m_deviceCombo;    // 1212
    QPushButton* m_addButton;    // 1014
    QPushButton* m_modifyButton; // 1016
    QPushButton* m_deleteButton; // 1015
    QPushButton* m_okButton;     // 1 "적용"
    QPushButton* m_closeButton;  // 2 "닫기"

  private:
    int SelectedRowIndex() const;
    void AfterChange(int status);

    CTnaEventEditor m_editor;
    int m_lastSelected = -1;
};
