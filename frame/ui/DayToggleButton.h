// The two-state day button of the monthly schedule grids (work day or holiday) and the colour
// swatch of their legends.
#pragma once

#include <QColor>
#include <QPushButton>

class CDayToggleButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr QRgb kWorkDayColor = 0xAEFDAC; // RGB(174, 253, 172)
    static constexpr QRgb kHolidayColor = 0xFDCEAC; // RGB(253, 206, 172)

    explicit CDayToggleButton(const QString& caption = QString(), QWidget* parent = nullptr);

    int State() const { return m_state; }
    // Stores the state (0 work day, 1 holiday); repaints only when it changed.
    void SetState(int state);
    // Clicking an enabled button toggles its state (another value counts as 0 first).
    bool IsClickable() const { return m_clickable; }
    // Times the button was asked to repaint by SetState (for tests).
    int RepaintRequests() const { return m_repaints; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Toggle();

    int m_state = 0;
    bool m_clickable = true;
    int m_repaints = 0;
};

// Fills the rectangle (in the widget's coordinates) with the colour and frames it with a 3-D edge,
// dark at the top and left, light at the bottom and right.
void DrawColorSwatch(QWidget* window, const QRect& rect, const QColor& color);
void DrawColorSwatch(class QPainter& painter, const QRect& rect, const QColor& color);
