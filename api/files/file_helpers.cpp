// api/files/file_helpers.cpp: whole-file operations over a CoreFileManager.
#include "api/files/file_helpers.h"

#include <cstring>
#include <memory>

#include "api/files/core_file_manager.h"
#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"
#include "player/core/text_encoding.h"

namespace {

// Offers whole-file reads and writes on top of a manager's handles, with failure told by a null or
// false answer. The readers own their handle through ReadHandle, so an early return closes it,
// while the two writers delete theirs by hand after the last call on it. readTextFile builds on
// readWholeFile and relies on the two zero bytes that one adds. The log functions build on
// appendToFile.
struct ReadHandleDeleter {
  void operator()(ISpraxFileReadOnly* handle) const { delete handle; }
};
using ReadHandle = std::unique_ptr<ISpraxFileReadOnly, ReadHandleDeleter>;

// Largest size readWholeFile takes: the buffer's two zero bytes must still
// fit a 32-bit length.
constexpr std::uint64_t kLargestWholeFile = 0xFFFFFFFFull - 2;

// Owned here: globalFileManager fills it on demand and releaseGlobalFileManager empties it.
CoreFileManager* g_globalManager = nullptr;

}  // namespace

// The sign test has to come first. A value with its top bit set is also above 0xFFFFFFFF, and
// would otherwise give the maximum instead of 0. For example, 0x100000000 gives 0xFFFFFFFF and
// true, while 0xFFFFFFFF itself passes unchanged with false.
bool clampFileSize(std::uint64_t value, std::uint32_t& out) {
  if (static_cast<std::int64_t>(value) < 0) {
    out = 0;
    return true;
  }
  if (value > 0xFFFFFFFFull) {
    out = 0xFFFFFFFFu;
    return true;
  }
  out = static_cast<std::uint32_t>(value);
  return false;
}

bool clampFileSizeToInt(std::uint64_t value, std::int32_t& out) {
  if (static_cast<std::int64_t>(value) < 0) {
    out = 0;
    return true;
  }
  if (value > 0x7FFFFFFFull) {
    out = 0x7FFFFFFF;
    return true;
  }
  out = static_cast<std::int32_t>(value);
  return false;
}

std::uint8_t* readWholeFile(CoreFileManager& manager, SpraxFileString& path, std::uint32_t& length) {
  length = 0;
  ReadHandle handle(manager.openForRead(path));
  if (!handle) return nullptr;
  std::uint64_t size = 0;
  // The limit is 0xFFFFFFFD and is itself refused, so the largest size let through is 0xFFFFFFFC.
  // Adding 2 for the zeros then gives 0xFFFFFFFE, which does not wrap in 32 bits.
  if (!handle->getSize(size) || size >= kLargestWholeFile) return nullptr;
  const auto size32 = static_cast<std::uint32_t>(size);
  auto* buffer = static_cast<std::uint8_t*>(Vxgc::systemAlloc(size32 + 2u, Vxgc::kCanFail));
  if (buffer == nullptr) return nullptr;
  std::uint32_t count = 0;
  // An empty file skips the read and still gives a buffer, holding just the two zeros, so null
  // keeps its meaning of failure. A short read counts as failure.
  if (size32 != 0 && (!handle->read(buffer, size32, count) || count < size32)) {
    Vxgc::systemFree(buffer);
    return nullptr;
  }
  buffer[size32] = 0;
  buffer[size32 + 1] = 0;
  length = size32;
  return buffer;
}

char* readTextFile(CoreFileManager& manager, SpraxFileString& path, std::uint32_t& length) {
  length = 0;
  std::uint32_t byteCount = 0;
  std::uint8_t* bytes = readWholeFile(manager, path, byteCount);
  if (bytes == nullptr) return nullptr;
  char* text = nullptr;
  if (byteCount >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    text = static_cast<char*>(Vxgc::systemAlloc(byteCount - 3 + 1, Vxgc::kCanFail));
    if (text != nullptr) {
      std::memcpy(text, bytes + 3, byteCount - 3);
      text[byteCount - 3] = 0;
    }
  } else if (byteCount >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    // The units after the mark, in this machine's order, ending in a zero
    // unit (an odd last byte is dropped).
    const bool littleEndian = bytes[0] == 0xFF;
    const std::uint32_t unitCount = (byteCount - 2) / 2;
    auto* units = static_cast<char16_t*>(Vxgc::systemAlloc((unitCount + 1) * sizeof(char16_t), Vxgc::kCanFail));
    if (units != nullptr) {
      for (std::uint32_t i = 0; i < unitCount; ++i) {
        const std::uint8_t* p = bytes + 2 + 2 * i;
        // Built byte by byte, so the result does not depend on the machine's order: the bytes 41
        // 00 after FF FE and 00 41 after FE FF both give 0x0041.
        units[i] = littleEndian ? static_cast<char16_t>(p[0] | (p[1] << 8)) : static_cast<char16_t>((p[0] << 8) | p[1]);
      }
      units[unitCount] = 0;
      text = utf16ToUtf8(units, false);
      Vxgc::systemFree(units);
    }
  } else {
    // No length is passed, so the zeros added by readWholeFile are what marks the end of the
    // bytes.
    text = convertToUTF8(bytes, kSelectorSystemCodePage);
  }
  Vxgc::systemFree(bytes);
  // Measured on the converted text, so the length counts up to its first zero byte.
  if (text != nullptr) length = static_cast<std::uint32_t>(std::strlen(text));
  return text;
}

bool readFileExactly(CoreFileManager& manager, SpraxFileString& path, void* buffer, std::uint32_t length) {
  ReadHandle handle(manager.openForRead(path));
  if (!handle) return false;
  std::uint32_t count = 0;
  // Stands after the open on purpose: a request for no bytes still answers false when the file
  // cannot be opened.
  if (length == 0) return true;
  return handle->read(buffer, length, count) && count == length;
}

bool appendToFile(CoreFileManager& manager, SpraxFileString& path, const void* data, std::uint32_t length,
                  std::int32_t truncate) {
  ISpraxFileAppendOnly* handle = manager.openForAppend(path, truncate);
  if (handle == nullptr) return false;
  const bool written = handle->append(data, length);
  delete handle;
  return written;
}

bool writeFileToStorage(CoreFileManager& manager, SpraxFileString& path, const void* data, std::uint32_t length) {
  ISpraxFileAppendOnly* handle = manager.openForAppend(path, 1);
  if (handle == nullptr) return false;
  const bool written = handle->append(data, length);
  // Commit is called even after a failed append, and both answers are needed for true.
  const bool committed = handle->commit();
  delete handle;
  return written && committed;
}

bool resolveCanonicalPath(CoreFileManager& manager, SpraxFileString& path) {
  constexpr int kMaxSteps = 30;
  // Works on a copy, so the caller's path is untouched on failure. Stopping takes one step more
  // than the changes do: a path that changes twice is confirmed by the third step, and one still
  // changing at the thirtieth gives false.
  SpraxFileString working(path);
  for (int step = 0; step < kMaxSteps; ++step) {
    SpraxFileString before(working);
    if (!manager.getCanonicalPath(working)) return false;
    if (working.equals(before)) {
      path = working;
      return true;
    }
  }
  return false;
}

bool getLogsDirectory(CoreFileManager& manager, SpraxFileString& path) {
  if (!manager.getDocumentsDirectory(path)) return false;
  path.appendPath("Logs");
  return manager.createDirectory(path);
}

bool appendToLogFile(CoreFileManager& manager, const char* fileName, const char* text, std::int32_t truncate) {
  const std::size_t length = text == nullptr ? 0 : std::strlen(text);
  // With truncate 1 an empty text goes on, since opening the file is what empties it.
  if (length == 0 && truncate != 1) return false;
  SpraxFileString path;
  if (!getLogsDirectory(manager, path)) return false;
  path.appendPath(fileName);
  return appendToFile(manager, path, text == nullptr ? "" : text, static_cast<std::uint32_t>(length), truncate);
}

CoreFileManager* globalFileManager() {
  if (g_globalManager == nullptr) g_globalManager = new ZRFileManager();
  return g_globalManager;
}

void releaseGlobalFileManager() {
  // Pointers handed out earlier die here. A later globalFileManager call makes a new manager.
  delete g_globalManager;
  g_globalManager = nullptr;
}
