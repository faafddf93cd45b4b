#include "core/ui/AdminDialogUtil.h"

#include <QKeyEvent>

bool IsEnterKeyPress(QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
