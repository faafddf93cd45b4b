/*
 * Turns scanner reports, packets and window drags into plain values for the main window. Start
 * fills a ScannerSlots, OnScannerCountChanged refreshes its count and handle, and Stop empties it
 * again, so the caller keeps one struct and passes it to all three. The trace and rectangle
 * functions keep no state and depend on their arguments alone.
 */
#include "frame/FrameLogic.h"

#include "core/app/PortaviaApp.h"
#include "fingerprint/engine/Matcher.h"
#include "platform/SettingsFile.h"

ScannerConfig ScannerConfigFromSettingsFile() {
    auto settings = OpenSettingsFile();
    settings->beginGroup(QStringLiteral("Scanners"));
    const auto text = [&settings](const char* name) {
        return settings->value(QLatin1String(name)).toString().trimmed().toStdString();
    };
    return ScannerConfigFromSettings(text("DigentLibrary"), text("Vx2UsbId"), text("EzUsbUsbId"), text("SimFolder"));
}

void StartScannersAndMatcher(ScannerSlots& scanners, void* callbackContext, ScannerEventCallback callback) {
    SetScannerConfig(ScannerConfigFromSettingsFile());
    const int started = InitScanners();
    // Result -201 counts as started just like 0, so StopScannersAndMatcher later calls
    // UninitScanners for it as well.
    scanners.started = started == 0 || started == -201;
    SetScannerCallback(callback, callbackContext);
    int count = 0;
    if (GetScannerCount(&count) != 0) {
        count = 0;
    }
    scanners.count = count > 0 ? count : 0;
    scanners.scanner = nullptr;
    // A handle is asked for only when the count is above 0, and a failure puts it back to null, so
    // later code need test only the pointer.
    if (scanners.count > 0 && GetScannerHandle(0, &scanners.scanner) != 0) {
        scanners.scanner = nullptr;
    }
    const int iso = theApp.UseISOTemplate;
    if (scanners.scanner) {
        SetScannerParameter(scanners.scanner, 311, &iso);
    }
    scanners.matcher = nullptr;
    if (CreateMatcher(&scanners.matcher) != kMatcherOk) {
        scanners.matcher = nullptr;
    }
    if (scanners.matcher) {
        SetMatcherParameter(scanners.matcher, kMatcherIsoTemplates, &iso);
    }
}

void OnScannerCountChanged(ScannerSlots& scanners) {
    int count = 0;
    if (GetScannerCount(&count) != 0 || count < 0) {
        count = 0;
    }
    scanners.count = count;
    scanners.scanner = nullptr;
    if (count > 0 && GetScannerHandle(0, &scanners.scanner) != 0) {
        scanners.scanner = nullptr;
    }
    const int iso = theApp.UseISOTemplate;
    if (scanners.scanner) {
        SetScannerParameter(scanners.scanner, 311, &iso);
    }
}

void StopScannersAndMatcher(ScannerSlots& scanners) {
    if (scanners.started) {
        UninitScanners();
        scanners.started = false;
    }
    scanners.count = 0;
    scanners.scanner = nullptr;
    if (scanners.matcher) {
        DestroyMatcher(scanners.matcher);
        scanners.matcher = nullptr;
    }
}

QString FormatPacketTrace(bool send, const uint8_t* packet) {
    QString line = send ? QStringLiteral("Send:    ") : QStringLiteral("Receive: ");
    if (!packet) {
        return line;
    }
    // The first byte alone decides how many bytes are read, so the buffer must hold that many. A
    // packet starting with 0x40 gives 9 prefix characters, 13 pairs and 12 blanks, 47 in all.
    const int length = packet[0] == 0x40 ? 13 : packet[0] == 0x42 ? 30 : 15;
    for (int i = 0; i < length; ++i) {
        if (i > 0) {
            line += QLatin1Char(' ');
        }
        line += QString::asprintf("%02x", packet[i]);
    }
    return line;
}

QRect ApplyMinimumSize(const QRect& dragged, int edge) {
    QRect r = dragged;
    if (r.width() < kMinFrameWidth) {
        if (edge == kEdgeRight || edge == kEdgeTopRight || edge == kEdgeBottomRight) {
            // QRect's right side is inclusive, hence the - 1: left 100 gives right 995, a width of
            // 896.
            r.setRight(r.left() + kMinFrameWidth - 1);
        } else {
            // Every other edge value, top and bottom included, keeps the right side: right 1200
            // gives left 305.
            r.setLeft(r.right() - kMinFrameWidth + 1);
        }
    }
    if (r.height() < kMinFrameHeight) {
        if (edge == kEdgeBottom || edge == kEdgeBottomLeft || edge == kEdgeBottomRight) {
            r.setBottom(r.top() + kMinFrameHeight - 1);
        } else {
            r.setTop(r.bottom() - kMinFrameHeight + 1);
        }
    }
    return r;
}

QRect DefaultFramePlacement(const QRect& available) {
    QRect r(0, 0, kMinFrameWidth, kMinFrameHeight);
    // An invalid area leaves the frame at 0,0. On 1920 x 1040 from the origin it lands at 512,150.
    if (available.isValid()) {
        r.moveCenter(available.center());
    }
    return r;
}
