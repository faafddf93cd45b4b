// What a device step needs to know of the program's windows: which are up when it begins (they refuse
// input while it runs), which window an object belongs to, and how to close one again.
#include "core/app/DeviceStep.h"
#include "core/ui/CoreDialogs.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {

QObject* TopWindow(QWindow* window) {
    while (QWindow* parent = window->parent()) {
        window = parent;
    }
    return window;
}

} // namespace

void InstallStepWindows() {
    StepWindowHooks& hooks = StepWindows();
    hooks.shownWindows = [] {
        std::vector<QObject*> shown;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible()) {
                shown.push_back(window);
            }
        }
        return shown;
    };
    hooks.windowOf = [](QObject* object) -> QObject* {
        // A shortcut or action belongs to the window of the widget it hangs on.
        for (QObject* o = object; o != nullptr; o = o->parent()) {
            if (o->isWidgetType()) {
                QWindow* handle = static_cast<QWidget*>(o)->window()->windowHandle();
                return handle ? TopWindow(handle) : nullptr;
            }
            if (o->isWindowType()) {
                return TopWindow(static_cast<QWindow*>(o));
            }
        }
        return nullptr;
    };
    hooks.closeAgain = [](QObject* object) {
        if (object->isWindowType()) {
            static_cast<QWindow*>(object)->close();
        } else if (object->isWidgetType()) {
            static_cast<QWidget*>(object)->close();
        }
    };
    hooks.modalOpen = [] { return QGuiApplication::modalWindow() != nullptr; };
}
