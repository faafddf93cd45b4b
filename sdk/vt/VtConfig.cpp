// Configuration image and system information of a virtual terminal.
#include "vt/VtStore.h"

#include <cstring>

namespace {

// Each entry is type, size, offset. Apart from the gap noted below, a block starts where the one
// before it ends, e.g. 172 + 320 = 492. The assertion checks only the last entry, so a changed
// size means moving the later offsets by hand.
constexpr VtConfigPlace kPlaces[] = {
    {64, 64, 12},      {32, 64, 76},    {48, 32, 140},   {49, 320, 172},  {16, 204, 492},   {17, 820, 696},
    {0, 276, 1516},    {1, 48, 1792},   {2, 276, 1840},  {3, 48, 2116},   {18, 32, 2212},   {19, 32, 2244},
    {4, 48, 2276},     {66, 300, 2324}, {15, 12, 2624},  {97, 832, 2636}, {98, 6528, 3468}, {96, 140, 9996},
    {99, 5596, 10136}, {50, 72, 15732}, {51, 72, 15804},
};
// (The 48 bytes at 2164 belong to no type.)
static_assert(15804 + 72 == kVtConfigImageSize);

// A 6528-byte write of these types stores its first 72 bytes.
constexpr uint32_t kWideWriteSize = 6528;

std::string ConfigPath(const VtTarget& t, int copy) {
    return VtPath(t, copy == 0 ? "db\\config0.db" : "db\\config1.db");
}

} // namespace

// Returns a pointer into the constant table, or nullptr for a type that has no place in the image.
const VtConfigPlace* FindConfigPlace(int type) {
    for (const VtConfigPlace& p : kPlaces) {
        if (p.type == type)
            return &p;
    }
    return nullptr;
}

// The block's capacity is not passed in, so it must hold the type's full size, up to 6528 bytes
// for type 98. On -1, block and size are left untouched.
int ExtractConfigBlock(const uint8_t* image, int type, uint8_t* block, uint32_t* size) {
    const VtConfigPlace* p = FindConfigPlace(type);
    if (p == nullptr)
        return -1;
    std::memcpy(block, image + p->offset, p->size);
    *size = p->size;
    return 0;
}

// A short block replaces only the start of its place: 20 bytes for type 48 change offsets 140 to
// 159 and leave 160 to 171 as they were.
int StoreConfigBlock(uint8_t* image, int type, const uint8_t* block, uint32_t size) {
    const VtConfigPlace* p = FindConfigPlace(type);
    if (p == nullptr || size > p->size)
        return -1;
    if (size > 0)
        std::memcpy(image + p->offset, block, size);
    return 0;
}

int ReadConfigImage(const VtTarget& t, DoubleFileRead* file) {
    // The current copy is chosen by its header; a short image or a wrong sum makes it unreadable.
    *file = ReadDoubleFile(ConfigPath(t, 0), ConfigPath(t, 1), kVtConfigMagic, kVtConfigHeaderSize,
                           kVtConfigImageSize + 4096);
    if (file->current < 0 || file->plain.size() < kVtConfigImageSize)
        return TQ_ERR_USBMEM_INVALID;
    const uint8_t* image = file->plain.data();
    // The sum at offset 8 covers only what follows the header, so header fields can change without
    // affecting it.
    if (VtLoad32(image + 8) != VtSum32(image + kVtConfigHeaderSize, kVtConfigImageSize - kVtConfigHeaderSize))
        return TQ_ERR_USBMEM_INVALID;
    return TQ_OK;
}

int VtFileReadConfig(const VtTarget& t, int type, uint32_t* size, uint8_t* block) {
    if (size == nullptr || block == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // System information lives in its own plain file, so it can be read even when both
    // configuration copies are unreadable. A file that is too short gives a different error from
    // one that cannot be read.
    if (type == kVtSysInfoType) {
        std::vector<uint8_t> info;
        if (ReadPlainFile(VtPath(t, "db\\sysinfo"), 1 << 16, &info) != 0)
            return TQ_ERR_USBMEM_INVALID;
        if (info.size() < kVtSysInfoSize)
            return TQ_ERR_FILE_IO;
        std::memcpy(block, info.data(), kVtSysInfoSize);
        *size = kVtSysInfoSize;
        return TQ_OK;
    }
    DoubleFileRead file;
    if (int rc = ReadConfigImage(t, &file); rc != TQ_OK)
        return rc;
    if (ExtractConfigBlock(file.plain.data(), type, block, size) != 0)
        return TQ_ERR_USBMEM_INVALID;
    return TQ_OK;
}

int VtFileWriteConfig(const VtTarget& t, int type, uint32_t size, const uint8_t* block) {
    if (block == nullptr && size != 0)
        return TQ_ERR_OUT_OF_RANGE;
    DoubleFileRead file;
    // The image is read before type and size are checked, so an unreadable image is reported ahead
    // of a bad argument.
    if (int rc = ReadConfigImage(t, &file); rc != TQ_OK)
        return rc;
    const VtConfigPlace* place = FindConfigPlace(type);
    if (place == nullptr)
        return TQ_ERR_USBMEM_INVALID;
    if (size > place->size) {
        if ((type == 50 || type == 51) && size == kWideWriteSize)
            size = place->size; // the program sends these blocks padded; 72 bytes are all it uses
        else
            return TQ_ERR_OUT_OF_RANGE;
    }
    // Works on a copy cut to the image size, because file is still needed unchanged for the write
    // below.
    std::vector<uint8_t> image(file.plain.begin(), file.plain.begin() + kVtConfigImageSize);
    StoreConfigBlock(image.data(), type, block, size);
    VtStore32(image.data(), kVtConfigMagic);
    // Must follow StoreConfigBlock, or the sum would describe the old block and ReadConfigImage
    // would refuse the copy.
    VtStore32(image.data() + 8,
              VtSum32(image.data() + kVtConfigHeaderSize, kVtConfigImageSize - kVtConfigHeaderSize));
    return WriteDoubleFileCopy(ConfigPath(t, 0), ConfigPath(t, 1), file, image.data(), image.size()) == TQ_OK
               ? TQ_OK
               : TQ_ERR_FILE_IO;
}
