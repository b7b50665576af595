// vm/core/dud_core.cpp: construction and destruction of the core (constant
// strings, intern tables, caches, the public namespace, the sweep hook), its
// configuration and host hooks, and the atom write barriers.
#include "vm/core/dud_core.h"

#include <cassert>

#include "vm/core/error_path.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_env.h"
#include "vm/core/namespace.h"
#include "vm/core/qcache.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Texts of the constant strings, in ConstantString order.
constexpr const char* kConstantTexts[DudCore::kConstantStringCount] = {
    "constructor", "",       "true",   "false",  "undefined", "null",      "toString",   "toLocaleString",
    "valueOf",     "length", "object", "function", "xml",     "boolean",   "number",     "string",
    "uri",         "prefix", "global", "callee", "NeedsDxns", "*",         "Version",    "<anonymous>",
};

// The order in which construction makes and interns the constant strings
// before the one-unit strings; "<anonymous>" is made but not interned, the
// empty string comes last.
constexpr DudCore::ConstantString kInternedFirst[] = {
    DudCore::kConstructor, DudCore::kUndefined,      DudCore::kNull,    DudCore::kTrue,   DudCore::kFalse,
    DudCore::kToString,    DudCore::kToLocaleString, DudCore::kValueOf, DudCore::kLength, DudCore::kObject,
    DudCore::kBoolean,     DudCore::kNumber,         DudCore::kString,  DudCore::kXml,    DudCore::kFunction,
    DudCore::kGlobal,      DudCore::kCallee,         DudCore::kUri,     DudCore::kPrefix,
};
constexpr DudCore::ConstantString kInternedAfterNaN[] = {DudCore::kNeedsDxns, DudCore::kStar, DudCore::kVersion};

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

DudCore::DudCore(Vxgc::GC* gc)
    : Vxgc::GCRoot(gc),
      m_console(nullptr),
      m_gc(gc),
      m_pendingVerifyMethods(gc),
      m_pendingVerifyTraits(gc),
      m_sweepCallback(gc) {
  assert(gc->getCore() == nullptr && "one core per collector");
  const CacheSizes sizes;
  m_bindingsCache = new (gc) QCache(sizes.bindings, gc);
  m_metadataCache = new (gc) QCache(sizes.metadata, gc);
  m_methodsCache = new (gc) QCache(sizes.methods, gc);
  m_emptyTypeList = Traits::allocTypeList(gc, 0);
  m_sweepCallback.core = this;
  gc->setCore(this);
  m_strings.init();
  m_namespaces.init();
  m_console.setCore(this);

  // Until the empty string exists, the string creators make ordinary
  // strings instead of handing out the shared ones.
  for (ConstantString which : kInternedFirst) {
    m_constantStrings[which] = internConstantString(kConstantTexts[which]);
  }
  m_nanNumberAtom = allocDouble(__builtin_nan(""));
  for (ConstantString which : kInternedAfterNaN) {
    m_constantStrings[which] = internConstantString(kConstantTexts[which]);
  }
  m_constantStrings[kAnonymous] = newConstantStringLatin1(kConstantTexts[kAnonymous]);
  for (std::uint32_t c = 0; c < 128; ++c) {
    String* one = String::createLatin1(this, &kSingleChars[c], 1, String::kWidth8, false);
    m_singleCharStrings[c] = internString(one);
  }
  m_falseTrueStrings[0] = m_constantStrings[kFalse];
  m_falseTrueStrings[1] = m_constantStrings[kTrue];
  String* empty = internConstantString(kConstantTexts[kEmpty]);
  m_constantStrings[kEmpty] = empty;
  m_emptyString = empty;

  auto* ns = new (gc) Namespace(empty->toAtom(), empty, Namespace::kPublic);
  m_publicNamespace = internNamespace(ns);
}

DudCore::~DudCore() {
  // The sampler detaches itself from the collector.
  delete m_sampler;
  m_sampler = nullptr;
  m_sweepCallback.core = nullptr;
  delete m_bindingsCache;
  delete m_metadataCache;
  delete m_methodsCache;
  m_bindingsCache = m_metadataCache = m_methodsCache = nullptr;
  m_strings.destroy();
  m_gc->setCore(nullptr);
  m_namespaces.destroy();
  while (LivePoolNode* node = m_livePools) {
    m_livePools = node->next;
    delete node;
  }
  m_pendingVerifyMethods.destroy();
  m_pendingVerifyTraits.destroy();
  // The counted fields release their strings and namespaces; the callback
  // and the root unlink themselves.
}

// ---- host hooks ----

Sampler* DudCore::createSampler() { return new Sampler(this); }

void DudCore::presweep() {
  sweepLivePools();
  m_strings.purge(m_gc);
  m_namespaces.purge(m_gc);
  if (m_sampler != nullptr) m_sampler->presweep();
}

void DudCore::interrupt(MethodEnv* env, std::int32_t kind) {
  // Kind 2 ends the scripts for good; any other kind is a time-out.
  raiseError(this, env != nullptr ? env->toplevel() : nullptr, ErrorKind::Error, kind == 2 ? 1503 : 1502);
}

void DudCore::stackOverflow(MethodEnv* env) {
  raiseError(this, env != nullptr ? env->toplevel() : nullptr, ErrorKind::Error, 1023);
}

std::int32_t DudCore::selectLanguage() {
  if (m_languageIndex < 0) m_languageIndex = 0;
  return m_languageIndex;
}

// ---- configuration ----

void DudCore::setCacheSize(const CacheSizes& sizes) {
  if (m_verboseFlags & kVerboseTraits) {
    m_console.writeCString("setCacheSize: bindings ")
        .writeUint(sizes.bindings)
        .writeCString(" metadata ")
        .writeUint(sizes.metadata)
        .writeChar('\n');
  }
  m_bindingsCache->setMax(sizes.bindings);
  m_metadataCache->setMax(sizes.metadata);
  m_methodsCache->setMax(sizes.methods);
}


// ---- atoms ----

Atom DudCore::allocDouble(double value) {
  auto* box = static_cast<double*>(m_gc->alloc(sizeof(double), 0));
  *box = value;
  return atom::fromPointer(box, AtomKind::Double);
}

// ---- barriers ----

void DudCore::atomWriteBarrier(Vxgc::GC* gc, const void* container, Atom* field, Atom value) {
  const Atom old = *field;
  atomWriteBarrierInit(gc, container, field, value);
  // After counting the new value: storing the value a field already holds
  // must not take its count through zero.
  if (atom::isCounted(old)) Vxgc::GC::decrementRef(old);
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

// ---- types and diagnostic numbers ----

VTable* DudCore::createVTable(Traits* traits, VTable* base, Toplevel* toplevel) {
  return VTable::create(traits, base, toplevel);
}

std::uint32_t DudCore::objectNumber(Atom object) {
  if (m_objectNumbers == nullptr) m_objectNumbers = new (m_gc) WeakKeyHashtable(m_gc, 8);
  const Atom known = m_objectNumbers->get(object);
  if (atom::is(known, AtomKind::Integer)) return std::uint32_t(atom::toInteger(known));
  // Numbers stay in the integer-atom range; past it they start again at 1.
  if (m_diagnosticNumbers >= std::uint32_t(atom::kIntegerMax)) m_diagnosticNumbers = 0;
  const std::uint32_t n = nextDiagnosticNumber();
  m_objectNumbers->add(object, atom::fromInteger(std::int32_t(n)));
  return n;
}

}  // namespace zemplar
