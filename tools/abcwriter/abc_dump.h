// tools/abcwriter/abc_dump.h: the readable listing of a block: every pool entry,
// method, metadata entry, class, script and method body with its index. The text
// is a pure function of the bytes, so two equal blocks give equal listings.
#pragma once

#include <string>

#include "tools/abcwriter/abc_reader.h"

namespace abc {

std::string dumpAbc(const ReadResult& block, std::size_t byteCount);

// Text forms used by the listing, also handy in diagnostics.
std::string formatNs(const Ns& ns);
std::string formatMultiname(const Multiname& m);
std::string formatValue(const Value& v);
std::string quote(const std::string& utf8);

}  // namespace abc
