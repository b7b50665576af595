// api/files/file_helpers.h: small whole-file operations on top of a
// CoreFileManager and its handles: reading a file into one buffer, reading a
// text file by its byte-order mark, reading an exact number of bytes,
// appending or rewriting a file in one call, following a path to its
// canonical form, the logs directory and its files, clamping 64-bit sizes,
// and the process-wide manager. Nothing here throws; buffers come from
// Vxgc::systemAlloc (allowed to fail) and the caller frees them with
// Vxgc::systemFree.
#pragma once
#include <cstdint>

#include "player/core/sprax_file_string.h"

class CoreFileManager;

// Sizes above 32 bits give 0xFFFFFFFF, negative ones (high word negative) 0;
// true when the value had to be clamped.
bool clampFileSize(std::uint64_t value, std::uint32_t& out);
// The same for the signed range: 0x7FFFFFFF above, 0 below.
bool clampFileSizeToInt(std::uint64_t value, std::int32_t& out);

// The whole file followed by two zero bytes, with its length (without the
// zeros) in length; null when it cannot be opened or read whole, or is
// 4 GiB - 2 bytes or larger.
[[nodiscard]] std::uint8_t* readWholeFile(CoreFileManager& manager, SpraxFileString& path, std::uint32_t& length);
// The file as zero-terminated UTF-8 text: after a UTF-8 mark the rest as it
// is, after a UTF-16 mark the rest decoded from that order, otherwise the
// bytes read in the platform's 8-bit encoding. Length is the text's byte
// length; null on failure.
[[nodiscard]] char* readTextFile(CoreFileManager& manager, SpraxFileString& path, std::uint32_t& length);
// Exactly length bytes from the start of the file into buffer.
bool readFileExactly(CoreFileManager& manager, SpraxFileString& path, void* buffer, std::uint32_t length);
// One append of the data, after emptying the file when truncate is 1.
bool appendToFile(CoreFileManager& manager, SpraxFileString& path, const void* data, std::uint32_t length,
                  std::int32_t truncate);
// Empties the file, writes the data and commits it (synced and closed):
// true only when all of that succeeded, so the file is whole on disk before
// a caller renames it over another.
bool writeFileToStorage(CoreFileManager& manager, SpraxFileString& path, const void* data, std::uint32_t length);
// Repeats the manager's canonical-path step until the path stops changing,
// at most 30 times; the path changes only when a fixed point was reached.
bool resolveCanonicalPath(CoreFileManager& manager, SpraxFileString& path);
// The documents directory's "Logs" directory, created when missing.
bool getLogsDirectory(CoreFileManager& manager, SpraxFileString& path);
// Appends text to a file of the logs directory (truncate 1 empties it first);
// an empty text writes nothing and answers false unless truncate is 1.
bool appendToLogFile(CoreFileManager& manager, const char* fileName, const char* text, std::int32_t truncate);

// The process-wide manager, made on first use (a ZRFileManager) by the code
// that needs one with no player at hand; releaseGlobalFileManager deletes it.
[[nodiscard]] CoreFileManager* globalFileManager();
void releaseGlobalFileManager();
