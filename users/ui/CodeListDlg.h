// Dialog 218: edits one code table (company, department or title names).
#pragma once

#include "users/CodeListLogic.h"

#include <QDialog>

class CUserCodesAndPhotos;
class QLineEdit;
class QListView;
class QPushButton;

class CCodeListDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CCodeListDlg(QWidget* parent = nullptr);

    // Set by the caller before exec(): the table and the window title.
    QString m_strTableName;
    QString m_strCaption;

    CCodeListLogic& Logic() { return m_logic; }
    QLineEdit* NameEdit() const { return m_name; }
    QListView* List() const { return m_list; }

    void OnAdd();
    void OnModify();
    void OnDelete();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void UpdateButtons();
    int SelectedRow() const;

    CCodeListLogic m_logic;
    bool m_loaded = false;
    QLineEdit* m_name;
    QListView* m_list;
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_delete;
    QPushButton* m_close;
};

// Lets the user list's Edit...Codes operations run this dialog modally over the active window.
void RegisterCodeListDialog(CUserCodesAndPhotos& codes);
