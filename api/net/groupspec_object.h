// api/net/groupspec_object.h: the native half of
// sprax.net.GroupSpecifier: its instance type, which holds the class's
// fifteen option texts in its declared slots and no core object, and its
// class object with the two natives: random text for unique group names
// and SHA-256 digests of byte arrays. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ByteArrayObject;

class GroupspecObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 76;
  GroupspecObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  alignas(8) aot::player::sprax_net_GroupSpecifier_InstanceSlots m_slots{};
};

class GroupspecClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 76;
  // The largest byte count GetCryptoRandomString serves.
  static constexpr std::uint32_t kMaxRandomBytes = 32;
  // OpenSSL's RAND_bytes shape: 1 on success.
  using RandomSource = int (*)(unsigned char* buffer, int count);

  explicit GroupspecClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // ---- natives ----
  // 2 x length lower-case hexadecimal digits of cryptographic random bytes
  // (OpenSSL's generator); "" for 0; null above kMaxRandomBytes, and null
  // when the generator cannot deliver (never a predictable text).
  String* GetCryptoRandomString(std::uint32_t length);
  // The SHA-256 digest of the array's bytes from the first to its length,
  // whatever its position, as 64 lower-case hexadecimal digits. TypeError
  // 2007 for null.
  String* calcSHA256Digest(ByteArrayObject* data);

  // Tests make the generator fail.
  void setRandomSource(RandomSource source) { m_randomSource = source; }

 private:
  RandomSource m_randomSource = nullptr;  // null: RAND_bytes
};

}  // namespace zemplar
