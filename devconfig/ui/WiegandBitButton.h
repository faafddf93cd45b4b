// The cells of the Wiegand grids: owner-drawn buttons coloured by their role ("I", "E", "O" or
// blank), grey while disabled, with a raised edge, or a sunken one while pressed (format cells) or
// selected (parity cells).
#pragma once

#include <QColor>
#include <QPushButton>

#include <array>

class QGridLayout;

// The fill of a cell.
QColor WiegandCellColor(int role, bool enabled, bool selected = false);

class CWiegandBitButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CWiegandBitButton(QWidget* parent = nullptr);
    int Role() const { return m_role; }
    // Shows a role (the grid logic decides which roles a cell may take).
    void SetRole(int role);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    virtual bool Sunken() const { return isDown(); }
    virtual bool IsSelected() const { return false; }

  private:
    int m_role = 3;
};

class CWiegandParityBitButton : public CWiegandBitButton {
    Q_OBJECT
  public:
    using CWiegandBitButton::CWiegandBitButton;
    bool Selected() const { return m_selected; }
    void SetSelected(bool selected);
    void Deselect() { SetSelected(false); }

  protected:
    bool Sunken() const override { return m_selected; }
    bool IsSelected() const override { return m_selected; }

  private:
    bool m_selected = false;
};

// Lays 64 cells out in four rows of 16 (a gap after the eighth of a row, the bit numbers at the
// row ends) and names cell i "ctl<firstId + i>".
template <class Cell>
std::array<Cell*, 64> MakeWiegandGrid(QWidget* parent, QGridLayout* layout, int firstId);
