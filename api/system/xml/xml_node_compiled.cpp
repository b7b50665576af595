// api/system/xml/xml_node_compiled.cpp: the compiled half of
// sprax.xml.XMLNode: construction, the child cache, attributes, linking
// and unlinking with their checks, printing and cloning (xml_node_tree.h),
// and the namespace look-ups along the parent chain, walked in a loop.
// A walk hands a node of a subclass to that node's own method, which may be
// this file's again: links scripts made cyclic through such nodes recurse,
// so printing, cloning and the look-ups check the stack on entry.
#include <cstdint>
#include <vector>

#include "api/system/xml/xml_node_tree.h"
#include "api/system/xml/xml_parser_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/array_indices.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;
using namespace xml_tree;

namespace {

void checkNodeReceiver(MethodEnv* env, ScriptObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
}

[[noreturn]] void throwNodeError(MethodEnv* env, std::int32_t id) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  top->playerCore()->throwPlayerError(top->errorClass(), id);
}

// Error 2103 when node is self or one of self's ancestors (a cycle in the
// parent links counts as one too).
void checkNotAnAncestor(MethodEnv* env, ScriptObject* self, ScriptObject* node) {
  ChainGuard guard(self);
  for (ScriptObject* n = self; n != nullptr;) {
    if (n == node) throwNodeError(env, kRecursionError);
    n = link(env, n, Link::Parent);
    if (!guard.step(n)) throwNodeError(env, kRecursionError);
  }
}

// node.removeNode() through node's own method, for a node whose class
// overrides it (a plain node is removed by the caller). The override is
// script: it may leave node where it was, or move node, the new parent or
// its children anywhere, so the caller checks again afterwards.
void callScriptRemoveNode(MethodEnv* env, ScriptObject* node) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  static_cast<void>(
      top->callMethodWithFormat<"">(node->toAtom(), top->playerCore()->internConstantString("removeNode")));
}

// The index of the first entry that is node, or -1. Script may set the
// cache's length to billions: a cache that holds few of its indices is
// searched through those that hold an entry.
std::int64_t cacheIndexOf(ArrayObject* cache, ScriptObject* node) {
  const Atom wanted = node->toAtom();
  const std::uint32_t length = cache->getLength();
  std::vector<std::uint32_t> held;
  if (zemplar::existingIndices(cache, 0, length, held)) {
    for (const std::uint32_t i : held) {
      if (cache->getUintProperty(i) == wanted) return i;
    }
    return -1;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    if (cache->getUintProperty(i) == wanted) return i;
  }
  return -1;
}

// Array's splice of the cache, which moves only the entries it holds.
void spliceCache(MethodEnv* env, ArrayObject* cache, std::uint32_t index, std::uint32_t deleteCount,
                 ScriptObject* inserted) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::DudCore* core = top->core();
  ArrayObject* args = top->newArray(3);
  const Atom values[3] = {core->uintToAtom(index), core->uintToAtom(deleteCount),
                          inserted != nullptr ? inserted->toAtom() : zemplar::atom::kUndefined};
  args->push(values, inserted != nullptr ? 3 : 2);
  static_cast<void>(top->arrayClass()->splice(cache->toAtom(), args));
}

bool startsWithXmlns(const String* name) {
  if (name->length() < 5) return false;
  const char* xmlns = "xmlns";
  for (std::int32_t i = 0; i < 5; ++i) {
    if (name->codeUnitAt(i) != char16_t(xmlns[i])) return false;
  }
  return true;
}
bool hasColonAfterXmlns(const String* name) { return name->length() > 5 && name->codeUnitAt(5) == ':'; }

// One node's own declaration of the prefix, as found by for-in over its
// attributes; false when it has none.
bool findNamespaceOf(MethodEnv* env, ScriptObject* node, String* prefix, String*& uri) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::PlayerDudCore* core = top->playerCore();
  const Atom attributes = attributeStore(env, node);
  Atom object = attributes;
  std::int32_t index = 0;
  while (!zemplar::atom::isNullOrUndefined(attributes) && env->hasNext2(object, index)) {
    String* name = core->atomToString(env->nextName(object, index));
    if (!startsWithXmlns(name)) continue;
    bool matches = false;
    if (hasColonAfterXmlns(name)) {
      matches = prefix != nullptr && String::equals(String::substringRange(name, 6, name->length()), prefix);
    } else {
      if (prefix == nullptr) zemplar::aotThrowNullReference(env);
      matches = prefix->length() == 0;
    }
    if (matches) {
      uri = core->atomToString(top->getPublicProperty(attributes, core->internString(name)));
      return true;
    }
  }
  return false;
}

// One node's own prefix for the namespace; false when it has none.
bool findPrefixOf(MethodEnv* env, ScriptObject* node, String* ns, String*& prefix) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::PlayerDudCore* core = top->playerCore();
  const Atom attributes = attributeStore(env, node);
  const Atom wanted = ns != nullptr ? ns->toAtom() : zemplar::atom::kNullString;
  Atom object = attributes;
  std::int32_t index = 0;
  while (!zemplar::atom::isNullOrUndefined(attributes) && env->hasNext2(object, index)) {
    String* name = core->atomToString(env->nextName(object, index));
    if (!startsWithXmlns(name)) continue;
    const Atom value = top->getPublicProperty(attributes, core->internString(name));
    if (core->equals(value, wanted) != zemplar::atom::kTrue) continue;
    prefix = hasColonAfterXmlns(name) ? String::substringRange(name, 6, name->length())
                                      : core->newConstantStringLatin1("");
    return true;
  }
  return false;
}

// The look-up of one node, then of each ancestor in turn; an ancestor
// that is not a plain node answers through its own method.
template <typename FindOwn>
String* lookUpAncestors(MethodEnv* env, ScriptObject* self, const char* method, String* argument, FindOwn findOwn) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  ChainGuard guard(self);
  for (ScriptObject* node = self;;) {
    String* found = nullptr;
    if (findOwn(node, found)) return found;
    node = link(env, node, Link::Parent);
    if (node == nullptr) return nullptr;
    if (!guard.step(node)) throwNodeError(env, kCycleError);
    if (!isPlainNode(env, node, true)) {
      const Atom answer = top->callMethodWithFormat<"S">(node->toAtom(),
                                                         top->playerCore()->internConstantString(method), argument);
      return zemplar::atom::isNullOrUndefined(answer) ? nullptr : top->playerCore()->atomToString(answer);
    }
  }
}

}  // namespace

void sprax_xml_XMLNode::iinit(MethodEnv* env, ScriptObject* self, std::uint32_t type, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  setAttributeStore(env, self, zemplar::atom::kNullObject);
  p_init(env, self, type, value);
}

void sprax_xml_XMLNode::p_init(MethodEnv* env, ScriptObject* self, std::uint32_t type, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  setNodeType(env, self, type);
  if (type == kElementNode) {
    setNodeName(env, self, value);
  } else {
    setNodeValue(env, self, value);
  }
}

bool sprax_xml_XMLNode::hasChildNodes(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  return link(env, self, Link::First) != nullptr;
}

ArrayObject* sprax_xml_XMLNode::get_childNodes(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  if (ArrayObject* cache = childCache(env, self)) return cache;
  ArrayObject* cache = toplevelOf(env)->newArray(0);
  ScriptObject* child = link(env, self, Link::First);
  ChainGuard guard(child);
  while (child != nullptr) {
    const Atom entry = child->toAtom();
    cache->push(&entry, 1);
    child = link(env, child, Link::Next);
    if (!guard.step(child)) throwNodeError(env, kCycleError);
  }
  zemplar::aotStoreSlotArray(env, reinterpret_cast<char*>(self) + offset::sprax_xml_XMLNode_p__childNodes, self,
                             cache);
  return cache;
}

Atom sprax_xml_XMLNode::get_attributes(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  const Atom stored = attributeStore(env, self);
  if (!zemplar::atom::isNullOrUndefined(stored)) return stored;
  const Atom made = toplevelOf(env)->objectClass()->createPlainInstance()->toAtom();
  setAttributeStore(env, self, made);
  return made;
}

void sprax_xml_XMLNode::set_attributes(MethodEnv* env, ScriptObject* self, Atom value) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  setAttributeStore(env, self, value);
}

ScriptObject* sprax_xml_XMLNode::cloneNode(MethodEnv* env, ScriptObject* self, bool deep) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore::stackCheck();
  checkNodeReceiver(env, self);
  return xml_tree::cloneNode(env, self, deep);
}

void sprax_xml_XMLNode::removeNode(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  ScriptObject* parent = link(env, self, Link::Parent);
  if (parent == nullptr) return;
  ScriptObject* previous = link(env, self, Link::Previous);
  ScriptObject* next = link(env, self, Link::Next);
  setLink(env, previous != nullptr ? previous : parent, previous != nullptr ? Link::Next : Link::First, next);
  setLink(env, next != nullptr ? next : parent, next != nullptr ? Link::Previous : Link::Last, previous);
  if (ArrayObject* cache = childCache(env, parent)) {
    const std::int64_t index = cacheIndexOf(cache, self);
    if (index >= 0) spliceCache(env, cache, std::uint32_t(index), 1, nullptr);
  }
  setLink(env, self, Link::Parent, nullptr);
  setLink(env, self, Link::Previous, nullptr);
  setLink(env, self, Link::Next, nullptr);
}

void sprax_xml_XMLNode::appendChild(MethodEnv* env, ScriptObject* self, ScriptObject* node) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  checkNotAnAncestor(env, self, node);
  if (node == nullptr) zemplar::aotThrowNullReference(env);
  // A child of this node keeps its place.
  if (link(env, node, Link::Parent) == self) return;
  if (!isPlainNode(env, node, true)) {
    callScriptRemoveNode(env, node);
    checkNotAnAncestor(env, self, node);
    if (link(env, node, Link::Parent) == self) return;
  }
  // Detaches node (also one an overriding removeNode left in place), so
  // that linking it here cannot cut its old parent's chain.
  sprax_xml_XMLNode::removeNode(env, node);
  linkLastChild(env, self, node);
}

void sprax_xml_XMLNode::insertBefore(MethodEnv* env, ScriptObject* self, ScriptObject* node, ScriptObject* before) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  if (before == nullptr) {
    appendChild(env, self, node);
    return;
  }
  checkNotAnAncestor(env, self, node);
  if (link(env, before, Link::Parent) != self) throwNodeError(env, kNotAChildError);
  if (node == nullptr) zemplar::aotThrowNullReference(env);
  if (link(env, node, Link::Parent) == self) throwNodeError(env, kNotAChildError);
  if (!isPlainNode(env, node, true)) {
    callScriptRemoveNode(env, node);
    checkNotAnAncestor(env, self, node);
    if (link(env, before, Link::Parent) != self || link(env, node, Link::Parent) == self)
      throwNodeError(env, kNotAChildError);
  }
  sprax_xml_XMLNode::removeNode(env, node);
  ScriptObject* previous = link(env, before, Link::Previous);
  setLink(env, node, Link::Previous, previous);
  setLink(env, node, Link::Next, before);
  setLink(env, previous != nullptr ? previous : self, previous != nullptr ? Link::Next : Link::First, node);
  setLink(env, before, Link::Previous, node);
  setLink(env, node, Link::Parent, self);
  if (ArrayObject* cache = childCache(env, self)) {
    const std::int64_t index = cacheIndexOf(cache, before);
    if (index < 0) throwNodeError(env, kNotAChildError);
    spliceCache(env, cache, std::uint32_t(index), 0, node);
  }
}

String* sprax_xml_XMLNode::toString(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore::stackCheck();
  checkNodeReceiver(env, self);
  return printNode(env, self);
}

String* sprax_xml_XMLNode::getNamespaceForPrefix(MethodEnv* env, ScriptObject* self, String* prefix) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore::stackCheck();
  checkNodeReceiver(env, self);
  return lookUpAncestors(env, self, "getNamespaceForPrefix", prefix, [&](ScriptObject* node, String*& found) {
    return findNamespaceOf(env, node, prefix, found);
  });
}

String* sprax_xml_XMLNode::getPrefixForNamespace(MethodEnv* env, ScriptObject* self, String* ns) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore::stackCheck();
  checkNodeReceiver(env, self);
  return lookUpAncestors(env, self, "getPrefixForNamespace", ns, [&](ScriptObject* node, String*& found) {
    return findPrefixOf(env, node, ns, found);
  });
}

String* sprax_xml_XMLNode::get_localName(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  String* name = nodeName(env, self);
  if (name == nullptr) return nullptr;
  const std::int32_t colon = name->indexOfCharCode(u':', 0, name->length());
  return colon < 0 ? name : String::substringRange(name, colon + 1, name->length());
}

String* sprax_xml_XMLNode::get_prefix(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  String* name = nodeName(env, self);
  if (name == nullptr) return nullptr;
  const std::int32_t colon = name->indexOfCharCode(u':', 0, name->length());
  return colon < 0 ? env->core()->newConstantStringLatin1("") : String::substringRange(name, 0, colon);
}

String* sprax_xml_XMLNode::get_namespaceURI(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkNodeReceiver(env, self);
  if (nodeName(env, self) == nullptr) return nullptr;
  String* prefix = get_prefix(env, self);
  if (isPlainNode(env, self, true)) return getNamespaceForPrefix(env, self, prefix);
  zemplar::PlayerToplevel* top = toplevelOf(env);
  const Atom answer = top->callMethodWithFormat<"S">(
      self->toAtom(), top->playerCore()->internConstantString("getNamespaceForPrefix"), prefix);
  return zemplar::atom::isNullOrUndefined(answer) ? nullptr : top->playerCore()->atomToString(answer);
}

}  // namespace aot::player
