// Reading of the SDK's private settings files (key configuration, server credentials): a file
// must be a regular file owned by the user running the program and readable by nobody else, and
// holds "name = value" lines in which '#' starts a comment.
#ifndef PORTAVIA_SDK_PRIVATE_FILE_H
#define PORTAVIA_SDK_PRIVATE_FILE_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

enum class PrivateFileStatus {
    Loaded,     // read whole
    Missing,    // does not exist or cannot be read
    NotPrivate, // a link, not a regular file of this user (a FIFO or a device is refused without
                // waiting for it), readable by others, larger than allowed,
                // or grew while being read
};

// Reads a private file of at most maxBytes whole into out. On any status other than Loaded, out
// is left unchanged; what was read is wiped before it is let go.
PrivateFileStatus ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& out);

// Drops spaces, tabs and carriage returns at both ends.
std::string_view TrimSettingText(std::string_view s);

// Goes through the "name = value" lines of text (blank and comment lines skipped, name and value
// trimmed) and hands each to onLine. False when a line has no '=' or onLine returns false.
bool ForEachSettingLine(std::string_view text,
                        const std::function<bool(std::string_view name, std::string_view value)>& onLine);

#endif
