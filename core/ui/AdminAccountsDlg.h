// The administrator account list (dialog 284 "관리자 계정"): one checkable entry per administrator
// (checked: active), "새 관리자 추가", "비밀번호/권한 변경", "삭제" and "닫기".
#pragma once

#include "core/app/AdminAccountsLogic.h"

#include <QAbstractListModel>
#include <QDialog>

class QListView;
class QPushButton;

// The entries of the account list as a model; the check marks edit the entries' active flags.
class CAdminListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit CAdminListModel(CAdminAccountsLogic& logic, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows the entries again after the logic reloaded them.
    void Refresh();

  private:
    CAdminAccountsLogic& m_logic;
};

class CAdminAccountsDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAdminAccountsDlg(QWidget* parent = nullptr);

    QListView* List() const { return m_list; }
    CAdminListModel* Model() const { return m_model; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* ChangeButton() const { return m_change; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* CloseButton() const { return m_close; }

    // "닫기": stores the check marks and closes, unless no checked entry is a master administrator.
    void accept() override;
    // Escape closes without storing.
    void reject() override;

  private:
    int SelectedRow() const;
    void UpdateButtons();
    void OnAdd();
    void OnChange();
    void OnDelete();

    CAdminAccountsLogic m_logic;
    CAdminListModel* m_model = nullptr;
    QListView* m_list = nullptr;     // 1371
    QPushButton* m_add = nullptr;    // 1372
    QPushButton* m_change = nullptr; // 1373
    QPushButton* m_delete = nullptr; // 1374
    QPushButton* m_close = nullptr;  // 1
};
