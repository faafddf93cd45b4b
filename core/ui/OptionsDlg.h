// The options dialog (dialog 268): shows COptionsLogic and forwards the commands to it.
#pragma once

#include "core/app/OptionsLogic.h"

#include <QDialog>

#include <map>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class COptionsDlg : public QDialog {
    Q_OBJECT
  public:
    explicit COptionsDlg(QWidget* parent = nullptr);

    // The control of an id (check, radio, button, edit or label); null for an unknown id.
    QWidget* Control(int id) const;
    COptionsLogic& Logic() { return m_logic; }

    void accept() override;
    void reject() override;

  private:
    // Runs a handler between taking the controls and showing the result.
    template <typename Handler> void Run(Handler handler);
    void TakeControls();
    void ShowControls();
    void Connect(QAbstractButton* button, void (COptionsLogic::*handler)());

    COptionsLogic m_logic;
    std::map<int, QWidget*> m_controls;
    QCheckBox* m_syncTime;
    QCheckBox* m_lockDevice;
    QLineEdit* m_userBackupDir;
    QCheckBox* m_useAutoBackup;
    QLineEdit* m_autoBackupDir;
    QRadioButton* m_byDay;
    QRadioButton* m_byMonth;
    QCheckBox* m_encryption;
    QCheckBox* m_isoTemplate;
    QRadioButton* m_mifareSmart;
    QRadioButton* m_mifareTerminal;
    QCheckBox* m_accessGroupEx;
};
