// platform/host/application_exit.h: the application's orderly exit. Code
// deep inside a call (a script's System.exit) only records the request and
// stops the main run loop; the shell's main then tears the player down and
// returns the status. Nothing here ends the process. The first request's
// status wins; any thread may request.
#pragma once

#include <cstdint>

class RunLoop;

class ApplicationExit {
 public:
  // The loop whose end ends the application; null: none (a request is only
  // recorded).
  static void setMainRunLoop(RunLoop* loop);
  // Records the status unless a request came first, and stops the main run
  // loop. Returns at once. An exit the application's script asked for
  // (NativeApplication.exit) is marked: the shell then sends no "exiting".
  static void request(std::int32_t status, bool askedByScript = false);
  [[nodiscard]] static bool isRequested();
  // Whether the request that counts came from the application's script.
  [[nodiscard]] static bool isAskedByScript();
  // The requested status; 0 when none was requested.
  [[nodiscard]] static std::int32_t status();
  // Forgets a request (a test's teardown, or a shell that starts again).
  static void reset();
};
