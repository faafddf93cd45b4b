// The time-zone dialogs: CTimeZoneDlg (dialog 182, classic) and CTimeZoneDlgEx (dialog 410,
// extended). With m_bViewOnly set they show a time zone without letting it change ("닫기" alone).
#pragma once

#include "access/TimeZoneDialog.h"

#include <QDialog>

#include <array>
#include <vector>

class QComboBox;
class QFrame;
class QPainter;
class QPushButton;

// Paints a 72-cell bar on a panel rectangle with its hour labels and ticks; framed cells (grey
// frames, a tick at each end) are the extended dialog's.
void PaintZoneBar(QPainter& painter, const QRect& panel, const std::array<int, 72>& cells, bool framed);
// The rectangle of cell i of a panel (what is painted in the cell's own colour).
QRect ZoneBarCellRect(const QRect& panel, int cell);

// What both time-zone dialogs share: the name box, one schedule box per row with its bar panel, the
// OK/cancel buttons (or "닫기" alone when the zone is only shown) and the painting of the bars. The
// dialogs lay their rows out and add their own rules on top.
template <class DlgLogic, int kPanels, bool kFramed> class TimeZoneDlgBase : public QDialog {
  protected:
    DlgLogic m_logic;

  public:
    explicit TimeZoneDlgBase(QWidget* parent);

    decltype(DlgLogic::m_Record)& m_Record;
    int& m_bViewOnly;
    DlgLogic& Logic() { return m_logic; }

    void OnInitDialog();
    // Bar panel k in dialog coordinates.
    QRect PanelRect(int k) const { return m_panels[size_t(k)]->geometry(); }
    QComboBox* Box(int k) const { return m_boxes[size_t(k)]; }
    QComboBox* NameBox() const { return m_name; }

    int exec() override;
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Builds the name row; the rows follow, then MakeButtons below them.
    void MakeNameRow(int rows);
    // Schedule box `box` (object name `id`) on row `row` under `label`, with bar panel `panel`
    // (object name `panelId`) beside it unless panel is -1.
    void MakeRow(int row, int box, int id, const QString& label, int labelLeft, int panel, int panelId);
    void MakeButtons(int rows);
    // Rules on the boxes after a change (the extended dialog's holiday codes); none by default.
    virtual void ApplyRowRules() {}

  private:
    void LoadControls();

    QComboBox* m_name = nullptr;
    std::array<QComboBox*, DlgLogic::kBoxes> m_boxes{};
    std::array<QFrame*, kPanels> m_panels{};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    bool m_initialised = false;
};

extern template class TimeZoneDlgBase<CTimeZoneDlgLogic, CTimeZoneDlgLogic::kBoxes, false>;
extern template class TimeZoneDlgBase<CTimeZoneDlgExLogic, CTimeZoneDlgExLogic::kBars, true>;

// Panels 0-7 are 1477-1484.
class CTimeZoneDlg : public TimeZoneDlgBase<CTimeZoneDlgLogic, CTimeZoneDlgLogic::kBoxes, false> {
    Q_OBJECT

  public:
    explicit CTimeZoneDlg(QWidget* parent = nullptr);
};

// Bars 0-8 are 1477-1483, 1609, 1485.
class CTimeZoneDlgEx : public TimeZoneDlgBase<CTimeZoneDlgExLogic, CTimeZoneDlgExLogic::kBars, true> {
    Q_OBJECT

  public:
    explicit CTimeZoneDlgEx(QWidget* parent = nullptr);

  protected:
    void ApplyRowRules() override;
};
