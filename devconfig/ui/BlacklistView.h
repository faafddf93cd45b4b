// Tab 10 "인증 거부 리스트": the terminal's deny list of user IDs and card numbers.
#pragma once

#include "devconfig/BlacklistForm.h"
#include "devconfig/ui/TalonisTabView.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// Owns the form logic by value and gives it a face: the logic holds callbacks that capture this
// view, so both live and end together.
class CTalonisBlackListView : public CTalonisTabView {
    Q_OBJECT
  public:
    explicit CTalonisBlackListView(QWidget* parent = nullptr);
    // Hands the logic's result to the tab's caller unchanged.
    int Refresh() override { return m_logic.Refresh(); }
    CBlacklistForm& Logic() { return m_logic; }

    QTableView* List() const { return m_list; }
    // Both lookups go by object name and can return null, so check the result for numbers other
    // than those listed.
    QLineEdit* Edit(int id) const;     // 1022, 1014, 1117, 1013
    QPushButton* Button(int id) const; // 1358, 3, 4, 5, 1051
    QRadioButton* UserIdRadio() const { return m_userRadio; }
    QRadioButton* CardRadio() const { return m_cardRadio; }

  private:
    void ToControls();
    // False when the number of the chosen kind was refused; the logic receives this as the result
    // of its collect callback.
    bool FromControls();
    void EnableEdits();

    CBlacklistForm m_logic;
    QTableView* m_list = nullptr;
    QLineEdit* m_count = nullptr;     // 1022
    QLineEdit* m_remaining = nullptr; // 1014
    QLineEdit* m_userId = nullptr;    // 1117
    QLineEdit* m_card = nullptr;      // 1013
    QRadioButton* m_userRadio = nullptr;
    QRadioButton* m_cardRadio = nullptr;
    QPushButton* m_readAgain = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_deleteAll = nullptr;
    QPushButton* m_others = nullptr;
    QLabel* m_statusLine = nullptr;
};

void InstallTalonisBlackListView();
