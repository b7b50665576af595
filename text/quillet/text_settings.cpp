// text/quillet/text_settings.cpp: script settings of the glyph renderer and
// the effective anti-aliasing mode and grid fit of text objects.
#include "text/quillet/text_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/script_object_base.h"
#include "player/core/script_value_basics.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/csm_text_settings.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/quillet.h"

namespace quillet {

namespace {

// Applies script calls to a movie's cutoff tables, anti-aliasing override and maximum level, and
// works out which mode and grid fit a text object ends up with. textRendererNative dispatches on
// the method index, and its table calls go to setCSMTableFromObjects, which reads older-model
// script objects. setCSMTableFromSettings does the same job from values already converted. Both
// get the table through tableFor, clear it and fill it again. The functions at the end merge the
// movie's override, the object's own settings, the SWF version and the player's defaults.
constexpr std::int32_t kKindBySwfVersion = 3;

// The movie's table of the name and style, made and appended when missing.
CSMTable* tableFor(ScriptPlayer& movie, const char* fontName, std::int32_t style) {
  // The cast also yields null when the movie's tables are of another type, and callers must then
  // give up.
  auto* tables = dynamic_cast<CSMTables*>(movie.getCsmTables());
  if (tables == nullptr) return nullptr;
  const SpraxString name(fontName != nullptr ? fontName : "");
  if (CSMTable* table = tables->find(name, style)) return table;
  auto* table = new CSMTable(name, style);
  tables->tables().add(table);
  return table;
}

ScriptPlayer* activeMovie(CorePlayer& player) {
  // The member is an untyped pointer, so this cast holds only while it points to a ScriptPlayer;
  // null stays null.
  return static_cast<ScriptPlayer*>(const_cast<void*>(player.m_activeMovie));
}

bool isString(const ScriptAtom& a) {
  const std::uint32_t kind = a.kind();
  return kind == ScriptAtom::kString || kind == ScriptAtom::kInternedString;
}

std::string stringOf(CorePlayer& player, const ScriptAtom& a) {
  SpraxString text;
  player.toSpraxString(a, text);
  return std::string(text.text(), std::size_t(text.length()));
}

// An own number property of an older-model object narrowed to float.
void readRowNumber(CorePlayer& player, ScriptObjectBase& object, const char* name, float& out) {
  ScriptAtom key;
  player.newStringAtom(key, name);
  ScriptSlot* slot = object.findSlot(key, true);
  // A missing property, or one that is no number, leaves out untouched. Callers rely on this by
  // loading it with the default first.
  if (slot == nullptr) return;
  const ScriptAtom value = slot->m_value.get().unwrapped();
  if (value.kind() == ScriptAtom::kInt) out = float(value.intValue());
  if (value.kind() == ScriptAtom::kNumber) out = float(value.doubleValue());
}

}  // namespace

void invalidateEveryRoot(CorePlayer& player) {
  forEachDisplayList(player.m_displayListManager, [](CoreDisplayList& list) {
    // Lists of another type, and stages without a root, are passed over.
    auto* stage = dynamic_cast<DisplayList*>(&list);
    if (stage != nullptr && stage->root() != nullptr) stage->root()->invalidate(SObject::kContentChanged);
  });
}

std::int32_t setCSMTableFromSettings(ScriptPlayer& movie, const char* fontName, std::int32_t style,
                                     std::int32_t colorType, const std::vector<CSMSettingsValue>* elements) {
  // Comes before the checks, so it takes effect even when elements is null or the list is
  // rejected.
  forgetFontTable(&movie, fontName, style);
  if (elements == nullptr) return -1;
  // The whole list is checked before the table is cleared. With a bad value at index 2 the
  // function returns 2 and adds no entries; -1 means that no element was at fault.
  for (std::size_t i = 0; i < elements->size(); ++i) {
    if (!(*elements)[i].isCSMSettings) return std::int32_t(i);
  }
  CSMTable* table = tableFor(movie, fontName, style);
  if (table == nullptr) return -1;
  table->clear();
  for (const CSMSettingsValue& e : *elements) {
    table->addEntry(float(e.fontSize), colorType, float(e.insideCutoff), float(e.outsideCutoff));
  }
  return -1;
}

void setCSMTableFromObjects(ScriptPlayer& movie, const char* fontName, std::int32_t style, std::int32_t colorType,
                            const ScriptAtom& tableValue) {
  if (movie.swfVersion() >= 9) forgetFontTable(&movie, fontName, style);
  CSMTable* table = tableFor(movie, fontName, style);
  if (table == nullptr) return;
  // Done before the value is looked at, so a value that is no object leaves the table cleared.
  table->clear();
  ScriptObjectBase* array = tableValue.unwrapped().object();
  if (array == nullptr) return;
  // The length and the rows are read as stored, without running script
  // (a valueOf could unload the movie that owns the table), and the rows are
  // the array's own members in index order: walking them rather than every
  // index keeps a script-set length of billions from spinning.
  auto* player = static_cast<CorePlayer*>(array->player());
  ScriptAtom lengthName;
  player->newStringAtom(lengthName, "length");
  ScriptSlot* lengthSlot = array->findSlot(lengthName, true);
  const std::int32_t length =
      lengthSlot != nullptr ? vmpi::armToInt32(scriptAtomNumberValue(lengthSlot->m_value.get())) : 0;
  std::vector<std::pair<std::uint32_t, ScriptObjectBase*>> rows;
  // A length of zero or less gives no rows, which also keeps the unsigned comparison with length
  // below valid.
  const std::int32_t count = length > 0 ? array->ownSlotCount() : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptSlot* slot = array->ownSlotAt(i);
    std::uint32_t index = 0;
    // A member with an accessor is skipped, as getting its value would mean running script.
    if (slot == nullptr || slot->m_accessor.get() != nullptr) continue;
    // With length 2 and members "0", "1", "5" and "name", only the first two can become rows.
    if (!scriptArrayIndexOf(slot->m_name.get().stringRep(), index) || index >= std::uint32_t(length)) continue;
    if (ScriptObjectBase* row = slot->m_value.get().unwrapped().object()) rows.emplace_back(index, row);
  }
  // Own slots need not be in index order, for instance when script sets element 1 before element
  // 0.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, row] : rows) {
    // Defaults for what a row leaves out: a row with only fontSize 12 is added as 12, 0.5, -0.56.
    float size = 16.0f, inside = 0.5f, outside = -0.56f;
    readRowNumber(*player, *row, "fontSize", size);
    readRowNumber(*player, *row, "insideCutoff", inside);
    readRowNumber(*player, *row, "outsideCutoff", outside);
    table->addEntry(size, colorType, inside, outside);
    if (SObject* root = movie.rootObject()) root->invalidate(SObject::kContentChanged);
  }
}

void textRendererNative(NativeCallInfo& call) {
  auto* player = static_cast<CorePlayer*>(call.player);
  if (player == nullptr) return;
  Quillet* quillet = getQuilletForPlayer(*player);
  // Declared at function level so that the hold spans the whole switch, including the table
  // changes and the level calls.
  GlyphLockScope hold(*player);
  ScriptPlayer* active = activeMovie(*player);
  const std::int32_t version = player->getSwfVersion();
  switch (call.methodIndex) {
    case 0:
      call.thisObject = nullptr;
      [[fallthrough]];
    case 1: {
      // Needs three strings (font name, style, colour type), an object and an active movie.
      // Anything less returns without changing a table or setting a result.
      if (call.argc < 4 || !isString(call.argv[0]) || !isString(call.argv[1]) || !isString(call.argv[2]) ||
          call.argv[3].unwrapped().object() == nullptr || active == nullptr) {
        return;
      }
      // The UTF-8 copy belongs to this case and is freed below, after the table call has used it.
      char* name = call.argv[0].toNewUTF8();
      static constexpr const char* kStyles[] = {"normal", "bold", "italic", "bolditalic"};
      const std::string styleText = stringOf(*player, call.argv[1]);
      // Text that matches no style stays at 0, normal; "bolditalic" gives 3.
      std::int32_t style = 0;
      for (std::int32_t i = 0; i < 4; ++i) {
        if (styleText == kStyles[i]) style = i;
      }
      // Only the exact text "light" selects light text; any other string counts as dark.
      const std::int32_t colorType = stringOf(*player, call.argv[2]) == "light" ? kLightText : kDarkText;
      setCSMTableFromObjects(*active, name, style, colorType, call.argv[3]);
      Vxgc::systemFreeIfSet(name);
      return;
    }
    case 2: {
      if (active == nullptr) return;
      const std::int32_t value = getAntiAliasOverride(*active);
      call.result.setString(*player, value == 1 ? "on" : value == ScriptPlayer::kNoAntiAliasOverride ? "default" : "off",
                            version);
      return;
    }
    case 3: {
      if (call.argc < 1) return;
      const std::string text = stringOf(*player, call.argv[0]);
      // The reverse of the mapping in case 2, except that unknown text is taken as "off", not as
      // "default".
      const std::int32_t value = text == "on" ? 1 : text == "default" ? ScriptPlayer::kNoAntiAliasOverride : 0;
      // The calling thread's movie wins over the active one, so this case can work without an
      // active movie.
      ScriptPlayer* movie = call.thread != nullptr ? call.thread->m_player : active;
      if (movie != nullptr) setAntiAliasOverride(*movie, value);
      return;
    }
    case 4:
      if (active != nullptr) call.result.setDouble(double(getMaxLevel(quillet, *active)), *player);
      return;
    case 5: {
      if (call.argc < 1 || active == nullptr) return;
      const ScriptAtom value = call.argv[0].unwrapped();
      // Stored integers and doubles are read directly, and only other kinds go through the
      // player's conversion.
      const double number = value.kind() == ScriptAtom::kInt      ? double(value.intValue())
                            : value.kind() == ScriptAtom::kNumber ? value.doubleValue()
                                                                  : player->toNumber(value, false);
      // Only the accepted levels (3, 4, 7) can change anything: a value
      // outside the unsigned range (NaN, 1e12) would be undefined to convert
      // and leaves the level as it is.
      if (!(number >= 0.0 && number <= 4294967295.0)) return;
      // The fraction is dropped, so 4.9 asks for level 4. The top of the accepted range,
      // 4294967295, arrives as -1.
      setMaxLevel(quillet, std::int32_t(std::uint32_t(number)), *active);
      return;
    }
    case 10:
      call.result.setString(*player, "crt", version);
      return;
    case 11:
      if (call.argc != 1 || !isString(call.argv[0])) return;
      quillet->m_subpixelDefault = 0;
      invalidateEveryRoot(*player);
      return;
    default:
      return;
  }
}

// The movie's override beats the object's own type, and the SWF version decides only for type 3.
// Without an override, type 3 gives 0 in an SWF 7 movie and 1 in an SWF 8 one; with an override of
// 1, even an object of type 0 gets 1. The movie asked is the one owning the object's character,
// not the active one.
std::int32_t effectiveAntiAliasMode(const CSMSettings& settings) {
  const SObject* owner = settings.owner;
  const ScriptPlayer* movie = owner != nullptr && owner->m_character != nullptr ? owner->m_character->player : nullptr;
  if (movie != nullptr && getAntiAliasOverride(*movie) != ScriptPlayer::kNoAntiAliasOverride) {
    return getAntiAliasOverride(*movie);
  }
  if (settings.antiAliasType != kKindBySwfVersion) return settings.antiAliasType;
  // Without an owner there is no movie to ask: the renderer stays off.
  return movie != nullptr && movie->swfVersion() >= 8 ? 1 : 0;
}

bool usesAdvancedAntiAliasing(SObject& object) {
  // Must come first, since the settings are then dereferenced without a null check; object has to
  // be one that has settings after this call.
  updateCSMSettings(object);
  return effectiveAntiAliasMode(*object.getCSMSettings()) == 1;
}

// The object's own grid fit comes first, then the player's default, then 1. A default still at 999
// counts as unset and gives 1, while a default of 2 is returned as it is.
std::int32_t effectiveGridFit(const CSMSettings& settings) {
  if (settings.gridFitType != CSMSettings::kNoSettingsGridFit) return settings.gridFitType;
  SObject* owner = settings.owner;
  if (owner == nullptr) return 1;
  const std::int32_t fit = getQuilletForPlayer(owner->player())->m_gridFitDefault;
  return fit == Quillet::kGridFitUnset ? 1 : fit;
}

}  // namespace quillet
