// The smart-card layout on screen: the 64-cell grid of a 1K card, its colour legend and the editor
// that puts the two together with the template-size list, the two choosing check boxes and the
// reset button. The rules are CMQLayoutGrid's (devconfig/MQLayoutGrid.h); these widgets only draw
// and forward clicks.
//
// Reusing the editor (e.g. in a card layout dialog):
//   auto* editor = new CMQLayoutEditor(this, nullptr, {/* legend texts */}, false);
//   editor->ShowLayout(MQCardLayout::FromBytes(bytes));
//   editor->SetEditingEnabled(true);            // enabling rules of the four editing controls
//   connect(editor, &CMQLayoutEditor::choosingChanged, ...); // disable the dialog's own buttons
//   ... on OK: editor->Grid().Layout().ToBytes(bytes);
// The reset button asks its message (182) itself; ResetButton() lets a dialog gate it by rights.
#pragma once

#include "devconfig/MQLayoutGrid.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;

// A COLORREF (0x00BBGGRR) as a colour.
QColor ColorFromColorRef(uint32_t colorRef);
// Fills a rectangle with the colour and frames it with a 3-D edge (black top and left, white
// bottom and right).
void DrawColorSwatch(QPainter& painter, const QRect& rect, uint32_t colorRef);

// The 64 cells: 16 columns (sectors) of 4 rows (blocks). Each cell is the pitch (width / 16,
// height / 4) less 5 pixels in each direction.
class CMQLayoutGridWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CMQLayoutGridWidget(const CMQLayoutGrid* grid, QWidget* parent = nullptr);
    QRect CellRect(int cell) const;
    // The cell whose rectangle strictly contains the point, -1 when none.
    int CellAtPoint(const QPoint& point) const;
    QSize sizeHint() const override;

  signals:
    void cellClicked(int cell);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    const CMQLayoutGrid* m_grid;
};

// One colour swatch of the legend.
class CMQColourSwatch : public QWidget {
    Q_OBJECT
  public:
    CMQColourSwatch(uint32_t colorRef, QWidget* parent = nullptr);
    uint32_t ColourRef() const { return m_colour; }
    QSize sizeHint() const override { return {28, 18}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    uint32_t m_colour;
};

// The legend's five labels: header, free, template 1, template 2, unusable.
struct MQLayoutLegendTexts {
    std::array<QString, 5> labels;
    // The reader tab's labels (strings 36405-36408 and "사용 안함").
    static MQLayoutLegendTexts Default();
};

class CMQLayoutEditor : public QWidget {
    Q_OBJECT
  public:
    // grid: the grid the editor shows and edits (null: one of its own). sizeIntoLayout: a change
    // of the size list becomes the layout's size at once (the reader tab); otherwise only placing a
    // block takes the chosen size.
    explicit CMQLayoutEditor(QWidget* parent = nullptr, CMQLayoutGrid* grid = nullptr,
                             MQLayoutLegendTexts legend = MQLayoutLegendTexts::Default(),
                             bool sizeIntoLayout = true);

    CMQLayoutGrid& Grid() { return *m_grid; }
    const CMQLayoutGrid& Grid() const { return *m_grid; }
    // An existing layout (read, or given): shown as placed.
    void ShowLayout(const MQCardLayout& layout);
    // Cells drawn grey (a reader not connected or without smart cards).
    void SetGreyed(bool greyed);
    // On: the enabling rules of the four editing controls; off: all of them disabled.
    void SetEditingEnabled(bool enable);
    // Renews the list, the controls and the painting from the grid.
    void Renew();
    // "레이아웃 초기화": message 182, then the layout cleared for placing afresh.
    void ResetLayout();

    CMQLayoutGridWidget* GridWidget() const { return m_gridWidget; }
    QComboBox* SizeList() const { return m_sizeList; }                                          // 1082
    QCheckBox* HeaderCheck() const { return m_headerCheck; }                                    // 1043
    QCheckBox* AreaCheck() const { return m_areaCheck; }                                        // 1044
    QPushButton* ResetButton() const { return m_reset; }                                        // 1081
    CMQColourSwatch* Swatch(int index) const { return m_swatches[static_cast<size_t>(index)]; } // 1084..1088
    QGroupBox* LayoutGroup() const { return m_layoutGroup; }                                    // 1083
    QGroupBox* LegendGroup() const { return m_legendGroup; }                                    // 1298

  signals:
    // The layout changed by a placement, the size list or the reset.
    void layoutChanged();
    // A choosing mode started (the host disables its other controls) or ended.
    void choosingChanged(bool active);

  private:
    void OnHeaderCheck(bool checked);
    void OnAreaCheck(bool checked);
    void OnSizeChosen(int index);
    void OnCellClicked(int cell);
    void ApplyEnabling();

    std::unique_ptr<CMQLayoutGrid> m_ownGrid;
    CMQLayoutGrid* m_grid;
    bool m_sizeIntoLayout;
    bool m_editing = false;
    CMQLayoutGridWidget* m_gridWidget = nullptr;
    QGroupBox* m_layoutGroup = nullptr;
    QGroupBox* m_legendGroup = nullptr;
    QComboBox* m_sizeList = nullptr;
    QCheckBox* m_headerCheck = nullptr;
    QCheckBox* m_areaCheck = nullptr;
    QPushButton* m_reset = nullptr;
    std::array<CMQColourSwatch*, 5> m_swatches{};
};
