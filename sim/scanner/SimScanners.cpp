/*
 * Plays scripted shots as the traffic of simulated fingerprint scanners, so that a driver can be
 * run against devices held in memory. A frame request to the camera, or a stream start on the
 * board, takes the next shot from the script, warps its image backwards through the correction and
 * stores raw bytes; later bulk reads hand those bytes out in pieces. The in-process library skips
 * the raw stage and copies the fitted image straight to the caller. The backend lists the devices,
 * wraps them in ports that share ownership, and reports cameras that come and go. Devices guard
 * their state with their own mutex, and the hotplug sink has a separate one.
 */
#include "SimScanners.h"

#include "DigentLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace simscanner {

namespace {

// The camera's frame and its trailer, as the camera firmware lays them out.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int kTrailer = 64;
constexpr int kBlock = 64;
constexpr int kCameraImageWidth = 288;
constexpr int kCameraImageHeight = 320;

// The board's stream: 304 lines of 393 bytes, each byte sent as two bytes of one nibble each.
constexpr int kLines = 304;
// The 393 bytes are 6 of header, 356 pixels, 4 of end marker and 27 of filler; BuildFrame relies
// on this split for its fixed offsets 362 and 366.
constexpr int kLineLength = 393;
constexpr int kLinePixels = 356;
constexpr int kFieldWidth = 356;
constexpr int kFieldHeight = 292;
constexpr int kBoardImageWidth = 280;
constexpr int kBoardImageHeight = 320;

// Aligns the shot at the top left, cuts what is too large and leaves the rest white. A 300 x 300
// shot fitted to 288 x 320 loses columns 288 to 299 and gets white rows 300 to 319. An image shot
// must hold at least width * height bytes, since the copy indexes by those sizes. Other kinds give
// a fully white image.
std::vector<uint8_t> FitImage(const Shot& shot, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height, 255);
    if (shot.kind != Shot::Kind::Image) {
        return out;
    }
    for (int y = 0; y < height && y < shot.height; ++y) {
        for (int x = 0; x < width && x < shot.width; ++x) {
            out[static_cast<size_t>(y) * width + x] = shot.image[static_cast<size_t>(y) * shot.width + x];
        }
    }
    return out;
}

// Forwards transport calls to the shared camera. The shared pointer keeps the camera alive after
// it has left the bus, so a port that is still open gets -1 from it instead of touching freed
// memory. Control timeouts are ignored because control requests are answered without a scripted
// delay.
class SimCameraPort : public CameraPort {
  public:
    explicit SimCameraPort(std::shared_ptr<SimCamera> camera) : camera_(std::move(camera)) {}
    uint16_t VendorId() const override { return camera_->vendorId(); }
    uint16_t ProductId() const override { return camera_->productId(); }
    std::string Identifier() const override { return camera_->identifier(); }
    int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int length,
                   int) override {
        return camera_->ControlOut(request, value, index, data, length);
    }
    int ControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length, int) override {
        return camera_->ControlIn(request, value, index, data, length);
    }
    int BulkIn(uint8_t* data, int length, int timeoutMs) override {
        return camera_->BulkIn(0, data, length, timeoutMs);
    }
    // The two reads run one after the other, not in parallel. A pending delay is spent by the
    // first read, so the second does not wait for it again. In revision 1 the second endpoint
    // stays empty and its count is 0.
    void BulkInPair(uint8_t* first, int firstLength, int* firstGot, uint8_t* second, int secondLength,
                    int* secondGot, int timeoutMs) override {
        *firstGot = camera_->BulkIn(0, first, firstLength, timeoutMs);
        *secondGot = camera_->BulkIn(1, second, secondLength, timeoutMs);
    }

  private:
    std::shared_ptr<SimCamera> camera_;
};

class SimBoardPort : public EzUsbPort {
  public:
    explicit SimBoardPort(std::shared_ptr<SimEzUsbBoard> board) : board_(std::move(board)) {}
    bool VendorRequest(const uint8_t* block) override { return board_->VendorRequest(block); }
    int BulkRead(uint8_t* buffer, int length) override { return board_->BulkRead(buffer, length); }

  private:
    std::shared_ptr<SimEzUsbBoard> board_;
};

} // namespace

Shot ImageShot(std::vector<uint8_t> image, int width, int height, int delayMs) {
    Shot s;
    s.kind = Shot::Kind::Image;
    s.image = std::move(image);
    s.width = width;
    s.height = height;
    s.delayMs = delayMs;
    return s;
}

Shot BlankShot(int delayMs) {
    Shot s;
    s.kind = Shot::Kind::Blank;
    s.delayMs = delayMs;
    return s;
}

Shot MissingShot() {
    Shot s;
    s.kind = Shot::Kind::Missing;
    return s;
}

Shot StopShot() {
    Shot s;
    s.kind = Shot::Kind::Stop;
    return s;
}

// Replaces the script and starts it from the beginning; a device sees the change at its next
// request, not in a frame it has already prepared.
void Script::Set(std::vector<Shot> shots) {
    std::lock_guard lock(mutex_);
    shots_ = std::move(shots);
    position_ = 0;
}

void Script::Add(Shot shot) {
    std::lock_guard lock(mutex_);
    shots_.push_back(std::move(shot));
}

Shot Script::Next() {
    std::lock_guard lock(mutex_);
    if (shots_.empty()) {
        return BlankShot();
    }
    // position_ stops at the size, one past the last step, while the index is held at the last
    // step. After A and B are played, position_ is 2 and B repeats; if C is then added at index 2,
    // the next call returns C. The empty check above keeps size() - 1 from wrapping around.
    const Shot& s = shots_[std::min(position_, shots_.size() - 1)];
    if (position_ < shots_.size()) {
        ++position_;
    }
    // Returns a copy made while the lock is held, because a reference into shots_ could dangle
    // after a later Set or Add.
    return s;
}

// Walks the image pixels and computes where each lands in the frame, so frame pixels that are not
// hit stay 0. The caller provides 640 * 480 bytes; a trailer behind them is not touched.
void PlaceImageInFrame(const uint8_t* image, uint8_t* frame) {
    std::memset(frame, 0, static_cast<size_t>(kFrameWidth) * kFrameHeight);
    for (int i = 0; i < kCameraImageHeight; ++i) {
        // The row is computed in sixteenths of a pixel and then shifted down: i = 100 gives a =
        // 2112 and r = 132. The last image row, 319, lands on frame row 435.
        const int a = 32 * i * (i + 6500) / 10000;
        const int r = a >> 4;
        if (r + 1 >= kFrameHeight) {
            continue;
        }
        for (int j = 0; j < kCameraImageWidth; ++j) {
            // Columns run mirrored and spread wider further down. In row 0, column 0 lands at x =
            // 579 and column 287 at x = 62. Column 144 cancels both terms in any row and stays at
            // x = 320. The shift rounds negative values down, which keeps the steps even on both
            // sides of the centre.
            const int v = (9216 * r + 41472000 - j * (64 * r + 288000)) / 10000;
            const int x = (v >> 4) + 320;
            if (x < 0 || x + 1 >= kFrameWidth) {
                continue;
            }
            // The camera sees dark ridges bright: the correction inverts the grey values.
            const uint8_t value = static_cast<uint8_t>(255 - image[i * kCameraImageWidth + j]);
            // Neighbouring image pixels land up to two frame pixels apart, so each one is written
            // as a 2 x 2 square to leave no holes between them. The range checks above use r + 1
            // and x + 1 because of this square.
            uint8_t* p = frame + r * kFrameWidth + x;
            p[0] = p[1] = p[kFrameWidth] = p[kFrameWidth + 1] = value;
        }
    }
}

// Works like PlaceImageInFrame but with the board's geometry: columns are not mirrored, and grey
// values are kept because BuildFrame does the inversion.
void PlaceImageInField(const uint8_t* image, uint8_t* field) {
    std::memset(field, 0, static_cast<size_t>(kFieldWidth) * kFieldHeight);
    for (int i = 0; i < kBoardImageHeight; ++i) {
        // The image starts at field row 32. Row 100 gives a = 1072, which is 67 rows further down,
        // so r = 99; the last row, 319, reaches r = 252.
        const int a = 16 * i * (i + 6600) / 10000;
        const int r = (a >> 4) + 32;
        if (r + 1 >= kFieldHeight) {
            continue;
        }
        // The scale grows with the row, so lower rows are wider. Column 140 stays at x = 178,
        // while column 0 moves from x = 64 in field row 32 to x = 51 in row 252. Steps are below
        // one pixel, so some image pixels overwrite their neighbours.
        const int w = 4 * r + 8000;
        for (int j = 0; j < kBoardImageWidth; ++j) {
            const int v = (j * 16 * w - 2240 * w) / 10000;
            const int x = (v >> 4) + 178;
            if (x < 0 || x + 1 >= kFieldWidth) {
                continue;
            }
            const uint8_t value = image[i * kBoardImageWidth + j];
            uint8_t* p = field + r * kFieldWidth + x;
            p[0] = p[1] = p[kFieldWidth] = p[kFieldWidth + 1] = value;
        }
    }
}

// ---- camera ----

SimCamera::SimCamera(std::string identifier, std::string serial, int revision)
    : identifier_(std::move(identifier)), serial_(std::move(serial)), revision_(revision) {}

void SimCamera::SetIds(uint16_t vendorId, uint16_t productId) {
    std::lock_guard lock(mutex_);
    vendorId_ = vendorId;
    productId_ = productId;
}

int SimCamera::FramesRequested() {
    std::lock_guard lock(mutex_);
    return frames_;
}

// Gives -1 for a register that was never written, which cannot be confused with a stored value
// because those are single bytes.
int SimCamera::Register(int reg) {
    std::lock_guard lock(mutex_);
    auto it = registers_.find(reg);
    return it != registers_.end() ? it->second : -1;
}

std::vector<uint8_t> SimCamera::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool SimCamera::Plugged() {
    std::lock_guard lock(mutex_);
    return plugged_;
}

// Wakes a BulkIn that is waiting out a delay, so that it fails at once instead of after the full
// delay. Nothing sets plugged_ back to true, so this camera object stays unplugged for good.
void SimCamera::Unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
    unplugged_.notify_all();
}

// Returns the number of bytes accepted, or -1 for a refused request. A refused length does not
// change the device's settings.
int SimCamera::ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int length) {
    std::lock_guard lock(mutex_);
    // Requests to the device carry value 1 and index 0.
    if (!plugged_ || stopped_ || value != 1 || index != 0) {
        return -1;
    }
    // Logged before the length and the request code are checked, so refused requests of that sort
    // appear in the list too. Requests with a wrong value or index, or sent to a stopped device,
    // do not.
    requests_.push_back(request);
    switch (request) {
    case 0xC2:
        if (length != 1) {
            return -1;
        }
        streaming_ = data[0] != 0;
        return length;
    case 0xC3:
        if (length != 2) {
            return -1;
        }
        registers_[data[0]] = data[1];
        return length;
    case 0xC6:
        if (length != 1) {
            return -1;
        }
        // The whole frame is prepared here, and BulkIn only hands it out. If the script says Stop,
        // this request still succeeds and is counted; the calls after it fail.
        ++frames_;
        PrepareFrame();
        return length;
    case 0xCB:
        return length == 2 ? length : -1;
    case 0xCD:
    case 0xD3:
        return length == 1 ? length : -1;
    case 0xD4:
        if (length != 12) {
            return -1;
        }
        // Takes effect with the next frame request; a frame already prepared keeps its size.
        fullFrame_ = data[11] == 1;
        return length;
    default:
        return -1;
    }
}

int SimCamera::ControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length) {
    std::lock_guard lock(mutex_);
    // Requests from the device carry value 2 and index 8.
    if (!plugged_ || stopped_ || value != 2 || index != 8) {
        return -1;
    }
    requests_.push_back(request);
    switch (request) {
    case 0xD1:
        if (length < 1) {
            return -1;
        }
        data[0] = static_cast<uint8_t>(revision_);
        return 1;
    case 0xC7:
        if (length < 2) {
            return -1;
        }
        data[0] = 0x5a;
        data[1] = 0xa5;
        return 2;
    case 0xC9: {
        if (length < 32) {
            return -1;
        }
        std::memset(data, 0, 32);
        // The serial is cut at 32 bytes and padded with zeros, so a serial of full length has no
        // terminating zero.
        std::memcpy(data, serial_.data(), std::min<size_t>(serial_.size(), 32));
        return 32;
    }
    default:
        return -1;
    }
}

// Must be called with mutex_ held; the script takes its own lock inside that one. Whatever was
// left unread of the previous frame is dropped, so a reader cannot get a mixture of two frames.
void SimCamera::PrepareFrame() {
    const Shot shot = script_.Next();
    endpoint_[0].clear();
    endpoint_[1].clear();
    sent_[0] = sent_[1] = 0;
    pendingDelayMs_ = shot.delayMs;
    if (shot.kind == Shot::Kind::Stop) {
        stopped_ = true;
        return;
    }
    // Both endpoints stay empty, so BulkIn returns 0 bytes. The frame counter does not advance for
    // a missing frame.
    if (shot.kind == Shot::Kind::Missing) {
        return;
    }
    const std::vector<uint8_t> image = FitImage(shot, kCameraImageWidth, kCameraImageHeight);
    std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight + kTrailer, 0);
    PlaceImageInFrame(image.data(), frame.data());
    // A full frame sends 307200 bytes, otherwise the first 76800, which are the top 120 rows. Both
    // are multiples of 64, so the block loop below never needs a partial block.
    const size_t s = fullFrame_ ? static_cast<size_t>(kFrameWidth) * kFrameHeight
                                : static_cast<size_t>(kFrameWidth) * kFrameHeight / 4;
    uint8_t trailer[kTrailer] = {};
    ++counter_;
    // The counter goes out with its highest byte first: frame 258 is sent as 0, 0, 1, 2.
    trailer[0] = static_cast<uint8_t>(counter_ >> 24);
    trailer[1] = static_cast<uint8_t>(counter_ >> 16);
    trailer[2] = static_cast<uint8_t>(counter_ >> 8);
    trailer[3] = static_cast<uint8_t>(counter_);
    std::memcpy(trailer + 4, "HV7131", 6);
    if (revision_ == 1) {
        endpoint_[0].assign(frame.begin(), frame.begin() + static_cast<long>(s));
        endpoint_[0].insert(endpoint_[0].end(), trailer, trailer + kTrailer);
        return;
    }
    // Revision 0: blocks of 64 bytes go to the two endpoints in turn; the trailer follows on the first.
    for (size_t b = 0; b * kBlock < s; ++b) {
        std::vector<uint8_t>& to = endpoint_[b % 2];
        to.insert(to.end(), frame.begin() + static_cast<long>(b * kBlock),
                  frame.begin() + static_cast<long>((b + 1) * kBlock));
    }
    endpoint_[0].insert(endpoint_[0].end(), trailer, trailer + kTrailer);
}

// Needs the lock held on entry; the wait releases it, so control requests and Unplug can run
// meanwhile. The condition guards against spurious wake-ups. Returns false when the camera was
// unplugged.
bool SimCamera::WaitDelay(std::unique_lock<std::mutex>& lock, int delayMs) {
    unplugged_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return !plugged_; });
    return plugged_;
}

int SimCamera::BulkIn(int endpoint, uint8_t* data, int length, int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!plugged_ || stopped_ || endpoint < 0 || endpoint > 1) {
        return -1;
    }
    if (pendingDelayMs_ > 0) {
        const int delay = pendingDelayMs_;
        // Cleared before waiting, so the delay is spent once per frame, by whichever endpoint is
        // read first. With a delay of 500 ms and a timeout of 200 ms, this call waits 200 ms and
        // returns 0, and the next call delivers without waiting.
        pendingDelayMs_ = 0;
        if (!WaitDelay(lock, std::min(delay, timeoutMs))) {
            return -1;
        }
        if (delay > timeoutMs) {
            return 0;
        }
    }
    // Looked up after the wait, because a new frame request may have replaced the contents while
    // the lock was released. An endpoint that has been read to its end gives 0 bytes, not an
    // error.
    std::vector<uint8_t>& from = endpoint_[endpoint];
    const size_t n = std::min(static_cast<size_t>(length), from.size() - sent_[endpoint]);
    std::memcpy(data, from.data() + sent_[endpoint], n);
    sent_[endpoint] += n;
    return static_cast<int>(n);
}

// ---- kind-1 board ----

SimEzUsbBoard::SimEzUsbBoard(std::string serial) : serial_(std::move(serial)) {}

void SimEzUsbBoard::SetStreamStart(int line, int byteOffset) {
    std::lock_guard lock(mutex_);
    startLine_ = line;
    startByte_ = byteOffset;
}

int SimEzUsbBoard::Register(int reg) {
    std::lock_guard lock(mutex_);
    auto it = registers_.find(reg);
    return it != registers_.end() ? it->second : -1;
}

std::vector<std::pair<int, int>> SimEzUsbBoard::RegisterWrites() {
    std::lock_guard lock(mutex_);
    return writes_;
}

int SimEzUsbBoard::ImagesStarted() {
    std::lock_guard lock(mutex_);
    return images_;
}

// Does not interrupt a BulkRead that is sleeping; that call notices the unplugging when its delay
// is over.
void SimEzUsbBoard::Unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
}

bool SimEzUsbBoard::Plugged() {
    std::lock_guard lock(mutex_);
    return plugged_;
}

// Encodes one complete frame in advance, with mutex_ held by the caller; BulkRead then repeats it
// as a ring for as long as the stream runs.
void SimEzUsbBoard::BuildFrame(const Shot& shot) {
    frame_.assign(static_cast<size_t>(kLines) * kLineLength * 2, 0);
    if (shot.kind == Shot::Kind::Missing) {
        return; // no line sync anywhere
    }
    const std::vector<uint8_t> image = FitImage(shot, kBoardImageWidth, kBoardImageHeight);
    std::vector<uint8_t> field(static_cast<size_t>(kFieldWidth) * kFieldHeight);
    PlaceImageInField(image.data(), field.data());
    uint8_t line[kLineLength];
    static constexpr uint8_t kCodes[3] = {0x9D, 0xB6, 0xDA};
    for (int m = 0; m < kLines; ++m) {
        line[0] = 0xFF;
        line[1] = 0xFF;
        line[2] = 0x00;
        line[3] = m == 0 ? 0xC7 : (m == 1 || m == 2) ? 0xAB : kCodes[m % 3];
        line[4] = static_cast<uint8_t>((((m >> 6) & 0x3f) << 1) | 1);
        line[5] = static_cast<uint8_t>((m & 0x3f) << 1);
        for (int c = 0; c < kLinePixels; ++c) {
            const bool imageLine = m >= 10 && m <= 301;
            // The board sends the field inverted.
            line[6 + c] = imageLine ? static_cast<uint8_t>(255 - field[(301 - m) * kFieldWidth + c]) : 0x80;
        }
        line[362] = 0xFF;
        line[363] = 0xFF;
        line[364] = 0x00;
        line[365] = 0x80;
        std::memset(line + 366, 0x11, kLineLength - 366);
        uint8_t* out = frame_.data() + static_cast<size_t>(m) * kLineLength * 2;
        // High nibble first: the byte 0xC7 is sent as 0x3C and then 0xC7. A reader has to mask off
        // the upper four bits before joining the halves.
        for (int i = 0; i < kLineLength; ++i) {
            // One nibble per transferred byte; the high bits carry nothing.
            out[2 * i] = static_cast<uint8_t>(0x30 | (line[i] >> 4));
            out[2 * i + 1] = static_cast<uint8_t>(0xC0 | (line[i] & 0x0f));
        }
    }
}

// The block holds the request in byte 0, then value, index and length as 16-bit numbers with the
// low byte first, and the direction in byte 8. Requests move no data themselves: 0xF6 and 0xFD
// only arrange what the next BulkRead returns.
bool SimEzUsbBoard::VendorRequest(const uint8_t* block) {
    std::lock_guard lock(mutex_);
    if (!plugged_ || stopped_) {
        return false;
    }
    const uint8_t request = block[0];
    const int value = block[2] | block[3] << 8;
    const int index = block[4] | block[5] << 8;
    const int length = block[6] | block[7] << 8;
    const int direction = block[8];
    const bool in = request == 0xF6 || request == 0xFD;
    if (length != 0 || direction != (in ? 1 : 0)) {
        return false;
    }
    switch (request) {
    case 0xF1:
        if (value == 1) {
            // A script step is used up for each stream start, not for each pass over the frame, so
            // one stream repeats the same image until it is started again.
            const Shot shot = script_.Next();
            if (shot.kind == Shot::Kind::Stop) {
                stopped_ = true;
                return false;
            }
            BuildFrame(shot);
            delayMs_ = shot.delayMs;
            ++images_;
            position_ = static_cast<size_t>(startLine_) * kLineLength * 2 + static_cast<size_t>(startByte_);
            streaming_ = true;
        } else {
            streaming_ = false;
        }
        return true;
    case 0xF2:
        registers_[index] = value;
        writes_.emplace_back(index, value);
        return true;
    case 0xF5:
        // Skips forward in the stream by a 32-bit count, with the index as its upper half. This is
        // how a reader can move to a line start after finding the sync; BulkRead takes care of the
        // wrap.
        position_ += static_cast<size_t>(value) | static_cast<size_t>(index) << 16;
        return true;
    case 0xF6:
        // Sets how many bytes later reads may take. It replaces what was left of an earlier
        // request and does not add to it.
        pendingRead_ = value;
        return true;
    case 0xFD:
        serialPending_ = true;
        return true;
    default:
        return false;
    }
}

int SimEzUsbBoard::BulkRead(uint8_t* buffer, int length) {
    int delay = 0;
    {
        std::lock_guard lock(mutex_);
        // The delay is taken under the lock and slept without it, so other threads can still use
        // the board. The state is checked only after the sleep, so an unplugging in the meantime
        // is seen.
        delay = delayMs_;
        delayMs_ = 0;
    }
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay)); // the board's own pace
    }
    std::lock_guard lock(mutex_);
    if (!plugged_ || stopped_) {
        return -1;
    }
    // A requested serial goes ahead of image data and leaves the stream position and the pending
    // count alone. The request is used up even if the buffer is too short.
    if (serialPending_) {
        serialPending_ = false;
        if (length < 32) {
            return -1;
        }
        std::memset(buffer, 0, 32);
        std::memcpy(buffer, serial_.data(), std::min<size_t>(serial_.size(), 32));
        return 32;
    }
    if (!streaming_ || pendingRead_ <= 0 || frame_.empty()) {
        return 0;
    }
    // A request may be read in several parts: after 4096 bytes are requested, a read of 1000
    // leaves 3096 pending. Once nothing is pending, reads return 0.
    const int n = std::min(length, pendingRead_);
    for (int i = 0; i < n; ++i) {
        buffer[i] = frame_[(position_ + static_cast<size_t>(i)) % frame_.size()];
    }
    position_ += static_cast<size_t>(n);
    pendingRead_ -= n;
    return n;
}

// ---- in-process library ----

void SimDigentLibrary::AddDevice(std::shared_ptr<Device> device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

int SimDigentLibrary::Open(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()) || devices_[index]->openFails) {
        return -1;
    }
    // Handles are the list index plus 100, which keeps them distinct from indices; the other
    // methods subtract it again. Devices are only ever appended, so a handle keeps its meaning.
    return index + 100;
}

void SimDigentLibrary::Close(int) {}

int SimDigentLibrary::GetSerial(int handle, char* buffer) {
    std::lock_guard lock(mutex_);
    const int index = handle - 100;
    if (index < 0 || index >= static_cast<int>(devices_.size())) {
        return 0;
    }
    // The buffer must have room for the whole serial and its terminating zero, as no length is
    // passed in.
    std::strcpy(buffer, devices_[index]->serial.c_str());
    return 1;
}

int SimDigentLibrary::CaptureImage(int handle, int, uint8_t* image) {
    // The shared pointer is copied out so that the lock is free during the delay; a slow scanner
    // then does not hold up the others.
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(mutex_);
        const int index = handle - 100;
        if (index < 0 || index >= static_cast<int>(devices_.size())) {
            return 0;
        }
        device = devices_[index];
    }
    const Shot shot = device->script.Next();
    if (shot.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(shot.delayMs)); // the scanner's own pace
    }
    // Stop fails just this capture here, as no stopped state is kept. It lasts only because the
    // last step of a script repeats.
    if (shot.kind == Shot::Kind::Missing || shot.kind == Shot::Kind::Stop) {
        return 0;
    }
    // The caller's buffer must hold 280 * 320 = 89600 bytes.
    const std::vector<uint8_t> fitted = FitImage(shot, 280, 320);
    std::memcpy(image, fitted.data(), fitted.size());
    return 1;
}

// ---- backend ----

SimScannerBackend::SimScannerBackend() = default;

SimScannerBackend::~SimScannerBackend() {
    StopHotplug();
}

// Puts the camera on the bus without reporting an arrival. Port numbers count up and are not
// reused, so the identifiers made here ("sim-usb:1-1", "sim-usb:1-2") stay distinct even after a
// camera is removed.
std::shared_ptr<SimCamera> SimScannerBackend::AddCamera(const std::string& serial, int revision) {
    std::lock_guard lock(mutex_);
    auto camera = std::make_shared<SimCamera>("sim-usb:1-" + std::to_string(nextPort_++), serial, revision);
    cameras_.push_back(camera);
    return camera;
}

std::shared_ptr<SimEzUsbBoard> SimScannerBackend::AddEzUsbBoard(const std::string& serial) {
    std::lock_guard lock(mutex_);
    auto board = std::make_shared<SimEzUsbBoard>(serial);
    boards_.push_back(board);
    return board;
}

std::shared_ptr<SimCamera> SimScannerBackend::PlugCamera(const std::string& serial, int revision) {
    std::shared_ptr<SimCamera> camera = AddCamera(serial, revision);
    Report(true, camera->identifier());
    return camera;
}

void SimScannerBackend::PlugCamera(std::shared_ptr<SimCamera> camera) {
    {
        std::lock_guard lock(mutex_);
        cameras_.push_back(camera);
    }
    // Reported after mutex_ is released and the camera is listed, so the sink can look the camera
    // up and open it from within the report.
    Report(true, camera->identifier());
}

void SimScannerBackend::UnplugCamera(const std::string& identifier) {
    std::shared_ptr<SimCamera> camera;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(cameras_.begin(), cameras_.end(),
                               [&](const auto& c) { return c->identifier() == identifier; });
        if (it == cameras_.end()) {
            return;
        }
        camera = *it;
        cameras_.erase(it);
    }
    // By the time the removal is reported, the camera has left the list and its open ports already
    // fail. An unknown identifier returns earlier and reports nothing.
    camera->Unplug();
    Report(false, identifier);
}

void SimScannerBackend::SetHotplugSupported(bool supported) {
    std::lock_guard lock(mutex_);
    hotplugSupported_ = supported;
}

void SimScannerBackend::SetDigentLibrary(std::shared_ptr<DigentApi> library) {
    std::lock_guard lock(mutex_);
    library_ = std::move(library);
}

void SimScannerBackend::SetDigentLibraryPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    libraryPath_ = path;
}

std::shared_ptr<DigentApi> SimScannerBackend::LoadDigentLibrary() {
    std::lock_guard lock(mutex_);
    if (library_ != nullptr) {
        return library_;
    }
    // The leading :: selects the global loader; without it the name would mean this member
    // function. A library set in-process takes precedence over the path.
    return ::LoadDigentLibrary(libraryPath_);
}

bool SimScannerBackend::StartHotplug(HotplugSink sink) {
    {
        std::lock_guard lock(mutex_);
        if (!hotplugSupported_) {
            return false;
        }
    }
    // The two mutexes are taken one after the other, never nested. Report holds sinkMutex_ while
    // the sink may take mutex_, so locking them in the opposite order could deadlock.
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
    return true;
}

void SimScannerBackend::StopHotplug() {
    std::lock_guard lock(sinkMutex_);
    sink_ = nullptr;
}

// The sink runs with sinkMutex_ held, so once StopHotplug returns no report is still running. For
// the same reason a sink must not start or stop hotplug, or plug or unplug cameras, on the
// reporting thread.
void SimScannerBackend::Report(bool arrived, const std::string& identifier) {
    std::lock_guard lock(sinkMutex_);
    if (sink_) {
        sink_(arrived, identifier);
    }
}

// An unplugged board stays in the list and only fails to open, so the indices of the other boards
// do not shift.
std::unique_ptr<EzUsbPort> SimScannerBackend::OpenEzUsbDevice(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(boards_.size()) || !boards_[index]->Plugged()) {
        return nullptr;
    }
    return std::make_unique<SimBoardPort>(boards_[index]);
}

int SimScannerBackend::CameraCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(cameras_.size());
}

std::string SimScannerBackend::CameraIdentifier(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(cameras_.size())) {
        return {};
    }
    return cameras_[index]->identifier();
}

// Indices shift when a camera is unplugged, so an index is only good until the next change; the
// identifier is what stays with a camera.
std::unique_ptr<CameraPort> SimScannerBackend::OpenCamera(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(cameras_.size())) {
        return nullptr;
    }
    return std::make_unique<SimCameraPort>(cameras_[index]);
}

} // namespace simscanner
