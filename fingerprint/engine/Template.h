// The native template: a fixed-size buffer (256..1024 bytes, 384 by default) holding an 8-byte header,
// the minutiae in a 5-byte or 4-byte form and the block map as bytes or nibbles; the rest is zero.
#pragma once

#include "MinutiaeSet.h"

#include <concepts>
#include <cstdint>

inline constexpr int kNativeHeaderLength = 8;
inline constexpr int kTemplateSizeMin = 256;
inline constexpr int kTemplateSizeMax = 1024;
inline constexpr int kTemplateSizeDefault = 384;
// The most minutiae a template may carry into the matcher's workspace.
inline constexpr int kTemplateMinutiaeMax = 200;
// Sensor code written by every scanner of this program: 9 x 8 + 2.
inline constexpr uint8_t kTemplateSensorCode = 9;
inline constexpr uint8_t kTemplateSensorSubCode = 2;

// The fields of the extraction parameters that the template codec reads and writes.
struct TemplateCodecParams {
    uint32_t cropX = 0; // offset of the template's image inside the captured image, template pixels
    uint32_t cropY = 0;
    uint8_t sensorCode = 0;
    uint8_t sensorSubCode = 0;
    uint8_t headerSetting[2] = {kTemplateHeaderSetting[0], kTemplateHeaderSetting[1]};
    uint8_t bytesPerMinutia = 4; // 4 or 5, chosen by NativeTemplateSize and FitToTemplateSize
    uint8_t packedMap = 1;       // 1: block map 4 bits per block
};

// Codec parameters of this program's scanners (sensor code 9, sub-code 2, the installation's setting).
TemplateCodecParams ScannerTemplateParams();

// Bytes needed by the set's native encoding for the limit; chooses bytesPerMinutia and packedMap.
uint16_t NativeTemplateSize(TemplateCodecParams& params, const MinutiaeSet& set, int sizeLimit);
// Writes the set as a native template into out[0..templateSize) (zeroed first), fitting the set first
// when it does not fit (the set may change). A set with count 0 gives an all-zero buffer.
void EncodeTemplate(TemplateCodecParams& params, MinutiaeSet& set, uint8_t quality, uint8_t* out,
                    int templateSize);
// Reads a native template of `size` bytes into the set. Returns false, leaving the set empty, when the
// header is not a native template this engine can read (bytes per minutia other than 4 or 5, a header
// shorter than 8 bytes, a count outside 1..200, a map size outside 1..40) or when the encoded length
// exceeds `size`. `quality` (may be null) receives header byte 4.
bool DecodeTemplate(MinutiaeSet& set, uint8_t* quality, const uint8_t* templ, int size);
// Bytes used by a native template, computed from its header.
int TemplateLength(const uint8_t* templ);
// Crops the block map to its used rectangle and drops border strips with their minutiae until the
// native encoding fits the limit; shifts the coordinates and adds the offset to cropX and cropY.
// Returns false when the block map has no usable block: the set is then emptied (count and map 0).
bool FitToTemplateSize(TemplateCodecParams& params, MinutiaeSet& set, SingularPoints* points, int sizeLimit);
// 1 when byte 1 is 1..200 and the low 6 bits of bytes 2 and 3 are each 1..40, else 0.
int CheckTemplateHeader(const uint8_t* templ);

// Decodes a native template (isIso 0) or an ISO record (isIso 1) of `size` bytes and encodes it again for
// newSize bytes into out (which holds at least newSize bytes); writes the size of the result. A source
// that cannot be read leaves out[0..newSize) zero and the size 0.
void ReencodeTemplate(const uint8_t* templ, int size, int newSize, uint8_t* out, int* outSize, int isIso);

// The extraction parameters carry the codec fields under the same names; these forms let the
// extraction engine hand its own parameter block to the codec. The header setting may be held as two
// bytes or as one 16-bit value (byte 6 its low byte, byte 7 its high byte).
template <class Params>
concept HasTemplateCodecFields = requires(Params p) {
    p.cropX;
    p.cropY;
    p.sensorCode;
    p.sensorSubCode;
    p.headerSetting;
    p.bytesPerMinutia;
    p.packedMap;
}
&&!std::same_as<Params, TemplateCodecParams>;

template <HasTemplateCodecFields Params> TemplateCodecParams TemplateCodecFieldsOf(const Params& p) {
    TemplateCodecParams c;
    c.cropX = static_cast<uint32_t>(p.cropX);
    c.cropY = static_cast<uint32_t>(p.cropY);
    c.sensorCode = static_cast<uint8_t>(p.sensorCode);
    c.sensorSubCode = static_cast<uint8_t>(p.sensorSubCode);
    if constexpr (requires { p.headerSetting[1]; }) {
        c.headerSetting[0] = static_cast<uint8_t>(p.headerSetting[0]);
        c.headerSetting[1] = static_cast<uint8_t>(p.headerSetting[1]);
    } else {
        c.headerSetting[0] = static_cast<uint8_t>(p.headerSetting & 0xff);
        c.headerSetting[1] = static_cast<uint8_t>((p.headerSetting >> 8) & 0xff);
    }
    c.bytesPerMinutia = static_cast<uint8_t>(p.bytesPerMinutia);
    c.packedMap = static_cast<uint8_t>(p.packedMap);
    return c;
}

template <HasTemplateCodecFields Params>
void StoreTemplateCodecFields(Params& p, const TemplateCodecParams& c) {
    p.cropX = c.cropX;
    p.cropY = c.cropY;
    p.bytesPerMinutia = c.bytesPerMinutia;
    p.packedMap = c.packedMap;
}

template <HasTemplateCodecFields Params>
uint16_t NativeTemplateSize(Params& params, const MinutiaeSet& set, int sizeLimit) {
    TemplateCodecParams c = TemplateCodecFieldsOf(params);
    uint16_t need = NativeTemplateSize(c, set, sizeLimit);
    StoreTemplateCodecFields(params, c);
    return need;
}

template <HasTemplateCodecFields Params>
void EncodeTemplate(Params& params, MinutiaeSet& set, uint8_t quality, uint8_t* out, int templateSize) {
    TemplateCodecParams c = TemplateCodecFieldsOf(params);
    EncodeTemplate(c, set, quality, out, templateSize);
    StoreTemplateCodecFields(params, c);
}

template <HasTemplateCodecFields Params>
bool FitToTemplateSize(Params& params, MinutiaeSet& set, SingularPoints* points, int sizeLimit) {
    TemplateCodecParams c = TemplateCodecFieldsOf(params);
    bool ok = FitToTemplateSize(c, set, points, sizeLimit);
    StoreTemplateCodecFields(params, c);
    return ok;
}

// Pointer forms, as the extraction engine calls them.
template <HasTemplateCodecFields Params>
bool FitToTemplateSize(Params* params, MinutiaeSet* set, SingularPoints* points, int sizeLimit) {
    return params != nullptr && set != nullptr && FitToTemplateSize(*params, *set, points, sizeLimit);
}

template <HasTemplateCodecFields Params>
void EncodeTemplate(Params* params, MinutiaeSet* set, uint8_t quality, uint8_t* out, int templateSize) {
    if (params != nullptr && set != nullptr) {
        EncodeTemplate(*params, *set, quality, out, templateSize);
    }
}
