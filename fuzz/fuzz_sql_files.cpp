// Database files and hot journals through the SQL engine and its page codec:
// open, integrity check and a full scan of every table must end with a result
// code, never a crash or a hang.
//
// Input: a flags byte (bit 0: encrypt the database's pages under a fixed key
// before writing it, and open it with that key; bit 1: the rest after the
// database is its hot journal), a 16-bit big-endian database length, the
// database bytes, then the journal bytes.
#include "sql/engine/engine.h"
#include "sql/page_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kKey[] = "fuzzing key";

std::string scratchFile(const char* suffix) {
  static const std::string dir = [] {
    std::string pattern = "/tmp/fuzz_sql_files.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  return dir + "/db" + suffix;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);
}

// Encodes whole pages of a plain image with the fixed key, for the page
// layout its header gives (the codec leaves other layouts alone).
std::vector<uint8_t> encrypt(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  if (size < 100) return out;
  int pageSize = (data[16] << 8) | data[17];
  if (pageSize == 1) pageSize = 65536;
  sql::PageCodec codec;
  if (!codec.setKey(kKey, sizeof kKey - 1)) abort();
  codec.setLayout(pageSize, data[20]);
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || !codec.transforms(sql::PageCodec::Slot::write)) {
    return out;
  }
  for (size_t at = 0; at + size_t(pageSize) <= size; at += size_t(pageSize)) {
    const uint8_t* stored = codec.encode(data + at, uint32_t(at / pageSize + 1), sql::PageCodec::Slot::write);
    if (stored == nullptr) abort();
    std::copy(stored, stored + pageSize, out.begin() + long(at));
  }
  return out;
}

int stopLongRuns(void* steps) { return ++*static_cast<int*>(steps) > 2000; }

void runAll(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(statement); ++i) sqlite3_column_blob(statement, i);
  }
  sqlite3_finalize(statement);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 256 * 1024) return 0;
  const bool keyed = data[0] & 1;
  const bool journal = data[0] & 2;
  size_t databaseSize = (size_t(data[1]) << 8) | data[2];
  const uint8_t* rest = data + 3;
  size_t restSize = size - 3;
  if (databaseSize > restSize || !journal) databaseSize = restSize;
  const std::string file = scratchFile("");
  const std::string journalFile = scratchFile("-journal");
  std::vector<uint8_t> image = keyed ? encrypt(rest, databaseSize) : std::vector<uint8_t>(rest, rest + databaseSize);
  writeFile(file, image.data(), image.size());
  unlink(journalFile.c_str());
  if (journal) writeFile(journalFile, rest + databaseSize, restSize - databaseSize);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    if (keyed) sqlCodecKey(db, kKey, sizeof kKey - 1);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, stopLongRuns, &steps);
    runAll(db, "PRAGMA integrity_check");
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW && tables.size() < 16) {
        const unsigned char* name = sqlite3_column_text(statement, 0);
        if (name != nullptr) tables.emplace_back(reinterpret_cast<const char*>(name));
      }
      sqlite3_finalize(statement);
    }
    for (const std::string& table : tables) {
      char* sql = sqlite3_mprintf("SELECT * FROM \"%w\"", table.c_str());
      steps = 0;
      runAll(db, sql);
      sqlite3_free(sql);
    }
  }
  sqlite3_close(db);
  return 0;
}
