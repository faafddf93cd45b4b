// Tab 1 "입출력" of the reader view: the two inputs' functions and minimum times, and the event
// lists of the two outputs. CMQOutputGroup (one output's lists, buttons and timing edits) serves the
// LED/buzzer tab as well.
#pragma once

#include "devconfig/MQIo.h"
#include "devconfig/ui/MQTabView.h"

#include <QGroupBox>

#include <array>
#include <functional>
#include <vector>

class QComboBox;
class QListView;
class QPushButton;
class QSpinBox;

// Control ids of one output's group.
struct MQOutputGroupIds {
    int unassigned, assign, unassign, assigned, delay, on, off, repeat;
};

class CMQOutputGroup : public QGroupBox {
    Q_OBJECT
  public:
    CMQOutputGroup(const QString& title, CMQOutputList* list, const MQOutputGroupIds& ids, QWidget* parent);

    // Both lists built again; the given event (table row), else the first assigned, else the first
    // unassigned one is selected and shown.
    void Fill(int givenRow = -1);
    // The edits show the current event (enabled only for an assigned one).
    void ShowSelection();
    MQEventEdits Edits() const;
    // The timing edits show nothing (an output not read from the reader shown).
    void Blank();

    QListView* UnassignedList() const { return m_unassigned; }
    QListView* AssignedList() const { return m_assigned; }
    QPushButton* AssignButton() const { return m_assign; }
    QPushButton* UnassignButton() const { return m_unassign; }
    CMQEventListModel* UnassignedModel() const { return m_unassignedModel; }
    CMQEventListModel* AssignedModel() const { return m_assignedModel; }

    // The tab's logic: assign, unassign and select a table row; commit the edits of every group.
    std::function<void(int row)> onAssign;
    std::function<void(int row)> onUnassign;
    std::function<void(int row)> onSelect;
    std::function<void()> onCommit;

  private:
    int SelectedRow(bool assigned) const;
    void SelectInList(bool assigned, int row);
    void OnListSelection(bool assigned);
    void DoAssign();
    void DoUnassign();

    CMQOutputList* m_list;
    CMQEventListModel* m_unassignedModel;
    CMQEventListModel* m_assignedModel;
    QListView* m_unassigned = nullptr;
    QListView* m_assigned = nullptr;
    QPushButton* m_assign = nullptr;
    QPushButton* m_unassign = nullptr;
    std::array<QSpinBox*, 4> m_edits{}; // delay, on, off, repeat
    bool m_filling = false;
};

class CDeviceIOConfigView : public CMQTabView {
    Q_OBJECT
  public:
    explicit CDeviceIOConfigView(QWidget* parent = nullptr);
    int Refresh() override;
    CMQIoTab& Logic() { return m_logic; }

    void EnableControls(int enable) override;
    void ShowConfig() override;
    bool StoreControls() override;

    QComboBox* FunctionCombo(int input) const { return m_function[static_cast<size_t>(input)]; }
    QSpinBox* MinTimeEdit(int input) const { return m_minTime[static_cast<size_t>(input)]; }
    CMQOutputGroup* OutputGroup(int output) const { return m_groups[static_cast<size_t>(output)]; }

  private:
    // The controls of a part of the tab's read: an input's function and time, an output's group.
    std::vector<QWidget*> PartControls(int part) const;
    bool PartUnread(int part);
    // The controls of a part not read from the reader shown are off; the others follow the page.
    void EnableParts();

    CMQIoTab m_logic;
    int m_enabled = 0;                      // what the page's controls were last set to
    std::array<QComboBox*, 2> m_function{}; // 1075 / 1087
    std::array<QSpinBox*, 2> m_minTime{};   // 1076 / 1088
    std::array<CMQOutputGroup*, 2> m_groups{};
};

void InstallDeviceIOConfigView();
