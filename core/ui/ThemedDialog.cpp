/*
 * Paints a dialog and its buttons and labels in the colour of a theme object that is asked again
 * at each paint. A colour change is therefore noticed in paintEvent, which renews the brush and
 * hands it to the controls before filling the background. Dialogs start with the shared default
 * object and can be given their own.
 */
#include "core/ui/ThemedDialog.h"

#include "platform/RequiredHooks.h"

#include <QApplication>
#include <QChildEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
const IThemePaintManager* g_defaultPaintManager = nullptr;
} // namespace

CThemedDialog::CThemedDialog(QWidget* parent) : QDialog(parent), m_pPaintManager(g_defaultPaintManager) {
    setSizeGripEnabled(true);
}

void CThemedDialog::SetDefaultPaintManager(const IThemePaintManager* paintManager) {
    g_defaultPaintManager = paintManager;
    // Dialogs made before the first theme was applied are served here. One that already holds a
    // paint object keeps it, so that object must outlive the dialog.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* dialog = dynamic_cast<CThemedDialog*>(widget); dialog != nullptr && !dialog->m_pPaintManager) {
            dialog->SetPaintManager(paintManager);
        }
    }
}

const IThemePaintManager* CThemedDialog::DefaultPaintManager() {
    return g_defaultPaintManager;
}

void CThemedDialog::SetPaintManager(const IThemePaintManager* paintManager) {
    m_pPaintManager = paintManager;
    update();
}

bool CThemedDialog::UpdateBrush() {
    if (!m_pPaintManager) {
        return false;
    }
    const QColor color = m_pPaintManager->GetBackgroundColor();
    // The style test makes the first call create a brush whatever the colour, since m_brushColor
    // holds no theme colour yet.
    if (m_brush.style() != Qt::NoBrush && color == m_brushColor) {
        return false;
    }
    m_brush = QBrush(color);
    m_brushColor = color;
    ++m_brushCount;
    return true;
}

void CThemedDialog::ApplyToControl(QWidget* control) {
    if (!m_pPaintManager || m_brush.style() == Qt::NoBrush) {
        return;
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QPalette palette = button->palette();
        palette.setBrush(QPalette::Button, m_brush);
        palette.setBrush(QPalette::Window, m_brush);
        button->setPalette(palette);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // Transparent: the dialog's themed background shows through.
        label->setAutoFillBackground(false);
        QPalette palette = label->palette();
        palette.setBrush(QPalette::Window, m_brush);
        label->setPalette(palette);
    }
}

void CThemedDialog::ApplyToControls() {
    for (QWidget* control : findChildren<QWidget*>()) {
        ApplyToControl(control);
    }
}

void CThemedDialog::paintEvent(QPaintEvent* event) {
    if (!m_pPaintManager) {
        QDialog::paintEvent(event);
        return;
    }
    // Controls are recoloured only when the brush changed; setting palettes at every paint would
    // cause needless repaints.
    if (UpdateBrush()) {
        ApplyToControls();
    }
    QPainter painter(this);
    painter.fillRect(rect(), m_brushColor);
}

bool CThemedDialog::event(QEvent* event) {
    if (event->type() == QEvent::Show && !m_pPaintManager) {
        // The program gives every themed dialog its paint object; one shown without is a wiring fault.
        ReportEmptyHook("CThemedDialog.SetPaintManager");
    }
    // A child added after the last colour change would miss ApplyToControls, so it gets the
    // current brush here. Before the first paint there is no brush and this does nothing.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            ApplyToControl(child);
        }
    }
    return QDialog::event(event);
}
