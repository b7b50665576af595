// player/core/script_try.h: tryScript, the exception frame natives of the
// player core open around script work whose errors they report or drop
// instead of passing on. Heap aborts are not caught: they unwind on to the
// platform's entry guard.
#pragma once

#include <utility>

#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

// Runs body under an exception frame. A script exception restores what the
// frame saved, goes to onError (with its exception record) and makes the
// answer false; true when body finished.
template <typename Body, typename OnError>
bool tryScript(DudCore* core, Body&& body, OnError&& onError) {
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    std::forward<Body>(body)();
    frame.endTry();
    return true;
  } catch (const ThrownException& e) {
    frame.beginCatch();
    std::forward<OnError>(onError)(e.exception());
    return false;
  }
}

}  // namespace zemplar
