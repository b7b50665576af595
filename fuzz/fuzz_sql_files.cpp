// Database files and hot journals through the SQL engine and its page codec:
// open, integrity check and a full scan of every table, then writes that
// spill the page cache and are rolled back, a key change and VACUUM, must
// end with a result code, never a crash or a hang; on a sound file the rows
// written must read back before and after a rollback, and a rollback that
// reports success must leave them as they were.
//
// Input: a flags byte (bit 0: encrypt the database's pages, and the page
// images of the journal, under a fixed key before writing them, and open
// the database with that key; bit 1: the rest after the database is its hot
// journal; bit 2: roll back a spilling write; bit 3: change the key and back;
// bit 4: VACUUM), a 16-bit big-endian database length, the database bytes,
// then the journal bytes.
#include "sql/engine/engine.h"
#include "sql/page_codec.h"

#include <algorithm>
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

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void putBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t sampledSum(const uint8_t* image, int pageSize) {
  uint32_t sum = 0;
  for (int i = pageSize - 200; i > 0; i -= 200) sum += image[i];
  return sum;
}

// Encodes the page images of a plain rollback journal with the fixed key, as
// the codec's layer stores them: each checksum moves with its image by the
// difference of their sampled bytes, so one that held still holds and one
// that failed still fails. Segments follow the journal's own header fields.
std::vector<uint8_t> encryptJournal(const uint8_t* data, size_t size, int databasePageSize, int reserve) {
  static const uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  std::vector<uint8_t> out(data, data + size);
  if (size < 28 || !std::equal(kMagic, kMagic + 8, data)) return out;
  uint32_t sector = be32(data + 20);
  if (sector < 32 || sector > 65536 || (sector & (sector - 1)) != 0) sector = 512;
  int pageSize = int(be32(data + 24));
  if (pageSize != databasePageSize) return out;
  sql::PageCodec codec;
  if (!codec.setKey(kKey, sizeof kKey - 1)) abort();
  codec.setLayout(pageSize, reserve);
  if (!codec.transforms(sql::PageCodec::Slot::read)) return out;
  const size_t record = size_t(pageSize) + 8;
  size_t header = 0;
  while (header + 28 <= size && std::equal(kMagic, kMagic + 8, data + header)) {
    uint32_t count = be32(data + header + 8);
    size_t at = header + sector;
    for (uint32_t n = 0; at + record <= size && (count == 0 || count == 0xffffffff || n < count); ++n, at += record) {
      const uint8_t* plain = data + at + 4;
      const uint8_t* stored = codec.encode(plain, be32(data + at), sql::PageCodec::Slot::read);
      if (stored == nullptr) abort();
      std::copy(stored, stored + pageSize, out.begin() + long(at + 4));
      putBe32(out.data() + at + 4 + pageSize,
              be32(data + at + 4 + pageSize) + sampledSum(stored, pageSize) - sampledSum(plain, pageSize));
    }
    header = (at + sector - 1) / sector * sector;  // past `header`: the loop ends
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

std::string firstValue(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::string value = "(failed)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
  }
  sqlite3_finalize(statement);
  return value;
}

// A write larger than a small page cache, rolled back: on a sound file whose
// set-up insert succeeded, the rows read before and after the rollback, and
// when every statement succeeded they are what they were. (A new keyed file
// spills pages before its page 1 here: a read that fails is a finding, not
// a reason to skip the check.) Each statement gets the whole step budget.
void rollBackASpillingWrite(sqlite3* db, bool sound, int& steps) {
  // Only a table of its own (no view, trigger or index of the file's names
  // it) says what the rows must be.
  steps = 0;
  sound = sound && firstValue(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'fuzz_rows'"
                                  " OR tbl_name LIKE 'fuzz_rows'") == "0";
  // One transaction: on an empty file the cache spills pages before page 1
  // is first written.
  steps = 0;
  if (sqlite3_exec(db,
                   "PRAGMA cache_size = 10; BEGIN; CREATE TABLE IF NOT EXISTS fuzz_rows(a INTEGER PRIMARY KEY, b);"
                   "INSERT INTO fuzz_rows(b) SELECT zeroblob(300) FROM (SELECT 1 UNION ALL SELECT 2) x,"
                   " (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) y,"
                   " (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) z;"
                   "COMMIT;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    steps = 0;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  const char* content = "SELECT count(*) || '/' || total(length(b)) FROM fuzz_rows";
  steps = 0;
  std::string before = firstValue(db, content);
  if (sound && before == "(failed)") abort();  // rows just written do not read back
  steps = 0;
  int rc = sqlite3_exec(db, "BEGIN; UPDATE fuzz_rows SET b = randomblob(400); DELETE FROM fuzz_rows WHERE a % 3 = 0;",
                        nullptr, nullptr, nullptr);
  steps = 0;
  int rolledBack = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  steps = 0;
  std::string after = firstValue(db, content);
  if (sound && after == "(failed)") abort();  // the rows do not read after the rollback
  if (sound && rc == SQLITE_OK && rolledBack == SQLITE_OK && after != before) {
    abort();  // a rollback lost rows or kept changes
  }
  sqlite3_exec(db, "PRAGMA cache_size = 2000", nullptr, nullptr, nullptr);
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
  if (journal) {
    const uint8_t* bytes = rest + databaseSize;
    size_t length = restSize - databaseSize;
    int pageSize = databaseSize >= 100 ? (rest[16] << 8) | rest[17] : 0;
    std::vector<uint8_t> stored = keyed && pageSize > 0 ? encryptJournal(bytes, length, pageSize, rest[20])
                                                         : std::vector<uint8_t>(bytes, bytes + length);
    writeFile(journalFile, stored.data(), stored.size());
  }

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    if (keyed) sqlCodecKey(db, kKey, sizeof kKey - 1);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, stopLongRuns, &steps);
    const bool sound = firstValue(db, "PRAGMA integrity_check") == "ok";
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
    if (data[0] & 4) rollBackASpillingWrite(db, sound, steps);
    if (data[0] & 8) {
      static const char kOther[] = "another key";
      steps = 0;
      if (sqlCodecRekey(db, kOther, sizeof kOther - 1) == SQLITE_OK) {
        steps = 0;
        runAll(db, "PRAGMA quick_check");
        steps = 0;
        sqlCodecRekey(db, kKey, sizeof kKey - 1);
      }
    }
    if (data[0] & 16) {
      steps = 0;
      runAll(db, "VACUUM");
      steps = 0;
      runAll(db, "PRAGMA quick_check");
    }
  }
  sqlite3_close(db);
  return 0;
}
