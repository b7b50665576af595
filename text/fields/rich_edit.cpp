// text/fields/rich_edit.cpp: the text model of a classic text field (lines
// of records, positions, text and runs, interned formats), its paragraph
// formats, the settings read from the DefineEditText record, the character
// restriction, the variable binding and the edits the import makes.
#include "text/fields/rich_edit.h"

#include "text/fields/rich_edit_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/text_encoding.h"
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "text/device/ios/zre_device.h"
#include "vm/core/dud_core.h"
#include "vm/core/string_views.h"

using namespace rich_edit;

namespace {


// Little-endian reads of a record; reading past the end gives 0 and marks
// the reader short.
struct RecordReader {
  // Borrowed bytes, which must outlive the reader.
  const std::uint8_t* data;
  std::int32_t length;
  std::int32_t pos = 0;
  // Stays set once a read runs short, so one check after the last read covers the whole record.
  bool error = false;

  std::uint32_t u8() {
    if (pos >= length) {
      error = true;
      return 0;
    }
    return data[pos++];
  }
  std::uint32_t u16() {
    // The low half is read in its own statement, because the operands of | have no fixed order of
    // evaluation.
    const std::uint32_t lo = u8();
    return lo | u8() << 8;
  }
  // The cast through 16 bits restores the sign: 0xFFEC reads as -20.
  std::int32_t s16() { return std::int16_t(std::uint16_t(u16())); }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | u16() << 16;
  }
  // A NUL-terminated string; a string cut by the end reads up to it.
  std::string string() {
    std::string out;
    for (;;) {
      if (pos >= length) {
        error = true;
        return out;
      }
      const char c = char(data[pos++]);
      if (c == 0) return out;
      out.push_back(c);
    }
  }
};

// A hash of the fields ECharFormat::equals compares (the target without
// case).
std::size_t formatHash(const ECharFormat& f) {
  // Formats that compare equal must hash alike, or internCharFormat would store the same format
  // twice. So a field that equals ignores must stay out of the hash, and changing a hashed field
  // of a stored format means rebuilding the index.
  std::size_t h = std::hash<std::string>()(f.m_fontName);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>()(f.m_legacyFontName));
  mix(std::hash<std::string>()(f.m_url));
  mix(std::hash<std::string>()(f.m_imageMarkup));
  std::string target;
  // Folds ASCII capitals to small letters, to agree with a comparison that ignores case; the text
  // stops at the first zero or at the size of the array.
  for (std::size_t i = 0; i < ECharFormat::kTargetSize && f.m_target[i] != 0; ++i)
    target.push_back(char(f.m_target[i] >= 'A' && f.m_target[i] <= 'Z' ? f.m_target[i] + 32 : f.m_target[i]));
  mix(std::hash<std::string>()(target));
  mix(std::size_t(std::uint32_t(f.m_height)) << 32 | f.m_color);
  // The metrics flag is masked out because it tells whether cached measurements are current, not
  // how the text looks.
  mix(std::size_t(std::uint32_t(f.m_letterSpacing)) << 32 | (f.m_flags & ~ECharFormat::kMetricsValid));
  return h;
}

// A hash of the fields EParaFormat::equals compares both ways (the image
// margin tables, compared one way, are left to equals).
std::size_t paraFormatHash(const EParaFormat& f) {
  std::size_t h = std::hash<std::int32_t>()(f.m_leftMargin);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::size_t(std::uint32_t(f.m_rightMargin)) << 32 | std::uint32_t(f.m_indent));
  mix(std::size_t(std::uint32_t(f.m_blockIndent)) << 32 | std::uint32_t(f.m_leading));
  // The bullet takes the lowest bit, so it cannot cancel out against the alignment.
  mix(std::size_t(std::uint32_t(f.m_align)) << 1 | (f.m_bullet ? 1 : 0));
  for (std::int32_t stop : f.m_tabStops) mix(std::uint32_t(stop));
  return h;
}

[[nodiscard]] bool isActionScript3(const ScriptPlayer* movie) { return movie != nullptr && movie->m_isActionScript3; }

}  // namespace

// ---- paragraph formats ----

void EParaFormat::init() {
  m_tabStops.clear();
  m_align = kLeft;
  m_leftMargin = m_rightMargin = m_indent = m_leading = m_blockIndent = 0;
  m_bullet = false;
}

// internParaFormat shares one stored entry between formats that are equal here, so a field not
// compared would be lost for the second of them.
bool EParaFormat::equals(const EParaFormat& other) const {
  return m_leftMargin == other.m_leftMargin && m_rightMargin == other.m_rightMargin && m_align == other.m_align &&
         m_indent == other.m_indent && m_blockIndent == other.m_blockIndent && m_bullet == other.m_bullet &&
         m_tabStops == other.m_tabStops && m_leading == other.m_leading;
}

// Alignment and bullet do not count: a centred paragraph without margins, indents, leading or tab
// stops is still plain.
bool EParaFormat::isPlain() const {
  return m_leftMargin == 0 && m_rightMargin == 0 && m_indent == 0 && m_blockIndent == 0 && m_leading == 0 &&
         m_tabStops.empty();
}

void EParaFormat::setTabStops(const std::int32_t* values, std::int32_t count) {
  // Null or a count of zero or less leaves no tab stops; a longer list is cut at kMaxTabStops.
  m_tabStops.clear();
  if (values != nullptr && count > 0) m_tabStops.assign(values, values + std::min(std::size_t(count), kMaxTabStops));
}

// ---- lines ----

ELine::~ELine() {
  // The field's m_textLength is the sum of its line lengths. Subtracting here means that erasing a
  // line from m_lines keeps the total right without further work.
  if (m_owner != nullptr) m_owner->m_textLength -= m_length;
  delete[] m_buffer;
  delete m_layoutCache;
}

// Must follow each change to the line's cells, since the cached layout describes the old ones.
void ELine::invalidate() {
  m_layoutValid = false;
  delete m_layoutCache;
  m_layoutCache = nullptr;
}

// An empty line ends no paragraph.
bool ELine::endsParagraph() const { return m_length > 0 && isBreakCode(m_chars[m_length - 1].code); }

// Returns false just when memory runs out, and then the line is unchanged. The list must not point
// into this line's own buffer, which may be freed or shifted before the list is copied.
bool ELine::insertChars(std::int32_t offset, const EChar* list, std::int32_t count, bool overwrite) {
  if (count <= 0) return true;
  if (offset < 0) offset = 0;
  if (offset > m_length) {
    offset = m_length;
    overwrite = false;
  }
  // Overwriting at the end, or starting on a paragraph break, turns into inserting, so the break
  // moves along behind the new text.
  if (offset == m_length || isBreakCode(m_chars[offset].code)) overwrite = false;
  // With length 10, offset 8 and count 5, overwriting gives max(13, 10) = 13 and inserting gives
  // 15.
  const std::int32_t newLength = overwrite ? std::max(offset + count, m_length) : m_length + count;
  if (newLength > m_capacity) {
    // The 64 spare cells let typing go on without an allocation per character.
    auto* grown = new (std::nothrow) EChar[std::size_t(newLength) + 64];
    if (grown == nullptr) return false;
    if (m_length > 0) std::memcpy(grown, m_chars, sizeof(EChar) * std::size_t(m_length));
    delete[] m_buffer;
    m_buffer = m_chars = grown;
    m_capacity = newLength + 64;
  }
  if (!overwrite && offset < m_length)
    std::memmove(m_chars + offset + count, m_chars + offset, sizeof(EChar) * std::size_t(m_length - offset));
  std::memcpy(m_chars + offset, list, sizeof(EChar) * std::size_t(count));
  // Must come before m_length takes the new value, as the difference is what the field's total
  // grows by.
  if (m_owner != nullptr) m_owner->m_textLength += newLength - m_length;
  m_length = newLength;
  invalidate();
  return true;
}

// An offset outside the line does nothing, and a count past the end is cut to what is left.
void ELine::deleteChars(std::int32_t offset, std::int32_t count) {
  if (offset < 0 || offset >= m_length || count <= 0) return;
  count = std::min(count, m_length - offset);
  const std::int32_t smaller = m_length - count + 64;
  bool moved = false;
  // Moves to a smaller buffer when the remaining text plus 64 spare cells is under half the old
  // length: removing 300 of 400 leaves 164 < 200 and shrinks, removing 250 gives 214 and does not.
  // If the allocation fails, the cells are moved in place, so deleting cannot fail.
  if (smaller < m_length / 2) {
    if (auto* shrunk = new (std::nothrow) EChar[std::size_t(smaller)]) {
      std::memcpy(shrunk, m_chars, sizeof(EChar) * std::size_t(offset));
      std::memcpy(shrunk + offset, m_chars + offset + count, sizeof(EChar) * std::size_t(m_length - offset - count));
      delete[] m_buffer;
      m_buffer = m_chars = shrunk;
      m_capacity = smaller;
      moved = true;
    }
  }
  if (!moved)
    std::memmove(m_chars + offset, m_chars + offset + count, sizeof(EChar) * std::size_t(m_length - offset - count));
  // The copies above still need the old length, so it changes after them.
  m_length -= count;
  if (m_owner != nullptr) m_owner->m_textLength -= count;
  invalidate();
}

// ---- construction ----

RichEdit::RichEdit(SObject* object, EDevice* device)
    : m_device(device != nullptr ? device
                                 : new ZREDevice(object != nullptr ? &object->player() : nullptr)) {
  init(object, nullptr, nullptr);
}

RichEdit::RichEdit(CorePlayer* player, ScriptPlayer* movie, const ZRECharFormat* format, EDevice* device)
    : m_device(device != nullptr ? device : new ZREDevice(player)) {
  // With no display object init does not set the player, yet it asks it for the version rules, so
  // it has to be known first.
  m_player = player;
  init(nullptr, movie, format);
}

// The variable table and the display object hold pointers to this field, so both are cleared
// before the members go.
RichEdit::~RichEdit() {
  unbindVariable();
  // The object may have been given another field by now; its drawing and pointer are touched only
  // if it still names this one.
  if (m_displayObject != nullptr && m_displayObject->extra().textField == this) {
    releaseCanvas();  // the object's drawing shows the canvas
    m_displayObject->setTextField(nullptr);
  }
  releaseDrawingCaches();
  m_displayObject = nullptr;
  // The destructor of a line updates m_textLength through its owner, so the lines go while the
  // field is still whole.
  m_lines.clear();
  if (m_device) m_device->m_owner = nullptr;
}

// Shared by both constructors: a displayed field takes its settings from the object's character, a
// measuring field from the format passed in. The order matters: movie and player first, since the
// content version comes from them, then the record, then the formats and the first line.
void RichEdit::init(SObject* object, ScriptPlayer* movie, const ZRECharFormat* format) {
  // Zero means not yet known; getContentVersion works it out on its first call below and keeps it.
  m_contentVersion = 0;
  m_device->m_owner = this;
  m_displayObject = object;
  if (object != nullptr) {
    m_movie = object->m_character != nullptr ? object->m_character->player : nullptr;
    m_player = &object->player();
  } else {
    m_movie = movie;
  }
  m_inVariableUpdate = false;
  m_flags = 0;
  // A measuring field draws with the movie's embedded font of the format's
  // name when there is one.
  if (format != nullptr && m_movie != nullptr) {
    // Looks for the font by name first, then by name and the two style bits; the second match
    // counts only if it has font data.
    const std::string& name = format->fontNameFor(getContentVersion());
    SCharacter* font = findFont(*m_movie, name);
    if (font == nullptr) {
      SCharacter* styled = findFontByStyle(*m_movie, name, format->m_flags & 3u, false, false);
      if (styled != nullptr && fontCharacterData(*styled) != nullptr && styled->hasData()) font = styled;
    }
    if (font != nullptr) m_flags = kUseOutlines;
  }
  m_restrictSet = m_condenseWhite = m_formatFromText = false;
  m_variablePending = true;

  if (format != nullptr) {
    // Both branches scale by one twentieth and back by 20. The fixed-point one uses 3276 / 65536,
    // slightly under 0.05, because 65536 / 20 = 3276.8 is cut to a whole number; keeping the
    // branches apart keeps the measurements of older content.
    if (getContentVersion() > 7 && m_player != nullptr && m_player->usesSwf8Rules()) {
      matrixSetFloatScale(0.05f, 0.05f, m_twipsToDevice);
      matrixSetFloatScale(20.0f, 20.0f, m_deviceToTwips);
    } else {
      matrixSetScale(3276, 3276, m_twipsToDevice);
      matrixSetScale(20 << 16, 20 << 16, m_deviceToTwips);
    }
  } else {
    matrixSetIdentity(m_twipsToDevice, false);
    matrixSetIdentity(m_deviceToTwips, false);
  }
  m_inverseValid = true;
  rectSetEmpty(m_textRect);
  rectSetEmpty(m_visibleRect);
  m_autoSize = 0;

  // Runs after m_flags and m_variablePending are set: it keeps the flags of a measuring field, and
  // it binds the variable.
  readEditTextRecord();

  m_selBegin = m_selEnd = m_savedSelBegin = m_savedSelEnd = m_markedBegin = m_markedEnd = 0;
  m_relayoutPending = m_wrapAtLayout = false;
  if (object != nullptr && object->m_character != nullptr) {
    m_textRect = object->m_character->bounds;
    m_bounds = object->m_character->bounds;
  } else {
    m_textRect = m_bounds = SRECT{0, 0, 0, 0};
  }
  rectSetEmpty(m_inputRect);
  m_scrollV = m_scrollH = 0;
  // Alpha is in the top byte: opaque black for the border, opaque white for the background.
  m_borderColor = 0xFF000000u;
  m_backgroundColor = 0xFFFFFFFFu;

  if (format != nullptr) {
    m_savedFormat = *format;
    m_currentFormat = *format;
  } else {
    // No paragraph format is passed because readEditTextRecord has already filled
    // m_currentParaFormat.
    readInitialFormats(&m_currentFormat, nullptr);
  }

  // An empty field still has one empty line, so position 0 maps to a real line.
  m_lines.clear();
  (void)insertLine(0);
  m_scrollActionQueued = false;
  m_autoSizeValid = false;
  // -1 means not measured yet.
  m_cachedTextWidth = m_cachedMaxLineHeight = -1;
  m_keepSelection = false;
}

// The pointer leads into the character's own data and is not to be freed. Null with length 0 means
// there is no edit-text character with data behind the field.
const std::uint8_t* RichEdit::editTextRecord(std::int32_t& length) const {
  length = 0;
  if (m_displayObject == nullptr) return nullptr;
  const SCharacter* character = m_displayObject->m_character;
  if (character == nullptr || character->type != kCharEditText || !character->hasData()) return nullptr;
  length = character->dataLength;
  return character->data;
}

// Reads the record strictly in order, as the flags decide which parts are present; a part that is
// not wanted still has to be read to reach the next one. readInitialFormats walks the same record
// again for font, height and colour.
void RichEdit::readEditTextRecord() {
  std::int32_t length = 0;
  const std::uint8_t* data = editTextRecord(length);
  // Cleared before the early return, so a field without a record keeps nothing from earlier
  // settings.
  m_variableName.clear();
  m_initialText.clear();
  m_hasInitialText = false;
  m_maxChars = 0;
  if (data == nullptr) {
    // A measuring field keeps its embedded-font choice.
    if (m_displayObject != nullptr) m_flags = 0;
    bindVariable();
    return;
  }
  RecordReader r{data, length};
  m_flags = r.u16();
  // A border brings the background with it.
  if (m_flags & kBorder) m_flags |= kBackground;
  if (m_flags & kAutoSize) m_autoSize = 1;
  if (m_flags & kHasFont) {
    (void)r.u16();
    (void)r.u16();
  } else if ((m_flags & kHasFontClass) && isActionScript3(m_movie)) {
    (void)r.string();
    (void)r.u16();
  }
  if (m_flags & kHasTextColor) (void)r.u32();
  if (m_flags & kHasMaxLength) m_maxChars = std::int32_t(r.u16());
  if (m_flags & kHasLayout) {
    const std::int32_t align = std::int32_t(r.u8());
    // In an HTML field the record's alignment is read but not used; the margins, indent and
    // leading below apply to both kinds.
    if ((m_flags & kHtml) == 0) m_currentParaFormat.m_align = align;
    m_currentParaFormat.m_leftMargin = std::int32_t(r.u16());
    m_currentParaFormat.m_rightMargin = std::int32_t(r.u16());
    m_currentParaFormat.m_indent = r.s16();
    m_currentParaFormat.m_leading = r.s16();
  }
  m_variableName = r.string();
  m_variablePath.clear();
  // Makes bindVariable treat this as a first bind: it registers the field but does not yet fetch a
  // value, which would come before the initial text has been read.
  m_variableBound = false;
  bindVariable();
  if (m_flags & kHasText) {
    m_initialText = r.string();
    m_hasInitialText = true;
  }
  m_recordTruncated = r.error;
}

// Fills the character format, and the paragraph format when one is given. Heights are stored
// negative; a field without a record or without a font gets Times New Roman at -240. A font named
// by class keeps an empty name here, since there is no font id to look up.
void RichEdit::readInitialFormats(ZRECharFormat* charFormat, EParaFormat* paraFormat) {
  const std::int32_t v = getContentVersion();
  charFormat->setFontName("", v);
  charFormat->m_color = 0xFF000000u;
  std::int32_t length = 0;
  const std::uint8_t* data = editTextRecord(length);
  if (data == nullptr) {
    charFormat->setFontName("Times New Roman", v);
    charFormat->m_height = -240;
    charFormat->invalidateMetrics();
    return;
  }
  RecordReader r{data, length};
  const std::uint32_t flags = r.u16();
  std::int32_t fontId = -1;
  bool namesFont = false;
  std::int32_t height = 240;
  if (flags & kHasFont) {
    fontId = std::int32_t(r.u16());
    height = std::int32_t(r.u16());
    namesFont = true;
  } else if ((flags & kHasFontClass) && isActionScript3(m_movie)) {
    (void)r.string();
    height = std::int32_t(r.u16());
    namesFont = true;
  }
  if (flags & kHasTextColor) {
    // The bytes come as red, green, blue, alpha and are packed with alpha on top: FF 00 00 80
    // becomes 0x80FF0000.
    const std::uint32_t red = r.u8(), green = r.u8(), blue = r.u8(), alpha = r.u8();
    charFormat->m_color = alpha << 24 | red << 16 | green << 8 | blue;
  }
  charFormat->m_height = -height;
  // Before version 8 the paragraph format passed in stays untouched. The maximum length precedes
  // the layout in the record, so it has to be skipped first.
  if (v >= 8) {
    if (flags & kHasMaxLength) (void)r.u16();
    if (paraFormat != nullptr && (flags & kHasLayout)) {
      paraFormat->m_align = std::int32_t(r.u8());
      paraFormat->m_leftMargin = std::int32_t(r.u16());
      paraFormat->m_rightMargin = std::int32_t(r.u16());
      paraFormat->m_indent = r.s16();
      paraFormat->m_leading = r.s16();
    }
  }
  if (!namesFont) {
    charFormat->setFontName("Times New Roman", v);
    charFormat->m_height = -240;
    charFormat->invalidateMetrics();
    return;
  }
  // The font's name and styles from its definition.
  const SCharacter* font = fontId >= 0 && m_movie != nullptr ? m_movie->findCharacter(std::uint16_t(fontId)) : nullptr;
  const FontCharacterObject* f = font != nullptr ? fontCharacterData(*font) : nullptr;
  const bool html = (flags & kHtml) != 0;
  // Fonts with these two tag codes carry flags and name in their own data, flags first. Other
  // fonts take both from the separate info data, where the name comes first.
  if (f != nullptr && (font->tagCode == 48 || font->tagCode == 75) && f->fontData != nullptr) {
    RecordReader fr{f->fontData, f->fontDataLength};
    const std::uint32_t fontFlags = fr.u8();
    (void)fr.u8();
    const std::uint32_t nameLength = fr.u8();
    std::string name;
    // Stops when the data runs out, so a wrong length cannot read past the end.
    for (std::uint32_t i = 0; i < nameLength && !fr.error; ++i) name.push_back(char(fr.u8()));
    while (!name.empty() && name.back() == 0) name.pop_back();
    charFormat->setFontName(name, v);
    // The two style bits are copied just for plain fields; an HTML field keeps those already in
    // the format.
    if (!html) charFormat->m_flags = (charFormat->m_flags & ~3u) | (fontFlags & 3u);
    if (fontFlags & 0x40) charFormat->m_flags |= ECharFormat::kShiftJis;
  } else if (f != nullptr && f->fontInfoData != nullptr) {
    RecordReader fr{f->fontInfoData, f->fontInfoLength};
    const std::uint32_t nameLength = fr.u8();
    std::string name;
    for (std::uint32_t i = 0; i < nameLength && !fr.error; ++i) name.push_back(char(fr.u8()));
    while (!name.empty() && name.back() == 0) name.pop_back();
    const std::uint32_t infoFlags = fr.u8();
    charFormat->setFontName(name, v);
    // The info flags hold the two style bits the other way round: 4 becomes style 1 and 2 becomes
    // style 2.
    if (!html) charFormat->m_flags = (charFormat->m_flags & ~3u) | ((infoFlags & 4u) ? 1u : 0u) | ((infoFlags & 2u) ? 2u : 0u);
    if ((infoFlags >> 4) == 2) charFormat->m_flags |= ECharFormat::kShiftJis;
  }
  charFormat->invalidateMetrics();
}

// Asks the nearest source first: the character's movie, the movie of the object's thread, m_movie,
// then the player, with 10 if none answers. The result is kept, so a later change of movie goes
// unnoticed until init resets it.
std::int32_t RichEdit::getContentVersion() {
  if (m_contentVersion != 0) return m_contentVersion;
  std::int32_t version = 10;
  if (m_displayObject != nullptr) {
    if (m_displayObject->m_character != nullptr && m_displayObject->m_character->player != nullptr)
      version = m_displayObject->m_character->player->swfVersion();
    else if (ScriptThread* timeline = m_displayObject->thread(); timeline != nullptr && timeline->m_player != nullptr)
      version = timeline->m_player->swfVersion();
  } else if (m_movie != nullptr) {
    version = m_movie->swfVersion();
  } else if (m_player != nullptr) {
    version = m_player->getSwfVersion();
  }
  m_contentVersion = version;
  return version;
}

// ---- positions ----

void RichEdit::positionToLine(std::int32_t position, std::int32_t& lineOut, std::int32_t& offset) const {
  lineOut = offset = 0;
  if (m_lines.empty()) return;
  std::int32_t start = 0;
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const std::int32_t len = m_lines[i]->m_length;
    if (start + len > position) {
      lineOut = std::int32_t(i);
      offset = position - start;
      if (offset < 0) offset = 0;
      return;
    }
    start += len;
  }
  const ELine& last = *m_lines.back();
  if (last.m_length > 0 && last.endsParagraph()) {
    // After a final paragraph break the position belongs to a line that does not exist yet. The
    // result is then lineCount(), so callers must check it before indexing m_lines.
    lineOut = lineCount();
    offset = 0;
  } else {
    lineOut = lineCount() - 1;
    offset = last.m_length;
  }
}

std::int32_t RichEdit::getLineOffset(std::int32_t line) const {
  if (line < 0 || line >= lineCount()) return -1;
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < line; ++i) start += m_lines[std::size_t(i)]->m_length;
  return start;
}

// The offset is cut so that it stays in front of the line's paragraph break: in a line of two
// letters and a break, offset 3 becomes 2. A line past the last counts from the end of the text.
std::int32_t RichEdit::lineToPosition(std::int32_t line, std::int32_t offset) const {
  if (line < 0) return 0;
  if (line >= lineCount()) return m_textLength + offset;
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < line; ++i) start += m_lines[std::size_t(i)]->m_length;
  const ELine& l = *m_lines[std::size_t(line)];
  const std::int32_t limit = l.endsParagraph() ? l.m_length - 1 : l.m_length;
  return start + std::min(offset, limit);
}

std::int32_t RichEdit::lineLength(std::int32_t line) const {
  // -1 asks for the line holding the end of the selection. A line that does not exist gives -1
  // here but 0 from getLineLength; both lengths include the break.
  if (line == -1) {
    std::int32_t offset = 0;
    positionToLine(m_selEnd, line, offset);
  }
  if (line < 0 || line >= lineCount()) return -1;
  return m_lines[std::size_t(line)]->m_length;
}

std::int32_t RichEdit::getLineLength(std::int32_t line) const {
  if (line < 0 || line >= lineCount()) return 0;
  return m_lines[std::size_t(line)]->m_length;
}

std::int32_t RichEdit::getLineIndexOfChar(std::int32_t position) const {
  // The position at the very end of the text belongs to no character, so it gives -1 too.
  if (position < 0 || position >= m_textLength) return -1;
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  return line;
}

std::int32_t RichEdit::getFirstCharInParagraph(std::int32_t position) const {
  if (position < 0 || position > m_textLength) return -1;
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  if (line >= lineCount()) return -1;
  // Wrapped lines of one paragraph lie in a row, so the walk goes back until the line before is
  // empty or ends a paragraph.
  while (line > 0) {
    const ELine& before = *m_lines[std::size_t(line - 1)];
    if (before.m_length == 0 || before.endsParagraph()) break;
    --line;
  }
  return getLineOffset(line);
}

// Gives the position of the break itself, not the one after it, or the text's length when the last
// paragraph has no break.
std::int32_t RichEdit::getParagraphEnd(std::int32_t position) const {
  if (position < 0 || position > m_textLength) return -1;
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  std::int32_t start = getLineOffset(line);
  if (start < 0) return m_textLength;
  for (std::int32_t i = line; i < lineCount(); ++i) {
    const ELine& l = *m_lines[std::size_t(i)];
    if (l.m_length == 0) return start;
    if (l.endsParagraph()) return start + l.m_length - 1;
    start += l.m_length;
  }
  return m_textLength;
}

std::int32_t RichEdit::getParagraphLength(std::int32_t position) const {
  if (position < 0 || position > m_textLength) return -1;
  const std::int32_t start = getFirstCharInParagraph(position);
  if (start < 0) return -1;
  // The paragraph runs to the end of the first line from the position's on
  // that ends a paragraph (or is empty): one pass over its lines. A
  // position at the text's end counts one more.
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  // This is the start of the position's line, from which whole line lengths are added.
  std::int32_t end = position - offset;
  for (; line < lineCount(); ++line) {
    const ELine& l = *m_lines[std::size_t(line)];
    end += l.m_length;
    if (l.m_length == 0 || l.endsParagraph()) break;
  }
  // With a four-character first line that ends in a break, position 1 gives 4 - 0 = 4, break
  // included. If two more characters follow, position 6 at the end gives max(7, 6) - 4 = 3.
  return std::max(position + 1, std::min(end, m_textLength)) - start;
}

// ---- characters and text ----

bool RichEdit::getCharAt(std::int32_t position, EChar& out) const {
  if (position < 0 || position >= m_textLength) return false;
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  if (line >= lineCount()) return false;
  const ELine& l = *m_lines[std::size_t(line)];
  if (offset >= l.m_length) return false;
  out = l.m_chars[offset];
  return true;
}

std::uint16_t RichEdit::getCharCodeAt(std::int32_t position) const {
  EChar c{};
  return getCharAt(position, c) ? c.code : 0;
}

// A range empty as passed gives an empty vector; otherwise a cell with code 0 closes the list,
// even when clamping leaves nothing to copy. writeChars relies on that closing cell.
std::vector<EChar> RichEdit::copyChars(std::int32_t begin, std::int32_t end) const {
  std::vector<EChar> out;
  if (end - begin < 1) return out;
  begin = std::max(begin, 0);
  end = std::min(end, m_textLength);
  // The cells and the terminator, in one allocation.
  if (end > begin) out.reserve(std::size_t(end - begin) + 1);
  std::int32_t line = 0, offset = 0;
  positionToLine(begin, line, offset);
  for (std::int32_t p = begin; p < end && line < lineCount();) {
    const ELine& l = *m_lines[std::size_t(line)];
    // At the end of a line the walk moves on without counting a character, which also steps over
    // empty lines.
    if (offset >= l.m_length) {
      ++line;
      offset = 0;
      continue;
    }
    out.push_back(l.m_chars[offset++]);
    ++p;
  }
  out.push_back(EChar{0, 0, 0});
  return out;
}

// Overwrites cells in place up to the list's zero code or the end of the text. The text does not
// grow, so line lengths and m_textLength stay as they are.
void RichEdit::writeChars(std::int32_t position, const EChar* list) {
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  while (list->code != 0 && line < lineCount()) {
    ELine& l = *m_lines[std::size_t(line)];
    if (offset >= l.m_length) {
      ++line;
      offset = 0;
      continue;
    }
    l.m_chars[offset++] = *list++;
    l.invalidate();
  }
}

// Counts cells instead of looking for a zero code, so it can write cells whose code is 0.
void RichEdit::writeCharCells(std::int32_t position, const EChar* cells, std::int32_t count) {
  std::int32_t line = 0, offset = 0;
  positionToLine(position, line, offset);
  for (std::int32_t i = 0; i < count && line < lineCount();) {
    ELine& l = *m_lines[std::size_t(line)];
    if (offset >= l.m_length) {
      ++line;
      offset = 0;
      continue;
    }
    l.m_chars[offset++] = cells[i++];
    l.invalidate();
  }
}

std::u16string RichEdit::getTextUTF16(std::int32_t begin, std::int32_t end, const char* separator) const {
  std::u16string out;
  if (begin < 0) begin = 0;
  if (end > m_textLength) end = m_textLength;
  if (end <= begin) return out;
  std::int32_t line = 0, offset = 0;
  positionToLine(begin, line, offset);
  for (std::int32_t p = begin; p < end && line < lineCount();) {
    const ELine& l = *m_lines[std::size_t(line)];
    if (offset >= l.m_length) {
      ++line;
      offset = 0;
      continue;
    }
    const std::uint16_t c = l.m_chars[offset++].code;
    ++p;
    // CR is dropped and LF is kept or replaced by the separator's first byte, so the result can be
    // shorter than end - begin and its indexes need not match field positions.
    if (c == kCR) continue;
    if (c == kLF && separator != nullptr)
      out.push_back(char16_t(std::uint8_t(separator[0])));
    else
      out.push_back(char16_t(c));
  }
  return out;
}

bool RichEdit::getLineText(std::int32_t line, std::u16string& out) const {
  out.clear();
  if (line < 0 || line >= lineCount()) return false;
  const ELine& l = *m_lines[std::size_t(line)];
  std::int32_t end = l.m_length;
  // The breaks at the end of a line become a single CR. A line of just one break has length 1,
  // skips this branch and comes back as it is.
  if (l.m_length > 1 && isBreakCode(l.m_chars[l.m_length - 1].code)) {
    while (end > 0 && isBreakCode(l.m_chars[end - 1].code)) --end;
    for (std::int32_t i = 0; i < end; ++i) out.push_back(char16_t(l.m_chars[i].code));
    out.push_back(u'\r');
    return true;
  }
  for (std::int32_t i = 0; i < end; ++i) out.push_back(char16_t(l.m_chars[i].code));
  return true;
}

// Gives half-open ranges of cells that share format index and flags: format indexes 1, 1, 2 from
// position 0 give (0, 2) and (2, 3).
std::vector<std::pair<std::int32_t, std::int32_t>> RichEdit::getTextRuns(std::int32_t begin, std::int32_t end) const {
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  if (end <= begin) return runs;
  std::int32_t line = 0, offset = 0;
  positionToLine(begin, line, offset);
  if (line >= lineCount()) return runs;
  const EChar* previous = nullptr;
  std::int32_t p = begin, runStart = begin;
  for (; p < end && line < lineCount();) {
    const ELine& l = *m_lines[std::size_t(line)];
    if (offset >= l.m_length) {
      ++line;
      offset = 0;
      continue;
    }
    const EChar& c = l.m_chars[offset++];
    if (previous != nullptr && (c.formatIndex != previous->formatIndex || c.flags != previous->flags)) {
      runs.emplace_back(runStart, p);
      runStart = p;
    }
    // Points into the line's buffer, which holds because nothing changes the lines during the
    // walk.
    previous = &c;
    ++p;
  }
  if (p > runStart) runs.emplace_back(runStart, p);
  return runs;
}

void RichEdit::copyTextUTF16(UTF16Text& out, std::int32_t begin, std::int32_t end) const {
  out.m_chars = getTextUTF16(begin, end, nullptr);
  out.m_length = std::int32_t(out.m_chars.size());
}

UTF16Text UTF16Text::fromUTF8(const char* bytes, std::int32_t length) {
  UTF16Text out;
  if (bytes == nullptr || length <= 0) return out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes);
  // The first pass has no buffer and gives the size, the second writes the units. The length is
  // then taken from what was really written.
  const std::int32_t count = decodeUtf8(data, length, nullptr, 0);
  out.m_chars.resize(std::size_t(count));
  out.m_length = decodeUtf8(data, length, out.m_chars.data(), count);
  out.m_chars.resize(std::size_t(out.m_length));
  return out;
}

std::u16string bytesToUTF16(const char* bytes, std::int32_t length) {
  std::u16string out;
  for (std::int32_t i = 0; i < length; ++i) {
    const std::uint8_t b = std::uint8_t(bytes[i]);
    // A lead byte and the byte after it are packed into one unit, high byte first, which is a byte
    // pair and not a Unicode value. A lead byte with nothing after it is dropped.
    if (isLeadByte(b)) {
      if (i + 1 >= length) break;
      out.push_back(char16_t(b << 8 | std::uint8_t(bytes[++i])));
    } else {
      out.push_back(char16_t(b));
    }
  }
  return out;
}

std::int32_t utf16Length(const char16_t* units) {
  std::int32_t n = 0;
  while (units != nullptr && units[n] != 0) ++n;
  return n;
}

// Undoes bytesToUTF16: a unit above 255 becomes two bytes, high byte first. The range is not
// checked against the array, so the caller must pass one that fits.
std::string utf16ToBytes(const char16_t* units, std::int32_t first, std::int32_t count) {
  std::string out;
  for (std::int32_t i = first; i < first + count; ++i) {
    const std::uint32_t u = units[i];
    if (u > 255) out.push_back(char(u >> 8));
    out.push_back(char(u & 0xFF));
  }
  return out;
}

// ---- formats ----

std::int32_t RichEdit::internCharFormat(const ZRECharFormat& format) {
  // The first equal entry in index order.
  const std::size_t hash = formatHash(format);
  std::int32_t found = -1;
  // Several entries can be equal, because setTextColor can make formats alike that differed in
  // colour. Entries with the same hash come in no fixed order, so the lowest index is picked to
  // give a stable answer.
  const auto [first, last] = m_charFormatIndex.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (m_charFormats[std::size_t(it->second)].equals(format) && (found < 0 || it->second < found)) found = it->second;
  }
  if (found >= 0) return found;
  // -1 means the table is full or memory ran out, so callers must check before they store the
  // index in a cell.
  if (m_charFormats.size() >= std::size_t(kMaxFormats)) return -1;
  try {
    if (m_charFormats.size() == m_charFormats.capacity())
      m_charFormats.reserve(m_charFormats.capacity() < 1 ? 1 : m_charFormats.capacity() * 2);
    // Adding a format can move the table, so pointers from getCharFormat do not outlast it.
    m_charFormats.push_back(format);
    m_charFormatIndex.emplace(hash, std::int32_t(m_charFormats.size() - 1));
  } catch (const std::bad_alloc&) {
    // Table and index must hold the same number of entries. If the format was added but its index
    // entry failed, the format is taken out again.
    if (m_charFormats.size() > m_charFormatIndex.size()) m_charFormats.pop_back();
    return -1;
  }
  return std::int32_t(m_charFormats.size() - 1);
}

std::int32_t RichEdit::internParaFormat(const EParaFormat& format) {
  // The first equal entry in index order.
  const std::size_t hash = paraFormatHash(format);
  // Same search as for character formats: the lowest equal index wins.
  std::int32_t found = -1;
  const auto [first, last] = m_paraFormatIndex.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (m_paraFormats[std::size_t(it->second)].equals(format) && (found < 0 || it->second < found)) found = it->second;
  }
  if (found >= 0) return found;
  if (m_paraFormats.size() >= std::size_t(kMaxFormats)) return -1;
  try {
    if (m_paraFormats.size() == m_paraFormats.capacity())
      m_paraFormats.reserve(m_paraFormats.capacity() < 1 ? 1 : m_paraFormats.capacity() * 2);
    m_paraFormats.push_back(format);
    m_paraFormatIndex.emplace(hash, std::int32_t(m_paraFormats.size() - 1));
  } catch (const std::bad_alloc&) {
    // Undoes a half-finished addition, as in internCharFormat.
    if (m_paraFormats.size() > m_paraFormatIndex.size()) m_paraFormats.pop_back();
    return -1;
  }
  return std::int32_t(m_paraFormats.size() - 1);
}

const ZRECharFormat* RichEdit::getCharFormat(std::int32_t index) const {
  if (index < 0 || index >= charFormatCount()) return nullptr;
  return &m_charFormats[std::size_t(index)];
}

const EParaFormat* RichEdit::getParaFormat(std::int32_t index) const {
  if (index < 0 || index >= paraFormatCount()) return nullptr;
  return &m_paraFormats[std::size_t(index)];
}

// Changes the stored formats in place, so cells keep their format indexes and the whole text
// changes colour. The colour is part of the hash, so the index has to be built anew.
void RichEdit::setTextColor(std::uint32_t color) {
  m_currentFormat.m_color = color;
  m_charFormatIndex.clear();
  for (std::size_t i = 0; i < m_charFormats.size(); ++i) {
    m_charFormats[i].m_color = color;
    m_charFormatIndex.emplace(formatHash(m_charFormats[i]), std::int32_t(i));
  }
  invalidateObject();
}

void RichEdit::invalidateLayout() {
  // The metrics flag is not part of the format hash, so the index stays valid without a rebuild.
  for (ZRECharFormat& f : m_charFormats) f.invalidateMetrics();
  m_currentFormat.invalidateMetrics();
  for (auto& l : m_lines) l->invalidate();
  m_autoSizeValid = false;
  m_cachedTextWidth = -1;
  m_cachedMaxLineHeight = -1;
}

void RichEdit::setAutoSize(std::int32_t mode) {
  m_autoSize = mode;
  invalidateLayout();
}

// ---- line storage ----

bool RichEdit::insertLine(std::int32_t index) {
  try {
    if (m_lines.size() == m_lines.capacity()) {
      const std::size_t capacity = m_lines.capacity();
      // Room goes from 0 to 8, doubles up to 256 and then grows by 256 lines at a time.
      m_lines.reserve(capacity > 255 ? capacity + 256 : std::max<std::size_t>(capacity * 2, 8));
    }
    auto line = std::make_unique<ELine>(this);
    // An index past the end appends and a negative one inserts at the front.
    index = std::clamp(index, 0, lineCount());
    m_lines.insert(m_lines.begin() + index, std::move(line));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Both ends are included and cut to the lines that exist. The line destructors take their
// characters off m_textLength. It can leave the field with no lines at all.
void RichEdit::removeLines(std::int32_t first, std::int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, lineCount() - 1);
  if (last < first) return;
  m_lines.erase(m_lines.begin() + first, m_lines.begin() + last + 1);
}

// ---- restriction ----

void CharRestriction::parse(const char16_t* text, std::int32_t length, bool enabled, std::int32_t contentVersion) {
  // Turns the restriction text into one bit per 16-bit code. For "A-Z^Q" the set starts empty, A
  // to Z are added, ^ switches to removing, and Q is taken out.
  m_enabled = enabled;
  m_contentVersion = contentVersion;
  m_bits.reset();
  if (text == nullptr) return;
  // 8192 bytes hold 65536 bits. If the allocation fails, an enabled restriction allows nothing.
  m_bits.reset(new (std::nothrow) std::uint8_t[8192]);
  if (!m_bits) return;
  // A leading ^ starts from the full set; the loop then meets the same ^ and switches to removing,
  // so "^0-9" lets through all but digits.
  fill(length > 0 && text[0] == u'^');
  bool include = true, escape = false, range = false;
  std::uint32_t prev = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    const std::uint32_t c = text[i];
    // After a backslash the next character is taken literally, so \, ^ and - can be listed
    // themselves.
    if (!escape) {
      if (c == u'\\') {
        escape = true;
        continue;
      }
      if (c == u'^') {
        include = !include;
        continue;
      }
      if (c == u'-') {
        range = true;
        continue;
      }
    }
    if (range) {
      // The range includes both ends, and a reversed one sets nothing. With no character before
      // the hyphen it starts at 0; a hyphen at the end of the text has no effect.
      for (std::uint32_t u = prev; u <= c; ++u) setBit(u, include);
      prev = 0;
      range = false;
    } else {
      setBit(c, include);
      prev = c;
    }
    escape = false;
  }
}

bool CharRestriction::allows(std::uint32_t code) const {
  // Without a restriction every code passes. An enabled one without a bit table, from a null text,
  // lets none through.
  if (!m_enabled) return true;
  if (!m_bits) return false;
  code &= 0xFFFF;
  // The upper bits choose the byte and the low three the bit: code 0x41 is bit 1 of byte 8.
  return (m_bits[code >> 3] & (1u << (code & 7))) != 0;
}

void CharRestriction::setBit(std::uint32_t code, bool value) {
  if (!m_bits) return;
  code &= 0xFFFF;
  if (value)
    m_bits[code >> 3] = std::uint8_t(m_bits[code >> 3] | (1u << (code & 7)));
  else
    m_bits[code >> 3] = std::uint8_t(m_bits[code >> 3] & ~(1u << (code & 7)));
}

void CharRestriction::fill(bool value) {
  if (m_bits) std::memset(m_bits.get(), value ? 0xFF : 0, 8192);
}

UTF16Text UTF16Text::fromString(const zemplar::String* string) {
  UTF16Text out;
  if (string == nullptr) return out;
  const zemplar::StringDataPointer units(string);
  out.m_length = string->length();
  out.m_chars.resize(std::size_t(out.m_length));
  for (std::int32_t i = 0; i < out.m_length; ++i) out.m_chars[std::size_t(i)] = units[i];
  return out;
}

zemplar::String* UTF16Text::toString(zemplar::DudCore& core, const UTF16Text& text) {
  // The clamp keeps an m_length that disagrees with m_chars from reading past the characters.
  return core.newStringUTF16(text.m_chars.data(), std::clamp(text.m_length, 0, std::int32_t(text.m_chars.size())));
}

zemplar::String* RichEdit::getRestrictString(zemplar::DudCore& core) const {
  return core.newStringUTF16(m_restrict.data(), std::int32_t(m_restrict.size()));
}

void RichEdit::setRestrict(const char16_t* text, std::int32_t length) {
  // Null removes the restriction, which differs from an empty text.
  if (text == nullptr) {
    m_restrictSet = false;
    m_restrict.clear();
    return;
  }
  // An empty restriction lets nothing be typed from version 9; before, it
  // only empties a restriction that is set (and leaves none unset).
  if (length <= 0 && getContentVersion() < 9 && !m_restrictSet) return;
  m_restrictSet = true;
  m_restrict.assign(text, std::size_t(std::max(length, 0)));
}

// ---- settings ----

std::int32_t RichEdit::getHScrollStep() const { return std::max(16, (m_textRect.xmax - m_textRect.xmin) / 4); }

void RichEdit::setVariableName(std::string_view name) {
  m_variableName.assign(name);
  bindVariable();
}

// Needs the path under which the field was added, so callers clear m_variablePath after this and
// not before.
void RichEdit::unbindVariable() {
  if (m_variableBound && m_player != nullptr && !m_variablePath.empty())
    m_player->m_editTextTable.removeEditText(m_variablePath.c_str(), this);
}

void RichEdit::removeFromVariableTable() {
  unbindVariable();
  m_variablePath.clear();
}

// The first bind just registers the field. A later one, after a change of name, also fetches the
// value at once.
void RichEdit::bindVariable() {
  const bool boundBefore = m_variableBound;
  if (m_variableBound) {
    unbindVariable();
    m_variablePath.clear();
  }
  m_variablePath.clear();
  ScriptThread* timeline = m_displayObject != nullptr ? m_displayObject->getOwnerThread() : nullptr;
  // Movies with ActionScript 3 get no variable binding; the path then stays empty, which the other
  // methods take as not bound.
  if (m_player != nullptr && !m_variableName.empty() && timeline != nullptr && timeline->m_player != nullptr &&
      !timeline->m_player->m_isActionScript3) {
    m_variablePath = playerQualifyVariablePath(*m_player, timeline, m_variableName.c_str());
    if (!m_variablePath.empty()) m_player->m_editTextTable.addEditText(m_variablePath.c_str(), this);
  }
  // Set even when no path was found: it records that the first bind has happened, so the next one
  // refreshes the text.
  m_variableBound = true;
  if (boundBefore) {
    m_variablePending = true;
    updateFromVariable();
  }
}

namespace {

// An action context of the field's content version pushed on the player for
// a scope: variable reads and writes follow that version's rules.
class FieldActionContext {
 public:
  FieldActionContext(CorePlayer& player, std::int32_t version)
      : m_player(player), m_context(new ActionContext(player.collector())) {
    // The clamp fits the version into one byte without wrapping.
    m_context->m_swfVersion = std::uint8_t(std::clamp(version, 0, 255));
    m_context->m_plainLookup = version <= 4;
    m_player.pushActionContext(m_context);
  }
  ~FieldActionContext() {
    // Popped before it is deleted, so the player does not hold a freed context.
    m_player.popActionContext();
    delete m_context;
  }
  // A copy would pop and delete the same context twice.
  FieldActionContext(const FieldActionContext&) = delete;
  FieldActionContext& operator=(const FieldActionContext&) = delete;

 private:
  CorePlayer& m_player;
  ActionContext* m_context;
};

ScriptSecurityContext* movieContext(ScriptThread* timeline) {
  return timeline != nullptr && timeline->m_player != nullptr ? timeline->m_player->m_securityContext : nullptr;
}

}  // namespace

bool RichEdit::saveTextFocus(SavedTextFocus& out) const {
  // The variable path is how the field is found again, so a field without one cannot be saved.
  if (m_variablePath.empty()) return false;
  out.valid = true;
  out.variable = m_variablePath;
  out.selBegin = m_selBegin;
  out.selEnd = m_selEnd;
  out.dragging = m_dragging;
  out.scrollH = m_scrollH;
  out.scrollV = m_scrollV;
  return true;
}

void RichEdit::restoreSavedFocus() {
  SObject* object = m_displayObject;
  DisplayList* displayList = object != nullptr ? object->getDisplayList() : nullptr;
  if (displayList == nullptr || m_variablePath.empty()) return;
  SavedTextFocus& saved = displayList->m_savedTextFocus;
  // The saved state applies to a field of the same character and variable; the path is compared
  // without case.
  if (!saved.valid || saved.character != object->m_character || !equalsIgnoreCase(saved.variable.c_str(), m_variablePath.c_str()))
    return;
  // Copied and cleared before the focus moves, so a handler that comes back here finds nothing
  // left to restore.
  const SavedTextFocus record = saved;
  saved = SavedTextFocus{};
  // Focusing may run focus handlers of the older model: the field is found
  // again after it.
  Vxgc::GCWeakRef* ref = m_player->m_gc->getWeakRef(object);
  static_cast<void>(playerSetTextFocus(*displayList, object, true));
  // The weak reference is tested first: if the object is gone, this field may be gone with it and
  // its members must not be read.
  if (ref->get() == nullptr || m_displayObject != object) return;
  // The text may be shorter than when the selection was saved, so both ends are cut to its present
  // length.
  m_selBegin = std::clamp(record.selBegin, 0, m_textLength);
  m_selEnd = std::clamp(record.selEnd, 0, m_textLength);
  m_dragging = record.dragging;
  setScrollH(record.scrollH);
  setScrollV(record.scrollV);
}

void RichEdit::variableDeleted() {
  importHtml("", true);
  if (m_displayObject != nullptr) m_displayObject->invalidate(SObject::kContentChanged);
}

void RichEdit::updateFromVariable() {
  // Importing text or setting the variable below can lead back here; the flag stops that loop.
  if (m_inVariableUpdate) return;
  m_inVariableUpdate = true;
  ScriptThread* timeline = m_displayObject != nullptr ? m_displayObject->getOwnerThread() : nullptr;
  if (m_player != nullptr && timeline != nullptr) {
    // Reads and writes of the variable run under the security context of the timeline's movie.
    CurrentSecurityContextScope scope(*m_player, movieContext(timeline));
    const std::int32_t version = getContentVersion();
    bool takeInitial = true;
    if (!m_variablePath.empty()) {
      std::string value;
      bool exists = false;
      {
        FieldActionContext context(*m_player, version);
        exists = playerGetVariableAsString(*m_player, timeline, m_variableName.c_str(), value);
      }
      // While the value is still pending, an existing variable wins over the record's initial
      // text; if it does not exist, the initial text is shown and written to it.
      if (m_variablePending) {
        m_variablePending = false;
        if (exists) {
          importHtml(value, true);
          takeInitial = false;
        }
      } else {
        takeInitial = false;
      }
    }
    if (takeInitial && m_hasInitialText) {
      importHtml(m_initialText, true);
      if (!m_variablePath.empty()) {
        // The variable starts out holding the initial text.
        FieldActionContext context(*m_player, version);
        ScriptAtom text;
        m_player->newStringAtomForVersion(text, m_initialText.c_str(), version);
        (void)playerSetVariableByPath(*m_player, timeline, m_variableName.c_str(), text);
      } else if (m_displayObject->name().kind() == ScriptAtom::kInternedString) {
        // A named field without a variable shows its initial text once.
        m_initialText.clear();
        m_hasInitialText = false;
      }
    }
    // Comes last, because the selection and scroll positions are fitted to the imported text.
    restoreSavedFocus();
  } else if (m_displayObject != nullptr && m_hasInitialText && m_variablePending) {
    // A field on no timeline shows its initial text once.
    m_variablePending = false;
    importHtml(m_initialText, true);
  }
  m_inVariableUpdate = false;
}

// The opposite direction of updateFromVariable: writes the field's text as HTML into the bound
// variable. Without player, path, object or timeline it does nothing.
void RichEdit::updateVariable() {
  if (m_player == nullptr || m_variablePath.empty() || m_displayObject == nullptr) return;
  ScriptThread* timeline = m_displayObject->getOwnerThread();
  if (timeline == nullptr) return;
  std::string text;
  if (!getHtmlText(text)) return;
  CurrentSecurityContextScope scope(*m_player, m_movie != nullptr ? m_movie->m_securityContext : nullptr);
  ScriptAtom value;
  m_player->newStringAtomForVersion(value, text.c_str(), getContentVersion());
  // Setting the variable refreshes the bound fields; this one keeps its text.
  const bool updating = m_inVariableUpdate;
  // The old value is put back afterwards instead of false, so a call made during an update does
  // not end that update's protection.
  m_inVariableUpdate = true;
  (void)playerSetVariableByPath(*m_player, timeline, m_variableName.c_str(), value);
  m_inVariableUpdate = updating;
}

void RichEdit::setTextFocusFlag(bool value) {
  if (DisplayList* displayList = m_displayObject != nullptr ? m_displayObject->getDisplayList() : nullptr)
    displayList->m_textFocusFlag = value;
}

Vxgc::RCObject* RichEdit::getScriptObject() const {
  return m_displayObject != nullptr ? m_displayObject->getDisplayObject() : nullptr;
}

// ---- display object ----

void RichEdit::detachObject() {
  // The renderer and the canvas's drawing belong to the object.
  releaseCanvas();
  releaseDrawingCaches();
  // Needs the path, so it runs before the path is cleared. The object pointer goes last, as
  // releasing the drawing still depends on it.
  unbindVariable();
  m_variablePath.clear();
  m_displayObject = nullptr;
}

// Returns whether the bounds changed. The new layout is just marked as due, so several changes in
// a row cost one layout.
bool RichEdit::setBounds(const SRECT& bounds) {
  if (bounds.xmin == m_bounds.xmin && bounds.xmax == m_bounds.xmax && bounds.ymin == m_bounds.ymin &&
      bounds.ymax == m_bounds.ymax)
    return false;
  m_bounds = bounds;
  m_relayoutPending = true;
  m_autoSizeValid = false;
  return true;
}

void RichEdit::checkScrollChanged(std::uint32_t bits, bool* textChanged) { notifyScrollChanged(bits, textChanged); }

DisplayTextField* RichEditFactory::createTextField(SObject& object) {
  Vxgc::GC* gc = object.player().collector();
  // The field lives on the player's collected heap, so without a collector none can be made and
  // the caller gets null.
  if (gc == nullptr) return nullptr;
  return new (gc) RichEdit(&object);
}
