// player/display/text_snapshot.cpp: building a text snapshot of a container
// and the queries and selection changes that spread a character range over
// its runs.
#include "player/display/text_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gc/arm_numeric.h"
#include "platform/host/utf_text.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"
#include "player/core/string_rep16.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/object_media.h"
#include "player/display/s_object.h"
#include "player/display/static_text.h"
#include "player/swf/font_tags.h"
#include "player/swf/s_character.h"
#include "vm/core/string.h"

namespace {

const char16_t kNewline[] = u"\n";
constexpr std::uint16_t kDefineFontTagCode = 10;

bool isSnapshotContainer(const SObject& o) {
  return o.m_characterType == kCharSprite || o.m_characterType == kCharScriptSprite ||
         o.m_characterType == kCharRootClip;
}

std::string nameText(const SObject& o) {
  StringRep16* rep = o.name().stringRep();
  if (rep == nullptr) return {};
  return host::utf16ToUtf8(std::u16string_view(rep->getBuffer(), std::size_t(rep->length())));
}

// The characters a run object gives a snapshot: a static text's over its
// whole glyph range, or the text of an edit text whose field takes part in
// snapshots (only from content version 10). False: not a run object.
bool runText(SObject& o, std::u16string& out) {
  out.clear();
  if (o.m_characterType == kCharText) return o.getStaticText(0, 0x7FFFFFFF, nullptr, out);
  if (o.m_characterType != kCharEditText || o.swfVersion() <= 9) return false;
  const DisplayTextField* field = o.extra().textField;
  return field != nullptr && field->getSnapshotText(out);
}

// The simple Unicode lower-case mapping (Greek and Cyrillic included), as the
// strings of scripts lower their units.
char16_t foldCase(char16_t c) { return zemplar::String::unicharToLower(c); }

// The nearest-glyph search of a hit test.
struct NearestGlyph {
  SPOINT point;
  std::int64_t limit;  // squared twips; 0 disables the nearest search
  std::int64_t best = -1;
  std::int32_t bestIndex = -1;
  std::int32_t hit = -1;
  std::int32_t base = 0;
};

bool visitNearest(const StaticTextGlyph& glyph, void* user) {
  auto& search = *static_cast<NearestGlyph*>(user);
  SRECT box;
  if (glyph.font == nullptr || !glyph.object->glyphBox(*glyph.font, std::uint32_t(glyph.glyphIndex), box)) return true;
  SPOINT centre{(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2}, mapped;
  matrixTransformPoint(glyph.matrix, centre, mapped);
  const std::int64_t dx = std::int64_t(mapped.x) - search.point.x;
  const std::int64_t dy = std::int64_t(mapped.y) - search.point.y;
  // Distances are squared in 64 bits: far points and far glyphs (30,000
  // pixels are 600,000 twips) do not overflow.
  if (std::llabs(dx) < 32767 && std::llabs(dy) <= 32766) {
    const std::int64_t d = dx * dx + dy * dy;
    if (search.best < 0 || d < search.best) {
      search.best = d;
      search.bestIndex = search.base + glyph.index;
    }
  }
  MATRIX inverse;
  if (!matrixInvert(glyph.matrix, inverse, glyph.matrix.form != kMatrixFixed)) return true;
  SPOINT local;
  matrixTransformPoint(inverse, search.point, local);
  if (local.x >= box.xmin && local.x <= box.xmax && local.y >= box.ymin && local.y <= box.ymax) {
    search.hit = search.base + glyph.index;
    return false;
  }
  return true;
}

// The name of a glyph's font as run infos give it: the DefineFontInfo name
// of a DefineFont, the stored name of a DefineFont2/3 (both length-prefixed).
// False when the announced length runs past the data; an empty name when the
// font has none.
bool runInfoFontName(const SCharacter& font, std::string& out) {
  out.clear();
  const FontCharacterObject* f = fontCharacterData(font);
  if (f == nullptr) return true;
  const std::uint8_t* data = f->fontInfoData;
  std::int64_t length = f->fontInfoLength, at = 0;
  if (font.tagCode != kDefineFontTagCode) {
    data = f->fontData;
    length = f->fontDataLength;
    at = 2;  // flags and language
  }
  if (data == nullptr) return true;
  if (at + 1 > length) return false;
  const std::int64_t nameLength = data[at];
  if (at + 1 + nameLength > length) return false;
  out.assign(reinterpret_cast<const char*>(data + at + 1), std::size_t(nameLength));
  return true;
}

// The run infos of one object's glyphs first..last.
struct RunInfoWalk {
  CorePlayer* player;
  ScriptObjectBase* array;
  std::int32_t first, last;
  bool corrupt = false;

  void set(ScriptObjectBase& o, const char* name, const ScriptAtom& value) const {
    ScriptAtom key;
    player->newStringAtom(key, name);
    o.setMember(key, value, 0);
  }
  void setNumber(ScriptObjectBase& o, const char* name, double value) const {
    ScriptAtom v;
    v.setDouble(value, *player);
    set(o, name, v);
  }
};

bool visitRunInfo(const StaticTextGlyph& glyph, void* user) {
  auto& walk = *static_cast<RunInfoWalk*>(user);
  if (glyph.index < walk.first) return true;
  if (glyph.index > walk.last) return false;
  std::string name;
  if (glyph.font != nullptr && !runInfoFontName(*glyph.font, name)) {
    walk.corrupt = true;
    return false;
  }
  ScriptObjectBase* info = walk.player->newScriptObject(nullptr);
  if (info == nullptr) return false;
  ScriptAtom held;
  held.setObject(info);
  walk.array->appendElement(held);
  ScriptAtom index;
  index.setInt(glyph.indexInRun, *walk.player);
  walk.set(*info, "indexInRun", index);
  walk.set(*info, "selected", ScriptAtom(glyph.selected));
  if (glyph.font != nullptr) {
    ScriptAtom text;
    text.setString(*walk.player, name.c_str(), walk.player->getSwfVersion());
    walk.set(*info, "font", text);
  }
  walk.setNumber(*info, "color", double(glyph.color & 0xFFFFFF));
  walk.setNumber(*info, "height", double(glyph.height) / 20.0);
  // The glyph matrix without the text height: its factors x 1024 / height.
  const double perHeight = 1024.0 / double(glyph.height);
  walk.setNumber(*info, "matrix_a", matrixGetA(glyph.matrix) * perHeight);
  walk.setNumber(*info, "matrix_b", matrixGetB(glyph.matrix) * perHeight);
  walk.setNumber(*info, "matrix_c", matrixGetC(glyph.matrix) * perHeight);
  walk.setNumber(*info, "matrix_d", matrixGetD(glyph.matrix) * perHeight);
  walk.setNumber(*info, "matrix_tx", double(glyph.matrix.tx) / 20.0);
  walk.setNumber(*info, "matrix_ty", double(glyph.matrix.ty) / 20.0);
  SRECT box;
  if (glyph.font != nullptr && glyph.object->glyphBox(*glyph.font, std::uint32_t(glyph.glyphIndex), box)) {
    static constexpr const char* kCorners[4][2] = {
        {"corner0x", "corner0y"}, {"corner1x", "corner1y"}, {"corner2x", "corner2y"}, {"corner3x", "corner3y"}};
    for (std::int32_t i = 0; i < 4; ++i) {
      SPOINT corner, mapped;
      rectGetPoint(box, i, corner);
      matrixTransformPoint(glyph.matrix, corner, mapped);
      walk.setNumber(*info, kCorners[i][0], double(mapped.x) / 20.0);
      walk.setNumber(*info, kCorners[i][1], double(mapped.y) / 20.0);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TextSnapshot> TextSnapshot::create(SObject& start, SObject& container, bool byName) {
  std::unique_ptr<TextSnapshot> snapshot(new TextSnapshot(start, byName));
  if (!snapshot->build(container)) return nullptr;
  return snapshot;
}

TextSnapshot::~TextSnapshot() = default;

void TextSnapshot::destroy(bool finalising) {
  if (!finalising) clearSelection();
  m_runs.clear();
  m_text.clear();
  m_total = 0;
  m_pathLength = 0;
}

bool TextSnapshot::build(SObject& c) {
  if (!isSnapshotContainer(c) || c.thread() == nullptr) return false;
  // The container and its ancestors below the start object, written from
  // the last slot backwards. A container that is the start object itself (a
  // clip off the display list, its own root) is found by an empty path.
  std::vector<const SObject*> levels;
  if (&c != m_start) {
    levels.push_back(&c);
    for (const SObject* p = c.parent(); p != nullptr && p != m_start && p->parent() != nullptr; p = p->parent()) {
      levels.push_back(p);
    }
  }
  if (levels.size() > std::size_t(kMaxPathLevels)) return false;
  m_pathLength = std::int32_t(levels.size());
  for (std::int32_t i = 0; i < m_pathLength; ++i) {
    const SObject* level = levels[std::size_t(i)];
    const std::int32_t slot = m_pathLength - 1 - i;
    if (m_byName) {
      m_pathNames[slot] = nameText(*level);
    } else {
      m_pathDepths[slot] = level->m_depth;
    }
  }
  for (SObject* child = c.firstChild(); child != nullptr; child = child->nextSibling()) {
    if (child->m_characterType != kCharText && child->m_characterType != kCharEditText) continue;
    std::u16string characters;
    const bool found = runText(*child, characters);
    if (child->m_characterType == kCharEditText) {
      if (!found) continue;
    } else if (!found || characters.empty()) {
      return false;
    }
    Run run;
    run.charCount = std::int32_t(characters.size());
    run.depth = child->m_depth;
    if (m_byName) run.name = nameText(*child);
    run.tabIndex = child->m_extra->tabIndex;
    m_text += characters;
    m_total += run.charCount;
    m_runs.push_back(std::move(run));
  }
  // Adjacent swaps only where the later tab index is strictly smaller:
  // equal tab indexes keep depth order.
  for (std::size_t pass = 0; pass < m_runs.size(); ++pass) {
    for (std::size_t i = 0; i + 1 < m_runs.size(); ++i) {
      if (m_runs[i + 1].tabIndex < m_runs[i].tabIndex) std::swap(m_runs[i], m_runs[i + 1]);
    }
  }
  // The text follows the run order.
  if (!m_runs.empty()) {
    std::u16string ordered;
    SObject* clip = &c;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
      std::u16string characters;
      if (SObject* object = runObject(clip, i)) runText(*object, characters);
      ordered += characters;
    }
    m_text = std::move(ordered);
  }
  clearSelection();
  return true;
}

SObject* TextSnapshot::resolveClip() const {
  SObject* o = m_start;
  for (std::int32_t i = 0; i < m_pathLength && o != nullptr; ++i) {
    if (m_byName) {
      o = o->findChildByName(m_pathNames[i].c_str());
      continue;
    }
    SObject* found = nullptr;
    for (SObject* child = o->firstChild(); child != nullptr; child = child->nextSibling()) {
      if (child->m_depth == m_pathDepths[i]) {
        found = child;
        break;
      }
    }
    o = found;
  }
  return o != nullptr && isSnapshotContainer(*o) ? o : nullptr;
}

SObject* TextSnapshot::runObject(SObject* clip, std::size_t run) const {
  if (clip == nullptr || run >= m_runs.size()) return nullptr;
  if (m_byName) return clip->findChildByName(m_runs[run].name.c_str());
  for (SObject* child = clip->firstChild(); child != nullptr; child = child->nextSibling()) {
    if (child->m_depth != m_runs[run].depth) continue;
    std::u16string unused;
    if (child->m_characterType == kCharText || runText(*child, unused)) return child;
  }
  return nullptr;
}

void TextSnapshot::clampRange(std::int32_t& from, std::int32_t& to) const {
  if (to < from) to = from;
  const std::int32_t last = std::max(m_total - 1, 0);
  from = std::clamp(from, 0, last);
  to = std::clamp(to, 0, last);
}

template <typename F>
void TextSnapshot::forEachRunInRange(std::int32_t from, std::int32_t to, F f) const {
  SObject* clip = resolveClip();
  if (clip == nullptr) return;
  clampRange(from, to);
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    const std::int32_t n = m_runs[i].charCount;
    if (from < n) {
      const std::int32_t last = std::min(to, n - 1);
      f(runObject(clip, i), i, from, last);
      if (to < last + 1) return;
      from = last + 1;
    }
    from -= n;
    to -= n;
  }
}

std::int32_t TextSnapshot::findText(std::int32_t start, const std::u16string& text, bool caseSensitive) const {
  const std::int32_t length = std::int32_t(m_text.size());
  if (text.empty() || m_text.empty() || start < 0 || start >= length) return -1;
  for (std::int32_t at = start; at + std::int32_t(text.size()) <= length; ++at) {
    bool same = true;
    for (std::size_t k = 0; k < text.size() && same; ++k) {
      const char16_t a = m_text[std::size_t(at) + k], b = text[k];
      same = caseSensitive ? a == b : foldCase(a) == foldCase(b);
    }
    if (same) return at;
  }
  return -1;
}

bool TextSnapshot::getSelected(std::int32_t from, std::int32_t to) const {
  bool any = false;
  forEachRunInRange(from, to, [&](SObject* object, std::size_t, std::int32_t first, std::int32_t last) {
    if (object != nullptr && object->isTextSelected(first, last)) any = true;
  });
  return any;
}

std::u16string TextSnapshot::getText(std::int32_t from, std::int32_t to, bool lineEndings) const {
  if (resolveClip() == nullptr || m_total == 0) return {};
  clampRange(from, to);
  if (!lineEndings) {
    // The text was gathered through the runs' paths and may be shorter than
    // the character count (runs whose names resolve to one object).
    if (std::size_t(from) >= m_text.size()) return {};
    return m_text.substr(std::size_t(from), std::size_t(to - from + 1));
  }
  std::u16string out;
  const SObject* previous = nullptr;
  forEachRunInRange(from, to, [&](SObject* object, std::size_t, std::int32_t first, std::int32_t last) {
    if (object == nullptr) return;
    std::u16string part;
    if (object->m_characterType == kCharEditText) {
      // A field's share is a range of its text as the snapshot took it.
      if (!runText(*object, part) || std::size_t(first) >= part.size()) return;
      part = part.substr(std::size_t(first), std::size_t(last - first + 1));
    } else if (!object->getStaticText(first, last, kNewline, part)) {
      return;
    }
    if (previous != nullptr && previous != object) out += kNewline;
    out += part;
    previous = object;
  });
  return out;
}

std::u16string TextSnapshot::getSelectedText(bool lineEndings) const {
  SObject* clip = resolveClip();
  if (clip == nullptr) return {};
  std::u16string out;
  const SObject* previous = nullptr;
  std::int32_t overall = 0;
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    SObject* object = runObject(clip, i);
    for (std::int32_t k = 0; k < m_runs[i].charCount; ++k, ++overall) {
      if (object == nullptr || !object->isTextSelected(k, k)) continue;
      if (!lineEndings) {
        if (std::size_t(overall) < m_text.size()) out += m_text[std::size_t(overall)];
        continue;
      }
      std::u16string part;
      if (!object->getStaticText(k, k, kNewline, part)) continue;
      if (previous != nullptr && previous != object) out += kNewline;
      out += part;
      previous = object;
    }
  }
  return out;
}

std::int32_t TextSnapshot::hitTestTextNearPos(double x, double y, double maxDistance) const {
  SObject* clip = resolveClip();
  if (clip == nullptr) return -1;
  NearestGlyph search;
  search.point = {vmpi::armToInt32(x * 20.0), vmpi::armToInt32(y * 20.0)};
  // A distance that is not a number converts to 0 twips (no nearest search),
  // not to the largest limit.
  if (std::isnan(maxDistance) || std::fabs(maxDistance) < 32767.0) {
    const std::int64_t limit = vmpi::armToInt32(maxDistance * 20.0);
    search.limit = limit * limit;
  } else {
    search.limit = 0x3FFF0001;
  }
  std::int32_t base = 0;
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    if (SObject* object = runObject(clip, i)) {
      search.base = base;
      object->walkStaticTextGlyphs(nullptr, visitNearest, &search);
      if (search.hit >= 0) return search.hit;
    }
    base += m_runs[i].charCount;
  }
  if (search.limit != 0 && search.best >= 0 && search.limit >= search.best) return search.bestIndex;
  return -1;
}

ScriptObjectBase* TextSnapshot::getTextRunInfo(CorePlayer& player, std::int32_t from, std::int32_t to) const {
  ScriptObjectBase* array = player.newArrayObject();
  if (array == nullptr) return nullptr;
  forEachRunInRange(from, to, [&](SObject* object, std::size_t, std::int32_t first, std::int32_t last) {
    if (object == nullptr) return;
    RunInfoWalk walk{&player, array, first, last};
    object->walkStaticTextGlyphs(nullptr, visitRunInfo, &walk);
    if (walk.corrupt) player.setCorruptContent(true);
  });
  return array;
}

void TextSnapshot::setSelected(std::int32_t from, std::int32_t to, bool selected) {
  forEachRunInRange(from, to, [&](SObject* object, std::size_t i, std::int32_t first, std::int32_t last) {
    if (object != nullptr) object->setTextSelected(m_runs[i].charCount, first, last, selected);
  });
}

void TextSnapshot::setSelectColor(std::uint32_t color) {
  SObject* clip = resolveClip();
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    if (SObject* object = runObject(clip, i)) object->setTextSelectColor(m_runs[i].charCount, color);
  }
}

void TextSnapshot::clearSelection() {
  SObject* clip = resolveClip();
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    SObject* object = runObject(clip, i);
    if (object == nullptr || object->m_extra->textSelection == nullptr) continue;
    const bool anySelected = object->m_extra->textSelection->selectedCount != 0;
    object->clearTextSelection();
    if (!anySelected) continue;
    object->m_flags |= SObject::kContentChanged;
    object->invalidate(SObject::kContentChanged);
    if (DisplayList* displayList = object->getDisplayList()) displayList->markNeedsUpdate();
  }
}
