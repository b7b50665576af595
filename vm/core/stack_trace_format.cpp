// vm/core/stack_trace_format.cpp: the text of a stack trace.
#include <string>

#include "vm/core/call_stack.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/string.h"

namespace zemplar {

// Builds the text of a stack trace once, keeps it in m_text and answers later calls from there. A
// printed entry gives a line such as "at name[file:12]" after a tab, without the bracket when
// fileOrWord2 is zero. With nothing to print, the result is the core's empty string.
String* StackTrace::format(DudCore* core) {
  if (m_text != nullptr) return m_text;
  String* text = core->emptyString();
  const std::int32_t count = m_depth < kMaxPrinted ? m_depth : kMaxPrinted;
  bool first = true;
  for (std::int32_t i = 0; i < count; ++i) {
    const Entry& e = entries()[i];
    // Neither 0 nor 1 can be dereferenced as a MethodInfo. Skipped entries still use up places in
    // count.
    if (e.method == 0 || e.method == 1) continue;
    std::u16string line = first ? u"\tat " : u"\n\tat ";
    first = false;
    auto add = [&line](const String* s) {
      for (std::int32_t k = 0; k < s->length(); ++k) line += s->codeUnitAt(k);
    };
    add(reinterpret_cast<MethodInfo*>(e.method)->getMethodName());
    if (e.fileOrWord2 != 0) {
      line += u'[';
      add(displayFileName(core, reinterpret_cast<String*>(e.fileOrWord2)));
      line += u':';
      for (char c : std::to_string(e.line)) line += char16_t(c);
      line += u']';
    }
    text = String::append(text, core->newStringUTF16(line.data(), std::int32_t(line.size())));
  }
  m_text = text;
  return text;
}

}  // namespace zemplar
