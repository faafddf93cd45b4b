// Engine tooling shared by the command-line tool, the benchmarks and the end-to-end tests: a greyscale
// picture (PNG, PGM or any format QtGui reads) taken as a 500-dpi capture of a scanner kind, extracted
// into a native template.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "Extract.h"
#include "ExtractParams.h"
#include "MinutiaeSet.h"
#include "Template.h"

namespace fptool {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // rows of `width` bytes, 0 black
};

// Reads a picture as 8-bit grey; empty (width 0) when it cannot be read.
inline GreyImage LoadGreyImage(const QString& path) {
    GreyImage g;
    QImage picture(path);
    if (picture.isNull()) {
        return g;
    }
    picture = picture.convertToFormat(QImage::Format_Grayscale8);
    g.width = picture.width();
    g.height = picture.height();
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
        const uchar* row = picture.constScanLine(y);
        std::copy(row, row + g.width, g.pixels.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
    }
    return g;
}

// Owns a minutiae set of the engine's capacity and its singular points.
class ExtractionBuffers {
  public:
    ExtractionBuffers() { CreateMinutiaeSet(&set, &singular); }
    ~ExtractionBuffers() { FreeMinutiaeSet(set, singular); }
    ExtractionBuffers(const ExtractionBuffers&) = delete;
    ExtractionBuffers& operator=(const ExtractionBuffers&) = delete;
    MinutiaeSet* set = nullptr;
    SingularPoints* singular = nullptr;
};

struct ExtractionResult {
    int accepted = 0; // 1 accepted, 0 refused or too poor, -1 unknown kind
    int minutiae = 0;
    int quality = 0;
    std::vector<std::uint8_t> templ; // templateSize bytes (all zero when nothing was found)
};

// Extracts the capture into a native template of templateSize bytes with the parameters of the
// scanner kind (resampled to the kind's working resolution, fitted to the size).
inline ExtractionResult ExtractTemplate(const GreyImage& image, int kind, int templateSize,
                                        ExtractionBuffers& buffers) {
    ExtractionResult r;
    r.templ.assign(static_cast<std::size_t>(templateSize), 0);
    ExtractParams params;
    if (!SetupExtractParams(kind, &params)) {
        r.accepted = -1;
        return r;
    }
    *buffers.singular = SingularPoints{};
    buffers.set->count = 0;
    r.accepted = ExtractCapturedImage(kind, &params, image.pixels.data(), image.width, image.height,
                                      buffers.set, buffers.singular, templateSize);
    if (r.accepted < 0) {
        return r;
    }
    r.minutiae = buffers.set->count;
    r.quality = buffers.singular->imageQuality;
    if (buffers.set->count > 0) {
        EncodeTemplate(&params, buffers.set, static_cast<std::uint8_t>(r.quality), r.templ.data(),
                       templateSize);
    }
    return r;
}

} // namespace fptool
