// vm/e4x/xml_list_object.cpp: the XMLList object: items and target, E4X
// [[Append]] and [[ResolveValue]], list equality, string conversion and the
// list's property access, including the index assignment that makes new
// nodes in the target.
#include "vm/e4x/xml_list_object.h"

#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_names.h"
#include "vm/e4x/xml_object.h"
#include "vm/e4x/xml_object_support.h"
#include "vm/e4x/xml_serializer.h"

namespace zemplar {

namespace {

// Null for a value that is no XMLList. Callers use this cast, and xmlOf below, as their type test.
XMLListObject* listOf(Atom value) { return static_cast<XMLListObject*>(DudCore::asXMLList(value)); }
XMLObject* xmlOf(Atom value) { return static_cast<XMLObject*>(DudCore::asXML(value)); }

// The name an attribute item is assigned by: its qualified name. An
// attribute made for a wildcard target (x.@*[0] = v) has no local name and
// stands for the attribute wildcard, in its namespace when it has one; an
// element name there would make the assignment replace the content.
Multiname attributeNameOf(const E4XNode* attribute, Namespace* publicNs) {
  Multiname name;
  if (attribute->getQualifiedName(name, publicNs)) return name;
  if (Namespace* ns = attribute->getNameNamespace()) return Multiname(ns, nullptr, true);
  name.setFlags(Multiname::kAttribute);
  return name;
}

}  // namespace

// Both targets go through their setters, so the write barrier and the flag for a missing property
// apply from the start.
XMLListObject::XMLListObject(VTable* vtable, ScriptObject* prototype, Atom targetObject,
                             const Multiname* targetProperty)
    : ScriptObject(vtable, prototype) {
  setTargetObject(targetObject);
  setTargetProperty(targetProperty);
}

XMLListObject::~XMLListObject() {
  m_targetProperty.clear();
  DudCore::clearAtomField(&m_targetObject);
  m_items.clear();
}

XMLClass* XMLListObject::xmlClass() const { return static_cast<XMLClass*>(toplevel()->xmlClass()); }

XMLListClass* XMLListObject::xmlListClass() const { return static_cast<XMLListClass*>(toplevel()->xmlListClass()); }

// A null target is stored as 0, so readers must test the field with atom::isNull rather than
// compare it with one null atom. The write barrier tells the collector about the reference this
// list now holds.
void XMLListObject::setTargetObject(Atom target) {
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_targetObject, atom::isNull(target) ? 0 : target);
}

// The flag keeps "no target property" apart from a property without a name: children() passes an
// empty Multiname, which is a wildcard target and still counts as one.
void XMLListObject::setTargetProperty(const Multiname* name) {
  if (name == nullptr) {
    m_targetProperty.clear();
    m_hasTargetProperty = false;
    return;
  }
  m_targetProperty.assign(*name);
  m_hasTargetProperty = true;
}

// ---- items ----

E4XNode* XMLListObject::nodeAt(std::uint32_t i) const {
  // An entry is either a bare node or an XML object over a node. This reads both forms without
  // making a wrapper, so loops that only look at nodes should prefer it to getItem.
  if (i >= m_items.length()) return nullptr;
  const Atom entry = m_items.get(i);
  if (atom::is(entry, AtomKind::Object)) return atom::pointer<XMLObject>(entry)->node();
  return atomToNode(entry);
}

XMLObject* XMLListObject::getItem(std::uint32_t i) {
  if (i >= m_items.length()) return nullptr;
  const Atom entry = m_items.get(i);
  if (atom::is(entry, AtomKind::Object)) return atom::pointer<XMLObject>(entry);
  // The wrapper is made on first use and stored back over the bare node, so later reads of this
  // item give the same XML object.
  XMLObject* xml = xmlClass()->newXML(atomToNode(entry));
  m_items.set(i, xml->toAtom());
  return xml;
}

void XMLListObject::append(Atom value) {
  // Appending a list takes over its target as well as its items. That is how the result of
  // getMatching, which starts with the whole list as target, ends with the target of the last part
  // that had items.
  if (XMLListObject* other = listOf(value)) {
    if (other != this) {
      setTargetObject(other->m_targetObject);
      setTargetProperty(other->m_hasTargetProperty ? &other->m_targetProperty : nullptr);
    }
    m_targetDirty = false;
    // The count is read before the loop so that appending a list to itself ends: two items become
    // four. Bare nodes are copied as they are, without a wrapper.
    const std::uint32_t n = other->count();
    for (std::uint32_t i = 0; i < n; ++i) m_items.push(other->m_items.get(i));
    return;
  }
  // A value that is neither XMLList nor XML is ignored.
  if (DudCore::asXML(value) != nullptr) {
    m_items.push(value);
    m_targetDirty = true;
  }
}

void XMLListObject::appendNode(E4XNode* node) {
  // The node goes in unwrapped, and the target is only marked stale. updateTarget works it out
  // when it is next needed, so adding many nodes costs one update.
  m_items.push(nodeToAtom(node));
  m_targetDirty = true;
}

void XMLListObject::updateTarget() {
  // Derives the target from the last item: its parent becomes the target object and its name the
  // target property. An empty list keeps the target it was given, which resolveValue needs to
  // create the missing nodes. Code that reads the target fields after items were added must call
  // this first.
  if (!m_targetDirty || count() == 0) return;
  E4XNode* last = nodeAt(count() - 1);
  E4XNode* parent = last->getParent();
  if (parent == nullptr) {
    setTargetObject(atom::kNullObject);
  } else {
    XMLObject* current = xmlOf(m_targetObject);
    // A wrapper that already stands for the parent is kept, which saves making a new one.
    if (current == nullptr || current->node() != parent) setTargetObject(xmlClass()->newXML(parent)->toAtom());
  }
  // A processing instruction leaves the target property as it was. Another item without a
  // qualified name, such as a text, clears it.
  if (!last->isKind(E4XNodeKind::ProcessingInstruction)) {
    Multiname name;
    const bool named = last->getQualifiedName(name, core()->findPublicNamespace());
    setTargetProperty(named ? &name : nullptr);
  }
  m_targetDirty = false;
}

// ---- [[ResolveValue]] ----

Atom XMLListObject::resolveValue() {
  // A list with items resolves to itself. An empty one resolves to the nodes its target path
  // names, which are created if absent. The result is null when a level of the path has no target,
  // or when its property is an attribute or has no name, since no element could be made from that.
  if (count() > 0) return toAtom();
  // The chain of empty lists down to a base that is an XML value or a
  // non-empty list, walked on the heap (chains can be long), then back up:
  // each level reads its target property from the level below, creating it
  // when absent. Every list of the chain is reached from this one.
  std::vector<XMLListObject*> chain;
  Atom base = 0;
  for (XMLListObject* list = this;;) {
    list->updateTarget();
    const Multiname& property = list->m_targetProperty;
    if (atom::isNull(list->m_targetObject) || !list->m_hasTargetProperty || property.isAttr() ||
        property.getName() == nullptr) {
      return atom::kNullObject;
    }
    chain.push_back(list);
    XMLListObject* below = listOf(list->m_targetObject);
    if (below == nullptr || below->count() > 0) {
      base = list->m_targetObject;
      break;
    }
    list = below;
  }
  Toplevel* top = toplevel();
  // From the base upwards, so each level finds the one below already in place. With x.a.b where x
  // has no a, the chain holds the lists of b and a, and the base is x: first a is created in x,
  // then b in that a.
  for (std::size_t j = chain.size(); j-- > 0;) {
    const Multiname& property = chain[j]->m_targetProperty;
    XMLListObject* baseList = listOf(base);
    XMLObject* baseXML = xmlOf(base);
    XMLListObject* target = baseList != nullptr ? baseList->getMatching(property) : baseXML->getMatching(property);
    if (target->count() == 0) {
      // With several items in the base there is no single parent for the new node.
      if (baseList != nullptr && baseList->count() > 1) top->throwTypeError(1089);
      const Atom empty = core()->emptyString()->toAtom();
      if (baseList != nullptr) {
        // Assigning the empty string creates the element; the second lookup then fetches the list
        // that holds it.
        baseList->putProperty(property, empty);
        target = baseList->getMatching(property);
      } else {
        baseXML->putProperty(property, empty);
        target = baseXML->getMatching(property);
      }
    }
    base = target->toAtom();
  }
  return base;
}

// ---- equality, copies, strings ----

Atom XMLListObject::equals(Atom value) {
  DudCore* core = this->core();
  // An empty list equals undefined, and a list of one item compares as that item does. Against any
  // other value that is no list, the answer is false.
  if (count() == 0 && value == atom::kUndefined) return atom::kTrue;
  XMLListObject* other = listOf(value);
  if (other == nullptr) return count() == 1 ? core->equals(getItem(0)->toAtom(), value) : atom::kFalse;
  if (other->count() != count()) return atom::kFalse;
  for (std::uint32_t i = 0; i < count(); ++i) {
    // Identical entries need no comparison. The same node held bare in one list and wrapped in the
    // other does not match here and goes on to the full comparison.
    if (m_items.get(i) == other->m_items.get(i)) continue;
    if (core->equals(getItem(i)->toAtom(), other->getItem(i)->toAtom()) != atom::kTrue) return atom::kFalse;
  }
  return atom::kTrue;
}

XMLListObject* XMLListObject::deepCopy() {
  // The copy gets the target of the original, so that must be current first. The items are pushed
  // straight into m_items because append would mark the target stale, and it would then be derived
  // from the copied nodes.
  updateTarget();
  XMLListObject* copy = xmlListClass()->newList(m_targetObject, m_hasTargetProperty ? &m_targetProperty : nullptr);
  for (std::uint32_t i = 0; i < count(); ++i) copy->m_items.push(getItem(i)->deepCopy()->toAtom());
  return copy;
}

XMLListObject* XMLListObject::shallowCopy() {
  // Shares the nodes and has no target. Since the entries are stored separately, later changes to
  // either list do not move the items of the other.
  XMLListObject* copy = xmlListClass()->newList();
  for (std::uint32_t i = 0; i < count(); ++i) copy->m_items.push(m_items.get(i));
  return copy;
}

String* XMLListObject::toE4XString() {
  // Complex content gives markup, anything else the joined texts of the items. Comments and
  // processing instructions are left out: the items "a", a comment and "b" give "ab".
  if (!hasSimpleContent()) return toXMLStringValue();
  DudCore* core = this->core();
  String* text = core->emptyString();
  for (std::uint32_t i = 0; i < count(); ++i) {
    const E4XNode* node = nodeAt(i);
    if (node->isKind(E4XNodeKind::Comment) || node->isKind(E4XNodeKind::ProcessingInstruction)) continue;
    String* part = getItem(i)->toE4XString();
    // Bounded like every text E4X builds: many items may hold one long text.
    if (std::size_t(text->length()) + std::size_t(part->length()) > XMLSerializer::outputUnitLimit())
      raiseError(core, nullptr, ErrorKind::Error, 1000);
    text = String::append(text, part);
  }
  return text;
}

String* XMLListObject::toXMLStringValue() {
  // Nodes are gathered with nodeAt, so writing a list makes no XML objects. The settings are those
  // in force at the time of the call.
  std::vector<const E4XNode*> nodes;
  nodes.reserve(count());
  for (std::uint32_t i = 0; i < count(); ++i) nodes.push_back(nodeAt(i));
  XMLSerializer serializer(core(), xmlClass()->settings(), core()->findPublicNamespace());
  serializer.writeListMarkup(nodes.data(), std::uint32_t(nodes.size()));
  return serializer.toString();
}

// ---- E4X operations ----

XMLListObject* XMLListObject::getMatching(const Multiname& name) {
  // The result starts with this list and the name as its target, so even an empty result remembers
  // where it came from and an assignment to it can create the node. Items that are not elements
  // contribute nothing.
  XMLListObject* result = xmlListClass()->newList(toAtom(), &name);
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (!nodeAt(i)->isElement()) continue;
    XMLListObject* found = getItem(i)->getMatching(name);
    if (found->count() > 0) result->append(found->toAtom());
  }
  return result;
}

Atom XMLListObject::getProperty(const Multiname& name) {
  std::uint32_t index = 0;
  // An index name gives one item, or undefined past the end. Any other name gives a list, which
  // may be empty.
  if (isIndexName(name, index)) return getUintProperty(index);
  return getMatching(name)->toAtom();
}

void XMLListObject::putProperty(const Multiname& name, Atom value) {
  std::uint32_t index = 0;
  if (isIndexName(name, index)) {
    setUintProperty(index, value);
    return;
  }
  // A named assignment needs one item to go to, so a longer list is an error.
  if (count() > 1) toplevel()->throwTypeError(1089);
  if (count() == 0) {
    // An empty list first creates the path it stands for and takes the result as its item, so
    // getItem(0) below exists. If x has no a, assigning b on x.a makes the element a and then sets
    // b in it. When the path cannot be resolved, or not to exactly one item, the assignment is
    // dropped without an error.
    const Atom r = resolveValue();
    if (atom::isNull(r)) return;
    if (XMLObject* x = xmlOf(r); x != nullptr && x->node()->length() != 1) return;
    if (XMLListObject* l = listOf(r); l != nullptr && l->count() != 1) return;
    append(r);
  }
  getItem(0)->putProperty(name, value);
}

bool XMLListObject::deleteProperty(const Multiname& name) {
  std::uint32_t index = 0;
  if (isIndexName(name, index)) return delUintProperty(index);
  for (std::uint32_t i = 0; i < count(); ++i) {
    // The items' own answers are not used: the result is true even when none of them had the
    // property.
    if (nodeAt(i)->isElement()) getItem(i)->deleteProperty(name);
  }
  return true;
}

bool XMLListObject::hasProperty(const Multiname& name) {
  std::uint32_t index = 0;
  if (isIndexName(name, index)) return index < count();
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (nodeAt(i)->isElement() && getItem(i)->hasProperty(name)) return true;
  }
  return false;
}

XMLListObject* XMLListObject::descendants(const Multiname& name) {
  // Unlike getMatching, this starts without a target, so assigning a named property to an empty
  // result creates nothing.
  XMLListObject* result = xmlListClass()->newList();
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (!nodeAt(i)->isElement()) continue;
    XMLListObject* found = getItem(i)->descendants(name);
    if (found->count() > 0) result->append(found->toAtom());
  }
  return result;
}

// ---- the VM's protocol ----

Atom XMLListObject::getDescendants(const Multiname* name) {
  Multiname m;
  // The entry points taking a Multiname normalize it with coerceXMLMultiname, those taking an atom
  // use toXMLName. Both then share the operations above, which expect a normalized name.
  coerceXMLMultiname(toplevel(), *name, m);
  return descendants(m)->toAtom();
}

Atom XMLListObject::callProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  Toplevel* top = toplevel();
  // The prototype is searched first, so a method wins over child elements of the same name.
  Atom f = lookupOnPrototype(this, name);
  if (f == atom::kUndefined) {
    Multiname m;
    coerceXMLMultiname(top, *name, m);
    XMLListObject* found = getMatching(m);
    // A list of one item with no such property passes the call on to that item, under the original
    // name, so methods found only on XML work on it too.
    if (found->count() == 0 && count() == 1) return getItem(0)->callProperty(name, argc, argv);
    f = found->toAtom();
  }
  if (!isFunction(core(), f)) top->throwTypeErrorName(1006, "value");
  // The function runs with this list as its receiver, whatever the caller had put there.
  argv[0] = toAtom();
  return atom::pointer<ScriptObject>(f)->call(argc, argv);
}

Atom XMLListObject::getAtomProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return getProperty(m);
}

void XMLListObject::setAtomProperty(Atom name, Atom value) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  putProperty(m, value);
}

bool XMLListObject::deleteAtomProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return deleteProperty(m);
}

bool XMLListObject::hasAtomProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return hasProperty(m);
}

Atom XMLListObject::getMultinameProperty(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return getProperty(m);
}

void XMLListObject::setMultinameProperty(const Multiname* name, Atom value) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  putProperty(m, value);
}

bool XMLListObject::deleteMultinameProperty(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return deleteProperty(m);
}

bool XMLListObject::hasMultinameProperty(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return hasProperty(m);
}

Atom XMLListObject::getUintProperty(std::uint32_t index) {
  XMLObject* item = getItem(index);
  return item != nullptr ? item->toAtom() : atom::kUndefined;
}

void XMLListObject::setUintProperty(std::uint32_t i, Atom value) {
  // Works in stages: convert the value, resolve the target, add a placeholder node if the index is
  // past the end, then store the value into the item according to its kind. Script may run in the
  // conversion and in the notifiers, so list and tree are read again after each of them.
  DudCore* core = this->core();
  XMLClass* xc = xmlClass();
  E4XHost& host = xc->host();
  // The value is converted before anything is decided: a conversion may run
  // script that changes this list or the trees, so everything below reads
  // them afresh. Simple values are stored as their text.
  Atom v = value;
  if (XMLListObject* l = listOf(v)) {
    // Only a list of exactly one simple leaf is reduced to its text. Longer and empty lists stay
    // lists and are spliced in further down.
    if (l->count() == 1 && isSimpleLeaf(l->nodeAt(0))) v = valueText(core, l->nodeAt(0))->toAtom();
  } else if (XMLObject* x = xmlOf(v)) {
    if (isSimpleLeaf(x->node())) v = valueText(core, x->node())->toAtom();
  } else {
    v = core->atomToString(v)->toAtom();
  }

  // Items added by appendNode may have left the target stale, and the code below decides by it.
  updateTarget();
  bool hasR = false;
  Atom r = atom::kNullObject;
  if (!atom::isNull(m_targetObject)) {
    r = m_targetObject;
    if (XMLListObject* l = listOf(r)) {
      // An empty list as target is turned into real nodes here, so x.a.b[0] = v also creates a
      // missing a. If that is impossible the assignment does nothing.
      r = l->resolveValue();
      if (atom::isNull(r)) return;
    }
    hasR = true;
  }

  if (i >= count()) {
    // A new node in the target: past the end means "append".
    ElementE4XNode* parent = nullptr;
    if (hasR) {
      E4XNode* rNode = nullptr;
      if (XMLListObject* l = listOf(r)) {
        if (l->count() != 1) return;
        rNode = l->nodeAt(0);
      } else if (XMLObject* x = xmlOf(r)) {
        rNode = x->node();
      }
      // Only a single element can receive the new node. Without any target the node is made with
      // no parent and lives in this list alone.
      if (rNode == nullptr || !rNode->isElement()) return;
      parent = static_cast<ElementE4XNode*>(rNode);
    }
    Vxgc::GC* gc = core->getGC();
    E4XNode* y = nullptr;
    const bool named = m_hasTargetProperty && m_targetProperty.getName() != nullptr;
    // The kind and name of the new node depend on the value as it was passed: v may already be
    // reduced to a string.
    XMLObject* valueXML = xmlOf(value);
    if (m_hasTargetProperty && m_targetProperty.isAttr()) {
      if (parent != nullptr) {
        // If the element already has a matching attribute, the assignment is dropped: x.@a[1] = v
        // does nothing when x has an a.
        for (std::uint32_t k = 0; k < parent->numAttributes(); ++k) {
          if (nameMatches(m_targetProperty, parent->getAttributeAt(k), core->findPublicNamespace())) return;
        }
      }
      y = new (gc) AttributeE4XNode(parent, core->emptyString());
      y->setQualifiedName(&m_targetProperty);
      if (parent != nullptr && parent->hasNotifierOnPath()) {
        String* local = m_targetProperty.getName() != nullptr ? m_targetProperty.getName()
                                                              : core->constantString(DudCore::kStar);
        host.dispatchNotification(parent, E4XNotification::AttributeAdded, parent, local->toAtom(),
                                  atom::kUndefined);
      }
    } else if (!named || (valueXML != nullptr && isSimpleLeaf(valueXML->node()))) {
      // A text stands in when the target gives no name or the value is a simple leaf. The later
      // stages replace this placeholder by the value.
      y = new (gc) TextE4XNode(parent, core->emptyString());
    } else {
      y = new (gc) ElementE4XNode(parent);
      y->setQualifiedName(&m_targetProperty);
    }
    // Any index past the end means the next free position: index 5 on a list of two items becomes
    // 2, which is where appendNode puts the node.
    i = count();
    if (!y->isKind(E4XNodeKind::Attribute) && parent != nullptr) {
      std::uint32_t at = parent->numChildren();
      if (count() > 0) {
        const E4XNode* last = nodeAt(count() - 1);
        // The node goes right after the last item of this list. If that item is child 2 of 5, the
        // insertion point is 3. If it is not among the children, the start value 4 gives 5, the
        // end. The type is signed because a parent without children starts at -1.
        std::int64_t position = std::int64_t(parent->numChildren()) - 1;
        for (std::uint32_t k = 0; k < parent->numChildren(); ++k) {
          if (parent->getChildAt(k) == last) position = k;
        }
        at = std::uint32_t(position + 1);
      }
      parent->insertChildAt(at, y);
      if (y->isElement()) {
        Multiname name;
        if (valueXML != nullptr) {
          // The element was named after the target property, but an XML value brings its own name:
          // a value named b assigned through target a makes an element b. A list value gives the
          // name of its target property, if it has one.
          if (valueXML->getQualifiedName(name)) y->setQualifiedName(&name);
        } else if (XMLListObject* l = listOf(value); l != nullptr && l->m_hasTargetProperty &&
                                                      l->m_targetProperty.getName() != nullptr) {
          y->setQualifiedName(&l->m_targetProperty);
        }
      }
    }
    appendNode(y);
  }

  // Notifiers that ran since the decision (attributeAdded above) may have
  // taken the item out of this list.
  E4XNode* item = nodeAt(i);
  if (item == nullptr) return;
  E4XNode* parent = item->getParent();
  if (item->isKind(E4XNodeKind::Attribute)) {
    const Multiname name = attributeNameOf(item, core->findPublicNamespace());
    if (parent == nullptr) {
      // Without a parent there is no element to assign through, so the node itself takes the text.
      item->setValue(core->atomToString(v));
      return;
    }
    XMLObject* owner = xc->newXML(parent);
    owner->putProperty(name, v);
    // Looked up again by name so that the list holds the node the owner now has, which need not be
    // the item it held before.
    XMLListObject* found = owner->getMatching(name);
    // The notifiers may have changed this list: the item is replaced only
    // where it still stands.
    if (found->count() > 0 && nodeAt(i) == item) m_items.set(i, found->m_items.get(0));
    return;
  }
  // -1 means that no parent lists the item; then only this list changes and the tree is left
  // alone.
  const std::int32_t position = parent != nullptr ? item->childIndex() : -1;
  if (XMLListObject* l = listOf(v)) {
    // The private copy keeps the splice and the notification loop independent of the assigned
    // list, which may be this very list. Putting x and y at index 1 of a, b, c gives a, x, y, c;
    // an empty list just removes b.
    XMLListObject* c = l->shallowCopy();
    if (position >= 0) parent->replace(host, std::uint32_t(position), c->toAtom(), atom::kUndefined);
    // The copy's items take item i's place with one shift of the rest.
    m_items.splice(i, c->count(), 1, &c->m_items, 0);
    if (position >= 0 && parent->hasNotifierOnPath()) {
      for (std::uint32_t k = 0; k < c->count(); ++k) {
        E4XNode* inserted = c->nodeAt(k);
        // A notifier called earlier in this loop may have moved the node, and one that has left
        // the parent is not announced. The first node counts as a change of the old item, unless
        // it is that item, and the others as additions.
        if (inserted->getParent() != parent) continue;
        if (k == 0 && inserted == item) continue;
        const Atom insertedXML = xc->newXML(inserted)->toAtom();
        if (k == 0) {
          host.dispatchNotification(parent, E4XNotification::NodeChanged, parent, insertedXML,
                                    xc->newXML(item)->toAtom());
        } else {
          host.dispatchNotification(parent, E4XNotification::NodeAdded, parent, insertedXML, atom::kUndefined);
        }
      }
    }
    return;
  }
  const std::uint32_t leafKinds = kindBit(E4XNodeKind::Text) | kindBit(E4XNodeKind::CDATA) |
                                  kindBit(E4XNodeKind::Comment) | kindBit(E4XNodeKind::ProcessingInstruction);
  // An XML value replaces the whole item, and so does a string when the item is not an element.
  // Attributes were dealt with above, so what is left after this branch is a string for an
  // element.
  if (xmlOf(v) != nullptr || (kindBit(item->getKind()) & leafKinds) != 0) {
    if (position >= 0) {
      parent->replace(host, std::uint32_t(position), v, atom::kUndefined);
      // A text sends "textSet", whose notifier may have taken the new child
      // away: an XML object is made only for a child that is there.
      E4XNode* placed = parent->getChildAt(std::uint32_t(position));
      if (placed != nullptr && placed->getParent() == parent) {
        v = xc->newXML(placed)->toAtom();
        if (parent->hasNotifierOnPath())
          host.dispatchNotification(parent, E4XNotification::NodeAdded, parent, v, atom::kUndefined);
      }
    }
    // Entries must be nodes or XML objects, since nodeAt and getItem know no other form. A string
    // that got no node in the tree, for lack of a parent or because the new child was taken away,
    // is therefore converted by ToXML.
    if (atom::is(v, AtomKind::String)) v = xc->toXML(v)->toAtom();
    if (nodeAt(i) == item) m_items.set(i, v);
    return;
  }
  // The nameless wildcard assigns the content and keeps the element: x.a[0] = "t" leaves a in
  // place with the text t inside.
  Multiname all;
  getItem(i)->putProperty(all, v);
}

bool XMLListObject::delUintProperty(std::uint32_t index) {
  // An index past the end counts as deleted.
  if (index >= count()) return true;
  E4XNode* item = nodeAt(index);
  if (E4XNode* parent = item->getParent()) {
    XMLClass* xc = xmlClass();
    if (item->isKind(E4XNodeKind::Attribute)) {
      // An attribute made for a wildcard target has no name and no element
      // lists it: there is nothing to delete by name.
      Multiname name;
      if (item->getQualifiedName(name, core()->findPublicNamespace())) xc->newXML(parent)->deleteProperty(name);
    } else if (const std::int32_t position = item->childIndex(); position >= 0) {
      // The node leaves the tree before the notifier runs, so script sees the finished removal.
      // Only elements are announced. An item its parent no longer lists just leaves this list.
      parent->removeChild(std::uint32_t(position));
      if (item->isElement() && parent->hasNotifierOnPath()) {
        xc->host().dispatchNotification(parent, E4XNotification::NodeRemoved, parent, xc->newXML(item)->toAtom(),
                                        atom::kUndefined);
      }
    }
  }
  // The notifiers may have changed this list: the item goes only where it
  // still stands.
  if (nodeAt(index) == item) m_items.removeAt(index);
  return true;
}

bool XMLListObject::hasUintProperty(std::uint32_t index) { return index < count(); }

Atom XMLListObject::defaultValueString() { return toE4XString()->toAtom(); }

Atom XMLListObject::nextName(std::int32_t index) {
  // Enumeration indexes are one-based because 0 marks the end: index 1 stands for item 0, whose
  // name is "0".
  if (index < 1 || std::uint32_t(index) > count()) return atom::kNullString;
  return core()->internInt(index - 1)->toAtom();
}

Atom XMLListObject::nextValue(std::int32_t index) {
  // Only the lower bound needs a check; getUintProperty gives undefined past the end.
  if (index < 1) return atom::kUndefined;
  return getUintProperty(std::uint32_t(index - 1));
}

std::int32_t XMLListObject::nextNameIndex(std::int32_t index) {
  // Starts from 0 and returns 0 when done: a list of two items gives 1, 2, 0. The count is read on
  // each call, so items added or removed during a loop are taken into account.
  return index >= 0 && std::uint32_t(index) < count() ? index + 1 : 0;
}

}  // namespace zemplar
