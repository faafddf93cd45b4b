/*
 * Edits a time code as twenty two-digit fields in five rows and as a bar of cells that is painted
 * and dragged over directly in the dialog. m_logic holds the state behind both views: mouse events
 * change it through Press(), Move() and Release(), and typed digits reach it through
 * OnDirectInput(). LoadControls() copies names and periods back to the controls, and update()
 * repaints the bar. OnInitDialog() must run before the controls are used; exec() and showEvent()
 * both make sure of it.
 */
#include "access/ui/TimeCodeDlg.h"

#include "core/StringTable.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

constexpr int kBarLeft = 14;
constexpr int kBarTop = 262;
constexpr int kBarHeight = 24;

} // namespace

CTimeCodeDlg::CTimeCodeDlg(QWidget* parent) : QDialog(parent), m_Record(m_logic.m_Record) {
    setWindowTitle(LoadString(61930));
    setFixedSize(604, 340);

    auto* nameLabel = new QLabel(LoadString(61931), this);
    nameLabel->setGeometry(14, 14, 50, 22);
    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("1182"));
    m_name->setEditable(true);
    m_name->lineEdit()->setMaxLength(255);
    m_name->setGeometry(70, 12, 300, 24);

    auto* group = new QGroupBox(LoadString(61932), this);
    group->setGeometry(10, 46, 584, 186);
    // Lets through up to two digits or none, so 99 passes here; the validator does not judge the
    // time.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), this);
    for (int row = 0; row < 5; ++row) {
        const int y = 22 + row * 31;
        auto* label = new QLabel(LoadString(373 + row), group);
        label->setGeometry(16, y, 60, 24);
        const int xs[4] = {86, 136, 206, 256};
        for (int field = 0; field < 4; ++field) {
            QLineEdit* edit = new QLineEdit(group);
            // Counts down the columns: row 2 of field 3 is 3 * 5 + 2 = 17. Fields 0 and 1 stand
            // left of the middle label, 2 and 3 right of it. PeriodEditId(), PeriodText() and the
            // array in OnDirectInput() use the same index, so the order must change in all of them
            // together.
            const int i = field * 5 + row;
            edit->setObjectName(QString::number(CTimeCodeDlgLogic::PeriodEditId(i)));
            edit->setMaxLength(2);
            edit->setValidator(digits);
            edit->setAlignment(Qt::AlignCenter);
            edit->setGeometry(xs[field], y, 36, 24);
            edit->setReadOnly(true);
            m_edits[size_t(i)] = edit;
        }
        auto* colon1 = new QLabel(LoadString(61934), group);
        colon1->setGeometry(124, y, 12, 24);
        auto* to = new QLabel(LoadString(61933), group);
        to->setGeometry(180, y, 24, 24);
        to->setAlignment(Qt::AlignCenter);
        auto* colon2 = new QLabel(LoadString(61934), group);
        colon2->setGeometry(244, y, 12, 24);
    }
    m_direct = new QPushButton(LoadString(61935), group);
    m_direct->setObjectName(QStringLiteral("1156"));
    m_direct->setGeometry(440, 24, 120, 30);
    m_reset = new QPushButton(LoadString(61936), group);
    m_reset->setObjectName(QStringLiteral("1155"));
    m_reset->setGeometry(440, 62, 120, 30);
    connect(m_direct, &QPushButton::clicked, this, &CTimeCodeDlg::OnDirectInput);
    connect(m_reset, &QPushButton::clicked, this, &CTimeCodeDlg::OnReset);

    m_barFrame = new QFrame(this);
    m_barFrame->setObjectName(QStringLiteral("1093"));
    m_barFrame->setGeometry(kBarLeft, kBarTop, TimeBar::kCells * TimeBar::kCellPitch + 1, kBarHeight);
    // Stays hidden: the frame just holds the rectangle that BarRect() returns for painting and hit
    // tests.
    m_barFrame->hide();

    auto* ok = new QPushButton(LoadString(64022), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(404, 300, 90, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(LoadString(64023), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setGeometry(504, 300, 90, 28);
    connect(ok, &QPushButton::clicked, this, &CTimeCodeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CTimeCodeDlg::reject);

    connect(m_name, qOverload<int>(&QComboBox::activated), this, [this](int position) {
        // Takes the position in the list, not the item data, so the box must keep the order of
        // m_logic.names.
        m_logic.SelectName(position);
        LoadControls();
        update();
    });
}

void CTimeCodeDlg::OnInitDialog() {
    // Has to come first, since the names and periods copied below are taken from m_logic.
    m_logic.Init();
    m_name->clear();
    for (const auto& entry : m_logic.names) {
        m_name->addItem(entry.second, entry.first);
    }
    LoadControls();
    for (QLineEdit* edit : m_edits) {
        edit->setReadOnly(true);
    }
    m_initialised = true;
}

void CTimeCodeDlg::LoadControls() {
    m_name->setCurrentIndex(m_logic.selectedName);
    // setCurrentIndex() puts the entry's own text in the box, so the name from m_logic has to be
    // set after it.
    m_name->setEditText(m_logic.nameText);
    for (int i = 0; i < 20; ++i) {
        m_edits[size_t(i)]->setText(m_logic.PeriodText(i));
    }
}

int CTimeCodeDlg::exec() {
    if (!m_initialised) {
        OnInitDialog();
    }
    return QDialog::exec();
}

void CTimeCodeDlg::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CTimeCodeDlg::accept() {
    // Only the name is passed on here. A false result keeps the dialog open.
    if (m_logic.Ok(m_name->currentText())) {
        QDialog::accept();
    }
}

void CTimeCodeDlg::OnDirectInput() {
    std::array<QString, 20> typed;
    for (int i = 0; i < 20; ++i) {
        // The texts are collected before the toggle, because the reload after locking overwrites
        // the fields.
        typed[size_t(i)] = m_edits[size_t(i)]->text();
    }
    m_logic.ToggleDirectInput(typed);
    const bool locked = m_logic.editLock == 1;
    for (QLineEdit* edit : m_edits) {
        edit->setReadOnly(locked);
    }
    m_direct->setText(LoadString(locked ? 30079 : 30080));
    if (locked) {
        // LoadControls() also resets the name, so the text in the box is saved and put back around
        // it. After unlocking there is no reload and the fields keep their text.
        const QString name = m_name->currentText();
        LoadControls();
        m_name->setEditText(name);
        update();
    }
}

void CTimeCodeDlg::OnReset() {
    m_logic.Reset();
    const QString name = m_name->currentText();
    LoadControls();
    m_name->setEditText(name);
    update();
}

QRect CTimeCodeDlg::BarRect() const {
    return m_barFrame->geometry();
}

void CTimeCodeDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    const QRect r = BarRect();
    // Hour labels: each starts 8 pixels left of its tick, 20 pixels above the bar.
    p.setPen(Qt::black);
    for (int h = 0; h <= 24; ++h) {
        // Hours are 24 pixels apart: with the bar's left edge at 14, the label for hour 3 starts
        // at 14 + 72 - 8 = 78. The right edge is measured from the bar's right end, which leaves
        // ample room for the left-aligned text.
        const QRect box(QPoint(r.left() + 24 * h - 8, r.top() - 20),
                        QPoint(r.right() + 24 * h + 8, r.top() - 1));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::asprintf("%2d", h));
    }
    const TimeBar& bar = m_logic.bar;
    // drawRect() with a one-pixel pen covers one pixel more than the size given, so 23 fills the
    // frame's 24. For the same reason neighbouring cells share a border line, and the frame is one
    // pixel wider than its cells.
    const int height = r.height() - 1;
    for (int i = 0; i < TimeBar::kCells; ++i) {
        p.setPen(QColor(128, 128, 128));
        p.setBrush(bar.cells[size_t(i)] ? QColor(0, 0, 255) : QColor(255, 255, 255));
        p.drawRect(QRect(r.left() + TimeBar::kCellPitch * i, r.top(), TimeBar::kCellPitch, height));
    }
    QPen dotted(QColor(128, 128, 128), 1, Qt::DotLine);
    p.setPen(dotted);
    for (int i = 0; i < TimeBar::kCells; i += 6) {
        const int x = r.left() + TimeBar::kCellPitch * i;
        p.drawLine(x, r.top() - 1, x, r.top() - 6);
    }
    // The loop ends before kCells, so the tick at the bar's right end, kCells pitches from the
    // left, is drawn separately.
    const int end = r.left() + TimeBar::kCellPitch * (TimeBar::kCells - 1) + TimeBar::kCellPitch;
    p.drawLine(end, r.top() - 1, end, r.top() - 6);
}

void CTimeCodeDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // BarRect() and the event position are both in dialog coordinates, so no mapping is
        // needed.
        m_logic.Press(TimeBar::HitTest(BarRect(), event->position().toPoint()));
        update();
    }
    QDialog::mousePressEvent(event);
}

void CTimeCodeDlg::mouseMoveEvent(QMouseEvent* event) {
    // Follows the pointer only during a drag. The bar is repainted at each step, while the fields
    // wait for the release.
    if (m_logic.bar.dragging) {
        m_logic.Move(TimeBar::HitTest(BarRect(), event->position().toPoint()));
        update();
    }
    QDialog::mouseMoveEvent(event);
}

void CTimeCodeDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_logic.Release();
        // Copies the periods alone instead of calling LoadControls(), so a name typed in the box
        // survives a drag.
        for (int i = 0; i < 20; ++i) {
            m_edits[size_t(i)]->setText(m_logic.PeriodText(i));
        }
        update();
    }
    QDialog::mouseReleaseEvent(event);
}
