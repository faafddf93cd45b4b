// Members of the application object that its own part (start-up and shut-down) will carry; the
// connection manager reads them here until then.
#pragma once

// The selected device-tree node kind (-1 none), written by the device pane whenever the selection
// changes. Expected owner: CPortaviaApp (the application object).
int& PendingSelectedNodeKind();
