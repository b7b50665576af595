// tests/sql/sql_test_support.h: what the SQL engine's tests share: a scratch
// folder, the unpatched sqlite3 shell and the openssl command as oracles,
// small statement helpers, and a file layer over the codec's that calls back
// on writes (to stop a writer at a chosen moment).
#pragma once

#include "sql/engine/engine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sqltest {

// A folder removed with its content at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Runs a command through the shell; its standard output and error, and its
// exit status.
struct CommandResult {
  std::string output;
  int status = 0;
};
CommandResult runCommand(const std::string& command);
// The unpatched sqlite3 shell on a file, with SQL as its argument.
CommandResult shell(const std::string& file, const std::string& sql);
std::string shellQuoted(const std::string& text);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Closes a connection at the end of a scope.
struct Closer {
  sqlite3* db;
  ~Closer() { sqlite3_close(db); }
};

// Opens a file through the engine (read-write, created when missing),
// keyed when a key is given.
sqlite3* open(const std::string& file, const std::string* key = nullptr, const char* layer = nullptr);
// Result code of running SQL (all statements).
int exec(sqlite3* db, const std::string& sql);
// The first column of the first row as text, or the error message.
std::string scalar(sqlite3* db, const std::string& sql);

// The connection's error detail arguments (empty when it has none).
std::vector<std::string> detailArguments(sqlite3* db);

// A file layer over the codec's layer that calls `onWrite` before each write
// with the kind of file (SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_MAIN_JOURNAL, ...)
// and the size written. Registered under `name` for the life of the object.
class WatchedLayer {
 public:
  using Hook = std::function<void(int kind, int amount)>;
  WatchedLayer(const char* name, Hook onWrite);
  ~WatchedLayer();
  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace sqltest
