/*
 * Builds and paints three small windows: a one-line message, a progress bar with an optional
 * cancel, and a hand-drawn splash. Their fixed sizes come from dialog units, turned into pixels by
 * DialogUnitsToPixels. In the progress window Refresh lets the state object decide whether there
 * is anything new to show and only then touches the controls. Its cancel button, Escape and the
 * window's close box all meet in CancelJob, which leaves the window up.
 */
#include "frame/ui/PopupDialogs.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/WalkCancel.h"
#include "platform/ui/QtPrompter.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsProductName = 188;
constexpr int kIdsSplashLine = 189;
constexpr int kIdsCancel = 64001;

// Dialog-unit size of the two pop-ups with a fixed size.
constexpr int kStatusWidthDlu = 395;
constexpr int kStatusHeightDlu = 54;
constexpr int kSplashWidthDlu = 187;
constexpr int kSplashHeightDlu = 100;
constexpr int kProgressWidthDlu = 240;
constexpr int kProgressHeightDlu = 44;
constexpr int kProgressCancelHeightDlu = 62; // with the cancel button

// Average character width and height of the dialog font, which dialog units are measured in.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// Rounds to the nearest whole number, halves going up, for values that are not negative. Doubling
// both sides adds the half without fractions, and long long keeps the product from overflowing
// int: 395 * 6 / 4 is 592.5, computed as (4740 + 4) / 8 = 593.
int MulDiv(int value, int numerator, int denominator) {
    return static_cast<int>((static_cast<long long>(value) * numerator * 2 + denominator) /
                            (2 * denominator));
}

} // namespace

QSize DialogUnitsToPixels(int width, int height) {
    // A horizontal unit is a quarter of the character width, a vertical one an eighth of the
    // height, so the status pop-up's 395 x 54 units become 593 x 88 pixels.
    return QSize(MulDiv(width, kBaseUnitX, 4), MulDiv(height, kBaseUnitY, 8));
}

QFont PopupFontPixels(int pixelHeight, bool bold) {
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QFont PopupFontPoints(int pointSize, bool bold) {
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

QString ProductCaption() {
    CFileVersionInfo version;
    version.ReadVersion();
    return QStringLiteral("%1 %2").arg(LoadString(kIdsProductName), version.m_strFileVersion);
}

// ---------------------------------------------------------------------------------------------

CStatusPopupDlg::CStatusPopupDlg(QWidget* parent) : CThemedDialog(parent) {
    setProperty(kPopupWindowProperty, true);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setSizeGripEnabled(false);
    setFixedSize(DialogUnitsToPixels(kStatusWidthDlu, kStatusHeightDlu));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("1509"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(false);
    m_text->setFont(PopupFontPixels(16, true));
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setFrameShape(QFrame::Box);
    // No layout manages the label, so it takes the window's rectangle once, here; this has to
    // follow setFixedSize, which settles that rectangle.
    m_text->setGeometry(rect());
}

void CStatusPopupDlg::SetText(const QString& text) {
    m_text->setText(text);
}

QString CStatusPopupDlg::Text() const {
    return m_text->text();
}

void CStatusPopupDlg::keyPressEvent(QKeyEvent* event) {
    // Enter never closes the pop-up.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    CThemedDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

CProgressPopupDlg::CProgressPopupDlg(QWidget* parent) : CThemedDialog(parent) {
    setProperty(kPopupWindowProperty, true);
    setSizeGripEnabled(false);
    setWindowTitle(ProductCaption());
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("1223"));
    m_text->setFont(PopupFontPoints(9));
    m_text->setMinimumHeight(m_text->fontMetrics().height());
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("272"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(LoadString(kIdsCancel), this);
    m_cancel->setObjectName(QStringLiteral("1493"));
    m_cancel->setEnabled(false);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelJob(); });
    // Its cancel button works while a device step of the job runs.
    LetInputThroughDuringSteps(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    setFixedSize(DialogUnitsToPixels(kProgressWidthDlu, kProgressHeightDlu));
}

void CProgressPopupDlg::SetCancellable(bool cancellable) {
    // An unchanged value must go no further: after CancelJob has disabled the button, a repeated
    // true would enable it again for a job already cancelled. Going through false first makes it
    // ready for another job.
    if (cancellable == m_cancellable) {
        return;
    }
    m_cancellable = cancellable;
    m_cancel->setVisible(cancellable);
    m_cancel->setEnabled(cancellable);
    // Makes room for the button row: 62 units give 101 pixels, 44 units give 72.
    setFixedSize(
        DialogUnitsToPixels(kProgressWidthDlu, cancellable ? kProgressCancelHeightDlu : kProgressHeightDlu));
}

void CProgressPopupDlg::CancelJob() {
    // CancelOpen() comes last, so it runs only while cancelling is offered and not yet used. If it
    // returns false the button stays enabled and the user can try again.
    if (m_cancellable && m_cancel->isEnabled() && CCancellableWalk::CancelOpen()) {
        m_cancel->setEnabled(false); // once: the job stops at its next device
        repaint();
    }
}

// Leaves out the base class call, since QDialog's reject() would hide the pop-up while the job
// still runs.
void CProgressPopupDlg::reject() {
    // Escape: the job's cancel; the pop-up itself goes when the job hides it.
    CancelJob();
}

void CProgressPopupDlg::closeEvent(QCloseEvent* event) {
    // Spontaneous means that the close came from the window system, such as the title bar's close
    // box; the window then stays up. A close() made by the program goes to the base class.
    if (event->spontaneous()) {
        CancelJob();
        event->ignore();
        return;
    }
    CThemedDialog::closeEvent(event);
}

bool CProgressPopupDlg::Refresh() {
    if (!m_state.Refresh()) {
        return false;
    }
    m_bar->setValue(m_state.LastPercentage());
    m_text->setText(m_state.ShownText());
    ++m_repaints;
    repaint();
    return true;
}

void CProgressPopupDlg::ResetPercentage() {
    m_state.ResetPercentage();
    m_bar->setValue(0);
    repaint();
}

// ---------------------------------------------------------------------------------------------

CSplashDlg::CSplashDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setSizeGripEnabled(false);
    setFixedSize(DialogUnitsToPixels(kSplashWidthDlu, kSplashHeightDlu));
    m_title = ProductCaption();
    m_fixedLine = LoadString(kIdsSplashLine);
}

namespace {

// The splash picture: a door with a keyhole on a rounded tile.
void DrawEmblem(QPainter& painter, const QRect& area) {
    // The emblem is a square centred in the area, and each measure is a fraction of its side, so
    // it scales as a whole. With a side of 100 the door is 44 wide and 70 high, its keyhole 31.5
    // below its top.
    const int side = std::min(area.width(), area.height());
    const QRectF tile(area.center().x() - side / 2.0, area.center().y() - side / 2.0, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2B, 0x5C, 0x8A));
    painter.drawRoundedRect(tile, side * 0.18, side * 0.18);
    const QRectF door = tile.adjusted(side * 0.28, side * 0.18, -side * 0.28, -side * 0.12);
    painter.setBrush(QColor(0xE8, 0xF0, 0xF8));
    painter.drawRoundedRect(door, side * 0.04, side * 0.04);
    painter.setBrush(QColor(0x2B, 0x5C, 0x8A));
    const QPointF hole(door.center().x(), door.top() + door.height() * 0.45);
    painter.drawEllipse(hole, side * 0.06, side * 0.06);
    QPainterPath slot;
    slot.moveTo(hole + QPointF(-side * 0.035, 0));
    slot.lineTo(hole + QPointF(side * 0.035, 0));
    slot.lineTo(hole + QPointF(side * 0.06, side * 0.2));
    slot.lineTo(hole + QPointF(-side * 0.06, side * 0.2));
    slot.closeSubpath();
    painter.drawPath(slot);
    painter.restore();
}

} // namespace

void CSplashDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = rect();
    painter.fillRect(area, Qt::white);
    // A hairline keeps the white window apart from a light desktop.
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    // A one-pixel pen draws the right and bottom edges just outside the given rectangle, so it is
    // shrunk by one to keep them in the window.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    area.adjust(5, 5, -5, -5);
    painter.setPen(Qt::black);

    const QFont titleFont = PopupFontPoints(16);
    painter.setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    const QString title = titleMetrics.elidedText(m_title, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);

    painter.setFont(PopupFontPoints(8));
    painter.drawText(area, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, m_fixedLine);

    // The picture fills what is left between the title and the status line.
    const int pictureTop = area.top() + titleMetrics.height() + 6;
    // Leaves 20 pixels for the fixed line, then the height of the status text and a gap of 6. When
    // nothing remains between the two edges, the picture is left out.
    const int pictureBottom = area.bottom() - 20 - QFontMetrics(PopupFontPoints(10)).height() - 6;
    if (pictureBottom > pictureTop) {
        DrawEmblem(painter, QRect(area.left(), pictureTop, area.width(), pictureBottom - pictureTop));
    }

    // Lifts the status text above the fixed line. This comes last because the fixed line and the
    // sums above need the full area.
    area.setBottom(area.bottom() - 20);
    painter.setFont(PopupFontPoints(10));
    painter.drawText(area, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, m_statusText);
}
