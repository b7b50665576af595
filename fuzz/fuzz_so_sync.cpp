// Shared-object messages from a server: the first byte picks the message's
// RTMP type (AMF0 or AMF3), the object's encoding, whether the object
// still awaits the server's use-success and the script model (bit 3: the
// older model, whose object holds a nested object in its data and answers
// "onSync" and a handler); the rest is the message as the connection
// received it, handed to the player's list of objects, which finds the
// object it names and applies its events. An error reaching the caller, a
// crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/files/sharedobjects/shared_object_object.h"
#include "older/natives/shared_object_natives.h"
#include "fuzz/leak_check_pause.h"
#include "fuzz/older_player_run.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_vm_test_support.h"

namespace {

class SilentServer final : public SharedObjectConnection {
 public:
  void queueMessage(std::uint8_t, const std::uint8_t*, std::uint32_t) override {}
  double now() override { return 0; }
  std::uint32_t objectEncoding() override { return encoding; }
  std::uint32_t encoding = 0;
};

struct SyncRuntime {
  SyncRuntime() { running = std::make_unique<zemplar::CodeContextFrame>(p.core, p.toplevel->ownCodeContext()); }
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  std::unique_ptr<zemplar::CodeContextFrame> running;
};

SyncRuntime& runtime() {
  static SyncRuntime rt;
  return rt;
}

// The older model's object "room" in the player's manager, connected to
// server, with a nested object in its data.
void olderModelMessage(std::uint8_t type, bool awaitingUse, const std::uint8_t* bytes, std::uint32_t length) {
  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.setCurrentSecurityContext(&world);
    SilentServer server;
    SharedObjectManager& manager = sharedObjectManager(player);
    ScriptObjectBase* owner = player.newScriptObject(nullptr);
    auto* record = new OlderSharedObject(player, owner);
    record->m_name = "room";
    record->m_flags = 0;
    manager.add(record);
    record->clearData();
    ScriptObjectBase* data = record->dataObject();
    ScriptObjectBase* nested = player.newScriptObject(nullptr);
    ScriptAtom value;
    value.setObject(nested);
    data->setMember(player.names().constant("nested"), value, 0);
    setEchoFunction(player, owner, "onSync");
    setEchoFunction(player, owner, "hello");
    record->m_awaitingUseSuccess = awaitingUse;
    record->m_connection = &server;
    manager.onRemoteMessage(&server, type, bytes, length);
    record->m_connection = nullptr;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const LeakCheckPause pause;
  if ((data[0] & 8) != 0) {
    const std::size_t length = size - 1;
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(bytes.get(), data + 1, length);
    olderModelMessage((data[0] & 1) != 0 ? SharedObject::kAmf3Message : SharedObject::kAmf0Message, (data[0] & 4) != 0,
                      bytes.get(), static_cast<std::uint32_t>(length));
    return 0;
  }
  SyncRuntime& rt = runtime();
  zemplar::PlayerToplevel* top = rt.p.toplevel;
  SilentServer server;
  server.encoding = (data[0] & 2) != 0 ? 3 : 0;
  auto* object = static_cast<zemplar::SharedObjectObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::SharedObjectObject::kPlayerClassId)));
  SharedObjectManager manager;
  auto* record = new zemplar::AS3SharedObject(object);
  record->m_name = "room";
  record->m_flags = 0;
  record->m_awaitingUseSuccess = (data[0] & 4) != 0;
  manager.add(record);
  record->m_connection = &server;
  // Every read must stay inside the bytes: copy them to a buffer of their
  // own size.
  const std::size_t length = size - 1;
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(bytes.get(), data + 1, length);
  const std::uint8_t type = (data[0] & 1) != 0 ? SharedObject::kAmf3Message : SharedObject::kAmf0Message;
  manager.onRemoteMessage(&server, type, bytes.get(), static_cast<std::uint32_t>(length));
  return 0;
}
