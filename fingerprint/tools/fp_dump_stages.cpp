// Runs the extraction engine on one grey fingerprint picture and writes the intermediate stages as
// pictures for inspection, with a digest of each stage:
//   fp_dump_stages <picture> <output folder> [kind]
// With "-" as the output folder no pictures are written and the digests come out as the lines that the
// stage regression test stores (tests/data/fingerprint/extract_stages.txt).
// The picture is taken as a capture at 500 dpi of the given scanner kind (default 2) and resampled to
// the working resolution first, as a scanner's extraction does.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Extract.h"
#include "Pipeline.h"
#include "StageChecksum.h"
#include "CandidateChecksum.h"

namespace {

// Feeds one grey picture to ExtractCapturedImage with a Recorder as observer, and shows what the
// engine reported on the way. The recorder prints a digest line as a stage arrives and keeps a
// packed copy of its pixels under the stage name. After the call returns, main prints the summary
// and draws from those copies, so drawing has no effect on the extraction or the digests. In the
// "-" mode main returns after the summary lines and draws nothing.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Stages are keyed by name: if one name is reported twice, both digest lines are printed but only
// the later frame stays for drawing.
class Recorder : public PipelineObserver {
  public:
    std::string name;
    bool pinLines = false;
    std::map<std::string, Frame> images;
    std::map<std::string, Frame> maps;
    PipelineOutput output{};
    // Stays 255 when OnOutput is not called, and the summary then prints that value.
    int meanWeakness = 255;

    // Copies row by row through image[r], so the frame is packed with a stride of exactly width,
    // as Frame::at expects, however the source rows are spaced.
    void OnImage(const char* stage, int width, int height, const Image2D image) override {
        Frame f{width, height, {}};
        f.pixels.resize(static_cast<std::size_t>(width) * height);
        for (int r = 0; r < height; ++r) {
            std::copy(image[r], image[r] + width, f.pixels.begin() + static_cast<std::ptrdiff_t>(r) * width);
        }
        Print(stage, width, height, StageChecksum(width, height, image));
        images[stage] = std::move(f);
    }
    // Unlike an image, a block map comes as one contiguous run of bw * bh bytes, one byte per
    // block, so a single range copy is enough.
    void OnBlockMap(const char* stage, int bw, int bh, const std::uint8_t* map) override {
        Frame f{bw, bh, std::vector<std::uint8_t>(map, map + static_cast<std::ptrdiff_t>(bw) * bh)};
        Print(stage, bw, bh, StageChecksum(map, bw * bh));
        maps[stage] = std::move(f);
    }
    // The pinned form starts with the picture name and uses single spaces, so lines of several
    // pictures can share one file. The cast makes the argument match %llx on platforms where
    // std::uint64_t is unsigned long.
    void Print(const char* stage, int width, int height, std::uint64_t sum) const {
        if (pinLines) {
            std::printf("%s %s %dx%d %016llx\n", name.c_str(), stage, width, height,
                        static_cast<unsigned long long>(sum));
        } else {
            std::printf("%-18s %dx%d %016llx\n", stage, width, height, static_cast<unsigned long long>(sum));
        }
    }
    // Takes a copy of the result, because main reads it after the extraction has returned.
    void OnOutput(const PipelineOutput* out, int mean) override {
        output = *out;
        meanWeakness = mean;
    }
};

// Copies by scan line because QImage pads each line to a multiple of 4 bytes: a 281 pixel row
// takes 284. The result is RGB32 so that the coloured overlays keep their colours.
QImage Grey(const Frame& f) {
    QImage img(f.width, f.height, QImage::Format_Grayscale8);
    for (int y = 0; y < f.height; ++y) {
        std::copy(f.pixels.begin() + static_cast<std::ptrdiff_t>(y) * f.width,
                  f.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * f.width, img.scanLine(y));
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

// A direction code as a line through (cx, cy): code c is c x 1.5 degrees, y growing downwards.
void DrawCode(QPainter& p, double cx, double cy, int code, double half) {
    // Code 30 gives 45 degrees, a line from upper left to lower right; code 60 gives a vertical
    // one. The line has no arrow, so codes 0 to 119 cover all directions of a half turn.
    const double a = code * 1.5 * M_PI / 180.0;
    p.drawLine(QPointF(cx - std::cos(a) * half, cy - std::sin(a) * half),
               QPointF(cx + std::cos(a) * half, cy + std::sin(a) * half));
}

// The .png ending selects the file format. A failure is reported here and returned, and main goes
// on with the remaining pictures.
bool Save(const QImage& image, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name) + ".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <picture> <output folder> [kind]\n", argv[0]);
        return 2;
    }
    const int kind = argc > 3 ? std::atoi(argv[3]) : 2;
    QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // One byte per pixel from here on, which the copy of width() bytes per row below depends on.
    source = source.convertToFormat(QImage::Format_Grayscale8);
    // The engine gets a plain buffer without the padding of QImage's scan lines.
    std::vector<std::uint8_t> capture(static_cast<std::size_t>(source.width()) * source.height());
    for (int y = 0; y < source.height(); ++y) {
        std::copy(source.constScanLine(y), source.constScanLine(y) + source.width(),
                  capture.begin() + static_cast<std::ptrdiff_t>(y) * source.width());
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const bool pinLines = folder == QStringLiteral("-");
    if (!pinLines) {
        QDir().mkpath(folder);
    }

    ExtractParams params;
    if (!SetupExtractParams(kind, &params)) {
        std::fprintf(stderr, "unknown kind %d\n", kind);
        return 2;
    }
    // The set holds only pointers into these vectors, so they must stay alive and must not be
    // resized while the set is in use.
    std::vector<std::int16_t> xs(kMinutiaeCapacity), ys(kMinutiaeCapacity), angles(kMinutiaeCapacity);
    std::vector<std::uint8_t> qualities(kMinutiaeCapacity), types(kMinutiaeCapacity);
    auto set = std::make_unique<MinutiaeSet>();
    set->x = xs.data();
    set->y = ys.data();
    set->angle = angles.data();
    set->quality = qualities.data();
    set->type = types.data();
    SingularPoints singular{};
    Recorder recorder;
    // Only the file name without its folder goes into the lines, so they come out the same
    // wherever the picture is stored.
    recorder.name = QFileInfo(QString::fromLocal8Bit(argv[1])).fileName().toStdString();
    recorder.pinLines = pinLines;
    // The stage lines are printed from inside this call and so come before the result lines below.
    // The crop offsets are read from params after it.
    const int ok = ExtractCapturedImage(kind, &params, capture.data(), source.width(), source.height(),
                                        set.get(), &singular, 0, &recorder);
    // This mode ends with status 0 whatever ok says, so a picture that is not accepted still
    // yields its lines.
    if (pinLines) {
        std::printf("%s result %d %u %u\n", recorder.name.c_str(), recorder.meanWeakness, params.cropX,
                    params.cropY);
        const SingularList& s = recorder.output.singular;
        for (int i = 0; i < s.count; ++i) {
            std::printf("%s singular %d %d %d %d\n", recorder.name.c_str(), s.x[i], s.y[i], s.direction[i],
                        s.kind[i]);
        }
        std::printf("%s candidates %d %016llx ridge-edge %d minutiae %d\n", recorder.name.c_str(),
                    recorder.output.candidateCount,
                    static_cast<unsigned long long>(CandidateChecksum(recorder.output)),
                    recorder.output.ridgeEdgeRatio, set->count);
        return 0;
    }
    std::printf("accepted %d, quality %d, mean weakness %d, crop %u,%u, singular points %d, minutiae %d\n",
                ok, singular.imageQuality, recorder.meanWeakness, params.cropX, params.cropY,
                recorder.output.singular.count, set->count);
    for (int i = 0; i < recorder.output.singular.count; ++i) {
        std::printf("  point %d: x %d y %d direction %d kind %d\n", i, recorder.output.singular.x[i],
                    recorder.output.singular.y[i], recorder.output.singular.direction[i],
                    recorder.output.singular.kind[i]);
    }
    // The input frame is the backdrop of the block direction and foreground pictures, so nothing
    // is drawn without it.
    if (!recorder.images.count("input")) {
        return 1;
    }
    const Frame& input = recorder.images["input"];
    // The &= below always evaluates Save, so one failed write does not stop the later pictures; it
    // only turns the exit status into 1.
    bool saved = Save(Grey(input), folder, "input");
    if (recorder.images.count("normalised")) {
        saved &= Save(Grey(recorder.images["normalised"]), folder, "normalised");
    }
    if (recorder.images.count("weakness")) {
        saved &= Save(Grey(recorder.images["weakness"]), folder, "weakness");
    }
    // Block directions over the input.
    if (recorder.maps.count("block-directions")) {
        const Frame& map = recorder.maps["block-directions"];
        QImage img = Grey(input).scaled(input.width * 2, input.height * 2);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        for (int by = 0; by < map.height; ++by) {
            for (int bx = 0; bx < map.width; ++bx) {
                const int code = map.at(bx, by);
                // The centre of a 16 pixel block in the doubled picture: block 3 has its centre at
                // 3 * 16 + 8 = 56, drawn at 112.
                const double cx = (bx * 16 + 8) * 2.0;
                const double cy = (by * 16 + 8) * 2.0;
                // These two values are not drawn as directions; such a block gets a red dot
                // instead.
                if (code == 255 || code == 127) {
                    p.setPen(QPen(QColor(220, 40, 40), 2));
                    p.drawPoint(QPointF(cx, cy));
                    continue;
                }
                p.setPen(QPen(QColor(0, 160, 255), 3));
                // Half a length of 12 makes a line of 24 in a block of 32 doubled pixels, so lines
                // of neighbouring blocks stay apart.
                DrawCode(p, cx, cy, code, 12);
            }
        }
        // Painting is finished before the image is read for saving.
        p.end();
        saved &= Save(img, folder, "block-directions");
    }
    // Pixel directions: hue by code, background darkened, a line every 10 pixels.
    if (recorder.images.count("orientation") && recorder.images.count("foreground")) {
        const Frame& o = recorder.images["orientation"];
        const Frame& fg = recorder.images["foreground"];
        QImage img(o.width * 2, o.height * 2, QImage::Format_RGB32);
        for (int y = 0; y < o.height * 2; ++y) {
            for (int x = 0; x < o.width * 2; ++x) {
                // The low seven bits hold the direction code. Halving x and y makes each source
                // pixel a 2 x 2 square.
                const int code = o.at(x / 2, y / 2) & 0x7f;
                // Three hue degrees per code spread codes 0 to 119 over hues 0 to 357. Codes 0 and
                // 119 are nearly the same direction and so get nearly the same red.
                QColor c = code == 127 ? QColor(0, 0, 0) : QColor::fromHsv(code * 3, 160, 230);
                if (fg.at(x / 2, y / 2) & 0x80) {
                    // A factor of 300 divides the brightness by three, which leaves the hue
                    // readable.
                    c = c.darker(300);
                }
                img.setPixel(x, y, c.rgb());
            }
        }
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0), 2));
        // Points 10 pixels apart lie 20 apart after doubling, and the lines are 16 long, so they
        // do not run into each other.
        for (int y = 5; y < o.height; y += 10) {
            for (int x = 5; x < o.width; x += 10) {
                const int code = o.at(x, y) & 0x7f;
                if (code != 127) {
                    DrawCode(p, x * 2.0, y * 2.0, code, 8);
                }
            }
        }
        p.end();
        saved &= Save(img, folder, "orientation");
        // Foreground over the input, with the singular points.
        QImage over = Grey(input).scaled(input.width * 2, input.height * 2);
        for (int y = 0; y < over.height(); ++y) {
            for (int x = 0; x < over.width(); ++x) {
                // The flags are looked up with coordinates of the input picture, so both frames
                // must have the same size.
                if (fg.at(x / 2, y / 2) & 0x80) {
                    const QColor c(over.pixel(x, y));
                    // The tint cannot overflow: white gives red 255 / 2 + 100 = 227 and 85 for
                    // green and blue.
                    over.setPixel(x, y, qRgb(c.red() / 2 + 100, c.green() / 3, c.blue() / 3));
                }
            }
        }
        QPainter q(&over);
        q.setRenderHint(QPainter::Antialiasing);
        const SingularList& s = recorder.output.singular;
        for (int i = 0; i < s.count; ++i) {
            const QPointF at(s.x[i] * 2.0, s.y[i] * 2.0);
            // The sign of the kind picks the colour: red above zero, blue for zero and below.
            q.setPen(QPen(s.kind[i] > 0 ? QColor(255, 0, 0) : QColor(0, 90, 255), 4));
            q.drawEllipse(at, 14, 14);
            // Direction in degrees: 0 left, 90 down, 180 right, 270 up.
            const double a = s.direction[i] * M_PI / 180.0;
            q.drawLine(at, at + QPointF(-std::cos(a) * 50, std::sin(a) * 50));
        }
        q.end();
        saved &= Save(over, folder, "foreground");
    }
    if (recorder.images.count("ridges")) {
        saved &= Save(Grey(recorder.images["ridges"]), folder, "ridges");
    }
    // Skeleton with the kept candidates: endings red, bifurcations blue, a stroke along the direction.
    if (recorder.images.count("skeleton")) {
        const Frame& sk = recorder.images["skeleton"];
        // Doubling with Qt's default fast scaling repeats pixels without smoothing, so the
        // skeleton lines stay sharp.
        QImage img = Grey(sk).scaled(sk.width * 2, sk.height * 2);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const PipelineOutput& o = recorder.output;
        for (int i = 0; i < o.candidateCount; ++i) {
            // The added 1 moves the mark to the middle of the doubled pixel: skeleton pixel 10
            // covers 20 up to 22, with its centre at 21.
            const QPointF at(o.x[i] * 2.0 + 1, o.y[i] * 2.0 + 1);
            p.setPen(QPen(o.type[i] == 0 ? QColor(230, 0, 0) : QColor(0, 90, 255), 2));
            p.drawEllipse(at, 5, 5);
            const double a = o.direction[i] * M_PI / 180.0;
            // Uses the same direction convention as the singular points above: 0 points left and
            // 90 points down.
            p.drawLine(at, at + QPointF(-std::cos(a) * 14, std::sin(a) * 14));
        }
        p.end();
        saved &= Save(img, folder, "skeleton");
    }
    return saved ? 0 : 1;
}
