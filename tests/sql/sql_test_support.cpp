// tests/sql/sql_test_support.cpp: helpers of the SQL engine's tests.
#include "tests/sql/sql_test_support.h"

#include "sql/codec_file_layer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace sqltest {

// Gives the SQL tests their scratch folders, shell commands, file access and connections, and a
// file layer that reports writes. Setup that fails throws, while SQL that fails comes back as a
// code or as text for the test to compare. With the watched layer, SQLite opens a file through
// wOpen, which opens the real file below it, and later calls on that file are forwarded there.
// Open files point into the layer's own data, so connections using it must close before the
// WatchedLayer is destroyed.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sqltest.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // pclose waits for the command, so the pipe is read to its end first; a command blocked on a
  // full pipe would not finish.
  int status = pclose(pipe);
  // An exit code of 3 gives 3; a command ended by a signal has no exit code and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

CommandResult shell(const std::string& file, const std::string& sql) {
  return runCommand("sqlite3 -batch " + shellQuoted(file) + " " + shellQuoted(sql));
}

std::vector<uint8_t> readFile(const std::string& path) {
  // One read of the whole file: the files of the large tests are megabytes.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream opens at its end, so the position is the size. A file that can't be opened counts
  // as 0 and gives an empty vector, as an empty file does.
  const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  // Keeps only the bytes really read, should the file have shrunk since its size was taken.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

sqlite3* open(const std::string& file, const std::string* key, const char* layer) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, layer);
  if (rc != SQLITE_OK) {
    // A failed open can still hand out a connection, which holds the message and has to be closed;
    // the text is copied before that.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "";
    sqlite3_close(db);
    throw std::runtime_error("open failed: " + std::to_string(rc) + " " + message);
  }
  // The key is set before the caller gets the connection, so no statement of the test runs without
  // it.
  if (key != nullptr && sqlCodecKey(db, key->data(), int(key->size())) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("key failed");
  }
  return db;
}

// Stops at the first statement that fails; those before it have already run.
int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Steps once, so later rows are not looked at. No row gives an empty string, a NULL value gives
// "NULL", and a failure gives text such as "error 1: " and the message.
std::string scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (rc != SQLITE_OK) return std::string("error ") + std::to_string(rc) + ": " + sqlite3_errmsg(db);
  rc = sqlite3_step(statement);
  std::string value;
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // Copied here because SQLite frees the column's text when the statement is finalized.
    value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
  } else if (rc != SQLITE_DONE) {
    value = std::string("error ") + std::to_string(rc) + ": " + sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  return value;
}

// The watched layer: each file records its open flags; writes call the hook
// and go on to the codec's layer.
struct WatchedLayer::Impl {
  sqlite3_vfs layer{};
  sqlite3_io_methods methods{};
  sqlite3_vfs* below = nullptr;
  Hook hook;
  // Owned here because the registered layer's zName points into it.
  std::string name;
};

namespace {

struct WatchedFile {
  // Has to stay the first member: SQLite passes a sqlite3_file pointer, which is cast back to
  // WatchedFile.
  sqlite3_file base;
  sqlite3_file* real;
  int flags;
  WatchedLayer::Impl* impl;
};

// Where the real file's data begins, rounded up to a multiple of 16 to keep it aligned: a size of
// 40 gives 55 / 16 * 16 = 48.
constexpr int kRealOffset = (sizeof(WatchedFile) + 15) / 16 * 16;

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<WatchedFile*>(f)->real; }

int wClose(sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); }
int wRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), b, n, o); }
int wWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  WatchedFile* w = reinterpret_cast<WatchedFile*>(f);
  // The hook runs before the bytes are passed on, so one that ends the process leaves this write
  // undone. The mask drops flags such as SQLITE_OPEN_READWRITE and keeps the file's kind; a kind
  // not listed, such as a write-ahead log, arrives as 0.
  w->impl->hook(w->flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_DB |
                            SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL),
                n);
  return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
}
int wTruncate(sqlite3_file* f, sqlite3_int64 s) { return realOf(f)->pMethods->xTruncate(realOf(f), s); }
int wSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int wFileSize(sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); }
int wLock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); }
int wUnlock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); }
int wCheck(sqlite3_file* f, int* o) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), o); }
int wControl(sqlite3_file* f, int op, void* a) { return realOf(f)->pMethods->xFileControl(realOf(f), op, a); }
int wSector(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int wDevice(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

WatchedLayer::Impl* implOf(sqlite3_vfs* v) { return static_cast<WatchedLayer::Impl*>(v->pAppData); }

// One allocation by SQLite holds both files, this one first and the real one at kRealOffset.
int wOpen(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out) {
  WatchedLayer::Impl* impl = implOf(v);
  WatchedFile* w = reinterpret_cast<WatchedFile*>(f);
  // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the real
  // file is open.
  w->base.pMethods = nullptr;
  w->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
  w->flags = flags;
  w->impl = impl;
  int rc = impl->below->xOpen(impl->below, name, w->real, flags, out);
  if (rc == SQLITE_OK) w->base.pMethods = &impl->methods;
  return rc;
}
// The layer below gets its own sqlite3_vfs, not v, as its functions may read their own pAppData
// from it.
int wDelete(sqlite3_vfs* v, const char* n, int d) { return implOf(v)->below->xDelete(implOf(v)->below, n, d); }
int wAccess(sqlite3_vfs* v, const char* n, int f, int* o) {
  return implOf(v)->below->xAccess(implOf(v)->below, n, f, o);
}
int wFull(sqlite3_vfs* v, const char* n, int s, char* o) {
  return implOf(v)->below->xFullPathname(implOf(v)->below, n, s, o);
}
int wRandom(sqlite3_vfs* v, int n, char* o) { return implOf(v)->below->xRandomness(implOf(v)->below, n, o); }
int wSleep(sqlite3_vfs* v, int m) { return implOf(v)->below->xSleep(implOf(v)->below, m); }
int wTime(sqlite3_vfs* v, double* o) { return implOf(v)->below->xCurrentTime(implOf(v)->below, o); }
int wTime64(sqlite3_vfs* v, sqlite3_int64* o) { return implOf(v)->below->xCurrentTimeInt64(implOf(v)->below, o); }
int wLastError(sqlite3_vfs* v, int n, char* o) { return implOf(v)->below->xGetLastError(implOf(v)->below, n, o); }

}  // namespace

WatchedLayer::WatchedLayer(const char* name, Hook onWrite) : impl_(new Impl) {
  sqlite3_initialize();
  impl_->below = sqlite3_vfs_find(SQL_CODEC_FILE_LAYER);
  impl_->hook = std::move(onWrite);
  impl_->name = name;
  sqlite3_io_methods& m = impl_->methods;
  // Version 1 ends before the shared memory and mapping methods, so SQLite doesn't look for them
  // here.
  m.iVersion = 1;
  m.xClose = wClose;
  m.xRead = wRead;
  m.xWrite = wWrite;
  m.xTruncate = wTruncate;
  m.xSync = wSync;
  m.xFileSize = wFileSize;
  m.xLock = wLock;
  m.xUnlock = wUnlock;
  m.xCheckReservedLock = wCheck;
  m.xFileControl = wControl;
  m.xSectorSize = wSector;
  m.xDeviceCharacteristics = wDevice;
  sqlite3_vfs& l = impl_->layer;
  // Version 2 is what makes SQLite use xCurrentTimeInt64.
  l.iVersion = 2;
  // SQLite allocates this much for each open file: the wrapper, then whatever the layer below
  // needs.
  l.szOsFile = kRealOffset + impl_->below->szOsFile;
  l.mxPathname = impl_->below->mxPathname;
  l.zName = impl_->name.c_str();
  l.pAppData = impl_;
  l.xOpen = wOpen;
  l.xDelete = wDelete;
  l.xAccess = wAccess;
  l.xFullPathname = wFull;
  l.xRandomness = wRandom;
  l.xSleep = wSleep;
  l.xCurrentTime = wTime;
  l.xGetLastError = wLastError;
  l.xCurrentTimeInt64 = wTime64;
  // The 0 leaves the default layer as it is, so only connections that ask for this name come
  // through here.
  sqlite3_vfs_register(&l, 0);
}

// Unregisters first, since SQLite's list of layers points into impl_.
WatchedLayer::~WatchedLayer() {
  sqlite3_vfs_unregister(&impl_->layer);
  delete impl_;
}

// The array ends with a null pointer. Each string is copied and then freed, and the array itself
// goes last because the loop still reads it.
std::vector<std::string> detailArguments(sqlite3* db) {
  std::vector<std::string> out;
  char** a = sqlGetErrorDetailArgument(db);
  if (!a) return out;
  for (char** p = a; *p; ++p) {
    out.push_back(*p);
    sqlite3_free(*p);
  }
  sqlite3_free(a);
  return out;
}

}  // namespace sqltest
