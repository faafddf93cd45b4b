/*
 * Builds a scanner backend from a directory tree: the prefix of each subfolder's name chooses the
 * kind of scanner, the rest is its serial number, and its images become the script of shots the
 * scanner plays. The constructor sets up what is there at the start; after that a watcher thread
 * compares the subfolders with the cameras it knows and plugs or unplugs the difference. Only vx2-
 * folders are followed in this way, the other kinds stay as they were found.
 * RegisterSimulatedScanners has to run before the scanner manager starts, as it supplies the
 * factory that makes this backend.
 */
#include "SimScanners.h"

#include "ScannerApi.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace simscanner {

namespace {

namespace fs = std::filesystem;

// A camera shows each image of its folder for this many frames, one frame every kFramePaceMs.
constexpr int kFramesPerImage = 6;
// With six frames per image, each picture stays for 240 ms before the next one follows.
constexpr int kFramePaceMs = 40;
constexpr int kWatchIntervalMs = 500;

// Reads binary greyscale PGM with one byte per pixel. False means "not such a file", and
// LoadScannerImage then lets Qt try it.
bool ReadPgm(const std::string& path, int* width, int* height, std::vector<uint8_t>* pixels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P5") {
        return false;
    }
    int values[3] = {};
    for (int& v : values) {
        in >> std::ws;
        // Comment lines may stand before any of the three numbers: width, height and largest grey
        // value.
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> v;
    }
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixels whose value happens to be that of a space or a line break.
    in.get();
    // The limits are checked before the buffer is sized, so a damaged header can ask for 4096 x
    // 4096 bytes (16 MiB) at most.
    if (!in || values[0] <= 0 || values[1] <= 0 || values[0] > 4096 || values[1] > 4096 || values[2] <= 0 ||
        values[2] > 255) {
        return false;
    }
    pixels->resize(static_cast<size_t>(values[0]) * values[1]);
    in.read(reinterpret_cast<char*>(pixels->data()), static_cast<std::streamsize>(pixels->size()));
    *width = values[0];
    *height = values[1];
    // A file that ends before its last pixel is refused.
    return static_cast<size_t>(in.gcount()) == pixels->size();
}

std::vector<std::string> ImagesIn(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    // A directory is listed in no fixed order. Sorting makes the shots the same on every run, by
    // text: "10.png" comes before "2.png".
    std::sort(files.begin(), files.end());
    return files;
}

// Turns each readable image into repeat shots in a row and skips files that are no images. The
// result is not empty even for an empty folder, which gives one blank shot.
std::vector<Shot> ShotsOf(const fs::path& folder, int width, int height, int repeat, int delayMs) {
    std::vector<Shot> shots;
    for (const std::string& file : ImagesIn(folder)) {
        std::vector<uint8_t> image;
        if (!LoadScannerImage(file, width, height, &image)) {
            continue;
        }
        for (int i = 0; i < repeat; ++i) {
            shots.push_back(ImageShot(image, width, height, delayMs));
        }
    }
    if (shots.empty()) {
        shots.push_back(BlankShot(delayMs));
    }
    return shots;
}

// Owns the watcher thread. cameras_ is filled by the constructor before that thread starts and
// belongs to the thread from then on, so it needs no lock; mutex_ guards stop_ alone.
class FolderBackend : public SimScannerBackend {
  public:
    explicit FolderBackend(std::string folder) : folder_(std::move(folder)) {
        auto library = std::make_shared<SimDigentLibrary>();
        bool haveLibrary = false;
        for (const auto& [name, path] : Subfolders()) {
            // rfind with position 0 tests for a prefix: "vx2-0001" is a camera with the serial
            // number "0001".
            if (name.rfind("vx2-", 0) == 0) {
                auto camera = AddCamera(name.substr(4), 1);
                camera->script().Set(ShotsOf(path, 288, 320, kFramesPerImage, kFramePaceMs));
                cameras_[name] = camera->identifier();
            } else if (name.rfind("ezusb-", 0) == 0) {
                AddEzUsbBoard(name.substr(6))->script().Set(ShotsOf(path, 280, 320, 1, 200));
            } else if (name.rfind("lib-", 0) == 0) {
                auto device = std::make_shared<SimDigentLibrary::Device>();
                device->serial = name.substr(4);
                device->script.Set(ShotsOf(path, 280, 320, 1, 200));
                library->AddDevice(device);
                haveLibrary = true;
            }
        }
        if (haveLibrary) {
            SetDigentLibrary(library);
        }
        // Started last, when cameras_ is complete; otherwise the watcher could plug a camera a
        // second time.
        watcher_ = std::thread([this] { Watch(); });
    }

    ~FolderBackend() override {
        {
            // Setting stop_ under the lock keeps the watcher from missing the wake-up between its
            // test and its wait. The join then makes sure that the thread is done before the
            // members it uses are destroyed.
            std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        watcher_.join();
    }

  private:
    std::map<std::string, fs::path> Subfolders() const {
        std::map<std::string, fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            if (entry.is_directory()) {
                found[entry.path().filename().string()] = entry.path();
            }
        }
        return found;
    }

    // Plugs and unplugs cameras as their folders come and go.
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // Sleeps for the interval, but wakes at once when the destructor sets stop_.
            changed_.wait_for(lock, std::chrono::milliseconds(kWatchIntervalMs), [this] { return stop_; });
            if (stop_) {
                break;
            }
            // Reading images and plugging cameras can take time and call into other code, so this
            // is done without the lock.
            lock.unlock();
            const auto present = Subfolders();
            for (const auto& [name, path] : present) {
                if (name.rfind("vx2-", 0) == 0 && cameras_.count(name) == 0) {
                    // The folder "vx2-0002" gives the identifier "sim-folder:vx2-0002" and the
                    // serial number "0002". Its images are read once, now; files added later do
                    // not show until the folder is removed and comes back.
                    auto camera = std::make_shared<SimCamera>("sim-folder:" + name, name.substr(4), 1);
                    camera->script().Set(ShotsOf(path, 288, 320, kFramesPerImage, kFramePaceMs));
                    cameras_[name] = camera->identifier();
                    PlugCamera(camera);
                }
            }
            for (auto it = cameras_.begin(); it != cameras_.end();) {
                if (present.count(it->first) == 0) {
                    UnplugCamera(it->second);
                    // erase returns the next entry, so the iterator moves on only in the other
                    // branch. A renamed folder counts as one camera removed and another one
                    // plugged.
                    it = cameras_.erase(it);
                } else {
                    ++it;
                }
            }
            lock.lock();
        }
    }

    std::string folder_;
    std::map<std::string, std::string> cameras_; // folder name -> identifier (watcher thread only)
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread watcher_;
};

} // namespace

bool LoadScannerImage(const std::string& path, int width, int height, std::vector<uint8_t>* out) {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPgm(path, &w, &h, &pixels)) {
        QImage image;
        if (!image.load(QString::fromStdString(path))) {
            return false;
        }
        image = image.convertToFormat(QImage::Format_Grayscale8);
        w = image.width();
        h = image.height();
        pixels.resize(static_cast<size_t>(w) * h);
        // Copied row by row, because Qt pads each row of an image to a multiple of four bytes.
        for (int y = 0; y < h; ++y) {
            std::copy_n(image.constScanLine(y), w, pixels.begin() + static_cast<long>(y) * w);
        }
    }
    // Starts out white, so whatever the image does not cover looks like an empty scanner surface.
    out->assign(static_cast<size_t>(width) * height, 255);
    // Centres the image without scaling it. For a width of 288, an image 300 wide has dx 6 and
    // loses 6 columns on each side; one 200 wide has dx -44 and fills columns 44 to 243.
    const int dx = (w - width) / 2;
    const int dy = (h - height) / 2;
    for (int y = 0; y < height; ++y) {
        const int sy = y + dy;
        if (sy < 0 || sy >= h) {
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int sx = x + dx;
            if (sx >= 0 && sx < w) {
                (*out)[static_cast<size_t>(y) * width + x] = pixels[static_cast<size_t>(sy) * w + sx];
            }
        }
    }
    return true;
}

std::shared_ptr<ScannerBackend> MakeFolderScannerBackend(const std::string& folder) {
    return std::make_shared<FolderBackend>(folder);
}

void RegisterSimulatedScanners() {
    // The folder is read from the settings when the factory is called, so it may still be chosen
    // after this registration.
    SetSimulatedScannerFactory(
        [](const ScannerConfig& config) { return MakeFolderScannerBackend(config.simulatedFolder); });
}

} // namespace simscanner
