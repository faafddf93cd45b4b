// Simulated PC fingerprint scanners, written from the device side: a kind-1 board that streams its
// image as nibble lines, a camera that sends raw frames with trailers in either revision, and an
// in-process kind-0 library. Each device plays a script; tests plug and unplug them from any thread.
#pragma once

#include "ScannerTransport.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simscanner {

// One step of a device's script. The last step repeats once the script is played.
struct Shot {
    enum class Kind {
        Image,   // delivers the image (grey, the sensor's own size)
        Blank,   // delivers an empty (white) image: no finger
        Missing, // delivers no image (a lost frame, a stream without line sync)
        Stop,    // the device stops answering from here on
    };
    Kind kind = Kind::Blank;
    std::vector<uint8_t> image;
    int width = 0;
    int height = 0;
    int delayMs = 0; // the device waits this long before delivering
};

Shot ImageShot(std::vector<uint8_t> image, int width, int height, int delayMs = 0);
Shot BlankShot(int delayMs = 0);
Shot MissingShot();
Shot StopShot();

// The pair of USB identifiers the simulated cameras carry (not a real vendor's).
inline constexpr uint16_t kSimCameraVendorId = 0xfff0;
inline constexpr uint16_t kSimCameraProductId = 0x0002;

// A script shared by the device's threads.
class Script {
  public:
    void Set(std::vector<Shot> shots);
    void Add(Shot shot);
    // The next step (the last one again when the script is played); Blank for an empty script.
    Shot Next();

  private:
    std::mutex mutex_;
    std::vector<Shot> shots_;
    size_t position_ = 0;
};

// The VX2 camera: answers the control requests and delivers frames on its bulk endpoints.
class SimCamera {
  public:
    SimCamera(std::string identifier, std::string serial, int revision);

    Script& script() { return script_; }
    const std::string& identifier() const { return identifier_; }
    int revision() const { return revision_; }
    void SetIds(uint16_t vendorId, uint16_t productId);
    uint16_t vendorId() const { return vendorId_; }
    uint16_t productId() const { return productId_; }

    // Frame requests (0xC6) answered so far.
    int FramesRequested();
    // Last value written to an image-sensor register (-1 none).
    int Register(int reg);
    // Requests seen, in order.
    std::vector<uint8_t> Requests();
    bool Plugged();
    void Unplug();

    // The device side of the transport (CameraPort calls these).
    int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int length);
    int ControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length);
    int BulkIn(int endpoint, uint8_t* data, int length, int timeoutMs);

  private:
    void PrepareFrame();
    bool WaitDelay(std::unique_lock<std::mutex>& lock, int delayMs);

    std::mutex mutex_;
    std::condition_variable unplugged_;
    Script script_;
    std::string identifier_;
    std::string serial_;
    int revision_;
    uint16_t vendorId_ = kSimCameraVendorId;
    uint16_t productId_ = kSimCameraProductId;
    bool plugged_ = true;
    bool stopped_ = false;
    bool streaming_ = false;
    bool fullFrame_ = true;
    int frames_ = 0;
    uint32_t counter_ = 0;
    std::map<int, int> registers_;
    std::vector<uint8_t> requests_;
    // The frame being sent: endpoint streams and what is left of each.
    std::vector<uint8_t> endpoint_[2];
    size_t sent_[2] = {0, 0};
    int pendingDelayMs_ = 0;
};

// The kind-1 board: vendor requests and a nibble stream of 304-line frames on pipe 0.
class SimEzUsbBoard {
  public:
    explicit SimEzUsbBoard(std::string serial);

    Script& script() { return script_; }
    // Where a stream starts: a line of the frame and a byte offset into it (transferred bytes).
    void SetStreamStart(int line, int byteOffset);
    int Register(int reg);
    // Register writes in order as (register, value).
    std::vector<std::pair<int, int>> RegisterWrites();
    // Images streamed so far (stream starts).
    int ImagesStarted();
    void Unplug();
    bool Plugged();

    bool VendorRequest(const uint8_t* block);
    int BulkRead(uint8_t* buffer, int length);

  private:
    void BuildFrame(const Shot& shot);

    std::mutex mutex_;
    Script script_;
    std::string serial_;
    bool plugged_ = true;
    bool stopped_ = false;
    int startLine_ = 299;
    int startByte_ = 100;
    std::vector<uint8_t> frame_; // one frame of transferred bytes, repeated while streaming
    size_t position_ = 0;
    bool streaming_ = false;
    int pendingRead_ = 0;
    bool serialPending_ = false;
    int images_ = 0;
    int delayMs_ = 0;
    std::map<int, int> registers_;
    std::vector<std::pair<int, int>> writes_;
};

// An in-process kind-0 library over scripted devices.
class SimDigentLibrary : public DigentApi {
  public:
    struct Device {
        std::string serial;
        Script script;
        bool openFails = false;
    };

    void AddDevice(std::shared_ptr<Device> device);
    bool CanOpen() const override { return true; }
    bool CanGetSerial() const override { return true; }
    bool CanCapture() const override { return true; }
    int Open(int index) override;
    void Close(int handle) override;
    int GetSerial(int handle, char* buffer) override;
    int CaptureImage(int handle, int brightness, uint8_t* image) override;

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_;
};

// The simulated USB: boards, cameras, an optional library; camera hot plugging from any thread.
class SimScannerBackend : public ScannerBackend, EzUsbBus, CameraBus {
  public:
    SimScannerBackend();
    ~SimScannerBackend() override;

    std::shared_ptr<SimCamera> AddCamera(const std::string& serial, int revision);
    std::shared_ptr<SimEzUsbBoard> AddEzUsbBoard(const std::string& serial);
    // Plugs a camera in while running: it joins the bus and an arrival is reported.
    std::shared_ptr<SimCamera> PlugCamera(const std::string& serial, int revision);
    void PlugCamera(std::shared_ptr<SimCamera> camera);
    // Pulls a camera out: it stops answering, leaves the bus and a removal is reported.
    void UnplugCamera(const std::string& identifier);
    void SetHotplugSupported(bool supported);
    // The kind-0 library: an in-process one, or a path that the real loader loads.
    void SetDigentLibrary(std::shared_ptr<DigentApi> library);
    void SetDigentLibraryPath(const std::string& path);

    EzUsbBus& EzUsbDevices() override { return *this; }
    CameraBus& Cameras() override { return *this; }
    std::shared_ptr<DigentApi> LoadDigentLibrary() override;
    bool StartHotplug(HotplugSink sink) override;
    void StopHotplug() override;
    uint16_t CameraVendorId() const override { return kSimCameraVendorId; }
    uint16_t CameraProductId() const override { return kSimCameraProductId; }

    std::unique_ptr<EzUsbPort> OpenEzUsbDevice(int index) override;
    int CameraCount() override;
    std::string CameraIdentifier(int index) override;
    std::unique_ptr<CameraPort> OpenCamera(int index) override;

  private:
    void Report(bool arrived, const std::string& identifier);

    std::mutex mutex_;
    std::vector<std::shared_ptr<SimCamera>> cameras_;
    std::vector<std::shared_ptr<SimEzUsbBoard>> boards_;
    std::shared_ptr<DigentApi> library_;
    std::string libraryPath_;
    bool hotplugSupported_ = true;
    int nextPort_ = 1;

    std::mutex sinkMutex_; // held while a report runs, so that StopHotplug waits for it
    HotplugSink sink_;
};

// Puts a 288 x 320 image into a raw 640 x 480 frame through the inverse of the camera correction.
void PlaceImageInFrame(const uint8_t* image, uint8_t* frame);
// Puts a 280 x 320 image into the 356 x 292 field of board lines through the inverse of its correction.
void PlaceImageInField(const uint8_t* image, uint8_t* field);

// Simulated scanners from a folder with one subfolder per scanner: "vx2-<serial>", "ezusb-<serial>"
// and "lib-<serial>", holding the images (PGM or PNG) each delivers in name order. Adding or removing
// a "vx2-" folder while the program runs plugs or unplugs that camera.
std::shared_ptr<ScannerBackend> MakeFolderScannerBackend(const std::string& folder);
// Lets the scanner manager use the folder named by the setting PORTAVIA_SCANNER_SIM.
void RegisterSimulatedScanners();

// Loads a grey image (PGM, or PNG and other formats Qt reads) and fits it to width x height: centred,
// cut or padded with white. False when the file cannot be read.
bool LoadScannerImage(const std::string& path, int width, int height, std::vector<uint8_t>* out);

} // namespace simscanner
