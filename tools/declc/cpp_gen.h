// tools/declc/cpp_gen.h: the generated C++ of one block: id and index
// constants, the declarations of its compiled functions, slot structs and slot
// offsets, and the binding tables with everything they point to (call entries,
// native handlers and thunks, factories, generated bodies, activation
// initialisers, the block record). The runtime names the code uses are listed
// in tools/declc/README.md.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/sha1.h"

namespace decl {
struct Block;
}

namespace declc {

struct CppOptions {
  std::string runtimeHeader = "vm/runtime/AotRuntime.h";  // runtime types and aot routines
  std::string valueHeader = "vm/core/atom.h";             // the value types slot structs hold
  std::vector<std::string> nativeHeaders;                 // headers declaring the native classes
  std::string classEnum;                                  // name of the class-id enum
};

// File name -> content. Names are "<block>_ids.h", "<block>_compiled.h",
// "<block>_slots.h", "<block>_offsets.h", "<block>_tables.h",
// "<block>_tables.cpp" and "<block>_abc.cpp". Throws decl::DeclError for a
// declaration the generator cannot express.
std::map<std::string, std::string> generateCpp(const decl::Block& block, const abc::EmitResult& abc,
                                               const abc::Sha1Digest& digest, const CppOptions& options);

}  // namespace declc
