// The string-table files, embedded at build time (see resources/strings/README.md).
#pragma once

#include <cstddef>

// The bytes of every resources/strings/*.tsv file, in file-name order, each preceded by a marker line
// "#@file <name>" and followed by a line feed.
const char* PortaviaEmbeddedStrings(std::size_t* size);
