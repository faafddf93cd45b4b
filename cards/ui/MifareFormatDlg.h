// Dialog 425 "Mifare 설정": which card format the layout command edits.
#pragma once

#include "core/ui/ThemedDialog.h"

class QRadioButton;

class CMifareFormatDlg : public CThemedDialog {
    Q_OBJECT
  public:
    // choice: 0 the reader smart-card format, 1 the terminal Mifare format.
    explicit CMifareFormatDlg(int choice, QWidget* parent = nullptr);
    int Choice() const;

    QRadioButton* ReaderRadio() const { return m_reader; }
    QRadioButton* TerminalRadio() const { return m_terminal; }

  private:
    QRadioButton* m_reader;   // 1629
    QRadioButton* m_terminal; // 1630
};
