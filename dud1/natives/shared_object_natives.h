// dud1/natives/shared_object_natives.h: the older script model's
// SharedObject (native table 2106) and the engine record that serves one of
// its objects. The record lives in the player's SharedObjectManager, next to
// the newer model's records, and holds its owner object (the script's
// SharedObject) for the player's life, so one name, local path and secure
// flag give the same object every time. The owner's read-only member "data"
// holds the values; the file carries them as AMF0 pairs with their sync
// bytes. Whether anything changed is told by comparing the encoded image
// with the last one written. Player thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "api/files/sharedobjects/shared_object.h"
#include "gc/gc_roots.h"
#include "player/core/script_object_base.h"

class CorePlayer;

inline constexpr std::int32_t kSharedObjectNativeTable = 2106;
// Native data kind of a SharedObject owner object (its record).
inline constexpr std::uint8_t kKindSharedObject = 44;

// The record of an older-model SharedObject.
class OlderSharedObject final : public SharedObject {
 public:
  // Holds owner (a count and a root) while the record lives and makes it the
  // owner's native data.
  OlderSharedObject(CorePlayer& player, ScriptObjectBase* owner);
  ~OlderSharedObject() override;

  [[nodiscard]] ScriptObjectBase* owner() const { return m_owner; }
  [[nodiscard]] CorePlayer& player() const { return m_player; }
  // The owner's "data" member becomes a fresh, empty data object (read-only,
  // not deletable).
  void clearData();

  // The header word (0: the pairs are AMF0) and the members of data.
  bool writeData(VLDataParser& out) override;
  void readData(VLDataParser& in, std::int32_t end, bool fromFile) override;
  [[nodiscard]] bool keepsSnapshot() const override { return m_owner != nullptr; }

  // ---- SharedObjectRecord ----
  [[nodiscard]] ScriptObjectBase* scriptObject() override { return m_owner; }
  [[nodiscard]] std::uint32_t headerWord() override { return 0; }
  void setHeaderWord(std::uint32_t word) override { m_storedWord = word; }
  [[nodiscard]] std::uint8_t syncFlags(ScriptSlot& member) override { return member.m_syncState; }
  void setSyncFlags(ScriptSlot& member, std::uint8_t flags) override { member.m_syncState = flags; }

 private:
  CorePlayer& m_player;
  ScriptObjectBase* m_owner;
  std::unique_ptr<Vxgc::GCRoot> m_root;  // over m_owner
  std::uint32_t m_storedWord = 0;
};

// Table 2106: 0 connect (false: local objects have no server), 1 send,
// 3 close and 5 setFps (nothing for a local object), 2 flush (true when
// saved or nothing needed saving), 4 getSize (bytes of the file image, 0
// when data is empty), 6 clear (empties data and removes the file),
// 202 lookup of a local object (name, local path, secure: its owner or
// null), 302 creation of a local object for the owner given first (name,
// local path, secure: true or false). 203 and 303, the remote forms, answer
// null and false.
void sharedObjectNative(NativeCallInfo& call);
// The global "SharedObject" class: its constructor, the static getLocal and
// the prototype's methods.
ScriptObjectBase* buildSharedObjectClass(CorePlayer& player);
// The record of an owner object, or null.
[[nodiscard]] OlderSharedObject* sharedObjectOf(ScriptObjectBase* owner);
