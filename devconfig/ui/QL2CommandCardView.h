// Tab 5 "커맨드카드" of the reader view: the command cards of a Quillet Plus reader of type 16, each
// change written to the reader at once.
#pragma once

#include "devconfig/QL2CommandCard.h"
#include "devconfig/ui/TalonisTabView.h"

#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class CQL2CommandCardView : public CTalonisTabView {
    Q_OBJECT
  public:
    explicit CQL2CommandCardView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Refresh(); }
    CQL2CommandCardForm& Logic() { return m_logic; }

    QTableView* List() const { return m_list; }            // 1027
    QLineEdit* PrefixEdit() const { return m_prefix; }     // 1611
    QLineEdit* CardEdit() const { return m_card; }         // 1610
    QComboBox* CommandCombo() const { return m_command; }  // 1022
    QCheckBox* AdminCheck() const { return m_admin; }      // 1016
    QPushButton* Button(int id) const;                     // 5, 3, 4, 1015, 1358, 1051

    // Enables every control; "추가", "삭제", "모두 삭제" and "다른 장치에 적용" need manage right 64,
    // "삭제" a selected row too.
    void EnableControls(int enable);
    // The handlers, callable without clicks.
    void OnListClick(int row);
    void OnAdd();
    void OnDelete();
    void OnDeleteAll();
    void OnReadCard();

  private:
    void ToControls();
    void FromControls();
    void EnableDelete();

    CQL2CommandCardForm m_logic;
    QTableView* m_list = nullptr;
    QLineEdit* m_prefix = nullptr;
    QLineEdit* m_card = nullptr;
    QComboBox* m_command = nullptr;
    QCheckBox* m_admin = nullptr;
    std::map<int, QPushButton*> m_buttons;
    bool m_enabled = false;
    QLabel* m_statusLine = nullptr;
};

void InstallQL2CommandCardView();
