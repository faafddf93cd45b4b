// The main window's icons, drawn in code: the eight shortcut-bar commands at 16 and 24 pixels,
// the program icon (128), the status-bar link icons (303, 304, 307) and the task icons.
#pragma once

#include <QIcon>

// The icon of a shortcut-bar command (32775, 32776, 32778, 32779, 32783, 32784, 32785, 32786).
QIcon ShortcutIcon(int commandId);
// The icon of a resource number: 128 the program, 303, 304 and 307 the status-bar states.
QIcon ResourceIcon(int id);
// A task icon of the pane image list (index 0 to 33); a plain dot for other indexes.
QIcon TaskIcon(int index);
