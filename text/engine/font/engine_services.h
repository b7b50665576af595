// text/engine/font/engine_services.h: the contract every font and layout
// engine function keeps: the client's memory record, the font-source record
// of table callbacks, the error word (first failure wins, nothing throws) and
// the saturating fixed-point arithmetic (16.16 and 2048ths). Owns none of the
// engine objects; the font records live in font_file.h, the device-font cache
// in device_fonts.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory callbacks; the record's own address is the first argument.
struct VQT_Memory_ {
  void* (*alloc)(VQT_Memory_* memory, std::size_t size) = nullptr;
  void* (*realloc)(VQT_Memory_* memory, void* pointer, std::size_t size) = nullptr;
  void (*free)(VQT_Memory_* memory, void* pointer) = nullptr;
};

// Engine error word: location << 16 | module << 8 | kind; 0 for none.
using VQT_Error = std::int32_t;

enum EngineErrorKind : std::int32_t {
  kEngineNoError = 0,
  kEngineOutOfMemory = 1,
  kEngineStackOverflow = 2,    // operand stack or fixed array index out of range
  kEngineBadArgument = 3,      // missing argument, object or table, or out of range
  kEngineUnsupported = 4,      // unsupported format, or no outline of the kind asked for
  kEngineReadPastEnd = 6,      // read past a table or the font data
  kEngineInvalidFont = 7,      // wrong version, no usable cmap, no outlines, bad CFF
  kEnginePathBuffer = 14,      // the client's path buffer could not be grown
  kEngineCharstring = 15,      // charstring or curve could not be processed
  kEngineNoPlatformFont = 16,  // the platform has no font of that name
  kEngineTransformRange = 17,  // a transform is out of range
};

// Module numbers of the reporting sites (only the kind has meaning to callers).
enum EngineModule : std::int32_t {
  kModuleServices = 1,
  kModuleTables = 2,
  kModuleFont = 3,
  kModuleCmap = 4,
  kModuleOutline = 5,
  kModuleDevice = 6,
};

[[nodiscard]] constexpr VQT_Error engineErrorCode(std::int32_t kind, std::int32_t module, std::int32_t location) {
  return static_cast<VQT_Error>((static_cast<std::uint32_t>(location) << 16) | (static_cast<std::uint32_t>(module) << 8) |
                                static_cast<std::uint32_t>(kind));
}
[[nodiscard]] constexpr std::int32_t engineErrorKind(VQT_Error code) { return code & 0xFF; }

// Stores code only when *err is still 0: the first failure of an operation wins.
void engineSetError(VQT_Error* err, VQT_Error code);
inline void engineFail(VQT_Error* err, std::int32_t kind, std::int32_t module, std::int32_t location) {
  engineSetError(err, engineErrorCode(kind, module, location));
}

struct VQT_FCM_TableReader_;
struct VQT_FCM_FontSource_;

// Font source: the client's table-reading callbacks for one font. The index
// argument selects a font of a collection (0 everywhere in this system).
struct VQT_FCM_FontSource_ {
  std::int32_t kind = 0;  // 0 font data in memory, 1 platform font
  void* reserved0[2] = {nullptr, nullptr};
  const std::uint8_t* (*getTableData)(VQT_Error* err, VQT_FCM_FontSource_* source, std::int32_t index,
                                      std::uint32_t tag, std::int32_t* length) = nullptr;
  void* reserved1[2] = {nullptr, nullptr};
  std::int32_t (*hasTable)(VQT_Error* err, VQT_FCM_FontSource_* source, std::int32_t index, std::uint32_t tag) = nullptr;
  std::int32_t (*tableLength)(VQT_Error* err, VQT_FCM_FontSource_* source, std::int32_t index,
                              std::uint32_t tag) = nullptr;
  VQT_FCM_TableReader_* (*openTable)(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_FontSource_* source,
                                     std::int32_t index, std::uint32_t tag) = nullptr;
  void (*purge)(VQT_FCM_FontSource_* source) = nullptr;
  void (*release)(VQT_FCM_FontSource_* source) = nullptr;
  VQT_Memory_* memory = nullptr;
};

[[nodiscard]] constexpr std::uint32_t fontTag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Allocation through the record, zero-filled; records kind 1 on failure.
[[nodiscard]] void* engineAllocZeroed(VQT_Memory_* memory, VQT_Error* err, std::size_t size, std::int32_t module);

// Fixed point, 64-bit intermediates, saturating to 0x7FFFFFFF / 0x80000000.
[[nodiscard]] std::int32_t fixMul(std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t fixDiv(std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t fixMul11(std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t fixDiv11(std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t fixMulDiv(std::int32_t a, std::int32_t b, std::int32_t c);
// k in 2048ths of the em as font units of a u-unit em, rounded to nearest.
[[nodiscard]] std::int32_t emFractionToUnits(std::int32_t unitsPerEm, std::int32_t k);
