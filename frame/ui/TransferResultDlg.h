// Dialog 374 "전송 결과": the per-device outcome that a bulk operation shows at the end.
#pragma once

#include "core/ui/ThemedDialog.h"

class QPushButton;
class QTextEdit;

// Dialog 374: the text a bulk operation collected, read-only when there is one.
class CTransferResultDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CTransferResultDlg(QWidget* parent = nullptr);

    QString m_strResult; // set before exec()

    QTextEdit* ResultEdit() const { return m_edit; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QTextEdit* m_edit = nullptr; // 1039
    QPushButton* m_ok = nullptr; // 1
};
