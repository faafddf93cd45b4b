// The base of the small resizable dialogs that sit inside panes and list views: they take the
// background colour of the window theme instead of the system's dialog colour.
#pragma once

#include <QBrush>
#include <QColor>
#include <QDialog>

// What supplies the current theme colour (the main window's theme).
class IThemePaintManager {
  public:
    virtual ~IThemePaintManager() = default;
    virtual QColor GetBackgroundColor() const = 0;
};

class CThemedDialog : public QDialog {
  public:
    explicit CThemedDialog(QWidget* parent = nullptr);

    // The theme's paint object; null (the default) paints as any dialog. The caller keeps ownership.
    // Required in the program: a dialog shown without one is reported (platform/RequiredHooks.h).
    void SetPaintManager(const IThemePaintManager* paintManager);
    // The paint object that every themed dialog takes when it is made (null until the main window
    // applies its first theme), and every open one that has none yet takes now.
    static void SetDefaultPaintManager(const IThemePaintManager* paintManager);
    static const IThemePaintManager* DefaultPaintManager();
    const IThemePaintManager* PaintManager() const { return m_pPaintManager; }

    // The brush of the theme colour, and how many brushes were made so far.
    const QBrush& Brush() const { return m_brush; }
    int BrushCount() const { return m_brushCount; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // Before every use: a new brush when the theme colour differs from the brush's. True when the
    // brush changed.
    bool UpdateBrush();
    // Push buttons and labels take the theme colour; edits, lists and other controls keep theirs.
    void ApplyToControl(QWidget* control);
    void ApplyToControls();

    const IThemePaintManager* m_pPaintManager = nullptr;
    QBrush m_brush; // none until the first use with a paint object
    QColor m_brushColor;
    int m_brushCount = 0;
};
