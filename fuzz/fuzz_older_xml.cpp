// Text through the older model's XML classes: parsed into a document,
// written, and the written text parsed and written again, under SWF 5 to 10
// (the first byte, modulo 6); then the entity decoder and the global
// conversions unescape, parseInt and parseFloat over the same text. On a
// text that libxml2 finds well formed (no DOCTYPE and no processing
// instruction, SWF 7 or later) the parse must succeed and give libxml2's
// element structure: names and attribute names in document order by depth.
// A parse that succeeds must write a text that parses again to the same
// text. A crash, a hang, a read outside the text, a leak or an unbounded
// recursion is a finding. libxml2 is the oracle only.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "older/natives/global_conversion_natives.h"
#include "older/xml/xml_node.h"
#include "fuzz/older_player_run.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"

namespace {

std::string utf8Of(StringRep16* s) {
  if (s == nullptr) return std::string();
  char* text = s->toUTF8();
  std::string out = text != nullptr ? text : "";
  if (text != nullptr) Vxgc::systemFree(text);
  return out;
}

std::string written(XMLDoc* document) {
  StringBuffer16 buffer(128);
  document->serialize(buffer);
  return utf8Of(StringRep16::newFromWideString(document->player().names(), buffer.units(), 10));
}

// One line per element: depth, name, then its attribute names sorted.
void ourStructure(XMLNode* root, std::vector<std::string>& out) {
  struct Item {
    XMLNode* node;
    int depth;
  };
  std::vector<Item> stack{{root, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    for (std::uint32_t i = item.node->childCount(); i-- > 0;) stack.push_back({item.node->childAt(i), item.depth + 1});
    if (item.node == root || item.node->nodeType() != XMLNode::kElement) continue;
    StringRep16* name = nullptr;
    std::string line = std::to_string(item.depth) + " " + (item.node->getName(name) ? utf8Of(name) : "?");
    std::vector<std::string> names;
    if (auto* attributes = item.node->attributes()) {
      for (std::int32_t s = 0; s < attributes->ownSlotCount(); ++s) {
        if (ScriptSlot* slot = attributes->ownSlotAt(s)) names.push_back(utf8Of(slot->m_name.get().stringRep()));
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) line += " " + n;
    out.push_back(line);
  }
}

void libxmlStructure(xmlNode* node, int depth, std::vector<std::string>& out) {
  struct Item {
    xmlNode* node;
    int depth;
  };
  std::vector<Item> stack;
  for (xmlNode* n = node; n != nullptr; n = n->next) stack.push_back({n, depth});
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.node->type != XML_ELEMENT_NODE) continue;
    std::vector<Item> children;
    for (xmlNode* c = item.node->children; c != nullptr; c = c->next) children.push_back({c, item.depth + 1});
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    std::string name = reinterpret_cast<const char*>(item.node->name);
    if (item.node->ns != nullptr && item.node->ns->prefix != nullptr)
      name = std::string(reinterpret_cast<const char*>(item.node->ns->prefix)) + ":" + name;
    std::string line = std::to_string(item.depth) + " " + name;
    std::vector<std::string> names;
    for (xmlAttr* a = item.node->properties; a != nullptr; a = a->next) {
      std::string n = reinterpret_cast<const char*>(a->name);
      if (a->ns != nullptr && a->ns->prefix != nullptr) n = std::string(reinterpret_cast<const char*>(a->ns->prefix)) + ":" + n;
      names.push_back(n);
    }
    for (xmlNs* ns = item.node->nsDef; ns != nullptr; ns = ns->next)
      names.push_back(ns->prefix != nullptr ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns");
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) line += " " + n;
    out.push_back(line);
  }
}

bool libxmlAgrees(const std::string& text, XMLDoc* document) {
  xmlDocPtr parsed = xmlReadMemory(text.data(), int(text.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (parsed == nullptr) return true;
  if (document->getStatus() != 0) {
    xmlFreeDoc(parsed);
    return false;
  }
  std::vector<std::string> theirs;
  libxmlStructure(xmlDocGetRootElement(parsed), 1, theirs);
  xmlFreeDoc(parsed);
  std::vector<std::string> ours;
  ourStructure(document, ours);
  return ours == theirs;
}

void conversion(CorePlayer& player, std::int32_t method, const std::string& text) {
  ScriptAtom args[2];
  args[0].setString(player, text.c_str(), player.getSwfVersion());
  args[1].setInt(16, player);
  NativeCallInfo call{&player, nullptr, method == 2 ? 2 : 1, args, 0, ScriptAtom(), nullptr, method};
  globalConversionNative(call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t version = 5 + data[0] % 6;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.find('\0') != std::string::npos) return 0;
  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.m_rootSwfVersion = version;
    player.setCurrentSecurityContext(&world);
    StringRep16* source = StringRep16::newFromCString(player.names(), text.c_str(), version);
    auto* document = new (player.collector()) XMLDoc(player, source, nullptr);
    const std::string first = written(document);
    if (version >= 7 && text.find("<!") == std::string::npos && text.find("<?") == std::string::npos &&
        !libxmlAgrees(text, document))
      std::abort();
    if (document->getStatus() == 0) {
      auto* again = new (player.collector()) XMLDoc(
          player, StringRep16::newFromCString(player.names(), first.c_str(), version), nullptr);
      if (version >= 6 && (again->getStatus() != 0 || written(again) != first)) std::abort();
    }
    XMLNode* copy = document->cloneNode(true);
    StringBuffer16 buffer(16);
    copy->serialize(buffer);
    StringRep16* decoded = source;
    decodeXMLEntities(player, decoded);
    for (const std::int32_t method : {1, 2, 3}) conversion(player, method, text);
  });
  return 0;
}
