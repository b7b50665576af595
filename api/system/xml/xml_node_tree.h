// api/system/xml/xml_node_tree.h: what the compiled halves of XMLNode and
// XMLDocument share: the node slots, the test for nodes whose methods are
// XMLNode's own, linking a fresh node, and the walks over a tree that must
// not recurse (XML text comes from outside and may nest without bound):
// printing and cloning keep their own stack in a collected Array. Links
// are public variables scripts may write, so every walk along them stops a
// cycle with Error 1023, the error deep recursion would end in; printing
// and cloning also stop there at a node linked under two parents.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {
class ArrayObject;
class MethodEnv;
class PlayerToplevel;
class ScriptObject;
class String;
}  // namespace zemplar

namespace aot::player::xml_tree {

inline constexpr std::uint32_t kXMLNodeClass = 137;
inline constexpr std::uint32_t kXMLDocumentClass = 313;
inline constexpr std::uint32_t kElementNode = 1;
inline constexpr std::int32_t kRecursionError = 2103;  // a child that is the node or an ancestor
inline constexpr std::int32_t kNotAChildError = 2102;
inline constexpr std::int32_t kCycleError = 1023;      // "Stack overflow occurred."

enum class Link { Previous, Next, Parent, First, Last };

// Brent's cycle finding along one chain of links, one step per link taken:
// a cycle is found within a few times its length.
class ChainGuard {
 public:
  explicit ChainGuard(const void* start) : m_tortoise(start) {}
  // False when next closes a cycle (null never does).
  [[nodiscard]] bool step(const void* next) {
    if (next == nullptr) return true;
    if (next == m_tortoise) return false;
    if (++m_steps == m_power) {
      m_tortoise = next;
      m_power *= 2;
      m_steps = 0;
    }
    return true;
  }

 private:
  const void* m_tortoise;
  std::uint64_t m_power = 1;
  std::uint64_t m_steps = 0;
};

[[nodiscard]] zemplar::PlayerToplevel* toplevelOf(zemplar::MethodEnv* env);

// ---- slots ----
[[nodiscard]] zemplar::ScriptObject* link(zemplar::MethodEnv* env, zemplar::ScriptObject* node, Link which);
void setLink(zemplar::MethodEnv* env, zemplar::ScriptObject* node, Link which, zemplar::ScriptObject* value);
[[nodiscard]] std::uint32_t nodeType(zemplar::MethodEnv* env, zemplar::ScriptObject* node);
void setNodeType(zemplar::MethodEnv* env, zemplar::ScriptObject* node, std::uint32_t type);
[[nodiscard]] zemplar::String* nodeName(zemplar::MethodEnv* env, zemplar::ScriptObject* node);
void setNodeName(zemplar::MethodEnv* env, zemplar::ScriptObject* node, zemplar::String* name);
[[nodiscard]] zemplar::String* nodeValue(zemplar::MethodEnv* env, zemplar::ScriptObject* node);
void setNodeValue(zemplar::MethodEnv* env, zemplar::ScriptObject* node, zemplar::String* value);
// The private cache behind childNodes (null until first read).
[[nodiscard]] zemplar::ArrayObject* childCache(zemplar::MethodEnv* env, zemplar::ScriptObject* node);
// The private attribute storage (null until set or first read).
[[nodiscard]] zemplar::Atom attributeStore(zemplar::MethodEnv* env, zemplar::ScriptObject* node);
void setAttributeStore(zemplar::MethodEnv* env, zemplar::ScriptObject* node, zemplar::Atom value);

// ---- nodes ----
// Exactly an XMLNode, or with documents too an XMLDocument: objects whose
// methods (but for a document's toString) are XMLNode's own. Subclasses of
// scripts may override them and are called through their methods.
[[nodiscard]] bool isPlainNode(zemplar::MethodEnv* env, zemplar::ScriptObject* node, bool documents);
// new XMLNode(type, value).
[[nodiscard]] zemplar::ScriptObject* newNode(zemplar::MethodEnv* env, std::uint32_t type, zemplar::String* value);
// Links a node that has no parent as parent's last child (and into parent's
// child cache): appendChild's work after its checks, which such a node
// passes without the walk up parent's ancestors.
void linkLastChild(zemplar::MethodEnv* env, zemplar::ScriptObject* parent, zemplar::ScriptObject* node);
// parent.appendChild(node): XMLNode's own for a plain parent, else the
// parent's method.
void appendChildOf(zemplar::MethodEnv* env, zemplar::ScriptObject* parent, zemplar::ScriptObject* node);
// Removes every entry of the child cache (the cache stays the same Array).
void emptyChildCache(zemplar::MethodEnv* env, zemplar::ScriptObject* node);

// ---- walks ----
// The text XMLNode's toString gives for node.
[[nodiscard]] zemplar::String* printNode(zemplar::MethodEnv* env, zemplar::ScriptObject* node);
// Each child's text in order, after prefix (XMLDocument's toString).
[[nodiscard]] zemplar::String* printChildren(zemplar::MethodEnv* env, zemplar::ScriptObject* node,
                                             zemplar::String* prefix);
// XMLNode's cloneNode of node.
[[nodiscard]] zemplar::ScriptObject* cloneNode(zemplar::MethodEnv* env, zemplar::ScriptObject* node, bool deep);

}  // namespace aot::player::xml_tree
