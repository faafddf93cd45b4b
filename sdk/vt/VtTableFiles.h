// Writing the virtual terminal's table, notice and resource files (vt/VtFileStore.h does the
// atomic replacement and the in-memory encryption).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// Replaces path with the bytes, enciphered with the built-in key (encrypted true) or as they are.
// 0; -260 when the file's folder is missing (the new file cannot be created); -304 when the
// write fails (the old file is then left whole).
int ReplaceVtFile(const std::string& path, const std::vector<uint8_t>& bytes, bool encrypted);

// Creates path empty, or empties it (by replacing it, so a link there is not followed). 0 or -304.
int TouchMarkerFile(const std::string& path);

} // namespace vt
