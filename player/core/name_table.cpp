// player/core/name_table.cpp: the interned names and the SWF version rule.
#include "player/core/name_table.h"

#include <cstring>
#include <random>

#include "gc/system_alloc.h"
#include "player/core/number_format.h"
#include "player/core/number_text.h"
#include "player/core/player_script_core.h"
#include "player/core/text_encoding.h"

namespace {

// Keeps one string object per name, so that equal names share one atom, and answers which SWF
// version's rules apply to the running code. Each interned string goes into an exact table, and
// its first spelling also into a caseless table that is consulted first when the player's version
// is 5 or lower. Both are open-addressed arrays of tagged pointers with stored hashes, filled
// through makeRoom, probe and put in that order. The tables do not keep their names alive:
// dropUnmarked takes out those the collector did not mark.
constexpr char16_t nameTableFold(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

// A text without ASCII capitals hashes alike with and without folding.
bool hasAsciiCapital(const char16_t* units) {
  for (; *units != 0; ++units) {
    if (*units >= 'A' && *units <= 'Z') return true;
  }
  return false;
}

// Units of text equal to the string's; ignoring ASCII case when asked. Text
// of different origin with non-ASCII units never matches (as compareWide).
bool nameTableEquals(StringRep16* s, const char16_t* units, bool codePage, bool ignoreCase) {
  if (!ignoreCase) return s->compareWide(units, codePage) == 0;
  const char16_t* own = s->getBuffer();
  bool ascii = true;
  std::int32_t i = 0;
  for (; own[i] != 0 && units[i] != 0; ++i) {
    if (nameTableFold(own[i]) != nameTableFold(units[i])) return false;
    // Checking the string's own units is enough: folding changes only A to Z, so a unit equal to
    // an ASCII one is ASCII too.
    ascii = ascii && own[i] < 128;
  }
  // The loop stops at the first terminator of either text, so this tells "ab" from "abc".
  if (own[i] != units[i]) return false;
  return ascii || s->isCodePage() == codePage;
}

// SipHash-1-3 over the UTF-16 units (two little-endian bytes each), keyed
// by 128 random bits drawn once per process.
struct NameHashKey {
  std::uint64_t k0, k1;
};

const NameHashKey& nameHashKey() {
  // Drawn at first use and then fixed. Hashes differ from one process to the next, so neither they
  // nor slot positions may be stored or relied on outside it.
  static const NameHashKey key = [] {
    std::random_device device;
    auto word = [&device] { return std::uint64_t(device()) << 32 | device(); };
    const std::uint64_t k0 = word();
    return NameHashKey{k0, word()};
  }();
  return key;
}

// bits must be 1 to 63; with 0 the right shift by 64 would be undefined.
constexpr std::uint64_t rotateLeft(std::uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotateLeft(v1, 13);
    v1 ^= v0;
    v0 = rotateLeft(v0, 32);
    v2 += v3;
    v3 = rotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotateLeft(v1, 17);
    v1 ^= v2;
    v2 = rotateLeft(v2, 32);
  }
  // One round for each message word, the 1 in SipHash-1-3; the word goes into v3 before the round
  // and into v0 after it.
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint32_t nameTableHash(const char16_t* units, bool foldCase) {
  const NameHashKey& key = nameHashKey();
  SipState state{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
                 key.k1 ^ 0x7465646279746573ull};
  std::uint64_t word = 0;
  std::uint64_t count = 0;
  for (; *units != 0; ++units) {
    const char16_t c = foldCase ? nameTableFold(*units) : *units;
    // Four units fill a word, the first in the lowest bits: "abc" leaves 0x0000006300620061.
    word |= std::uint64_t(c) << (16 * (count & 3));
    if ((++count & 3) == 0) {
      state.absorb(word);
      word = 0;
    }
  }
  // At most three units remain, so the top byte is free for the length in bytes, modulo 256. For
  // "abc" that is 6, giving 0x0600006300620061. A text of exactly four units still absorbs this
  // last word, holding the length alone.
  state.absorb(word | (2 * count) << 56);
  state.v2 ^= 0xff;
  state.round();
  state.round();
  state.round();
  const std::uint64_t h = state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
  // Both halves are mixed into the 32 bits that the tables store.
  return std::uint32_t(h ^ h >> 32);
}

// Strings must be aligned to 8 bytes, which leaves three low bits for part of the first unit. Both
// 'A' (0x41) and 'a' (0x61) give 1, so the tag suits the caseless table too. Since a real pointer
// is at least 8, smaller slot values can mean empty or deleted.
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
// A handler's index is its position in this array, so adding or dropping a name would shift those
// after it.
static_assert(std::size(kClipEventHandlerNames) == 26);

}  // namespace

NameTable::NameTable(Vxgc::GC* gc, PlayerScriptCore* player)
    : m_gc(gc),
      m_player(player),
      m_indexNames(static_cast<StringRep16**>(
          Vxgc::systemAlloc(sizeof(StringRep16*) * std::size_t(kInitialIndexNames), Vxgc::kZero))),
      m_empty(new (gc) StringRep16(u"", 0, false)),
      m_emptyRoot(new Vxgc::GCRoot(gc, &m_empty, sizeof(m_empty))) {
  for (Entries* entries : {&m_exact, &m_caseless}) {
    entries->slots = static_cast<std::uintptr_t*>(Vxgc::systemAlloc(sizeof(std::uintptr_t) * kInitialCapacity, Vxgc::kZero));
    // Hashes can stay uninitialised because one is read only where the slot holds an entry.
    entries->hashes = static_cast<std::uint32_t*>(Vxgc::systemAlloc(sizeof(std::uint32_t) * kInitialCapacity, 0));
  }
  m_caseless.caseless = true;
}

NameTable::~NameTable() {
  delete m_emptyRoot;
  for (Entries* entries : {&m_exact, &m_caseless}) {
    Vxgc::systemFree(entries->slots);
    Vxgc::systemFree(entries->hashes);
  }
  Vxgc::systemFree(m_indexNames);
}

// Without a player, names are case-sensitive.
bool NameTable::ignoresCase() const { return m_player != nullptr && m_player->getSwfVersion() <= 5; }

std::uint32_t NameTable::hashName(const char16_t* units, bool foldCase) { return nameTableHash(units, foldCase); }

// Returns the slot of the matching entry or, if there is none, the slot where it should be put:
// the first deleted one passed, else the empty one that ended the search. Callers tell the cases
// apart by whether the slot's value is below 8.
std::uint32_t NameTable::probe(const Entries& entries, const char16_t* units, bool codePage, std::uint32_t hash) {
  // The mask works only if the capacity is a power of two.
  const std::uint32_t mask = entries.capacity - 1;
  const std::uintptr_t low = std::uintptr_t(units[0]) & 7;
  std::uint32_t i = hash & mask;
  std::uint32_t step = 7;
  std::int64_t firstDeleted = -1;
  for (;;) {
    const std::uintptr_t entry = entries.slots[i];
    // Only an empty slot ends an unsuccessful search, so the table must never fill up; makeRoom
    // sees to that.
    if (entry == 0) return firstDeleted >= 0 ? std::uint32_t(firstDeleted) : i;
    if (entry == kDeleted) {
      if (firstDeleted < 0) firstDeleted = i;
    } else if ((entry & 7) == low && entries.hashes[i] == hash) {  // ASCII case never changes the low three bits
      if (nameTableEquals(nameTableString(entry), units, codePage, entries.caseless)) return i;
    }
    // The step grows by one each time: with 16 slots and hash 3 the search visits 3, 10, 2 and so
    // on.
    i = (i + step) & mask;
    ++step;
  }
}

// Must run before the probe whose slot is handed to put, since a rehash moves the entries.
void NameTable::makeRoom(Entries& entries) {
  // Deleted slots count as used because they lengthen searches as well. With 64 slots the 52nd
  // used one triggers a rehash (260 > 256). If 40 entries are live the table doubles; if 20 are,
  // it keeps its size and just sheds the deleted marks.
  if ((std::uint64_t(entries.count) + entries.deleted + 1) * 5 > std::uint64_t(entries.capacity) * 4)
    rehash(entries, entries.capacity < 2 * entries.count ? entries.capacity * 2 : entries.capacity);
}

void NameTable::rehash(Entries& entries, std::uint32_t capacity) {
  std::uintptr_t* old = entries.slots;
  std::uint32_t* oldHashes = entries.hashes;
  const std::uint32_t oldCapacity = entries.capacity;
  entries.slots = static_cast<std::uintptr_t*>(Vxgc::systemAlloc(sizeof(std::uintptr_t) * capacity, Vxgc::kZero));
  entries.hashes = static_cast<std::uint32_t*>(Vxgc::systemAlloc(sizeof(std::uint32_t) * capacity, 0));
  entries.capacity = capacity;
  entries.deleted = 0;
  const std::uint32_t mask = capacity - 1;
  for (std::uint32_t k = 0; k < oldCapacity; ++k) {
    if (old[k] < 8) continue;
    std::uint32_t i = oldHashes[k] & mask;
    // Entries are known to differ, so no text is compared, but the steps must be the same as in
    // probe or later searches would miss them.
    for (std::uint32_t step = 7; entries.slots[i] != 0; ++step) i = (i + step) & mask;
    entries.slots[i] = old[k];
    entries.hashes[i] = oldHashes[k];
  }
  Vxgc::systemFree(old);
  Vxgc::systemFree(oldHashes);
}

void NameTable::put(Entries& entries, std::uint32_t slot, StringRep16* s, std::uint32_t hash) {
  // A reused deleted slot leaves the deleted count, or makeRoom would count it twice.
  if (entries.slots[slot] == kDeleted) --entries.deleted;
  entries.slots[slot] = nameTableEntry(s);
  entries.hashes[slot] = hash;
  ++entries.count;
}

// hash must be the folded one. A spelling already present stays: after "Foo", noting "foo" changes
// nothing.
void NameTable::noteSpelling(StringRep16* s, std::uint32_t hash) {
  makeRoom(m_caseless);
  const std::uint32_t slot = probe(m_caseless, s->getBuffer(), s->isCodePage(), hash);
  if (m_caseless.slots[slot] < 8) put(m_caseless, slot, s, hash);
}

// units must be zero-terminated and not empty. given, if not null, is a string with this text that
// becomes the interned one when the name is new; otherwise the string already in the table is
// returned and given is left unused.
StringRep16* NameTable::intern(const char16_t* units, bool codePage, StringRep16* given) {
  const bool ignoreCase = ignoresCase();
  // Each hash is computed once, and only where it is needed.
  std::uint32_t foldedHash = 0;
  if (ignoreCase) {
    foldedHash = hashName(units, true);
    const std::uint32_t slot = probe(m_caseless, units, codePage, foldedHash);
    // In SWF 5 and below the first spelling stands for all: once "Foo" is interned, "foo" returns
    // that same string.
    if (m_caseless.slots[slot] >= 8) return nameTableString(m_caseless.slots[slot]);
  }
  const std::uint32_t hash = ignoreCase && !hasAsciiCapital(units) ? foldedHash : hashName(units, false);
  makeRoom(m_exact);
  const std::uint32_t slot = probe(m_exact, units, codePage, hash);
  if (m_exact.slots[slot] >= 8) {
    StringRep16* found = nameTableString(m_exact.slots[slot]);
    // The first spelling was collected: this one stands for the text now.
    if (ignoreCase) noteSpelling(found, foldedHash);
    return found;
  }
  if (!ignoreCase) foldedHash = hasAsciiCapital(units) ? hashName(units, true) : hash;
  StringRep16* s = given;
  if (s == nullptr) {
    std::int32_t n = 0;
    while (units[n] != 0) ++n;
    s = new (m_gc) StringRep16(units, n, codePage);
  }
  put(m_exact, slot, s, hash);
  // Noted even when case matters now, so the caseless table is filled whichever rule applies.
  noteSpelling(s, foldedHash);
  std::int32_t value = 0;
  // A name that reads as a decimal integer, such as "12", carries its value, so it need not be
  // parsed again.
  if (stringToIntRadix16(s->getBuffer(), &value, 10, true)) {
    auto* block = static_cast<std::int32_t*>(m_gc->alloc(sizeof(std::int32_t), 0));
    *block = value;
    s->setCachedInteger(block);
  }
  // Interning the name's folded twin may grow the arrays and move every
  // entry: no slot is read after it.
  s->internFolded(*this);
  return s;
}

void NameTable::internName(ScriptAtom& out, StringRep16* s) {
  // The empty string has its own atom and does not enter the tables.
  if (s->length() == 0) {
    out = emptyAtom();
    return;
  }
  out = ScriptAtom::interned(intern(s->getBuffer(), s->isCodePage(), s));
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
  out = ScriptAtom::interned(intern(units, codePage, nullptr));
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
  // Constants are always decoded as SWF 10 text, whatever movie is active.
  newStringAtomForVersion(atom, text, 10);
  return atom;
}

void NameTable::indexName(ScriptAtom& out, std::int32_t index) {
  if (index >= m_indexNamesCapacity && index >= 0) {
    // Grows by a quarter, and only if that makes the index fit: from 1000 slots, index 1249 grows
    // the array to 1250, while 1250 does not. A far index thus cannot force a huge array. The
    // 64-bit product avoids overflow.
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
  // The longest text, "-2147483648", needs 12 units with its terminator.
  char16_t digits[16];
  // Negative or too large indices are still interned, but their text is built anew on each call.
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
  // This pointer does not keep the name alive; dropUnmarked clears it when the name is collected.
  m_indexNames[index] = out.stringRep();
}

void NameTable::numberName(ScriptAtom& out, double x) {
  char16_t text[kNumberTextCapacity];
  numberToString16(x, text);
  internChars(out, text, false);
}

void NameTable::dropUnmarked(Entries& entries, Vxgc::GC* gc) {
  for (std::uint32_t i = 0; i < entries.capacity; ++i) {
    if (entries.slots[i] < 8 || gc->isMarked(nameTableString(entries.slots[i]))) continue;
    // Marked deleted, not empty: an empty slot would cut off entries that were placed further
    // along a search passing through here.
    entries.slots[i] = kDeleted;
    ++entries.deleted;
    --entries.count;
  }
}

// Relies on the mark bits, so it has to run after marking and before unmarked strings are freed;
// otherwise the tables would keep dangling pointers.
void NameTable::dropUnmarked() {
  dropUnmarked(m_exact, m_gc);
  dropUnmarked(m_caseless, m_gc);
  for (std::int32_t i = 0; i < m_indexNamesCapacity; ++i)
    if (m_indexNames[i] != nullptr && !m_gc->isMarked(m_indexNames[i])) m_indexNames[i] = nullptr;
}

// ---- the SWF version rule ----

bool PlayerScriptCore::runsSwf4Code() const {
  const ActionContext* context = m_currentActionContext;
  if (context == nullptr) return false;
  // Version 0 means unknown and does not count as SWF 4 or below.
  return context->m_plainLookup || (context->m_swfVersion != 0 && context->m_swfVersion <= 4);
}

std::int32_t PlayerScriptCore::codeVersion() const {
  return m_currentActionContext != nullptr ? m_currentActionContext->m_swfVersion : 0;
}

bool PlayerScriptCore::usesSwf8Rules() const {
  // Newer code gets the SWF 8 rules on its own account; older code falls back to the root's
  // setting, so version 7 code can still get them.
  if (m_currentActionContext != nullptr && m_currentActionContext->m_swfVersion > 7) return true;
  return m_rootUsesSwf8Rules;
}

void PlayerScriptCore::newStringAtom(ScriptAtom& out, const char* text) {
  // The version decides how the bytes of text are decoded; the active movie's comes first, and 0
  // means that there is none.
  m_names.newStringAtomForVersion(out, text, m_activeMovieVersion != 0 ? m_activeMovieVersion : getSwfVersion());
}

std::int32_t PlayerScriptCore::eventHandlerIndex(const ScriptAtom& name) {
  StringRep16* s = name.stringRep();
  if (s == nullptr) return -1;
  // The length test makes the prefix match exact. Without it "onLoadInit" would match "onLoad" and
  // return 0 instead of 25.
  for (std::int32_t i = 0; i < std::int32_t(std::size(kClipEventHandlerNames)); ++i)
    if (kClipEventHandlerNames[i] != nullptr && s->startsWith(kClipEventHandlerNames[i]) && std::strlen(kClipEventHandlerNames[i]) == std::size_t(s->length()))
      return i;
  return -1;
}

std::int32_t PlayerScriptCore::builtinPropertyIndex(const ScriptAtom& name) {
  StringRep16* s = name.stringRep();
  // Names not starting with an underscore are turned away before the model is asked.
  if (s == nullptr || s->length() == 0 || s->getBuffer()[0] != u'_' || m_model == nullptr) return -1;
  // The model stores the index plus one so that 0 can mean no property: a stored 1 is index 0.
  const std::int32_t stored = m_model->builtinPropertyValue(*this, name);
  return stored != 0 ? stored - 1 : -1;
}

void PlayerScriptCore::internScriptString(ScriptAtom& out, zemplar::String* s) {
  m_names.internName(out, StringRep16::newFromString(m_names, s));
}
