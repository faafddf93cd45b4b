// The themed dialog base: the theme colour, its brush, and the controls that take it.
#include "core/ui/ThemedDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The colour can be changed while a dialog holds the theme, which lets a test switch it between
// two paints.
class FakeTheme : public IThemePaintManager {
  public:
    QColor GetBackgroundColor() const override { return color; }
    QColor color = QColor(200, 220, 240);
};

// The controls are children of the dialog and are destroyed with it; the raw pointers own nothing.
struct Dialog {
    Dialog() {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(label = new QLabel(QStringLiteral("이름"), &dialog));
        layout->addWidget(edit = new QLineEdit(&dialog));
        layout->addWidget(list = new QListWidget(&dialog));
        layout->addWidget(button = new QPushButton(QStringLiteral("확인"), &dialog));
        dialog.resize(240, 240);
    }
    // Grabbing renders the dialog, so tests also call this just to force a paint. The pixel lies
    // near the corner, clear of the controls.
    QColor CornerColor() { return dialog.grab().toImage().pixelColor(2, 2); }

    CThemedDialog dialog;
    QLabel* label;
    QLineEdit* edit;
    QListWidget* list;
    QPushButton* button;
};

TEST(ThemedDialogTest, ANewBrushOnlyWhenTheThemeColourChanged) {
    FakeTheme theme;
    Dialog d;
    d.dialog.SetPaintManager(&theme);
    EXPECT_EQ(d.CornerColor(), theme.color);
    EXPECT_EQ(d.dialog.BrushCount(), 1);
    EXPECT_EQ(d.dialog.Brush().color(), theme.color);

    d.CornerColor(); // unchanged colour: the old brush stays
    EXPECT_EQ(d.dialog.BrushCount(), 1);

    // The dialog is not told of the change; the next paint must notice it, make the second brush
    // and recolour the button and the label.
    theme.color = QColor(30, 60, 90);
    EXPECT_EQ(d.CornerColor(), theme.color);
    EXPECT_EQ(d.dialog.BrushCount(), 2);
    EXPECT_EQ(d.button->palette().color(QPalette::Button), theme.color);
    EXPECT_EQ(d.label->palette().color(QPalette::Window), theme.color);
    // The label has the colour in its palette but does not fill its own background.
    EXPECT_FALSE(d.label->autoFillBackground());
}

TEST(ThemedDialogTest, EditsAndListsKeepTheirColours) {
    FakeTheme theme;
    Dialog d;
    // Copied before the theme is set, so that the later comparison is with the untouched colours.
    const QPalette editPalette = d.edit->palette();
    const QPalette listPalette = d.list->palette();
    d.dialog.SetPaintManager(&theme);
    d.CornerColor();
    EXPECT_EQ(d.edit->palette().color(QPalette::Base), editPalette.color(QPalette::Base));
    EXPECT_EQ(d.edit->palette().color(QPalette::Window), editPalette.color(QPalette::Window));
    EXPECT_EQ(d.list->palette().color(QPalette::Base), listPalette.color(QPalette::Base));
    EXPECT_EQ(d.button->palette().color(QPalette::Button), theme.color);

    // A control added later takes the theme as it is polished.
    auto* late = new QPushButton(QStringLiteral("닫기"), &d.dialog);
    // The theme was set and painted before this button existed, so the colour can't come from that
    // earlier pass over the controls.
    d.dialog.layout()->addWidget(late);
    d.CornerColor();
    EXPECT_EQ(late->palette().color(QPalette::Button), theme.color);
}

// A plain dialog of the same size serves as the reference for the corner pixel. Painting without a
// paint object must create no brush and leave the button's palette alone.
TEST(ThemedDialogTest, WithoutAPaintObjectItPaintsAsAnyDialog) {
    Dialog d;
    QDialog plain;
    plain.resize(240, 240);
    const QPalette buttonPalette = d.button->palette();
    EXPECT_EQ(d.CornerColor(), plain.grab().toImage().pixelColor(2, 2));
    EXPECT_EQ(d.dialog.BrushCount(), 0);
    EXPECT_EQ(d.button->palette().color(QPalette::Button), buttonPalette.color(QPalette::Button));
    EXPECT_TRUE(d.dialog.isSizeGripEnabled());
}

} // namespace
