// bench/xml_sample_document.h: the 1 MB catalogue document the XML
// benchmarks parse: items with attributes, entity and character references,
// nested tags and CDATA, and optionally a comment per item. The identifying
// attribute's name is the caller's: the older model's parser files "id"
// attributes by value, which its benchmark leaves out.
#pragma once

#include <string>

inline std::string xmlSampleDocument(const char* idAttribute, bool withComments) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"2\">\n";
  for (int i = 0; out.size() < (1u << 20); ++i) {
    const std::string n = std::to_string(i);
    out += std::string("  <item ") + idAttribute + "=\"" + n + "\" kind=\"" + (i % 3 == 0 ? "book" : "disc") +
           "\" price=\"" + std::to_string(i % 97) + ".50\">\n";
    out += "    <title>Title number " + n + " &amp; more &lt;text&gt; &#233;t&#xE9;</title>\n";
    out += "    <author first=\"Ann\" last=\"Smith-" + n + "\">Ann &quot;Smith&quot;</author>\n";
    out += "    <tags><tag>alpha</tag><tag>beta</tag><tag weight=\"" + std::to_string(i % 7) + "\">gamma</tag></tags>\n";
    out += "    <note><![CDATA[raw <markup> & data " + n + "]]></note>\n";
    if (withComments) out += "    <!-- entry " + n + " -->\n";
    out += "  </item>\n";
  }
  out += "</catalog>\n";
  return out;
}
