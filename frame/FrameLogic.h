// Small rules of the main window that need no display: scanner bookkeeping, packet-trace lines,
// the minimum size while the frame is dragged, and the default placement.
#pragma once

#include "fingerprint/scanner/ScannerApi.h"
#include "fingerprint/scanner/ScannerConfig.h"

#include <QRect>
#include <QString>
#include <cstdint>

struct MatcherContext;

// The frame's scanner and matcher members.
struct ScannerSlots {
    bool started = false; // the scanner manager was started and not stopped yet
    int count = 0;
    ScannerHandle scanner = nullptr;
    MatcherContext* matcher = nullptr;
};

// The scanner settings of the settings file's [Scanners] section (DigentLibrary, Vx2UsbId,
// EzUsbUsbId, SimFolder), the environment variables overriding them where set.
ScannerConfig ScannerConfigFromSettingsFile();

// Construction: the scanner settings, the scanner manager, scanner 0 and the matcher, each with
// parameter 311 from UseISOTemplate. Failures leave a count of 0, or a null handle, and nothing else.
void StartScannersAndMatcher(ScannerSlots& scanners, void* callbackContext, ScannerEventCallback callback);
// The count read again after a plug or unplug report; scanner 0 is taken again on every change (the
// manager renumbers its scanners when one leaves, so an earlier handle may name none).
void OnScannerCountChanged(ScannerSlots& scanners);
// Shut-down: the scanner manager and the matcher.
void StopScannersAndMatcher(ScannerSlots& scanners);

// The trace line of a module-protocol packet: "Send:    " or "Receive: " and the bytes as
// lower-case hexadecimal pairs separated by blanks (13 bytes after 0x40, 30 after 0x42, else 15).
QString FormatPacketTrace(bool send, const uint8_t* packet);

// The frame's minimum size.
constexpr int kMinFrameWidth = 896;
constexpr int kMinFrameHeight = 740;

// Edges of a drag (the WMSZ_ numbering).
enum SizingEdge {
    kEdgeLeft = 1,
    kEdgeRight,
    kEdgeTop,
    kEdgeTopLeft,
    kEdgeTopRight,
    kEdgeBottom,
    kEdgeBottomLeft,
    kEdgeBottomRight
};
// Widens or heightens a dragged rectangle to the minimum size on the dragged side.
QRect ApplyMinimumSize(const QRect& dragged, int edge);

// The placement without a stored one: 896 x 740 centred on the screen's available area.
QRect DefaultFramePlacement(const QRect& available);
