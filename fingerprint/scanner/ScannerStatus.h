// Status codes of the scanner manager and their texts.
#pragma once

inline constexpr int kScannerOk = 0;
inline constexpr int kScannerError = -1;
inline constexpr int kScannerNotSupported = -111;
inline constexpr int kScannerInvalidParameters = -112;
inline constexpr int kScannerAlreadyInitialized = -201;
inline constexpr int kScannerNotInitialized = -202;
inline constexpr int kScannerDeviceNumberExceed = -203;
inline constexpr int kScannerLoadLibrary = -204;
inline constexpr int kScannerCaptureRunning = -211;
inline constexpr int kScannerCaptureFailed = -212;
inline constexpr int kScannerNotGoodImage = -301;
inline constexpr int kScannerExtractionFailed = -302;
inline constexpr int kScannerCoreNotDetected = -351;
inline constexpr int kScannerMoveLeft = -352;
inline constexpr int kScannerMoveLeftTop = -353;
inline constexpr int kScannerMoveTop = -354;
inline constexpr int kScannerMoveRightTop = -355;
inline constexpr int kScannerMoveRight = -356;
inline constexpr int kScannerMoveRightBottom = -357;
inline constexpr int kScannerMoveBottom = -358;
inline constexpr int kScannerMoveLeftBottom = -359;

// Room a status text needs: the longest text (34 characters) and the NUL.
inline constexpr int kScannerStatusTextSize = 35;

// Writes the text of a status code into `text` (at least kScannerStatusTextSize bytes). Returns 0 for a
// known code, -1 with "Undefined status" otherwise.
int GetScannerStatusText(int code, char* text);
