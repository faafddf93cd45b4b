/*
 * Stores the notice text and copies the caller's picture, sound and language files into a virtual
 * terminal's folder. An index selects a fixed relative path, and an index out of range yields no
 * path, which CopyResource rejects before it touches any file. The copy is put in place first and
 * the marker, for kinds that have one, is created afterwards, so a failed copy announces nothing.
 * Deletions end with a marker in the same way.
 */
#include "vt/VtResources.h"

#include "portavia_sdk.h"
#include "vt/VtFileStore.h"
#include "vt/VtTableFiles.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vt {
namespace {

constexpr const char* kNoticeFile = "db\\notice.db";
constexpr const char* kVeverFolder = "default\\Vever";
constexpr const char* kBackgroundMarker = "default\\Vever\\bg_changed";
constexpr const char* kSlidesMarker = "default\\Vever\\slide_deleted";
constexpr const char* kSoundMarker = "default\\Vever\\sound_changed";

constexpr const char* kBackgrounds[] = {"default\\Vever\\LogoBG.png", "default\\Vever\\GreenBG.png"};
constexpr const char* kLanguages[] = {"default\\english.rc", "default\\korean.rc", "default\\custom.rc"};
// The terminal's names; 6 to 14 are written with forward slashes and reach the same folder.
constexpr const char* kSounds[] = {
    "default\\Vever\\Start3.wav",   "default\\Vever\\Click.wav",    "default\\Vever\\Success.wav",
    "default\\Vever\\Question.wav", "default\\Vever\\Error.wav",    "default\\Vever\\Scan.wav",
    "default/Vever/FingerOnly.wav", "default/Vever/PinOnly.wav",    "default/Vever/CardOnly.wav",
    "default/Vever/FingerPin.wav",  "default/Vever/FingerCard.wav", "default/Vever/TnaF1.wav",
    "default/Vever/TnaF2.wav",      "default/Vever/TnaF3.wav",      "default/Vever/TnaF4.wav"};
constexpr int kSlides = 32;
// As much as one transfer to a terminal can announce.
constexpr size_t kLargestSource = 0xFFFFFFFFu;

// N is taken from the array, so the valid range follows the table when entries are added. For the
// 15 sounds, index 14 gives TnaF4.wav and 15 gives nullptr.
template <size_t N> const char* Entry(const char* const (&table)[N], int index) {
    return index >= 0 && static_cast<size_t>(index) < N ? table[index] : nullptr;
}

// Copies the caller's file to its place and, when the kind has one, creates the marker.
int CopyResource(const std::string& vtFolder, const char* relative, const char* path, const char* marker) {
    if (relative == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    std::vector<uint8_t> bytes;
    // The whole source is read into memory before the destination is replaced, so an unreadable
    // source leaves the stored resource as it was.
    if (path == nullptr || ReadSourceFile(path, kLargestSource, &bytes) != 0)
        return TQ_ERR_FILE_IO;
    if (int rc = ReplaceVtFile(VtJoinPath(vtFolder, relative), bytes, false); rc != TQ_OK)
        return rc;
    // When this fails the new file is already in place; the error then means only that the marker
    // is missing.
    return marker == nullptr ? TQ_OK : TouchMarkerFile(VtJoinPath(vtFolder, marker));
}

} // namespace

const char* BackgroundFile(int index) {
    return Entry(kBackgrounds, index);
}

const char* SoundFile(int index) {
    return Entry(kSounds, index);
}

const char* LanguageFile(int index) {
    return Entry(kLanguages, index);
}

// Index 0 gives BG01.png and 31 gives BG32.png. VtFileDeleteSlides finds slides by the leading
// "BG", so the two must change together.
std::string SlideFile(int index) {
    if (index < 0 || index >= kSlides)
        return {};
    char name[40];
    std::snprintf(name, sizeof name, "default\\Vever\\BG%02d.png", index + 1);
    return name;
}

int VtFileWriteNotice(const std::string& vtFolder, const char* text, size_t length) {
    if (text == nullptr || length > kVtNoticeMaxBytes)
        return TQ_ERR_OUT_OF_RANGE;
    // The length excludes the terminator: 1023 bytes of text are stored as 1024, and an empty text
    // as a single zero byte.
    std::vector<uint8_t> bytes(text, text + length);
    bytes.push_back(0);
    return ReplaceVtFile(VtJoinPath(vtFolder, kNoticeFile), bytes, true);
}

int VtFileWriteBackground(const std::string& vtFolder, int index, const char* path) {
    return CopyResource(vtFolder, BackgroundFile(index), path, kBackgroundMarker);
}

int VtFileWriteSlide(const std::string& vtFolder, int /*count*/, int index, const char* path) {
    const std::string slide = SlideFile(index);
    // The empty name becomes nullptr, the form in which CopyResource expects a bad index. The
    // named string keeps c_str() valid during the call.
    return CopyResource(vtFolder, slide.empty() ? nullptr : slide.c_str(), path, nullptr);
}

int VtFileWriteSound(const std::string& vtFolder, int index, const char* path) {
    return CopyResource(vtFolder, SoundFile(index), path, kSoundMarker);
}

int VtFileWriteLanguageFile(const std::string& vtFolder, int index, const char* path) {
    return CopyResource(vtFolder, LanguageFile(index), path, nullptr);
}

int VtFileDeleteSlides(const std::string& vtFolder) {
    // LogoBG.png and GreenBG.png lie in the same folder but do not begin with "BG", so the
    // backgrounds stay.
    DeleteFilesInFolder(VtJoinPath(vtFolder, kVeverFolder), "BG", true);
    return TouchMarkerFile(VtJoinPath(vtFolder, kSlidesMarker));
}

int VtFileDeleteSound(const std::string& vtFolder, int index) {
    const char* sound = SoundFile(index);
    if (sound == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    RemoveVtFile(VtJoinPath(vtFolder, sound)); // a missing file is no error; a link is removed itself
    return TouchMarkerFile(VtJoinPath(vtFolder, kSoundMarker));
}

} // namespace vt
