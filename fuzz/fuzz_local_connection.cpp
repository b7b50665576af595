// Local connections: hostile bytes in a scope's segment, and the listener
// table against a model. The first byte picks the mode:
//  - even: the rest is a slot (its first four bytes the length word, host
//    order, then the message bytes) and a hostile table (after a byte 0xFF,
//    if any). The slot's target name is read back, its message taken, the
//    stale rule and a write applied, the table looked up, listed, added to
//    and removed from; then the message is received by a listening object
//    of a player (header parse, domain rules, the call with its arguments).
//  - odd: the rest is a list of table operations (add, remove, look up) on
//    names from the input, each checked against a plain list of records.
// A crash, a read outside the segment, a leak, a result that differs from
// the model or an argument stack left unbalanced is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "older/local_connection.h"
#include "fuzz/older_player_run.h"
#include "net/transport/local/lcd_accessor.h"
#include "platform/host/clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"

namespace {

class FuzzAccessor final : public CoreLcdAccessor {
 public:
  FuzzAccessor() : m_bytes(kSegmentSize, 0) { setMemory(m_bytes.data(), true); }
  long lock() override { return 1; }
  void unlock() override {}
  std::uint32_t getLockTime() override { return now; }
  std::uint32_t getStaleTimeout() override { return 300; }
  std::uint8_t* segment() { return m_bytes.data(); }
  std::uint32_t now = 0;

 private:
  std::vector<std::uint8_t> m_bytes;
};

// ---- the model of the table ----

struct ModelRecord {
  std::string name;
  char kindChar;
};

bool hiddenFrom(int kind, char k) {
  if (kind == 1) return k == '1' || k == '3';
  if (kind == 0 || kind == 2) return k == '2';
  return false;
}

const ModelRecord* find(const std::vector<ModelRecord>& model, const std::string& name, int kind) {
  for (const ModelRecord& r : model) {
    if (equalsIgnoreCase(r.name.c_str(), name.c_str()) && !hiddenFrom(kind, r.kindChar)) return &r;
  }
  return nullptr;
}

std::size_t used(const std::vector<ModelRecord>& model) {
  std::size_t bytes = 1;
  for (const ModelRecord& r : model) bytes += r.name.size() + 1 + 8;
  return bytes;
}

// Operation bytes: op (low 2 bits: 0/1 add, 2 remove, 3 look up; bits 2..4
// the kind, 0..7), then a name length (1..64) and its characters, mapped
// onto letters, digits, '_' and '.' (no ':' or NUL: what connect allows).
void runTableModel(const std::uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] = "abcdefgABCDEFG0123_.";
  FuzzAccessor accessor;
  std::vector<ModelRecord> model;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t op = data[at];
    const std::size_t length = std::size_t(data[at + 1] % 64) + 1;
    at += 2;
    std::string name;
    for (std::size_t i = 0; i < length && at < size; ++i, ++at) name += kAlphabet[data[at] % (sizeof kAlphabet - 1)];
    if (name.empty()) break;
    const int kind = (op >> 2) & 7;
    const ModelRecord* found = find(model, name, kind);
    switch (op & 3) {
      case 0:
      case 1: {
        const int sandbox = kind % 6;
        const bool fits = used(model) + name.size() + 1 + 8 <= ILcdAccessor::kTableSize;
        const bool expected = found == nullptr && fits;
        if (accessor.addListener(name.c_str(), kind, sandbox, '3') != expected) std::abort();
        if (expected) model.push_back({name, char('1' + sandbox)});
        break;
      }
      case 2: {
        if (accessor.removeListener(name.c_str(), kind) != (found != nullptr)) std::abort();
        if (found != nullptr) model.erase(model.begin() + (found - model.data()));
        break;
      }
      default:
        if (accessor.getListenerVersion(name.c_str(), kind) != (found != nullptr ? 3 : 0)) std::abort();
    }
  }
  if (accessor.listListenerNames(nullptr, nullptr).size() != model.size()) std::abort();
}

// ---- hostile segments and received messages ----

void receiveMessage(const std::uint8_t* message, std::int32_t length) {
  runOlderHeadlessPlayer([&](HeadlessPlayer& playerRef, Dud1Model&, OpenSecurityContext& world) {
    HeadlessPlayer* player = &playerRef;
    player->setCurrentSecurityContext(&world);
    ScriptObjectBase* object = player->newScriptObject(nullptr);
    object->incrementRef();
    object->setSecurityContext(&world);
    {
      // Listeners are roots made with new.
      auto listener = std::make_unique<LocalConnectionDudMinus>(*player, object, "_fuzz");
      LocalConnectionViolation violation;
      listener->receive(message, length, violation);
    }
    if (player->stack().count() != 0) std::abort();
    object->decrementRef();
  });
}

void runSegment(const std::uint8_t* data, std::size_t size) {
  FuzzAccessor accessor;
  std::uint8_t* segment = accessor.segment();
  const std::uint8_t* separator = static_cast<const std::uint8_t*>(std::memchr(data, 0xFF, size));
  const std::size_t slotSize = separator != nullptr ? std::size_t(separator - data) : size;
  if (slotSize >= 4) std::memcpy(segment + ILcdAccessor::kLengthOffset, data, 4);
  const std::size_t messageSize = slotSize >= 4 ? std::min<std::size_t>(slotSize - 4, ILcdAccessor::kMaxMessage) : 0;
  if (messageSize > 0) std::memcpy(segment + ILcdAccessor::kMessageOffset, data + 4, messageSize);
  if (separator != nullptr) {
    const std::size_t tableSize = std::min<std::size_t>(size - slotSize - 1, ILcdAccessor::kTableSize);
    std::memcpy(segment + ILcdAccessor::kTableOffset, separator + 1, tableSize);
  }

  char name[ILcdAccessor::kNameCapacity];
  const bool named = accessor.readTargetName(name, sizeof name);
  if (named && std::strlen(name) >= sizeof name) std::abort();
  const std::uint8_t* message = nullptr;
  std::int32_t length = 0;
  std::vector<std::uint8_t> copy;
  if (accessor.getMessage(message, length)) {
    if (length < 1 || length > ILcdAccessor::kMaxMessage) std::abort();
    copy.assign(message, message + length);
  }
  for (int kind : {0, 1, 2, 3}) {
    if (named) static_cast<void>(accessor.getListenerVersion(name, kind));
    static_cast<void>(accessor.getListenerVersion("_fuzz", kind));
  }
  static_cast<void>(accessor.listListenerNames("_", nullptr));
  static_cast<void>(accessor.addListener("_fuzz", 0, 0, '3'));
  static_cast<void>(accessor.removeListener("_fuzz", 3));
  accessor.now = 1000;
  static_cast<void>(accessor.discardStaleMessage());
  if (!copy.empty()) {
    static_cast<void>(accessor.writeMessage(copy.data(), std::int32_t(copy.size()), 10, 3, 0));
    receiveMessage(copy.data(), std::int32_t(copy.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) != 0)
    runTableModel(data + 1, size - 1);
  else
    runSegment(data + 1, size - 1);
  return 0;
}
