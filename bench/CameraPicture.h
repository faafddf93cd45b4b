// A photograph-like test picture for the picture benchmarks: 4000 x 3000, smooth gradients with some
// detail, as a camera gives, saved as a JPEG of quality 90. And the main of a benchmark program that
// needs a GUI application (offscreen).
#ifndef PORTAVIA_BENCH_CAMERA_PICTURE_H
#define PORTAVIA_BENCH_CAMERA_PICTURE_H

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// Writes the picture to path; a picture that cannot be written ends the program.
inline void WriteCameraJpeg(const QString& path) {
    QImage picture(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(230, 200, 160));
    painter.fillRect(picture.rect(), gradient);
    for (int k = 0; k < 400; ++k) {
        painter.setPen(QColor::fromHsv((k * 37) % 360, 180, 200));
        painter.drawEllipse(QPoint((k * 997) % 4000, (k * 613) % 3000), 20 + k % 90, 15 + k % 70);
    }
    painter.end();
    if (!picture.save(path, "JPG", 90)) {
        std::fprintf(stderr, "cannot write the JPEG\n");
        std::abort();
    }
}

// Runs the registered benchmarks inside an offscreen GUI application.
inline int RunGuiBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#endif
