// The page base of the module-protocol reader tabs: the white form look, the button row "다시
// 가져오기", "적용", "다른 장치에 적용", "기본값으로 변경" wired to the tab's rules (CMQTab), and the
// enabling of every control with the rights gate of the write buttons (EnableFormControls).
// A tab page derives from it, builds its controls, calls MakeButtonRow with its logic and read-again
// id, and implements ShowConfig (and StoreControls when it has values to take).
#pragma once

#include "devconfig/MQTabRules.h"
#include "devconfig/ui/TalonisTabView.h"

#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

class CMQTabView : public CTalonisTabView, public IMQTabHost {
    Q_OBJECT
  public:
    explicit CMQTabView(QWidget* parent = nullptr);

    QPushButton* ReadAgainButton() const { return m_readAgain; }
    QPushButton* ApplyButton() const { return m_apply; }        // 1050
    QPushButton* ApplyOthersButton() const { return m_others; } // 1051
    QPushButton* DefaultsButton() const { return m_defaults; }  // 1052

    // Every control on or off; without manage right 64 the write buttons (and the page's own
    // listed buttons) stay off.
    void EnableControls(int enable) override;

  protected:
    // The buttons in a row, wired to the tab's rules; the page adds the row to its layout. A tab
    // without apply and defaults leaves them out.
    QWidget* MakeButtonRow(CMQTab* tab, int readAgainId, bool applyAndDefaults = true);
    // A combo box named after its control id with the items, put with its label into a grid row.
    QComboBox* AddCombo(QGridLayout* grid, int row, int column, const QString& label, int id,
                        const QStringList& items);
    std::vector<QPushButton*> m_rightButtons; // further buttons that change the reader at once
    bool m_showing = false;                   // set while the page fills its controls

  private:
    CMQTab* m_tab = nullptr;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_readAgain = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_others = nullptr;
    QPushButton* m_defaults = nullptr;
};
