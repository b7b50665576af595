// tests/tools/tool_test_files.h: where the tools' tests find their inputs and
// the files the build generated for them, and reading such a file. The folders
// live in a source file the build writes (tool_test_paths.cpp in the build
// tree), so that no compile command holds an absolute path and the compiler
// cache serves every clone.
#pragma once

#include <string>

namespace tool_test_files {

extern const char* const kFixtureDir;      // the fixture block's generated files
extern const char* const kStandinDir;      // the builtin stand-in's generated files
extern const char* const kGoldenDir;       // the checked-in golden copies of the fixture's files
extern const char* const kDeclcSourceDir;  // tests/tools/declc in the source tree

// The whole file's bytes; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

}  // namespace tool_test_files
