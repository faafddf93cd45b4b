/*
 * Paints the cells of the Wiegand grids and creates them 64 at a time. A cell holds only what it
 * shows: SetRole() and SetSelected() store a value and ask for a repaint, and a click changes
 * neither until the owner calls them. paintEvent() is shared by both cell types and asks the
 * virtual Sunken() and IsSelected() for the difference between them.
 */
#include "devconfig/ui/WiegandBitButton.h"

#include "devconfig/WiegandLayout.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

#include <array>

// Disabled wins over role and selection. Selection takes 20 off each channel, so "I" goes from
// (174, 253, 172) to (154, 233, 152); the lowest base channel is 172, so the result stays in
// range.
QColor WiegandCellColor(int role, bool enabled, bool selected) {
    if (!enabled) {
        return QColor(192, 192, 192);
    }
    QColor base;
    switch (role) {
    case kRoleI:
        base = QColor(174, 253, 172);
        break;
    case kRoleE:
        base = QColor(253, 206, 172);
        break;
    case kRoleO:
        base = QColor(222, 203, 254);
        break;
    default:
        base = QColor(222, 242, 231);
        break;
    }
    return selected ? QColor(base.red() - 20, base.green() - 20, base.blue() - 20) : base;
}

CWiegandBitButton::CWiegandBitButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void CWiegandBitButton::SetRole(int role) {
    m_role = role;
    setText(role == kRoleI   ? QStringLiteral("I")
            : role == kRoleE ? QStringLiteral("E")
            : role == kRoleO ? QStringLiteral("O")
                             : QString());
    update();
}

QSize CWiegandBitButton::sizeHint() const {
    return {22, 22};
}

void CWiegandBitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, WiegandCellColor(m_role, isEnabled(), IsSelected()));
    // A bump edge: raised outside, sunken inside; sunken throughout while pressed or selected.
    const QPalette pal(QColor(192, 192, 192));
    if (Sunken()) {
        qDrawShadePanel(&painter, r, pal, true, 2);
    } else {
        qDrawShadePanel(&painter, r, pal, false, 1);
        qDrawShadePanel(&painter, r.adjusted(1, 1, -1, -1), pal, true, 1);
    }
    painter.setPen(Qt::black);
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CWiegandParityBitButton::SetSelected(bool selected) {
    m_selected = selected;
    // The base button knows nothing of m_selected, so the repaint has to be asked for here.
    update();
}

template <class Cell>
std::array<Cell*, 64> MakeWiegandGrid(QWidget* parent, QGridLayout* layout, int firstId) {
    std::array<Cell*, 64> cells{};
    layout->setHorizontalSpacing(1);
    layout->setVerticalSpacing(2);
    for (int row = 0; row < 4; ++row) {
        layout->addWidget(new QLabel(QString::number(16 * row), parent), row, 0, Qt::AlignRight);
        for (int c = 0; c < 16; ++c) {
            // Row 2, c 9 gives cell 41; with firstId 1401 it is named "ctl1442" and sits in layout
            // column 11, past the gap.
            const int i = 16 * row + c;
            auto* cell = new Cell(parent);
            cell->setObjectName(QStringLiteral("ctl%1").arg(firstId + i));
            cell->setFixedSize(22, 22);
            cells[static_cast<size_t>(i)] = cell;
            // Column 9 is the gap after the eighth cell.
            layout->addWidget(cell, row, c < 8 ? c + 1 : c + 2);
        }
        layout->addWidget(new QLabel(QString::number(16 * row + 15), parent), row, 18);
    }
    // No widget stands in column 9, so without a minimum width the gap would shrink to the
    // spacing.
    layout->setColumnMinimumWidth(9, 8);
    return cells;
}

// The template's body is in this source file, so other sources can link only against the
// instantiations listed here; a further cell type needs its own line.
template std::array<CWiegandBitButton*, 64> MakeWiegandGrid<CWiegandBitButton>(QWidget*, QGridLayout*, int);
template std::array<CWiegandParityBitButton*, 64> MakeWiegandGrid<CWiegandParityBitButton>(QWidget*,
                                                                                           QGridLayout*, int);
