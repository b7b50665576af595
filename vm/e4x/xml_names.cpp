// vm/e4x/xml_names.cpp: E4X names of property operations.
#include "vm/e4x/xml_names.h"

#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/qname_object.h"

namespace zemplar {

namespace {

// Turns the names used in E4X property accesses into one form that node matching can compare.
// Multinames from the VM go through coerceXMLMultiname, which brings in the default XML namespace;
// runtime values go through toXMLName, which uses the public namespace, or toAttributeName, which
// yields a QName object. In the Multinames built here a null local name means the wildcard, and a
// leading "@" has become the attribute flag. Callers then ask isIndexName whether the finished
// name is really an index.
[[nodiscard]] bool isStar(const String* s) { return s != nullptr && s->equalsLatin1("*", 1); }

[[nodiscard]] bool startsWithAt(const String* s) { return s != nullptr && s->length() > 0 && s->codeUnitAt(0) == u'@'; }

}  // namespace

void coerceXMLMultiname(Toplevel* toplevel, const Multiname& name, Multiname& out) {
  DudCore* core = toplevel->core();
  // The result is cleared before the name is read, so the two arguments must be different objects.
  out = Multiname();
  std::uint32_t flags = name.flags() & Multiname::kAttribute;
  const std::uint32_t count = name.namespaceCount();
  if (name.isQName()) {
    out.setNamespace(name.getNamespace(0));
    flags |= Multiname::kQualified;
  } else if (name.isRtns() || name.isNsset() || count > 0) {
    Namespace* defaultNs = toplevel->getDefaultNamespace();
    bool present = false;
    for (std::uint32_t i = 0; i < count && !present; ++i) {
      const Namespace* ns = name.getNamespace(i);
      present = ns != nullptr && ns->equals(defaultNs);
    }
    if (present) {
      if (name.isNsset()) {
        out.setNsset(name.getNsset());
        flags |= Multiname::kNamespaceSet;
      } else {
        out.setNamespace(name.getNamespace(0));
      }
    } else {
      // Names that carry {A, B} while the default is C get the new set {A, B, C}; with no
      // namespace at all the set holds just the default. The set passed in is left unchanged.
      NamespaceSet* set = NamespaceSet::allocate(core->getGC(), count + 1);
      for (std::uint32_t i = 0; i < count; ++i) set->setNsAt(i, name.getNamespace(i));
      set->setNsAt(count, defaultNs);
      out.setNsset(set);
      flags |= Multiname::kNamespaceSet;
    }
  }
  String* local = name.isRtname() && name.getName() == nullptr ? nullptr : name.getName();
  if (isStar(local)) {
    local = nullptr;
  } else if (startsWithAt(local) && (flags & Multiname::kAttribute) == 0) {
    flags |= Multiname::kAttribute;
    // "@id" becomes the attribute name "id", and "@*" becomes a null name, the attribute wildcard.
    local = local->length() == 2 && local->codeUnitAt(1) == u'*'
                ? nullptr
                : core->internString(String::substringRange(local, 1, local->length()));
  }
  out.setName(local);
  out.setFlags(flags);
}

void toXMLName(Toplevel* toplevel, Atom value, Multiname& out) {
  DudCore* core = toplevel->core();
  if (atom::isNullOrUndefined(value)) toplevel->throwTypeError(1010);
  if (ScriptObject* q = DudCore::asQName(value)) {
    out = static_cast<QNameObject*>(q)->getMultiname();
    return;
  }
  String* s = atom::isNonNull(value, AtomKind::Namespace) ? atom::pointer<Namespace>(value)->getURI()
                                                          : core->atomToString(value);
  bool attribute = false;
  if (startsWithAt(s)) {
    attribute = true;
    // The "@" has to go before the wildcard test below, so that "@*" is seen as "*" with the
    // attribute flag set.
    s = String::substringRange(s, 1, s->length());
  }
  Namespace* publicNs = core->findPublicNamespace();
  if (isStar(s)) {
    // The wildcard matches every name and nodes without one.
    out = Multiname();
    out.setNamespace(publicNs);
    out.setFlags(attribute ? std::uint32_t(Multiname::kAttribute) : 0u);
    return;
  }
  out = Multiname(publicNs, core->internString(s), attribute);
}

QNameObject* toAttributeName(Toplevel* toplevel, Atom value) {
  DudCore* core = toplevel->core();
  auto* qnameClass = static_cast<QNameClass*>(toplevel->qnameClass());
  if (atom::isNullOrUndefined(value)) toplevel->throwTypeError(1010);
  if (ScriptObject* q = DudCore::asQName(value)) {
    auto* qname = static_cast<QNameObject*>(q);
    return qname->isAttribute() ? qname : qnameClass->newQNameFromName(value, true);
  }
  String* s = nullptr;
  switch (atom::kind(value)) {
    case AtomKind::Object:
    case AtomKind::String: s = core->atomToString(value); break;
    case AtomKind::Namespace: s = atom::pointer<Namespace>(value)->getURI(); break;
    // The throw must not return, since s is still null here and is used below.
    default: toplevel->throwTypeError(1010);
  }
  return qnameClass->newQNameFromName(s->toAtom(), true);
}

bool isIndexName(const Multiname& name, std::uint32_t& index) {
  String* local = name.getName();
  // The attribute test keeps "@0" an attribute name, and the null test keeps the wildcard from
  // being parsed. The index counts only when the result is true.
  return !name.isAttr() && local != nullptr && DudCore::getIndexFromString(local, index);
}

}  // namespace zemplar
