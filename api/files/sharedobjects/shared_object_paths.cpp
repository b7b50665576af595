// api/files/sharedobjects/shared_object_paths.cpp: the path and name rules of
// shared-object files.
#include "api/files/sharedobjects/shared_object_paths.h"

#include <cstdlib>
#include <memory>

#include "api/files/core_file_manager.h"
#include "api/files/file_helpers.h"
#include "platform/host/platform_utilities.h"

namespace sharedobjects {
namespace {

// Turns names, URLs and paths into text that can serve as file names, and finds the entries on
// disk that text alone cannot settle. The text functions keep no state: they read bytes through a
// string_view and return a result or append to the caller's string. Comparisons and hashPathName
// fold case through lowerAscii, so two names that compare equal also hash equal. findHashedFile
// ties the extension test, the index and the chunk walk together to recognise a file by the record
// inside it, while findStorageDirectory reuses a suitably named directory before it creates a
// random one.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


constexpr char kHexDigits[] = "0123456789ABCDEF";

// Starts at the top four bits and always writes eight digits, so leading zeros stay: 0x1A becomes
// "0000001A". This gives hashPathName a fixed length.
void appendHex32(std::string& out, std::uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

// bits has to lie between 1 and 31, because with 0 the right shift would be by 32, which is
// undefined for a 32-bit value.
std::uint32_t rotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Length of "rtmp", "rtmps" or "rtmpt" followed by "://" at position i, or 0.
std::size_t rtmpSchemeAt(std::string_view text, std::size_t i) {
  // i must not be past the end of text, or compare throws. A remainder shorter than four bytes
  // simply compares unequal. The match is case-sensitive.
  if (text.compare(i, 4, "rtmp") != 0) return 0;
  std::size_t end = i + 4;
  if (end < text.size() && (text[end] == 's' || text[end] == 't')) {
    if (text.compare(end + 1, 3, "://") == 0) return end + 4 - i;
  }
  if (text.compare(end, 3, "://") == 0) return end + 3 - i;
  return 0;
}

// Both readers take big-endian values and check no bounds, so the caller must know that two or
// four bytes are there.
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t readU32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
  // as an int would run into the sign bit.
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// A name of at least 4 bytes that ends with the extension, ASCII case
// ignored.
bool hasExtension(std::string_view fileName, std::string_view extension) {
  // The size tests come first because the subtraction below would wrap for a name shorter than the
  // extension.
  return fileName.size() >= 4 && fileName.size() >= extension.size() &&
         equalsIgnoringAsciiCase(fileName.substr(fileName.size() - extension.size()), extension);
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal sizes make the shared index valid for both texts. Bytes from 0x80 up are not folded and
  // must match exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

const char* extensionFor(bool remote, bool secure) {
  if (remote) return secure ? kSecureRemoteExtension : kRemoteExtension;
  return secure ? kSecureLocalExtension : kLocalExtension;
}

void appendUrlWithoutQuery(std::string& out, std::string_view url) {
  // Without a "?" find gives npos, and substr then takes the whole text.
  const std::size_t query = url.find('?');
  out.append(url.substr(0, query));
}

void appendPathComponent(std::string& path, std::string_view part) {
  // An empty path gets the separator too, so adding "a" to "" gives "/a". An empty part leaves
  // path ending in "/".
  if (path.empty() || path.back() != '/') path.push_back('/');
  // The bound of two is part of the rule: "x" with "///a" gives "x//a", as the third "/" is kept.
  for (int i = 0; i < 2 && !part.empty() && part.front() == '/'; ++i) part.remove_prefix(1);
  path.append(part);
}

bool isValidObjectName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The cast keeps UTF-8 names usable. Where char is signed, bytes from 0x80 up would be
    // negative and fail the control-byte test below.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20) return false;
    switch (c) {
      case '~': case '&': case '\\': case ';': case ':': case '"': case '\'': case ',':
      case '<': case '>': case '?': case '#': case ' ':
        return false;
      default:
        break;
    }
    if (c == '/' && i + 1 < name.size() && name[i + 1] == '/') return false;
    // The dot must begin a component, so "a../b" passes while "a/../b" is refused.
    if (c == '.' && (i == 0 || name[i - 1] == '/') && name.compare(i, 3, "../") == 0) return false;
  }
  return true;
}

std::string sanitizeName(std::string_view name) {
  // The loop repeats because removing one prefix can uncover another: "/.//a/b" loses "/", then
  // "./", then "/", and the remaining "a/b" is returned as "#a/b". A name made of nothing but such
  // prefixes ends up empty.
  for (;;) {
    if (!name.empty() && name.front() == '/') {
      name.remove_prefix(1);
    } else if (name.size() >= 2 && name[0] == '.' && name[1] == '/') {
      name.remove_prefix(2);
    } else {
      break;
    }
  }
  if (name.find('/') == std::string_view::npos) return std::string(name);
  std::string result = "#";
  result.append(name);
  return result;
}

bool isPathPrefix(std::string_view a, std::string_view b) {
  // The empty case has to leave here, since front() in framed is undefined on empty text.
  if (a.empty() || b.empty()) return false;
  // Framing makes the comparison stop at component borders: "/foo/bar" starts with "/foo", but
  // "/foobar" does not, because "/foobar/" lacks the "/" after "foo". A lone "/" stays one
  // character and so is a prefix of every non-empty path.
  auto framed = [](std::string_view text) {
    std::string s;
    s.reserve(text.size() + 2);
    if (text.front() != '/') s.push_back('/');
    s.append(text);
    if (s.back() != '/') s.push_back('/');
    return s;
  };
  return startsWithIgnoringAsciiCase(framed(a), framed(b));
}

std::string escapeNonAscii(std::string_view text) {
  bool hasAscii = false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      hasAscii = true;
      break;
    }
  }
  // A "/" counts as ASCII, so text with a separator is always escaped, while a lone component of
  // only non-ASCII bytes comes back as it was. For example, "a" followed by the bytes C3 A9
  // becomes "aC#3A#9".
  if (!hasAscii) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(kHexDigits[b >> 4]);
      out.push_back('#');
      out.push_back(kHexDigits[b & 0xF]);
    }
  }
  return out;
}

std::string splitLongComponents(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 15);
  std::size_t start = 0;
  // Empty components are copied as they are, so leading, doubled and trailing "/" survive. The
  // loop ends at the break once the component that reaches the end of the text is written.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view component = text.substr(start, end - start);
    if (component.size() <= kMaxComponentBytes) {
      out.append(component);
    } else {
      // The last piece keeps 31 bytes; the pieces before it hold at most 30
      // bytes each, cut from the end, so the first piece holds what is left.
      const std::size_t head = component.size() - kMaxComponentBytes;
      // A component of 100 bytes has a head of 69, and 69 % 30 is 9, so the pieces are 9, 30, 30
      // and the final 31. With its "#" an earlier piece is at most 31 bytes and stays within the
      // limit. A remainder of 0 must become 30, or the first piece would be empty.
      const std::size_t firstLength = head % 30 == 0 ? 30 : head % 30;
      std::size_t at = 0;
      std::size_t pieceLength = firstLength;
      while (at < head) {
        out.append(component.substr(at, pieceLength));
        out.append("#/");
        at += pieceLength;
        pieceLength = 30;
      }
      out.append(component.substr(head));
    }
    if (end == text.size()) break;
    out.push_back('/');
    start = end + 1;
  }
  return out;
}

std::string hashPathName(std::string_view text) {
  std::uint32_t h1 = 0;
  std::uint32_t h2 = 0;
  for (const char c : text) {
    const std::uint32_t folded = static_cast<unsigned char>(lowerAscii(c));
    // The unsigned sums wrap modulo 2^32, and the rotation makes byte order count. For "ab", h1
    // goes from 97 to 98 + 97 * 32 = 3202 and h2 to 98 + 97 * 64 = 6306, giving
    // "##00000C82000018A2".
    h1 = folded + rotateLeft(h1, 5);
    h2 = folded + rotateLeft(h2, 6);
  }
  std::string out = "##";
  appendHex32(out, h1);
  appendHex32(out, h2);
  return out;
}

std::string extractRtmpUri(std::string_view text) {
  std::size_t match = std::string_view::npos;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t found = std::string_view::npos;
    std::size_t schemeLength = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
      schemeLength = rtmpSchemeAt(text, i);
      if (schemeLength != 0) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) break;
    match = found;
    const std::size_t query = text.find('?', found + schemeLength);
    if (query == std::string_view::npos) break;
    from = query + 1;
  }
  if (match == std::string_view::npos) return std::string(text);
  const std::size_t query = text.find('?', match);
  return std::string(text.substr(match, query == std::string_view::npos ? std::string_view::npos : query - match));
}

bool isSameGrandparent(std::string_view a, std::string_view b) {
  const std::size_t last = a.rfind('/');
  // The test for 0 keeps last - 1 from wrapping to npos, which would make the second rfind search
  // the whole text again.
  if (last == std::string_view::npos || last == 0) return false;
  const std::size_t second = a.rfind('/', last - 1);
  if (second == std::string_view::npos) return false;
  // For a = "/a/b/c" the cut leaves "/a". The comparison is exact, with no case folding.
  return a.substr(0, second) == b;
}

bool climbsAboveStart(std::string_view relativePath) {
  std::int64_t depth = 0;
  std::size_t start = 0;
  while (start <= relativePath.size()) {
    std::size_t end = relativePath.find('/', start);
    if (end == std::string_view::npos) end = relativePath.size();
    const std::string_view component = relativePath.substr(start, end - start);
    if (component == "..") {
      // The answer is given at the first dip below the start, so "../a" climbs even though it ends
      // level. "a/../.." goes 1, 0, -1 and climbs; "a/../b" goes 1, 0, 1 and does not.
      if (--depth < 0) return true;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    if (end == relativePath.size()) break;
    start = end + 1;
  }
  return false;
}

std::uint32_t hashedFileIndex(std::string_view fileName, std::string_view extension) {
  if (!hasExtension(fileName, extension)) return 0;
  std::uint32_t value = 0;
  for (const char c : fileName) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    // "0000001A.sol" gives 26, as the "." ends the digits. More than eight digits wrap, keeping
    // the low 32 bits.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

bool fileCarriesLongName(const std::uint8_t* bytes, std::size_t length, std::string_view record) {
  if (bytes == nullptr || length < 10) return false;
  std::size_t at = 0;
  while (at + 2 <= length) {
    const std::uint16_t word = readU16(bytes + at);
    at += 2;
    // The upper ten bits are the type and the lower six the length: 0x00C5 is type 3 with 5 bytes.
    // A length of 63 means that the real one follows in four bytes.
    const std::uint32_t type = word >> 6;
    std::uint64_t chunkLength = word & 0x3F;
    if (chunkLength == 63) {
      if (at + 4 > length) return false;
      chunkLength = readU32(bytes + at);
      at += 4;
    }
    // at never exceeds length here, so the subtraction cannot wrap, and a chunk that claims more
    // than is left ends the walk.
    if (chunkLength > length - at) return false;
    if (type == 3) {
      // The two length bytes must lie inside the chunk before they are read, and the subtraction
      // below relies on it too.
      if (chunkLength < 2) return false;
      const std::size_t textLength = readU16(bytes + at);
      if (textLength > chunkLength - 2) return false;
      // The first chunk of type 3 decides the answer, whether or not it matches.
      return equalsIgnoringAsciiCase(
          std::string_view(reinterpret_cast<const char*>(bytes + at + 2), textLength), record);
    }
    at += static_cast<std::size_t>(chunkLength);
  }
  return false;
}

bool findHashedFile(CoreFileManager& files, const std::string& directory, std::string_view extension,
                    std::string_view record, std::string& found, std::uint32_t& highestIndex) {
  SpraxFileString dir(directory.c_str());
  if (!files.exists(dir)) return false;
  FileIteratorEntry entry;
  IFileIterator* iterator = files.newIterator(dir, entry);
  if (iterator == nullptr) return false;
  bool matched = false;
  // The body runs before iteratorNext, so it relies on newIterator having filled entry with the
  // first item. A continue still goes through the loop condition and moves on.
  do {
    if (entry.m_isDirectory != 0) continue;
    const std::string_view name = entry.m_name.c_str();
    // Only a name with the extension is an object's file: a temporary file
    // (".sxx", left whole by a crash before its rename) or a file set aside
    // carries the same long-name record, and taking it would make the next
    // write replace it in place of the object's file.
    if (!hasExtension(name, extension)) continue;
    const std::uint32_t index = hashedFileIndex(name, extension);
    std::string path = directory;
    path.push_back('/');
    path.append(name);
    SpraxFileString filePath(path.c_str());
    std::uint32_t length = 0;
    // The buffer is released with std::free at the end of each round, also when a match breaks
    // out.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes(readWholeFile(files, filePath, length), &std::free);
    if (bytes && fileCarriesLongName(bytes.get(), length, record)) {
      found = std::move(path);
      matched = true;
      break;
    }
    // The index is only raised and never reset, so the caller sets its starting value. A match
    // leaves the loop earlier, so the maximum covers the whole directory only when nothing
    // matched.
    if (index > highestIndex) highestIndex = index;
  } while (files.iteratorNext(iterator, entry));
  files.deleteIterator(iterator);
  return matched;
}

std::string findStorageDirectory(CoreFileManager& files, int kind) {
  SpraxFileString documents;
  if (!files.getDocumentsDirectory(documents)) return {};
  std::string root = documents.getUTF8();
  if (kind == 0) return root;
  appendPathComponent(root, "#SharedObjects");
  SpraxFileString rootPath(root.c_str());
  if (!files.createDirectory(rootPath)) return {};
  FileIteratorEntry entry;
  if (IFileIterator* iterator = files.newIterator(rootPath, entry)) {
    std::string chosen;
    do {
      if (entry.m_isDirectory == 0) continue;
      // Eight UTF-16 units: count the UTF-8 lead bytes (four-byte sequences
      // are two units).
      std::size_t units = 0;
      // Eight ASCII letters count as 8, and so do four characters of four bytes each. Continuation
      // bytes (10xxxxxx) are skipped.
      for (const char c : std::string_view(entry.m_name.getUTF8())) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) units += (b >= 0xF0) ? 2 : 1;
      }
      if (units == 8) {
        chosen = entry.m_name.getUTF8();
        break;
      }
    } while (files.iteratorNext(iterator, entry));
    files.deleteIterator(iterator);
    if (!chosen.empty()) {
      appendPathComponent(root, chosen);
      return root;
    }
  }
  // The alphabet has exactly 32 characters, so masking a random byte with 0x1F picks each one
  // equally often and never reads past the end. The eight characters also satisfy the length test
  // above, which lets a later call find this directory again.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::uint8_t random[8];
  if (fillRandomBytes(random, sizeof random) == 0) return {};
  std::string name;
  for (const std::uint8_t b : random) name.push_back(kAlphabet[b & 0x1F]);
  appendPathComponent(root, name);
  SpraxFileString created(root.c_str());
  if (!files.createDirectory(created)) return {};
  return root;
}

}  // namespace sharedobjects
