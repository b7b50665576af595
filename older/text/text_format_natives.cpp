// older/text/text_format_natives.cpp: the TextFormat class of the older
// model: one dispatcher for the constructor, the accessor pairs and
// getTextExtent.
#include "older/text/text_format_natives.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "api/text/text_format_record.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"

namespace older_text_format {

using older_natives::int32Argument;
using older_natives::modelObject;
using older_natives::numberArgument;
using older_natives::objectValue;

// Accessor names in method order (getter 2p+1, setter 2p+2); content up to
// SWF 7 has no kerning or letter spacing.
constexpr char kLongNames[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0"
    "leading\0blockIndent\0tabStops\0bullet\0display\0kerning\0letterSpacing\0";
// The two newest names sit at the end of the long list, so leaving them out here moves no other
// entry. "display" is entry 16 in both lists and keeps getter 33 and setter 34.
constexpr char kShortNames[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0"
    "leading\0blockIndent\0tabStops\0bullet\0display\0";

// The order must match both name lists and kPropertyBits, because textFormatNative computes a
// Property from the method number alone. Method 6 gives index 5, so property 2 (kColor), and the
// odd index makes it the setter.
enum Property {
  kFont, kSize, kColor, kUrl, kTarget, kBold, kItalic, kUnderline, kAlign, kLeftMargin, kRightMargin, kIndent,
  kLeading, kBlockIndent, kTabStops, kBullet, kDisplay, kKerning, kLetterSpacing, kPropertyCount
};

// Indexed by Property. The 0 stands at kDisplay, which has no presence bit: getProperty answers it
// before looking at the mask, and setProperty returns before the mask is changed.
constexpr std::uint32_t kPropertyBits[kPropertyCount] = {
    TextFormatRecord::kFont,       TextFormatRecord::kSize,        TextFormatRecord::kColor,
    TextFormatRecord::kUrl,        TextFormatRecord::kTarget,      TextFormatRecord::kBold,
    TextFormatRecord::kItalic,     TextFormatRecord::kUnderline,   TextFormatRecord::kAlign,
    TextFormatRecord::kLeftMargin, TextFormatRecord::kRightMargin, TextFormatRecord::kIndent,
    TextFormatRecord::kLeading,    TextFormatRecord::kBlockIndent, TextFormatRecord::kTabStops,
    TextFormatRecord::kBullet,     0,                              TextFormatRecord::kKerning,
    TextFormatRecord::kLetterSpacing};

// Handed to setNativeData together with the record, so a record given to an object must come from
// plain new.
void deleteRecord(ScriptObjectBase*, void* data) { delete static_cast<TextFormatRecord*>(data); }

// Copies by length, not up to a terminator, so the record's text does not depend on how long the
// script string lives. Null gives an empty string.
std::u16string unitsOf(StringRep16* s) {
  if (s == nullptr) return {};
  const char16_t* units = s->getBuffer();
  return std::u16string(units, std::size_t(s->length()));
}

void setStringResult(CorePlayer& player, ScriptAtom& out, const std::u16string& text) {
  out.setStringRep(StringRep16::newFromWide(player.names(), text.data(), std::int32_t(text.size()),
                                            player.getSwfVersion()));
}

// Argument 0 converted once, before any method runs (an object argument's
// conversions run even for getters).
struct FirstArgument {
  // Stays false for a call with no arguments, and a setter called that way then changes nothing.
  bool present = false;
  bool missingValue = false;  // undefined or null
  bool boolean = false;
  std::int32_t integer = 0;
  double number = 0;
  StringRep16* string = nullptr;
  // The argument as passed, for tabStops and display, which convert it themselves.
  ScriptAtom value;
};

// Before SWF 8 the integer; from 8 the nearest integer of the number.
std::int32_t roundedByVersion(const FirstArgument& a, std::int32_t version) {
  return version < 8 ? a.integer : textScriptInt(a.number);
}

// The stops are gathered in a local vector and handed over in one step at the end. A value that
// yields no object of this model leaves the record's stops as they were, while an array of length
// 0 clears them.
void setTabStops(CorePlayer& player, TextFormatRecord& record, const ScriptAtom& value, std::int32_t version) {
  ScriptAtom holder;
  if (!player.toObject(value, holder)) return;
  ScriptObject* array = modelObject(holder.object());
  if (array == nullptr) return;
  // Converting the elements may run script, so the array is held until the loop is done.
  const older_natives::HeldObject hold(array);
  const std::int32_t n = array->getLength();
  if (n <= 0) {
    record.clearTabStops();
    return;
  }
  // Only the stops the engine keeps are read: a hostile length costs
  // nothing beyond them.
  const std::int32_t kept = std::min<std::int32_t>(n, std::int32_t(TextFormatRecord::kMaxTabStops));
  std::vector<std::int32_t> stops(std::size_t(kept), 0);
  for (std::int32_t i = 0; i < kept; ++i) {
    ScriptAtom element;
    array->getElement(i, element);
    const ScriptAtom copy = element;  // converting may run script that drops the element
    // The same version split as roundedByVersion, applied to each element.
    stops[std::size_t(i)] = version >= 8 ? textScriptInt(numberArgument(player, copy)) : int32Argument(player, copy);
  }
  record.setTabStops(stops.data(), kept);
}

// The mask, not the field, decides whether a property has a value: an unset one reads as null
// whatever its field still holds. Only display skips that test and always reads as a string.
void getProperty(CorePlayer& player, TextFormatRecord& record, Property p, ScriptAtom& out) {
  static constexpr const char* kAligns[] = {"left", "right", "center", "justify"};
  static constexpr const char* kDisplays[] = {"block", "inline", "none"};
  if (p == kDisplay) {
    const std::int32_t d = record.display;
    // A stored value outside 0 to 2 reads as "block" instead of indexing past the table.
    out.setString(player, kDisplays[d >= 0 && d <= 2 ? d : 0], player.getSwfVersion());
    return;
  }
  if (!record.isSet(kPropertyBits[p])) {
    out.setNull();
    return;
  }
  switch (p) {
    case kFont: setStringResult(player, out, record.font); break;
    case kUrl: setStringResult(player, out, record.url); break;
    case kTarget: setStringResult(player, out, record.target); break;
    case kSize: out.setDouble(record.size, player); break;
    // Going through the unsigned type keeps a colour with its top bit set positive: a stored -1
    // reads as 4294967295.
    case kColor: out.setDouble(double(std::uint32_t(record.color)), player); break;
    case kBold: out.setBoolean(record.bold); break;
    case kItalic: out.setBoolean(record.italic); break;
    case kUnderline: out.setBoolean(record.underline); break;
    case kBullet: out.setBoolean(record.bullet); break;
    case kKerning: out.setBoolean(record.kerning); break;
    case kAlign:
      // An align outside 0 to 3 writes nothing, so the result stays as the caller passed it.
      if (record.align >= 0 && record.align <= 3) out.setString(player, kAligns[record.align], player.getSwfVersion());
      break;
    case kLeftMargin: out.setDouble(record.leftMargin, player); break;
    case kRightMargin: out.setDouble(record.rightMargin, player); break;
    case kIndent: out.setDouble(record.indent, player); break;
    case kLeading: out.setDouble(record.leading, player); break;
    case kBlockIndent: out.setDouble(record.blockIndent, player); break;
    case kLetterSpacing: out.setDouble(record.letterSpacing, player); break;
    // Each read builds a new array, so script that edits the array changes the record only by
    // assigning it back.
    case kTabStops: {
      out.setNewArray(player);
      ScriptObject* array = modelObject(out.object());
      if (array == nullptr) break;
      for (std::size_t i = 0; i < record.tabStops.size(); ++i) {
        ScriptAtom v;
        v.setInt(record.tabStops[i], player);
        array->setElement(std::int32_t(i), v);
      }
      break;
    }
    default: break;
  }
}

// Cases that break reach the last line, which marks the property as set. Cases that return bypass
// it: font, align and tab stops go through the record's own functions, and display has no bit to
// set.
void setProperty(CorePlayer& player, TextFormatRecord& record, Property p, const FirstArgument& a) {
  const std::int32_t version = player.getSwfVersion();
  // Null or undefined drops only the mask bit. The old value stays in its field but reads as null
  // from then on. Align and display go on to their string handling instead, so a null display ends
  // as block.
  const bool clears = a.missingValue && p != kAlign && p != kDisplay;
  if (clears) {
    record.mask &= ~kPropertyBits[p];
    return;
  }
  switch (p) {
    case kFont: record.setFont(unitsOf(a.string)); return;
    case kSize: record.size = roundedByVersion(a, version); break;
    case kColor: record.color = a.integer; break;
    case kUrl: record.url = unitsOf(a.string); break;
    case kTarget: record.target = unitsOf(a.string); break;
    case kBold: record.bold = a.boolean; break;
    case kItalic: record.italic = a.boolean; break;
    case kUnderline: record.underline = a.boolean; break;
    case kBullet: record.bullet = a.boolean; break;
    case kKerning: record.kerning = a.boolean; break;
    case kAlign: {
      // toCString returns a buffer that this case must free with systemFree. Without a string the
      // alignment is left alone.
      char* name = a.string != nullptr ? a.string->toCString() : nullptr;
      if (name == nullptr) return;
      record.setAlignByName(name);
      Vxgc::systemFree(name);
      return;
    }
    case kLeftMargin:
    case kRightMargin: {
      std::int32_t v;
      // Margins set here are never negative: -5 is stored as 0 in every version. From SWF 8 the
      // test is written as >= 0 so that NaN, which fails it, gives 0 too.
      if (version < 8)
        v = a.integer < 0 ? 0 : a.integer;
      else
        v = a.number >= 0 ? textScriptInt(a.number) : 0;
      (p == kLeftMargin ? record.leftMargin : record.rightMargin) = v;
      break;
    }
    case kIndent:
    case kLeading:
    case kBlockIndent: {
      std::int32_t v = roundedByVersion(a, version);
      // Only content before SWF 8 is clamped. An indent of -3 is stored as 0 in SWF 7 and as -3 in
      // SWF 8.
      if (version < 8 && v < 0) v = 0;
      (p == kIndent ? record.indent : p == kLeading ? record.leading : record.blockIndent) = v;
      break;
    }
    // Kept as the number itself, with none of the rounding that the other measures get.
    case kLetterSpacing: record.letterSpacing = a.number; break;
    case kTabStops: setTabStops(player, record, a.value, version); return;
    case kDisplay: {
      // Converts the raw value again instead of using a.string, so an object's string conversion
      // runs a second time for this setter.
      char* text = player.toStringValue(a.value);
      if (text == nullptr) return;
      // Copied so that the system buffer can be freed before the comparisons. They are exact:
      // "Inline" with a capital matches nothing and becomes block.
      const std::string name(text);
      Vxgc::systemFree(text);
      record.display = name == "inline" ? TextFormatRecord::kDisplayInline
                       : name == "none" ? TextFormatRecord::kDisplayNone
                                        : TextFormatRecord::kDisplayBlock;
      return;
    }
    default: return;
  }
  record.mask |= kPropertyBits[p];
}

// A null or undefined argument counts the same as one not passed, so a constructor call can skip a
// position. The range test comes first because argv holds only argc entries.
bool isPresent(const NativeCallInfo& call, std::int32_t i) {
  if (i >= call.argc) return false;
  const std::uint32_t kind = call.argv[i].unwrapped().kind();
  return kind != ScriptAtom::kUndefined && kind != ScriptAtom::kNull;
}

// Each argument that is present fills its field and sets its bit; the others stay unset and read
// as null. The argument order is not the Property order: argument 3 is bold, while url, property
// 3, is argument 6.
void construct(CorePlayer& player, NativeCallInfo& call, ScriptObject& self) {
  setUpTextFormatObject(&player, self);
  // If the allocation fails, the object keeps its accessors but gets no record, and the
  // constructor ends without converting an argument.
  auto* record = new (std::nothrow) TextFormatRecord;
  if (record == nullptr) return;
  // The record is attached first: conversions below may run script that
  // reads the object.
  self.setNativeData(record, &deleteRecord);
  // Returns a copy of the atom, so each conversion works on its own value and not on the argument
  // array.
  const auto arg = [&](std::int32_t i) { return call.argv[i]; };
  if (isPresent(call, 0)) record->setFont(unitsOf(player.toStringRep(arg(0))));
  // Unlike the setters, this uses int32Argument in every version and does not clamp: a left margin
  // of -5 stays -5 here, where the setter stores 0.
  const auto integer = [&](std::int32_t i, std::int32_t& field, std::uint32_t bit) {
    if (!isPresent(call, i)) return;
    field = int32Argument(player, arg(i));
    record->mask |= bit;
  };
  const auto boolean = [&](std::int32_t i, bool& field, std::uint32_t bit) {
    if (!isPresent(call, i)) return;
    field = player.toBoolean(arg(i));
    record->mask |= bit;
  };
  const auto string = [&](std::int32_t i, std::u16string& field, std::uint32_t bit) {
    if (!isPresent(call, i)) return;
    field = unitsOf(player.toStringRep(arg(i)));
    record->mask |= bit;
  };
  integer(1, record->size, TextFormatRecord::kSize);
  integer(2, record->color, TextFormatRecord::kColor);
  boolean(3, record->bold, TextFormatRecord::kBold);
  boolean(4, record->italic, TextFormatRecord::kItalic);
  boolean(5, record->underline, TextFormatRecord::kUnderline);
  string(6, record->url, TextFormatRecord::kUrl);
  string(7, record->target, TextFormatRecord::kTarget);
  // The bit for align is not set here; that is left to setAlignByName, as in setProperty.
  if (isPresent(call, 8)) {
    char* name = player.toStringValue(arg(8));
    record->setAlignByName(name);
    Vxgc::systemFree(name);
  }
  integer(9, record->leftMargin, TextFormatRecord::kLeftMargin);
  integer(10, record->rightMargin, TextFormatRecord::kRightMargin);
  integer(11, record->indent, TextFormatRecord::kIndent);
  integer(12, record->leading, TextFormatRecord::kLeading);
  // Letter spacing comes before kerning here, the reverse of their order in Property. Both are
  // taken in every version, even where the short name list gives them no accessor.
  if (isPresent(call, 13)) {
    record->letterSpacing = numberArgument(player, arg(13));
    record->mask |= TextFormatRecord::kLetterSpacing;
  }
  boolean(14, record->kerning, TextFormatRecord::kKerning);
}

}  // namespace older_text_format

// The kind test is what makes the cast valid, since other kinds of object keep other native data.
// Callers must still expect null.
TextFormatRecord* textFormatRecordOf(ScriptObjectBase* object) {
  using namespace older_text_format;
  if (object == nullptr || object->m_nativeKind != ScriptObjectBase::kKindTextFormat) return nullptr;
  return static_cast<TextFormatRecord*>(object->nativeData());
}

void setUpTextFormatObject(CorePlayer* player, ScriptObject& object) {
  using namespace older_text_format;
  // Set before anything that can fail, because textFormatRecordOf recognises the object by this
  // kind.
  object.m_nativeKind = ScriptObjectBase::kKindTextFormat;
  const bool longList = player != nullptr && player->getSwfVersion() > 7;
  // The last argument is the method number of the first getter; 0 is left for the constructor.
  // Without a player the short list is used and the object gets no getTextExtent.
  static_cast<void>(object.installNativeAccessors(longList ? kLongNames : kShortNames, &textFormatNative, 1));
  if (player == nullptr) return;
  ScriptObjectBase* function = player->newScriptObject(nullptr);
  if (function == nullptr) return;
  function->setNativeFunction(&textFormatNative, kGetTextExtentMethod);
  static_cast<void>(object.setMemberByName("getTextExtent", objectValue(function), 0));
}

ScriptObject* newTextFormatObject(CorePlayer& player, TextFormatRecord* record, ScriptAtom& out) {
  using namespace older_text_format;
  out.setNewObject(player);
  ScriptObject* object = modelObject(out.object());
  if (object == nullptr) {
    delete record;
    return nullptr;
  }
  // The prototype has to be in place first, because setUpTextFormatObject puts the accessors on
  // it.
  player.setProtoFromClassName(object, "TextFormat", false);
  setUpTextFormatObject(&player, *object);
  object->setNativeData(record, &deleteRecord);
  return object;
}

// Method 0 constructs, 1 to 38 are the accessor pairs, and 43 is getTextExtent. Other numbers fall
// through the range tests and leave the result untouched.
void textFormatNative(NativeCallInfo& call) {
  using namespace older_text_format;
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  ScriptObject* self = modelObject(call.thisObject);
  if (player == nullptr || self == nullptr) return;
  // The argument conversions may run script that drops the last reference to the receiver, so it
  // is held for the whole call.
  const older_natives::HeldObject hold(self);
  if (call.methodIndex == 0 && call.isConstruct != 0) {
    construct(*player, call, *self);
    return;
  }
  // Tested before the conversions as well, so a receiver without a record causes no script to run.
  if (textFormatRecordOf(self) == nullptr) return;
  FirstArgument a;
  if (call.argc >= 1) {
    a.present = true;
    a.value = call.argv[0];
    const std::uint32_t kind = a.value.unwrapped().kind();
    a.missingValue = kind == ScriptAtom::kUndefined || kind == ScriptAtom::kNull;
    // Script can observe these four conversions through an object's own conversion functions, so
    // their order and number are part of the behaviour.
    a.boolean = player->toBoolean(a.value);
    a.integer = int32Argument(*player, a.value);
    a.number = numberArgument(*player, a.value);
    a.string = player->toStringRep(a.value);
  }
  // The conversions ran script: the record is looked up again.
  TextFormatRecord* record = textFormatRecordOf(self);
  if (record == nullptr) return;
  const std::int32_t index = call.methodIndex - 1;
  if (index < 0 || index >= kGetTextExtentMethod) return;
  if (call.methodIndex == kGetTextExtentMethod) {
    measureTextExtent(*player, call, *record, a.string);
    return;
  }
  // Turns away methods 39 to 42, which lie between the last accessor and getTextExtent and would
  // give a Property past the end of the tables.
  if (index >= 2 * kPropertyCount) return;
  const Property p = Property(index / 2);
  // Even indexes are getters: method 5 gives index 4, so it reads property 2, the colour.
  if (index % 2 == 0) {
    getProperty(*player, *record, p, call.result);
  } else if (a.present) {
    setProperty(*player, *record, p, a);
  }
}
