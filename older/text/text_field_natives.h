// older/text/text_field_natives.h: the older model's TextField class
// (native class 104): the dispatch every method shares (receiver chain to
// the field's engine, argument 0 as an integer and a colour word), the
// constructor, the thirty accessor pairs (text_field_natives.cpp) and the
// methods: text and format edits, depths, creation, device fonts and the
// rendering settings (text_field_methods.cpp).
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

class CorePlayer;
class RichEdit;
class SCharacter;
class ScriptPlayer;
class SObject;

inline constexpr std::uint32_t kTextFieldClassId = 104;

void textFieldNative(NativeCallInfo& call);

// One call of a text field method: the receiver's display object and
// engine, argument 0 as an integer and as a colour word.
struct TextFieldCall {
  CorePlayer& player;
  NativeCallInfo& call;
  ScriptObjectBase& self;
  SObject& object;
  RichEdit& field;
  std::int32_t v;
  std::uint32_t color;
  // SObject::invalidate with the content-changed bit.
  void refresh();
  // The receiver still shows the same display object and engine: checked
  // after a conversion that may have run script.
  [[nodiscard]] bool alive() const;
};

// Methods 100 to 107 and 300 to 309 (text_field_methods.cpp).
void runTextFieldMethod(TextFieldCall& c);
// Methods 200 (placeTextField) and 201 (listDeviceFonts).
void placeTextField(CorePlayer& player, NativeCallInfo& call);
void listDeviceFonts(CorePlayer& player, NativeCallInfo& call);

// The edit-text character that every field made by script shares (id
// 65529), looked up or made in the movie a script-made field of the
// timeline's movie takes it from: that movie when its SWF version is at
// least minVersion, else the root movie (unless the root movie is
// ActionScript 3 content); null when none.
SCharacter* sharedTextFieldCharacter(ScriptPlayer* timelineMovie, ScriptPlayer* rootMovie, std::int32_t minVersion);
