// fuzz/leak_check_pause.h: the leak checker switched off for a scope. It does
// not scan the collector's pages, so memory that collected objects own
// outside them would look leaked; fuzz inputs run with it off (the replay's
// memory limit bounds them) and the runtime is taken down at exit.
#pragma once

#include <sanitizer/lsan_interface.h>

class LeakCheckPause {
 public:
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};
