// The pages of the terminal information view and the host that drives a configuration form's four
// buttons, controls and rights.
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/OutputEvent.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

// One tab of the terminal information view.
class CTalonisTabView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    virtual int Refresh() = 0;
    // Repaints the page with all its children.
    void RedrawAll();
};

using TalonisTabCreator = std::function<CTalonisTabView*(QWidget* parent)>;
// Puts a page in for a tab index (0 to 10); an index without a page is left out of the view.
void RegisterTalonisTab(int index, TalonisTabCreator creator);
TalonisTabCreator TalonisTabAt(int index);

// Shows a time zone of the program (by UseAccessGroupEx) in its view-only dialog; nothing when the
// ID is not in the map.
void ShowTimeZoneViewOnly(QWidget* parent, int id);

// The white look of the configuration forms (terminal and reader forms alike).
void OnFormCtlColor(QWidget* form);

// Gives a combo the rows (text, item data); a combo that holds the same rows already is left as it
// is, so that a page shown again with the same choices is not laid out anew.
void SetComboRows(QComboBox* combo, const std::vector<ListRow>& rows);

// Redraws a window with all its children (a tab page when it comes to the front).
void RedrawAll(QWidget* window);

// The status line of a form: why it is disabled for the selected device (firmware, type, role). It
// stays readable while the form's other controls are disabled and is hidden while empty.
QLabel* MakeFormStatusLine(QWidget* parent);
void ShowFormStatusLine(QLabel* line, const QString& text);

// Enables every control of the form, then, without manage right 64, disables "적용", "다른 장치에
// 적용", "기본값으로 변경" and the listed command buttons whatever enable says.
void EnableFormControls(QWidget* form, int enable, const std::vector<QPushButton*>& rightButtons = {});

// A page with the four common buttons wired to a form of the layer.
class CConfigFormView : public CTalonisTabView {
    Q_OBJECT
  public:
    explicit CConfigFormView(QWidget* parent = nullptr);

    QPushButton* ReadAgainButton() const { return m_readAgain; } // 1358
    QPushButton* ApplyButton() const { return m_apply; }         // 1050
    QPushButton* ApplyOthersButton() const { return m_others; }  // 1051
    QPushButton* DefaultsButton() const { return m_defaults; }   // 1052

  protected:
    // Connects the buttons to the form and puts them in a row; the page adds the row to its layout.
    QWidget* MakeButtonRow(CConfigForm* form);
    void EnableAll(int enable);
    std::vector<QPushButton*> m_rightButtons; // the page's own buttons that need right 64

  private:
    CConfigForm* m_form = nullptr;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_readAgain = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_others = nullptr;
    QPushButton* m_defaults = nullptr;
};
