// player/core/character_set_handler.h: CharacterSetHandler, the table from
// character-set names (ASCII case ignored) to Windows code page numbers that
// byte-array text I/O uses. Made once by the core globals and read-only
// afterwards. It tells the platform which code pages the player supports.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/code_pages.h"
#include "player/core/hash_table.h"

struct CharacterSetName {
  std::uint16_t codePage;
  std::uint16_t nameOffset;  // into the names' text
  // The name, NUL-terminated, in static storage.
  [[nodiscard]] const char* name() const;
};
inline constexpr std::size_t kCharacterSetNameCount = 474;
extern const std::array<CharacterSetName, kCharacterSetNameCount> kCharacterSetNames;

class CharacterSetHandler : public CodePageSupport {
 public:
  CharacterSetHandler();
  ~CharacterSetHandler() override;
  CharacterSetHandler(const CharacterSetHandler&) = delete;
  CharacterSetHandler& operator=(const CharacterSetHandler&) = delete;

  // The code page of a name, -1 when it is not in the table.
  [[nodiscard]] std::int32_t lookupCodePage(const char* name) const;
  // The first name of the code page in the table's iteration order; null when none.
  [[nodiscard]] const char* lookupName(std::int32_t codePage) const;
  [[nodiscard]] bool isSupported(int codePage) const override { return lookupName(codePage) != nullptr; }

 private:
  VarHashTable* m_table;
};
