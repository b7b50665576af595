// The legacy XML tokenizer against expat on the same 1 MB document (a
// generated catalogue: nested elements, attributes, the standard entities,
// numeric references, CDATA sections and comments). BM_LegacyTokenize/ours
// reads every token through the 8-bit tokenizer with the standard entity
// table (which copies each name, attribute and text); BM_LegacyTokenize/expat
// parses with handlers that copy the names, attributes and text likewise.
// expat is a reference peer only.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/xml_sample_document.h"
#include "player/core/legacy_xml_tokenizer.h"

namespace {

const std::string& sampleDocument() {
  static const std::string document = xmlSampleDocument("id", true);
  return document;
}

void BM_LegacyTokenizeOurs(benchmark::State& state) {
  const std::string& document = sampleDocument();
  for (auto _ : state) {
    LegacyXMLTokenizer tokenizer;
    tokenizer.init(const_cast<char*>(document.c_str()), 10, false, true, false);
    LegacyXMLToken token;
    std::size_t tokens = 0;
    while (tokenizer.getNext(token, kLegacyXMLStandardEntities) == LegacyXMLStatus::Ok) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document.size()));
}

// What expat's handlers keep: copies of every name, attribute and text.
struct ExpatCopies {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::size_t events = 0;
};

void BM_LegacyTokenizeExpat(benchmark::State& state) {
  const std::string& document = sampleDocument();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    ExpatCopies copies;
    XML_SetUserData(parser, &copies);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
          auto* c = static_cast<ExpatCopies*>(data);
          c->name = name;
          c->attributes.clear();
          for (int i = 0; atts[i] != nullptr; i += 2) c->attributes.emplace_back(atts[i], atts[i + 1]);
          ++c->events;
        },
        [](void* data, const XML_Char* name) {
          auto* c = static_cast<ExpatCopies*>(data);
          c->name = name;
          ++c->events;
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int n) {
      auto* c = static_cast<ExpatCopies*>(data);
      c->text.assign(s, std::size_t(n));
      ++c->events;
    });
    if (XML_Parse(parser, document.data(), int(document.size()), 1) == XML_STATUS_ERROR) state.SkipWithError("expat");
    benchmark::DoNotOptimize(copies.events);
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document.size()));
}

}  // namespace

BENCHMARK(BM_LegacyTokenizeOurs)->Name("BM_LegacyTokenize/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyTokenizeExpat)->Name("BM_LegacyTokenize/expat")->Unit(benchmark::kMillisecond);
