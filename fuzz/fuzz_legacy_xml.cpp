// The legacy XML tokenizers and sprax.xml's documents over arbitrary bytes.
// The bytes go through the 8-bit tokenizer as a NUL-terminated buffer of
// exactly their size (a read past its end is a sanitizer report) and through
// the wide one as little-endian units, for SWF 5 to 10 with every flag;
// every token is checked to lie inside the source and freed (the leak
// checker is on for that part). Then the text is parsed into an XMLDocument
// (ignoreWhite from the first byte), printed, deep-cloned and printed again:
// ActionScript errors are expected, a crash or a sanitizer report is a
// finding, and so is a clone that prints differently from its original.
// With bit 1 of the first byte, the document's links are then rewritten
// from the input's last bytes (nodes shared by several parents, cycles)
// and every node printed and deep-cloned: a hang is a finding (run with a
// small -timeout).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "fuzz/leak_check_pause.h"
#include "gc/system_alloc.h"
#include "player/core/legacy_xml_tokenizer.h"
#include "player/core/legacy_xml_wide_tokenizer.h"
#include "tests/support/player_events_runtime.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;

constexpr std::size_t kMaxInput = 1 << 16;
constexpr std::uint32_t kXMLDocumentClass = 313;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

PlayerEventsRuntime& fuzzRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

void tokenize8(const std::uint8_t* data, std::size_t size, std::int32_t swfVersion, std::uint8_t flags) {
  // The tokenizer takes the buffer; it ends at the first NUL.
  auto* text = static_cast<char*>(Vxgc::systemAlloc(size + 1, 0));
  std::memcpy(text, data, size);
  text[size] = 0;
  const std::size_t length = std::strlen(text);
  LegacyXMLTokenizer tokenizer;
  tokenizer.init(text, swfVersion, (flags & 2) != 0, false, (flags & 1) != 0);
  tokenizer.condenseWhite = (flags & 4) != 0;
  LegacyXMLToken token;
  std::int32_t integer = 0;
  double number = 0;
  for (std::size_t steps = 0;; ++steps) {
    const LegacyXMLStatus status = tokenizer.getNext(token, kLegacyXMLStandardEntities);
    check(tokenizer.cursor >= tokenizer.source && tokenizer.cursor <= tokenizer.source + length);
    check(std::int32_t(status) <= 0 && std::int32_t(status) >= -8);
    if (status != LegacyXMLStatus::Ok) break;
    check(token.value != nullptr && std::strlen(token.value) <= length);
    check(steps <= length + 1);  // every token but one moves the cursor
    for (const LegacyXMLAttribute* a = token.attributes; a != nullptr; a = a->next) {
      check(a->name != nullptr && a->value != nullptr);
      static_cast<void>(token.findAttribute(a->name));
      static_cast<void>(token.getAttributeInt(a->name, &integer));
      static_cast<void>(token.getAttributeNumber(a->name, &number));
    }
  }
}

void tokenize16(const std::uint8_t* data, std::size_t size, std::int32_t swfVersion, std::uint8_t flags) {
  const std::size_t count = size / 2;
  auto* units = static_cast<char16_t*>(Vxgc::systemAlloc((count + 1) * sizeof(char16_t), 0));
  for (std::size_t i = 0; i < count; ++i) units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  units[count] = 0;
  std::size_t length = 0;
  while (units[length] != 0) ++length;
  LegacyXMLWideTokenizer tokenizer;
  tokenizer.init(units, swfVersion, (flags & 2) != 0, (flags & 1) != 0);
  LegacyXMLWideToken token;
  for (;;) {
    const LegacyXMLStatus status = tokenizer.getNext(token);
    check(tokenizer.cursor >= units && tokenizer.cursor <= units + length);
    if (status != LegacyXMLStatus::Ok) break;
    check(token.offset >= 0 && token.length >= 0 && std::size_t(token.offset) + std::size_t(token.length) <= length);
    for (const LegacyXMLWideAttribute* a = token.attributes; a != nullptr; a = a->next) check(a->name != nullptr);
  }
  Vxgc::systemFree(units);
}

// Runs f inside an exception frame; true when it raised.
bool raises(DudCore* core, const std::function<void()>& f) {
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
    return false;
  } catch (const ThrownException&) {
    frame.beginCatch();
    return true;
  }
}

void parseDocument(const std::uint8_t* data, std::size_t size, bool ignoreWhite) {
  PlayerEventsRuntime& rt = fuzzRuntime();
  PlayerToplevel* top = rt.toplevel;
  PlayerDudCore* core = rt.core;
  String* source = core->newStringUTF8(data, std::int32_t(size));
  ScriptObject* document = top->constructWithFormat<"">(top->playerClass(kXMLDocumentClass));
  top->setPublicProperty(document->toAtom(), rt.str("ignoreWhite"), atom::fromBoolean(ignoreWhite));
  if (raises(core, [&] { top->callMethodWithFormat<"S">(document->toAtom(), rt.str("parseXML"), source); })) return;
  String* printed = nullptr;
  String* clonePrinted = nullptr;
  const bool failed = raises(core, [&] {
    printed = core->atomToString(top->callMethodWithFormat<"">(document->toAtom(), rt.str("toString")));
    const Atom clone = top->callMethodWithFormat<"b">(document->toAtom(), rt.str("cloneNode"), true);
    clonePrinted = core->atomToString(top->callMethodWithFormat<"">(clone, rt.str("toString")));
  });
  check(!failed);
  // The document prints its declarations and "<>" for no children; its
  // clone is a plain node without a name: the children print to the same
  // length (attributes may enumerate in another order).
  const Atom first = top->getPublicProperty(document->toAtom(), rt.str("firstChild"));
  if (!atom::isNullOrUndefined(first) &&
      atom::isNullOrUndefined(top->getPublicProperty(document->toAtom(), rt.str("xmlDecl"))) &&
      atom::isNullOrUndefined(top->getPublicProperty(document->toAtom(), rt.str("docTypeDecl")))) {
    check(printed->length() == clonePrinted->length());
  }
}

// Links scripts may write: up to 64 nodes of the document (in document
// order) are relinked as the input's trailing bytes say, each pair naming
// a node and a link to set to another node (shared children, cycles,
// chains that merge). Printing and deep cloning then end, with the cycle
// error or a text, in time bounded by the nodes.
void relinkAndPrint(const std::uint8_t* data, std::size_t size) {
  PlayerEventsRuntime& rt = fuzzRuntime();
  PlayerToplevel* top = rt.toplevel;
  PlayerDudCore* core = rt.core;
  ScriptObject* document = top->constructWithFormat<"">(top->playerClass(kXMLDocumentClass));
  if (raises(core, [&] {
        top->callMethodWithFormat<"S">(document->toAtom(), rt.str("parseXML"), core->newStringUTF8(data, std::int32_t(size)));
      })) {
    return;
  }
  // The nodes stay in a collected Array: relinking may leave some
  // reachable from nowhere else.
  ArrayObject* nodes = top->newArray(0);
  const Atom first = document->toAtom();
  nodes->push(&first, 1);
  for (std::uint32_t k = 0; k < nodes->getLength() && nodes->getLength() < 64; ++k) {
    for (Atom child = top->getPublicProperty(nodes->getUintProperty(k), rt.str("firstChild"));
         !atom::isNullOrUndefined(child) && nodes->getLength() < 64;
         child = top->getPublicProperty(child, rt.str("nextSibling"))) {
      nodes->push(&child, 1);
    }
  }
  const std::uint32_t count = nodes->getLength();
  static const char* const kLinks[] = {"firstChild", "lastChild", "nextSibling", "previousSibling", "parentNode"};
  // Three bytes per link from the end of the input: node, link, target.
  for (std::size_t at = size; at >= 3 && size - at < 3 * 16; at -= 3) {
    const Atom node = nodes->getUintProperty(data[at - 1] % count);
    const char* link = kLinks[data[at - 2] % 5];
    const Atom target = nodes->getUintProperty(data[at - 3] % count);
    top->setPublicProperty(node, rt.str(link), target);
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    const Atom node = nodes->getUintProperty(k);
    static_cast<void>(raises(core, [&] { top->callMethodWithFormat<"">(node, rt.str("toString")); }));
    static_cast<void>(raises(core, [&] { top->callMethodWithFormat<"b">(node, rt.str("cloneNode"), true); }));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  for (std::int32_t swfVersion = 5; swfVersion <= 10; ++swfVersion) {
    for (std::uint8_t flags = 0; flags < 8; ++flags) {
      tokenize8(data + 1, size - 1, swfVersion, flags);
      if (flags < 4) tokenize16(data + 1, size - 1, swfVersion, flags);
    }
  }
  const LeakCheckPause noLeakCheck;
  parseDocument(data + 1, size - 1, (mode & 1) != 0);
  if ((mode & 2) != 0) relinkAndPrint(data + 1, size - 1);
  return 0;
}
