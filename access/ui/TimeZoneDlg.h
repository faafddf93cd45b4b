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

class CTimeZoneDlg : public QDialog {
    Q_OBJECT
    CTimeZoneDlgLogic m_logic;

  public:
    explicit CTimeZoneDlg(QWidget* parent = nullptr);

    CTimeZoneData& m_Record;
    int& m_bViewOnly;
    CTimeZoneDlgLogic& Logic() { return m_logic; }

    void OnInitDialog();
    // Panel k (0-7: 1477-1484) in dialog coordinates.
    QRect PanelRect(int k) const;
    QComboBox* Box(int k) const { return m_boxes[size_t(k)]; }
    QComboBox* NameBox() const { return m_name; }

    int exec() override;
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void LoadControls();

    QComboBox* m_name = nullptr;
    std::array<QComboBox*, CTimeZoneDlgLogic::kBoxes> m_boxes{};
    std::array<QFrame*, CTimeZoneDlgLogic::kBoxes> m_panels{};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    bool m_initialised = false;
};

class CTimeZoneDlgEx : public QDialog {
    Q_OBJECT
    CTimeZoneDlgExLogic m_logic;

  public:
    explicit CTimeZoneDlgEx(QWidget* parent = nullptr);

    CTimeZoneDataEx& m_Record;
    int& m_bViewOnly;
    CTimeZoneDlgExLogic& Logic() { return m_logic; }

    void OnInitDialog();
    // Bar k (0-8: 1477-1483, 1609, 1485) in dialog coordinates.
    QRect PanelRect(int k) const;
    QComboBox* Box(int k) const { return m_boxes[size_t(k)]; }

    int exec() override;
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void LoadControls();
    void ApplyHolidayRule();

    QComboBox* m_name = nullptr;
    std::array<QComboBox*, CTimeZoneDlgExLogic::kBoxes> m_boxes{};
    std::array<QFrame*, CTimeZoneDlgExLogic::kBars> m_panels{};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    bool m_initialised = false;
};
