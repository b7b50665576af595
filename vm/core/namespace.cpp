// vm/core/namespace.cpp: namespace records, equality and enumeration.
#include "vm/core/namespace.h"

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

Namespace::Namespace(Atom prefix, String* uri, Kind kind) {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  DudCore::atomWriteBarrierInit(gc, this, &m_prefix, prefix);
  // The kind, at most 5, fits in the three low bits left clear by the string's alignment. Address
  // 0x1000 with kPackageInternal is stored as 0x1002, and getKind masks the 2 out again.
  Vxgc::GC::writeBarrierRCContainer(gc, this, &m_uriAndKind,
                                    reinterpret_cast<const void*>(reinterpret_cast<Atom>(uri) | kind));
}

Namespace::~Namespace() {
  DudCore::clearAtomField(&m_prefix);
  Vxgc::GC::releaseRCField(&m_uriAndKind);
  m_uriAndKind = 0;
  m_apiBits = 0;
}

bool Namespace::isPublic() const {
  const String* uri = getURI();
  // The kind alone is not enough: a public-kind namespace with a null or non-empty URI is not the
  // public namespace.
  return getKind() == kPublic && uri != nullptr && uri->length() == 0;
}

bool Namespace::equals(const Namespace* other) const {
  if (this == other) return true;
  // A null prefix on either side leaves identity, tested above, as the only way to be equal,
  // whatever the URI.
  if (other == nullptr || atom::isNull(m_prefix) || atom::isNull(other->m_prefix)) return false;
  return m_uriAndKind == other->m_uriAndKind && m_apiBits == other->m_apiBits;
}

bool Namespace::hasStringPrefix() const {
  if (!atom::isNonNull(m_prefix, AtomKind::String)) return false;
  const String* prefix = atom::pointer<String>(m_prefix);
  return prefix->isInterned() && prefix->length() > 0;
}

Atom Namespace::nameAt(DudCore* core, std::int32_t index) {
  // Indices follow nextNameIndex, which runs 0, 1, 2, 0. valueAt must keep the same order so names
  // and values pair up.
  if (index == 1) return core->constantString(DudCore::kUri)->toAtom();
  if (index == 2) return core->constantString(DudCore::kPrefix)->toAtom();
  return atom::kNullString;
}

Atom Namespace::valueAt(std::int32_t index) const {
  if (index == 1) return getURI()->toAtom();
  if (index == 2) return m_prefix;
  return atom::kUndefined;
}

}  // namespace zemplar
