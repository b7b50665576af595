// vm/core/multiname.cpp: multiname stores, message texts and matching.
#include "vm/core/multiname.h"

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/output_stream.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// A public-kind namespace with a non-empty URI is not isPublic, so it prints its URI. Only the
// empty URI, which would print as nothing, is replaced by the word public.
void writeNamespaceName(PrintWriter& out, const Namespace* ns) {
  if (ns != nullptr && ns->isPublic()) {
    out.writeCString("public");
  } else {
    out.writeString(ns != nullptr ? ns->getURI() : nullptr);
  }
}

// True when ns has the URI and kind of one of the pattern's namespaces.
bool sameUriAndKind(const Namespace* a, const Namespace* b) {
  // The URI and kind share one word, so a single comparison covers both. API bits play no part
  // here, and a null on either side is no match.
  return a != nullptr && b != nullptr && a->uriWord() == b->uriWord();
}

}  // namespace

// m_ns and m_nsset share storage, so the flag must be tested before either is read. A null set
// counts as 0, which keeps loops over the count from asking it for members.
std::uint32_t Multiname::namespaceCount() const {
  if (isNsset()) return m_nsset != nullptr ? m_nsset->count() : 0;
  return m_ns != nullptr ? 1 : 0;
}

Namespace* Multiname::getNamespace(std::uint32_t i) const {
  if (!isNsset()) return m_ns;
  return m_nsset != nullptr ? m_nsset->nsAt(i) : nullptr;
}

bool Multiname::containsAnyPublicNamespace() const {
  if (isNsset()) return m_nsset != nullptr && m_nsset->containsAnyPublicNamespace();
  return m_ns != nullptr && m_ns->isPublic();
}

bool Multiname::isValidDynamicName() const {
  return !isAttr() && !isRtname() && !isRtns() && m_name != nullptr && containsAnyPublicNamespace();
}

void Multiname::assign(const Multiname& source) {
  // The multiname may sit inside a larger object, so the barriers are given the start of the
  // enclosing allocation rather than this.
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  void* container = gc->findObjectStart(this);
  Vxgc::GC::writeBarrierRCContainer(gc, container, &m_name, source.m_name);
  if (isNsset() != source.isNsset()) {
    // The namespace word changes meaning: release a counted namespace, or
    // forget a set, before storing the other kind.
    if (!isNsset()) Vxgc::GC::releaseRCField(&m_ns);
    m_ns = nullptr;
  }
  if (source.isNsset()) {
    Vxgc::GC::writeBarrierContainer(gc, container, &m_nsset, source.m_nsset);
  } else {
    Vxgc::GC::writeBarrierRCContainer(gc, container, &m_ns, source.m_ns);
  }
  // Flags are stored after the namespace word because the tests above need the old flags to know
  // which union member is held.
  m_flags = source.m_flags;
  m_typeParameter = source.m_typeParameter;
}

void Multiname::clear() {
  Vxgc::GC::releaseRCField(&m_name);
  // A set was stored without a count, so only a single namespace is released. This has to run
  // before m_flags is zeroed, since isNsset reads it.
  if (!isNsset()) Vxgc::GC::releaseRCField(&m_ns);
  m_name = nullptr;
  m_ns = nullptr;
  m_flags = 0;
  m_typeParameter = 0;
}

String* Multiname::formatQName(DudCore* core, const Namespace* ns, String* name, bool attribute,
                               bool hideNonPublic) {
  // hideNonPublic hides the URI only for kinds other than kPublic. A public-kind namespace with
  // URI a.b still gives a.b::c for the name c.
  const bool bare = ns == nullptr || ns->isPublic() || (hideNonPublic && ns->getKind() != Namespace::kPublic);
  if (bare && !attribute) return name;
  TextBufferWriter text(core);
  if (attribute) text.writeChar('@');
  if (!bare) text.writeString(ns->getURI()).writeCString("::");
  text.writeString(name);
  return text.toString();
}

// Run-time namespaces, the any-namespace and single qualified namespaces each have a fixed text.
// The mode matters only for what remains, such as a set of several namespaces.
String* Multiname::format(DudCore* core, Mode mode) const {
  TextBufferWriter text(core);
  const char* p = isAttr() ? "@" : "";
  // The run-time name test comes first, because a name known only at run time may leave m_name
  // null and must not print as the any-name.
  const auto writeLocalName = [&] {
    if (isRtname()) {
      text.writeCString("[]");
    } else if (m_name == nullptr) {
      text.writeChar('*');
    } else {
      text.writeString(m_name);
    }
  };
  if (isRtns()) {
    text.writeCString(p).writeCString("[]::");
    writeLocalName();
  } else if (!isNsset() && m_ns == nullptr) {
    text.writeCString(p).writeCString("*::");
    writeLocalName();
  } else if (isQName() && namespaceCount() == 1) {
    const Namespace* ns = getNamespace(0);
    // The attribute sign follows the namespace here, giving uri::@name, whereas formatQName puts
    // it before the URI.
    if (!ns->isPublic()) text.writeString(ns->getURI()).writeCString("::");
    text.writeCString(p);
    writeLocalName();
  } else {
    const auto writeList = [&] {
      const std::uint32_t n = namespaceCount();
      for (std::uint32_t i = 0; i < n; ++i) {
        if (i > 0) text.writeChar(',');
        writeNamespaceName(text, getNamespace(i));
      }
    };
    text.writeCString(p);
    // For the name c over public and a.b, the modes give {public,a.b}::c, then c, then public,a.b.
    // An attribute has @ in front in all three.
    switch (mode) {
      case kModeFull:
        text.writeChar('{');
        writeList();
        text.writeCString("}::");
        writeLocalName();
        break;
      case kModeMessage:
        writeLocalName();
        break;
      case kModeNamespaces:
        writeList();
        break;
    }
  }
  return text.toString();
}

bool Multiname::matches(const Multiname* other) const {
  if (other != nullptr && isAttr() != other->isAttr()) return false;
  // An unqualified any-name accepts everything left after the attribute test, even a null other. A
  // qualified one goes on, so that its namespace is still compared.
  if (m_name == nullptr && !isRtname() && !isQName()) return true;
  if (other == nullptr) return false;
  if ((m_name != nullptr || isRtname()) && other->m_name != m_name) return false;
  if (!isRtns() && !isNsset() && m_ns == nullptr) return true;
  // Only the first namespace of other is compared, as it is expected to be a concrete name.
  // Without one, otherNs stays null and sameUriAndKind fails.
  const Namespace* otherNs = other->namespaceCount() > 0 ? other->getNamespace(0) : nullptr;
  if (!isNsset()) return sameUriAndKind(m_ns, otherNs);
  if (m_nsset == nullptr) return false;
  for (std::uint32_t i = 0; i < m_nsset->count(); ++i) {
    if (sameUriAndKind(m_nsset->nsAt(i), otherNs)) return true;
  }
  return false;
}

}  // namespace zemplar
