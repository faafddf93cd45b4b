// The layout editor on screen: cells drawn in the legend's colours, clicks placing blocks, and the
// enabling of the editing controls while a block is being chosen.
#include "devconfig/ui/MQLayoutGridWidget.h"

#include "platform/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives the card layout editor as a user would, by pixels and mouse presses, and compares the
// result with the layout it holds. MQGridPixel renders the grid and samples the middle of a cell,
// and MQGridClick presses at that same point, so both depend on CellRect. A test gives the editor
// a layout, enables editing and shows it before using either helper. Placing blocks follows a
// fixed path: confirm the reset, tick a box to start choosing, then click a cell, which updates
// the layout and ends the choosing.
QColor MQGridPixel(CMQLayoutGridWidget* widget, int cell) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(widget->CellRect(cell).center());
}

// Sends a left press with no release, so placing has to happen on the press. sendEvent delivers it
// directly, and the effects can be checked as soon as this returns.
void MQGridClick(CMQLayoutGridWidget* widget, int cell) {
    const QPointF at = widget->CellRect(cell).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST(MQLayoutEditorWidget, CellsTakeTheLegendColours) {
    CMQLayoutEditor editor;
    editor.resize(800, 260);
    editor.ShowLayout(MQCardLayout::Defaults());
    editor.SetEditingEnabled(true);
    editor.show();
    // Header, template 1 and template 2 cells against the swatches 1084, 1086 and 1087.
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 4), QColor(0xFF, 0x99, 0x99));
    // The line above fixes the colour as a literal and this one ties the grid to the legend, so a
    // change to only one of them is noticed.
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 4), ColorFromColorRef(editor.Swatch(0)->ColourRef()));
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 5), ColorFromColorRef(editor.Swatch(2)->ColourRef()));
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 34), ColorFromColorRef(editor.Swatch(3)->ColourRef()));
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 7), QColor(Qt::black));
    const QImage swatch = editor.Swatch(2)->grab().toImage();
    EXPECT_EQ(swatch.pixelColor(swatch.rect().center()), QColor(0xFF, 0xFF, 0x99));

    editor.SetGreyed(true);
    // Greying replaces the colour of a template cell but leaves the black cells black.
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 5), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 7), QColor(Qt::black));
    // Between two cells is no cell.
    const QRect first = editor.GridWidget()->CellRect(4);
    EXPECT_EQ(editor.GridWidget()->CellAtPoint(first.bottomRight() + QPoint(2, 2)), -1);
    // Even the corner of the cell's own rectangle is no hit: the clickable area is smaller than
    // CellRect, which is why the helpers aim at the centre.
    EXPECT_EQ(editor.GridWidget()->CellAtPoint(first.topLeft()), -1);
}

TEST(MQLayoutEditorWidget, ResetThenPlaceHeaderAndAreasByClicking) {
    CScriptedPrompter prompter;
    // Installed before the editor is created, so its questions go to the scripted prompter; an
    // unplanned question fails the test.
    CScopedPrompter scoped(&prompter);
    prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << q.toStdString(); };
    CMQLayoutEditor editor;
    editor.resize(800, 260);
    editor.ShowLayout(MQCardLayout::Defaults());
    editor.SetEditingEnabled(true);
    editor.show();
    int changed = 0;
    std::vector<bool> choosing;
    // Connected after the layout is loaded and editing enabled, so the counter and the list hold
    // only what the steps below cause.
    QObject::connect(&editor, &CMQLayoutEditor::layoutChanged, [&] { ++changed; });
    QObject::connect(&editor, &CMQLayoutEditor::choosingChanged,
                     [&](bool active) { choosing.push_back(active); });
    // A layout shown as read: only the reset button is offered.
    EXPECT_FALSE(editor.HeaderCheck()->isEnabled() || editor.AreaCheck()->isEnabled() ||
                 editor.SizeList()->isEnabled());
    EXPECT_TRUE(editor.ResetButton()->isEnabled());
    EXPECT_EQ(editor.SizeList()->currentIndex(), 6);

    prompter.AnswerMessage(IDOK);
    editor.ResetButton()->click();
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_TRUE(prompter.Messages()[0].startsWith(QStringLiteral("카드 레이아웃을 바꿀 경우")));
    EXPECT_TRUE(editor.HeaderCheck()->isEnabled() && editor.AreaCheck()->isEnabled() &&
                editor.SizeList()->isEnabled());

    editor.SizeList()->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the user's choice is signalled by hand. The
    // first size then gives a templateSize of 254.
    emit editor.SizeList()->activated(0);
    EXPECT_EQ(editor.Grid().Layout().templateSize, 254);

    editor.HeaderCheck()->setChecked(true);
    // back() on an empty vector is undefined, so the test stops here if no signal arrived.
    ASSERT_FALSE(choosing.empty());
    EXPECT_TRUE(choosing.back());
    // While choosing, only the ticked box stays enabled.
    EXPECT_TRUE(editor.HeaderCheck()->isEnabled());
    EXPECT_FALSE(editor.AreaCheck()->isEnabled() || editor.SizeList()->isEnabled() ||
                 editor.ResetButton()->isEnabled());
    MQGridClick(editor.GridWidget(), 3); // black: nothing
    EXPECT_TRUE(editor.HeaderCheck()->isChecked());
    MQGridClick(editor.GridWidget(), 8);
    EXPECT_EQ(editor.Grid().Layout().header, 8);
    // Only one header can be placed after a reset: the box is both unticked and disabled once the
    // header is set.
    EXPECT_FALSE(editor.HeaderCheck()->isChecked() || editor.HeaderCheck()->isEnabled());
    EXPECT_FALSE(choosing.back());
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 8), QColor(0xFF, 0x99, 0x99));

    editor.AreaCheck()->setChecked(true);
    MQGridClick(editor.GridWidget(), 9); // 16 blocks from 9
    EXPECT_EQ(editor.Grid().Layout().start1, 9);
    EXPECT_EQ(editor.Grid().Layout().count1, 16);
    EXPECT_FALSE(editor.AreaCheck()->isChecked());
    // The box stays available after the first area because a second can still be placed; only
    // after the click on 32 is it disabled.
    EXPECT_TRUE(editor.AreaCheck()->isEnabled());
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 9), QColor(0xFF, 0xFF, 0x99));
    editor.AreaCheck()->setChecked(true);
    MQGridClick(editor.GridWidget(), 32);
    EXPECT_EQ(editor.Grid().Layout().start2, 32);
    EXPECT_FALSE(editor.AreaCheck()->isEnabled());
    EXPECT_EQ(MQGridPixel(editor.GridWidget(), 32), QColor(0x99, 0xFF, 0x99));
    // The size, the header and the two areas make four changes. The check is a minimum, so further
    // signals, such as one for the reset, are allowed.
    EXPECT_GE(changed, 4);

    editor.SetEditingEnabled(false);
    EXPECT_FALSE(editor.ResetButton()->isEnabled() || editor.GridWidget()->isEnabled());
}

} // namespace
