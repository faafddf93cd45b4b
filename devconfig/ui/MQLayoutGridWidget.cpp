/*
 * Draws a card layout as a grid of coloured cells and lets the user edit it by choosing a mode and
 * clicking cells. The CMQLayoutGrid holds the layout, the mode and the chosen size, and the
 * widgets read it when they paint or renew. A click travels from CMQLayoutGridWidget as
 * cellClicked to CMQLayoutEditor, which passes it to the grid, renews the controls and then
 * signals what changed. The grid does not repaint anything itself, so a change to it shows only
 * after an update or a renewal such as ShowLayout makes.
 */
#include "devconfig/ui/MQLayoutGridWidget.h"

#include "core/StringTable.h"
#include "platform/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Space between a cell and the next one.
constexpr int kMQLayoutCellGap = 5;

} // namespace

// The lowest byte is red, then green, then blue: 0x000080FF gives red 255, green 128, blue 0. The
// top byte is ignored.
QColor ColorFromColorRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

void DrawColorSwatch(QPainter& painter, const QRect& rect, uint32_t colorRef) {
    painter.fillRect(rect, ColorFromColorRef(colorRef));
    painter.setPen(Qt::black);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // The white lines come second and so own the top right and bottom left corners, which both
    // colours touch.
    painter.setPen(Qt::white);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

// The grid is borrowed and has to outlive the widget, which reads it at each paint.
CMQLayoutGridWidget::CMQLayoutGridWidget(const CMQLayoutGrid* grid, QWidget* parent)
    : QWidget(parent), m_grid(grid) {
    setObjectName(QStringLiteral("ctl1622"));
    setMinimumSize(16 * 16, 4 * 16);
}

QSize CMQLayoutGridWidget::sizeHint() const {
    return {16 * 34, 4 * 30};
}

// Uses whole pixels per cell, so pixels left over by the division stay empty at the right and
// bottom edges. A pitch of 34 by 30 gives cells of 29 by 25.
QRect CMQLayoutGridWidget::CellRect(int cell) const {
    const int pitchX = width() / CMQLayoutGrid::kColumns;
    const int pitchY = height() / CMQLayoutGrid::kRows;
    return QRect(CMQLayoutGrid::Column(cell) * pitchX, CMQLayoutGrid::Row(cell) * pitchY,
                 pitchX - kMQLayoutCellGap, pitchY - kMQLayoutCellGap);
}

// Points in the gaps and on the frame give -1. A cell 29 wide at x 0 has right() 28, so x from 1
// to 27 counts.
int CMQLayoutGridWidget::CellAtPoint(const QPoint& point) const {
    for (int cell = 0; cell < CMQLayoutGrid::kCells; ++cell) {
        const QRect r = CellRect(cell);
        // Strictly inside: the frame itself does not count.
        if (point.x() > r.left() && point.x() < r.right() && point.y() > r.top() && point.y() < r.bottom()) {
            return cell;
        }
    }
    return -1;
}

void CMQLayoutGridWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int cell = 0; cell < CMQLayoutGrid::kCells; ++cell) {
        DrawColorSwatch(painter, CellRect(cell), m_grid->Colour(cell));
    }
}

void CMQLayoutGridWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int cell = CellAtPoint(event->position().toPoint());
        if (cell >= 0) {
            emit cellClicked(cell);
        }
    }
    QWidget::mousePressEvent(event);
}

CMQColourSwatch::CMQColourSwatch(uint32_t colorRef, QWidget* parent) : QWidget(parent), m_colour(colorRef) {
    setFixedSize(sizeHint());
}

void CMQColourSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawColorSwatch(painter, rect().adjusted(0, 0, -1, -1), m_colour);
}

// The order has to match the colours in the CMQLayoutEditor constructor, as label and swatch are
// paired by index: header, free, first template, second template, unusable.
MQLayoutLegendTexts MQLayoutLegendTexts::Default() {
    return {{LoadString(36405), LoadString(30003), LoadString(36406), LoadString(36407), LoadString(36408)}};
}

// Without a grid the editor makes and owns one; a grid passed in stays the caller's and has to
// outlive the editor. m_grid is taken from m_ownGrid, so m_ownGrid has to be declared first in the
// class.
CMQLayoutEditor::CMQLayoutEditor(QWidget* parent, CMQLayoutGrid* grid, MQLayoutLegendTexts legend,
                                 bool sizeIntoLayout)
    : QWidget(parent), m_ownGrid(grid == nullptr ? std::make_unique<CMQLayoutGrid>() : nullptr),
      m_grid(grid == nullptr ? m_ownGrid.get() : grid), m_sizeIntoLayout(sizeIntoLayout) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_layoutGroup = new QGroupBox(LoadString(36400), this);
    m_layoutGroup->setObjectName(QStringLiteral("ctl1083"));
    auto* gridBox = new QVBoxLayout(m_layoutGroup);
    m_gridWidget = new CMQLayoutGridWidget(m_grid, m_layoutGroup);
    gridBox->addWidget(m_gridWidget, 1);
    auto* controls = new QHBoxLayout();
    auto* sizeLabel = new QLabel(LoadString(36401), m_layoutGroup);
    sizeLabel->setObjectName(QStringLiteral("ctl1297"));
    controls->addWidget(sizeLabel);
    m_sizeList = new QComboBox(m_layoutGroup);
    m_sizeList->setObjectName(QStringLiteral("ctl1082"));
    for (int k = 0; k < CMQLayoutGrid::kSizeCount; ++k) {
        m_sizeList->addItem(CMQLayoutGrid::SizeText(k));
    }
    controls->addWidget(m_sizeList);
    m_headerCheck = new QCheckBox(LoadString(36402), m_layoutGroup);
    m_headerCheck->setObjectName(QStringLiteral("ctl1043"));
    controls->addWidget(m_headerCheck);
    m_areaCheck = new QCheckBox(LoadString(36403), m_layoutGroup);
    m_areaCheck->setObjectName(QStringLiteral("ctl1044"));
    controls->addWidget(m_areaCheck);
    controls->addStretch(1);
    m_reset = new QPushButton(LoadString(36404), m_layoutGroup);
    m_reset->setObjectName(QStringLiteral("ctl1081"));
    controls->addWidget(m_reset);
    gridBox->addLayout(controls);
    outer->addWidget(m_layoutGroup, 1);

    m_legendGroup = new QGroupBox(LoadString(36409), this);
    m_legendGroup->setObjectName(QStringLiteral("ctl1298"));
    auto* legendBox = new QGridLayout(m_legendGroup);
    const std::array<uint32_t, 5> colours{kMQLayoutHeaderColour, kMQLayoutFreeColour,
                                          kMQLayoutTemplate1Colour, kMQLayoutTemplate2Colour,
                                          kMQLayoutUnusableColour};
    for (size_t i = 0; i < colours.size(); ++i) {
        m_swatches[i] = new CMQColourSwatch(colours[i], m_legendGroup);
        m_swatches[i]->setObjectName(QStringLiteral("ctl%1").arg(1084 + static_cast<int>(i)));
        auto* label = new QLabel(legend.labels[i], m_legendGroup);
        label->setObjectName(QStringLiteral("ctl%1").arg(1299 + static_cast<int>(i)));
        legendBox->addWidget(m_swatches[i], static_cast<int>(i), 0);
        legendBox->addWidget(label, static_cast<int>(i), 1);
    }
    legendBox->setRowStretch(static_cast<int>(colours.size()), 1);
    outer->addWidget(m_legendGroup, 0);

    connect(m_gridWidget, &CMQLayoutGridWidget::cellClicked, this, &CMQLayoutEditor::OnCellClicked);
    connect(m_headerCheck, &QCheckBox::toggled, this, &CMQLayoutEditor::OnHeaderCheck);
    connect(m_areaCheck, &QCheckBox::toggled, this, &CMQLayoutEditor::OnAreaCheck);
    // activated comes only from the user's choice, while toggled also follows setChecked, which is
    // why ApplyEnabling blocks the signals of the check boxes.
    connect(m_sizeList, &QComboBox::activated, this, &CMQLayoutEditor::OnSizeChosen);
    connect(m_reset, &QPushButton::clicked, this, &CMQLayoutEditor::ResetLayout);
    Renew();
}

// Emits no layoutChanged, so a layout put in by the program is not reported as an edit.
void CMQLayoutEditor::ShowLayout(const MQCardLayout& layout) {
    m_grid->ShowLayout(layout);
    Renew();
}

void CMQLayoutEditor::SetGreyed(bool greyed) {
    m_grid->SetGreyed(greyed);
    m_gridWidget->update();
}

// Leaves the grid's mode alone: a choice under way is still there when editing is turned on again.
void CMQLayoutEditor::SetEditingEnabled(bool enable) {
    m_editing = enable;
    ApplyEnabling();
}

void CMQLayoutEditor::Renew() {
    {
        const QSignalBlocker block(m_sizeList);
        // The list shows the layout's size; a size outside it leaves the list without a selection.
        m_sizeList->setCurrentIndex(CMQLayoutGrid::IndexOfSize(m_grid->ChosenSize()));
    }
    ApplyEnabling();
    m_gridWidget->update();
}

// While a mode is on, only its own check box stays usable, so that the user can leave the mode: in
// Header mode the area box, the size list and the reset button are off. With m_editing false they
// are all off.
void CMQLayoutEditor::ApplyEnabling() {
    const CMQLayoutGrid::Mode mode = m_grid->CurrentMode();
    const bool idle = m_editing && mode == CMQLayoutGrid::Mode::None;
    {
        // After a click has ended a mode, its box is still checked; with signals on, unchecking it
        // would run the toggle handler and emit choosingChanged a second time.
        const QSignalBlocker blockHeader(m_headerCheck);
        const QSignalBlocker blockArea(m_areaCheck);
        if (mode != CMQLayoutGrid::Mode::Header) {
            m_headerCheck->setChecked(false);
        }
        if (mode != CMQLayoutGrid::Mode::Area) {
            m_areaCheck->setChecked(false);
        }
    }
    m_headerCheck->setEnabled((idle && m_grid->HeaderCheckEnabled()) ||
                              (m_editing && mode == CMQLayoutGrid::Mode::Header));
    m_areaCheck->setEnabled((idle && m_grid->AreaCheckEnabled()) ||
                            (m_editing && mode == CMQLayoutGrid::Mode::Area));
    m_sizeList->setEnabled(idle && m_grid->SizeListEnabled());
    m_reset->setEnabled(idle);
    m_layoutGroup->setEnabled(m_editing);
    m_legendGroup->setEnabled(m_editing);
}

void CMQLayoutEditor::OnHeaderCheck(bool checked) {
    m_grid->SetMode(checked ? CMQLayoutGrid::Mode::Header : CMQLayoutGrid::Mode::None);
    ApplyEnabling();
    // Reports the mode the grid has now rather than the state of the box, in case the two differ.
    emit choosingChanged(m_grid->CurrentMode() != CMQLayoutGrid::Mode::None);
}

void CMQLayoutEditor::OnAreaCheck(bool checked) {
    m_grid->SetMode(checked ? CMQLayoutGrid::Mode::Area : CMQLayoutGrid::Mode::None);
    ApplyEnabling();
    emit choosingChanged(m_grid->CurrentMode() != CMQLayoutGrid::Mode::None);
}

void CMQLayoutEditor::OnSizeChosen(int index) {
    m_grid->SetChosenSizeIndex(index, m_sizeIntoLayout);
    emit layoutChanged();
}

void CMQLayoutEditor::OnCellClicked(int cell) {
    // Kept before the click, because Click can end the mode; the comparison below then tells
    // listeners that the choosing is over.
    const CMQLayoutGrid::Mode before = m_grid->CurrentMode();
    const CMQLayoutGrid::ClickResult result = m_grid->Click(cell);
    if (result == CMQLayoutGrid::ClickResult::Ignored) {
        return;
    }
    Renew();
    // A refused click still renews the controls, since the mode may have changed, but the layout
    // is not reported as changed.
    if (result != CMQLayoutGrid::ClickResult::Refused) {
        emit layoutChanged();
    }
    if (before != m_grid->CurrentMode()) {
        emit choosingChanged(false);
    }
}

// The message offers OK alone and its result is not looked at, so the reset follows however it is
// closed.
void CMQLayoutEditor::ResetLayout() {
    AfxMessageBox(LoadString(182), MB_OK);
    m_grid->Reset();
    Renew();
    emit layoutChanged();
}
