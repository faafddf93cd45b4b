// Widgets that the rule dialogs share: a check list over lines of text and ID, and small builders.
#pragma once

#include "access/DialogLines.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>

#include <vector>

class QComboBox;
class QPushButton;
class QWidget;

// Lines with an optional check box each; the ID of a line is its item data (Qt::UserRole).
class CCheckLineModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit CCheckLineModel(bool checkable, QObject* parent = nullptr);
    // Replaces the lines; every check is cleared.
    void SetLines(std::vector<RuleLine> lines);
    const std::vector<RuleLine>& Lines() const { return m_lines; }
    // IDs of the checked lines, in line order.
    std::vector<int> CheckedIds() const;
    void SetChecked(int row, bool checked);
    bool AnyChecked() const { return !m_checked.isEmpty(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void checksChanged();

  private:
    bool m_checkable;
    std::vector<RuleLine> m_lines;
    QSet<int> m_checked; // rows
};

// A list view over a check-line model of its own; the view's object name is the control id.
class CCheckListView : public QListView {
    Q_OBJECT
  public:
    CCheckListView(int controlId, bool checkable, QWidget* parent);
    CCheckLineModel* Lines() const { return m_model; }
    // The ID of the selected line, -1 for none.
    int SelectedId() const;
    // The ID of the line at a row, -1 outside.
    int IdAt(int row) const;

  signals:
    void lineDoubleClicked(int id);

  private:
    CCheckLineModel* m_model;
};

// A push button with the text of a string id whose object name is the control id.
QPushButton* MakeRuleButton(int textId, int controlId, QWidget* parent);
// Refills a combo box with lines (item data = ID) and selects the line of an ID (none for -1).
void FillRuleCombo(QComboBox* box, const std::vector<RuleLine>& lines, int selectedId);
// The ID (item data) of the combo box's selection, -1 for none.
int ComboSelectedId(const QComboBox* box);
