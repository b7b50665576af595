// older/text/text_format_natives.h: the older model's TextFormat class
// (native class 110): text format objects (kind 18) whose native data is a
// TextFormatRecord, their nineteen accessors, their constructor and the
// measuring method getTextExtent (text_extent.cpp).
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

class CorePlayer;
class ScriptObject;
class StringRep16;
struct TextFormatRecord;

inline constexpr std::uint32_t kTextFormatClassId = 110;
inline constexpr std::int32_t kGetTextExtentMethod = 43;

void textFormatNative(NativeCallInfo& call);

// Kind 18, the accessors on the object's prototype (once per prototype;
// "kerning" and "letterSpacing" only when player's content is above SWF 7)
// and the object's own "getTextExtent" function.
void setUpTextFormatObject(CorePlayer* player, ScriptObject& object);
// The record of a text format object; null for anything else.
[[nodiscard]] TextFormatRecord* textFormatRecordOf(ScriptObjectBase* object);
// Gives a fresh text format object (prototype of the global "TextFormat")
// the record, which it then owns; the record is freed when no object
// results. Null when none.
ScriptObject* newTextFormatObject(CorePlayer& player, TextFormatRecord* record, ScriptAtom& out);

// getTextExtent: the measures object of text (argument 0 as a string)
// laid out with the record.
void measureTextExtent(CorePlayer& player, NativeCallInfo& call, const TextFormatRecord& record, StringRep16* text);
