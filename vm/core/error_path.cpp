// vm/core/error_path.cpp: raising VM errors by class, id and arguments.
#include "vm/core/error_path.h"

#include <string>

#include "vm/builtins/string.h"
#include "vm/builtins/string_views.h"
#include "vm/core/dud_core.h"

namespace zemplar {

namespace {

std::string utf8Of(String* s) {
  TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

}  // namespace

void raiseError(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, String* arg1, String* arg2,
                String* arg3) {
  static_cast<void>(core);
  static_cast<void>(toplevel);
  VMErrorException e{kind, id, "Error #" + std::to_string(id), {}};
  String* args[3] = {arg1, arg2, arg3};
  for (int i = 0; i < 3; ++i)
    if (args[i] != nullptr) e.arguments[i] = utf8Of(args[i]);
  throw e;
}

void raiseErrorInts(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, std::int64_t arg1) {
  raiseError(core, toplevel, kind, id, core->newStringLatin1(std::to_string(arg1).c_str()));
}

void raiseErrorInts(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, std::int64_t arg1,
                    std::int64_t arg2) {
  raiseError(core, toplevel, kind, id, core->newStringLatin1(std::to_string(arg1).c_str()),
             core->newStringLatin1(std::to_string(arg2).c_str()));
}

}  // namespace zemplar
