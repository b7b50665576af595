// The platform layer's readers of outside bytes. The first byte chooses the
// reader: clip actions of a placed clip (dispatched for every event and
// probed by the purge test), ID3 text and integer reads, locale identifiers
// (whose identifier form must parse to itself), or the code-page
// conversions (Windows-1252 must round-trip every byte; every UTF-8 result
// must be valid; UTF-16 bytes are read within their length or NUL). Reads outside the input are caught by ASan; a broken
// property traps.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "platform/host/behavior_list.h"
#include "platform/host/code_pages.h"
#include "platform/host/id3_reader.h"
#include "platform/host/locale_parts.h"
#include "platform/host/utf_text.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct BoundsCheckingOwner : BehaviorListOwner {
  std::span<const std::uint8_t> data;
  int list = 0;
  void flagCorruptContent() override {}
  const void* ownerSecurityContext() override { return nullptr; }
  void* playerActionList(int index) override {
    check(index >= 0 && index <= 3);
    return &list;
  }
  void queueActions(void*, const std::uint8_t* actions, std::int32_t position, const void*) override {
    check(actions >= data.data() && actions <= data.data() + data.size());
    check(position == std::int32_t(actions - data.data()));
  }
};

void fuzzClipActions(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return;
  const int version = input[0] & 1 ? 6 : 5;
  const std::uint8_t keyCode = input[1];
  const std::span<const std::uint8_t> data = input.subspan(2);
  BoundsCheckingOwner owner;
  owner.data = data;
  BehaviorList list;
  list.setOwner(&owner);
  list.addClipActions(data, 0, version, nullptr);
  for (int bit = 0; bit <= 21; ++bit) list.dispatch(1u << bit, keyCode, bit & 1, nullptr);
  for (std::size_t at = 0; at <= data.size(); ++at) (void)list.keepsQueuedAction(data.data() + at, -1);
}

void fuzzId3(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  const int encoding = input[0] % 5;
  const std::span<const std::uint8_t> data = input.subspan(1);
  ID3V2Reader reader(data);
  std::string text;
  const std::size_t consumed = reader.decodeText(text, data, encoding);
  check(consumed <= data.size());
  check(!text.empty() && text.back() == '\0');
  check(text.size() <= 6 * data.size() + 2);
  while (reader.position() < data.size()) {
    const std::size_t before = reader.position();
    std::string bytes;
    (void)reader.readSynchsafe(4);
    (void)reader.readBigEndian(3, true);
    check(reader.readBytes(5, &bytes, (before & 1) != 0) <= 5);
    check(reader.position() <= data.size());
    check(reader.position() > before);
  }
}

void fuzzLocale(std::span<const std::uint8_t> input) {
  const std::string identifier(input.begin(), input.end());
  LocaleParts parts;
  if (!parts.parse(identifier)) {
    check(parts.m_language.empty() && parts.m_script.empty() && parts.m_region.empty());
    return;
  }
  check(parts.m_language.size() == 2 || parts.m_language.size() == 3);
  const std::string written = parts.toIdentifier('-');
  LocaleParts again;
  check(again.parse(written));
  check(again.toIdentifier('-') == written);
  check(!parts.languageWithScript('_').empty());
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t before = at;
    if (host::decodeUtf8Sequence(text, at) == host::kReplacementCharacter &&
        text.substr(before, at - before) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

std::string takeSystemString(char* text) {
  std::string copy(text);
  Vxgc::systemFree(text);
  return copy;
}

void fuzzCodePages(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  static const int kCodePages[] = {1252, 10000, 932, 50220, 65001, 936, 1251, 28591};
  const int codePage = kCodePages[input[0] % 8];
  std::string bytes(input.begin() + 1, input.end());
  bytes.erase(std::find(bytes.begin(), bytes.end(), '\0'), bytes.end());

  const std::string windows1252 = takeSystemString(codePageToUtf8(bytes.c_str(), kEncodingWindows1252, false));
  check(isValidUtf8(windows1252));
  check(takeSystemString(utf8ToCodePage(windows1252.c_str(), true)) == bytes);
  for (int kind = kEncodingMacRoman; kind <= kEncodingPlatformDefault; ++kind)
    check(isValidUtf8(takeSystemString(codePageToUtf8(bytes.c_str(), kind, input[0] & 0x80))));
  (void)takeSystemString(utf8ToCodePage(bytes.c_str(), true));
  (void)takeSystemString(utf8ToCodePage(bytes.c_str(), false));

  char16_t* units = codePageBytesToUtf16(bytes.c_str(), codePage);
  char* back = utf16ToCodePageBytes(units, codePage);
  Vxgc::systemFree(back);
  Vxgc::systemFree(units);

  // UTF-16 bytes go by their length, from a block of exactly that size (a
  // read past it faults); NUL-terminated ones are never read past the NUL.
  const int utf16 = input[0] & 0x40 ? 1201 : 1200;
  const std::vector<char> exact(input.begin() + 1, input.end());
  Vxgc::systemFree(codePageBytesToUtf16(exact.data(), exact.size(), utf16));
  Vxgc::systemFree(codePageBytesToUtf16(exact.data(), exact.size(), codePage));
  Vxgc::systemFree(codePageBytesToUtf16(bytes.c_str(), utf16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: fuzzClipActions(rest); break;
    case 1: fuzzId3(rest); break;
    case 2: fuzzLocale(rest); break;
    default: fuzzCodePages(rest); break;
  }
  return 0;
}
