// Dialog 267 "장치 비밀번호 입력": one entry for a device password or a card key.
#pragma once

#include "core/ui/ThemedDialog.h"

class QLineEdit;
class QLabel;

class CKeyEntryDlg : public CThemedDialog {
    Q_OBJECT
  public:
    // keyMode: an empty entry becomes "281474976710655" (the all-ones key), anything but a whole number
    // of 48 bits is refused with "사이트키가 올바르지 않습니다"; in password mode it stays empty.
    explicit CKeyEntryDlg(const QString& caption, bool keyMode = false, QWidget* parent = nullptr);
    ~CKeyEntryDlg() override;

    // The entry after OK.
    QString Text() const { return m_text; }
    QLineEdit* Entry() const { return m_entry; }

    void accept() override;

  private:
    QLabel* m_caption = nullptr;
    QLineEdit* m_entry = nullptr; // 1285
    bool m_keyMode;
    QString m_text;
};
