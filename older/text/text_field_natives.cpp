// older/text/text_field_natives.cpp: the TextField class of the older model:
// the dispatch frame, the constructor and the accessor pairs over the
// field's engine.
#include "older/text/text_field_natives.h"

#include <string>

#include "api/text/classic_style_sheet.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/string_rep16.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "text/fields/rich_edit.h"

namespace older_text_field {

using older_natives::int32Argument;
using older_natives::modelObject;
using older_natives::objectValue;

// Accessor numbers follow this order, so it must match Property name for name. The property at
// place n, counted from 0, has getter 2n + 1 and setter 2n + 2. The final \0 and the literal's own
// zero leave an empty name at the end.
constexpr char kPropertyNames[] =
    "scroll\0maxscroll\0borderColor\0backgroundColor\0textColor\0tabIndex\0autoSize\0text\0type\0htmlText\0"
    "variable\0hscroll\0maxhscroll\0maxChars\0embedFonts\0html\0border\0background\0wordWrap\0password\0"
    "multiline\0selectable\0length\0bottomScroll\0textWidth\0textHeight\0restrict\0condenseWhite\0"
    "mouseWheelEnabled\0styleSheet\0";

// kPropertyCount comes to 30, so the accessors take numbers 1 to 60 and stay below the methods,
// which start at 100.
enum Property {
  kScroll, kMaxScroll, kBorderColor, kBackgroundColor, kTextColor, kTabIndex, kAutoSize, kText, kType, kHtmlText,
  kVariable, kHScroll, kMaxHScroll, kMaxChars, kEmbedFonts, kHtml, kBorder, kBackground, kWordWrap, kPassword,
  kMultiline, kSelectable, kLength, kBottomScroll, kTextWidth, kTextHeight, kRestrict, kCondenseWhite,
  kMouseWheelEnabled, kStyleSheet, kPropertyCount
};

// "text" is at place 7, so its setter is 16; "htmlText" at place 9 has 20. textFieldNative must
// not turn the arguments of these two into numbers.
constexpr std::int32_t kTextSetter = 2 * kText + 2;
constexpr std::int32_t kHtmlTextSetter = 2 * kHtmlText + 2;

// The flag bit a boolean property shows; 0 for the others.
std::uint32_t flagOf(Property p) {
  // kSelectable maps to a flag with the opposite sense, so getProperty and setFlag invert it. A 0
  // also tells callers that the property is not a flag.
  switch (p) {
    case kEmbedFonts: return RichEdit::kUseOutlines;
    case kHtml: return RichEdit::kHtml;
    case kBorder: return RichEdit::kBorder;
    case kBackground: return RichEdit::kBackground;
    case kWordWrap: return RichEdit::kWordWrap;
    case kPassword: return RichEdit::kPassword;
    case kMultiline: return RichEdit::kMultiline;
    case kSelectable: return RichEdit::kNoSelect;
    default: return 0;
  }
}

bool isMissingValue(const ScriptAtom& value) {
  const std::uint32_t kind = value.unwrapped().kind();
  return kind == ScriptAtom::kUndefined || kind == ScriptAtom::kNull;
}

void setUnsigned(CorePlayer& player, ScriptAtom& out, std::int32_t value) {
  // Read as unsigned, so -1 reaches the script as 4294967295.
  out.setDouble(double(std::uint32_t(value)), player);
}

// An engine length (layout units) as pixels: through the inverse device
// matrix unless the field draws embedded fonts or has no inverse.
std::int32_t layoutToPixels(RichEdit& field, std::int32_t x, std::int32_t y) {
  SPOINT v{x, y};
  if (!field.embedsFonts() && field.m_inverseValid) {
    SPOINT out{0, 0};
    matrixDeltaTransformPoint(field.m_deviceToTwips, v, out);
    v = out;
  }
  // The fraction is dropped: a vector of (405, 0) with no matrix applied gives 20.
  return vectorLength(v) / 20;
}

// Lengths depend on both the current matrix and the bound variable's text. Reading the variable
// may run script, so the hscroll setter tests alive() afterwards.
void prepareMeasure(RichEdit& field) {
  field.updateTransform();
  field.updateFromVariable();
}

// The 8-bit text of argument 0; null when none.
class FirstArgumentText {
 public:
  FirstArgumentText(CorePlayer& player, const NativeCallInfo& call)
      : m_text(call.argc >= 1 ? player.toStringValue(call.argv[0]) : nullptr) {}
  ~FirstArgumentText() { Vxgc::systemFreeIfSet(m_text); }
  FirstArgumentText(const FirstArgumentText&) = delete;
  FirstArgumentText& operator=(const FirstArgumentText&) = delete;
  [[nodiscard]] const char* get() const { return m_text; }

 private:
  char* m_text;
};

// Cases that write nothing leave the result as it came in, such as tabIndex when none is set or
// styleSheet when there is none. Flag properties are answered first, from their bit.
void getProperty(TextFieldCall& c, Property p) {
  CorePlayer& player = c.player;
  RichEdit& field = c.field;
  ScriptAtom& out = c.call.result;
  const std::int32_t version = player.getSwfVersion();
  if (const std::uint32_t bit = flagOf(p)) {
    const bool set = (field.m_flags & bit) != 0;
    out.setBoolean(p == kSelectable ? !set : set);
    return;
  }
  switch (p) {
    // The engine counts lines from 0, scripts from 1; setProperty takes the 1 off again.
    case kScroll: setUnsigned(player, out, field.m_scrollV + 1); break;
    case kMaxScroll: setUnsigned(player, out, field.getMaxScrollV() + 1); break;
    // The setter stores colours with the top byte set; the mask hides it from the script.
    case kBorderColor: out.setDouble(double(field.m_borderColor & 0xFFFFFFu), player); break;
    case kBackgroundColor: out.setDouble(double(field.m_backgroundColor & 0xFFFFFFu), player); break;
    case kTextColor: out.setDouble(double(field.m_currentFormat.m_color & 0xFFFFFFu), player); break;
    case kTabIndex: {
      const std::int32_t index = c.object.extra().tabIndex;
      if (index != SObjectExtra::kNoTabIndex) setUnsigned(player, out, index);
      break;
    }
    case kAutoSize: {
      static constexpr const char* kModes[] = {"none", "left", "center", "right"};
      const std::int32_t mode = field.m_autoSize;
      // A mode outside the table reads as "none" instead of indexing past it.
      out.setString(player, kModes[mode >= 0 && mode <= 3 ? mode : 0], version);
      break;
    }
    case kText: {
      const std::string text = field.getTextRange(0, field.m_textLength, "\r");
      out.setString(player, text.c_str(), field.getContentVersion());
      break;
    }
    case kType: out.setString(player, (field.m_flags & RichEdit::kReadOnly) != 0 ? "dynamic" : "input", version); break;
    case kHtmlText: {
      std::string text;
      const std::int32_t contentVersion = field.getContentVersion();
      // Content of version 6 and later gets a string even when getHtmlText reports false; earlier
      // content then gets no value.
      if (field.getHtmlText(text) || contentVersion >= 6) out.setString(player, text.c_str(), contentVersion);
      break;
    }
    case kVariable:
      if (field.m_variableName.empty())
        out.setNull();
      else
        out.setString(player, field.m_variableName.c_str(), field.getContentVersion());
      break;
    case kHScroll:
      // Up to version 8 the stored offset is returned as it is; later versions get whole pixels,
      // which needs fresh matrices first.
      if (version <= 8) {
        setUnsigned(player, out, field.m_scrollH);
      } else {
        prepareMeasure(field);
        setUnsigned(player, out, layoutToPixels(field, field.m_scrollH, 0));
      }
      break;
    case kMaxHScroll:
      if (version <= 8) {
        setUnsigned(player, out, field.getMaxScrollH());
      } else {
        prepareMeasure(field);
        setUnsigned(player, out, layoutToPixels(field, field.getMaxScrollH(), 0));
      }
      break;
    case kMaxChars:
      // 0 is how "no limit" is stored, shown to scripts as null.
      if (field.m_maxChars == 0)
        out.setNull();
      else
        out.setDouble(field.m_maxChars, player);
      break;
    case kLength: setUnsigned(player, out, field.m_textLength); break;
    case kBottomScroll: {
      // The last visible line, counted from 1: with m_scrollV 4 and 10 visible lines it is 14. A
      // count of 0 is taken as one line.
      const std::int32_t visible = field.getVisibleLineCount();
      setUnsigned(player, out, (visible == 0 ? 1 : visible) + field.m_scrollV);
      break;
    }
    case kTextWidth:
      prepareMeasure(field);
      setUnsigned(player, out, layoutToPixels(field, field.getTextWidth(), 0));
      break;
    case kTextHeight:
      prepareMeasure(field);
      setUnsigned(player, out, layoutToPixels(field, 0, field.getTextHeight()));
      break;
    case kRestrict:
      // The separate flag tells an unset restriction, read as null, from one set to an empty
      // string.
      if (!field.m_restrictSet) {
        out.setNull();
      } else {
        StringRep16* s = StringRep16::newFromWide(player.names(), field.m_restrict.data(),
                                                  std::int32_t(field.m_restrict.size()), field.getContentVersion());
        out.setStringRep(s);
      }
      break;
    case kCondenseWhite: out.setBoolean(field.m_condenseWhite); break;
    case kStyleSheet:
      if (auto* sheet = dynamic_cast<ClassicStyleSheetImpl*>(field.getStyleSheet())) out = sheet->sheetValue();
      break;
    default: break;
  }
}

void setFlag(TextFieldCall& c, Property p) {
  if (c.call.argc < 1) return;
  const std::uint32_t bit = flagOf(p);
  bool on = c.player.toBoolean(c.call.argv[0]);
  if (!c.alive()) return;
  if (p == kSelectable) on = !on;
  RichEdit& field = c.field;
  // Wrapping changes where lines break, so a real change asks for a new layout; setting the same
  // value does not.
  if (p == kWordWrap && on != ((field.m_flags & bit) != 0)) field.m_relayoutPending = true;
  field.m_flags = on ? field.m_flags | bit : field.m_flags & ~bit;
  c.refresh();
  // Without embedded fonts the text is drawn with device fonts, which the display list has to be
  // told.
  if (p == kEmbedFonts && !on) {
    if (DisplayList* list = c.object.getDisplayList()) list->noteDeviceText();
  }
}

void setStyleSheet(TextFieldCall& c) {
  RichEdit& field = c.field;
  const ScriptAtom value = c.call.argv[0].unwrapped();
  // Any value that is not an object takes the sheet away.
  if (value.object() == nullptr) {
    // The sheet is the collector's: it goes when nothing holds it.
    field.setStyleSheet(nullptr);
    return;
  }
  auto* sheet = dynamic_cast<ClassicStyleSheetImpl*>(field.getStyleSheet());
  // The field's existing wrapper is kept and given the new object; a wrapper is created when the
  // field has none.
  if (sheet == nullptr) sheet = new (c.player.collector()) ClassicStyleSheetImpl(c.player);
  if (sheet->sheetValue().word() != value.word()) sheet->setSheetValue(value);
  field.setStyleSheet(sheet);
}

void setProperty(TextFieldCall& c, Property p) {
  // c.v and c.color were converted before dispatch, so the numeric cases below use them without
  // converting again. Properties with no case, such as length or textWidth, ignore the write.
  if (flagOf(p) != 0) {
    setFlag(c, p);
    return;
  }
  CorePlayer& player = c.player;
  RichEdit& field = c.field;
  NativeCallInfo& call = c.call;
  switch (p) {
    case kScroll:
      field.setScrollV(c.v - 1);
      c.refresh();
      return;
    case kBorderColor:
      field.m_borderColor = c.color;
      c.refresh();
      return;
    case kBackgroundColor:
      field.m_backgroundColor = c.color;
      c.refresh();
      return;
    case kTextColor:
      field.setTextColor(c.color);
      c.refresh();
      return;
    case kTabIndex:
      if (call.argc < 1) return;
      // Tested on the argument itself, as c.v cannot tell undefined or null from a number.
      c.object.setTabIndex(isMissingValue(call.argv[0]) ? SObjectExtra::kNoTabIndex : c.v);
      return;
    case kAutoSize: {
      if (call.argc < 1) return;
      const ScriptAtom value = call.argv[0].unwrapped();
      std::int32_t mode = 0;
      // A boolean true means "left", and reading the property back then gives "left"; false, or a
      // name not listed, gives "none".
      if (value.kind() == ScriptAtom::kBoolean) {
        mode = player.toBoolean(value) ? 1 : 0;
      } else {
        const FirstArgumentText name(player, call);
        if (name.get() == nullptr || !c.alive()) return;
        mode = equalsIgnoreCase(name.get(), "left") ? 1 : equalsIgnoreCase(name.get(), "center") ? 2
               : equalsIgnoreCase(name.get(), "right")                                          ? 3
                                                                                                : 0;
      }
      field.setAutoSize(mode);
      c.refresh();
      return;
    }
    case kText:
    case kHtmlText: {
      // The one conversion of this argument: textFieldNative skips it for text and htmlText.
      const FirstArgumentText text(player, call);
      if (text.get() == nullptr || !c.alive()) return;
      field.importHtml(text.get(), p == kHtmlText);
      // Setting text also writes the bound variable; setting htmlText does not.
      if (p == kText) {
        // The variable's setter may run script that removes the field.
        field.updateVariable();
        if (!c.alive()) return;
      }
      c.refresh();
      return;
    }
    case kType: {
      const FirstArgumentText name(player, call);
      if (name.get() == nullptr || !c.alive()) return;
      if (equalsIgnoreCase(name.get(), "dynamic")) {
        field.m_flags |= RichEdit::kReadOnly;
      } else if (equalsIgnoreCase(name.get(), "input")) {
        field.m_flags &= ~RichEdit::kReadOnly;
      } else {
        return;
      }
      c.refresh();
      return;
    }
    case kVariable: {
      if (call.argc < 1) return;
      if (isMissingValue(call.argv[0])) {
        field.setVariableName("");
      } else {
        const FirstArgumentText name(player, call);
        if (name.get() == nullptr || !c.alive()) return;
        field.setVariableName(name.get());
      }
      // Binding again reads the variable, whose getter may remove the field.
      if (!c.alive()) return;
      c.refresh();
      return;
    }
    case kHScroll: {
      // Up to version 8 the number is used as the offset itself. Later versions take pixels: 10
      // becomes 200 twips, turned into device units unless the field draws embedded fonts.
      if (player.getSwfVersion() <= 8) {
        field.m_flags |= RichEdit::kScrollHSet;
        field.setScrollH(c.v);
      } else {
        // Measuring reads the bound variable, whose getter may remove the field.
        prepareMeasure(field);
        if (!c.alive()) return;
        SPOINT v{std::int32_t(std::uint32_t(c.v) * 20u), 0};
        if (!field.embedsFonts()) {
          SPOINT out{0, 0};
          matrixDeltaTransformPoint(field.m_twipsToDevice, v, out);
          v = out;
        }
        field.m_flags |= RichEdit::kScrollHSet;
        field.setScrollH(vectorLength(v));
      }
      c.refresh();
      return;
    }
    case kMaxChars:
      if (call.argc < 1) return;
      // Undefined or null lifts the limit, since 0 means none.
      field.m_maxChars = isMissingValue(call.argv[0]) ? 0 : c.v;
      c.refresh();
      return;
    case kRestrict: {
      if (call.argc < 1) return;
      if (isMissingValue(call.argv[0])) {
        field.m_restrictSet = false;
        field.m_restrict.clear();
        return;
      }
      StringRep16* s = player.toStringRep(call.argv[0]);
      if (s == nullptr || !c.alive()) return;
      field.setRestrict(s->getBuffer(), s->length());
      return;
    }
    case kCondenseWhite:
      if (call.argc >= 1) {
        const bool on = player.toBoolean(call.argv[0]);
        if (c.alive()) field.m_condenseWhite = on;
      }
      return;
    case kStyleSheet:
      if (call.argc >= 1) setStyleSheet(c);
      return;
    default: return;
  }
}

void construct(CorePlayer& player, ScriptObject& self) {
  // Numbering starts at 1, the first getter that textFieldNative decodes.
  static_cast<void>(self.installNativeAccessors(kPropertyNames, &textFieldNative, 1));
  self.m_nativeKind = ScriptObjectBase::kKindTextField;
  ScriptAtom listeners;
  listeners.setNewArray(player);
  if (ScriptObject* array = modelObject(listeners.object())) {
    // The object is its own first listener, so a broadcast to _listeners reaches its own handlers
    // too.
    array->appendElement(objectValue(&self), 0);
    static_cast<void>(self.setMemberByName("_listeners", listeners, kSlotDontEnum | kSlotDontDelete));
  }
}

RichEdit* fieldOf(SObject* object) {
  // Null both for a missing object and for one whose field is not a RichEdit; resolve in
  // textFieldNative relies on both.
  return object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
}

}  // namespace older_text_field

void TextFieldCall::refresh() { object.invalidate(SObject::kContentChanged); }

// Needed after anything that can run script: the receiver may have lost its clip, the clip may
// show another object, or the object may have a new engine. The references in the frame may be
// used further only while this is true.
bool TextFieldCall::alive() const {
  ScriptThread* thread = self.getThread();
  if (thread == nullptr || thread->rootObject() != &object) return false;
  return object.extra().textField.get() == static_cast<DisplayTextField*>(&field);
}

void textFieldNative(NativeCallInfo& call) {
  using namespace older_text_field;
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  // These two do not need a text field as receiver, so they run before the kind test that would
  // refuse them.
  if (call.methodIndex == 200) {
    placeTextField(*player, call);
    return;
  }
  if (call.methodIndex == 201) {
    listDeviceFonts(*player, call);
    return;
  }
  ScriptObject* self = modelObject(call.thisObject);
  if (self == nullptr) return;
  // Keeps the receiver from being collected while script runs in the conversions below.
  const older_natives::HeldObject hold(self);
  if (call.methodIndex == 0 && call.isConstruct != 0) {
    construct(*player, *self);
    return;
  }
  if (self->m_nativeKind != ScriptObjectBase::kKindTextField) return;
  // Follows receiver, thread and object afresh on each call, giving null when the object no longer
  // holds a field.
  const auto resolve = [&]() -> SObject* {
    ScriptThread* thread = self->getThread();
    SObject* object = thread != nullptr ? thread->rootObject() : nullptr;
    return fieldOf(object) != nullptr ? object : nullptr;
  };
  if (resolve() == nullptr) return;
  std::int32_t v = 0;
  // The text setters convert their argument themselves; converting here as well would run a
  // script's conversion code twice.
  if (call.methodIndex != kTextSetter && call.methodIndex != kHtmlTextSetter && call.argc >= 1)
    v = int32Argument(*player, call.argv[0]);
  // Converting ran script: the chain is followed again.
  SObject* object = resolve();
  if (object == nullptr) return;
  RichEdit* field = fieldOf(object);
  // A field bound to a variable takes up the variable's current text first, so getters and setters
  // work on that. This can run script, hence the second look-up.
  if (!field->m_variablePath.empty()) {
    player->refreshBoundTextFields();
    object = resolve();
    if (object == nullptr) return;
    field = fieldOf(object);
  }
  // The alpha byte is forced to full: 0x00FF00 becomes 0xFF00FF00. Without an argument the colour
  // is 0.
  const std::uint32_t color = call.argc >= 1 ? 0xFF000000u | (std::uint32_t(v) & 0xFFFFFFu) : 0;
  TextFieldCall c{*player, call, *self, *object, *field, v, color};
  const std::int32_t index = call.methodIndex;
  // 15 and 16 both give (index - 1) / 2 = 7, which is kText; the odd number reads and the even one
  // writes.
  if (index >= 1 && index <= 2 * kPropertyCount) {
    const Property p = Property((index - 1) / 2);
    if (index % 2 == 1)
      getProperty(c, p);
    else
      setProperty(c, p);
    return;
  }
  if ((index >= 100 && index <= 107) || (index >= 300 && index <= 309)) runTextFieldMethod(c);
}
