// The controls of the inputs and outputs ("입력" and "출력" groups) bound to an input/output
// editor: device and port choices, the input entry and tamper, the schedule, and the alarm start and
// stop lists of the shown relay with their details and buttons. The terminal's input/output page
// and the reader forms with the same layout use it.
#pragma once

#include "devconfig/IoModel.h"

#include <QWidget>

#include <functional>
#include <map>

class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class CAddEventDlg;

class CIoPanel : public QWidget {
    Q_OBJECT
  public:
    explicit CIoPanel(QWidget* parent = nullptr);

    void Bind(CIoEditor* editor) {
        m_editor = editor;
        m_startModel->SetEditor(editor);
        m_stopModel->SetEditor(editor);
    }
    // The terminal's schedules: "항상 적용" and "사용 안함" come first.
    void SetSchedules(const std::vector<std::pair<int, QString>>& schedules);
    // Everything from the editor: device rows, ports 0, the input entry, the event lists.
    void ShowAll();
    // The form's enabled state (the list buttons follow it).
    void SetFormEnabled(bool enabled);
    // The command buttons that need manage right 64.
    std::vector<QPushButton*> RightButtons() const;
    // The enabling of an input/output form: every control of the form, the event buttons kept
    // disabled without manage right 64, the list buttons by their selection.
    void EnableControls(QWidget* form, int enable);

    // Runs an event dialog (tests answer it themselves): 1 on OK.
    std::function<int(CAddEventDlg&)> runDialog;

    // The handlers, callable without clicks.
    void OnInputDeviceChanged();
    void OnInputPortChanged();
    void OnOutputDeviceChanged();
    void OnOutputPortChanged();
    void StoreInput();
    void OnAdd(bool start);
    void OnEdit(bool start);
    void OnDelete(bool start);
    void OnDeleteAll(bool start);
    void UpdateListButtons();

    QComboBox* Combo(int id) const { return m_combos.at(id); }
    QLineEdit* Edit(int id) const { return m_edits.at(id); }
    QPushButton* Button(int id) const { return m_buttons.at(id); }
    QListView* List(bool start) const { return start ? m_startList : m_stopList; }
    CEventListModel* ListModel(bool start) const { return start ? m_startModel : m_stopModel; }
    int SelectedRow(bool start) const;
    void SelectRow(bool start, int row);

  private:
    QComboBox* AddCombo(int id);
    QLineEdit* AddEdit(int id, bool readOnly);
    QPushButton* AddButton(int id, int textId);
    void FillPorts();
    void ShowEntry();
    void SelectSchedule(int schedule);
    void RebuildLists();
    void ShowDetails();
    void EnableScheduleView();

    CIoEditor* m_editor = nullptr;
    std::map<int, QComboBox*> m_combos;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QPushButton*> m_buttons;
    QListView* m_startList = nullptr; // 1588
    QListView* m_stopList = nullptr;  // 1589
    CEventListModel* m_startModel = nullptr;
    CEventListModel* m_stopModel = nullptr;
    bool m_formEnabled = false;
    bool m_showing = false;
};
