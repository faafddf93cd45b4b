// Tries the scanner manager on a folder of simulated scanners (or on the USB scanners of the settings):
// lists the scanners, captures and extracts a template on one, and reports plugged and removed cameras.
//   scanner_sim --folder <dir> [--capture <index> [--out <file>]] [--watch <seconds>]
#include "ScannerApi.h"
#include "SimScanners.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Matches the callback type that SetScannerCallback takes; the context pointer goes unused, as
// main registers nullptr for it. The flush makes each line appear at once even when the output
// goes to a pipe or a file, where it would otherwise sit in the buffer until the program ends.
int Report(const char* scannerId, int attached, void*) {
    std::printf("%s scanner \"%s\"\n", attached != 0 ? "plugged" : "removed", scannerId);
    std::fflush(stdout);
    return 0;
}

void Usage() {
    std::printf(
        "usage: scanner_sim [--folder <dir>] [--capture <index> [--out <file>]] [--watch <seconds>]\n"
        "  --folder   subfolders vx2-<serial>, ezusb-<serial>, lib-<serial> holding PGM or PNG images\n"
        "             (default: the setting PORTAVIA_SCANNER_SIM, else the USB scanners of the settings)\n"
        "  --capture  capture on that scanner and extract a 384-byte template\n"
        "  --out      write the template to this file\n"
        "  --watch    report cameras plugged or removed (vx2- folders added or removed) for a while\n"
        "\n"
        "Defaults:\n"
        "  folder   $PORTAVIA_SCANNER_SIM; without it the USB scanners named by PORTAVIA_VX2_USB_ID,\n"
        "           PORTAVIA_EZUSB_USB_ID and PORTAVIA_DIGENT_LIBRARY\n"
        "  capture  none (only lists the scanners); watch 0 seconds\n"
        "\n"
        "Example:\n"
        "  mkdir -p /tmp/scanners/vx2-0001 && cp print.png /tmp/scanners/vx2-0001/\n"
        "  scanner_sim --folder /tmp/scanners --capture 0 --out /tmp/print.tpl\n");
}

} // namespace

int main(int argc, char** argv) {
    // The environment's settings are taken first, so that --folder replaces just this one field
    // and the USB settings stay as they were.
    ScannerConfig config = ScannerConfigFromEnvironment();
    // -1 stands for "no capture", since 0 is the index of the first scanner.
    int captureIndex = -1;
    int watchSeconds = 0;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc) {
            config.simulatedFolder = argv[++i];
        } else if (arg == "--capture" && i + 1 < argc) {
            captureIndex = std::atoi(argv[++i]);
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--watch" && i + 1 < argc) {
            watchSeconds = std::atoi(argv[++i]);
        } else {
            // An option that lacks its value ends up here too, because each branch above asks for
            // i + 1 < argc. Asking for --help is a success (0), everything else a wrong command
            // line (2).
            Usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    // The factory, the settings and the callback are all in place before InitScanners, so that the
    // start can already use the simulated folder and report to Report.
    simscanner::RegisterSimulatedScanners();
    SetScannerConfig(config);
    SetScannerCallback(Report, nullptr);
    char text[kScannerStatusTextSize];
    const int init = InitScanners();
    GetScannerStatusText(init, text);
    std::printf("InitScanners: %d %s\n", init, text);
    if (init != 0) {
        return 1;
    }
    int count = 0;
    GetScannerCount(&count);
    for (int i = 0; i < count; ++i) {
        ScannerHandle h = nullptr;
        ScannerEntryInfo info;
        // A scanner whose handle or entry cannot be had, for instance one removed since the count
        // was taken, is left out of the list and the others are still shown.
        if (GetScannerHandle(i, &h) == 0 && GetScannerEntryInfo(h, &info) == 0) {
            std::printf("%d: %s \"%s\" %dx%d\n", i, info.sensorName.c_str(), info.scannerId.c_str(),
                        info.imageWidth, info.imageHeight);
        }
    }
    int result = 0;
    if (captureIndex >= 0) {
        ScannerHandle h = nullptr;
        // r carries the first failure onward: with a bad index nothing is captured, and the
        // handle's error is what the CaptureImage line shows.
        int r = GetScannerHandle(captureIndex, &h);
        if (r == 0) {
            r = CaptureImage(h);
        }
        GetScannerStatusText(r, text);
        std::printf("CaptureImage: %d %s\n", r, text);
        if (r == 0) {
            // The template has a fixed length of 384 bytes; the file gets the whole buffer, while
            // size is only printed.
            std::vector<uint8_t> templ(384);
            int size = 0;
            int quality = 0;
            r = ExtractTemplate(h, templ.data(), &size, &quality);
            GetScannerStatusText(r, text);
            std::printf("ExtractTemplate: %d %s, %d bytes, quality %d\n", r, text, size, quality);
            if (r == 0 && !out.empty()) {
                std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(templ.data()), 384);
            }
        }
        result = r == 0 ? 0 : 1;
    }
    if (watchSeconds > 0) {
        // Plugging and removing is noticed by the folder backend's own thread, so this thread only
        // has to keep the program alive meanwhile.
        std::this_thread::sleep_for(std::chrono::seconds(watchSeconds));
    }
    UninitScanners();
    return result;
}
