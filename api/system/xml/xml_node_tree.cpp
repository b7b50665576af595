// api/system/xml/xml_node_tree.cpp: node slots, linking, and the printing
// and cloning walks of XMLNode trees. A walk keeps its frames in a
// collected Array (script run by a value's toString may detach the nodes it
// holds, so they must stay where the collector sees them), every node it
// met in a set (a node met twice ends the walk) and a Brent cycle guard per
// sibling chain.
#include "api/system/xml/xml_node_tree.h"

#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/system/xml/xml_parser_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_serializer.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/slot_access.h"

namespace aot::player::xml_tree {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

namespace {

void* nodeSlot(ScriptObject* node, std::size_t offset) { return reinterpret_cast<char*>(node) + offset; }

std::size_t linkOffset(Link which) {
  switch (which) {
    case Link::Previous: return offset::sprax_xml_XMLNode_previousSibling;
    case Link::Next: return offset::sprax_xml_XMLNode_nextSibling;
    case Link::Parent: return offset::sprax_xml_XMLNode_parentNode;
    case Link::First: return offset::sprax_xml_XMLNode_firstChild;
    case Link::Last: return offset::sprax_xml_XMLNode_lastChild;
  }
  return 0;
}

ScriptObject* objectOf(Atom a) {
  return zemplar::atom::isNullOrUndefined(a) ? nullptr : zemplar::atom::pointer<ScriptObject>(a);
}
Atom atomOf(ScriptObject* o) { return o != nullptr ? o->toAtom() : zemplar::atom::kNullObject; }

[[noreturn]] void throwNodeOutOfMemory(MethodEnv* env) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  top->playerCore()->throwPlayerError(top->errorClass(), 1000);
}

[[noreturn]] void throwCycle(MethodEnv* env) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  top->playerCore()->throwPlayerError(top->errorClass(), kCycleError);
}

// The frames of a walk: per frame a node and its current child (and for
// clones the node's copy), in a collected Array.
class WalkFrames {
 public:
  WalkFrames(MethodEnv* env, std::uint32_t width)
      : m_env(env),
        m_width(width),
        m_frames(toplevelOf(env)->newArray(0)),
        m_metHeld(toplevelOf(env)->newArray(0)) {}

  [[nodiscard]] std::uint32_t depth() const { return std::uint32_t(m_guards.size()); }
  [[nodiscard]] ScriptObject* at(std::uint32_t field) {
    return objectOf(m_frames->getUintProperty((depth() - 1) * m_width + field));
  }
  [[nodiscard]] ScriptObject* node() { return at(0); }
  [[nodiscard]] ScriptObject* current() { return at(1); }

  // Error 1023 when node was met before in this walk: on the walk's path
  // (a cycle), or elsewhere (a node scripts linked under two parents).
  // Each node is then walked at most once, so a walk's work is bounded by
  // the nodes it can reach, not by its paths, which links shared level by
  // level make exponential in the depth.
  void meet(ScriptObject* node) {
    if (!m_met.insert(node).second) throwCycle(m_env);
    // Held for the walk: a node script detached and the collector freed
    // could leave its address to a new node met later.
    const Atom held = node->toAtom();
    m_metHeld->push(&held, 1);
  }
  // A frame for node (met already) from its first child.
  void push(ScriptObject* node, ScriptObject* extra = nullptr) {
    ScriptObject* first = link(m_env, node, Link::First);
    Atom values[3] = {node->toAtom(), atomOf(first), atomOf(extra)};
    m_frames->push(values, std::int32_t(m_width));
    m_guards.emplace_back(first);
  }
  void pop() {
    m_guards.pop_back();
    m_frames->setLength(depth() * m_width);
  }
  // The top frame's current child becomes its next sibling, read now.
  void advance() {
    ScriptObject* next = link(m_env, current(), Link::Next);
    if (!m_guards.back().step(next)) throwCycle(m_env);
    m_frames->setUintProperty((depth() - 1) * m_width + 1, atomOf(next));
  }

 private:
  MethodEnv* m_env;
  std::uint32_t m_width;
  ArrayObject* m_frames;
  ArrayObject* m_metHeld;
  std::vector<ChainGuard> m_guards;
  std::unordered_set<const ScriptObject*> m_met;
};

class TreePrinter {
 public:
  explicit TreePrinter(MethodEnv* env)
      : m_env(env),
        m_top(toplevelOf(env)),
        m_core(m_top->playerCore()),
        m_frames(env, 2),
        m_limit(zemplar::XMLSerializer::outputUnitLimit()) {}

  void append(String* text) {
    if (text == nullptr) return;
    const std::int32_t n = text->length();
    reserve(std::size_t(n));
    if (text->is8Bit()) {
      m_out.append(text->latin1Units(), text->latin1Units() + n);
    } else {
      m_out.append(text->utf16Units(), std::size_t(n));
    }
  }
  void append(const char* ascii) {
    reserve(std::char_traits<char>::length(ascii));
    for (; *ascii != 0; ++ascii) m_out.push_back(char16_t(*ascii));
  }

  // XMLNode's toString of node.
  void printNode(ScriptObject* node) {
    if (nodeType(m_env, node) != kElementNode) {
      appendEscaped(nodeValue(m_env, node));
      return;
    }
    if (!openElement(node)) return;
    m_frames.meet(node);
    m_frames.push(node);
    m_bottomCloses = true;
    run();
  }
  void printChildren(ScriptObject* node) {
    m_frames.meet(node);
    m_frames.push(node);
    m_bottomCloses = false;
    run();
  }

  [[nodiscard]] String* result() {
    reserve(0);
    return m_core->newStringUTF16(m_out.data(), std::int32_t(m_out.size()));
  }

 private:
  // Error 1000 unless count more units keep the text within the bound a
  // serialised XML text has (one String, the heap's hard limit).
  void reserve(std::size_t count) {
    if (count > m_limit || m_out.size() > m_limit - count) throwNodeOutOfMemory(m_env);
  }
  void appendEscaped(String* text) {
    // Bounded before the text grows: escapes make it up to six times as long.
    reserve(zemplar::XMLNodeClass::escapedUnits(text));
    zemplar::XMLNodeClass::appendEscaped(m_out, text);
  }

  void run() {
    while (m_frames.depth() > 0) {
      ScriptObject* child = m_frames.current();
      if (child == nullptr) {
        close();
        continue;
      }
      m_frames.meet(child);
      if (!isPlainNode(m_env, child, false)) {
        // A subclass prints itself.
        const Atom text = m_top->callMethodWithFormat<"">(child->toAtom(), m_core->internConstantString("toString"));
        append(m_core->atomToString(text));
      } else if (nodeType(m_env, child) != kElementNode) {
        appendEscaped(nodeValue(m_env, child));
      } else if (openElement(child)) {
        m_frames.push(child);
        continue;
      }
      m_frames.advance();
    }
  }

  void close() {
    ScriptObject* node = m_frames.node();
    if (m_frames.depth() > 1 || m_bottomCloses) {
      if (String* name = nodeName(m_env, node)) {
        append("</");
        append(name);
        append(">");
      }
    }
    m_frames.pop();
    if (m_frames.depth() > 0) m_frames.advance();
  }

  // "<" name, the attributes, and ">" or " />"; true when the element has
  // children to print.
  bool openElement(ScriptObject* element) {
    String* name = nodeName(m_env, element);
    if (name != nullptr) {
      append("<");
      append(name);
    }
    const Atom attributes = attributeStore(m_env, element);
    Atom object = attributes;
    std::int32_t index = 0;
    while (!zemplar::atom::isNullOrUndefined(attributes) && m_env->hasNext2(object, index)) {
      String* key = m_core->atomToString(m_env->nextName(object, index));
      const Atom value = m_top->getPublicProperty(attributes, m_core->internString(key));
      append(" ");
      append(key);
      append("=\"");
      appendEscaped(m_core->atomToString(value));
      append("\"");
    }
    const bool hasChildren = link(m_env, element, Link::First) != nullptr;
    if (name != nullptr) append(hasChildren ? ">" : " />");
    return hasChildren;
  }

  MethodEnv* m_env;
  zemplar::PlayerToplevel* m_top;
  zemplar::PlayerDudCore* m_core;
  WalkFrames m_frames;
  bool m_bottomCloses = true;
  std::size_t m_limit;
  std::u16string m_out;
};

// A node like node with a copy of its attribute object, unlinked.
ScriptObject* shallowCopy(MethodEnv* env, ScriptObject* node) {
  const std::uint32_t type = nodeType(env, node);
  ScriptObject* copy = newNode(env, type, type == kElementNode ? nodeName(env, node) : nodeValue(env, node));
  const Atom attributes = attributeStore(env, node);
  if (zemplar::atom::isNullOrUndefined(attributes)) return copy;
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::PlayerDudCore* core = top->playerCore();
  ScriptObject* attributesCopy = top->objectClass()->createPlainInstance();
  setAttributeStore(env, copy, attributesCopy->toAtom());
  Atom object = attributes;
  std::int32_t index = 0;
  while (env->hasNext2(object, index)) {
    String* key = core->internString(core->atomToString(env->nextName(object, index)));
    top->setPublicProperty(attributesCopy->toAtom(), key, top->getPublicProperty(attributes, key));
  }
  return copy;
}

}  // namespace

zemplar::PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// ---- slots ----

ScriptObject* link(MethodEnv* env, ScriptObject* node, Link which) {
  return zemplar::aotLoadSlotObj(env, nodeSlot(node, linkOffset(which)));
}
void setLink(MethodEnv* env, ScriptObject* node, Link which, ScriptObject* value) {
  zemplar::aotStoreSlotObj(env, nodeSlot(node, linkOffset(which)), node, value);
}
std::uint32_t nodeType(MethodEnv* env, ScriptObject* node) {
  return zemplar::aotLoadSlotUint(env, nodeSlot(node, offset::sprax_xml_XMLNode_nodeType));
}
void setNodeType(MethodEnv* env, ScriptObject* node, std::uint32_t type) {
  zemplar::aotStoreSlotUint(env, nodeSlot(node, offset::sprax_xml_XMLNode_nodeType), node, type);
}
String* nodeName(MethodEnv* env, ScriptObject* node) {
  return zemplar::aotLoadSlotStr(env, nodeSlot(node, offset::sprax_xml_XMLNode_nodeName));
}
void setNodeName(MethodEnv* env, ScriptObject* node, String* name) {
  zemplar::aotStoreSlotStr(env, nodeSlot(node, offset::sprax_xml_XMLNode_nodeName), node, name);
}
String* nodeValue(MethodEnv* env, ScriptObject* node) {
  return zemplar::aotLoadSlotStr(env, nodeSlot(node, offset::sprax_xml_XMLNode_nodeValue));
}
void setNodeValue(MethodEnv* env, ScriptObject* node, String* value) {
  zemplar::aotStoreSlotStr(env, nodeSlot(node, offset::sprax_xml_XMLNode_nodeValue), node, value);
}
ArrayObject* childCache(MethodEnv* env, ScriptObject* node) {
  return static_cast<ArrayObject*>(
      zemplar::aotLoadSlotArray(env, nodeSlot(node, offset::sprax_xml_XMLNode_p__childNodes)));
}
Atom attributeStore(MethodEnv* env, ScriptObject* node) {
  return zemplar::aotLoadSlotAtom(env, nodeSlot(node, offset::sprax_xml_XMLNode_p__attributes));
}
void setAttributeStore(MethodEnv* env, ScriptObject* node, Atom value) {
  zemplar::aotStoreSlotAtom(env, nodeSlot(node, offset::sprax_xml_XMLNode_p__attributes), node, value);
}

// ---- nodes ----

bool isPlainNode(MethodEnv* env, ScriptObject* node, bool documents) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::VTable* vtable = node->vtable();
  return vtable == top->playerClass(kXMLNodeClass)->ivtable() ||
         (documents && vtable == top->playerClass(kXMLDocumentClass)->ivtable());
}

ScriptObject* newNode(MethodEnv* env, std::uint32_t type, String* value) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  return top->constructWithFormat<"uS">(top->playerClass(kXMLNodeClass), type, value);
}

void linkLastChild(MethodEnv* env, ScriptObject* parent, ScriptObject* node) {
  ScriptObject* last = link(env, parent, Link::Last);
  setLink(env, node, Link::Previous, last);
  setLink(env, node, Link::Next, nullptr);
  setLink(env, node, Link::Parent, parent);
  if (last != nullptr) {
    setLink(env, last, Link::Next, node);
  } else {
    setLink(env, parent, Link::First, node);
  }
  setLink(env, parent, Link::Last, node);
  if (ArrayObject* cache = childCache(env, parent)) {
    const Atom entry = node->toAtom();
    cache->push(&entry, 1);
  }
}

void appendChildOf(MethodEnv* env, ScriptObject* parent, ScriptObject* node) {
  if (isPlainNode(env, parent, true)) {
    sprax_xml_XMLNode::appendChild(env, parent, node);
    return;
  }
  zemplar::PlayerToplevel* top = toplevelOf(env);
  static_cast<void>(top->callMethodWithFormat<"o">(parent->toAtom(),
                                                   top->playerCore()->internConstantString("appendChild"), node));
}

void emptyChildCache(MethodEnv* env, ScriptObject* node) {
  // Through the getter: the cache exists afterwards, as after a splice of it.
  ArrayObject* cache = sprax_xml_XMLNode::get_childNodes(env, node);
  cache->setLength(0);
}

// ---- walks ----

// A buffer the system refuses is the catchable Error 1000 too.
template <typename Print>
String* printRefusingNoMemory(MethodEnv* env, Print&& print) {
  try {
    TreePrinter printer(env);
    print(printer);
    return printer.result();
  } catch (const std::bad_alloc&) {
    throwNodeOutOfMemory(env);
  }
}

String* printNode(MethodEnv* env, ScriptObject* node) {
  return printRefusingNoMemory(env, [&](TreePrinter& printer) { printer.printNode(node); });
}

String* printChildren(MethodEnv* env, ScriptObject* node, String* prefix) {
  return printRefusingNoMemory(env, [&](TreePrinter& printer) {
    printer.append(prefix);
    printer.printChildren(node);
  });
}

ScriptObject* cloneNode(MethodEnv* env, ScriptObject* node, bool deep) {
  ScriptObject* copy = shallowCopy(env, node);
  if (!deep || link(env, node, Link::First) == nullptr) return copy;
  zemplar::PlayerToplevel* top = toplevelOf(env);
  WalkFrames frames(env, 3);
  frames.meet(node);
  frames.push(node, copy);
  while (frames.depth() > 0) {
    ScriptObject* child = frames.current();
    if (child == nullptr) {
      frames.pop();
      if (frames.depth() > 0) frames.advance();
      continue;
    }
    frames.meet(child);
    ScriptObject* parentCopy = frames.at(2);
    if (!isPlainNode(env, child, true)) {
      // A subclass clones itself; what it gives goes through appendChild.
      const Atom made = top->callMethodWithFormat<"b">(
          child->toAtom(), top->playerCore()->internConstantString("cloneNode"), true);
      ScriptObject* childCopy = objectOf(made);
      if (childCopy == nullptr) zemplar::aotThrowNullReference(env);
      sprax_xml_XMLNode::appendChild(env, parentCopy, childCopy);
    } else {
      ScriptObject* childCopy = shallowCopy(env, child);
      linkLastChild(env, parentCopy, childCopy);
      if (link(env, child, Link::First) != nullptr) {
        frames.push(child, childCopy);
        continue;
      }
    }
    frames.advance();
  }
  return copy;
}

}  // namespace aot::player::xml_tree
