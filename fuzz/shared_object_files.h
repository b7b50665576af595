// fuzz/shared_object_files.h: what the shared-object file targets check on
// disk after a load: a file's bytes, and whether an image whose read stopped
// is still there.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "api/files/sharedobjects/shared_object.h"

// The bytes of the file; exists tells whether it could be opened.
inline std::string fileContents(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the file holds exactly these bytes.
inline bool fileHolds(const std::string& path, const std::string& image) {
  bool exists = false;
  return fileContents(path, exists) == image && exists;
}

// Whether the image is on disk byte for byte at path, or set aside beside
// it (the name a save gives a file read only in part).
inline bool imageKept(const std::string& path, const std::string& image) {
  return fileHolds(path, image) || fileHolds(path + SharedObject::kUnreadSuffix, image);
}
