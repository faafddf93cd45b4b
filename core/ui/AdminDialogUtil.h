// Small helpers shared by the administrator dialogs.
#pragma once

class QEvent;

// Whether the event is a press of Enter or Return.
bool IsEnterKeyPress(QEvent* event);
