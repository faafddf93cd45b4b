// The check tool under the user pane's tasks: five buttons that set, clear or invert the check marks
// of the users in the user list view.
#pragma once

#include <QWidget>

class CUserListView;
class QPushButton;

class CUserCheckDlg : public QWidget {
    Q_OBJECT
  public:
    explicit CUserCheckDlg(QWidget* parent = nullptr);
    // The view the buttons act on; unset, the main window's user view.
    void SetView(CUserListView* view) { m_view = view; }
    QPushButton* Button(int id) const;

  private:
    CUserListView* View() const;
    CUserListView* m_view = nullptr;
};
