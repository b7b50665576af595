// Shared-object files of the older script model from outside: the bytes are
// read as a file image into an older-model record (header checks, then the
// data section's AMF0 pairs), and what was read is encoded again. A crash,
// a hang, a leak or a sanitizer report is a finding, and so is a file whose
// values a stopped read lets go:
// - read from the legacy place that a load moves: whenever the read stops
//   on an error (a damaged value, one nested too deep, a section cut
//   short), the legacy file stays as it was;
// - read as the object's own file, then saved with a value added: whenever
//   the read stopped, the image is still on disk byte for byte, at its
//   place or set aside beside it.
// The first byte picks the place (bit 0: the object's own file); the rest
// is the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "api/files/sharedobjects/shared_object_paths.h"
#include "api/files/zr_file_manager.h"
#include "api/net/amf/script_variable_parser.h"
#include "fuzz/older_player_run.h"
#include "fuzz/shared_object_files.h"
#include "gc/system_alloc.h"
#include "older/natives/shared_object_natives.h"
#include "player/core/vl_data_parser.h"

namespace {

const std::string& scratch() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/fuzz_older_sol.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return directory;
}


// Whether the values' reader meets an error in the image's data section,
// found without the record: the header checks a load makes (a header
// chunk inside the bytes, the magic, a version from 2 to 4, the name
// "save"), then the section through a reader of its own. False when the
// section would not be read at all.
bool readerStops(CorePlayer& player, const std::string& image) {
  if (image.size() < SharedObject::kSmallestFile) return false;
  VLDataParser in(reinterpret_cast<const std::uint8_t*>(image.data()), std::int32_t(image.size()));
  std::int32_t chunk = 0;
  if (in.readTagHeader(chunk) != std::int32_t(SharedObject::kHeaderChunk) || chunk < 0 ||
      std::int64_t(chunk) + in.position() > std::int64_t(image.size())) {
    return false;
  }
  const std::int32_t end = in.position() + chunk;
  char magic[4];
  if (!in.readBytes(magic, 4) || std::memcmp(magic, "VLSO", 4) != 0) return false;
  const std::uint16_t version = in.readU16();
  if (in.error() || version < 2 || version > 4) return false;
  if (version == 4) static_cast<void>(in.readU32());
  char* name = in.readString(VLDataParser::kShortString);
  const bool ours = !in.error() && name != nullptr && sharedobjects::equalsIgnoringAsciiCase(name, "save");
  Vxgc::systemFreeIfSet(name);
  if (!ours) return false;
  const std::int32_t length = end - in.position();
  if (length <= 0) return false;
  ScriptObjectBase* owner = player.newScriptObject(nullptr);
  owner->incrementRef();
  bool stops = false;
  {
    OlderSharedObject probe(player, owner);
    probe.m_flags = SharedObject::kPersistLocal | SharedObjectRecord::kLocal;
    probe.clearData();
    Vxgc::GC* gc = player.collector();
    VLScriptVariableParser* reader = new (gc) VLScriptVariableParser(
        reinterpret_cast<const std::uint8_t*>(image.data()) + in.position(), length, &player, false);
    {
      Vxgc::GCRoot root(gc, &reader, sizeof reader);
      static_cast<void>(reader->readSharedObjectData(probe, length, true));
      stops = reader->error();
    }
    delete reader;
  }
  owner->decrementRef();
  return stops;
}

void writeImage(const std::string& path, const std::string& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), std::streamsize(image.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool ownFile = (data[0] & 1) != 0;
  const std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string legacy = scratch() + "/save.sol";
  const std::string place = scratch() + "/objects/save.sol";
  ZRFileManager files;
  ::mkdir((scratch() + "/objects").c_str(), 0700);
  writeImage(ownFile ? place : legacy, image);

  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.setCurrentSecurityContext(&world);
    ScriptObjectBase* owner = player.newScriptObject(nullptr);
    if (owner == nullptr) std::abort();
    owner->incrementRef();
    {
      auto record = std::make_unique<OlderSharedObject>(player, owner);
      record->m_name = "save";
      record->m_flags = SharedObject::kPersistLocal | SharedObjectRecord::kLocal;
      record->m_filePath = place;
      record->clearData();
      if (ownFile) record->m_loadedFilePath = place;
      record->loadFromDisk(files, ownFile ? std::string() : legacy);
      // A stop the record reports, or one the reader meets on its own.
      const bool stopped = record->loadStoppedEarly() || record->m_loadCut || readerStops(player, image);
      if (!ownFile) {
        // A read that stopped on an error never moves nor changes the only
        // copy.
        if (stopped && !fileHolds(legacy, image)) std::abort();
      } else if (ScriptObjectBase* values = record->dataObject()) {
        ScriptAtom added;
        added.setInt(7, player);
        values->setMember(player.names().constant("added"), added, 0);
        record->m_dirty = true;
        static_cast<void>(record->flushToDisk(files));
        if (stopped && !imageKept(place, image)) std::abort();
      }
      // What was read is written again.
      VLDataParser out;
      out.initWriter();
      bool empty = false;
      static_cast<void>(record->writeHeader(out, empty));
    }
    owner->decrementRef();
  });
  for (const std::string& path : {legacy, place, place + SharedObject::kUnreadSuffix, scratch() + "/objects/save.sxx"})
    std::remove(path.c_str());
  return 0;
}
