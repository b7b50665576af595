// XML text through the tokenizer, the tree builder and the serialiser. The
// input is raw document text (decoded leniently from UTF-8). Under the
// default settings the tree is written pretty-printed, converted to its E4X
// strings and deep-copied (the copy must equal it). Under settings that keep
// every node and add no layout, the markup of the tree must parse back to
// the same tree, for every tree whose names can be written as XML (local
// names and processing-instruction targets are NCNames, no target is "xml",
// no declaration binds the prefix "xmlns"); the text of adjacent text nodes,
// which only ignored DOCTYPE or XML declarations can separate, is compared
// merged. Parse errors are the expected outcome of most inputs. The input
// is also parsed inside elements nested up to 4,096 deep and printed
// under a heap limit: the text comes out or the printing stops with the
// out-of-memory error.
//
// The input's bytes also drive E4X assignments (list index assignments,
// x.name = v, the attribute forms, replace, the child insertions and
// deletions) on the parsed tree while script re-enters them: a change
// notifier or the assigned value's toString changes the tree or the list
// (as the input says) and forces a full collection. A sanitizer report is
// a finding; errors the assignments raise are expected.
//
// An input starting with 'L' instead builds one large structure from its
// next bytes (up to 40,000 attributes, namespace declarations, prefixless
// namespaces or nested elements, or 500,000 children) and parses, prints and
// edits it; its processor time must stay within a bound linear in the size
// built, so a quadratic path is a finding.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "player/core/script_try.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vm_error.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_builder.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"
#include "vm/e4x/xml_serializer.h"
#include "vm/e4x/xml_settings.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// One heap, collector and core with the builtin classes, and a toplevel
// whose XML classes the assignments use, for the whole run.
struct Runtime : vm_support::StandaloneToplevel {
  Runtime() {
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    // Every builtin class, in order (as the builtin scripts expect).
    for (std::uint32_t i = 0; i < core->abc().builtinPool->classes.length(); ++i)
      static_cast<void>(toplevel->getBuiltinClass(i));
  }
};

Runtime& runtime() {
  static Runtime rt;
  return rt;
}

ElementE4XNode* parseOrNull(DudCore* core, String* text, const XMLSettings& settings) {
  Namespace* publicNs = core->publicNamespace();
  try {
    return buildXMLTree(core, text, publicNs, publicNs, settings);
  } catch (const VMErrorException&) {
    return nullptr;
  }
}

// Every element below root, root included, in document order.
std::vector<E4XNode*> elementsOf(E4XNode* root) {
  std::vector<E4XNode*> out;
  std::vector<E4XNode*> pending{root};
  while (!pending.empty()) {
    E4XNode* node = pending.back();
    pending.pop_back();
    out.push_back(node);
    for (std::uint32_t i = node->numChildren(); i-- > 0;) {
      E4XNode* child = node->getChildAt(i);
      if (child->isElement()) pending.push_back(child);
    }
  }
  return out;
}

bool isName(DudCore* core, String* name) { return name != nullptr && core->isXmlNCName(name->toAtom()); }

// The names of the tree (below the wrapper) can be written as XML.
bool hasWritableNames(DudCore* core, E4XNode* wrapper) {
  String* xml = core->internConstantString("xml");
  String* xmlns = core->internConstantString("xmlns");
  for (E4XNode* element : elementsOf(wrapper)) {
    if (element != wrapper && !isName(core, element->getLocalName())) return false;
    for (std::uint32_t i = 0; i < element->numAttributes(); ++i) {
      if (!isName(core, element->getAttributeAt(i)->getLocalName())) return false;
    }
    for (std::uint32_t i = 0; i < element->numNamespaces(); ++i) {
      const auto* ns = atom::pointer<Namespace>(element->getNamespaces()->get(i));
      if (ns->getPrefix() == xmlns->toAtom()) return false;
    }
    for (std::uint32_t i = 0; i < element->numChildren(); ++i) {
      E4XNode* child = element->getChildAt(i);
      if (!child->isKind(E4XNodeKind::ProcessingInstruction)) continue;
      String* target = child->getLocalName();
      if (!isName(core, target) || String::equals(target, xml)) return false;
    }
  }
  return true;
}

// Adjacent text nodes become one.
void mergeAdjacentTexts(E4XNode* wrapper) {
  for (E4XNode* element : elementsOf(wrapper)) {
    for (std::uint32_t i = 0; i + 1 < element->numChildren();) {
      E4XNode* first = element->getChildAt(i);
      E4XNode* second = element->getChildAt(i + 1);
      if (first->isKind(E4XNodeKind::Text) && second->isKind(E4XNodeKind::Text)) {
        first->setValue(String::concat(first->getValue(), second->getValue()));
        element->removeChild(i + 1);
      } else {
        ++i;
      }
    }
  }
}

void exerciseDefaults(DudCore* core, String* text) {
  const XMLSettings settings;
  ElementE4XNode* tree = parseOrNull(core, text, settings);
  if (tree == nullptr) return;
  Namespace* publicNs = core->publicNamespace();
  check(XMLSerializer::toXMLString(core, tree, settings, publicNs) != nullptr);
  for (std::uint32_t i = 0; i < tree->numChildren(); ++i) {
    check(XMLSerializer::toE4XString(core, tree->getChildAt(i), settings, publicNs) != nullptr);
  }
  const E4XNode* copy = tree->deepCopy(settings);
  check(copy->equals(tree, publicNs));
}

void checkRoundTrip(DudCore* core, String* text) {
  XMLSettings keepAll;
  keepAll.flags = 0;
  ElementE4XNode* first = parseOrNull(core, text, keepAll);
  if (first == nullptr || !hasWritableNames(core, first)) return;
  Namespace* publicNs = core->publicNamespace();
  XMLSerializer serializer(core, keepAll, publicNs);
  for (std::uint32_t i = 0; i < first->numChildren(); ++i) serializer.writeMarkup(first->getChildAt(i));
  ElementE4XNode* second = parseOrNull(core, serializer.toString(), keepAll);
  check(second != nullptr);
  mergeAdjacentTexts(first);
  check(second->numChildren() == first->numChildren());
  for (std::uint32_t i = 0; i < first->numChildren(); ++i) {
    check(second->getChildAt(i)->equals(first->getChildAt(i), publicNs));
  }
}

// The input wrapped in elements nested as deep as its first two bytes say
// (up to 4,096; printed with indentation, about depth^2 units) and printed
// under a hard heap limit 4 MB above what the heap uses (text up to a
// million units): the text is written, or the printing stops with the
// catchable Error 1000.
// The limit is lifted again before anything else runs.
void exerciseDeep(DudCore* core, const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const std::uint32_t depth = (std::uint32_t(data[0]) << 8 | data[1]) % 4096 + 1;
  std::string text;
  text.reserve(std::size_t(depth) * 7 + size);
  for (std::uint32_t i = 0; i < depth; ++i) text += "<a>";
  text.append(reinterpret_cast<const char*>(data + 2), size - 2);
  for (std::uint32_t i = 0; i < depth; ++i) text += "</a>";
  ElementE4XNode* tree = parseOrNull(
      core, core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size())),
      XMLSettings());
  if (tree == nullptr) return;
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  const std::uint32_t hard = heap->getConfig().heapLimit;
  const std::uint32_t soft = heap->getConfig().heapSoftLimit;
  heap->setPageLimits(heap->getAllocatedPages() + 1024, 0);
  std::int32_t error = 0;
  try {
    static_cast<void>(XMLSerializer::toXMLString(core, tree, XMLSettings(), core->publicNamespace()));
  } catch (const VMErrorException& e) {
    error = e.id;
  }
  heap->setPageLimits(hard, soft);
  check(error == 0 || error == 1000);
}

// ---- assignments while script re-enters them ----

// What a notifier or a value's toString does when it runs: the mutation the
// input chose, then a full collection; a few times per assignment at most.
struct Reentry {
  Runtime* rt = nullptr;
  XMLObject* x = nullptr;
  XMLListObject* list = nullptr;
  std::uint8_t mutation = 0;
  std::uint8_t trigger = 0;  // the notification that runs it (11: any)
  int runsLeft = 0;
};
Reentry g_reentry;

// Runs f; a script error it raises is an expected outcome.
void tolerant(DudCore* core, const std::function<void()>& f) {
  static_cast<void>(tryScript(core, f, [](Exception*) {}));
}

void mutate() {
  Reentry& r = g_reentry;
  if (r.runsLeft <= 0) return;
  --r.runsLeft;
  Multiname all;
  Multiname allAttributes;
  allAttributes.setFlags(Multiname::kAttribute);
  switch (r.mutation % 7) {
    case 0:  // the root emptied
      static_cast<void>(r.x->deleteProperty(all));
      break;
    case 1: {  // every element emptied
      XMLListObject* below = r.x->descendants(all);
      for (std::uint32_t i = 0; i < below->count(); ++i) {
        if (below->nodeAt(i)->isElement()) static_cast<void>(below->getItem(i)->deleteProperty(all));
      }
      static_cast<void>(r.x->deleteProperty(all));
      break;
    }
    case 2:  // the list emptied
      while (r.list != nullptr && r.list->count() > 0) static_cast<void>(r.list->delUintProperty(0));
      break;
    case 3:  // the list's first item dropped
      if (r.list != nullptr) static_cast<void>(r.list->delUintProperty(0));
      break;
    case 4:  // new children
      static_cast<void>(r.x->setChildren(
          static_cast<XMLListClass*>(r.rt->toplevel->xmlListClass())
              ->toXMLList(r.rt->core->newStringLatin1("<z/><z>t</z>")->toAtom())
              ->toAtom()));
      break;
    case 5:  // the attributes deleted
      static_cast<void>(r.x->deleteProperty(allAttributes));
      break;
    default:  // the tree released (System.disposeXML)
      r.x->node()->detachDescendants();
      break;
  }
  r.rt->gc->collect();
}

// A function standing in for a script notifier (no fields of its own: the
// Function class lays its slots out right after the base object).
class MutatingNotifier : public FunctionObject {
 public:
  MutatingNotifier(VTable* vtable, MethodEnv* env) : FunctionObject(vtable, env) {}
  Atom call(std::int32_t argc, Atom* argv) override {
    // Reads what it is given, as a notifier that traces it would.
    if (argc >= 4 && (DudCore::asXML(argv[4]) != nullptr || DudCore::asXMLList(argv[4]) != nullptr))
      static_cast<void>(core()->toXMLString(argv[4]));
    if (argc >= 2) {
      const std::uint8_t trigger = g_reentry.trigger;
      String* type = core()->atomToString(argv[2]);
      if (trigger >= 11 || type->equalsLatin1(kNotificationNames[trigger])) mutate();
    }
    return atom::kUndefined;
  }
  static constexpr const char* kNotificationNames[11] = {
      "attributeAdded", "attributeRemoved", "attributeChanged", "nodeAdded",  "nodeRemoved", "nodeChanged",
      "namespaceAdded", "namespaceRemoved", "namespaceSet",     "nameSet",    "textSet"};
};

Traits g_plainTraits{BuiltinType::None, nullptr};
VTable g_plainVTable{&g_plainTraits};

// A value whose string conversion mutates first (script's toString).
class MutatingString : public ScriptObject {
 public:
  explicit MutatingString(String* text) : ScriptObject(&g_plainVTable), m_text(text) {}
  Atom defaultValueString() override {
    mutate();
    return m_text->toAtom();
  }
  Atom defaultValue() override { return defaultValueString(); }

 private:
  String* m_text;
};

// The bytes of the input read one at a time (0 past the end).
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
  [[nodiscard]] bool done() const { return m_at >= m_size; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

void exerciseAssignments(Runtime& rt, String* text, const std::uint8_t* data, std::size_t size) {
  DudCore* core = rt.core;
  Toplevel* top = rt.toplevel;
  auto* xmlClass = static_cast<XMLClass*>(top->xmlClass());
  auto* listClass = static_cast<XMLListClass*>(top->xmlListClass());
  XMLObject* x = nullptr;
  tolerant(core, [&] { x = xmlClass->toXML(text->toAtom()); });
  if (x == nullptr || !x->node()->isElement()) {
    x = xmlClass->toXML(core->newStringLatin1("<r a='1' b='2'>t<b><i/>u</b><c/><b/>v<![CDATA[w]]></r>")->toAtom());
  }
  // The notifier goes on the root; the input's bytes say the rest.
  Atom nothing[1] = {atom::kNullObject};
  auto* model = atom::pointer<FunctionObject>(top->functionClass()->construct(0, nothing));
  VTable* vtable = model->vtable();
  auto* notifier = new (allocClassObject(vtable, sizeof(MutatingNotifier)))
      MutatingNotifier(vtable, model->getCallMethodEnv());
  tolerant(core, [&] { static_cast<void>(x->setNotification(notifier->toAtom())); });
  // What script would hold in its variables (the tree, the lists): kept
  // where the collector sees it, as the mutations' collections run.
  auto* held = new (rt.gc) E4XList(16);
  held->atoms.push(x->toAtom());
  Reentry& r = g_reentry;
  r = Reentry{};
  r.rt = &rt;
  r.x = x;
  ByteReader in(data, size);
  auto name = [&](std::uint8_t b, bool attribute) {
    static const char* const kNames[] = {"a", "b", "c", "*", "i", "z"};
    if (kNames[b % 6][0] == '*') {
      Multiname any;
      if (attribute) any.setFlags(Multiname::kAttribute);
      return any;
    }
    return Multiname(core->publicNamespace(), core->internConstantString(kNames[b % 6]), attribute);
  };
  for (int op = 0; op < 8 && !in.done(); ++op) {
    const std::uint8_t form = in.next();
    const std::uint8_t arg = in.next();
    r.mutation = in.next();
    r.trigger = in.next() % 12;
    r.runsLeft = 1 + (r.mutation >> 6);
    // The list assigned through (when the form uses one).
    Multiname listName = name(arg >> 4, (arg & 8) != 0);
    r.list = nullptr;
    tolerant(core, [&] {
      r.list = (arg & 4) != 0 ? x->children() : x->getMatching(listName);
    });
    if (r.list != nullptr) held->atoms.push(r.list->toAtom());
    const bool scripted = (arg & 2) != 0;
    const Atom value = scripted ? (new (rt.gc) MutatingString(core->newStringLatin1("v")))->toAtom()
                                : core->newStringLatin1((arg & 1) != 0 ? "<n>m</n>" : "v")->toAtom();
    held->atoms.push(value);
    const std::uint32_t index = arg & 3;
    if (r.list == nullptr) continue;
    tolerant(core, [&] {
      switch (form % 12) {
        case 0: r.list->setUintProperty(index, value); break;
        case 1: r.list->setUintProperty(r.list->count(), value); break;
        case 2: x->putProperty(listName, value); break;
        case 3: static_cast<void>(x->replace(listName.getName() != nullptr ? listName.getName()->toAtom()
                                                                          : core->intToAtom(index),
                                             value));
          break;
        case 4: static_cast<void>(x->appendChild(value)); break;
        case 5: static_cast<void>(x->prependChild(value)); break;
        case 6: static_cast<void>(x->insertChildAfter(r.list->count() > 0 ? r.list->getItem(0)->toAtom()
                                                                          : atom::kNullObject,
                                                      value));
          break;
        case 7: static_cast<void>(x->deleteProperty(listName)); break;
        case 8: static_cast<void>(r.list->delUintProperty(index)); break;
        case 9: static_cast<void>(x->setChildren(value)); break;
        case 10: r.list->setUintProperty(index, listClass->toXMLList(core->newStringLatin1("<p/><q/>")->toAtom())->toAtom());
          break;
        default: r.list->putProperty(name(arg, false), value); break;
      }
    });
    // Whatever ran, what is left prints.
    r.runsLeft = 0;
    tolerant(core, [&] {
      static_cast<void>(x->toXMLStringValue());
      if (r.list != nullptr) {
        for (std::uint32_t i = 0; i < r.list->count(); ++i) check(r.list->nodeAt(i) != nullptr);
        static_cast<void>(r.list->toXMLStringValue());
      }
    });
  }
  r = Reentry{};
  check(held->atoms.get(0) == x->toAtom());
}

// ---- large structures in linear time ----

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One element with up to 500,000 children (elements b and c, texts and
// CDATA in turn), built node by node, and one edit that once shifted the
// rest of the children per removal: a removal per child costs far more at
// this count than the bound allows.
void exerciseManyChildren(Runtime& rt, const std::uint8_t* data, std::size_t size) {
  if (size < 6) return;
  DudCore* core = rt.core;
  const std::uint32_t count = (std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 8 | data[4]) % 500000 + 1;
  auto* xmlClass = static_cast<XMLClass*>(rt.toplevel->xmlClass());
  auto* element = new (rt.gc) ElementE4XNode(nullptr);
  element->setQualifiedName(core->internConstantString("r"), nullptr);
  element->reserveChildren(count);
  String* b = core->internConstantString("b");
  String* c = core->internConstantString("c");
  String* t = core->internConstantString("t");
  for (std::uint32_t i = 0; i < count; ++i) {
    E4XNode* child = nullptr;
    switch (i % 4) {
      case 0:
      case 2: {
        auto* e = new (rt.gc) ElementE4XNode(element);
        e->setQualifiedName(i % 4 == 0 ? b : c, nullptr);
        child = e;
        break;
      }
      case 1: child = new (rt.gc) TextE4XNode(element, t); break;
      default: child = new (rt.gc) CDATAE4XNode(element, t); break;
    }
    element->addChild(child);
  }
  XMLObject* x = xmlClass->newXML(element);
  const Multiname name(core->publicNamespace(), b);
  const double began = threadSeconds();
  tolerant(core, [&] {
    switch (size > 5 ? data[5] % 5 : 0) {
      case 0: static_cast<void>(x->deleteProperty(name)); break;
      case 1: x->putProperty(name, core->newStringLatin1("v")->toAtom()); break;
      case 2: static_cast<void>(x->replace(b->toAtom(), core->newStringLatin1("v")->toAtom())); break;
      case 3: static_cast<void>(x->normalize()); break;
      default: static_cast<void>(x->text()->normalize()); break;
    }
  });
  const double seconds = threadSeconds() - began;
  check(seconds < 1.0 + 4e-6 * count);
}

// Builds from the bytes after 'L' one element with up to 40,000 attributes,
// declarations, prefixless namespaces or children (or that many nested
// elements), parses, prints and edits it; the processor time must stay
// within a bound linear in the count (generous: the sanitizers and a loaded
// machine), which quadratic work at these counts passes many times over.
void exerciseLarge(Runtime& rt, const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  DudCore* core = rt.core;
  Toplevel* top = rt.toplevel;
  auto* xmlClass = static_cast<XMLClass*>(top->xmlClass());
  const std::uint8_t kind = data[1] % 6;
  if (kind == 5) {
    exerciseManyChildren(rt, data, size);
    return;
  }
  const std::uint32_t count = (std::uint32_t(data[2]) << 8 | data[3]) % 40000 + 1;
  // A few letters the input chooses, for values and texts.
  std::string tail;
  for (std::size_t i = 5; i < size && tail.size() < 16; ++i) tail += char('a' + data[i] % 26);
  const std::uint8_t operation = size > 4 ? data[4] : 0;
  const double began = threadSeconds();
  auto parse = [&](const std::string& text) {
    XMLObject* parsed = nullptr;
    tolerant(core, [&] {
      parsed = xmlClass->toXML(
          core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()))
              ->toAtom());
    });
    return parsed;
  };
  auto numbered = [](const char* prefix, std::uint32_t i) { return prefix + std::to_string(i); };
  std::string text = "<r";
  XMLObject* x = nullptr;
  switch (kind) {
    case 0:  // attributes
      for (std::uint32_t i = 0; i < count; ++i) text += " " + numbered("a", i) + "='" + tail + "'";
      x = parse(text + "><b/>" + tail + "</r>");
      break;
    case 1:  // declarations, and names that use them
      for (std::uint32_t i = 0; i < count; ++i) text += " xmlns:" + numbered("p", i) + "='" + numbered("u", i) + "'";
      text += ">";
      for (std::uint32_t i = 0; i < count; i += 2) text += "<" + numbered("p", i) + ":e " + numbered("p", i) + ":a=''/>";
      x = parse(text + "<c xmlns:p0='v'/></r>");
      break;
    case 2: {  // attributes in namespaces without a prefix
      x = parse("<r xmlns='urn:d'/>");
      auto* element = static_cast<ElementE4XNode*>(x->node());
      for (std::uint32_t i = 0; i < count; ++i) {
        auto* attribute = new (rt.gc) AttributeE4XNode(element, core->newStringLatin1(tail.c_str()));
        attribute->setQualifiedName(core->internConstantString("a"),
                                    core->newNamespace(core->internString(core->newStringLatin1(numbered("urn:", i).c_str())),
                                                       Namespace::kPublic));
        element->addAttribute(attribute);
      }
      break;
    }
    case 3: {  // nested elements in namespaces without a prefix
      x = parse("<r xmlns='urn:d'/>");
      auto* parent = static_cast<ElementE4XNode*>(x->node());
      for (std::uint32_t i = 0; i < count; ++i) {
        auto* child = new (rt.gc) ElementE4XNode(parent);
        child->setQualifiedName(core->internConstantString("e"),
                                core->newNamespace(core->internString(core->newStringLatin1(numbered("urn:", i).c_str())),
                                                   Namespace::kPublic));
        parent->addChild(child);
        parent = child;
      }
      break;
    }
    default:  // children: elements, texts and CDATA in turn
      text += ">";
      for (std::uint32_t i = 0; i < count; ++i) text += i % 3 == 0 ? "<b/>" : i % 3 == 1 ? tail + "<c/>" : "<![CDATA[c]]>";
      x = parse(text + "</r>");
      break;
  }
  if (x == nullptr) return;
  // Without layout: a deep tree prints in linear text.
  XMLSettings flat = xmlClass->settings();
  const XMLSettings saved = flat;
  flat.setFlag(XMLSettings::kPrettyPrinting, false);
  xmlClass->setSettings(flat);
  Multiname all;
  Multiname allAttributes;
  allAttributes.setFlags(Multiname::kAttribute);
  const Multiname b(core->publicNamespace(), core->internConstantString("b"));
  // The markup, and one operation the input chooses.
  tolerant(core, [&] {
    static_cast<void>(x->toXMLStringValue());
    switch (operation % 9) {
      case 0: {
        XMLObject* copy = x->copy();
        static_cast<void>(x->contains(copy->toAtom()));
        break;
      }
      case 1:
        static_cast<void>(x->inScopeNamespaces());
        if (x->node()->numChildren() > 0) {
          XMLObject* last = x->children()->getItem(std::uint32_t(x->node()->numChildren() - 1));
          static_cast<void>(last->namespaceDeclarations());
          static_cast<void>(last->inScopeNamespaces());
        }
        break;
      case 2:
        if (x->node()->numNamespaces() > 0)
          static_cast<void>(x->removeNamespace(x->node()->getNamespaces()->get(x->node()->numNamespaces() - 1)));
        break;
      case 3: static_cast<void>(x->children()->normalize()); break;
      case 4: x->putProperty(b, core->newStringLatin1("v")->toAtom()); break;
      case 5: static_cast<void>(x->normalize()); break;
      case 6: static_cast<void>(x->insertChildAfter(atom::kNullObject, x->copy()->children()->toAtom())); break;
      case 7: x->putProperty(allAttributes, core->newStringLatin1("v")->toAtom()); break;
      default: static_cast<void>(x->deleteProperty(all)); break;
    }
  });
  xmlClass->setSettings(saved);
  const double seconds = threadSeconds() - began;
  check(seconds < 2.0 + 150e-6 * count);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LeakCheckPause pause;
  static_cast<void>(runtime());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  Runtime& rt = runtime();
  LeakCheckPause pause;
  Vxgc::EnterFrame frame;
  const bool ran = frame.run([&] {
    Vxgc::GCAutoEnter enter(rt.gc);
    // The node-level parts see VM errors as such; the XML classes raise
    // them as script errors of the toplevel.
    auto withToplevel = [&](const std::function<void()>& f) {
      struct Current {
        explicit Current(Toplevel* toplevel) { DudCore::setCurrentCore(toplevel); }
        ~Current() { DudCore::setCurrentCore(nullptr); }
      } current(rt.toplevel);
      f();
    };
    if (size > 0 && data[0] == 'L') {
      withToplevel([&] { exerciseLarge(rt, data, size); });
      return;
    }
    String* text = rt.core->newStringUTF8(data, std::int32_t(size));
    exerciseDefaults(rt.core, text);
    checkRoundTrip(rt.core, text);
    exerciseDeep(rt.core, data, size);
    withToplevel([&] { exerciseAssignments(rt, text, data, size); });
  });
  check(ran);
  return 0;
}
