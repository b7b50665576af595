// The older model's XML parser against expat on the same 1 MB document (a
// generated catalogue: nested elements, attributes, the standard entities,
// numeric references and CDATA sections). BM_XmlParse/ours parses the text
// into a document's node tree (every node a window of the source, values
// decoded on first read); BM_XmlParse/expat parses with callbacks that build
// a tree of nodes owning copies of their names, attributes and texts. expat
// is a reference peer only.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/xml_sample_document.h"
#include "older/xml/xml_node.h"
#include "fuzz/older_player_run.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"

namespace {

const std::string& sampleDocument() {
  static const std::string document = xmlSampleDocument("code", false);
  return document;
}

void BM_XmlParseOurs(benchmark::State& state) {
  const std::string& document = sampleDocument();
  runOlderHeadlessPlayer([&](HeadlessPlayer& player, Dud1Model&, OpenSecurityContext& world) {
    player.m_rootSwfVersion = 10;
    player.setCurrentSecurityContext(&world);
    StringRep16* text = StringRep16::newFromCString(player.names(), document.c_str(), 10);
    text->getBuffer();
    for (auto _ : state) {
      auto* parsed = new (player.collector()) XMLDoc(player, text, nullptr);
      if (parsed->getStatus() != 0) state.SkipWithError("status");
      benchmark::DoNotOptimize(parsed->childCount());
    }
  });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document.size()));
}

// expat's tree: nodes owning copies of their names, attributes and texts.
struct ExpatNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<std::unique_ptr<ExpatNode>> children;
  ExpatNode* parent = nullptr;
};

struct ExpatBuilder {
  ExpatNode root;
  ExpatNode* current = &root;
};

void BM_XmlParseExpat(benchmark::State& state) {
  const std::string& document = sampleDocument();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    ExpatBuilder builder;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
          auto* b = static_cast<ExpatBuilder*>(data);
          auto node = std::make_unique<ExpatNode>();
          node->name = name;
          for (int i = 0; atts[i] != nullptr; i += 2) node->attributes.emplace_back(atts[i], atts[i + 1]);
          node->parent = b->current;
          ExpatNode* made = node.get();
          b->current->children.push_back(std::move(node));
          b->current = made;
        },
        [](void* data, const XML_Char*) {
          auto* b = static_cast<ExpatBuilder*>(data);
          b->current = b->current->parent;
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int n) {
      auto* b = static_cast<ExpatBuilder*>(data);
      auto node = std::make_unique<ExpatNode>();
      node->text.assign(s, std::size_t(n));
      node->parent = b->current;
      b->current->children.push_back(std::move(node));
    });
    if (XML_Parse(parser, document.data(), int(document.size()), 1) == XML_STATUS_ERROR) state.SkipWithError("expat");
    benchmark::DoNotOptimize(builder.root.children.size());
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document.size()));
}

}  // namespace

BENCHMARK(BM_XmlParseOurs)->Name("BM_XmlParse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParseExpat)->Name("BM_XmlParse/expat")->Unit(benchmark::kMillisecond);
