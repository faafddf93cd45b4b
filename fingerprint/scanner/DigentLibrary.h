// Loads a kind-0 scanner library: any shared library with the four C entry points below.
//   int DFP_Open(int index);                       device handle, or -1 when there is none
//   void DFP_Close(int handle);
//   int DFP_GetSerial(int handle, char* buffer);   writes the serial text (no size is given)
//   int DFP_CaptureImage(int handle, int brightness, unsigned char* image);  1 with 280 x 320 bytes
#pragma once

#include "ScannerTransport.h"

#include <memory>
#include <string>

// Why a library path is refused, or kLibraryUsable.
enum class LibraryPathCheck { kLibraryUsable, kNotAbsolute, kMissing, kNotRegularFile, kWritableByOthers };

// The library is loaded only from an absolute path whose file and folder nobody but the owner (or
// root) can write: whoever can replace it could run code in the program.
LibraryPathCheck CheckLibraryPath(const std::string& path);

// dlopen (RTLD_NOW | RTLD_LOCAL) of a checked path. Null when the path is empty, refused or does not
// load. Missing entry points are allowed; the operations that need them fail.
std::shared_ptr<DigentApi> LoadDigentLibrary(const std::string& path);
