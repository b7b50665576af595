// older/natives/shared_object_natives.h: the older script model's
// SharedObject (native table 2106) and the engine record that serves one of
// its objects. The record lives in the player's SharedObjectManager, next to
// the newer model's records, and holds its owner object (the script's
// SharedObject) for the player's life, so one name, local path and secure
// flag give the same object every time (name, server URI, persistence and
// secure flag for a remote object). The owner's read-only member "data"
// holds the values; the file carries them as AMF0 pairs with their sync
// bytes. Objects stored in data, and those they hold, are linked to the
// objects that hold them, so a change anywhere in the graph reaches the
// shared objects above it: their members get the "changed" mark (the next
// update of a remote object carries them) and the object is to be saved.
// A remote object talks to its server through the player's RTMP
// connections; the server's events are applied to data and reported to
// the owner's "onSync" as a list of changes. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
  // Whether the last readData stopped on an error (a damaged or too deeply
  // nested value, a section cut short) before the section's end.
  [[nodiscard]] bool loadStoppedEarly() const override { return m_readStopped; }
  [[nodiscard]] bool keepsSnapshot() const override { return m_owner != nullptr; }

  // The owner's "data" member, when an object.
  [[nodiscard]] ScriptObjectBase* dataObject() const;

  // ---- remote objects ----
  // One change request per member marked changed (AMF0, message type 19).
  bool writeChangeEvents(std::vector<std::uint8_t>& events, bool& amf3) override;
  void remarkSent() override;
  void detachFromConnection() override;
  // The server's events applied to data, then "onSync" with the changes.
  void onSync(std::uint8_t messageType, const std::uint8_t* events, std::uint32_t length) override;
  // The owner's "onStatus" with an info object of code and level; an error
  // no handler took goes to the connection's own report.
  void dispatchStatus(const char* code, const char* level);
  // Calls the owner's method of that name, the object in dispatch
  // meanwhile; true when a method ran.
  bool callScriptMethod(const char* name, const std::vector<ScriptAtom>& args);
  // The server's values are being stored: they are no local changes.
  bool m_applyingSync = false;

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
  bool m_readStopped = false;
};

// Table 2106: 0 connect (a remote object to a NetConnection of its server;
// false for a local object), 1 send (a handler call to every user of a
// connected object), 3 close (saved, pending changes sent, released),
// 5 setFps (the update interval), 2 flush (pending changes sent; true when
// saved or nothing needed saving), 4 getSize (bytes of the file image, 0
// when data is empty), 6 clear (a remote object closed first; empties
// data and removes the file), 202 lookup of a local object (name, local
// path, secure: its owner or null), 302 creation of a local object for the
// owner given first (name, local path, secure: true or false), 203 and 303
// the same for a remote object (name, server URI, persistence: false, true
// or a local path, secure).
void sharedObjectNative(NativeCallInfo& call);
// The global "SharedObject" class: its constructor, the statics getLocal,
// getRemote, deleteAll and getDiskUsage (the stored data of a URL's domain
// deleted or measured, for privileged callers; a number) and the
// prototype's methods.
ScriptObjectBase* buildSharedObjectClass(CorePlayer& player);
// The player's SharedObjectManager, with the hooks that track changes in
// the data graphs of this model's objects installed.
SharedObjectManager& sharedObjectManager(CorePlayer& player);
// The record of an owner object, or null.
[[nodiscard]] OlderSharedObject* sharedObjectOf(ScriptObjectBase* owner);
