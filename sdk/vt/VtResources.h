// The notice and the picture, sound and language files of a virtual terminal.
//
// db/notice.db (encrypted): the notice text, at most 1023 bytes, and one zero byte.
// Resources are plain copies of the caller's files under default/ (see the tables in
// VtResources.cpp); after a background, a sound, or the deletion of the slides the terminal is
// told by an empty marker file in default/Vever (bg_changed, sound_changed, slide_deleted).
#pragma once

#include <cstddef>
#include <string>

namespace vt {

constexpr size_t kVtNoticeMaxBytes = 1023;

// -307 for a null text or one longer than 1023 bytes (nothing is written then); -260 when the
// new file cannot be created; -304 when it cannot be written.
int VtFileWriteNotice(const std::string& vtFolder, const char* text, size_t length);

// Index out of range: -307. Source missing or unreadable: -304. Destination cannot be created
// (its folder is missing): -260. Short write or marker not created: -304.
int VtFileWriteBackground(const std::string& vtFolder, int index, const char* path);       // 0..1
int VtFileWriteSlide(const std::string& vtFolder, int count, int index, const char* path); // 0..31
int VtFileWriteSound(const std::string& vtFolder, int index, const char* path);            // 0..14
int VtFileWriteLanguageFile(const std::string& vtFolder, int index, const char* path);     // 0..2
// Removes every plain file of default/Vever whose name begins with "BG", then marks the change.
int VtFileDeleteSlides(const std::string& vtFolder);
// Removes the sound's file (a missing one is no error), then marks the change.
int VtFileDeleteSound(const std::string& vtFolder, int index);

// The file a resource is stored in, relative to the VT folder; nullptr for an index out of range.
const char* BackgroundFile(int index);
const char* SoundFile(int index);
const char* LanguageFile(int index);
// "default\Vever\BG" + the slide number (index + 1) in two digits + ".png"; empty out of range.
std::string SlideFile(int index);

} // namespace vt
