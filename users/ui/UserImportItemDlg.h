// Dialog 231 "항목 설정": chooses the user column a file column is read into.
#pragma once

#include <QDialog>
#include <QStringList>

#include <vector>

class QListWidget;

class CUserImportItemDlg : public QDialog {
    Q_OBJECT
  public:
    // Results besides QDialog::Accepted (1) and Rejected (0).
    static constexpr int kRemoveItem = 1233;

    // The names and flags of the 46 user columns and the column the row has now (-1 none).
    CUserImportItemDlg(const QStringList& names, const std::vector<int>& flags, int current,
                       QWidget* parent = nullptr);

    // The chosen column after "확인" (-1 when the list was empty).
    int Selected() const { return m_selected; }
    QListWidget* List() const { return m_list; }

    void accept() override;
    void OnRemove();

  private:
    QListWidget* m_list;
    int m_selected = -1;
};
