/*
 * Turns a scanner status code into its text by a linear search of one constant table that pairs
 * codes with string literals. Nothing is kept between calls, so the result depends on the code
 * alone.
 */
#include "ScannerStatus.h"

#include <cstring>

namespace {

struct StatusText {
    int code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {kScannerOk, "OK"},
    {kScannerError, "ERROR"},
    {kScannerNotSupported, "ERROR: Not supported"},
    {kScannerInvalidParameters, "ERROR: Invalid parameters"},
    {kScannerAlreadyInitialized, "ERROR: Already initialized"},
    {kScannerNotInitialized, "ERROR: Not initialized"},
    {kScannerDeviceNumberExceed, "ERROR: Device number exceed"},
    {kScannerLoadLibrary, "ERROR: Load scanner library"},
    {kScannerCaptureRunning, "ERROR: Capture running"},
    {kScannerCaptureFailed, "ERROR: Capture failed"},
    {kScannerNotGoodImage, "ERROR: Not good image"},
    {kScannerExtractionFailed, "ERROR: Extraction failed"},
    {kScannerCoreNotDetected, "ERROR: Core not detected"},
    {kScannerMoveLeft, "ERROR: Move finger to left"},
    {kScannerMoveLeftTop, "ERROR: Move finger to left-top"},
    {kScannerMoveTop, "ERROR: Move finger to top"},
    {kScannerMoveRightTop, "ERROR: Move finger to right-top"},
    {kScannerMoveRight, "ERROR: Move finger to right"},
    {kScannerMoveRightBottom, "ERROR: Move finger to right-bottom"},
    {kScannerMoveBottom, "ERROR: Move finger to bottom"},
    {kScannerMoveLeftBottom, "ERROR: Move finger to left-bottom"},
};

} // namespace

// strcpy takes no size, so the buffer must hold the longest table entry, "ERROR: Move finger to
// right-bottom", with 34 characters and the NUL. A longer entry needs a larger
// kScannerStatusTextSize as well. With a null text the call only tells whether the code is known.
int GetScannerStatusText(int code, char* text) {
    for (const StatusText& s : kStatusTexts) {
        if (s.code == code) {
            if (text != nullptr) {
                std::strcpy(text, s.text);
            }
            return 0;
        }
    }
    if (text != nullptr) {
        std::strcpy(text, "Undefined status");
    }
    return -1;
}
