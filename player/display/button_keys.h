// player/display/button_keys.h: the key-press handlers of buttons. A
// DefineButton2 character carries condition records after its action
// offset; a record whose key code (bits 9 to 15 of its condition word)
// equals the pressed key has its actions queued. The walk never leaves the
// character's data: malformed offsets and sizes end it. Player thread only.
#pragma once

#include <cstdint>

class DisplayList;
struct SpraxKey;

// Where the actions of the first condition record with the key code lie in
// the character data (offset from its start, length to the record's end or
// the data's end). Records with key code 0 are skipped.
struct ButtonKeyActions {
  std::int32_t offset = 0;
  std::int32_t length = 0;
};
// False when the data holds no such record (or none at all: an action
// offset of 0), or when the walk meets bytes that cannot be read.
bool findButtonKeyActions(const std::uint8_t* data, std::int32_t length, std::int32_t keyCode,
                          ButtonKeyActions& out);

// Offers the key to the buttons of the stage in tab order: a clip acting as
// a button takes it when its key-press clip event handles the key, a button
// character when a condition record names the key (its actions are
// queued). The queued actions of the first taker run; true when one took it.
bool offerKeyToButtons(DisplayList& displayList, const SpraxKey& key);
