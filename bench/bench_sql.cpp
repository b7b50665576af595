// The SQL engine against its peers: the page codec's work on 1024-byte pages
// against the same AES work through OpenSSL's EVP alone, and 100,000 inserts
// into a plain file against the system's unpatched libsqlite3 (opened with
// dlopen, so that its symbols stay apart from our engine's), with the same
// pragmas; the encrypted insert figure is ours alone. Inserts that fail a
// NOT NULL check, a query prepared and stepped, and dates bound and split
// into calendar fields, against the same peer. A 100,000-row SELECT on an
// asynchronous connection, its rows copied on the worker and delivered in
// batches to the main thread, against the peer's step loop copying each
// value in one thread.
#include "tests/player/swf/headless_player.h"
#include "sql/engine/engine.h"
#include "sql/page_codec.h"

#include "api/sql/sql_statement_operation.h"
#include "player/core/core_player.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPage = 1024;
// 1024 - 32 leaves 992 usable bytes, which is 62 AES blocks of 16. The 32 must match the reserve
// that BM_CodecPages_ours passes to setLayout, or the two codec benchmarks no longer do the same
// amount of work.
constexpr int kUsable = kPage - 32;
// Sixteen characters before the terminating NUL, the length of an AES-128 key. The codec calls
// pass 16 explicitly, so the NUL stays out of the key.
const char kKey[] = "benchmark key 16";

std::vector<uint8_t> samplePage() {
  std::vector<uint8_t> page(kPage);
  // The cast keeps the low byte: i = 0 gives 7, i = 1 gives 138, i = 2 gives 269 - 256 = 13. As
  // 131 is odd, each run of 256 bytes holds every byte value once.
  for (int i = 0; i < kPage; ++i) page[size_t(i)] = uint8_t(i * 131 + 7);
  return page;
}

// Encode then decode one page through the codec.
void BM_CodecPages_ours(benchmark::State& state) {
  sql::PageCodec codec;
  codec.setKey(kKey, 16);
  codec.setLayout(kPage, 32);
  std::vector<uint8_t> page = samplePage();
  std::vector<uint8_t> stored(kPage);
  for (auto _ : state) {
    // The encoded page is read through the returned pointer and copied to stored, so decode works
    // on a buffer of its own. Both calls name page 2.
    const uint8_t* out = codec.encode(page.data(), 2, sql::PageCodec::Slot::write);
    std::memcpy(stored.data(), out, kPage);
    if (codec.decode(stored.data(), 2) != sql::PageCodec::Decoded::plain) state.SkipWithError("mac");
    benchmark::DoNotOptimize(stored.data());
  }
  // Each iteration counts the page twice, once for encode and once for decode: 2048 bytes. The EVP
  // benchmark counts the same way, which keeps the two rates comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kPage);
}
BENCHMARK(BM_CodecPages_ours)->Name("BM_CodecPages/ours");

// The same work through EVP: a nonce, the counter blocks' key stream, the
// CBC-MAC and the XOR, for the encode and again (without the nonce) for the
// decode.
void BM_CodecPages_openssl(benchmark::State& state) {
  EVP_CIPHER_CTX* blocks = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* chain = EVP_CIPHER_CTX_new();
  // The key schedules are set up once, outside the timed loop. ECB over counter blocks gives the
  // key stream, and CBC gives the chained MAC.
  EVP_EncryptInit_ex(blocks, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const uint8_t*>(kKey), nullptr);
  EVP_EncryptInit_ex(chain, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const uint8_t*>(kKey), nullptr);
  // The inputs are whole blocks, 1008 and 992 bytes, and no Final call follows, so padding has no
  // part in the work.
  EVP_CIPHER_CTX_set_padding(blocks, 0);
  EVP_CIPHER_CTX_set_padding(chain, 0);
  std::vector<uint8_t> page = samplePage();
  // One block more than the usable bytes: 992 + 16 = 1008, or 63 blocks. The extra block of stream
  // covers the 16 bytes that follow the usable part.
  std::vector<uint8_t> counters(kUsable + 16), stream(kUsable + 16), chained(kUsable), stored(kPage);
  auto pageWork = [&](const uint8_t* nonce, const uint8_t* in, uint8_t* out) {
    // The bound is inclusive: b runs from 0 to 62 and fills all 63 counter blocks.
    for (int b = 0; b <= kUsable / 16; ++b) {
      std::memcpy(&counters[size_t(b) * 16], nonce, 16);
      // Only byte 4 of the nonce changes from block to block, and it wraps modulo 256: 250 + 10
      // becomes 4. With b at most 62, the blocks of one page still differ from each other.
      counters[size_t(b) * 16 + 4] = uint8_t(nonce[4] + b);
    }
    int n = 0;
    EVP_EncryptUpdate(blocks, stream.data(), &n, counters.data(), int(counters.size()));
    // Null cipher and key keep those already set, and only the IV is replaced, by the first stream
    // block. The stream must therefore be made first. Without this call the chain would carry on
    // from the previous page.
    EVP_EncryptInit_ex(chain, nullptr, nullptr, nullptr, stream.data());
    EVP_EncryptUpdate(chain, chained.data(), &n, in, kUsable);
    // XOR covers 1008 bytes, the usable part and the 16 after it. The last 16 bytes of the
    // 1024-byte buffers are not touched.
    for (int i = 0; i < kUsable + 16; ++i) out[i] = in[i] ^ stream[size_t(i)];
  };
  uint8_t nonce[16];
  for (auto _ : state) {
    RAND_bytes(nonce, 16);
    pageWork(nonce, page.data(), stored.data());
    // The second pass uses the same nonce and so the same stream, and XOR with it twice restores
    // the bytes. The page is thus back to its sample content at the end of each iteration.
    pageWork(nonce, stored.data(), page.data());
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kPage);
  EVP_CIPHER_CTX_free(blocks);
  EVP_CIPHER_CTX_free(chain);
}
BENCHMARK(BM_CodecPages_openssl)->Name("BM_CodecPages/openssl");

// The C interface both engines offer, as function pointers.
struct Engine {
  int (*open)(const char*, sqlite3**, int, const char*);
  int (*close)(sqlite3*);
  int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
  int (*prepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
  int (*bindInt)(sqlite3_stmt*, int, int);
  int (*bindText)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
  int (*step)(sqlite3_stmt*);
  int (*reset)(sqlite3_stmt*);
  int (*finalize)(sqlite3_stmt*);
  const unsigned char* (*columnText)(sqlite3_stmt*, int);
};

// Filled by position, so the order must follow the fields of Engine. The compiler would not notice
// step, reset and finalize changing places, because they share one type.
const Engine ours = {sqlite3_open_v2, sqlite3_close,  sqlite3_exec,     sqlite3_prepare_v2,  sqlite3_bind_int,
                     sqlite3_bind_text, sqlite3_step, sqlite3_reset, sqlite3_finalize, sqlite3_column_text};

// Gives null when the library or any one of its functions can't be found. Callers must test for
// that and skip their benchmark.
const Engine* systemEngine() {
  static Engine engine;
  // The initializer runs once, on the first call, and later calls reuse its answer. The library
  // handle is not closed, so the function pointers stay valid for the rest of the process.
  static bool loaded = [] {
    // RTLD_LOCAL keeps the library's symbols from serving other modules. RTLD_DEEPBIND makes the
    // library look up its own symbols first; without it, its internal sqlite3_ calls could land in
    // the engine linked into this program, which has functions of the same names.
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (lib == nullptr) return false;
    auto get = [lib](const char* name) { return dlsym(lib, name); };
    engine.open = reinterpret_cast<decltype(engine.open)>(get("sqlite3_open_v2"));
    engine.close = reinterpret_cast<decltype(engine.close)>(get("sqlite3_close"));
    engine.exec = reinterpret_cast<decltype(engine.exec)>(get("sqlite3_exec"));
    engine.prepare = reinterpret_cast<decltype(engine.prepare)>(get("sqlite3_prepare_v2"));
    engine.bindInt = reinterpret_cast<decltype(engine.bindInt)>(get("sqlite3_bind_int"));
    engine.bindText = reinterpret_cast<decltype(engine.bindText)>(get("sqlite3_bind_text"));
    engine.step = reinterpret_cast<decltype(engine.step)>(get("sqlite3_step"));
    engine.reset = reinterpret_cast<decltype(engine.reset)>(get("sqlite3_reset"));
    engine.finalize = reinterpret_cast<decltype(engine.finalize)>(get("sqlite3_finalize"));
    engine.columnText = reinterpret_cast<decltype(engine.columnText)>(get("sqlite3_column_text"));
    return engine.open && engine.close && engine.exec && engine.prepare && engine.bindInt && engine.bindText &&
           engine.step && engine.reset && engine.finalize && engine.columnText;
  }();
  return loaded ? &engine : nullptr;
}

// 100,000 rows inserted in one transaction into a new file.
void insert100k(benchmark::State& state, const Engine* engine, bool encrypted) {
  if (engine == nullptr) {
    state.SkipWithError("libsqlite3.so.0 not found");
    return;
  }
  char dir[] = "/tmp/bench_sql.XXXXXX";
  // mkdtemp writes the unique name over the X characters, so dir has to be a writable array and
  // not a pointer to a literal.
  if (mkdtemp(dir) == nullptr) abort();
  std::string file = std::string(dir) + "/insert.db";
  for (auto _ : state) {
    // Opening the file, making the table and preparing the insert stay out of the measured time.
    state.PauseTiming();
    // Each iteration starts from an empty database, since CREATE TABLE would fail on the file of
    // the pass before. On the first pass there is nothing to remove, and the result is ignored.
    unlink(file.c_str());
    sqlite3* db = nullptr;
    engine->open(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The key is set directly after the open, before the CREATE TABLE writes the first pages. This
    // call goes to our engine and not through the Engine table, so encrypted may be true only
    // together with ours.
    if (encrypted) sqlCodecKey(db, kKey, 16);
    // The page size has to come before the CREATE TABLE, because SQLite fixes it once the database
    // has content.
    engine->exec(db,
                 "PRAGMA page_size = 1024; PRAGMA cache_size = 2000; PRAGMA journal_mode = DELETE;"
                 "PRAGMA synchronous = FULL; CREATE TABLE t(a INTEGER PRIMARY KEY, b INTEGER, c TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    engine->prepare(db, "INSERT INTO t(b, c) VALUES (?, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    // One explicit transaction around all rows. Without it each insert would commit by itself and
    // the run would mostly measure syncs.
    engine->exec(db, "BEGIN", nullptr, nullptr, nullptr);
    char text[32];
    for (int i = 0; i < 100000; ++i) {
      // The product stays within int: the largest is 99999 * 7919 = 791,892,081. Its text, "row
      // 791892081", has 13 characters and fits the buffer.
      int n = snprintf(text, sizeof text, "row %d", i * 7919);
      engine->bindInt(insert, 1, i);
      // SQLITE_TRANSIENT has the engine take its own copy, because text is overwritten for the
      // next row.
      engine->bindText(insert, 2, text, n, SQLITE_TRANSIENT);
      engine->step(insert);
      // A statement that has been stepped must be reset before new values can be bound to it.
      engine->reset(insert);
    }
    // The commit is inside the timed part, so writing the pages out and syncing them count towards
    // the result.
    engine->exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    engine->finalize(insert);
    sqlite3_stmt* count = nullptr;
    engine->prepare(db, "SELECT count(*) || ' ' || (SELECT page_count FROM pragma_page_count) FROM t", -1, &count,
                    nullptr);
    if (engine->step(count) != SQLITE_ROW) state.SkipWithError("the rows were not stored");
    // The label holds the row count, a space and the page count. It must be set before the
    // finalize, since the column text belongs to the statement.
    state.SetLabel(reinterpret_cast<const char*>(engine->columnText(count, 0)));
    engine->finalize(count);
    engine->close(db);
    // The timer has to be running when the iteration ends, as the next one begins by pausing it.
    state.ResumeTiming();
  }
  unlink(file.c_str());
  rmdir(dir);
}

void BM_Insert100k_ours(benchmark::State& state) { insert100k(state, &ours, false); }
void BM_Insert100k_sqlite3(benchmark::State& state) { insert100k(state, systemEngine(), false); }
void BM_Insert100k_encrypted(benchmark::State& state) { insert100k(state, &ours, true); }
BENCHMARK(BM_Insert100k_ours)->Name("BM_Insert100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert100k_sqlite3)->Name("BM_Insert100k/sqlite3")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert100k_encrypted)->Name("BM_Insert100k/ours_encrypted")->Unit(benchmark::kMillisecond);

// A new file with the table the per-statement benchmarks use, opened by the
// engine: t(a INTEGER PRIMARY KEY, b TEXT NOT NULL) with 100 rows.
sqlite3* openSmallTable(benchmark::State& state, const Engine* engine, const std::string& file) {
  // A leftover file would make the CREATE TABLE fail, so the table is always made in a new one.
  unlink(file.c_str());
  sqlite3* db = nullptr;
  engine->open(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // One exec runs the whole script. The recursive query counts from 1 to 100, giving keys 1 to 100
  // with the texts 'row 1' to 'row 100'.
  if (engine->exec(db,
                   "PRAGMA page_size = 1024; PRAGMA journal_mode = DELETE;"
                   "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT NOT NULL);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                   "INSERT INTO t SELECT i, 'row ' || i FROM n;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The handle is returned after a failure too, and the callers close it either way.
    state.SkipWithError("the table was not made");
  }
  return db;
}

// 100,000 inserts in one transaction, each failing the NOT NULL check of b:
// the failure's message, and in our engine its detail identifier and names.
void failingInsert(benchmark::State& state, const Engine* engine) {
  if (engine == nullptr) {
    state.SkipWithError("libsqlite3.so.0 not found");
    return;
  }
  char dir[] = "/tmp/bench_sql.XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  std::string file = std::string(dir) + "/failing.db";
  sqlite3* db = openSmallTable(state, engine, file);
  sqlite3_stmt* insert = nullptr;
  engine->prepare(db, "INSERT INTO t(a, b) VALUES (?, NULL)", -1, &insert, nullptr);
  // A failed NOT NULL check undoes only its own statement and leaves the transaction open, so one
  // BEGIN serves every iteration.
  engine->exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      // Keys run from 1000 to 100999, clear of the stored 1 to 100. A constraint failure therefore
      // can't come from a duplicate key. As nothing is stored, each iteration can use the same
      // keys again.
      engine->bindInt(insert, 1, 1000 + i);
      if (engine->step(insert) != SQLITE_CONSTRAINT) state.SkipWithError("the insert did not fail");
      // The reset reports the step's failure once more, which is ignored here. It is needed before
      // the next bind.
      engine->reset(insert);
    }
  }
  engine->exec(db, "COMMIT", nullptr, nullptr, nullptr);
  engine->finalize(insert);
  engine->close(db);
  unlink(file.c_str());
  rmdir(dir);
}

void BM_FailingInsert_ours(benchmark::State& state) { failingInsert(state, &ours); }
void BM_FailingInsert_sqlite3(benchmark::State& state) { failingInsert(state, systemEngine()); }
BENCHMARK(BM_FailingInsert_ours)->Name("BM_FailingInsert/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FailingInsert_sqlite3)->Name("BM_FailingInsert/sqlite3")->Unit(benchmark::kMillisecond);

// One query prepared, stepped to its end and finalized.
void prepareStep(benchmark::State& state, const Engine* engine) {
  if (engine == nullptr) {
    state.SkipWithError("libsqlite3.so.0 not found");
    return;
  }
  char dir[] = "/tmp/bench_sql.XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  std::string file = std::string(dir) + "/query.db";
  sqlite3* db = openSmallTable(state, engine, file);
  int key = 0;
  for (auto _ : state) {
    sqlite3_stmt* query = nullptr;
    engine->prepare(db, "SELECT a, b FROM t WHERE a = ?", -1, &query, nullptr);
    // The key cycles through the stored rows: 0 gives 1, 99 gives 100 and 100 gives 1 again, so a
    // row is always found.
    engine->bindInt(query, 1, 1 + key++ % 100);
    if (engine->step(query) != SQLITE_ROW) state.SkipWithError("no row");
    benchmark::DoNotOptimize(engine->columnText(query, 1));
    // Column a is the primary key, so there is one row at most and this second step reaches the
    // end of the query. The column text above must be used before it, since a step ends its
    // lifetime.
    engine->step(query);
    engine->finalize(query);
  }
  engine->close(db);
  unlink(file.c_str());
  rmdir(dir);
}

void BM_PrepareStep_ours(benchmark::State& state) { prepareStep(state, &ours); }
void BM_PrepareStep_sqlite3(benchmark::State& state) { prepareStep(state, systemEngine()); }
BENCHMARK(BM_PrepareStep_ours)->Name("BM_PrepareStep/ours");
BENCHMARK(BM_PrepareStep_sqlite3)->Name("BM_PrepareStep/sqlite3");

// The calendar fields of 100,000 dates, spread over the years 1900 to 2100.
struct Fields {
  int year, month, day, hour, minute, second, millisecond;
};
const std::vector<Fields>& sampleDates() {
  // Built on the first call and then shared, so both date benchmarks work on the same dates.
  static const std::vector<Fields> dates = [] {
    std::vector<Fields> out;
    uint32_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
      // A linear congruential generator with a fixed start, so each run gets the same sequence.
      // Unsigned arithmetic wraps modulo 2^32 by definition: the first value is 3554416254.
      x = x * 1103515245u + 12345u;
      // Years fall in 1900 to 2099, and days stop at 28 so that each date exists in every month.
      // The first value, 3554416254, gives 1954-07-02 07:39:52.031: for example 3554416254 % 200 =
      // 54 for the year.
      out.push_back({int(1900 + x % 200), int(1 + (x >> 8) % 12), int(1 + (x >> 12) % 28), int((x >> 4) % 24),
                     int((x >> 9) % 60), int((x >> 15) % 60), int((x >> 3) % 1000)});
    }
    return out;
  }();
  return dates;
}

// Ours: each date bound as a DATE value, read back as its julian day and
// split into its fields.
void BM_DateRoundTrip_ours(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* query = nullptr;
  // The query hands the bound value straight back, so the loop measures the bind, the step and the
  // conversion, without any table access.
  sqlite3_prepare_v2(db, "SELECT ?", -1, &query, nullptr);
  const std::vector<Fields>& dates = sampleDates();
  for (auto _ : state) {
    int64_t mismatches = 0;
    for (const Fields& f : dates) {
      sqlBindDate(query, 1, f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
      sqlite3_step(query);
      double v[7];
      // The value is read before the reset, which ends the current row.
      sqlJulianDayToFields(sqlite3_column_double(query, 0), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
      sqlite3_reset(query);
      // Adds one per date at most, however many of the two fields differ. The millisecond is the
      // finest field, and an exact comparison there shows any rounding loss in the julian day.
      mismatches += v[0] != f.year || v[6] != f.millisecond;
    }
    if (mismatches != 0) state.SkipWithError("a date did not come back");
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sampleDates().size()));
}

// The system's library: the same dates as text through julianday(), and
// their fields through strftime() of that julian day, read from its text.
void BM_DateRoundTrip_sqlite3(benchmark::State& state) {
  const Engine* engine = systemEngine();
  if (engine == nullptr) {
    state.SkipWithError("libsqlite3.so.0 not found");
    return;
  }
  sqlite3* db = nullptr;
  engine->open(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* query = nullptr;
  // %f prints the seconds with three decimals, which is why they are read back as a double and the
  // other fields as integers.
  engine->prepare(db, "SELECT strftime('%Y %m %d %H %M %f', julianday(?))", -1, &query, nullptr);
  const std::vector<Fields>& dates = sampleDates();
  // The texts are made before the timed loop, so their formatting is not charged to the library.
  // The first sample becomes "1954-07-02 07:39:52.031".
  std::vector<std::string> texts;
  char text[40];
  for (const Fields& f : dates) {
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute,
             f.second, f.millisecond);
    texts.push_back(text);
  }
  for (auto _ : state) {
    int64_t mismatches = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      // SQLITE_STATIC lets the library use the string without a copy. This holds because texts is
      // not changed and outlives the statement.
      engine->bindText(query, 1, texts[i].data(), int(texts[i].size()), SQLITE_STATIC);
      engine->step(query);
      int year = 0, month = 0, day = 0, hour = 0, minute = 0;
      double seconds = 0;
      // The text belongs to the statement, so it must be parsed before the reset.
      sscanf(reinterpret_cast<const char*>(engine->columnText(query, 0)), "%d %d %d %d %d %lf", &year, &month, &day,
             &hour, &minute, &seconds);
      engine->reset(query);
      mismatches += year != dates[i].year;
    }
    if (mismatches != 0) state.SkipWithError("a date did not come back");
  }
  engine->finalize(query);
  engine->close(db);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sampleDates().size()));
}
BENCHMARK(BM_DateRoundTrip_ours)->Name("BM_DateRoundTrip/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateRoundTrip_sqlite3)->Name("BM_DateRoundTrip/sqlite3")->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A file of 100,000 rows of an integer and a short text, made once.
const std::string& selectFile() {
  // Made on the first call. The benchmarks call this function before their timed loops, so
  // creating the file is not measured.
  static const std::string file = [] {
    char dir[] = "/tmp/bench_sql_select.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    std::string path = std::string(dir) + "/select.db";
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The encoding must be chosen before the first table is created. With UTF-16 stored, the
    // peer's text16 calls below return the text without converting it.
    sqlite3_exec(db,
                 "PRAGMA encoding = 'UTF-16'; create table t (id INTEGER PRIMARY KEY, v TEXT);"
                 "insert into t (v) select 'value ' || x from (with recursive c(x) as (select 1 union all "
                 "select x + 1 from c where x < 100000) select x from c);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
  }();
  return file;
}

// Collects what the connection delivers. Rows gather in appendRows, and either ending, a result or
// an error, sets done. The benchmark polls done, so an ending that did not set it would leave the
// wait running for good. There is no lock on the fields: the calls must come on the thread that
// polls them.
class CountingDelivery final : public sqlwork::SQLDelivery {
 public:
  void deliverSuccess(const char*, const sqlwork::SQLResponder&) override {}
  void deliverError(sqlwork::SQLStatementCore*, const sqlwork::SQLErrorReport&, bool,
                    const sqlwork::SQLResponder&) override {
    // An error ends the wait as well. It then shows up as a wrong row count.
    done = true;
  }
  void appendRows(sqlwork::SQLStatementCore&, std::vector<sqlwork::SQLRow>& batch) override {
    // The rows are moved out, not copied. The batch keeps its length but holds moved-from rows.
    for (sqlwork::SQLRow& row : batch) rows.push_back(std::move(row));
  }
  void deliverResult(sqlwork::SQLStatementCore&, std::int32_t, double, double, const sqlwork::SQLResponder&) override {
    done = true;
  }
  void addSchemaRows(std::vector<sqlwork::SQLSchemaRow>&, const std::string&, bool) override {}
  void deliverSchemaResult(const sqlwork::SQLErrorReport&, const sqlwork::SQLResponder&) override {}
  void dispatchUpdateEvent(std::int32_t, const std::string&, double) override {}
  std::vector<sqlwork::SQLRow> rows;
  bool done = false;
};

// The select reads only an integer and a text, so there are no dates to split and empty parts are
// enough.
sqlwork::SQLDateParts noDates(double) { return {}; }

// Rows of the select through an asynchronous connection's work alone:
// prepared and stepped on its worker, copied, batched, and taken off the
// message queue on this thread as row records.
void BM_AsyncSelect100k_ours(benchmark::State& state) {
  Vxgc::GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  // The heap is set up before the inner block and destroyed after it, so the manager, the
  // connection and the statement are gone by then.
  Vxgc::GCHeap::init(config);
  {
    ASyncManager messages;
    CountingDelivery delivery;
    auto connection = std::make_shared<sqlwork::SQLConnectionCore>(messages, nullptr);
    // A plain pointer to a local. The delivery is declared before the connection and so is
    // destroyed after it.
    connection->delivery = &delivery;
    auto open = std::make_unique<sqlwork::OpenSQLConnection>(connection, nullptr, 10);
    open->path = selectFile();
    open->fileExisted = true;
    // The open is queued and not waited for. The first select is queued behind it, so the first
    // pass can include part of the open.
    connection->queueOperation(std::move(open));
    auto statement = std::make_shared<sqlwork::SQLStatementCore>();
    for (auto _ : state) {
      // Both fields are set back before the select is queued: done is still true from the last
      // pass and would end the wait at once. Freeing the old rows falls in the timed part, as it
      // does in the peer's loop.
      delivery.rows.clear();
      delivery.done = false;
      connection->queueOperation(std::make_unique<sqlwork::ExecuteSQLStatement>(
          connection, statement, std::u16string(u"select id, v from t"), std::vector<sqlwork::SQLParameter>{}, true,
          -1, nullptr, 10, noDates));
      // The main thread waits for the worker's messages as its run loop
      // would: between pumps it sleeps instead of spinning.
      while (!delivery.done) {
        messages.processMessages(50);
        // The flag is tested again after the pump, so a pass that has just finished does not pay
        // for another sleep.
        if (!delivery.done) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (delivery.rows.size() != 100000) state.SkipWithError("rows");
    }
    // The worker is stopped first, while the queue and the delivery still exist. Only then are the
    // messages closed and cleaned up.
    if (sqlwork::BackgroundSQLWorkManager* manager = connection->getWorkManager(false)) manager->shutdown();
    messages.closeAll();
    messages.cleanup(nullptr);
  }
  Vxgc::GCHeap::destroyInstance();
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
// Wall-clock time is used because the worker runs on another thread and this one sleeps, so this
// thread's CPU time would miss most of the work.
BENCHMARK(BM_AsyncSelect100k_ours)->Name("BM_AsyncSelect100kRecords/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer's step loop on one thread, copying each value as the worker does.
void BM_AsyncSelect100k_sqlite3(benchmark::State& state) {
  // Looked up separately from systemEngine, whose table lacks the UTF-16 functions and the column
  // type, count and size calls used here.
  void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (lib == nullptr) {
    state.SkipWithError("libsqlite3.so.0 not found");
    return;
  }
  auto get = [lib](const char* name) { return dlsym(lib, name); };
  auto open = reinterpret_cast<int (*)(const char*, sqlite3**, int, const char*)>(get("sqlite3_open_v2"));
  auto close = reinterpret_cast<int (*)(sqlite3*)>(get("sqlite3_close"));
  auto prepare = reinterpret_cast<int (*)(sqlite3*, const void*, int, sqlite3_stmt**, const void**)>(
      get("sqlite3_prepare16_v2"));
  auto step = reinterpret_cast<int (*)(sqlite3_stmt*)>(get("sqlite3_step"));
  auto finalize = reinterpret_cast<int (*)(sqlite3_stmt*)>(get("sqlite3_finalize"));
  auto count = reinterpret_cast<int (*)(sqlite3_stmt*)>(get("sqlite3_column_count"));
  auto type = reinterpret_cast<int (*)(sqlite3_stmt*, int)>(get("sqlite3_column_type"));
  auto real = reinterpret_cast<double (*)(sqlite3_stmt*, int)>(get("sqlite3_column_double"));
  auto text16 = reinterpret_cast<const void* (*)(sqlite3_stmt*, int)>(get("sqlite3_column_text16"));
  auto bytes16 = reinterpret_cast<int (*)(sqlite3_stmt*, int)>(get("sqlite3_column_bytes16"));
  sqlite3* db = nullptr;
  open(selectFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // One of the two members is filled per value: text for a TEXT column, number for anything else.
  // The integer id is thus read as a double.
  struct Value {
    double number = 0;
    std::u16string text;
  };
  std::vector<std::vector<Value>> rows;
  for (auto _ : state) {
    rows.clear();
    sqlite3_stmt* stmt = nullptr;
    prepare(db, u"select id, v from t", -1, &stmt, nullptr);
    while (step(stmt) == SQLITE_ROW) {
      std::vector<Value> row(std::size_t(count(stmt)));
      for (int i = 0; i < int(row.size()); ++i) {
        // The text is copied because the library's pointer lasts only until the next step. The
        // size is in bytes, hence the division by 2: "value 1" has 14 bytes and 7 units.
        if (type(stmt, i) == SQLITE_TEXT)
          row[std::size_t(i)].text.assign(static_cast<const char16_t*>(text16(stmt, i)),
                                          std::size_t(bytes16(stmt, i)) / 2);
        else
          row[std::size_t(i)].number = real(stmt, i);
      }
      rows.push_back(std::move(row));
    }
    finalize(stmt);
    if (rows.size() != 100000) state.SkipWithError("rows");
  }
  close(db);
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_AsyncSelect100k_sqlite3)->Name("BM_AsyncSelect100k/sqlite3")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The security context the script code runs under: it grants every access check and reports the
// application sandbox.
class ApplicationContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return kApplication; }
  const char* url() const override { return "app:/main.swf"; }
  const char* effectiveURL() const override { return "app:/main.swf"; }
};

// The same select as script code runs it: SQLConnection.openAsync and
// SQLStatement.execute, the rows made into objects with a property per
// column and collected into the SQLResult on this thread.
void BM_AsyncSelect100k_script(benchmark::State& state) {
  using namespace zemplar;
  events_support::PlayerEventsRuntime rt;
  ASyncManager async;
  {
    // Made with new: the player is a root that covers itself.
    auto player = std::make_unique<TimerlessPlayer>(async, rt.gc);
    rt.attachPlayer(player.get());
    ApplicationContext context;
    vm_test::KeptObjects kept(rt.gc);
    auto* code = new (rt.gc) PlayerCodeContext(nullptr, &context, rt.toplevel->ownCodeContext()->domainEnv());
    kept.keepPlain(code);
    {
      // The frame covers the script calls below and ends with this block, before the player is
      // torn down.
      CodeContextFrame running(rt.core, code);
      // The receiver goes in front of the arguments but is not counted. openAsync with one file
      // passes two atoms and a count of 1.
      const auto call = [&](ScriptObject* object, const char* method, std::vector<Atom> args) {
        ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
        args.insert(args.begin(), object->toAtom());
        return closure->call(std::int32_t(args.size() - 1), args.data());
      };
      const auto text = [&](const std::string& t) {
        return rt.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(t.data()), std::int32_t(t.size()));
      };
      auto* connection = kept.keep(rt.toplevel->constructWithFormat<"">(rt.toplevel->playerClass(363)));
      ScriptObject* file = kept.keep(rt.toplevel->constructWithFormat<"S">(rt.toplevel->playerClass(385),
                                                                          text(selectFile())));
      // The call returns before the connection is open. The outcome arrives through the message
      // queue, so connected turns true only while this thread pumps.
      call(connection, "openAsync", {file->toAtom()});
      // The condition is tested before each pump and again after it, so it can be called once more
      // after it has become true. It must give the same answer then.
      const auto pumpUntil = [&](const auto& done) {
        while (!done()) {
          async.processMessages(50);
          if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      };
      const auto property = [&](Atom object, const char* name) {
        return rt.toplevel->getPublicProperty(object, rt.core->internConstantString(name));
      };
      pumpUntil([&] { return property(connection->toAtom(), "connected") == atom::kTrue; });
      auto* statement = kept.keep(rt.toplevel->constructWithFormat<"">(rt.toplevel->playerClass(364)));
      // The connection and the text are set once, and each pass executes the same statement again.
      rt.toplevel->setPublicProperty(statement->toAtom(), rt.core->internConstantString("sqlConnection"),
                                     connection->toAtom());
      rt.toplevel->setPublicProperty(statement->toAtom(), rt.core->internConstantString("text"),
                                     text("select id, v from t")->toAtom());
      for (auto _ : state) {
        call(statement, "execute", {});
        Atom result = atom::kNullObject;
        pumpUntil([&] {
          // Once a result has arrived it is kept and getResult is not called again. pumpUntil
          // repeats the test after success, and another call would overwrite the result.
          return result != atom::kNullObject || (result = call(statement, "getResult", {})) != atom::kNullObject;
        });
        const Atom data = property(result, "data");
        if (rt.core->toInt32(property(data, "length")) != 100000) state.SkipWithError("rows");
      }
      call(connection, "close", {});
      // Closing is asynchronous too, so the queue is pumped until the connection reports it, while
      // the script context still exists.
      pumpUntil([&] { return property(connection->toAtom(), "connected") == atom::kFalse; });
    }
    async.closeAll();
    // Cleanup is repeated until no operations remain, with a limit of 400 rounds. At 5 ms each
    // this sleeps for at most two seconds instead of waiting without end.
    for (int i = 0; i < 400 && async.operationCount() > 0; ++i) {
      async.cleanup(nullptr);
      if (async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The runtime lets go of the player before it is destroyed. The context and the kept objects
    // are declared after the player but still exist at the explicit reset.
    rt.attachPlayer(nullptr);
    player.reset();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
// This run through script carries the name that pairs with the peer's; the run on the connection
// core alone is listed as Records.
BENCHMARK(BM_AsyncSelect100k_script)->Name("BM_AsyncSelect100k/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
