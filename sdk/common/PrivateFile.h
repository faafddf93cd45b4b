// Files that a caller names, opened so that nothing in a file's place can make the SDK wait for
// ever, and the SDK's private settings files (key configuration, server credentials).
//
// A caller's file (a firmware image, a picture, a sound, a challenge code, a configuration or user
// database file, a key file, a file of a USB-memory stick) is opened without waiting (O_NONBLOCK):
// a FIFO or a device in its place is refused at once rather than blocking the caller until a
// writer or reader comes, and only a regular file is kept. A write never opens anything else than
// a regular file either, and creates a missing one as fopen does.
//
// A private settings file must in addition be owned by the user running the program and readable
// by nobody else, and holds "name = value" lines in which '#' starts a comment.
#ifndef PORTAVIA_SDK_PRIVATE_FILE_H
#define PORTAVIA_SDK_PRIVATE_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Opens path for reading (a name relative to the folder dirFd, or AT_FDCWD) without waiting and
// keeps the descriptor only when it is a regular file (st gets its status); it then reads as any
// descriptor does. followLinks false refuses a link as the last component (O_NOFOLLOW). -1 with
// errno otherwise: EINVAL for something that is not a regular file (FIFO, device, socket,
// folder), ELOOP for a refused link, the open's own errno else.
int OpenRegularFileForReading(int dirFd, const char* path, bool followLinks, struct stat* st);
// Opens path for writing: an existing regular file (emptied when truncate), or a new one created
// with mode less the umask. Anything else in its place is refused without waiting and left as it
// is. -1 with errno as above.
int OpenRegularFileForWriting(const char* path, bool truncate, mode_t mode = 0666);
// The same as a stdio stream: mode "rb" reads (links followed), "wb" writes (truncated or created).
// Null with errno for anything else, or when the file cannot be opened so.
std::FILE* OpenRegularFileStream(const char* path, const char* mode);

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
