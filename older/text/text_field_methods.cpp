// older/text/text_field_methods.cpp: the TextField methods beyond its
// properties: text replacement, formats, removal and depth, script-made
// fields, device fonts, the rendering settings and filters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/text/text_format_record.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "older/text/text_field_natives.h"
#include "older/text/text_format_natives.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/string_rep16.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/filter_script_arrays.h"
#include "player/display/s_object.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_filter_list.h"
#include "text/device/ios/device_fonts.h"
#include "text/fields/rich_edit.h"
#include "text/quillet/text_settings.h"

namespace older_text_field_methods {

using older_natives::int32Argument;
using older_natives::modelObject;
using older_natives::numberArgument;

// Script depth 0 lies at this inner depth: placeTextField adds it and method 106 subtracts it, so
// script depth 5 is stored as 16389.
constexpr std::int32_t kScriptDepthOffset = 16384;
constexpr std::int32_t kRemovableLimitFrom9 = 0x7EFFFFF0;
// Both limits are exclusive. Less the offset of 0x4000, this one is 0x100000, so before version 9
// script depths 0 to 1048575 are removable.
constexpr std::int32_t kRemovableLimitBefore9 = 0x104000;
constexpr std::size_t kMaxDeviceFontName = 256;

// The position in each table is the number kept in CSMSettings, used by getter and setter alike,
// so the order must not change.
constexpr const char* kGridFitNames[] = {"none", "pixel", "subpixel"};
constexpr const char* kAntiAliasNames[] = {"normal", "advanced"};

// The text format record an argument holds; null for anything else.
TextFormatRecord* formatArgument(CorePlayer& player, const ScriptAtom& value) {
  ScriptAtom holder;
  if (!player.toObject(value, holder)) return nullptr;
  return textFormatRecordOf(holder.object());
}

void replaceSelectedText(TextFieldCall& c) {
  if (c.field.hasStyleSheet() || c.call.argc < 1) return;
  StringRep16* text = c.player.toStringRep(c.call.argv[0]);
  // The conversion may run script, which can remove the field or give it a style sheet, so both
  // are checked again before the text changes.
  if (text == nullptr || !c.alive() || c.field.hasStyleSheet()) return;
  static_cast<void>(c.field.replaceSelection(text->getBuffer(), text->length(), false));
  c.refresh();
}

void getTextFormat(TextFieldCall& c, bool defaults) {
  // Without arguments the whole text is read; one index covers a single character, so 3 reads from
  // 3 up to 4. The defaults form ignores its arguments.
  std::int32_t begin = 0, end = c.field.m_textLength;
  if (!defaults && c.call.argc == 1) {
    begin = c.v;
    end = std::int32_t(std::uint32_t(begin) + 1u);
  } else if (!defaults && c.call.argc >= 2) {
    begin = c.v;
    end = int32Argument(c.player, c.call.argv[1]);
    if (!c.alive()) return;
  }
  // Handed to newTextFormatObject together with the result to fill; nothing here frees it.
  auto* record = new TextFormatRecord;
  if (defaults)
    record->readDefaults(c.field);
  else
    record->readRange(c.field, begin, end);
  static_cast<void>(newTextFormatObject(c.player, record, c.call.result));
}

// The format is the last of the arguments used: (format), (index, format) or (begin, end, format).
// The defaults flag matters for the one-argument form alone; given an index or a range, both
// methods act alike.
void setTextFormat(TextFieldCall& c, bool defaults, const std::function<RichEdit*()>& current) {
  NativeCallInfo& call = c.call;
  if (c.field.hasStyleSheet() || call.argc < 1) return;
  std::int32_t begin, end;
  ScriptAtom format;
  if (call.argc >= 3) {
    begin = c.v;
    end = int32Argument(c.player, call.argv[1]);
    format = call.argv[2];
  } else if (call.argc == 2) {
    begin = c.v;
    end = std::int32_t(std::uint32_t(begin) + 1u);
    format = call.argv[1];
  } else {
    // -1 for both ends marks the default format. A script passing -1 and -1 itself reaches the
    // same branch below.
    begin = defaults ? -1 : 0;
    end = defaults ? -1 : c.field.m_textLength;
    format = call.argv[0];
  }
  const TextFormatRecord* record = formatArgument(c.player, format);
  // Converting the arguments ran script: the field is asked for again.
  RichEdit* field = current();
  if (record == nullptr || field == nullptr || field->hasStyleSheet()) return;
  // Applying works from a copy, independent of the script's format object.
  const TextFormatRecord copy = *record;
  if (begin == -1 && end == -1) {
    copy.applyAsDefault(*field);
    return;
  }
  copy.applyToRange(*field, begin, end);
  field->updateTransform();
  c.refresh();
}

void removeField(TextFieldCall& c) {
  const std::int32_t limit = c.player.getSwfVersion() > 8 ? kRemovableLimitFrom9 : kRemovableLimitBefore9;
  const std::int32_t depth = c.object.m_depth;
  SObject* parent = c.object.parent();
  // Depths below the script offset, or at the limit and beyond, are left alone; the call then
  // returns without any sign to the script.
  if (parent == nullptr || depth < kScriptDepthOffset || depth >= limit) return;
  static_cast<void>(DisplayList::removeObject(c.player, parent, depth, nullptr));
}

void replaceText(TextFieldCall& c, const std::function<RichEdit*()>& current) {
  NativeCallInfo& call = c.call;
  if (call.argc < 3 || c.field.hasStyleSheet()) return;
  const std::int32_t begin = c.v;
  const std::int32_t end = int32Argument(c.player, call.argv[1]);
  // Checked before the third argument converts. A reversed or negative range changes nothing,
  // while begin equal to end passes and inserts without removing.
  if (begin > end || begin < 0 || end < 0) return;
  StringRep16* rep = c.player.toStringRep(call.argv[2]);
  // Asked for again because the conversions above can run script.
  RichEdit* field = current();
  if (rep == nullptr || field == nullptr || field->hasStyleSheet()) return;
  // A copy: moving the selection may allocate.
  const std::u16string text(rep->getBuffer(), std::size_t(rep->length()));
  // The replacement works through the selection, so the present one is saved and then put back by
  // its old indexes, not shifted for a change in length.
  const std::int32_t lower = field->selectionMin(), higher = field->selectionMax();
  field->setSelection(begin, end, false, false, true, false);
  static_cast<void>(field->replaceSelection(text.data(), std::int32_t(text.size()), false));
  field->setSelection(lower, higher, false, false, true, false);
  c.refresh();
}

// Index of the name among names (exact comparison), -1 when absent.
template <std::size_t N>
std::int32_t nameIndex(const char* text, const char* const (&names)[N]) {
  // Null text gives -1, so setRenderingKind then changes nothing.
  for (std::size_t i = 0; i < N; ++i)
    if (text != nullptr && std::strcmp(text, names[i]) == 0) return std::int32_t(i);
  return -1;
}

void setRenderingKind(TextFieldCall& c, bool gridFit) {
  char* text = c.player.toStringValue(c.call.argv[0]);
  const std::int32_t i = gridFit ? nameIndex(text, kGridFitNames) : nameIndex(text, kAntiAliasNames);
  Vxgc::systemFreeIfSet(text);
  CSMSettings* found = c.alive() ? c.object.getCSMSettings() : nullptr;
  if (i < 0 || found == nullptr) return;
  CSMSettings& settings = *found;
  // Compared with the value in effect rather than the stored one, so asking for the setting
  // already in force writes nothing and skips the relayout.
  const std::int32_t now = gridFit ? quillet::effectiveGridFit(settings) : quillet::effectiveAntiAliasMode(settings);
  if (i == now) return;
  (gridFit ? settings.gridFitType : settings.antiAliasType) = i;
  c.refresh();
  static_cast<void>(c.field.relayout(0, 0));
}

void setRenderingNumber(TextFieldCall& c, bool thickness) {
  double x = numberArgument(c.player, c.call.argv[0]);
  CSMSettings* settings = c.alive() ? c.object.getCSMSettings() : nullptr;
  if (settings == nullptr) return;
  const double limit = thickness ? 200.0 : 400.0;
  // Clamped for content of version 9 or later: a thickness of 500 becomes 200 there and stays 500
  // in older content. NaN is stored as it is.
  if (c.field.getContentVersion() >= 9 && !std::isnan(x)) x = std::clamp(x, -limit, limit);
  (thickness ? settings->thickness : settings->sharpness) = float(x);
  c.refresh();
}

void renderingSetting(TextFieldCall& c) {
  const std::int32_t index = c.call.methodIndex;
  // Without settings on the object, neither getters nor setters do anything and the result stays
  // untouched. Getters answer in the first switch and return, so the argument check after it
  // concerns setters.
  CSMSettings* settings = c.object.getCSMSettings();
  if (settings == nullptr) return;
  ScriptAtom& out = c.call.result;
  const std::int32_t version = c.player.getSwfVersion();
  switch (index) {
    case 300: {
      const std::int32_t fit = quillet::effectiveGridFit(*settings);
      // The check guards the table index; a value outside it leaves the result untouched.
      if (fit >= 0 && fit <= 2) out.setString(c.player, kGridFitNames[fit], version);
      return;
    }
    case 302: {
      const std::int32_t mode = quillet::effectiveAntiAliasMode(*settings);
      if (mode >= 0 && mode <= 1) out.setString(c.player, kAntiAliasNames[mode], version);
      return;
    }
    case 304: out.setDouble(double(settings->thickness), c.player); return;
    case 306: out.setDouble(double(settings->sharpness), c.player); return;
    default: break;
  }
  // Setters given no argument change nothing.
  if (c.call.argc < 1) return;
  switch (index) {
    case 301: setRenderingKind(c, true); return;
    case 303: setRenderingKind(c, false); return;
    case 305: setRenderingNumber(c, true); return;
    case 307: setRenderingNumber(c, false); return;
    default: return;
  }
}

void filters(TextFieldCall& c, bool set) {
  if (!set) {
    c.object.getFiltersProperty(c.call.result);
    return;
  }
  if (c.call.argc < 1) return;
  // The surface must exist before the filters are set, so that it can be flagged below for
  // filtering again.
  coreplayer::Surface& surface = c.object.ensureDrawSurface();
  c.player.m_surfacesInUse = true;
  SurfaceFilterList list;
  setFromScriptArray(list, c.call.argv[0]);
  c.object.setFilters(list);
  surface.m_flags |= coreplayer::Surface::kRefilter;
  c.refresh();
}

}  // namespace older_text_field_methods

SCharacter* sharedTextFieldCharacter(ScriptPlayer* timelineMovie, ScriptPlayer* rootMovie, std::int32_t minVersion) {
  using namespace older_text_field_methods;
  // Uses the timeline's movie unless it is below minVersion: with 7, a version 6 clip inside a
  // root that is not ActionScript 3 uses the root's character. The root's own version is not
  // tested, and null comes back when there is no movie to ask.
  ScriptPlayer* movie = timelineMovie;
  if (movie != nullptr && movie->swfVersion() < minVersion && rootMovie != nullptr && !rootMovie->m_isActionScript3)
    movie = rootMovie;
  return movie != nullptr ? movie->scriptTextFieldCharacter() : nullptr;
}

void runTextFieldMethod(TextFieldCall& c) {
  using namespace older_text_field_methods;
  ScriptObjectBase* self = c.call.thisObject;
  SObject* object = &c.object;
  // The field as long as the receiver still shows it.
  const std::function<RichEdit*()> current = [self, object]() -> RichEdit* {
    // Looser than alive(): a new engine on the same object is accepted and returned, so methods
    // must go on with the returned pointer, not c.field.
    ScriptThread* thread = self->getThread();
    if (thread == nullptr || thread->rootObject() != object) return nullptr;
    return dynamic_cast<RichEdit*>(object->extra().textField.get());
  };
  switch (c.call.methodIndex) {
    case 100: replaceSelectedText(c); return;
    case 101: getTextFormat(c, false); return;
    case 102: setTextFormat(c, false, current); return;
    case 103: removeField(c); return;
    case 104: getTextFormat(c, true); return;
    case 105: setTextFormat(c, true, current); return;
    // At depth 16389 this gives 5; a depth below the offset gives a negative number.
    case 106: c.call.result.setDouble(double(c.object.m_depth) - kScriptDepthOffset, c.player); return;
    case 107: replaceText(c, current); return;
    case 308: filters(c, false); return;
    case 309: filters(c, true); return;
    default: break;
  }
  if (c.call.methodIndex >= 300 && c.call.methodIndex <= 307) renderingSetting(c);
}

void placeTextField(CorePlayer& player, NativeCallInfo& call) {
  using namespace older_text_field_methods;
  ScriptObjectBase* self = call.thisObject;
  ScriptThread* clip = self != nullptr ? self->getThread() : nullptr;
  // Six arguments are needed: name, depth, x, y, width and height. With fewer, nothing is placed.
  if (clip == nullptr || clip->rootObject() == nullptr || call.argc < 6) return;
  // Keeps the clip's script object from being collected while the conversions below run script.
  const older_natives::HeldObject hold(self);
  const ScriptAtom first = call.argv[0].unwrapped();
  const ScriptAtom name = first.stringRep() != nullptr ? first : player.toStringAtom(first);
  std::int32_t n[5];
  for (std::int32_t i = 0; i < 5; ++i) n[i] = int32Argument(player, call.argv[i + 1]);
  // Converting ran script: the clip is asked for again.
  clip = self->getThread();
  SObject* parent = clip != nullptr ? clip->rootObject() : nullptr;
  if (name.stringRep() == nullptr || parent == nullptr || clip->m_player == nullptr) return;
  const std::int32_t depth = n[0], x = n[1], y = n[2], width = n[3], height = n[4];
  DisplayList* displayList = parent->getDisplayList();
  ScriptPlayer* root = displayList != nullptr ? displayList->rootMovie() : nullptr;
  SCharacter* character = sharedTextFieldCharacter(clip->m_player, root, 7);
  if (character == nullptr) return;
  PlaceInfo info;
  matrixSetIdentity(info.matrix, player.usesSwf8Rules());
  info.colorTransform.setIdentity();
  info.blendMode = 1;
  info.character = character;
  info.depth = std::int32_t(std::uint32_t(depth) + std::uint32_t(kScriptDepthOffset));
  info.name = name;
  info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasName | PlaceInfo::kPlacedByScript;
  // A parent's non-zero clip depth is passed on to the new field.
  if (parent->extra().clipDepth != 0) {
    info.flags |= PlaceInfo::kHasClipDepth;
    info.clipDepth = std::uint16_t(parent->extra().clipDepth);
  }
  const std::int32_t movieVersion = clip->m_player->swfVersion();
  // Whatever held this depth goes first. A call stopped by the tests above leaves the old object
  // in place.
  static_cast<void>(DisplayList::removeObject(player, parent, info.depth, nullptr));
  SObject* made = DisplayList::placeObject(player, parent, info);
  if (displayList != nullptr) displayList->noteDeviceText();
  auto* field = made != nullptr ? dynamic_cast<RichEdit*>(made->extra().textField.get()) : nullptr;
  if (field == nullptr) return;
  // Script-made fields start as "dynamic"; the type setter clears this flag for "input".
  field->m_flags |= RichEdit::kReadOnly;
  static_cast<void>(field->applyAutoSize());
  const auto twips = [](std::int32_t pixels) { return std::int32_t(std::uint32_t(pixels) * 20u); };
  // The box starts at the origin and the matrix carries the position: x 10 and width 100 give tx
  // 200 and a right edge of 2000.
  static_cast<void>(field->setBounds(SRECT{0, twips(width), 0, twips(height)}));
  field->m_relayoutPending = true;
  made->m_matrix.tx = twips(x);
  made->m_matrix.ty = twips(y);
  made->invalidate(SObject::kContentChanged);
  // Movies below version 8 get no return value; the result is left untouched.
  if (movieVersion >= 8 && made->thread() != nullptr) call.result.setClip(made->thread(), player);
}

void listDeviceFonts(CorePlayer& player, NativeCallInfo& call) {
  using namespace older_text_field_methods;
  call.result.setNewArray(player);
  ScriptObject* array = modelObject(call.result.object());
  if (array == nullptr) return;
  std::vector<std::string> names;
  enumerateDeviceFonts(&names);
  const std::int32_t version = player.getSwfVersion();
  for (std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    // A name longer than 256 bytes is listed shortened, not dropped.
    if (name.size() > kMaxDeviceFontName) name.resize(kMaxDeviceFontName);
    ScriptAtom value;
    value.setString(player, name.c_str(), version);
    array->appendElement(value, 0);
  }
}
