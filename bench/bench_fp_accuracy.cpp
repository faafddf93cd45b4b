// Extraction time and verification accuracy of the fingerprint engine on a folder of public images named
// <finger>_<impression>.png (FVC2002 DB1 B by default; another folder may be given as the first argument
// that does not start with "--"). Each picture is taken as a 500-dpi capture of scanner kind 2 (resampled
// to 550 dpi) and extracted into a 384-byte native template.
//
// Before the Google Benchmark runs, the program prints one figure per line, "<name> <value>":
//   extract_images, extract_ms_median, extract_ms_p95, extract_ms_max   (per image, 101_1 left out; each
//                                                                      image's time is its fastest of 5 runs)
//   extract_101_1_ms, extract_101_1_minutiae                           (101_1 on its own)
//   extract_accepted, minutiae_median                                  (101_1 left out)
//   genuine_pairs, impostor_pairs                                      (all pairs of the folder)
//   verify_us_median, verify_us_p95
//   fmr_level<L>, fnmr_level<L> for L = 1..7 (percent), eer (percent), eer_score
//   self_match_level7 (templates that match themselves at level 7, of all templates)
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FingerprintImageTemplate.h"
#include "Matcher.h"
#include "tests/common/TestPaths.h"

namespace {

// Loads a folder of fingerprint pictures into g_prints, extracts a template from each, prints
// timing and accuracy figures, then runs two Google Benchmark loops over the same list. The order
// in main matters: LoadFolder fills name, finger and image, ExtractAll fills the rest from the
// image, and PrintFigures and the benchmarks only read the result. The benchmarks index g_prints
// modulo its size, so it must not be empty; main returns early when nothing was loaded.
struct Print {
    std::string name;
    int finger = 0;
    fptool::GreyImage image;
    std::vector<std::uint8_t> templ;
    int minutiae = 0;
    int accepted = 0;
    double ms = 0;
};

std::vector<Print> g_prints;

// Nearest-rank percentile: the rank is size times percent over 100, rounded up by the added 99,
// then made zero-based. For 79 values and 95 percent, (7505 + 99) / 100 - 1 gives index 75, the
// 76th smallest. The vector comes by value, so sorting it leaves the caller's order alone.
double Percentile(std::vector<double> v, int percent) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, (v.size() * static_cast<std::size_t>(percent) + 99) / 100 - 1);
    return v[percent == 50 ? (v.size() - 1) / 2 : i];
}

// Averages the two middle values when the count is even: 1, 2, 3 and 10 give 2.5. An empty list
// gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool LoadFolder(const QString& folder) {
    // Sorting by name fixes the order of g_prints, and with it the pairs that are compared and
    // which side each print takes.
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.png"), QStringLiteral("*.pgm")}, QDir::Files, QDir::Name);
    for (const QString& n : names) {
        const QString base = QFileInfo(n).completeBaseName();
        const int underscore = base.indexOf(QLatin1Char('_'));
        // Skips names with no underscore and names that start with one, because neither has a
        // finger number in front.
        if (underscore <= 0) {
            continue;
        }
        Print p;
        p.name = base.toStdString();
        // "101_1" gives finger 101. Text that is not a number gives 0, so all such pictures would
        // count as impressions of one finger.
        p.finger = base.left(underscore).toInt();
        p.image = fptool::LoadGreyImage(QDir(folder).filePath(n));
        // A width of 0 is taken as a picture that could not be read, and it is left out without a
        // message.
        if (p.image.width == 0) {
            continue;
        }
        g_prints.push_back(std::move(p));
    }
    return !g_prints.empty();
}

void ExtractAll() {
    fptool::ExtractionBuffers buffers;
    constexpr int kRounds = 5;
    for (Print& p : g_prints) {
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const fptool::ExtractionResult r =
                fptool::ExtractTemplate(p.image, 2, kTemplateSizeDefault, buffers);
            // The clock stops before the results are copied into the print, so the copies are not
            // timed.
            const auto stop = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            // Each round overwrites these three, so the values of the last round stay, while the
            // time is chosen from all rounds.
            p.templ = r.templ;
            p.minutiae = r.minutiae;
            p.accepted = r.accepted;
        }
        // The fastest round: the time of the work itself, with as little as possible of what other
        // processes on the machine cost it.
        p.ms = *std::min_element(times.begin(), times.end());
    }
}

void PrintFigures() {
    std::vector<double> ms;
    std::vector<double> minutiae;
    int accepted = 0;
    for (const Print& p : g_prints) {
        // 101_1 is left out of the per-image figures only; it still takes part in the pairs and
        // the self matches below.
        if (p.name == "101_1") {
            std::printf("extract_101_1_ms %.2f\nextract_101_1_minutiae %d\n", p.ms, p.minutiae);
            continue;
        }
        ms.push_back(p.ms);
        minutiae.push_back(p.minutiae);
        accepted += p.accepted == 1;
    }
    std::printf("extract_images %zu\n", ms.size());
    std::printf("extract_ms_median %.2f\nextract_ms_p95 %.2f\nextract_ms_max %.2f\n", Median(ms),
                Percentile(ms, 95), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    std::printf("extract_accepted %d\nminutiae_median %.0f\n", accepted, Median(minutiae));

    MatcherContext* context = nullptr;
    CreateMatcher(&context);
    std::vector<int> genuine;
    std::vector<int> impostor;
    std::vector<double> us;
    for (std::size_t i = 0; i < g_prints.size(); ++i) {
        // Starting at i + 1 takes each pair once and never a print with itself. Ten fingers with 8
        // impressions each give 80 * 79 / 2 = 3160 pairs: 280 genuine and 2880 impostor.
        for (std::size_t j = i + 1; j < g_prints.size(); ++j) {
            const Print& a = g_prints[i];
            const Print& b = g_prints[j];
            int match = 0;
            const auto start = std::chrono::steady_clock::now();
            VerifyTemplates(context, a.templ.data(), static_cast<int>(a.templ.size()), b.templ.data(),
                            static_cast<int>(b.templ.size()), &match);
            const auto stop = std::chrono::steady_clock::now();
            // Keeps the score of the call just made and ignores match, so that every level and
            // threshold can be judged later without matching again.
            us.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
            (a.finger == b.finger ? genuine : impostor).push_back(context->lastScore);
        }
    }
    int self = 0;
    const int level7 = 7;
    // Set only after the pair loop, so the pairs above are scored with the context as
    // CreateMatcher left it.
    SetMatcherParameter(context, kMatcherSecurityLevel, &level7);
    for (const Print& p : g_prints) {
        int match = 0;
        VerifyTemplates(context, p.templ.data(), static_cast<int>(p.templ.size()), p.templ.data(),
                        static_cast<int>(p.templ.size()), &match);
        self += match;
    }
    DestroyMatcher(context);
    std::printf("genuine_pairs %zu\nimpostor_pairs %zu\n", genuine.size(), impostor.size());
    std::printf("verify_us_median %.1f\nverify_us_p95 %.1f\n", Median(us), Percentile(us, 95));
    // Percentage of the scores that satisfy accept. An empty list gives 0 instead of a division by
    // zero, so a folder with one impression per finger prints 0 for its false non-matches.
    auto rate = [](const std::vector<int>& scores, auto accept) {
        if (scores.empty()) {
            return 0.0;
        }
        const auto n = std::count_if(scores.begin(), scores.end(), accept);
        return 100.0 * static_cast<double>(n) / static_cast<double>(scores.size());
    };
    for (int level = 1; level <= 7; ++level) {
        std::printf("fmr_level%d %.2f\n", level,
                    rate(impostor, [&](int s) { return IsMatchAtLevel(s, level, false) == 1; }));
        std::printf("fnmr_level%d %.2f\n", level,
                    rate(genuine, [&](int s) { return IsMatchAtLevel(s, level, false) == 0; }));
    }
    // Equal error rate: the threshold where the false match and false non-match rates meet.
    std::vector<int> thresholds(genuine);
    // Both rates change only at scores that occur, so these values are candidates enough. The
    // added 0 keeps the list from being empty when there are no pairs.
    thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
    thresholds.push_back(0);
    std::sort(thresholds.begin(), thresholds.end());
    // unique drops only neighbouring duplicates, so the sort has to come first.
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    // Larger than any gap between two percentages, so the first threshold is always taken.
    double bestGap = 1e9;
    double eer = 0;
    int eerScore = 0;
    for (int t : thresholds) {
        const double fmr = rate(impostor, [&](int s) { return s >= t; });
        const double fnmr = rate(genuine, [&](int s) { return s < t; });
        const double gap = fmr > fnmr ? fmr - fnmr : fnmr - fmr;
        // The strict comparison keeps the lowest threshold when several have the same gap.
        if (gap < bestGap) {
            bestGap = gap;
            // The rates seldom meet exactly, so the mean at the smallest gap stands for the
            // crossing: 2.0 and 3.0 give 2.5.
            eer = (fmr + fnmr) / 2;
            eerScore = t;
        }
    }
    std::printf("eer %.2f\neer_score %d\n", eer, eerScore);
    std::printf("self_match_level7 %d of %zu\n", self, g_prints.size());
    // Pushes the figures out before the benchmark library writes its own report.
    std::fflush(stdout);
}

void BM_ExtractFolderImage(benchmark::State& state) {
    fptool::ExtractionBuffers buffers;
    std::size_t i = 0;
    for (auto _ : state) {
        // Walks the prints in turn and starts again after the last, so the time is a mean over the
        // folder's pictures.
        const Print& p = g_prints[i++ % g_prints.size()];
        benchmark::DoNotOptimize(fptool::ExtractTemplate(p.image, 2, kTemplateSizeDefault, buffers).minutiae);
    }
}

void BM_VerifyFolderPair(benchmark::State& state) {
    MatcherContext* context = nullptr;
    CreateMatcher(&context);
    std::size_t i = 0;
    const std::size_t n = g_prints.size();
    for (auto _ : state) {
        const Print& a = g_prints[i % n];
        // Pairs each print with a changing partner: for 80 prints the first pairs are (0, 1), (1,
        // 8) and (2, 15). With an even number of prints, 6 * i + 1 is never a multiple of n, so no
        // print meets itself.
        const Print& b = g_prints[(i * 7 + 1) % n];
        ++i;
        int match = 0;
        VerifyTemplates(context, a.templ.data(), static_cast<int>(a.templ.size()), b.templ.data(),
                        static_cast<int>(b.templ.size()), &match);
        benchmark::DoNotOptimize(match);
    }
    DestroyMatcher(context);
}

} // namespace

int main(int argc, char** argv) {
    QString folder = QString::fromStdString(FpDataDir() + "/FVC2002_DB1_B");
    // Collects the program name and the "--" options for the benchmark library; a folder path is
    // kept out because the library does not know it.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--", 2) != 0) {
            folder = QString::fromLocal8Bit(argv[i]);
            continue;
        }
        rest.push_back(argv[i]);
    }
    if (!LoadFolder(folder)) {
        std::fprintf(stderr, "no fingerprint pictures in %s\n", folder.toLocal8Bit().constData());
        return 1;
    }
    ExtractAll();
    PrintFigures();
    int restCount = static_cast<int>(rest.size());
    // Runs after the figures, so they are computed and printed whatever benchmark options are
    // given. Initialize takes out the options it recognises and lowers restCount.
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RegisterBenchmark("BM_ExtractFolderImage", BM_ExtractFolderImage)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VerifyFolderPair", BM_VerifyFolderPair)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
