// Dialog 248 "장치 선택": the device choice of the bulk operations.
#pragma once

#include "core/ui/ThemedDialog.h"
#include "frame/DeviceSelect.h"

#include <QIcon>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeView;

class CDeviceSelectDlg : public CThemedDialog {
    Q_OBJECT
  public:
    // mode: 0 every device, 1 only those reached through the server program, 2 all but those.
    explicit CDeviceSelectDlg(int mode, QWidget* parent = nullptr);

    // Set by the caller before exec().
    int m_nTypeFilter = 255;      // 255 every type, 32 module readers and controllers, else one DeviceType
    int m_bShowAutoDownload = 0;  // the four automatic-download choices
    int m_nAutoDownload = -1;     // in: the preset (0 off, 1 15 min, 2 30 min, 3 60 min); out: the choice
    int m_bShowOverwrite = 0;     // check box 1016
    int m_bOverwrite = 0;         // in: its preset; out: its state
    int m_bShowDeleteWarning = 0; // note 1492
    int m_bShowSendAllNote = 0;   // note 1491

    // The picture of a device-tree image index; the device pane installs the tree's pictures.
    static void SetImageProvider(std::function<QIcon(int image)> provider);

    CDeviceSelectTree& Tree() { return *m_model; }
    QTreeView* TreeView() const { return m_view; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CloseButton() const { return m_close; }
    QRadioButton* AutoDownloadButton(int choice) const { return m_radios[static_cast<size_t>(choice)]; }
    QCheckBox* OverwriteBox() const { return m_overwriteBox; }
    // The line that says why 확인 did nothing (no device checked); hidden until then.
    QLabel* NothingCheckedLabel() const { return m_nothingChecked; }

    void accept() override;

  protected:
    // Opening: the tree is built and the options shown as the members say.
    void showEvent(QShowEvent* event) override;

  private:
    void Open();

    int m_nMode;
    CDeviceSelectTree* m_model = nullptr;
    QTreeView* m_view = nullptr;             // 173
    QLabel* m_autoLabel = nullptr;           // 1490
    std::array<QRadioButton*, 4> m_radios{}; // 1039, 1036, 1037, 1038
    QCheckBox* m_overwriteBox = nullptr;     // 1016
    QLabel* m_sendAllNote = nullptr;         // 1491
    QLabel* m_deleteWarning = nullptr;       // 1492
    QLabel* m_nothingChecked = nullptr;      // 확인 with no device checked
    QPushButton* m_ok = nullptr;             // 1
    QPushButton* m_close = nullptr;          // 2
};

// The user transfer's device choice (the user pane's send and synchronise tasks): every device,
// the overwrite box when sending checked users, the note when synchronising. 1 on OK, with the
// overwrite choice in option.
int RunUserTransferDeviceSelect(bool sendChecked, bool synchronise, int& option, QWidget* parent = nullptr);
