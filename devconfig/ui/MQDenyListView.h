// Tab 5 "인증 거부 리스트" of the reader view: the reader's deny list, IDs added and deleted on the
// reader at once, the list copied to other readers.
#pragma once

#include "devconfig/MQDenyList.h"
#include "devconfig/ui/MQTabView.h"

class CBlacklistModel;
class QLineEdit;
class QTableView;

class CDeviceBlacklistView : public CMQTabView {
    Q_OBJECT
  public:
    explicit CDeviceBlacklistView(QWidget* parent = nullptr);
    int Refresh() override;
    CMQDenyListTab& Logic() { return m_logic; }

    void EnableControls(int enable) override;
    void ShowConfig() override;
    bool StoreControls() override;

    QTableView* List() const { return m_list; }
    QLineEdit* Edit(int id) const;     // 1022, 1014, 1117
    QPushButton* Button(int id) const; // 3, 4, 5, 1358, 1051

  private:
    void ShowSelection();

    CMQDenyListTab m_logic;
    CBlacklistModel* m_model = nullptr;
    QTableView* m_list = nullptr; // 1512
    QPushButton* m_delete = nullptr;
    bool m_enabled = false;
};

void InstallDeviceBlacklistView();
