// vm/e4x/e4x_prefix_scope.h: zemplar::E4XPrefixScope, the namespace
// prefixes bound while a tree is built from text. Each prefix maps to its
// nearest open declaration, so a name resolves in constant time however
// many declarations the open elements make (a document may declare tens of
// thousands of prefixes on one element and use them on every other).
//
// The opened elements are held in a collected list; the index holds only
// positions. The scope lives on the stack of one build.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/e4x/e4x_identity_index.h"

namespace zemplar {

class DudCore;
class E4XList;
class ElementE4XNode;
class Namespace;
class String;

class E4XPrefixScope {
 public:
  explicit E4XPrefixScope(DudCore* core);
  ~E4XPrefixScope();
  E4XPrefixScope(const E4XPrefixScope&) = delete;
  E4XPrefixScope& operator=(const E4XPrefixScope&) = delete;

  // Opens element's declarations, nearer than every open one. An element
  // declares each prefix once (applyTagDeclarations and
  // [[AddInScopeNamespace]] keep it so).
  void open(const ElementE4XNode* element);
  // The last opened element is element.
  [[nodiscard]] bool isInnermost(const ElementE4XNode* element) const;
  // Closes the last opened element's declarations.
  void close();
  // The nearest open declaration of prefix; prefix null (or empty) asks for
  // a default declaration. Null when none is open.
  [[nodiscard]] Namespace* find(const String* prefix) const;

 private:
  struct Binding {
    std::uint32_t element;      // position in m_open
    std::uint32_t declaration;  // position in that element's declarations
  };
  struct Undo {
    IdentityKey prefix;
    bool hadBinding;
    std::uint32_t previous;  // position in m_bindings
  };
  [[nodiscard]] IdentityKey keyOf(const String* prefix) const;

  DudCore* m_core;
  E4XList* m_open;
  IdentityIndex m_nearest;  // prefix -> position in m_bindings
  std::vector<Binding> m_bindings;
  std::vector<Undo> m_undo;
  std::vector<std::size_t> m_undoStart;  // per open element
};

}  // namespace zemplar
