// The 26 node pictures of the device and zone trees (16 x 16), drawn in code: a picture of the
// node's kind with a mark of its state (connected, not connected, locked, refused by the server).
#pragma once

#include <QIcon>

// The picture of a node image index (0 to 25); a null icon for any other index.
QIcon DeviceNodeIcon(int image);
