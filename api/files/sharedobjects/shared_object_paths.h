// api/files/sharedobjects/shared_object_paths.h: the text rules that turn a
// shared object's name, local path and movie location into the relative path
// of its file and its lookup key: name checks and sanitising, path prefixes,
// escaping of non-ASCII bytes, splitting of long components, the hashed name
// of paths too long for the file system, the search for a hashed file by the
// long-name record it carries, and the per-device storage directory. All text
// is 8-bit (UTF-8) with "/" separators. Player thread only (the storage
// directory goes through the caller's file manager).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class CoreFileManager;

namespace sharedobjects {

// Byte comparisons with ASCII letters folded (names, keys and URIs of
// shared objects compare this way).
[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
[[nodiscard]] bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// File extensions by kind of object.
inline constexpr const char* kLocalExtension = ".sol";
inline constexpr const char* kRemoteExtension = ".sor";
inline constexpr const char* kSecureLocalExtension = ".ssl";
inline constexpr const char* kSecureRemoteExtension = ".ssr";
[[nodiscard]] const char* extensionFor(bool remote, bool secure);

// Paths longer than this many bytes take the hashed layout.
inline constexpr std::size_t kMaxPlainPathBytes = 255;
// Components longer than this are split.
inline constexpr std::size_t kMaxComponentBytes = 31;

// The text up to its first "?" appended to out.
void appendUrlWithoutQuery(std::string& out, std::string_view url);
// Appends part to path with one "/" between them: the separator is added
// unless path already ends with one, and one or two leading "/" of part are
// dropped.
void appendPathComponent(std::string& path, std::string_view part);
// A usable object name: not empty, no control byte, none of
// ~ & \ ; : " ' , < > ? # and space, no "//", and no "../" at the start or
// right after a "/".
[[nodiscard]] bool isValidObjectName(std::string_view name);
// The name without leading "/" and "./" runs; when what is left holds a "/",
// it gets a leading "#" (its directories form a directory of their own).
[[nodiscard]] std::string sanitizeName(std::string_view name);
// Whether a starts with b, ASCII case ignored, once both have a leading and a
// trailing "/"; false when either is empty.
[[nodiscard]] bool isPathPrefix(std::string_view a, std::string_view b);
// Each byte 0x80 and above becomes its high hex digit, "#", its low hex digit;
// applied only when the text has at least one byte below 0x80.
[[nodiscard]] std::string escapeNonAscii(std::string_view text);
// Components longer than 31 bytes are cut from their end: a last piece of 31
// bytes, earlier pieces of at most 30 bytes each followed by "#", joined by
// "/".
[[nodiscard]] std::string splitLongComponents(std::string_view text);
// "##" and two 32-bit rolling hashes of the ASCII-lower-cased bytes (rotations
// by 5 and 6), as 16 upper-case hex digits.
[[nodiscard]] std::string hashPathName(std::string_view text);
// The RTMP URI a connection URI stands for: from the last "rtmp[s|t]://" that
// follows a "?" of the previous match (or the first one), up to its "?"; the
// whole text when there is no match.
[[nodiscard]] std::string extractRtmpUri(std::string_view text);
// Whether a without its last two components equals b.
[[nodiscard]] bool isSameGrandparent(std::string_view a, std::string_view b);
// Whether the relative path climbs above its start through ".." components.
[[nodiscard]] bool climbsAboveStart(std::string_view relativePath);

// The value of the leading hex digits of a hashed file's name (0 when none);
// names shorter than 4 bytes or without the extension (ASCII case ignored)
// give 0.
[[nodiscard]] std::uint32_t hashedFileIndex(std::string_view fileName, std::string_view extension);
// Whether the bytes of a shared-object file carry a long-name chunk whose
// record equals the given one, ASCII case ignored (the chunks are walked from
// the start by their lengths; files under 10 bytes never match).
[[nodiscard]] bool fileCarriesLongName(const std::uint8_t* bytes, std::size_t length, std::string_view record);

// Searches directory for a plain file of the extension that carries the
// record (other names, such as temporary files, are passed over); on
// success stores its full path in found. Every file of the extension raises
// highestIndex to its index. False when the directory does not exist or
// nothing matches.
bool findHashedFile(CoreFileManager& files, const std::string& directory, std::string_view extension,
                    std::string_view record, std::string& found, std::uint32_t& highestIndex);

// The per-device storage directory: kind 0 the documents directory; kind 1
// documents + "/#SharedObjects/" + the first 8-character directory found
// there, or a new one named from 8 random characters of
// "ABCDEFGHJKLMNPQRSTUVWXYZ23456789". Empty on failure.
[[nodiscard]] std::string findStorageDirectory(CoreFileManager& files, int kind);

}  // namespace sharedobjects
