// File steps shared by the virtual terminal's log, access tables, notice and resource files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// folder + relative, where relative may use "\" or "/" between its names.
std::string TableFilePath(const std::string& vtFolder, const char* relative);

// Reads and deciphers an encrypted file whole (at most maxBytes of it). 0, or -260 when it
// cannot be opened or read, or is larger than maxBytes.
int ReadEncryptedTableFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& plain);

// Replaces path with the bytes, enciphered in memory (encrypted true) or as they are. The bytes go
// to a new file beside it, which is synced and renamed over the old one, so that an interrupted
// write leaves the old file whole. 0; -260 when the new file cannot be created (e.g. its folder
// is missing); -304 when writing, syncing or renaming fails.
int ReplaceTableFile(const std::string& path, const std::vector<uint8_t>& bytes, bool encrypted);

// Creates path empty, or truncates it. 0 or -304.
int TouchMarkerFile(const std::string& path);

} // namespace vt
