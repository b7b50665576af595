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
#include <cstdint>
#include <string>
#include <vector>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/vm_error.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_builder.h"
#include "vm/e4x/xml_serializer.h"
#include "vm/e4x/xml_settings.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

using Runtime = vm_support::StandaloneRuntime;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  static Runtime runtime(false);
  Vxgc::EnterFrame frame;
  const bool ran = frame.run([&] {
    Vxgc::GCAutoEnter enter(runtime.gc);
    String* text = runtime.core->newStringUTF8(data, std::int32_t(size));
    exerciseDefaults(runtime.core, text);
    checkRoundTrip(runtime.core, text);
    exerciseDeep(runtime.core, data, size);
  });
  check(ran);
  return 0;
}
