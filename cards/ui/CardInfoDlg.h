// Dialog 176 "스마트카드 정보": reads a card through a device or the desktop reader and shows what it
// holds, or formats it. What it decides is CSmartCardInfoLogic's; the dialog shows its state.
#pragma once

#include "cards/CardInfoLogic.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;
class CCardTemplatePicture;

class CSmartCardInfoDlg : public QDialog {
    Q_OBJECT
  public:
    // mifareType: the desktop reader's card format (the option MifareType).
    CSmartCardInfoDlg(CDeskReaders& readers, int mifareType, QWidget* parent = nullptr);
    ~CSmartCardInfoDlg() override;

    CSmartCardInfoLogic& logic() { return m_logic; }
    // Shows the logic's state again (after every forwarded action).
    void Refresh();

  protected:
    void done(int result) override;

  private:
    CSmartCardInfoLogic m_logic;
    bool m_refreshing = false;
    QCheckBox* m_throughDevice;
    QComboBox* m_devices;
    QPushButton* m_read;
    QPushButton* m_format;
    QLineEdit* m_serial;
    QLineEdit* m_wiegand;
    QLineEdit* m_userId;
    QLineEdit* m_level;
    QLineEdit* m_name;
    QStringListModel* m_groupModel;
    QListView* m_groups;
    CCardTemplatePicture* m_picture1;
    CCardTemplatePicture* m_picture2;
    QLabel* m_duress1;
    QLabel* m_duress2;
    QLabel* m_failure; // what made the last read fail
};

// Opens the dialog modally on the program's desktop reader objects.
void RunSmartCardInfoDialog(QWidget* parent);
