// vm/core/dud_core.cpp: construction of the core's shared strings, string
// creation services and the atom write barriers.
#include "vm/core/dud_core.h"

#include <cassert>

#include "vm/builtins/string.h"

namespace zemplar {

namespace {

// Texts of the constant strings, in ConstantString order.
constexpr const char* kConstantTexts[DudCore::kConstantStringCount] = {
    "constructor", "",       "true",   "false",  "undefined", "null",      "toString",   "toLocaleString",
    "valueOf",     "length", "object", "function", "xml",     "boolean",   "number",     "string",
    "uri",         "prefix", "global", "callee", "NeedsDxns", "*",         "Version",    "<anonymous>",
};

// One-unit texts for the shared strings of codes 0 to 127.
constexpr char kSingleChars[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
    80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};

}  // namespace

DudCore::DudCore(Vxgc::GC* gc) : Vxgc::GCRoot(gc), m_gc(gc) {
  assert(gc->getCore() == nullptr && "one core per collector");
  gc->setCore(this);
  // The empty string is made last: until it exists, creators make ordinary
  // strings instead of returning the shared ones.
  for (std::uint32_t i = 0; i < kConstantStringCount; ++i) {
    if (i != kEmpty) m_constantStrings[i] = newConstantStringLatin1(kConstantTexts[i]);
  }
  m_nanNumberAtom = allocDouble(__builtin_nan(""));
  for (std::uint32_t c = 0; c < 128; ++c) {
    m_singleCharStrings[c] = String::createLatin1(this, &kSingleChars[c], 1, String::kWidth8, false);
  }
  m_falseTrueStrings[0] = m_constantStrings[kFalse];
  m_falseTrueStrings[1] = m_constantStrings[kTrue];
  String* empty = newConstantStringLatin1(kConstantTexts[kEmpty]);
  m_constantStrings[kEmpty] = empty;
  m_emptyString = empty;
}

DudCore::~DudCore() {
  m_gc->setCore(nullptr);
  // The counted fields release their strings; the root unlinks itself.
}

String* DudCore::newStringLatin1(const char* bytes, std::int32_t length) {
  return String::createLatin1(this, bytes, length, String::kAutoWidth, false);
}

String* DudCore::newStringUTF16(const char16_t* units, std::int32_t count) {
  return String::createUTF16(this, units, count, String::kAutoWidth, false, false);
}

String* DudCore::newConstantStringLatin1(const char* text) {
  return String::createLatin1(this, text, -1, String::kAutoWidth, true);
}

Atom DudCore::allocDouble(double value) {
  auto* box = static_cast<double*>(m_gc->alloc(sizeof(double), 0));
  *box = value;
  return atom::fromPointer(box, AtomKind::Double);
}

// ---- barriers ----

void DudCore::atomWriteBarrier(Vxgc::GC* gc, const void* container, Atom* field, Atom value) {
  const Atom old = *field;
  if (atom::isCounted(old)) Vxgc::GC::decrementRef(old);
  atomWriteBarrierInit(gc, container, field, value);
}

void DudCore::atomWriteBarrierInit(Vxgc::GC* gc, const void* container, Atom* field, Atom value) {
  if (atom::isCounted(value)) Vxgc::GC::incrementRef(value);
  if (atom::isPointer(value)) Vxgc::GC::markingBarrier(gc, container);
  *field = value;
}

void DudCore::clearAtomField(Atom* field) {
  const Atom old = *field;
  *field = 0;
  if (atom::isCounted(old)) Vxgc::GC::decrementRef(old);
}

void DudCore::clearAtoms(Atom* atoms, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) clearAtomField(&atoms[i]);
}

}  // namespace zemplar
