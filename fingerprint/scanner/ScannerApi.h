// The scanner manager: up to ten fingerprint scanners attached to the PC, behind a flat interface with
// integer status codes (ScannerStatus.h). Plain C++; the program connects its settings, message boxes
// and painter through the seams at the end.
#pragma once

#include "ScannerConfig.h"
#include "ScannerStatus.h"
#include "ScannerTransport.h"
#include "Template.h" // ReencodeTemplate (native templates and ISO records)
#include "TemplatePainter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kMaxScanners = 10;

// A scanner handle names one open scanner in one table slot. It stops working (-112) when that
// scanner is removed or the table is compacted: fetch handles again after every callback.
struct ScannerHandleTag;
using ScannerHandle = ScannerHandleTag*;

// Called on the notification thread: attached 1 when a scanner was plugged in and opened, 0 when one
// was removed and closed. The return value is not used. The callback may read the count and handles
// but must not call InitScanners or UninitScanners (they wait for this thread).
using ScannerEventCallback = int (*)(const char* scannerId, int attached, void* user);

// Parameter ids of SetScannerParameter.
inline constexpr int kScannerParamTimeout = 201;
inline constexpr int kScannerParamBrightness = 202;
inline constexpr int kScannerParamSensitivity = 203;
inline constexpr int kScannerParamFixed = 204;
inline constexpr int kScannerParamCoreCheck = 301;
inline constexpr int kScannerParamTemplateSize = 302;
inline constexpr int kScannerParamIsoOutput = 311;

int InitScanners();
int UninitScanners();
int SetScannerCallback(ScannerEventCallback callback, void* user);
int GetScannerCount(int* count);
int GetScannerHandle(int index, ScannerHandle* out);
int SetScannerParameter(ScannerHandle handle, int id, const int* value);
int ClearImage(ScannerHandle handle);
int CaptureImage(ScannerHandle handle);
int IsCapturing(ScannerHandle handle, int* running);
int AbortCapture(ScannerHandle handle);
int IsFingerPresent(ScannerHandle handle, int* present);
// templateOut holds at least the scanner's template size (parameter 302).
int ExtractTemplate(ScannerHandle handle, uint8_t* templateOut, int* size, int* quality);

// The core check of an extraction: -351..-359 or 0 for a mean core position in a width x height image.
int CoreCheckStatus(int coreX, int coreY, int width, int height);
// Mean position of the cores (kind +1) moved by the crop offsets, written to coreX and coreY (-1, -1
// when none), and its status (-351 without cores).
int CheckCorePosition(const SingularPoints& points, int cropX, int cropY, int width, int height, int* coreX,
                      int* coreY);

// Internal operations, open to tests.
int OpenScanner(int kind, int deviceIndex);
// Opens an entry of the kind around a sensor made elsewhere (a sensor of a test).
class CFingerprintSensor;
int OpenScannerWithSensor(int kind, std::shared_ptr<CFingerprintSensor> sensor);
void CloseScanner(int index);
void CompactScannerTable();
inline constexpr int kDeviceArrival = 0x8000;
inline constexpr int kDeviceRemoveComplete = 0x8004;
// A camera arrival or removal (identifier of the removed camera); 1 handled, 0 not.
int OnScannerDeviceChange(int event, const std::string& identifier);

// What an open scanner's entry holds, for tests and diagnostics.
struct ScannerEntryInfo {
    int kind = -1;
    std::string scannerId;
    std::string serialBlock;
    std::string sensorName;
    std::string deviceIdentifier;
    int imageWidth = 0;
    int imageHeight = 0;
    int imageResolution = 0;
    int imageEmpty = 1;
    int coreX = -1;
    int coreY = -1;
    int coreCheck = 0;
    int templateSize = 0;
    int isoOutput = 0;
    int timeout = 0;
    int brightness = 0;
    int sensitivity = 0;
    bool cipherReady = false;
    std::vector<uint8_t> image;
};
int GetScannerEntryInfo(ScannerHandle handle, ScannerEntryInfo* info);

// Seams for the program and the tests.
// Message boxes of the manager ("CreateThread is failed", "CreateWindowEx is failed", "Device number
// is exceeded."); without a hook they go to standard error.
void SetScannerMessageHook(std::function<void(const char*)> hook);
// Settings used by the next InitScanners (default: ScannerConfigFromEnvironment()).
void SetScannerConfig(const ScannerConfig& config);
// A backend for the next InitScanners in place of the one the settings choose (null: the settings).
void SetScannerBackend(std::shared_ptr<ScannerBackend> backend);
// Makes the backend of simulated scanners for a folder; registered by the simulator library.
using SimulatedScannerFactory = std::shared_ptr<ScannerBackend> (*)(const ScannerConfig& config);
void SetSimulatedScannerFactory(SimulatedScannerFactory factory);
