// player/core/name_table.cpp: the interned names and the SWF version rule.
#include "player/core/name_table.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/number_format.h"
#include "player/core/number_text.h"
#include "player/core/player_script_core.h"
#include "player/core/text_encoding.h"

namespace {

constexpr char16_t nameTableFold(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

// Units of text equal to the string's; ignoring ASCII case when asked. Text
// of different origin with non-ASCII units never matches (as compareWide).
bool nameTableEquals(StringRep16* s, const char16_t* units, bool codePage, bool ignoreCase) {
  if (!ignoreCase) return s->compareWide(units, codePage) == 0;
  const char16_t* own = s->getBuffer();
  bool ascii = true;
  std::int32_t i = 0;
  for (; own[i] != 0 && units[i] != 0; ++i) {
    if (nameTableFold(own[i]) != nameTableFold(units[i])) return false;
    ascii = ascii && own[i] < 128;
  }
  if (own[i] != units[i]) return false;
  return ascii || s->isCodePage() == codePage;
}

std::uintptr_t nameTableEntry(StringRep16* s) {
  return reinterpret_cast<std::uintptr_t>(s) | (std::uintptr_t(s->getBuffer()[0]) & 7);
}
StringRep16* nameTableString(std::uintptr_t entry) {
  return reinterpret_cast<StringRep16*>(entry & ~std::uintptr_t(7));
}

// The 26 clip-event handler names, in the order of their indices; the
// entry after "onDragOut" is reserved and matches no name.
constexpr const char* kClipEventHandlerNames[] = {
    "onLoad",       "onEnterFrame",     "onUnload",    "onMouseMove", "onMouseDown",    "onMouseUp",
    "onKeyDown",    "onKeyUp",          "onData",      "onInitialize", "onPress",       "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",   "onDragOver",  "onDragOut",      nullptr,
    "onConstruct",  "onChanged",        "onScroller",  "onLoadStart", "onLoadComplete", "onLoadError",
    "onLoadProgress", "onLoadInit",
};
static_assert(std::size(kClipEventHandlerNames) == 26);

}  // namespace

NameTable::NameTable(Vxgc::GC* gc, PlayerScriptCore* player)
    : m_gc(gc),
      m_player(player),
      m_nameTable(static_cast<std::uintptr_t*>(Vxgc::systemAlloc(sizeof(std::uintptr_t) * kInitialCapacity, Vxgc::kZero))),
      m_indexNames(static_cast<StringRep16**>(
          Vxgc::systemAlloc(sizeof(StringRep16*) * std::size_t(kInitialIndexNames), Vxgc::kZero))),
      m_empty(new (gc) StringRep16(u"", 0, false)),
      m_emptyRoot(new Vxgc::GCRoot(gc, &m_empty, sizeof(m_empty))) {}

NameTable::~NameTable() {
  delete m_emptyRoot;
  Vxgc::systemFree(m_nameTable);
  Vxgc::systemFree(m_indexNames);
}

bool NameTable::ignoresCase() const { return m_player != nullptr && m_player->getSwfVersion() <= 5; }

std::uint32_t NameTable::hashName(const char16_t* units) {
  std::uint32_t h = 0;
  for (; *units != 0; ++units) h = (h >> 28) ^ (h << 4) ^ nameTableFold(*units);
  return h;
}

std::uint32_t NameTable::probe(const char16_t* units, std::uint32_t hash, bool codePage, bool ignoreCase) const {
  const std::uint32_t mask = m_nameTableCapacity - 1;
  const std::uintptr_t low = std::uintptr_t(units[0]) & 7;
  std::uint32_t i = hash & 0x7FFFFFFF & mask;
  std::uint32_t step = 7;
  std::int64_t firstDeleted = -1;
  for (;;) {
    const std::uintptr_t entry = m_nameTable[i];
    if (entry == 0) return firstDeleted >= 0 ? std::uint32_t(firstDeleted) : i;
    if (entry == kDeleted) {
      if (firstDeleted < 0) firstDeleted = i;
    } else if ((entry & 7) == low) {  // ASCII case never changes the low three bits
      if (nameTableEquals(nameTableString(entry), units, codePage, ignoreCase)) return i;
    }
    i = (i + step) & mask;
    ++step;
  }
}

std::uint32_t NameTable::findNameSlot(const char16_t* units, std::uint32_t hash, bool codePage) {
  if ((std::uint64_t(m_nameCount) + m_nameDeleted + 1) * 5 > std::uint64_t(m_nameTableCapacity) * 4)
    rehash(m_nameTableCapacity < 2 * m_nameCount ? m_nameTableCapacity * 2 : m_nameTableCapacity);
  return probe(units, hash, codePage, ignoresCase());
}

void NameTable::rehash(std::uint32_t capacity) {
  std::uintptr_t* old = m_nameTable;
  const std::uint32_t oldCapacity = m_nameTableCapacity;
  m_nameTable = static_cast<std::uintptr_t*>(Vxgc::systemAlloc(sizeof(std::uintptr_t) * capacity, Vxgc::kZero));
  m_nameTableCapacity = capacity;
  m_nameDeleted = 0;
  const std::uint32_t mask = capacity - 1;
  for (std::uint32_t k = 0; k < oldCapacity; ++k) {
    if (old[k] < 8) continue;
    const char16_t* units = nameTableString(old[k])->getBuffer();
    std::uint32_t i = hashName(units) & 0x7FFFFFFF & mask;
    for (std::uint32_t step = 7; m_nameTable[i] != 0; ++step) i = (i + step) & mask;
    m_nameTable[i] = old[k];
  }
  Vxgc::systemFree(old);
}

void NameTable::insert(std::uint32_t slot, StringRep16* s) {
  if (m_nameTable[slot] == kDeleted) --m_nameDeleted;
  m_nameTable[slot] = nameTableEntry(s);
  ++m_nameCount;
  std::int32_t value = 0;
  if (stringToIntRadix16(s->getBuffer(), &value, 10, true)) {
    auto* block = static_cast<std::int32_t*>(m_gc->alloc(sizeof(std::int32_t), 0));
    *block = value;
    s->setCachedInteger(block);
  }
  s->internFolded(*this);
}

void NameTable::internName(ScriptAtom& out, StringRep16* s) {
  if (s->length() == 0) {
    out = emptyAtom();
    return;
  }
  const char16_t* units = s->getBuffer();
  const std::uint32_t slot = findNameSlot(units, hashName(units), s->isCodePage());
  // Inserting interns the name's folded twin, which may grow the table and
  // move every entry: the slot is not read again after an insert.
  if (m_nameTable[slot] < 8) {
    insert(slot, s);
    out = ScriptAtom::interned(s);
    return;
  }
  out = ScriptAtom::interned(nameTableString(m_nameTable[slot]));
}

StringRep16* NameTable::internName(StringRep16* s) {
  ScriptAtom atom;
  internName(atom, s);
  return atom.stringRep();
}

void NameTable::internChars(ScriptAtom& out, const char16_t* units, bool codePage) {
  if (units == nullptr || units[0] == 0) {
    out = emptyAtom();
    return;
  }
  const std::uint32_t slot = findNameSlot(units, hashName(units), codePage);
  if (m_nameTable[slot] < 8) {
    std::int32_t n = 0;
    while (units[n] != 0) ++n;
    auto* s = new (m_gc) StringRep16(units, n, codePage);
    insert(slot, s);  // may grow the table (see internName)
    out = ScriptAtom::interned(s);
    return;
  }
  out = ScriptAtom::interned(nameTableString(m_nameTable[slot]));
}

void NameTable::newStringAtomForVersion(ScriptAtom& out, const char* text, std::int32_t swfVersion) {
  if (text == nullptr || text[0] == 0) {
    out = emptyAtom();
    return;
  }
  StringRep16* s = StringRep16::newFromCString(*this, text, swfVersion);
  internName(out, s);
}

ScriptAtom NameTable::constant(const char* text) {
  ScriptAtom atom;
  newStringAtomForVersion(atom, text, 10);
  return atom;
}

void NameTable::indexName(ScriptAtom& out, std::int32_t index) {
  if (index >= m_indexNamesCapacity && index >= 0) {
    const std::int32_t grown = std::int32_t(std::int64_t(m_indexNamesCapacity) * 5 / 4);
    if (index < grown && index < kIndexNameLimit) {
      auto* names =
          static_cast<StringRep16**>(Vxgc::systemAlloc(sizeof(StringRep16*) * std::size_t(grown), Vxgc::kZero));
      std::memcpy(names, m_indexNames, sizeof(StringRep16*) * std::size_t(m_indexNamesCapacity));
      Vxgc::systemFree(m_indexNames);
      m_indexNames = names;
      m_indexNamesCapacity = grown;
    }
  }
  char16_t digits[16];
  if (index < 0 || index >= m_indexNamesCapacity) {
    intToString16Radix(index, digits, 10);
    internChars(out, digits, false);
    return;
  }
  if (m_indexNames[index] != nullptr) {
    out = ScriptAtom::interned(m_indexNames[index]);
    return;
  }
  intToString16Radix(index, digits, 10);
  internChars(out, digits, false);
  m_indexNames[index] = out.stringRep();
}

void NameTable::numberName(ScriptAtom& out, double x) {
  char16_t text[kNumberTextCapacity];
  numberToString16(x, text);
  internChars(out, text, false);
}

void NameTable::dropUnmarked() {
  for (std::uint32_t i = 0; i < m_nameTableCapacity; ++i) {
    if (m_nameTable[i] < 8 || m_gc->isMarked(nameTableString(m_nameTable[i]))) continue;
    m_nameTable[i] = kDeleted;
    ++m_nameDeleted;
    --m_nameCount;
  }
  for (std::int32_t i = 0; i < m_indexNamesCapacity; ++i)
    if (m_indexNames[i] != nullptr && !m_gc->isMarked(m_indexNames[i])) m_indexNames[i] = nullptr;
}

// ---- the SWF version rule ----

bool PlayerScriptCore::runsSwf4Code() const {
  const ActionContext* context = m_currentActionContext;
  if (context == nullptr) return false;
  return context->m_plainLookup || (context->m_swfVersion != 0 && context->m_swfVersion <= 4);
}

std::int32_t PlayerScriptCore::codeVersion() const {
  return m_currentActionContext != nullptr ? m_currentActionContext->m_swfVersion : 0;
}

bool PlayerScriptCore::usesSwf8Rules() const {
  if (m_currentActionContext != nullptr && m_currentActionContext->m_swfVersion > 7) return true;
  return m_rootUsesSwf8Rules;
}

void PlayerScriptCore::newStringAtom(ScriptAtom& out, const char* text) {
  m_names.newStringAtomForVersion(out, text, m_activeMovieVersion != 0 ? m_activeMovieVersion : getSwfVersion());
}

std::int32_t PlayerScriptCore::eventHandlerIndex(const ScriptAtom& name) {
  StringRep16* s = name.stringRep();
  if (s == nullptr) return -1;
  for (std::int32_t i = 0; i < std::int32_t(std::size(kClipEventHandlerNames)); ++i)
    if (kClipEventHandlerNames[i] != nullptr && s->startsWith(kClipEventHandlerNames[i]) && std::strlen(kClipEventHandlerNames[i]) == std::size_t(s->length()))
      return i;
  return -1;
}

std::int32_t PlayerScriptCore::builtinPropertyIndex(const ScriptAtom& name) {
  StringRep16* s = name.stringRep();
  if (s == nullptr || s->length() == 0 || s->getBuffer()[0] != u'_' || m_model == nullptr) return -1;
  const std::int32_t stored = m_model->builtinPropertyValue(*this, name);
  return stored != 0 ? stored - 1 : -1;
}

void PlayerScriptCore::internScriptString(ScriptAtom& out, zemplar::String* s) {
  m_names.internName(out, StringRep16::newFromString(m_names, s));
}
