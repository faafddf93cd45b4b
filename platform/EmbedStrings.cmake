# Writes OUTPUT, a C++ source holding the bytes of every file of INPUTS (a list), each file preceded by
# a marker line '#@file <name>' and followed by a line feed, behind the function PortaviaEmbeddedStrings(). Run with cmake -P.
set(hex "")
set(total 0)
foreach(f IN LISTS INPUTS)
  # A marker line naming the file, so that problems can say where they are.
  get_filename_component(name ${f} NAME)
  set(marker "#@file ${name}\n")
  string(HEX "${marker}" marker_hex)
  string(LENGTH "${marker}" marker_size)
  file(READ ${f} content HEX)
  string(APPEND hex "${marker_hex}${content}0a")
  file(SIZE ${f} size)
  math(EXPR total "${total} + ${marker_size} + ${size} + 1")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp "// Generated from resources/strings/*.tsv; do not edit.\n#include <cstddef>\n\nnamespace {\nconst char kData[] = {\n${bytes}'\\0'};\n}\n\nconst char* PortaviaEmbeddedStrings(std::size_t* size) {\n    *size = ${total};\n    return kData;\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
