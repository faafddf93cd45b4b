// Dialog 151 "펌웨어 업그레이드": sends a firmware image to the current device.
#pragma once

#include "frame/FirmwareUpgradeDlgLogic.h"

#include <QDialog>

#include <memory>

// Declares a dialog that is also the view of its own logic object: the logic drives the widgets
// through the privately inherited interface, and the accessors expose the widgets and the logic to
// callers. Both ways of closing, reject() and closeEvent(), are overridden so that the logic can
// refuse.
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CFirmwareUpgradeDlg : public QDialog, private IFirmwareUpgradeView {
    Q_OBJECT
  public:
    explicit CFirmwareUpgradeDlg(QWidget* parent = nullptr);
    ~CFirmwareUpgradeDlg() override;

    CFirmwareUpgradeLogic& Logic() { return *m_logic; }
    QLineEdit* FileEdit() const { return m_file; }
    QProgressBar* Progress() const { return m_progress; }
    QLabel* Status() const { return m_status; }
    QPushButton* ChooseButton() const { return m_choose; }
    QPushButton* UpgradeButton() const { return m_upgrade; }
    QPushButton* CloseButton() const { return m_close; }

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnChoose();
    void SetStatusText(const QString& text) override;
    void SetProgress(int percent) override;
    void SetButtons(bool choose, bool upgrade, bool close) override;
    void SetWaitCursor(bool on) override;
    void CloseAfter(int milliseconds) override;

    QLineEdit* m_file = nullptr;       // 197
    QPushButton* m_choose = nullptr;   // 271
    QProgressBar* m_progress = nullptr; // 272
    QLabel* m_status = nullptr;        // 273
    QPushButton* m_upgrade = nullptr;  // 1
    QPushButton* m_close = nullptr;    // 2
    // True while this dialog has an override cursor set; keeps sets and restores in pairs.
    bool m_waitCursor = false;
    // Created in the constructor, after the widgets, and released first in the destructor.
    std::unique_ptr<CFirmwareUpgradeLogic> m_logic;
};
