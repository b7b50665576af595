// tests/tools/tool_test_files.cpp: reading the files the tools' tests compare.
#include "tests/tools/tool_test_files.h"

#include <fstream>
#include <sstream>

namespace tool_test_files {

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tool_test_files
