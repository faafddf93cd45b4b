// Wiegand formats from outside: the compact byte form (module data blocks, card profiles), the
// 200-byte image of Wiegand files, and the module's data block decoder.
#include "core/wiegand/WiegandFormatData.h"
#include "module/ModuleWiegand.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int kind = data[0] % 4;
    const uint8_t* form = data + 1;
    const size_t formSize = size - 1;

    // Byte form: a format that builds encodes back to a form that builds the same image.
    CWiegandFormatData model(CWiegandFormatData::kCustom);
    if (model.Build(kind, formSize ? form : nullptr, formSize)) {
        int encodedKind = 0;
        CWiegandFormatData::ByteForm out{};
        const size_t n = model.Encode(encodedKind, out);
        CWiegandFormatData again(CWiegandFormatData::kCustom);
        if (n > out.size() || !again.Build(encodedKind, n ? out.data() : nullptr, n) ||
            again.GetImage() != model.GetImage())
            std::abort();
        const CWiegandFormatData::Cells* cells = model.EncodeID(0x12345678u, false);
        if (cells != nullptr)
            model.ExtractID(*cells);
        uint32_t high = 0, low = 0;
        model.PackBits(high, low);
        model.UnpackBits(high, low);
    }

    // File image: the first 200 bytes as a stored format.
    if (formSize >= CWiegandFormatData::kImageSize) {
        std::FILE* file = fmemopen(const_cast<uint8_t*>(form), formSize, "rb");
        if (file != nullptr) {
            CWiegandFormatData stored(CWiegandFormatData::kStandard26);
            size_t counter = 0;
            if (stored.ReadFromFile(file, counter)) {
                const CWiegandFormatData::Cells* cells = stored.EncodeID(7, true);
                if (cells != nullptr)
                    stored.ExtractID(*cells);
                int encodedKind = 0;
                CWiegandFormatData::ByteForm out{};
                stored.Encode(encodedKind, out);
            }
            std::fclose(file);
        }
    }

    // The module's block decoder.
    MQWiegandHeader header{};
    MQWiegandFields fields{};
    mq::DecodeWiegandBlock(kind, formSize ? form : nullptr, formSize, &header, &fields);
    return 0;
}
