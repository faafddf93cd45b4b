// Command-line tooling of the fingerprint engine:
//   fp_template extract <picture> <template file> [kind] [size]
//       takes a greyscale picture (PNG, PGM, ...) as a 500-dpi capture of the scanner kind (default 2:
//       0 Digent 280 x 320, 1 EZ-USB optical sensor 280 x 320, 2 VX2 camera 288 x 320; see Usage),
//       extracts it and writes a native template of `size` bytes (default 384); prints
//       "accepted <0|1> minutiae <n> quality <q>". Exit status 0 when the template was written.
//   fp_template verify <template 1> <template 2> <level>
//       verifies the two native templates at the security level (1..7); prints "score <s> match <0|1>".
//       Exit status 0 on a match, 1 on no match, 2 on a usage or file error.
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "FingerprintImageTemplate.h"
#include "Matcher.h"

namespace {

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s extract <picture> <template file> [kind 0..2] [size 256..1024]\n"
                 "       %s verify <template 1> <template 2> <level 1..7>\n"
                 "\n"
                 "extract reads the picture as an 8-bit grey capture at 500 dpi and extracts it with the\n"
                 "settings of the scanner kind that took it (default 2):\n"
                 "  0  Digent scanner: 280 x 320 pictures; banded binarisation; template sensor code 4\n"
                 "  1  the maker's optical sensor on an EZ-USB board: 280 x 320 pictures, stretched by\n"
                 "     1.08 before extraction; the settings of kind 0; sensor code 9\n"
                 "  2  VX2 camera sensor: 288 x 320 pictures (corrected from 640 x 480 camera frames);\n"
                 "     histogram equalisation, plain threshold; sensor code 9\n"
                 "The engine works at 550 dpi and writes coordinates at 500 dpi. The template size is a\n"
                 "multiple of 32 bytes (default %d). Pictures of another size are accepted as they are.\n"
                 "verify compares two native templates at a security level (1 loosest, 7 strictest).\n",
                 program, program, kTemplateSizeDefault);
    return 2;
}

bool ParseInt(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

bool ReadFile(const char* path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Templates are at most 1024 bytes; anything longer is not a template.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !bytes->empty() && bytes->size() <= static_cast<std::size_t>(kTemplateSizeMax);
}

int Extract(int argc, char** argv) {
    int kind = 2;
    int size = kTemplateSizeDefault;
    if (argc < 4 || (argc > 4 && !ParseInt(argv[4], 0, 2, &kind)) ||
        (argc > 5 && (!ParseInt(argv[5], kTemplateSizeMin, kTemplateSizeMax, &size) || size % 32 != 0))) {
        return Usage(argv[0]);
    }
    const fptool::GreyImage image = fptool::LoadGreyImage(QString::fromLocal8Bit(argv[2]));
    if (image.width == 0) {
        std::fprintf(stderr, "cannot read the picture %s\n", argv[2]);
        return 2;
    }
    fptool::ExtractionBuffers buffers;
    const fptool::ExtractionResult r = fptool::ExtractTemplate(image, kind, size, buffers);
    std::printf("accepted %d minutiae %d quality %d\n", r.accepted, r.minutiae, r.quality);
    if (r.minutiae == 0) {
        std::fprintf(stderr, "no minutiae found; no template written\n");
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.templ.data()), static_cast<std::streamsize>(r.templ.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 2;
    }
    return 0;
}

int Verify(int argc, char** argv) {
    int level = 0;
    if (argc != 5 || !ParseInt(argv[4], kSecurityLevelMin, kSecurityLevelMax, &level)) {
        return Usage(argv[0]);
    }
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    if (!ReadFile(argv[2], &first) || !ReadFile(argv[3], &second)) {
        std::fprintf(stderr, "cannot read the templates\n");
        return 2;
    }
    MatcherContext* context = nullptr;
    if (CreateMatcher(&context) != kMatcherOk) {
        return 2;
    }
    SetMatcherParameter(context, kMatcherSecurityLevel, &level);
    int match = 0;
    const int status = VerifyTemplates(context, first.data(), static_cast<int>(first.size()), second.data(),
                                       static_cast<int>(second.size()), &match);
    const int score = context->lastScore;
    DestroyMatcher(context);
    if (status != kMatcherOk) {
        char text[32] = {};
        GetMatcherStatusText(status, text);
        std::fprintf(stderr, "verification failed: %d %s\n", status, text);
        return 2;
    }
    std::printf("score %d match %d\n", score, match);
    return match ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && QString::fromLatin1(argv[1]) == QStringLiteral("extract")) {
        return Extract(argc, argv);
    }
    if (argc >= 2 && QString::fromLatin1(argv[1]) == QStringLiteral("verify")) {
        return Verify(argc, argv);
    }
    return Usage(argv[0]);
}
