// tests/api/system/xml_document_test.cpp: sprax.xml: the parser classes over
// the VM's tokenizer, documents parsed and printed back, their failures, the
// links the node methods keep (and the cache behind childNodes), clones,
// namespace look-ups, trees nested 100,000 deep, and links scripts made
// cyclic.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/system/xml/xml_parser_objects.h"
#include "player/player_compiled.h"
#include "tests/api/system/xml_fixture/xml_fixture_hooks.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/support/heap_limit.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/player_events_runtime.h"
#include "vm/core/array_object.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"
#include "xmlfix/xmlfix_ids.h"
#include "xmlfix/xmlfix_tables.h"

namespace {

using namespace zemplar;

constexpr std::uint32_t kXMLNodeClass = 137;
constexpr std::uint32_t kXMLDocumentClass = 313;

class XMLDocumentTest : public ::testing::Test {
 protected:
  String* str(const std::string& s) {
    return p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(s.data()), std::int32_t(s.size()));
  }
  String* name(const char* s) { return p.core->internConstantString(s); }
  std::string text(Atom a) { return p.text(p.core->atomToString(a)); }

  ScriptObject* document(const char* source) {
    return p.kept->keep(top->constructWithFormat<"S">(top->playerClass(kXMLDocumentClass), source ? str(source) : nullptr));
  }
  ScriptObject* node(std::uint32_t type, const char* value) {
    return p.kept->keep(top->constructWithFormat<"uS">(top->playerClass(kXMLNodeClass), type, str(value)));
  }
  Atom get(ScriptObject* o, const char* property) { return top->getPublicProperty(o->toAtom(), name(property)); }
  void set(ScriptObject* o, const char* property, Atom value) { top->setPublicProperty(o->toAtom(), name(property), value); }
  ScriptObject* object(Atom a) { return atom::isNullOrUndefined(a) ? nullptr : atom::pointer<ScriptObject>(a); }
  ScriptObject* linkOf(ScriptObject* o, const char* property) { return object(get(o, property)); }
  Atom call(ScriptObject* o, const char* method) { return top->callMethodWithFormat<"">(o->toAtom(), name(method)); }
  void append(ScriptObject* parent, ScriptObject* child) {
    top->callMethodWithFormat<"o">(parent->toAtom(), name("appendChild"), child);
  }
  std::string print(ScriptObject* o) { return text(call(o, "toString")); }
  // The children along the links, by name or value.
  std::vector<std::string> children(ScriptObject* o) {
    std::vector<std::string> out;
    for (ScriptObject* c = linkOf(o, "firstChild"); c != nullptr; c = linkOf(c, "nextSibling")) {
      const Atom label = get(c, "nodeName");
      out.push_back(text(atom::isNullOrUndefined(label) ? get(c, "nodeValue") : label));
    }
    return out;
  }
  std::vector<std::string> cached(ScriptObject* o) {
    auto* array = static_cast<ArrayObject*>(object(get(o, "childNodes")));
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < array->getLength(); ++i) out.push_back(text(get(object(array->getUintProperty(i)), "nodeName")));
    return out;
  }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return p.thrownBy(f); }

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
};

TEST_F(XMLDocumentTest, TheParserHandsOutTokensIntoTheTag) {
  auto* parser = static_cast<XMLParserObject*>(p.kept->keep(top->constructWithFormat<"">(top->playerClass(139))));
  auto* tag = static_cast<XMLTagObject*>(p.kept->keep(top->constructWithFormat<"">(top->playerClass(140))));
  EXPECT_EQ(tag->get_type(), 0u);
  EXPECT_EQ(tag->get_value(), nullptr);
  EXPECT_EQ(tag->get_attrs(), atom::kNullObject);
  EXPECT_EQ(parser->getNext(tag), -1) << "before any startParse";
  EXPECT_EQ(thrownBy([&] { parser->getNext(nullptr); }).message, "Error #2007: Parameter tag must be non-null.");
  EXPECT_EQ(thrownBy([&] { parser->startParse(nullptr, false); }).id, 2007);

  // Each token as type:value, "/" for an empty tag, then name=value per
  // attribute of attrs in enumeration order; the final status last.
  auto tokens = [&](const std::string& source, bool ignoreWhite) {
    parser->startParse(str(source), ignoreWhite);
    std::vector<std::string> out;
    for (;;) {
      const std::int32_t status = parser->getNext(tag);
      if (status != 0) {
        out.push_back(std::to_string(status));
        return out;
      }
      std::string line = std::to_string(tag->get_type()) + ":" + p.text(tag->get_value()) + (tag->get_empty() ? "/" : "");
      if (ScriptObject* attrs = object(tag->get_attrs())) {
        // Sorted by name: the enumeration order of a plain object is its own.
        std::vector<std::string> pairs;
        for (std::int32_t i = attrs->nextNameIndex(0); i > 0; i = attrs->nextNameIndex(i))
          pairs.push_back(text(attrs->nextName(i)) + "=" + text(attrs->nextValue(i)));
        std::sort(pairs.begin(), pairs.end());
        for (const std::string& pair : pairs) line += " " + pair;
      }
      out.push_back(line);
    }
  };
  using Tokens = std::vector<std::string>;
  EXPECT_EQ(tokens("<a href=\"x\">hi</a>", false), (Tokens{"1:a href=x", "3:hi", "1:/a", "-1"}));
  EXPECT_EQ(parser->getNext(tag), -1) << "and again after the end";
  EXPECT_EQ(tag->get_attrs(), atom::kNullObject) << "the end tag had no attributes";
  EXPECT_EQ(tokens("<a X='1' X='2' y='&lt;'/>", false), (Tokens{"1:a/ X=2 y=<", "-1"}));
  EXPECT_EQ(tokens("<a> </a>", false), (Tokens{"1:a", "3: ", "1:/a", "-1"}));
  EXPECT_EQ(tokens("<a> </a>", true), (Tokens{"1:a", "1:/a", "-1"}));
  EXPECT_EQ(tokens("<a>  x  </a>", true), (Tokens{"1:a", "3:x  ", "1:/a", "-1"})) << "no trimming";
  EXPECT_EQ(tokens("<?xml version=\"1.0\"?><!DOCTYPE r [<!ELEMENT r ANY>]><![CDATA[<c>]]><!--k--><?p d?>", false),
            (Tokens{"13:xml version=\"1.0\"", "10:<!DOCTYPE r [<!ELEMENT r ANY>]", "4:<c>", "8:k", "7:p d", "-1"}));
  EXPECT_EQ(tokens(std::string("<a/>\0<b/>", 9), false), (Tokens{"1:a/", "-1"})) << "cut at the NUL";

  // A failing status leaves the tag as the last token made it.
  EXPECT_EQ(tokens("<b c='1'/><!-- open", false), (Tokens{"1:b/ c=1", "-5"}));
  EXPECT_EQ(p.text(tag->get_value()), "b");
  EXPECT_TRUE(tag->get_empty());
  EXPECT_NE(object(tag->get_attrs()), nullptr);
}

TEST_F(XMLDocumentTest, DocumentsPrintWhatTheyParse) {
  struct Case {
    const char* source;
    bool ignoreWhite;
    const char* printed;
  };
  const Case cases[] = {
      {"<a><b/>text</a>", false, "<a><b />text</a>"},
      {"<a>&lt;&#65;</a>", false, "<a>&lt;A</a>"},
      {"<a><![CDATA[<b>]]></a>", false, "<a>&lt;b&gt;</a>"},
      {"<a t=\"&quot;'&lt;&gt;&amp;\"/>", false, "<a t=\"&quot;&apos;&lt;&gt;&amp;\" />"},
      {"<a>\xC2\xA0&nbsp;</a>", false, "<a>\\u160\\u160</a>"},
      {"<a> <b/>  x  </a>", true, "<a><b />x  </a>"},
      {"<a> <b/>  x  </a>", false, "<a> <b />  x  </a>"},
      {"<a><!-- gone --><?pi gone?>z</a>", false, "<a>z</a>"},
      {"<?xml version=\"1.0\"?><?xml second?><!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", false,
       "<?xml version=\"1.0\"?><?xml second?><!DOCTYPE a [<!ELEMENT a EMPTY>]><a />"},
      {"<p:a xmlns:p=\"u\"><p:b/></p:a>", false, "<p:a xmlns:p=\"u\"><p:b /></p:a>"},
      {"", false, "<>"},
      {"text only", false, "text only"},
  };
  for (const Case& c : cases) {
    ScriptObject* doc = document(nullptr);
    set(doc, "ignoreWhite", atom::fromBoolean(c.ignoreWhite));
    top->callMethodWithFormat<"S">(doc->toAtom(), name("parseXML"), str(c.source));
    EXPECT_EQ(print(doc), c.printed) << c.source;
    if (*c.source == 0) continue;
    // What a document prints parses back to a document that prints the same.
    String* printed = p.core->atomToString(call(doc, "toString"));
    ScriptObject* again = top->constructWithFormat<"S">(top->playerClass(kXMLDocumentClass), printed);
    EXPECT_EQ(print(again), c.printed) << c.source;
  }
  EXPECT_EQ(text(get(document("<!DOCTYPE a [<!ENTITY e \"x\">]><a/>"), "docTypeDecl")),
            "<!DOCTYPE a [<!ENTITY e \"x\">]>");
  ScriptObject* empty = document(nullptr);
  EXPECT_EQ(print(empty), "<>");
  EXPECT_EQ(get(empty, "nodeName"), atom::kNullString);
  EXPECT_EQ(p.core->toUint32(get(empty, "nodeType")), 1u);
}

TEST_F(XMLDocumentTest, AFailedParseRaisesItsErrorAndLeavesAnEmptyDocument) {
  struct Case {
    const char* source;
    std::int32_t id;
  };
  const Case cases[] = {
      {"<a>", 1096},          {"<a></b>", 1096},       {"<a></b></a>", 1090},   {"<a><![CDATA[x", 1091},
      {"<?xml v", 1092},      {"<!DOCTYPE a", 1093},   {"<!-- x", 1094},        {"<>", 1090},
      {"<a b=\"x", 1095},     {"<?pi x", 1097},        {"<a b=\"<\"/>", 1095},
  };
  for (const Case& c : cases) {
    ScriptObject* doc = document("<?xml old?><old/>");
    const vm_test::ThrownError e = thrownBy([&] {
      top->callMethodWithFormat<"S">(doc->toAtom(), name("parseXML"), str(std::string("<?xml kept?>") + c.source));
    });
    EXPECT_EQ(e.id, c.id) << c.source;
    EXPECT_EQ(e.className, "Error") << c.source;
    EXPECT_EQ(text(get(doc, "nodeName")), "") << c.source;
    EXPECT_EQ(linkOf(doc, "firstChild"), nullptr) << c.source;
    EXPECT_EQ(static_cast<ArrayObject*>(object(get(doc, "childNodes")))->getLength(), 0u) << c.source;
    EXPECT_EQ(text(get(doc, "xmlDecl")), "<?xml kept?>") << c.source;
    EXPECT_EQ(print(doc), "<?xml kept?><>") << c.source;
  }
  EXPECT_EQ(thrownBy([&] { document("<a>"); }).id, 1096) << "from the constructor too";

  // A document that is itself a child loses its links by leaving its
  // parent, whose chain stays whole.
  ScriptObject* holder = node(1, "h");
  ScriptObject* inner = document("<in/>");
  append(holder, node(1, "x"));
  append(holder, inner);
  append(holder, node(1, "y"));
  static_cast<void>(get(holder, "childNodes"));
  EXPECT_EQ(thrownBy([&] { top->callMethodWithFormat<"S">(inner->toAtom(), name("parseXML"), str("<a>")); }).id, 1096);
  EXPECT_EQ(linkOf(inner, "parentNode"), nullptr);
  EXPECT_EQ(linkOf(inner, "nextSibling"), nullptr);
  EXPECT_EQ(children(holder), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(cached(holder), children(holder));
  EXPECT_EQ(linkOf(linkOf(holder, "lastChild"), "previousSibling"), linkOf(holder, "firstChild"));
}

TEST_F(XMLDocumentTest, ChildrenAParseDropsNoLongerReachIntoTheDocument) {
  // The children a new parse (or a failed one) drops lose their parent
  // link: moving or removing one later must not rewrite the document's new
  // links. Their sibling links stay for scripts that still walk them.
  ScriptObject* other = node(1, "o");
  ScriptObject* doc = document("<a/><b/>");
  ScriptObject* a = linkOf(doc, "firstChild");
  ScriptObject* b = linkOf(doc, "lastChild");
  top->callMethodWithFormat<"S">(doc->toAtom(), name("parseXML"), str("<c/>"));
  EXPECT_EQ(linkOf(a, "parentNode"), nullptr);
  EXPECT_EQ(linkOf(a, "nextSibling"), b);
  append(other, a);
  call(b, "removeNode");
  EXPECT_EQ(print(doc), "<c />");
  EXPECT_EQ(cached(doc), children(doc));
  EXPECT_EQ(print(other), "<o><a /></o>");

  // A failed parse leaves its nodes reachable through idMap.
  EXPECT_EQ(thrownBy([&] {
              top->callMethodWithFormat<"S">(doc->toAtom(), name("parseXML"), str("<d id=\"x\"/><e/><f>"));
            }).id,
            1096);
  ScriptObject* d = object(get(object(get(doc, "idMap")), "x"));
  ASSERT_NE(d, nullptr);
  append(other, d);
  EXPECT_EQ(print(doc), "<>");
  EXPECT_EQ(print(other), "<o><a /><d id=\"x\" /></o>");

  // Dropped children whose sibling chain a script closed into a ring.
  ScriptObject* ring = document("<a/><b/>");
  set(linkOf(ring, "lastChild"), "nextSibling", get(ring, "firstChild"));
  top->callMethodWithFormat<"S">(ring->toAtom(), name("parseXML"), str("<c/>"));
  EXPECT_EQ(print(ring), "<c />");
}

TEST_F(XMLDocumentTest, IdMapKeepsEntriesOfEarlierParses) {
  ScriptObject* doc = document("<a id=\"x\"><b id=\"y\"/></a>");
  ScriptObject* idMap = object(get(doc, "idMap"));
  ScriptObject* a = linkOf(doc, "firstChild");
  EXPECT_EQ(object(get(idMap, "x")), a);
  EXPECT_EQ(object(get(idMap, "y")), linkOf(a, "firstChild"));
  top->callMethodWithFormat<"S">(doc->toAtom(), name("parseXML"), str("<c id=\"z\"/>"));
  EXPECT_EQ(object(get(idMap, "x")), a);
  EXPECT_EQ(object(get(idMap, "z")), linkOf(doc, "firstChild"));
  EXPECT_EQ(text(get(object(get(a, "attributes")), "id")), "x");
}

TEST_F(XMLDocumentTest, TheNodeMethodsKeepTheLinksAndTheChildArray) {
  ScriptObject* root = node(1, "root");
  ScriptObject* a = node(1, "a");
  ScriptObject* b = node(1, "b");
  ScriptObject* c = node(1, "c");
  const Atom childNodes = get(root, "childNodes");
  append(root, a);
  append(root, b);
  top->callMethodWithFormat<"oo">(root->toAtom(), name("insertBefore"), c, a);
  EXPECT_EQ(children(root), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(cached(root), children(root));
  EXPECT_EQ(get(root, "childNodes"), childNodes) << "the same Array throughout";
  EXPECT_EQ(linkOf(root, "lastChild"), b);
  EXPECT_EQ(linkOf(a, "previousSibling"), c);
  EXPECT_EQ(linkOf(a, "parentNode"), root);

  append(root, c);  // already a child: keeps its place
  EXPECT_EQ(children(root), (std::vector<std::string>{"c", "a", "b"}));
  call(a, "removeNode");
  EXPECT_EQ(children(root), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(cached(root), children(root));
  EXPECT_EQ(linkOf(a, "parentNode"), nullptr);
  EXPECT_EQ(linkOf(c, "nextSibling"), b);
  EXPECT_EQ(linkOf(b, "previousSibling"), c);
  top->callMethodWithFormat<"oo">(root->toAtom(), name("insertBefore"), a, nullptr);
  EXPECT_EQ(children(root), (std::vector<std::string>{"c", "b", "a"}));
  append(b, c);  // moves from root into b
  EXPECT_EQ(children(root), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(cached(root), children(root));
  EXPECT_EQ(print(root), "<root><b><c /></b><a /></root>");

  struct Refusal {
    const char* what;
    std::function<void()> run;
    std::int32_t id;
  };
  const Refusal refusals[] = {
      {"append to its own descendant", [&] { append(c, root); }, 2103},
      {"append to itself", [&] { append(b, b); }, 2103},
      {"insert an ancestor", [&] { top->callMethodWithFormat<"oo">(c->toAtom(), name("insertBefore"), b, nullptr); }, 2103},
      {"before is not a child", [&] { top->callMethodWithFormat<"oo">(root->toAtom(), name("insertBefore"), node(1, "n"), c); }, 2102},
      {"node already a child", [&] { top->callMethodWithFormat<"oo">(root->toAtom(), name("insertBefore"), a, b); }, 2102},
      {"append null", [&] { append(root, nullptr); }, 1009},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(thrownBy(r.run).id, r.id) << r.what;
  EXPECT_EQ(print(root), "<root><b><c /></b><a /></root>") << "refusals change nothing";
}

TEST_F(XMLDocumentTest, ClonesCopyNodesAndAttributesButNoLinks) {
  ScriptObject* doc = document("<a k=\"v\"><b/>t</a>");
  ScriptObject* a = linkOf(doc, "firstChild");
  ScriptObject* shallow = object(top->callMethodWithFormat<"b">(a->toAtom(), name("cloneNode"), false));
  EXPECT_EQ(print(shallow), "<a k=\"v\" />");
  EXPECT_EQ(linkOf(shallow, "parentNode"), nullptr);
  EXPECT_NE(get(shallow, "attributes"), get(a, "attributes")) << "a new attribute object";
  ScriptObject* deep = object(top->callMethodWithFormat<"b">(a->toAtom(), name("cloneNode"), true));
  EXPECT_EQ(print(deep), "<a k=\"v\"><b />t</a>");
  EXPECT_EQ(cached(deep).size(), 2u);
  EXPECT_NE(linkOf(deep, "firstChild"), linkOf(a, "firstChild"));
  // A document clones as a plain node without a name.
  EXPECT_EQ(print(object(top->callMethodWithFormat<"b">(doc->toAtom(), name("cloneNode"), true))), "<a k=\"v\"><b />t</a>");
}

TEST_F(XMLDocumentTest, NamespacesAreLookedUpAlongTheAncestors) {
  ScriptObject* doc = document("<r xmlns=\"d\" xmlns:p=\"u\"><p:a><b/></p:a><c xmlnsx=\"w\"/></r>");
  ScriptObject* r = linkOf(doc, "firstChild");
  ScriptObject* pa = linkOf(r, "firstChild");
  ScriptObject* b = linkOf(pa, "firstChild");
  auto lookUp = [&](ScriptObject* o, const char* method, String* argument) {
    return text(top->callMethodWithFormat<"S">(o->toAtom(), name(method), argument));
  };
  EXPECT_EQ(lookUp(b, "getNamespaceForPrefix", str("p")), "u");
  EXPECT_EQ(lookUp(b, "getNamespaceForPrefix", str("")), "d");
  EXPECT_EQ(lookUp(linkOf(r, "lastChild"), "getNamespaceForPrefix", str("")), "w") << "xmlns followed by no colon";
  EXPECT_EQ(lookUp(b, "getNamespaceForPrefix", str("q")), "null");
  EXPECT_EQ(lookUp(b, "getPrefixForNamespace", str("u")), "p");
  EXPECT_EQ(lookUp(b, "getPrefixForNamespace", str("d")), "");
  EXPECT_EQ(lookUp(b, "getPrefixForNamespace", str("none")), "null");
  EXPECT_EQ(text(get(pa, "localName")), "a");
  EXPECT_EQ(text(get(pa, "prefix")), "p");
  EXPECT_EQ(text(get(pa, "namespaceURI")), "u");
  EXPECT_EQ(text(get(b, "prefix")), "");
  EXPECT_EQ(text(get(b, "namespaceURI")), "d");
  EXPECT_EQ(get(doc, "localName"), atom::kNullString);
  EXPECT_EQ(thrownBy([&] { lookUp(b, "getNamespaceForPrefix", nullptr); }).id, 1009);
}

TEST_F(XMLDocumentTest, TextIsEscapedWhenPrinted) {
  ScriptObject* t = node(3, "<&'\"> \xC2\xA0");
  EXPECT_EQ(print(t), "&lt;&amp;&apos;&quot;&gt; \\u160") << "no-break spaces stay";
  EXPECT_EQ(print(node(3, "")), "");
  ScriptObject* unnamed = node(1, "x");
  set(unnamed, "nodeName", atom::kNullString);
  append(unnamed, node(3, "y"));
  EXPECT_EQ(print(unnamed), "y") << "an element without a name prints only its content";
}

// Escaping is measured before the text grows (up to six units per unit):
// past what the heap could still take under its hard limit (textUnitLimit)
// it stops with the catchable Error 1000, the escapeXML native as printing
// does; within it the text is escaped.
TEST_F(XMLDocumentTest, EscapingPastTheHeapLimitIsTheOutOfMemoryError) {
  auto* nodeClass = static_cast<XMLNodeClass*>(top->playerClass(kXMLNodeClass));
  const std::string quotes(1500000, '"');
  struct Case {
    const char* name;
    std::function<String*(const std::string& text)> escape;
  };
  const Case cases[] = {
      {"escapeXML", [&](const std::string& t) { return nodeClass->escapeXML(str(t)); }},
      {"a text node printed", [&](const std::string& t) { return p.core->atomToString(call(node(3, t.c_str()), "toString")); }},
  };
  // 32 MB above the pages the heap holds at each call (what an earlier call
  // left is collected first): texts up to 8 million units.
  auto underLimit = [&](const std::function<void()>& run) { test_support::underHardHeapLimitAbove(p.gc, 8192, run); };
  for (const Case& c : cases) {
    underLimit([&] { EXPECT_EQ(thrownBy([&] { static_cast<void>(c.escape(quotes)); }).id, 1000) << c.name; });
    underLimit([&] {
      String* within = nullptr;
      const vm_test::ThrownError error = thrownBy([&] { within = c.escape(quotes.substr(0, 1000000)); });
      EXPECT_FALSE(error.thrown) << c.name << ": " << error.id;
      EXPECT_EQ(within != nullptr ? within->length() : 0, 6000000) << c.name;
    });
  }
}

TEST_F(XMLDocumentTest, DeepTreesParsePrintCloneAndFreeWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string source;
  source.reserve(kDepth * 7);
  for (int i = 0; i < kDepth; ++i) source += "<a>";
  for (int i = 0; i < kDepth; ++i) source += "</a>";
  std::string printed;
  for (int i = 1; i < kDepth; ++i) printed += "<a>";
  printed += "<a />";
  for (int i = 1; i < kDepth; ++i) printed += "</a>";
  {
    ScriptObject* doc = document(source.c_str());
    EXPECT_EQ(print(doc), printed);
    ScriptObject* clone = object(top->callMethodWithFormat<"b">(linkOf(doc, "firstChild")->toAtom(), name("cloneNode"), true));
    EXPECT_EQ(print(clone), printed);
    ScriptObject* deepest = clone;
    while (linkOf(deepest, "firstChild") != nullptr) deepest = linkOf(deepest, "firstChild");
    EXPECT_EQ(text(top->callMethodWithFormat<"S">(deepest->toAtom(), name("getNamespaceForPrefix"), str(""))), "null");
    p.kept.reset();
  }
  p.kept = std::make_unique<vm_test::KeptObjects>(p.gc);
  p.gc->collect(false);
  p.gc->collect(false);
  EXPECT_EQ(print(document("<b/>")), "<b />") << "the core goes on";
}

TEST_F(XMLDocumentTest, ManyDeclarationsAccumulateInLinearTime) {
  // Each declaration is appended to the ones before: copying the whole
  // text each time would take minutes here.
  constexpr int kCount = 200000;
  std::string source;
  for (int i = 0; i < kCount; ++i) source += "<?xml a?>";
  source += "<r/>";
  ScriptObject* doc = document(source.c_str());
  EXPECT_EQ(p.core->atomToString(get(doc, "xmlDecl"))->length(), kCount * 9);
}

TEST_F(XMLDocumentTest, ScriptRunByAValueMayRewriteTheTreeWhileItIsWalked) {
  // An attribute value whose toString (a function calling back here) cuts
  // the tree apart and collects: the walks hold on to what they visit.
  ScriptObject* root = node(1, "r");
  ScriptObject* a = node(1, "a");
  ScriptObject* b = node(1, "b");
  ScriptObject* c = node(1, "c");
  append(root, a);
  append(a, b);
  append(root, c);
  ScriptObject* value = p.kept->keep(top->objectClass()->createPlainInstance());
  set(value, "toString", p.kept->keep(events_support::newHookedListener(top, 1))->toAtom());
  set(object(get(b, "attributes")), "k", value->toAtom());
  int calls = 0;
  events_support::g_listenerHook = [&](int, EventObject*) {
    ++calls;
    call(a, "removeNode");
    call(c, "removeNode");
    set(b, "nextSibling", atom::kNullObject);
    append(b, node(1, "late"));
    p.gc->collect();
    p.gc->collect();
  };
  EXPECT_EQ(print(root), "<r><a><b k=\"undefined\"><late /></b></a></r>");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(print(root), "<r />");

  // The same during a look-up along the ancestors: the value is compared
  // with the namespace wanted, and the parent links change meanwhile.
  set(object(get(b, "attributes")), "k", atom::kNullObject);
  ScriptObject* scope = node(1, "s");
  set(object(get(scope, "attributes")), "xmlns:p", value->toAtom());
  append(scope, a);
  events_support::g_listenerHook = [&](int, EventObject*) {
    ++calls;
    call(a, "removeNode");
    p.gc->collect();
  };
  EXPECT_EQ(text(top->callMethodWithFormat<"S">(b->toAtom(), name("getNamespaceForPrefix"), str("p"))), "undefined");
  EXPECT_EQ(linkOf(a, "parentNode"), nullptr);
  events_support::g_listenerHook = nullptr;
}

TEST_F(XMLDocumentTest, CyclesScriptsWroteIntoTheLinksEndWithAnError) {
  ScriptObject* root = node(1, "r");
  ScriptObject* a = node(1, "a");
  append(root, a);
  set(a, "firstChild", root->toAtom());  // a path back up
  EXPECT_EQ(thrownBy([&] { print(root); }).id, 1023);
  EXPECT_EQ(thrownBy([&] { top->callMethodWithFormat<"b">(root->toAtom(), name("cloneNode"), true); }).id, 1023);
  set(a, "firstChild", atom::kNullObject);
  set(a, "nextSibling", a->toAtom());  // a sibling chain without end
  EXPECT_EQ(thrownBy([&] { print(root); }).id, 1023);
  EXPECT_EQ(thrownBy([&] { get(root, "childNodes"); }).id, 1023);
  set(a, "nextSibling", atom::kNullObject);
  set(root, "parentNode", a->toAtom());  // a parent chain without end
  EXPECT_EQ(thrownBy([&] { append(a, node(1, "n")); }).id, 2103);
  EXPECT_EQ(thrownBy([&] { top->callMethodWithFormat<"S">(a->toAtom(), name("getNamespaceForPrefix"), str("")); }).id,
            1023);
}

// The child array is script's Array: its length may be set to 2^32 - 1.
// Removing and inserting children move only the entries it holds (a walk
// over the length took hours), and leave them where a splice puts them.
TEST_F(XMLDocumentTest, ChildArraysWithAScriptSetLengthAreSplicedByWhatTheyHold) {
  ScriptObject* root = node(1, "root");
  ScriptObject* a = node(1, "a");
  ScriptObject* b = node(1, "b");
  ScriptObject* c = node(1, "c");
  append(root, a);
  append(root, b);
  auto* cache = static_cast<ArrayObject*>(object(get(root, "childNodes")));
  cache->setLength(0xFFFFFFFFu);
  const double start = test_support::threadCpuSeconds();
  call(a, "removeNode");
  EXPECT_EQ(cache->getLength(), 0xFFFFFFFEu);
  EXPECT_EQ(cache->getUintProperty(0), b->toAtom());
  EXPECT_FALSE(cache->hasUintProperty(1));
  top->callMethodWithFormat<"oo">(root->toAtom(), name("insertBefore"), c, b);
  EXPECT_EQ(cache->getLength(), 0xFFFFFFFFu);
  EXPECT_EQ(cache->getUintProperty(0), c->toAtom());
  EXPECT_EQ(cache->getUintProperty(1), b->toAtom());
  call(b, "removeNode");
  EXPECT_EQ(cache->getUintProperty(0), c->toAtom());
  EXPECT_FALSE(cache->hasUintProperty(1));
  // A child the cache holds far from the front is found and spliced out
  // through the entries held too.
  ScriptObject* d = node(1, "d");
  top->callMethodWithFormat<"oo">(root->toAtom(), name("insertBefore"), d, c);
  cache->setUintProperty(0, atom::kNullObject);
  cache->setUintProperty(4000000000u, d->toAtom());
  call(d, "removeNode");
  EXPECT_FALSE(cache->hasUintProperty(4000000000u));
  EXPECT_EQ(cache->getUintProperty(3999999999u), atom::kUndefined);
  EXPECT_LT(test_support::threadCpuSeconds() - start, 2.0);
  EXPECT_EQ(children(root), std::vector<std::string>{"c"});
}

// Nodes linked under two parents level by level: 80 nodes 40 deep make 2^40
// paths. Printing and cloning walk each node once and stop at the first one
// met twice with the cycle error, in time bounded by the nodes.
TEST_F(XMLDocumentTest, NodesLinkedUnderTwoParentsEndAWalkWithAnError) {
  constexpr int kDepth = 40;
  std::vector<ScriptObject*> left, right;
  for (int i = 0; i < kDepth; ++i) {
    left.push_back(node(1, "l"));
    right.push_back(node(1, "r"));
  }
  for (int i = 0; i + 1 < kDepth; ++i) {
    for (ScriptObject* parent : {left[i], right[i]}) {
      set(parent, "firstChild", left[i + 1]->toAtom());
      set(parent, "lastChild", right[i + 1]->toAtom());
    }
    set(left[i + 1], "nextSibling", right[i + 1]->toAtom());
    set(right[i + 1], "previousSibling", left[i + 1]->toAtom());
    set(left[i + 1], "parentNode", left[i]->toAtom());
    set(right[i + 1], "parentNode", left[i]->toAtom());
  }
  const double start = test_support::threadCpuSeconds();
  EXPECT_EQ(thrownBy([&] { print(left[0]); }).id, 1023);
  EXPECT_EQ(thrownBy([&] { top->callMethodWithFormat<"b">(left[0]->toAtom(), name("cloneNode"), true); }).id, 1023);
  EXPECT_LT(test_support::threadCpuSeconds() - start, 2.0);

  // A leaf shared by two parents is met twice as well; one that is not
  // prints as before.
  ScriptObject* root = node(1, "root");
  ScriptObject* x = node(1, "x");
  ScriptObject* y = node(1, "y");
  append(root, x);
  append(root, y);
  append(x, node(3, "t"));
  EXPECT_EQ(print(root), "<root><x>t</x><y /></root>");
  set(y, "firstChild", get(x, "firstChild"));
  EXPECT_EQ(thrownBy([&] { print(root); }).id, 1023);
}

// Nodes of a script subclass (xml_fixture/) whose removeNode runs the test's
// hook: appendChild and insertBefore call it and must not trust what they
// checked before it ran.
class XMLSubclassTest : public XMLDocumentTest {
 protected:
  XMLSubclassTest() : stub(4, 0) {
    stub.insert(stub.end(), aot::xmlfix::kDigest, aot::xmlfix::kDigest + 20);
    records.push_back(&aot::xmlfix::compiledAbcInfo);
    setLoadableRecords(p.core, records.data(), records.size());
    p.core->loadContentAbc(stub.data(), stub.size(), p.movie.get(), false);
    auto* context = new (p.gc) PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    p.kept->keepPlain(context);
    runningCode = std::make_unique<CodeContextFrame>(p.core, context);
  }
  ~XMLSubclassTest() override {
    xml_fixture::removeNodeHook() = nullptr;
    runningCode.reset();
    setLoadableRecords(p.core, nullptr, 0);
  }

  ScriptObject* hooked(const char* nodeName) {
    ClassClosure* c = top->getClassByName(name("xmlfix.HookedNode"));
    return p.kept->keep(top->constructWithFormat<"uS">(c, 1u, str(nodeName)));
  }
  // What the links and the child array say about parent's children agree:
  // forwards, backwards, each child's parent, and the cache.
  void expectConsistent(ScriptObject* parent, const std::vector<std::string>& expected) {
    EXPECT_EQ(children(parent), expected) << print(parent);
    EXPECT_EQ(cached(parent), expected) << print(parent);
    std::vector<std::string> backwards;
    for (ScriptObject* c = linkOf(parent, "lastChild"); c != nullptr && backwards.size() <= expected.size();
         c = linkOf(c, "previousSibling")) {
      backwards.insert(backwards.begin(), text(get(c, "nodeName")));
      EXPECT_EQ(linkOf(c, "parentNode"), parent) << text(get(c, "nodeName"));
    }
    EXPECT_EQ(backwards, expected);
  }

  std::vector<std::uint8_t> stub;
  std::vector<const CompiledAbcInfo*> records;
  std::unique_ptr<CodeContextFrame> runningCode;
};

TEST_F(XMLSubclassTest, AnOverridingRemoveNodeCannotCorruptTheTreeItIsMovedInto) {
  // The hook runs once: what the override does before appendChild or
  // insertBefore goes on.
  auto once = [](std::function<void(MethodEnv*, ScriptObject*)> run) {
    xml_fixture::removeNodeHook() = [run](MethodEnv* env, ScriptObject* self) {
      const auto body = run;  // resetting the hook frees this lambda
      xml_fixture::removeNodeHook() = nullptr;
      body(env, self);
    };
  };
  auto removeNatively = [](MethodEnv* env, ScriptObject* self) { aot::player::sprax_xml_XMLNode::removeNode(env, self); };
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(MethodEnv*, ScriptObject*)> hook;
    bool insert;  // insertBefore(h, b) into target, else appendChild(h)
    std::int32_t error;
    Names old, target, elsewhere;
  };
  ScriptObject* old = nullptr;
  ScriptObject* target = nullptr;
  ScriptObject* elsewhere = nullptr;
  ScriptObject* b = nullptr;
  const Case cases[] = {
      {"the override leaves the node in place", [](MethodEnv*, ScriptObject*) {}, false, 0,
       {"x", "y"}, {"b", "h"}, {}},
      {"the override moves the node elsewhere",
       [&](MethodEnv* env, ScriptObject* self) {
         removeNatively(env, self);
         append(elsewhere, self);
       },
       false, 0, {"x", "y"}, {"b", "h"}, {}},
      {"the override makes the new parent the node's child",
       [&](MethodEnv* env, ScriptObject* self) {
         removeNatively(env, self);
         append(self, target);
       },
       false, 2103, {"x", "y"}, {"b"}, {}},
      {"the override moves before out of the new parent",
       [&](MethodEnv* env, ScriptObject* self) {
         removeNatively(env, self);
         append(elsewhere, b);
       },
       true, 2102, {"x", "y"}, {}, {"b"}},
      {"insertBefore after an override that leaves the node", [](MethodEnv*, ScriptObject*) {}, true, 0,
       {"x", "y"}, {"h", "b"}, {}},
  };
  for (const Case& c : cases) {
    old = node(1, "old");
    target = node(1, "target");
    elsewhere = node(1, "elsewhere");
    b = node(1, "b");
    ScriptObject* h = hooked("h");
    for (const char* n : {"x", "h", "y"}) append(old, *n == 'h' ? h : node(1, n));
    append(target, b);
    for (ScriptObject* parent : {old, target, elsewhere}) static_cast<void>(get(parent, "childNodes"));
    once(c.hook);
    const auto run = [&] {
      if (c.insert) {
        top->callMethodWithFormat<"oo">(target->toAtom(), name("insertBefore"), h, b);
      } else {
        append(target, h);
      }
    };
    EXPECT_EQ(thrownBy(run).id, c.error) << c.what;
    SCOPED_TRACE(c.what);
    expectConsistent(old, c.old);
    expectConsistent(target, c.target);
    expectConsistent(elsewhere, c.elsewhere);
  }
}

TEST_F(XMLSubclassTest, CyclesThroughSubclassNodesEndWithAnErrorNotACrash) {
  // A walk hands a subclass node to its own toString, cloneNode or look-up,
  // XMLNode's again, which starts a walk of its own: a cycle scripts wrote
  // into the links through such a node recurses until the stack limit.
  ScriptObject* root = node(1, "r");
  ScriptObject* h = hooked("h");
  append(root, h);
  set(h, "firstChild", root->toAtom());
  set(root, "parentNode", h->toAtom());
  DudCore::setCurrentCore(top);
  const char marker = 0;
  p.core->setStackBoundary(reinterpret_cast<std::uintptr_t>(&marker) - 256 * 1024);
  const std::function<void()> walks[] = {
      [&] { print(root); },
      [&] { top->callMethodWithFormat<"b">(root->toAtom(), name("cloneNode"), true); },
      [&] { top->callMethodWithFormat<"S">(root->toAtom(), name("getNamespaceForPrefix"), str("p")); },
      [&] { top->callMethodWithFormat<"S">(root->toAtom(), name("getPrefixForNamespace"), str("u")); },
  };
  // Printing and cloning meet the subclass node a second time inside its
  // own walk and stop there with the walk's cycle error; the look-ups run
  // into the stack limit.
  const char* const classNames[] = {"Error", "Error", "StackOverflowError", "StackOverflowError"};
  for (std::size_t i = 0; i < std::size(walks); ++i) {
    const vm_test::ThrownError e = thrownBy(walks[i]);
    EXPECT_EQ(e.className, classNames[i]) << i;
    EXPECT_EQ(e.message, "Error #1023: Stack overflow occurred.") << i;
  }
  p.core->setStackBoundary(0);
  DudCore::setCurrentCore(nullptr);
}

}  // namespace
