// The card-ID dialog (CCardIDDlg, dialog 363) and the Wiegand-read dialog (CWiegandReadDlg,
// dialog 251) of the fingerprint page.
#pragma once

#include "users/CardId.h"

#include <QDialog>

// Two dialogs edit a form owned by the caller and write their results straight into it.
// OnInitDialog() is run by each constructor once the widgets exist, and accept() decides whether
// the dialog may close.
class CDeviceRecord;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CCardIDDlg : public QDialog {
    Q_OBJECT
  public:
    CCardIDDlg(CCardIDForm& form, CDeviceRecord* device, QWidget* parent = nullptr);

    void OnInitDialog();
    void OnUseUserID();
    void OnDirectEntry();
    void OnReadCardID();
    void accept() override;

    QLineEdit* CustomIdEdit() const { return m_custom; }
    QLineEdit* CardIdEdit() const { return m_cardId; }
    QCheckBox* DirectEntryBox() const { return m_direct; }

  private:
    void ShowCardID();

    // Held by reference, so the form must outlive the dialog. Reads and the direct-entry choice
    // change it even if the dialog is then cancelled.
    CCardIDForm& m_form;
    CDeviceRecord* m_device;
    QLineEdit* m_custom;
    QLineEdit* m_cardId;
    QCheckBox* m_direct;
    QPushButton* m_read;
    QPushButton* m_useUserId;
};

class CWiegandReadDlg : public QDialog {
    Q_OBJECT
  public:
    CWiegandReadDlg(CWiegandReadForm& form, CWiegandFormatData& format, QWidget* parent = nullptr);

    void OnInitDialog();
    void OnReadWiegand();
    void accept() override;

    QPushButton* OkButton() const { return m_ok; }
    QCheckBox* RawBox() const { return m_raw; }

  private:
    void ShowValues();

    CWiegandReadForm& m_form;
    CWiegandFormatData& m_format;
    QCheckBox* m_raw;
    QLineEdit* m_userId;
    QLineEdit* m_wiegand;
    // Disabled until a read leaves okEnabled set in the form.
    QPushButton* m_ok;
};

// The two dialogs as the fingerprint page runs them.
CardIdDialogRunners CardIdDialogs();
