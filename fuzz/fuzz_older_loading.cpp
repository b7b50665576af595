// The older model's loading natives on hostile input: arbitrary bytes
// handed in random chunks to a sound's ID3 collection and then read as its
// id3 object; name and value lists through the request header block; texts
// through the XML token primitive.
//
// Input: byte 0 seeds the chunk sizes and picks the SWF version (bits 0-2
// add to 5) and ignore-white (bit 3); bytes 1 and 2 give the length of the
// file part that follows (little-endian, cut to what is there); the rest
// splits at NUL bytes into the XML text, an optional content type (bit 4)
// and then name, value, name, ... of the header list.
// A crash, a read outside a buffer, a leak, an unbalanced argument stack, a
// header block with a CR or LF inside a line or a reserved or invalid name
// is a finding. Run it with a time-out and an RSS limit (replay.sh).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "older/natives/load_natives.h"
#include "older/natives/sound_natives.h"
#include "older/object/script_object.h"
#include "fuzz/older_player_run.h"
#include "player/core/core_player.h"
#include "player/core/http_request_headers.h"

namespace {

void checkBalanced(CorePlayer& player) {
  if (player.stack().count() != 0) std::abort();
}

ScriptAtom objectValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

void fuzzID3(CorePlayer& player, const std::uint8_t* file, std::size_t length, std::uint32_t seed) {
  auto* sound = static_cast<ScriptObject*>(player.newScriptObject(nullptr));
  const ScriptAtom held = objectValue(sound);
  ScriptAtom hold;
  hold.assign(held);
  auto* proto = static_cast<ScriptObject*>(player.newScriptObject(nullptr));
  sound->setProto(objectValue(proto), 0);
  NativeCallInfo make{&player, nullptr, 0, nullptr, 1, ScriptAtom(), sound, 17};
  soundNative(make);
  static_cast<void>(proto->addNativePropertyByName("id3", &soundNative, 32, 0, 0));
  if (OlderSoundRecord* record = soundRecordOf(sound)) record->characterId = 1;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t at = 0; at < length;) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t chunk = std::min<std::size_t>(1 + state % 700, length - at);
    const bool last = at + chunk == length;
    processSoundID3(player, sound, file + at, std::int32_t(chunk), last ? kID3MaybeLast : kID3Chunk);
    at += chunk;
    checkBalanced(player);
  }
  if (length >= 128) processSoundID3(player, sound, file + length - 128, 128, kID3LastBytes);
  ScriptAtom id3;
  readSoundID3(player, sound, id3);
  checkBalanced(player);
  hold.release();
}

void checkHeaderBlock(const std::string& block) {
  std::size_t at = block.find("\r\n");
  if (block.substr(0, at).find_first_of("\r\n") != std::string::npos) std::abort();
  while (at != std::string::npos) {
    const std::size_t start = at + 2;
    at = block.find("\r\n", start);
    const std::string line = block.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || !isHeaderNameAllowed(line.substr(0, colon), nullptr)) std::abort();
  }
}

void fuzzTexts(CorePlayer& player, const std::vector<std::string>& parts, bool typeGiven, bool ignoreWhite) {
  if (parts.empty()) return;
  // The XML token primitive.
  {
    ScriptAtom text;
    player.newStringAtom(text, parts[0].c_str());
    ScriptAtom array;
    array.assign(objectValue(player.newArrayObject()));
    ScriptAtom args[3] = {text, array, ScriptAtom(ignoreWhite)};
    NativeCallInfo info{&player, nullptr, 3, args, 0, ScriptAtom(), player.newScriptObject(nullptr), 0};
    xmlTokensNative(info);
    checkBalanced(player);
    array.release();
  }
  // The header block of a name and value list.
  std::size_t first = 1;
  const char* type = nullptr;
  if (typeGiven && parts.size() > 1) {
    type = parts[1].c_str();
    first = 2;
  }
  ScriptAtom list;
  list.assign(objectValue(player.newArrayObject()));
  auto* array = static_cast<ScriptObject*>(list.object());
  for (std::size_t i = first; i < parts.size(); ++i) {
    ScriptAtom element;
    player.newStringAtom(element, parts[i].c_str());
    array->appendElement(element, 0);
  }
  checkHeaderBlock(buildRequestHeaderBlock(player, type, array));
  list.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t fileLength = std::min<std::size_t>(std::size_t(data[1]) | std::size_t(data[2]) << 8, size - 3);
  const std::uint8_t* file = data + 3;
  std::vector<std::string> parts(1);
  for (std::size_t i = 3 + fileLength; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += char(data[i]);
    }
  }
  runOlderHeadlessPlayer([&](CorePlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.setCurrentSecurityContext(&world);
    player.m_rootSwfVersion = std::uint8_t(5 + (flags & 7));
    fuzzID3(player, file, fileLength, flags);
    fuzzTexts(player, parts, (flags & 0x10) != 0, (flags & 8) != 0);
  });
  return 0;
}
