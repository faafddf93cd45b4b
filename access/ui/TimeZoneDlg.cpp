/*
 * Lays out two schedule dialogs from one shared template and paints their 24-hour bars. The
 * constructors only create widgets; exec or showEvent then runs OnInitDialog once, which fills the
 * controls from the logic object, so the view-only flag and the record have to be set before that.
 * A choice in a schedule box goes to the logic first, then the row rules are applied and a repaint
 * is requested. The bars keep no state here: paintEvent reads their cells from the logic each
 * time. OK closes the dialog only when the logic's Ok returns true.
 */
#include "access/ui/TimeZoneDlg.h"

#include "core/StringTable.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kRowHeight = 40;
constexpr int kFirstRow = 64;
constexpr int kPanelLeft = 290;
// 72 cells at a pitch of 4 pixels plus the closing frame line make 289 pixels; ZoneBarCellRect and
// the ticks rely on the same pitch.
constexpr int kPanelWidth = 72 * 4 + 1;
constexpr int kPanelHeight = 16;

QComboBox* MakeBox(QWidget* parent, int id, const QRect& geometry) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::number(id));
    box->setGeometry(geometry);
    return box;
}

QFrame* MakePanel(QWidget* parent, int id, int y) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::number(id));
    panel->setGeometry(kPanelLeft, y, kPanelWidth, kPanelHeight);
    panel->hide(); // the bar is painted by the dialog over the panel's place
    return panel;
}

// Setting the index from code does not emit activated, so refilling a box does not come back into
// SelectEntry.
void Fill(QComboBox* box, const ScheduleBox& entries) {
    box->clear();
    for (const auto& entry : entries.entries) {
        box->addItem(entry.second, entry.first);
    }
    box->setCurrentIndex(entries.selected);
}

QPushButton* MakeButton(QWidget* parent, int id, int textId, const QRect& geometry) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QString::number(id));
    button->setGeometry(geometry);
    return button;
}

} // namespace

// Leaves one pixel around the coloured part: cell 0 covers x offsets 1 to 3, cell 1 offsets 5 to 7
// and cell 71 offsets 285 to 287.
QRect ZoneBarCellRect(const QRect& panel, int cell) {
    return QRect(QPoint(panel.left() + 4 * cell + 1, panel.top() + 1),
                 QPoint(panel.left() + 4 * cell + 3, panel.bottom() - 1));
}

void PaintZoneBar(QPainter& p, const QRect& panel, const std::array<int, 72>& cells, bool framed) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(Qt::black);
    // An hour is three cells or 12 pixels, so the labels 0, 6, 12, 18 and 24 start 8 pixels left
    // of offsets 0, 72, 144, 216 and 288.
    for (int h = 0; h <= 24; h += 6) {
        const QRect box(QPoint(panel.left() + 12 * h - 8, panel.top() - 14),
                        QPoint(panel.right() + 12 * h + 8, panel.top() - 1));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::asprintf("%2d", h));
    }
    for (int i = 0; i < 72; ++i) {
        const QRect cell = ZoneBarCellRect(panel, i);
        if (framed) {
            // The frame is filled first and the cell over it. Neighbours share a frame column:
            // cell 0's frame ends at offset 4, where cell 1's begins.
            p.fillRect(cell.adjusted(-1, -1, 1, 1), QColor(128, 128, 128));
        }
        p.fillRect(cell, cells[size_t(i)] ? QColor(0, 0, 255) : QColor(255, 255, 255));
    }
    p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
    const int right = panel.left() + 4 * 71 + 4;
    p.drawLine(right, panel.top() - 1, right, panel.top() - 6);
    if (framed) {
        p.drawLine(panel.left(), panel.top() - 1, panel.left(), panel.top() - 6);
    }
}

// --- Shared ---

template <class DlgLogic, int kPanels, bool kFramed>
TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::TimeZoneDlgBase(QWidget* parent)
    : QDialog(parent), m_Record(m_logic.m_Record), m_bViewOnly(m_logic.m_bViewOnly) {}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::MakeNameRow(int rows) {
    setWindowTitle(LoadString(61820));
    setFixedSize(600, kFirstRow + rows * kRowHeight + 50);
    (new QLabel(LoadString(61821), this))->setGeometry(14, 16, 70, 22);
    m_name = MakeBox(this, 1200, QRect(90, 14, 260, 24));
    m_name->setEditable(true);
    m_name->lineEdit()->setMaxLength(255);
}

// The box index addresses m_boxes and the logic, while the row only sets the height on the dialog.
// Between them the calls have to fill each box and panel slot, because LoadControls and paintEvent
// use the pointers directly.
template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::MakeRow(int row, int box, int id, const QString& label,
                                                          int labelLeft, int panel, int panelId) {
    const int y = kFirstRow + row * kRowHeight;
    (new QLabel(label, this))->setGeometry(labelLeft, y, 70, 24);
    m_boxes[size_t(box)] = MakeBox(this, id, QRect(90, y, 180, 24));
    if (panel >= 0) {
        m_panels[size_t(panel)] = MakePanel(this, panelId, y + 8);
    }
    connect(m_boxes[size_t(box)], qOverload<int>(&QComboBox::activated), this, [this, box](int position) {
        m_logic.SelectEntry(box, position);
        ApplyRowRules();
        update();
    });
}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::MakeButtons(int rows) {
    const int buttons = kFirstRow + rows * kRowHeight + 8;
    m_ok = MakeButton(this, 1, 64022, QRect(394, buttons, 90, 28));
    m_cancel = MakeButton(this, 2, 64023, QRect(494, buttons, 90, 28));
    // Close takes the same place as Cancel; OnInitDialog shows one or the other.
    m_close = MakeButton(this, 1014, 61823, QRect(494, buttons, 90, 28));
    m_close->hide();
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &TimeZoneDlgBase::accept);
    connect(m_cancel, &QPushButton::clicked, this, &TimeZoneDlgBase::reject);
    connect(m_close, &QPushButton::clicked, this, &TimeZoneDlgBase::reject);
    // Uses m_name, so MakeNameRow has to run before MakeButtons. Another name can change the rows
    // too, hence the full reload.
    connect(m_name, qOverload<int>(&QComboBox::activated), this, [this](int position) {
        m_logic.SelectName(position);
        LoadControls();
        update();
    });
}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::OnInitDialog() {
    m_logic.Init();
    m_name->clear();
    for (const auto& entry : m_logic.names) {
        m_name->addItem(entry.second, entry.first);
    }
    LoadControls();
    const bool viewOnly = m_logic.m_bViewOnly != 0;
    m_name->setEnabled(!viewOnly);
    for (QComboBox* box : m_boxes) {
        box->setEnabled(!viewOnly);
    }
    ApplyRowRules(); // after the boxes were all enabled
    m_ok->setVisible(!viewOnly);
    m_cancel->setVisible(!viewOnly);
    m_close->setVisible(viewOnly);
    m_initialised = true;
}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::LoadControls() {
    m_name->setCurrentIndex(m_logic.selectedName);
    // Set after the index, because changing the index replaces the text of an editable box.
    m_name->setEditText(m_logic.nameText);
    for (int k = 0; k < DlgLogic::kBoxes; ++k) {
        Fill(m_boxes[size_t(k)], m_logic.boxes[size_t(k)]);
    }
    ApplyRowRules();
}

template <class DlgLogic, int kPanels, bool kFramed> int TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::exec() {
    if (!m_initialised) {
        OnInitDialog();
    }
    return QDialog::exec();
}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::accept() {
    // Hiding the OK button does not close off accept() itself, so view-only mode is turned away
    // here as well.
    if (m_logic.m_bViewOnly) {
        return;
    }
    if (m_logic.Ok(m_name->currentText())) {
        QDialog::accept();
    }
}

template <class DlgLogic, int kPanels, bool kFramed>
void TimeZoneDlgBase<DlgLogic, kPanels, kFramed>::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    for (int k = 0; k < kPanels; ++k) {
        PaintZoneBar(p, PanelRect(k), m_logic.bars[size_t(k)], kFramed);
    }
}

// The template bodies are in this .cpp, so the two forms the header declares extern are
// instantiated here; a further dialog form needs its own line.
template class TimeZoneDlgBase<CTimeZoneDlgLogic, CTimeZoneDlgLogic::kBoxes, false>;
template class TimeZoneDlgBase<CTimeZoneDlgExLogic, CTimeZoneDlgExLogic::kBars, true>;

// --- Classic ---

CTimeZoneDlg::CTimeZoneDlg(QWidget* parent) : TimeZoneDlgBase(parent) {
    MakeNameRow(8);
    const int boxIds[8] = {1201, 1202, 1203, 1204, 1205, 1206, 1207, 1030};
    for (int k = 0; k < 8; ++k) {
        // For example k = 2 gives box 1203, label 385 and panel 1479.
        MakeRow(k, k, boxIds[k], LoadString(k < 7 ? 383 + k : 61822), 14, k, 1477 + k);
    }
    MakeButtons(8);
}

// --- Extended ---

CTimeZoneDlgEx::CTimeZoneDlgEx(QWidget* parent) : TimeZoneDlgBase(parent) {
    MakeNameRow(11);
    // Rows: the seven days, then holiday group 1 and its time code, holiday group 2 and its time code.
    struct Row {
        int box;
        int id;
        int label;
        int panel; // bar index, -1 none
        int panelId;
    };
    // Rows 7 to 10 hold boxes 9, 7, 10 and 8: boxes 9 and 10 have no bar, and boxes 7 and 8 own
    // bars 7 and 8.
    const Row rows[11] = {
        {0, 1201, 383, 0, 1477},  {1, 1202, 384, 1, 1478},   {2, 1203, 385, 2, 1479},
        {3, 1204, 386, 3, 1480},  {4, 1205, 387, 4, 1481},   {5, 1206, 388, 5, 1482},
        {6, 1207, 389, 6, 1483},  {9, 1610, 61824, -1, 0},   {7, 1608, 61932, 7, 1609},
        {10, 1032, 61825, -1, 0}, {8, 1031, 61932, 8, 1485},
    };
    for (int r = 0; r < 11; ++r) {
        const Row& row = rows[r];
        const bool holidayCode = row.box == 7 || row.box == 8;
        MakeRow(r, row.box, row.id, LoadString(row.label), holidayCode ? 30 : 14, row.panel, row.panelId);
    }
    MakeButtons(11);
}

// The base calls this only after construction, so the virtual call reaches this override.
// View-only mode returns early because setEnabled could undo the disabling of the boxes in
// OnInitDialog.
void CTimeZoneDlgEx::ApplyRowRules() {
    if (m_logic.m_bViewOnly) {
        return;
    }
    Box(7)->setEnabled(m_logic.HolidayCodeEnabled(0));
    Box(8)->setEnabled(m_logic.HolidayCodeEnabled(1));
}
