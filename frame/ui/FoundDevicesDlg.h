// Dialog 420 "검색된 장치 선택": the devices the add-device dialog's searches found, to keep or drop.
#pragma once

#include "frame/FoundDevices.h"

#include <QDialog>

class QListView;
class QPushButton;

// Run at OK of the add-device dialog when its searches added devices:
//     CFoundDevicesDlg dialog(this);
//     dialog.exec();   // Accepted: the unticked devices are gone from the registry
class CFoundDevicesDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CFoundDevicesDlg(QWidget* parent = nullptr);

    CFoundDevicesList& List() { return *m_list; }
    QListView* ListView() const { return m_view; }
    // The buttons by control id: 5 network settings, 1247 tick all, 1040 untick all, 1 OK, 2 Cancel.
    QPushButton* Button(int id) const;

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnSelChange();
    int SelectedRow() const;

    CFoundDevicesList* m_list = nullptr;
    QListView* m_view = nullptr; // 1212
    QPushButton* m_network = nullptr;
    QPushButton* m_tickAll = nullptr;
    QPushButton* m_untickAll = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
