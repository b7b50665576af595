// older/text/style_sheet_natives.cpp: the StyleSheet natives of the older
// model and their CSS readers.
#include "older/text/style_sheet_natives.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/text/classic_style_sheet.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/display/display_list.h"

namespace older_style_sheet {

using older_natives::modelObject;
using older_natives::objectValue;

// Strings the parsers make are UTF-8 whatever the content's version.
constexpr std::int32_t kParsedTextVersion = 7;
// Sizes the stack array in parseSheet, so a rule's seventeenth selector fails the whole sheet
// instead of being written past its end.
constexpr std::size_t kMaxSelectorsPerRule = 16;

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The 8-bit text of argument 0, freed with the reader.
class ArgumentBytes {
 public:
  ArgumentBytes(CorePlayer& player, const NativeCallInfo& call)
      : m_text(call.argc >= 1 ? player.toStringValue(call.argv[0]) : nullptr) {}
  ~ArgumentBytes() { Vxgc::systemFreeIfSet(m_text); }
  ArgumentBytes(const ArgumentBytes&) = delete;
  ArgumentBytes& operator=(const ArgumentBytes&) = delete;
  [[nodiscard]] const char* get() const { return m_text; }

 private:
  char* m_text;
};

ScriptAtom stringValue(CorePlayer& player, const std::string& text) {
  ScriptAtom value;
  value.setString(player, text.c_str(), kParsedTextVersion);
  return value;
}

// The sheet text to an object of selectors, each an object of camel-cased
// properties holding their value text; false on a syntax error or a rule
// of more than 16 selectors.
bool parseSheet(CorePlayer& player, const char* text, ScriptObject& result) {
  // Works in one pass: a group of selectors is gathered up to "{", then each declaration is
  // written to the objects of that group. Objects enter the result before their rule is complete,
  // so a false return leaves a partly filled result, which parseCSSInternal swaps for null.
  const char* p = text;
  const char* const end = text + std::strlen(text);
  const bool commentsInDeclarations = player.getSwfVersion() >= 8;
  // The group's style objects, on the stack where the collector sees them:
  // a selector named twice in a group replaces its first object in the
  // result while the group's declarations still go to both.
  ScriptObject* selectors[kMaxSelectorsPerRule] = {};
  std::size_t selectorCount = 0;
  while (p < end) {
    selectorCount = 0;
    // Selectors, up to the rule's "{".
    for (;;) {
      p = skipCSSSpace(p, end);
      // The text may end between rules; text of nothing but spaces and comments gives an empty
      // object and true.
      if (p >= end) return true;
      // A selector runs to a space, "{" or ",", so "a:hover" is one selector, while "p a" stops
      // after "p" and fails below because neither "{" nor "," follows.
      const char* name = p;
      while (p < end && !isLineSpace(*p) && *p != '{' && *p != ',') ++p;
      if (p >= end) return false;
      if (selectorCount >= kMaxSelectorsPerRule) return false;
      ScriptAtom style;
      style.setNewObject(player);
      ScriptObject* s = modelObject(style.object());
      if (s == nullptr) return false;
      selectors[selectorCount++] = s;
      const std::string selector(name, p);
      // The result holds the new object from here on. A selector repeated in a later rule gets a
      // fresh object too, so the earlier rule's properties are replaced, not merged.
      static_cast<void>(result.setMemberByName(selector.c_str(), style, 0));
      p = skipCSSSpace(p, end);
      if (p < end && *p == '{') {
        ++p;
        if (p >= end) return true;
        break;
      }
      if (p < end && *p == ',') {
        ++p;
        if (p >= end) return true;
        continue;
      }
      return false;
    }
    // Declarations, up to the rule's "}".
    for (;;) {
      // A missing last "}" is accepted once the last declaration is ended: "a{b:c;" parses, while
      // "a{b:c" fails because its value has no end.
      if (p >= end) break;
      if (*p == '}') {
        ++p;
        break;
      }
      const char* q = p;
      // Matters for the first declaration after "{", as next already lies past spaces and comments
      // for later ones. From version 8 a "}" found after that gap closes the rule; before it, a
      // comment there is read as part of the property name.
      if (commentsInDeclarations) {
        q = skipCSSSpace(p, end);
        if (q < end && *q == '}') {
          p = q;
          continue;
        }
      } else {
        while (q < end && isLineSpace(*q)) ++q;
      }
      if (q >= end) return false;
      const char* nameEnd = q;
      while (nameEnd < end && !isLineSpace(*nameEnd) && *nameEnd != ':') ++nameEnd;
      const char* colon = skipCSSSpace(nameEnd, end);
      if (colon >= end || *colon != ':') return false;
      std::string property(q, colon);
      const char* v = skipCSSSpace(colon + 1, end);
      if (v >= end) return false;
      const char* valueEnd = v;
      // A line end closes a value just as ";" does. "}" closes it too, but is left in place for
      // the top of the loop to consume.
      while (valueEnd < end && *valueEnd != '}' && *valueEnd != ';' && *valueEnd != '\n' && *valueEnd != '\r')
        ++valueEnd;
      if (valueEnd >= end) return false;
      const char* next = *valueEnd == ';' ? skipCSSSpace(valueEnd + 1, end) : skipCSSSpace(valueEnd, end);
      // font-size becomes fontSize; a final "-" stays.
      std::string camel;
      // A "-" is dropped and the next character is raised if it is a lower-case letter: "a--b"
      // becomes "a-b", since the second "-" is copied as the character after the first.
      for (std::size_t i = 0; i < property.size(); ++i) {
        if (property[i] == '-' && i + 1 < property.size()) {
          const char c = property[++i];
          camel += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        } else {
          camel += property[i];
        }
      }
      const ScriptAtom value = stringValue(player, std::string(v, valueEnd));
      for (std::size_t i = 0; i < selectorCount; ++i)
        static_cast<void>(selectors[i]->setMemberByName(camel.c_str(), value, 0));
      p = next;
    }
  }
  return true;
}

// With no argument the result is null; when the text conversion gives null, the result is left as
// it was.
void parseCSSInternal(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) {
    call.result.setNull();
    return;
  }
  const ArgumentBytes text(player, call);
  if (text.get() == nullptr) return;
  ScriptAtom result;
  result.setNewObject(player);
  ScriptObject* object = modelObject(result.object());
  if (object == nullptr) return;
  // The result holds the object while members are added.
  call.result = result;
  const older_natives::HeldObject hold(object);
  if (!parseSheet(player, text.get(), *object)) call.result.setNull();
}

// Turns a CSS list into a comma-joined font list, mapping generic names: Arial, "Times New", serif
// becomes Arial,Times New,_serif. Without text the result stays null.
void parseCSSFontFamily(CorePlayer& player, NativeCallInfo& call) {
  call.result.setNull();
  const ArgumentBytes text(player, call);
  if (text.get() == nullptr) return;
  const char* p = text.get();
  const char* const end = p + std::strlen(p);
  std::string out;
  bool first = true;
  // Quoted names pass through here as well, so "serif" in quotes is mapped like the bare word.
  const auto add = [&](const std::string& token) {
    if (!first) out += ',';
    if (equalsIgnoreCase(token.c_str(), "sans-serif"))
      out += "_sans";
    else if (equalsIgnoreCase(token.c_str(), "serif"))
      out += "_serif";
    else if (equalsIgnoreCase(token.c_str(), "mono"))
      out += "_typewriter";
    else
      out += token;
    first = false;
  };
  for (;;) {
    while (p < end && isLineSpace(*p)) ++p;
    if (p >= end) break;
    if (*p == '"') {
      // An unclosed quote takes the rest of the text as the last name.
      const char* start = ++p;
      while (p < end && *p != '"') ++p;
      const std::string token(start, p);
      if (p < end) ++p;
      while (p < end && isLineSpace(*p)) ++p;
      bool last = false;
      if (p < end && *p == ',') {
        ++p;
      } else if (p >= end) {
        last = true;
      } else {
        break;  // a malformed token ends the list without it
      }
      // Empty names add nothing, not even a comma; the bare-name branch below treats two commas in
      // a row the same way.
      if (!token.empty()) add(token);
      if (last) break;
      continue;
    }
    const char* start = p;
    while (p < end && *p != ',') ++p;
    const std::string token(start, p);
    if (p < end) ++p;
    if (!token.empty()) add(token);
  }
  call.result = stringValue(player, out);
}

// The -1 also covers the closing zero byte, which is how parseColor stops on a short text before
// reading past it.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts "#" and exactly six hex digits: "#FF8000" gives 16744448, while "#FFF" or an eighth
// character leaves null.
void parseColor(CorePlayer& player, NativeCallInfo& call) {
  call.result.setNull();
  const ArgumentBytes text(player, call);
  const char* s = text.get();
  if (s == nullptr || s[0] != '#') return;
  std::uint32_t color = 0;
  for (int i = 1; i <= 6; ++i) {
    const int digit = hexDigit(s[i]);
    if (digit < 0) return;
    color = color << 4 | std::uint32_t(digit);
  }
  if (s[7] != '\0') return;
  call.result.setDouble(double(color), player);
}

// Every field of every stage that shows the sheet reads its source again.
void update(CorePlayer& player, ScriptObjectBase& sheet) {
  // The lists are gathered first and the iteration is closed before any field is refreshed, so a
  // refresh that adds or drops a stage cannot disturb the cursor.
  std::vector<DisplayList*> lists;
  DisplayListManager& manager = player.m_displayListManager;
  DisplayListManager::Cursor cursor = manager.beginIteration();
  while (CoreDisplayList* list = manager.nextDisplayList(cursor))
    if (auto* displayList = dynamic_cast<DisplayList*>(list)) lists.push_back(displayList);
  manager.endIteration(cursor);
  for (DisplayList* list : lists) {
    // A stage that went meanwhile is no longer listed.
    if (!manager.contains(list)) continue;
    refreshClassicStyleSheetFields(list->root(), &sheet);
  }
}

}  // namespace older_style_sheet

const char* skipCSSSpace(const char* p, const char* end) {
  using namespace older_style_sheet;
  while (p < end) {
    if (isLineSpace(*p)) {
      ++p;
    } else if (*p == '/' && p + 1 < end && p[1] == '*') {
      const char* q = p + 2;
      while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
      p = q + 1 < end ? q + 2 : end;
    } else {
      break;
    }
  }
  return p;
}

// The parsers ignore the receiver, yet a call without one returns early with the result untouched,
// as does an unlisted method index.
void styleSheetNative(NativeCallInfo& call) {
  using namespace older_style_sheet;
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr) return;
  switch (call.methodIndex) {
    case 0:
      if (call.isConstruct != 0) self->m_nativeKind = ScriptObjectBase::kKindStyleSheet;
      return;
    case 100: update(*player, *self); return;
    case 101: parseCSSInternal(*player, call); return;
    case 102: parseCSSFontFamily(*player, call); return;
    case 103: parseColor(*player, call); return;
    default: return;
  }
}
