#include "ScannerApi.h"

#include "DigentSensor.h"
#include "Extract.h"
#include "ExtractParams.h"
#include "EzUsbSensor.h"
#include "IsoRecord.h"
#include "LibusbBackend.h"
#include "MinutiaeSet.h"
#include "ScannerCipher.h"
#include "Vx2Sensor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int kSerialBlockSize = 64;
// Serial texts are read into several times the room of the serial block.
constexpr int kSerialReadRoom = 4 * kSerialBlockSize;

struct ScannerEntry {
    std::shared_ptr<CFingerprintSensor> sensor;
    int kind = -1;
    char serialBlock[kSerialBlockSize] = {};
    char scannerId[kSerialBlockSize] = {};
    std::vector<uint8_t> image;
    int imageWidth = 0;
    int imageHeight = 0;
    int imageResolution = 0;
    int imageEmpty = 1;
    int capturing = 0; // guarded by mutex
    ExtractParams extractParams{};
    MinutiaeSet* minutiae = nullptr;
    SingularPoints* singular = nullptr;
    int coreX = -1;
    int coreY = -1;
    int coreCheck = 0;
    int templateSize = kTemplateSizeDefault;
    int isoOutput = 0;
    std::unique_ptr<RijndaelContext> cipherContext;
    std::string deviceIdentifier; // cameras: bus and port path

    std::mutex mutex;
    std::condition_variable captureEnded;
    std::vector<std::thread> abortWorkers;

    ~ScannerEntry() {
        if (minutiae != nullptr || singular != nullptr) {
            FreeMinutiaeSet(minutiae, singular);
        }
    }
};

struct Slot {
    std::shared_ptr<ScannerEntry> entry;
    uint64_t generation = 0;
};

struct DeviceEvent {
    bool arrived;
    std::string identifier;
};

struct Manager {
    std::mutex lifecycle; // InitScanners and UninitScanners one at a time
    std::atomic<bool> initialised{false};

    // Guarded by the table's lock.
    std::shared_ptr<ScannerBackend> backend;
    std::shared_ptr<DigentApi> library;

    std::mutex callbackMutex;
    ScannerEventCallback callback = nullptr;
    void* callbackUser = nullptr;

    std::mutex notifyMutex;
    std::condition_variable notifyChanged;
    std::deque<DeviceEvent> events;
    bool notifyStop = false;
    bool notifyReady = false;
    std::thread notifyThread;

    std::mutex settingsMutex;
    std::function<void(const char*)> messageHook;
    bool configSet = false;
    ScannerConfig config;
    std::shared_ptr<ScannerBackend> backendOverride;
    SimulatedScannerFactory simulatedFactory = nullptr;
};

// The open scanners: entries 0 .. count-1 in the order they were opened. One lock serialises changes
// (on the notification thread) against handle use (on any thread); every change of a slot gives it a
// new generation, so a handle of an old occupant names nothing.
struct ScannerTable {
    std::mutex lock;
    Slot entries[kMaxScanners];
    int count = 0;
    uint64_t nextGeneration = 1;
};

// Never destroyed: threads and hooks may outlive static destruction order.
ScannerTable& g_ScannerTable = *new ScannerTable;

Manager& M() {
    static Manager* manager = new Manager;
    return *manager;
}

void ShowMessage(const char* text) {
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(M().settingsMutex);
        hook = M().messageHook;
    }
    if (hook) {
        hook(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

void Notify(const char* scannerId, int attached) {
    ScannerEventCallback callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(M().callbackMutex);
        callback = M().callback;
        user = M().callbackUser;
    }
    if (callback != nullptr) {
        callback(scannerId, attached, user);
    }
}

ScannerHandle EncodeHandle(int slot, uint64_t generation) {
    return reinterpret_cast<ScannerHandle>(static_cast<uintptr_t>((generation << 4) | (slot + 1)));
}

// The open entry a handle names, or null when the handle is stale or null.
std::shared_ptr<ScannerEntry> Resolve(ScannerHandle handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const int slot = static_cast<int>(value & 15) - 1;
    const uint64_t generation = static_cast<uint64_t>(value) >> 4;
    if (handle == nullptr || slot < 0 || slot >= kMaxScanners) {
        return nullptr;
    }
    std::lock_guard lock(g_ScannerTable.lock);
    const Slot& s = g_ScannerTable.entries[slot];
    if (slot >= g_ScannerTable.count || s.generation != generation || s.entry == nullptr) {
        return nullptr;
    }
    return s.entry;
}

// The entry a handle names, held locked, when its scanner is open; false (nothing held) otherwise.
class OpenEntry {
  public:
    explicit OpenEntry(ScannerHandle handle) : entry_(Resolve(handle)) {
        if (entry_ == nullptr) {
            return;
        }
        lock_ = std::unique_lock(entry_->mutex);
        if (entry_->sensor == nullptr) {
            lock_ = {};
            entry_ = nullptr;
        }
    }
    explicit operator bool() const { return entry_ != nullptr; }
    ScannerEntry* operator->() const { return entry_.get(); }

  private:
    std::shared_ptr<ScannerEntry> entry_;
    std::unique_lock<std::mutex> lock_;
};

// The entry's sensor, or null for a closed entry.
std::shared_ptr<CFingerprintSensor> SensorOf(ScannerEntry& e) {
    std::lock_guard lock(e.mutex);
    return e.sensor;
}

void CopySerial(char* to, const char* from, int limit) {
    std::memset(to, 0, kSerialBlockSize);
    const size_t n = std::min<size_t>(std::strlen(from), static_cast<size_t>(limit));
    std::memcpy(to, from, n);
}

// The abort worker: asks the sensor to abort and waits until its capture has ended. The capture that
// it ends counts as running until this worker has finished (CaptureImage joins it).
void AbortCaptureWorker(std::shared_ptr<CFingerprintSensor> sensor) {
    sensor->Abort();
}

// First step of closing an entry taken out of the table: takes its sensor away, so that no capture
// can start any more, and asks a running capture to abort. Returns the sensor.
std::shared_ptr<CFingerprintSensor> DetachSensor(ScannerEntry& e) {
    std::lock_guard lock(e.mutex);
    std::shared_ptr<CFingerprintSensor> sensor = std::move(e.sensor);
    e.sensor.reset();
    if (e.capturing != 0 && sensor != nullptr) {
        try {
            e.abortWorkers.emplace_back(AbortCaptureWorker, sensor);
        } catch (const std::system_error&) {
            // No thread: FinishEntry aborts on its own thread.
        }
    }
    return sensor;
}

// Second step: waits until the capture and its abort workers have ended, then frees what the entry
// holds. The sensor goes when the caller lets go of it.
void FinishEntry(ScannerEntry& e, const std::shared_ptr<CFingerprintSensor>& sensor) {
    std::unique_lock lock(e.mutex);
    if (e.capturing != 0 && e.abortWorkers.empty() && sensor != nullptr) {
        lock.unlock();
        sensor->Abort();
        lock.lock();
    }
    e.captureEnded.wait(lock, [&e] { return e.capturing == 0; });
    std::vector<std::thread> workers = std::move(e.abortWorkers);
    e.abortWorkers.clear();
    e.kind = -1;
    e.image.clear();
    e.imageWidth = 0;
    e.imageHeight = 0;
    e.imageResolution = 0;
    e.cipherContext.reset();
    lock.unlock();
    for (std::thread& t : workers) {
        t.join();
    }
}

// Closes an entry taken out of the table: no capture or abort worker outlives this.
void ShutEntry(const std::shared_ptr<ScannerEntry>& e) {
    if (e == nullptr) {
        return;
    }
    std::shared_ptr<CFingerprintSensor> sensor = DetachSensor(*e);
    FinishEntry(*e, sensor);
}

std::shared_ptr<ScannerEntry> MakeEntry(int kind, std::shared_ptr<CFingerprintSensor> sensor) {
    auto e = std::make_shared<ScannerEntry>();
    e->kind = kind;
    SetupExtractParams(2, &e->extractParams);
    CreateMinutiaeSet(&e->minutiae, &e->singular);
    char serial[kSerialReadRoom] = {};
    sensor->ReadSerial(serial, kSerialReadRoom);
    CopySerial(e->serialBlock, serial, kind == kSensorDigent ? 16 : 32);
    std::memcpy(e->scannerId, e->serialBlock, kSerialBlockSize);
    e->imageWidth = kind == kSensorVx2 ? kVx2ImageWidth : kDigentImageWidth;
    e->imageHeight = kind == kSensorVx2 ? kVx2ImageHeight : kDigentImageHeight;
    e->imageResolution = kSensorResolution;
    e->image.assign(static_cast<size_t>(e->imageWidth) * e->imageHeight, 0);
    e->cipherContext = std::make_unique<RijndaelContext>();
    RijndaelInitScannerContext(*e->cipherContext);
    if (auto* camera = dynamic_cast<CVX2Sensor*>(sensor.get())) {
        e->deviceIdentifier = camera->Identifier();
    }
    e->sensor = std::move(sensor);
    return e;
}

int InsertEntry(int kind, std::shared_ptr<CFingerprintSensor> sensor, std::string* scannerId);

int OpenScannerEntry(int kind, int deviceIndex, std::string* scannerId) {
    std::shared_ptr<ScannerBackend> backend;
    std::shared_ptr<DigentApi> library;
    {
        std::lock_guard lock(g_ScannerTable.lock);
        backend = M().backend;
        library = M().library;
    }
    if (backend == nullptr) {
        return kScannerError;
    }
    std::shared_ptr<CFingerprintSensor> sensor;
    switch (kind) {
    case kSensorDigent: {
        if (library == nullptr) {
            return kScannerError;
        }
        auto s = std::make_shared<CDigentSensor>(library, deviceIndex);
        if (s->DeviceIndex() >= 0) {
            sensor = s;
        }
        break;
    }
    case kSensorEzUsb: {
        auto s = std::make_shared<CEzUsbSensor>(backend, deviceIndex);
        if (s->DeviceIndex() >= 0) {
            sensor = s;
        }
        break;
    }
    case kSensorVx2: {
        auto s = std::make_shared<CVX2Sensor>(backend, deviceIndex);
        if (s->DeviceIndex() >= 0) {
            sensor = s;
        }
        break;
    }
    default:
        break;
    }
    return InsertEntry(kind, std::move(sensor), scannerId);
}

} // namespace

int OpenScannerWithSensor(int kind, std::shared_ptr<CFingerprintSensor> sensor) {
    return InsertEntry(kind, std::move(sensor), nullptr);
}

namespace {

int InsertEntry(int kind, std::shared_ptr<CFingerprintSensor> sensor, std::string* scannerId) {
    if (sensor == nullptr) {
        return kScannerError;
    }
    {
        std::lock_guard lock(g_ScannerTable.lock);
        if (g_ScannerTable.count >= kMaxScanners) {
            return kScannerDeviceNumberExceed;
        }
    }
    std::shared_ptr<ScannerEntry> e = MakeEntry(kind, std::move(sensor));
    std::lock_guard lock(g_ScannerTable.lock);
    if (g_ScannerTable.count >= kMaxScanners) {
        return kScannerDeviceNumberExceed;
    }
    Slot& slot = g_ScannerTable.entries[g_ScannerTable.count];
    slot.entry = e;
    slot.generation = g_ScannerTable.nextGeneration++;
    ++g_ScannerTable.count;
    if (scannerId != nullptr) {
        *scannerId = e->scannerId;
    }
    return kScannerOk;
}

// Takes every entry out of the table and closes it.
void CloseAllScanners() {
    std::vector<std::shared_ptr<ScannerEntry>> entries;
    {
        std::lock_guard lock(g_ScannerTable.lock);
        for (Slot& s : g_ScannerTable.entries) {
            if (s.entry != nullptr) {
                entries.push_back(std::move(s.entry));
            }
            s.entry.reset();
            s.generation = g_ScannerTable.nextGeneration++;
        }
        g_ScannerTable.count = 0;
    }
    // Abort every capture first, then wait for them one by one.
    std::vector<std::shared_ptr<CFingerprintSensor>> sensors;
    for (const auto& e : entries) {
        sensors.push_back(DetachSensor(*e));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        FinishEntry(*entries[i], sensors[i]);
    }
}

void ScannerNotifyThread(std::shared_ptr<ScannerBackend> backend) {
    Manager& m = M();
    const bool hotplug = backend->StartHotplug([](bool arrived, const std::string& identifier) {
        std::lock_guard lock(M().notifyMutex);
        M().events.push_back({arrived, identifier});
        M().notifyChanged.notify_all();
    });
    {
        std::lock_guard lock(m.notifyMutex);
        m.notifyReady = true;
        m.notifyChanged.notify_all();
    }
    if (!hotplug) {
        ShowMessage("CreateWindowEx is failed");
        return;
    }
    std::unique_lock lock(m.notifyMutex);
    for (;;) {
        m.notifyChanged.wait(lock, [&m] { return m.notifyStop || !m.events.empty(); });
        if (m.notifyStop) {
            break;
        }
        DeviceEvent event = std::move(m.events.front());
        m.events.pop_front();
        lock.unlock();
        OnScannerDeviceChange(event.arrived ? kDeviceArrival : kDeviceRemoveComplete, event.identifier);
        lock.lock();
    }
    lock.unlock();
    backend->StopHotplug();
}

void StartNotifyThread(const std::shared_ptr<ScannerBackend>& backend) {
    Manager& m = M();
    {
        std::lock_guard lock(m.notifyMutex);
        m.notifyStop = false;
        m.notifyReady = false;
        m.events.clear();
    }
    try {
        m.notifyThread = std::thread(ScannerNotifyThread, backend);
    } catch (const std::system_error&) {
        ShowMessage("CreateThread is failed");
        return;
    }
    std::unique_lock lock(m.notifyMutex);
    m.notifyChanged.wait(lock, [&m] { return m.notifyReady; });
}

void StopNotifyThread() {
    Manager& m = M();
    {
        std::lock_guard lock(m.notifyMutex);
        m.notifyStop = true;
        m.notifyChanged.notify_all();
    }
    if (m.notifyThread.joinable()) {
        m.notifyThread.join();
    }
    std::lock_guard lock(m.notifyMutex);
    m.events.clear();
}

void ShutDown() {
    StopNotifyThread();
    CloseAllScanners();
    std::lock_guard lock(g_ScannerTable.lock);
    M().library.reset();
    M().backend.reset();
}

std::shared_ptr<ScannerBackend> ChooseBackend() {
    Manager& m = M();
    std::lock_guard lock(m.settingsMutex);
    if (m.backendOverride != nullptr) {
        return m.backendOverride;
    }
    const ScannerConfig config = m.configSet ? m.config : ScannerConfigFromEnvironment();
    if (!config.simulatedFolder.empty() && m.simulatedFactory != nullptr) {
        if (std::shared_ptr<ScannerBackend> simulated = m.simulatedFactory(config)) {
            return simulated;
        }
    }
    return MakeLibusbScannerBackend(config);
}

} // namespace

int InitScanners() {
    Manager& m = M();
    std::lock_guard life(m.lifecycle);
    if (m.initialised) {
        return kScannerAlreadyInitialized;
    }
    std::shared_ptr<ScannerBackend> backend = ChooseBackend();
    {
        std::lock_guard lock(g_ScannerTable.lock);
        for (Slot& s : g_ScannerTable.entries) {
            s.entry.reset();
            s.generation = g_ScannerTable.nextGeneration++;
        }
        g_ScannerTable.count = 0;
        m.backend = backend;
        m.library.reset();
    }
    StartNotifyThread(backend);
    // Cameras, then the kind-1 boards, then the scanners of the library. The first index without a
    // device ends the search of a kind.
    const int cameras = backend->Cameras().CameraCount();
    for (int i = 0; i < cameras; ++i) {
        const int r = OpenScannerEntry(kSensorVx2, i, nullptr);
        if (r == kScannerDeviceNumberExceed) {
            ShutDown();
            return r;
        }
        if (r != kScannerOk) {
            break;
        }
    }
    for (int j = 0; j < kMaxScanners; ++j) {
        const int r = OpenScannerEntry(kSensorEzUsb, j, nullptr);
        if (r == kScannerDeviceNumberExceed) {
            ShutDown();
            return r;
        }
        if (r != kScannerOk) {
            break;
        }
    }
    std::shared_ptr<DigentApi> library = backend->LoadDigentLibrary();
    if (library != nullptr) {
        {
            std::lock_guard lock(g_ScannerTable.lock);
            m.library = library;
        }
        for (int k = 0; k < kMaxScanners; ++k) {
            const int r = OpenScannerEntry(kSensorDigent, k, nullptr);
            if (r == kScannerDeviceNumberExceed) {
                ShutDown();
                return r;
            }
            if (r != kScannerOk) {
                break;
            }
        }
    }
    m.initialised = true;
    return kScannerOk;
}

int UninitScanners() {
    Manager& m = M();
    std::lock_guard life(m.lifecycle);
    if (!m.initialised) {
        return kScannerNotInitialized;
    }
    m.initialised = false;
    ShutDown();
    return kScannerOk;
}

int SetScannerCallback(ScannerEventCallback callback, void* user) {
    if (callback == nullptr) {
        return kScannerInvalidParameters;
    }
    std::lock_guard lock(M().callbackMutex);
    M().callback = callback;
    M().callbackUser = user;
    return kScannerOk;
}

int GetScannerCount(int* count) {
    if (count != nullptr) {
        std::lock_guard lock(g_ScannerTable.lock);
        *count = g_ScannerTable.count;
    }
    return kScannerOk;
}

int GetScannerHandle(int index, ScannerHandle* out) {
    if (out == nullptr) {
        return kScannerInvalidParameters;
    }
    *out = nullptr;
    std::lock_guard lock(g_ScannerTable.lock);
    if (index < 0 || index >= g_ScannerTable.count) {
        return kScannerInvalidParameters;
    }
    const Slot& slot = g_ScannerTable.entries[index];
    if (slot.entry == nullptr) {
        return kScannerError;
    }
    *out = EncodeHandle(index, slot.generation);
    return kScannerOk;
}

int SetScannerParameter(ScannerHandle handle, int id, const int* value) {
    std::shared_ptr<ScannerEntry> e = Resolve(handle);
    std::shared_ptr<CFingerprintSensor> sensor = e != nullptr ? SensorOf(*e) : nullptr;
    if (sensor == nullptr || value == nullptr) {
        return kScannerInvalidParameters;
    }
    const int v = *value;
    switch (id) {
    case kScannerParamTimeout:
        sensor->timeout = std::max(v, 0);
        return kScannerOk;
    case kScannerParamBrightness:
        sensor->SetBrightness(std::clamp(v, 0, 255));
        return kScannerOk;
    case kScannerParamSensitivity:
        sensor->SetSensitivity(std::clamp(v, 0, 7));
        return kScannerOk;
    case kScannerParamFixed:
        return kScannerInvalidParameters;
    case kScannerParamCoreCheck: {
        std::lock_guard lock(e->mutex);
        e->coreCheck = v;
        return kScannerOk;
    }
    case kScannerParamTemplateSize: {
        std::lock_guard lock(e->mutex);
        e->templateSize = std::clamp(v, kTemplateSizeMin, kTemplateSizeMax) / 32 * 32;
        return kScannerOk;
    }
    case kScannerParamIsoOutput: {
        std::lock_guard lock(e->mutex);
        e->isoOutput = v;
        return kScannerOk;
    }
    default:
        return kScannerError;
    }
}

int ClearImage(ScannerHandle handle) {
    OpenEntry e(handle);
    if (!e) {
        return kScannerInvalidParameters;
    }
    if (!e->image.empty() && e->imageEmpty == 0) {
        std::fill(e->image.begin(), e->image.end(), 0);
        e->imageEmpty = 1;
    }
    return kScannerOk;
}

int CaptureImage(ScannerHandle handle) {
    std::shared_ptr<ScannerEntry> e = Resolve(handle);
    if (e == nullptr) {
        return kScannerInvalidParameters;
    }
    std::shared_ptr<CFingerprintSensor> sensor;
    {
        std::lock_guard lock(e->mutex);
        if (e->sensor == nullptr) {
            return kScannerInvalidParameters;
        }
        if (e->capturing != 0) {
            return kScannerCaptureRunning;
        }
        e->capturing = 1;
        sensor = e->sensor;
        sensor->ArmCapture();
    }
    uint8_t* image = nullptr;
    int width = 0;
    int height = 0;
    const int captured = sensor->Capture(&image, &width, &height);
    std::unique_lock lock(e->mutex);
    int result = kScannerOk;
    if (captured != 0 && image != nullptr) {
        if (width == e->imageWidth && height == e->imageHeight) {
            std::memcpy(e->image.data(), image, e->image.size());
            e->imageEmpty = 0;
        } else {
            result = kScannerError;
        }
    } else {
        std::fill(e->image.begin(), e->image.end(), 0);
        e->imageEmpty = 1;
        result = kScannerCaptureFailed;
    }
    // The capture counts as running until the abort workers it caused have finished too.
    while (!e->abortWorkers.empty()) {
        std::vector<std::thread> workers = std::move(e->abortWorkers);
        e->abortWorkers.clear();
        lock.unlock();
        for (std::thread& t : workers) {
            t.join();
        }
        lock.lock();
    }
    e->capturing = 0;
    e->captureEnded.notify_all();
    return result;
}

int IsCapturing(ScannerHandle handle, int* running) {
    if (running == nullptr) {
        return kScannerInvalidParameters;
    }
    OpenEntry e(handle);
    if (!e) {
        return kScannerInvalidParameters;
    }
    *running = e->capturing;
    return kScannerOk;
}

int AbortCapture(ScannerHandle handle) {
    OpenEntry e(handle);
    if (!e) {
        return kScannerInvalidParameters;
    }
    if (e->capturing != 0) {
        std::shared_ptr<CFingerprintSensor> sensor = e->sensor;
        try {
            e->abortWorkers.emplace_back(AbortCaptureWorker, sensor);
        } catch (const std::system_error&) {
            return kScannerError;
        }
    }
    return kScannerOk;
}

int IsFingerPresent(ScannerHandle handle, int* present) {
    std::shared_ptr<ScannerEntry> e = Resolve(handle);
    std::shared_ptr<CFingerprintSensor> sensor = e != nullptr ? SensorOf(*e) : nullptr;
    if (sensor == nullptr || present == nullptr) {
        return kScannerInvalidParameters;
    }
    *present = sensor->CheckFinger() != 0 ? 1 : 0;
    return kScannerOk;
}

int CoreCheckStatus(int x, int y, int width, int height) {
    const int w1 = width / 4;
    const int w3 = 3 * width / 4;
    const int h1 = height / 4;
    const int h3 = 3 * height / 4;
    if (x < w1) {
        return y < h1 ? kScannerMoveRightBottom : y > h3 ? kScannerMoveRightTop : kScannerMoveRight;
    }
    if (x > w3) {
        return y < h1 ? kScannerMoveLeftBottom : y > h3 ? kScannerMoveLeftTop : kScannerMoveLeft;
    }
    return y < h1 ? kScannerMoveBottom : y > h3 ? kScannerMoveTop : kScannerOk;
}

int CheckCorePosition(const SingularPoints& points, int cropX, int cropY, int width, int height, int* coreX,
                      int* coreY) {
    int cores = 0;
    long long sumX = 0;
    long long sumY = 0;
    const int n = std::clamp(points.count, 0, kSingularPointsMax);
    for (int i = 0; i < n; ++i) {
        if (points.kind[i] == 1) {
            ++cores;
            sumX += points.x[i] + cropX;
            sumY += points.y[i] + cropY;
        }
    }
    if (cores == 0) {
        *coreX = -1;
        *coreY = -1;
        return kScannerCoreNotDetected;
    }
    *coreX = static_cast<int>(sumX / cores);
    *coreY = static_cast<int>(sumY / cores);
    return CoreCheckStatus(*coreX, *coreY, width, height);
}

int ExtractTemplate(ScannerHandle handle, uint8_t* templateOut, int* size, int* quality) {
    if (templateOut == nullptr || size == nullptr || quality == nullptr) {
        return kScannerInvalidParameters;
    }
    OpenEntry e(handle);
    if (!e) {
        return kScannerInvalidParameters;
    }
    const int ok = ExtractCapturedImage(e->kind, &e->extractParams, e->image.data(), e->imageWidth,
                                        e->imageHeight, e->minutiae, e->singular, e->templateSize);
    if (ok < 0) {
        return kScannerError;
    }
    *quality = e->singular->imageQuality;
    if (ok == 0) {
        return kScannerExtractionFailed;
    }
    int status = kScannerOk;
    if (e->coreCheck != 0) {
        status = CheckCorePosition(*e->singular, static_cast<int>(e->extractParams.cropX),
                                   static_cast<int>(e->extractParams.cropY), e->imageWidth, e->imageHeight,
                                   &e->coreX, &e->coreY);
    }
    if (e->isoOutput == 0) {
        EncodeTemplate(e->extractParams, *e->minutiae, e->singular->ridgeEdgeRatio, templateOut,
                       e->templateSize);
        *size = TemplateLength(templateOut);
    } else {
        ConvertToIsoRecord(TemplateCodecFieldsOf(e->extractParams), *e->minutiae, e->singular->ridgeEdgeRatio,
                           templateOut, size, e->templateSize, e->imageWidth, e->imageHeight,
                           e->imageResolution);
    }
    return status;
}

int OpenScanner(int kind, int deviceIndex) {
    return OpenScannerEntry(kind, deviceIndex, nullptr);
}

void CloseScanner(int index) {
    std::shared_ptr<ScannerEntry> e;
    {
        std::lock_guard lock(g_ScannerTable.lock);
        if (index < 0 || index >= g_ScannerTable.count) {
            return;
        }
        Slot& slot = g_ScannerTable.entries[index];
        e = std::move(slot.entry);
        slot.entry.reset();
        slot.generation = g_ScannerTable.nextGeneration++;
    }
    ShutEntry(e);
}

void CompactScannerTable() {
    std::lock_guard lock(g_ScannerTable.lock);
    int kept = 0;
    for (int i = 0; i < g_ScannerTable.count; ++i) {
        if (g_ScannerTable.entries[i].entry == nullptr) {
            continue;
        }
        if (kept != i) {
            g_ScannerTable.entries[kept].entry = std::move(g_ScannerTable.entries[i].entry);
            g_ScannerTable.entries[kept].generation = g_ScannerTable.nextGeneration++;
            g_ScannerTable.entries[i].entry.reset();
            g_ScannerTable.entries[i].generation = g_ScannerTable.nextGeneration++;
        }
        ++kept;
    }
    g_ScannerTable.count = kept;
}

int OnScannerDeviceChange(int event, const std::string& identifier) {
    Manager& m = M();
    if (!m.initialised) {
        return 0;
    }
    if (event == kDeviceArrival) {
        std::shared_ptr<ScannerBackend> backend;
        std::vector<std::string> open;
        {
            std::lock_guard lock(g_ScannerTable.lock);
            backend = m.backend;
            for (int i = 0; i < g_ScannerTable.count; ++i) {
                if (g_ScannerTable.entries[i].entry != nullptr &&
                    g_ScannerTable.entries[i].entry->kind == kSensorVx2) {
                    open.push_back(g_ScannerTable.entries[i].entry->deviceIdentifier);
                }
            }
        }
        if (backend == nullptr) {
            return 1;
        }
        const int n = backend->Cameras().CameraCount();
        for (int i = 0; i < n; ++i) {
            const std::string id = backend->Cameras().CameraIdentifier(i);
            if (std::find(open.begin(), open.end(), id) != open.end()) {
                continue;
            }
            std::string scannerId;
            const int r = OpenScannerEntry(kSensorVx2, i, &scannerId);
            if (r == kScannerOk) {
                Notify(scannerId.c_str(), 1);
            } else if (r == kScannerDeviceNumberExceed) {
                ShowMessage("Device number is exceeded.");
            }
            break;
        }
        return 1;
    }
    if (event == kDeviceRemoveComplete) {
        int index = -1;
        std::string scannerId;
        {
            std::lock_guard lock(g_ScannerTable.lock);
            for (int i = 0; i < g_ScannerTable.count; ++i) {
                const auto& e = g_ScannerTable.entries[i].entry;
                if (e != nullptr && e->kind == kSensorVx2 && e->deviceIdentifier == identifier) {
                    index = i;
                    scannerId = e->scannerId;
                    break;
                }
            }
        }
        if (index < 0) {
            return 1;
        }
        CloseScanner(index);
        CompactScannerTable();
        Notify(scannerId.c_str(), 0);
        return 1;
    }
    return 0;
}

int GetScannerEntryInfo(ScannerHandle handle, ScannerEntryInfo* info) {
    if (info == nullptr) {
        return kScannerInvalidParameters;
    }
    OpenEntry e(handle);
    if (!e) {
        return kScannerInvalidParameters;
    }
    info->kind = e->kind;
    info->scannerId = e->scannerId;
    info->serialBlock = std::string(e->serialBlock, strnlen(e->serialBlock, kSerialBlockSize));
    info->sensorName = e->sensor->GetName();
    info->deviceIdentifier = e->deviceIdentifier;
    info->imageWidth = e->imageWidth;
    info->imageHeight = e->imageHeight;
    info->imageResolution = e->imageResolution;
    info->imageEmpty = e->imageEmpty;
    info->coreX = e->coreX;
    info->coreY = e->coreY;
    info->coreCheck = e->coreCheck;
    info->templateSize = e->templateSize;
    info->isoOutput = e->isoOutput;
    info->timeout = e->sensor->timeout;
    info->brightness = e->sensor->Brightness();
    info->sensitivity = e->sensor->Sensitivity();
    info->cipherReady = e->cipherContext != nullptr && e->cipherContext->nr == 14;
    info->image = e->image;
    return kScannerOk;
}

void SetScannerMessageHook(std::function<void(const char*)> hook) {
    std::lock_guard lock(M().settingsMutex);
    M().messageHook = std::move(hook);
}

void SetScannerConfig(const ScannerConfig& config) {
    std::lock_guard lock(M().settingsMutex);
    M().config = config;
    M().configSet = true;
}

void SetScannerBackend(std::shared_ptr<ScannerBackend> backend) {
    std::lock_guard lock(M().settingsMutex);
    M().backendOverride = std::move(backend);
}

void SetSimulatedScannerFactory(SimulatedScannerFactory factory) {
    std::lock_guard lock(M().settingsMutex);
    M().simulatedFactory = factory;
}
