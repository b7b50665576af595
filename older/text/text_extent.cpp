// older/text/text_extent.cpp: getTextExtent of the older model's text
// formats: the size a text takes laid out with a format, measured with a
// standalone field engine (SWF 6 content and earlier) or with a temporary
// field placed on the calling timeline and removed again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "api/text/text_format_record.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "older/text/text_field_natives.h"
#include "older/text/text_format_natives.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/string_rep16.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/movie_assets.h"
#include "player/swf/place_info.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "text/fields/rich_edit.h"

namespace older_text_extent {

// measureWithField clears this depth before and after use, so nothing else may live there.
// removeField's limit from version 9 has the same value and is exclusive, so a script cannot
// remove a field here that way.
constexpr std::int32_t kMeasureDepth = 0x7EFFFFF0;
constexpr std::int32_t kMeasureHeightTwips = 2000;

// The zeros stay when the text is empty or no field can be made, and the result then reports them.
struct Measures {
  double width = 0, height = 0, ascent = 0, descent = 0;
};

// A length in twips after the field's transform (null: none), in pixels.
double fieldLengthToPixels(std::int32_t version, const MATRIX* transform, std::int32_t length) {
  // Each length, heights included, is sent along the x axis, so one scale serves them all. Up to
  // version 7 it goes through integer points; later versions compute in floating point.
  if (version <= 7) {
    SPOINT v{length, 0};
    if (transform != nullptr) {
      SPOINT out{0, 0};
      matrixDeltaTransformPoint(*transform, v, out);
      v = out;
    }
    return vectorLength(v) / 20.0;
  }
  if (transform == nullptr) return std::fabs(double(length)) / 20.0;
  // Converted on a copy, so the field's own matrix keeps its form.
  MATRIX m = *transform;
  if (m.form != kMatrixFloat) matrixToFloat(m);
  // The vector (length, 0) becomes (a * length, b * length): with a 0.5, b 0 and length 400 that
  // is 200 twips, or 10 pixels.
  const double x = double(m._fp.a) * length, y = double(m._fp.b) * length;
  return std::sqrt(x * x + y * y) / 20.0;
}

void measureStandalone(CorePlayer& player, NativeCallInfo& call, const ZRECharFormat& format, const char* text,
                       Measures& m) {
  // The thread's own player comes first; without one, the root movie of its display list is used,
  // and the engine is given null when neither exists.
  ScriptPlayer* movie = call.thread != nullptr ? call.thread->m_player : nullptr;
  if (movie == nullptr) {
    SObject* object = call.thread != nullptr ? call.thread->rootObject() : nullptr;
    DisplayList* list = object != nullptr ? object->getDisplayList() : nullptr;
    movie = list != nullptr ? list->rootMovie() : nullptr;
  }
  // Never shown: the collector takes it once nothing refers to it.
  auto* field = new (player.collector()) RichEdit(&player, movie, &format);
  // Imported as plain text, not markup. Width and height are stored as the engine gives them;
  // ascent and descent stay 0, since measureTextExtent does not report them for these versions.
  field->importHtml(text, false);
  m.width = field->getTextWidth();
  m.height = field->getTextHeight();
}

void measureWithField(CorePlayer& player, NativeCallInfo& call, const TextFormatRecord& record,
                      const ZRECharFormat& format, const char* text, std::int32_t wrapWidth, bool wraps, Measures& m) {
  ScriptThread* timeline = call.thread;
  SObject* parent = timeline != nullptr ? timeline->rootObject() : nullptr;
  if (parent == nullptr || timeline->m_player == nullptr) return;
  DisplayList* displayList = parent->getDisplayList();
  ScriptPlayer* root = displayList != nullptr ? displayList->rootMovie() : nullptr;
  // A timeline movie below version 7 can give way to the root movie here, as in placeTextField.
  SCharacter* character = sharedTextFieldCharacter(timeline->m_player, root, 7);
  if (character == nullptr) return;
  ScriptAtom name;
  player.newStringAtom(name, "tempMetrics");
  PlaceInfo info;
  matrixSetIdentity(info.matrix, player.usesSwf8Rules());
  info.colorTransform.setIdentity();
  info.character = character;
  info.depth = kMeasureDepth;
  info.name = name;
  info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasName | PlaceInfo::kPlacedByScript;
  static_cast<void>(DisplayList::removeObject(player, parent, kMeasureDepth, nullptr));
  if (displayList == nullptr) return;
  SObject* object = DisplayList::placeObject(player, parent, info);
  if (object == nullptr) return;
  auto* field = dynamic_cast<RichEdit*>(object->extra().textField.get());
  if (field != nullptr) {
    // Set before the text goes in, since it decides between the movie's own font and a device
    // font.
    if (root != nullptr && findFont(*root, format.m_fontName) != nullptr) field->m_flags |= RichEdit::kUseOutlines;
    static_cast<void>(field->applyAutoSize());
    // The multiplication is unsigned so that a huge width wraps instead of overflowing: 100 pixels
    // give 2000 twips.
    static_cast<void>(field->setBounds(SRECT{0, std::int32_t(std::uint32_t(wrapWidth) * 20u), 0, kMeasureHeightTwips}));
    object->m_matrix.tx = 0;
    object->m_matrix.ty = 0;
    // The format becomes the default before the text is imported and is laid over the imported
    // characters afterwards. The wrap flag is set after the default, so a given width has the last
    // word on wrapping.
    record.applyAsDefault(*field);
    if (wraps) field->m_flags |= RichEdit::kWordWrap;
    field->importHtml(text, false);
    record.applyToRange(*field, 0, std::int32_t(std::strlen(text)));
    field->updateTransform();
    // Null keeps the lengths in twips as they are: for embedded fonts, or when no inverse matrix
    // is valid.
    const MATRIX* transform = !field->embedsFonts() && field->m_inverseValid ? &field->m_deviceToTwips : nullptr;
    const std::int32_t version = player.getSwfVersion();
    field->m_currentFormat.updateMetrics(field->device(), field->getContentVersion());
    m.width = fieldLengthToPixels(version, transform, field->getTextWidth());
    m.height = fieldLengthToPixels(version, transform, field->getTextHeight());
    m.ascent = fieldLengthToPixels(version, transform, std::max(field->m_currentFormat.m_ascent, 0));
    m.descent = fieldLengthToPixels(version, transform, std::max(field->m_currentFormat.m_descent, 0));
  }
  // Runs even when the placed object has no RichEdit, so the temporary object does not stay on the
  // timeline.
  static_cast<void>(DisplayList::removeObject(player, parent, kMeasureDepth, nullptr));
}

}  // namespace older_text_extent

void measureTextExtent(CorePlayer& player, NativeCallInfo& call, const TextFormatRecord& source, StringRep16* text) {
  using namespace older_text_extent;
  // Without a first argument, or with undefined or null, the result is left untouched; an empty
  // text still gives an object, with zeros.
  if (call.argc < 1) return;
  const std::uint32_t kind = call.argv[0].unwrapped().kind();
  if (kind == ScriptAtom::kUndefined || kind == ScriptAtom::kNull) return;
  // The record is copied and the text taken before the width converts
  // (which may run script).
  const TextFormatRecord record = source;
  char* bytes = text != nullptr && text->length() > 0 ? text->toCString() : nullptr;
  const std::int32_t w = call.argc >= 2 ? older_natives::int32Argument(player, call.argv[1]) : 0;
  const std::int32_t version = player.getSwfVersion();
  Measures m;
  if (bytes != nullptr) {
    ZRECharFormat format;
    record.applyToCharFormat(format, version);
    // A width of 0 or less means no wrapping, and the field then gets a box 1 pixel wide.
    if (version <= 6)
      measureStandalone(player, call, format, bytes, m);
    else
      measureWithField(player, call, record, format, bytes, w > 0 ? w : 1, w > 0, m);
    Vxgc::systemFree(bytes);
  }
  // Version 8 and later report fractions; before that, 12.7 becomes 12.
  if (version <= 7) {
    m.width = std::trunc(m.width);
    m.height = std::trunc(m.height);
    m.ascent = std::trunc(m.ascent);
    m.descent = std::trunc(m.descent);
  }
  call.result.setNewObject(player);
  ScriptObject* out = older_natives::modelObject(call.result.object());
  if (out == nullptr) return;
  static_cast<void>(out->setNumberMember("width", m.width));
  static_cast<void>(out->setNumberMember("height", m.height));
  if (version <= 6) return;
  // The field size is the text size plus 4 pixels, unless a width was given: a 50-pixel text
  // reports 54, or 100 when the width argument is 100. A text size of 0 stays 0.
  const double fieldWidth = m.width == 0 ? 0 : w != 0 ? double(w) : m.width + 4;
  const double fieldHeight = m.height == 0 ? 0 : m.height + 4;
  static_cast<void>(out->setNumberMember("textFieldWidth", fieldWidth));
  static_cast<void>(out->setNumberMember("textFieldHeight", fieldHeight));
  static_cast<void>(out->setNumberMember("ascent", m.ascent));
  static_cast<void>(out->setNumberMember("descent", m.descent));
}
