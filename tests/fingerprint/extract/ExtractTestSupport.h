// Owners and synthetic pictures shared by the extraction tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Image2D.h"
#include "MinutiaeSet.h"
#include "Template.h"
#include "Pipeline.h"
#include "StageChecksum.h"
#include "tests/common/TestPaths.h"

namespace fptest {

// An Image2D that frees itself.
class OwnedImage {
  public:
    OwnedImage(int width, int height) : width_(width), height_(height), image_(AllocImage2D(width, height)) {}
    ~OwnedImage() { FreeImage2D(image_, height_); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    Image2D get() const { return image_; }
    std::uint8_t* operator[](int row) const { return image_[row]; }
    int width() const { return width_; }
    int height() const { return height_; }
    void Fill(std::uint8_t v) {
        for (int r = 0; r < height_; ++r) {
            for (int c = 0; c < width_; ++c) {
                image_[r][c] = v;
            }
        }
    }
    // Every pixel from f(x, y).
    void Paint(const std::function<int(int, int)>& f) {
        for (int r = 0; r < height_; ++r) {
            for (int c = 0; c < width_; ++c) {
                image_[r][c] = static_cast<std::uint8_t>(f(c, r));
            }
        }
    }

  private:
    int width_;
    int height_;
    Image2D image_;
};

// A MinutiaeSet with its own arrays of the standard capacity.
struct OwnedSet {
    std::vector<std::int16_t> x, y, angle;
    std::vector<std::uint8_t> quality, type;
    std::unique_ptr<MinutiaeSet> set = std::make_unique<MinutiaeSet>();
    OwnedSet()
        : x(kMinutiaeCapacity), y(kMinutiaeCapacity), angle(kMinutiaeCapacity), quality(kMinutiaeCapacity),
          type(kMinutiaeCapacity) {
        *set = MinutiaeSet{};
        set->x = x.data();
        set->y = y.data();
        set->angle = angle.data();
        set->quality = quality.data();
        set->type = type.data();
        set->count = kMinutiaeCapacity;
    }
    MinutiaeSet* get() { return set.get(); }
};

// Grey ridges of period 8 along direction code `code` (0, 30, 60 or 90): a pattern that is constant
// along the ridge and exactly periodic across it on the pixel grid.
inline int StripeGrey(int code, int x, int y) {
    int t = 0;
    switch (code) {
    case 0:
        t = y;
        break;
    case 30:
        t = x - y;
        break;
    case 60:
        t = x;
        break;
    default:
        t = x + y;
        break;
    }
    return 128 + static_cast<int>(std::lround(100.0 * std::cos(2.0 * M_PI * t / 8.0)));
}

// Ridges of period 9 at grey level distance d from a centre line or point.
inline int RidgeAt(double d) {
    return 128 + static_cast<int>(std::lround(100.0 * std::cos(2.0 * M_PI * d / 9.0)));
}

// Concentric circles around (cx, cy): a whorl.
inline int WhorlGrey(int cx, int cy, int x, int y) {
    return RidgeAt(std::hypot(x - cx, y - cy));
}

// Hairpin ridges: half circles above (cx, cy) continued by straight vertical ridges below: a loop
// with its core at (cx, cy).
inline int LoopGrey(int cx, int cy, int x, int y) {
    const double d = y < cy ? std::hypot(x - cx, y - cy) : std::abs(x - cx);
    return RidgeAt(d);
}

// Records the stages of a run.
class StageRecorder : public PipelineObserver {
  public:
    struct Frame {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes;
        std::uint64_t checksum = 0;
        int at(int x, int y) const { return bytes[static_cast<std::size_t>(y) * width + x]; }
    };
    std::map<std::string, Frame> frames;
    std::unique_ptr<PipelineOutput> output;
    int meanWeakness = -1;

    void OnImage(const char* stage, int width, int height, const Image2D image) override {
        Frame f{width, height, {}, StageChecksum(width, height, image)};
        for (int r = 0; r < height; ++r) {
            f.bytes.insert(f.bytes.end(), image[r], image[r] + width);
        }
        frames[stage] = std::move(f);
    }
    void OnBlockMap(const char* stage, int bw, int bh, const std::uint8_t* map) override {
        frames[stage] =
            Frame{bw, bh, std::vector<std::uint8_t>(map, map + bw * bh), StageChecksum(map, bw * bh)};
    }
    void OnOutput(const PipelineOutput* out, int mean) override {
        output = std::make_unique<PipelineOutput>(*out);
        meanWeakness = mean;
    }
};

// The lines of a stored stage-output file in tests/data, grouped by their first word (the image name);
// lines starting with '#' are comments. Empty when the file cannot be read.
inline std::map<std::string, std::vector<std::string>> ReadStoredLines(const std::string& relativePath) {
    std::map<std::string, std::vector<std::string>> lines;
    std::ifstream stored(TestDataDir() + "/" + relativePath);
    std::string line;
    while (std::getline(stored, line)) {
        if (!line.empty() && line[0] != '#') {
            lines[line.substr(0, line.find(' '))].push_back(line);
        }
    }
    return lines;
}

// Path of a public fingerprint image, e.g. "102_2.png".
inline std::string PublicImagePath(const std::string& fileName) {
    return FpDataDir() + "/FVC2002_DB1_B/" + fileName;
}

} // namespace fptest
