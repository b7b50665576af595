// api/player_library_block.cpp: the generated tables of the player's class
// library in one record.
#include "api/player_library_block.h"

#include "player/player_ids.h"
#include "player/player_tables.h"

const zemplar::PlayerDudCore::LibraryBlock& playerLibraryBlock() {
  static const zemplar::PlayerDudCore::LibraryBlock block{&aot::player::compiledAbcInfo, aot::player::nativeMethods,
                                                          aot::player::nativeClasses, aot::player::kMethodCount,
                                                          aot::player::kClassCount};
  return block;
}
