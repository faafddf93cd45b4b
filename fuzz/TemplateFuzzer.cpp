// Fingerprint templates from devices, cards and files: native templates and ISO records, decoded,
// re-encoded and matched against each other.
#include "IsoRecord.h"
#include "Matcher.h"
#include "MinutiaeSet.h"
#include "Template.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Sets {
    MinutiaeSet* set = nullptr;
    SingularPoints* points = nullptr;
    MatcherContext* matcher = nullptr;
    Sets() {
        CreateMinutiaeSet(&set, &points);
        CreateMatcher(&matcher);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sets s;
    if (size < 2)
        return 0;
    const bool iso = (data[0] & 1) != 0;
    const int newSize = kTemplateSizeMin + (data[0] >> 1) * 8; // 256 .. 1272: past the largest too
    // The template on a heap block of its own size, so that a read past it is caught.
    const std::vector<uint8_t> templ(data + 1, data + size);
    const int length = static_cast<int>(templ.size());

    uint8_t quality = 0;
    if (length >= kNativeHeaderLength) {
        CheckTemplateHeader(templ.data());
        if (DecodeTemplate(*s.set, &quality, templ.data(), length) &&
            (s.set->count < 1 || s.set->count > kTemplateMinutiaeMax))
            std::abort();
    }
    if (length >= 4)
        IsIsoRecord(templ.data());
    IsoRecordInfo info;
    if (ConvertFromIsoRecord(*s.set, &quality, templ.data(), length, &info) &&
        s.set->count > kTemplateMinutiaeMax)
        std::abort();

    std::vector<uint8_t> out(static_cast<size_t>(newSize));
    int outSize = -1;
    ReencodeTemplate(templ.data(), length, newSize, out.data(), &outSize, iso ? 1 : 0);
    if (outSize < 0 || outSize > newSize)
        std::abort();

    // The template against itself and against its re-encoding.
    const int isoValue = iso ? 1 : 0;
    SetMatcherParameter(s.matcher, kMatcherIsoTemplates, &isoValue);
    int match = 0;
    VerifyTemplates(s.matcher, templ.data(), length, templ.data(), length, &match);
    if (outSize > 0)
        VerifyTemplates(s.matcher, templ.data(), length, out.data(), outSize, &match);
    return 0;
}
