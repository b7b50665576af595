// vm/e4x/e4x_prefix_scope.cpp: the prefix bindings of a build: an index
// from each prefix to its nearest open declaration, and an undo log per
// opened element that restores the bindings it shadowed when it closes.
#include "vm/e4x/e4x_prefix_scope.h"

#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/e4x/e4x_name_utils.h"
#include "vm/e4x/e4x_node.h"

namespace zemplar {

E4XPrefixScope::E4XPrefixScope(DudCore* core) : m_core(core), m_open(new (core->getGC()) E4XList(8)) {}

// The list is private to the scope and handed to nobody, so it can be freed at once.
E4XPrefixScope::~E4XPrefixScope() { delete m_open; }

IdentityKey E4XPrefixScope::keyOf(const String* prefix) const {
  // Null and empty prefixes share the blank key, which stands for the default declaration.
  if (prefix == nullptr || prefix->length() == 0) return {};
  return {stringIdentity(m_core, const_cast<String*>(prefix)), 0};
}

void E4XPrefixScope::open(const ElementE4XNode* element) {
  const std::uint32_t position = m_open->atoms.length();
  m_open->atoms.push(nodeToAtom(element));
  // A mark is pushed even for an element without declarations, so that close can pop exactly one
  // per element.
  m_undoStart.push_back(m_undo.size());
  const AtomList* declarations = element->getNamespaces();
  const std::uint32_t count = declarations != nullptr ? declarations->length() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Atom prefix = namespaceAt(*declarations, i)->getPrefix();
    const IdentityKey key = keyOf(atom::isNonNull(prefix, AtomKind::String) ? atom::pointer<String>(prefix) : nullptr);
    const std::uint32_t* previous = m_nearest.find(key);
    // The old position is saved before set overwrites it. If an outer p is binding 0 and this
    // element declares p as binding 1, the undo entry holds 0 and the index now gives 1; close
    // puts 0 back.
    m_undo.push_back({key, previous != nullptr, previous != nullptr ? *previous : 0});
    m_nearest.set(key, std::uint32_t(m_bindings.size()));
    m_bindings.push_back({position, i});
  }
}

bool E4XPrefixScope::isInnermost(const ElementE4XNode* element) const {
  const std::uint32_t n = m_open->atoms.length();
  return n > 0 && m_open->atoms.get(n - 1) == nodeToAtom(element);
}

void E4XPrefixScope::close() {
  assert(!m_undoStart.empty() && "an open element to close");
  const std::size_t start = m_undoStart.back();
  m_undoStart.pop_back();
  // Open pushed one binding with each undo entry, so popping both together keeps the vectors the
  // same length and drops just this element's bindings.
  while (m_undo.size() > start) {
    const Undo& undo = m_undo.back();
    if (undo.hadBinding) {
      m_nearest.set(undo.prefix, undo.previous);
    } else {
      m_nearest.erase(undo.prefix);
    }
    m_undo.pop_back();
    m_bindings.pop_back();
  }
  m_open->atoms.pop();
}

Namespace* E4XPrefixScope::find(const String* prefix) const {
  const std::uint32_t* found = m_nearest.find(keyOf(prefix));
  if (found == nullptr) return nullptr;
  const Binding& binding = m_bindings[*found];
  const E4XNode* element = atomToNode(m_open->atoms.get(binding.element));
  // The declaration is read from the element's current list by position, so declarations must not
  // be removed or reordered while the element is open.
  return namespaceAt(*element->getNamespaces(), binding.declaration);
}

}  // namespace zemplar
