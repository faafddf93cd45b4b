// Tab 5 "공지사항": the notice text sent to terminals.
#pragma once

#include "devconfig/NoticeForm.h"
#include "devconfig/ui/TalonisTabView.h"

class QLineEdit;
class QTextEdit;

class CTalonisNotice : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisNotice(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CNoticeForm& Logic() { return m_logic; }
    QTextEdit* Editor() const { return m_edit; }
    QLineEdit* SizeEdit() const { return m_size; }
    QStringList Lines() const;
    // "내용 지우기": the text emptied, nothing sent.
    void OnDefaults();

  private:
    void ToControls();

    CNoticeForm m_logic;
    QTextEdit* m_edit = nullptr;  // 1013
    QLineEdit* m_limit = nullptr; // 1022
    QLineEdit* m_size = nullptr;  // 1023
};

void InstallTalonisNotice();
