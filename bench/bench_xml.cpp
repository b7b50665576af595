// E4X parsing and serialising against libxml2 and pugixml on the same 1 MB
// document (a generated catalogue: nested elements, attributes, namespaces,
// references, CDATA sections and comments). BM_XmlParse/{ours,libxml2,
// pugixml} build a tree from the text (ours with the default XML settings:
// whitespace-only text, comments and processing instructions left out);
// BM_XmlSerialize/{ours,libxml2,pugixml} write a parsed tree back out
// (ours pretty-printed as toXMLString does with the default settings).
// libxml2 and pugixml are reference peers only.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_builder.h"
#include "vm/e4x/xml_serializer.h"

namespace {

using namespace zemplar;

// Measures XML parsing and serialising for the E4X code, libxml2 and pugixml on one generated
// document. The text is built once and shared, and each parse benchmark reports throughput against
// its byte size. The serialising benchmarks parse once before timing and then report the bytes
// each library itself wrote, since their outputs differ in layout and content. The E4X side also
// needs the shared runtime, whose collector must be entered before strings or trees are made.
const std::string& sampleDocument() {
  static const std::string document = [] {
    std::string out = "<catalog xmlns=\"urn:catalog\" xmlns:x=\"urn:extra\" version=\"2\">\n";
    // The size is tested before an item is added, so the last item is always complete and the
    // document ends slightly above 1048576 bytes.
    for (int i = 0; out.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      // The remainders vary the values predictably: item 100 is a "disc" (100 % 3 is 1), costs
      // 3.50 (100 % 97) and has weight 2 (100 % 7).
      out += "  <item id=\"" + n + "\" x:kind=\"" + (i % 3 == 0 ? "book" : "disc") + "\" price=\"" +
             std::to_string(i % 97) + ".50\">\n";
      out += "    <title>Title number " + n + " &amp; more &lt;text&gt;</title>\n";
      out += "    <author first=\"Ann\" last=\"Smith-" + n + "\">Ann Smith</author>\n";
      out += "    <tags><tag>alpha</tag><tag>beta</tag><x:tag weight=\"" + std::to_string(i % 7) +
             "\">gamma</x:tag></tags>\n";
      out += "    <note><![CDATA[raw <markup> & data " + n + "]]></note>\n";
      out += "    <!-- entry " + n + " -->\n";
      out += "  </item>\n";
    }
    out += "</catalog>\n";
    return out;
  }();
  return document;
}

using Runtime = vm_support::StandaloneRuntime;

Runtime& runtime() {
  // One instance serves both E4X benchmarks and lasts until the process exits, so its start-up is
  // never inside a timed loop.
  static Runtime instance(false);
  return instance;
}

String* documentString(DudCore* core) {
  const std::string& text = sampleDocument();
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

void BM_XmlParseOurs(benchmark::State& state) {
  // The frame comes before the collector entry and both stay for the whole function; they unwind
  // in reverse order, after the last use of the string and trees.
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  DudCore* core = runtime().core;
  // Converted from UTF-8 once, outside the loop, so only the tree building is timed.
  String* text = documentString(core);
  const XMLSettings settings;
  for (auto _ : state) {
    // Each tree is simply dropped for the collector to reclaim, where the peers free theirs within
    // the pass.
    ElementE4XNode* tree = buildXMLTree(core, text, core->publicNamespace(), core->publicNamespace(), settings);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sampleDocument().size()));
}

void BM_XmlParseLibxml2(benchmark::State& state) {
  const std::string& text = sampleDocument();
  for (auto _ : state) {
    // XML_PARSE_NONET forbids network access while parsing. Comments and whitespace-only text stay
    // in this tree, because no option removes them.
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_XmlParsePugixml(benchmark::State& state) {
  const std::string& text = sampleDocument();
  for (auto _ : state) {
    // Declared inside the loop so that destroying the tree is timed too, matching the xmlFreeDoc
    // call in the libxml2 pass.
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(result.status);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_XmlSerializeOurs(benchmark::State& state) {
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(runtime().gc);
  DudCore* core = runtime().core;
  const XMLSettings settings;
  ElementE4XNode* tree =
      buildXMLTree(core, documentString(core), core->publicNamespace(), core->publicNamespace(), settings);
  // The builder returns a node that holds the top level of the document; its first child is the
  // catalog element, which is what gets written.
  const E4XNode* catalog = tree->getChildAt(0);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    XMLSerializer serializer(core, settings, core->publicNamespace());
    serializer.writeMarkup(catalog);
    String* markup = serializer.toString();
    // length() counts characters, which equals bytes here because the generated document is pure
    // ASCII.
    bytes += markup->length();
    benchmark::DoNotOptimize(markup);
  }
  state.SetBytesProcessed(bytes);
}

void BM_XmlSerializeLibxml2(benchmark::State& state) {
  const std::string& text = sampleDocument();
  // XML_PARSE_NOBLANKS removes the whitespace-only text nodes. Left in, they would keep libxml2
  // from indenting the elements around them when formatted output is asked for.
  xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    xmlChar* out = nullptr;
    int size = 0;
    // With format 1 the output is indented. The library allocates the buffer, and the caller must
    // release it with xmlFree on every pass.
    xmlDocDumpFormatMemory(doc, &out, &size, 1);
    bytes += size;
    benchmark::DoNotOptimize(out);
    xmlFree(out);
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(bytes);
}

void BM_XmlSerializePugixml(benchmark::State& state) {
  const std::string& text = sampleDocument();
  pugi::xml_document doc;
  // The default parse options drop comments and whitespace-only text, so neither appears in the
  // output.
  doc.load_buffer(text.data(), text.size());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    doc.save(out, "  ");
    // The put position of a fresh stream equals the number of bytes written to it.
    bytes += std::int64_t(out.tellp());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

// The explicit names put the three peers under one prefix, so a filter such as BM_XmlParse selects
// them together.
BENCHMARK(BM_XmlParseOurs)->Name("BM_XmlParse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParseLibxml2)->Name("BM_XmlParse/libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParsePugixml)->Name("BM_XmlParse/pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlSerializeOurs)->Name("BM_XmlSerialize/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlSerializeLibxml2)->Name("BM_XmlSerialize/libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlSerializePugixml)->Name("BM_XmlSerialize/pugixml")->Unit(benchmark::kMillisecond);
