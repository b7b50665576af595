// sql/codec_file_layer.cpp: the file layer that carries the page codec (see
// codec_file_layer.h). It forwards every call to the engine's unix layer and
// transforms whole pages on the way:
// - the main database file: reads are decoded with the read key, writes
//   encoded with the write key; the page size and reserve come from the
//   file header, whose bytes 16 to 23 are stored in clear, or from the
//   engine while the file has no header yet (a keyed file whose layout is
//   unknown refuses writes rather than storing pages in clear);
// - its rollback journal: page images are encoded and decoded with the read
//   key, and the 4-byte checksum that follows each image is rewritten to
//   cover the stored image (the engine computes it over the plain page), so
//   the journal is the one the codec's file format defines. A checksum is
//   the segment's seed plus sampled bytes of the image, so it is moved from
//   one image to the other by the difference of their sampled bytes, with
//   no need of the seed. The seed, which tells a torn record from a wrong
//   key, is that of the segment header the engine reads or wrote.
// - temporary files (VACUUM's copy of the database, temporary tables, the
//   sorter's runs): private to this process and deleted on close, they are
//   encrypted as a whole with AES-128 in counter mode under a random key of
//   their own, so that no row of an encrypted database reaches the disk in
//   clear.
// A page whose MAC does not match fails the read (page 1 reads as zeros, so
// that the engine reports "file is encrypted or is not a database"). A page
// stored as zeros was never written (the engine leaves free-list pages it
// allocated and freed in one transaction as holes in the file) and reads
// as zeros, which the b-tree refuses where it expects a page it wrote; a
// journal image that fails its MAC under a valid checksum means a wrong key
// and stops the playback, keeping the journal.
#include "sql/codec_file_layer.h"

#include "sql/page_codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using sql::PageCodec;

constexpr uint8_t kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

enum class Kind { other, database, journal, temporary };

struct CodecFile {
  sqlite3_file base;  // first: the engine sees a CodecFile as its file
  sqlite3_file* real = nullptr;
  Kind kind = Kind::other;
  // A journal's database file, when that is on this layer.
  CodecFile* database = nullptr;
  // A database's codec and a page for reads of part of a page.
  std::unique_ptr<PageCodec> codec;
  std::vector<uint8_t> page;
  // A journal's segment headers: the seed of the one whose records are
  // being read, where the engine last read a header's magic and where it
  // last wrote a header (a rollback in this process reads the segment it
  // is writing without reading its magic again), and the last read.
  bool seedKnown = false;
  uint32_t seed = 0;
  sqlite3_int64 magicAt = -1;
  sqlite3_int64 headerWrittenAt = -1;
  sqlite3_int64 headerWrittenEnd = -1;
  sqlite3_int64 lastReadAt = -1;
  int lastReadAmount = 0;
  // The records being written or read: the page number before an image,
  // and the checksum after it with the difference between the sampled
  // bytes of the stored and the plain image.
  sqlite3_int64 pageNumberAt = -1;
  uint32_t pageNumber = 0;
  sqlite3_int64 writeSumAt = -1;
  uint32_t writeSumShift = 0;
  sqlite3_int64 readSumAt = -1;
  uint32_t readSumShift = 0;
  // A temporary file's cipher (AES-128-CTR under a random key, counter
  // blocks of a random nonce and the block's index in the file) and the
  // buffer its writes are encrypted into.
  EVP_CIPHER_CTX* cipher = nullptr;
  uint8_t nonce[8] = {};
  std::vector<uint8_t> sealed;
};

constexpr int kRealOffset = (sizeof(CodecFile) + 15) / 16 * 16;

sqlite3_vfs* unixLayer = nullptr;
sqlite3_vfs codecLayer;
sqlite3_io_methods codecMethods;

// The codec's file, itself or below layers that forward file controls.
CodecFile* asCodecFile(sqlite3_file* file) {
  if (file == nullptr || file->pMethods == nullptr) return nullptr;
  if (file->pMethods == &codecMethods) return reinterpret_cast<CodecFile*>(file);
  sqlite3_file* below = nullptr;
  if (file->pMethods->xFileControl(file, SQL_FCNTL_CODEC_FILE, &below) != SQLITE_OK || below == nullptr ||
      below->pMethods != &codecMethods) {
    return nullptr;
  }
  return reinterpret_cast<CodecFile*>(below);
}

uint32_t readBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void writeBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The engine's journal checksum of a page image.
uint32_t journalSum(uint32_t seed, const uint8_t* image, int pageSize) {
  uint32_t sum = seed;
  for (int i = pageSize - 200; i > 0; i -= 200) sum += image[i];
  return sum;
}

bool allZero(const void* data, int size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (int i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

int realRead(CodecFile* f, void* buf, int amount, sqlite3_int64 offset) {
  return f->real->pMethods->xRead(f->real, buf, amount, offset);
}

int realWrite(CodecFile* f, const void* buf, int amount, sqlite3_int64 offset) {
  return f->real->pMethods->xWrite(f->real, buf, amount, offset);
}

// Takes the page size and reserve from a page-1 header (stored or plain:
// bytes 16 to 23 are the same in both); false when it holds none.
bool layoutFromHeader(PageCodec* codec, const uint8_t* header) {
  // The engine's page sizes: 512 to 32768, a power of two.
  int size = (header[16] << 8) | header[17];
  if (size < 512 || size > 32768 || (size & (size - 1)) != 0) return false;
  codec->setLayout(size, header[20]);
  return true;
}

// The layout of the header stored in the file; false when the file holds
// none yet (a new database, or one whose page 1 is still in the cache).
bool refreshLayout(CodecFile* f) {
  uint8_t header[24];
  return realRead(f, header, sizeof header, 0) == SQLITE_OK && layoutFromHeader(f->codec.get(), header);
}

// A keyed database whose layout is not known yet: its pages cannot be
// encoded, and must not reach the file in clear.
bool keyedWithoutLayout(const PageCodec* codec) { return codec->writeKey().hasKey() && codec->pageSize() == 0; }

// Decodes one stored database page in place.
int decodeDatabasePage(PageCodec* codec, uint8_t* page, uint32_t pageNumber) {
  if (allZero(page, codec->pageSize())) return SQLITE_OK;  // a hole
  switch (codec->decode(page, pageNumber)) {
    case PageCodec::Decoded::plain:
      return SQLITE_OK;
    case PageCodec::Decoded::failed:
      return SQLITE_NOMEM;
    case PageCodec::Decoded::mismatch:
      break;
  }
  if (pageNumber != 1) return SQLITE_CORRUPT;
  std::memset(page, 0, static_cast<size_t>(codec->pageSize()));
  return SQLITE_OK;
}

int databaseRead(CodecFile* f, void* buf, int amount, sqlite3_int64 offset) {
  PageCodec* codec = f->codec.get();
  if (codec == nullptr) return realRead(f, buf, amount, offset);
  if (offset == 0 || codec->pageSize() == 0) refreshLayout(f);
  if (!codec->transforms(PageCodec::Slot::read)) return realRead(f, buf, amount, offset);
  const int size = codec->pageSize();
  if (amount == size && offset % size == 0) {
    int rc = realRead(f, buf, amount, offset);
    if (rc == SQLITE_IOERR_SHORT_READ && allZero(buf, amount)) return rc;  // beyond the end
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    return decodeDatabasePage(codec, static_cast<uint8_t*>(buf), uint32_t(offset / size + 1));
  }
  // Part of one or more pages (the header, the change counter).
  try {
    f->page.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  uint8_t* out = static_cast<uint8_t*>(buf);
  bool beyondEnd = false;
  while (amount > 0) {
    sqlite3_int64 start = offset / size * size;
    int within = int(offset - start);
    int count = amount < size - within ? amount : size - within;
    int rc = realRead(f, f->page.data(), size, start);
    if (rc == SQLITE_IOERR_SHORT_READ && allZero(f->page.data(), size)) {
      std::memset(out, 0, size_t(count));
      beyondEnd = true;
    } else if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
      return rc;
    } else {
      rc = decodeDatabasePage(codec, f->page.data(), uint32_t(start / size + 1));
      if (rc == SQLITE_OK) std::memcpy(out, f->page.data() + within, size_t(count));
      // The decoded page (page 1, whose header the engine reads this way)
      // does not stay in memory beyond the read.
      OPENSSL_cleanse(f->page.data(), f->page.size());
      if (rc != SQLITE_OK) return rc;
    }
    out += count;
    offset += count;
    amount -= count;
  }
  return beyondEnd ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int databaseWrite(CodecFile* f, const void* buf, int amount, sqlite3_int64 offset) {
  PageCodec* codec = f->codec.get();
  if (codec != nullptr && offset == 0 && amount >= 24) {
    layoutFromHeader(codec, static_cast<const uint8_t*>(buf));
  }
  if (codec != nullptr && keyedWithoutLayout(codec)) return SQLITE_IOERR_WRITE;
  if (codec == nullptr || !codec->transforms(PageCodec::Slot::write)) return realWrite(f, buf, amount, offset);
  const int size = codec->pageSize();
  // The engine writes whole pages only; anything else would land in clear.
  if (amount != size || offset % size != 0) return SQLITE_IOERR_WRITE;
  const uint8_t* stored =
      codec->encode(static_cast<const uint8_t*>(buf), uint32_t(offset / size + 1), PageCodec::Slot::write);
  if (stored == nullptr) return SQLITE_NOMEM;
  return realWrite(f, stored, amount, offset);
}

PageCodec* journalCodec(CodecFile* f) {
  PageCodec* codec = f->database != nullptr ? f->database->codec.get() : nullptr;
  return codec != nullptr && codec->transforms(PageCodec::Slot::read) ? codec : nullptr;
}

int journalWrite(CodecFile* f, const void* buf, int amount, sqlite3_int64 offset) {
  if (f->database != nullptr && f->database->codec != nullptr && keyedWithoutLayout(f->database->codec.get())) {
    return SQLITE_IOERR_WRITE;
  }
  PageCodec* codec = journalCodec(f);
  if (codec == nullptr) return realWrite(f, buf, amount, offset);
  const uint8_t* data = static_cast<const uint8_t*>(buf);
  // Segment headers (28 bytes or more, written before their magic is) start
  // at offsets that are multiples of 8; page images at offsets 4 past one.
  // A header larger than a page is written in page-sized pieces.
  if (amount >= 28 && offset % 8 == 0) {
    uint32_t seed = readBe32(data + 12);
    if (offset == 0) f->magicAt = -1;  // a new journal: earlier reads are stale
    if (offset != f->headerWrittenEnd || !f->seedKnown || seed != f->seed) f->headerWrittenAt = offset;
    f->headerWrittenEnd = offset + amount;
    f->seed = seed;
    f->seedKnown = true;
    return realWrite(f, buf, amount, offset);
  }
  if (amount == 4) {
    if (offset == f->writeSumAt) {
      f->writeSumAt = -1;
      uint8_t stored[4];
      writeBe32(stored, readBe32(data) + f->writeSumShift);
      return realWrite(f, stored, 4, offset);
    }
    f->pageNumberAt = offset;
    f->pageNumber = readBe32(data);
    return realWrite(f, buf, amount, offset);
  }
  const int size = codec->pageSize();
  if (amount != size) return realWrite(f, buf, amount, offset);
  uint32_t pageNumber = f->pageNumberAt == offset - 4 ? f->pageNumber : 0;
  const uint8_t* stored = codec->encode(data, pageNumber, PageCodec::Slot::read);
  if (stored == nullptr) return SQLITE_NOMEM;
  f->writeSumAt = offset + size;
  f->writeSumShift = journalSum(0, stored, size) - journalSum(0, data, size);
  return realWrite(f, stored, amount, offset);
}

// Takes the seed when the engine reads it: the field 12 bytes into a
// header, read right after the record count before it. Checksums, the only
// other 4-byte reads at such offsets, follow an image read.
void noteHeaderRead(CodecFile* f, const uint8_t* data, sqlite3_int64 offset) {
  bool afterCount = f->lastReadAt == offset - 4 && f->lastReadAmount == 4;
  sqlite3_int64 header = offset - 12;
  if (afterCount && (header == f->magicAt || header == f->headerWrittenAt)) {
    f->seed = readBe32(data);
    f->seedKnown = true;
  }
}

int journalReadAt(CodecFile* f, uint8_t* data, int amount, sqlite3_int64 offset) {
  PageCodec* codec = journalCodec(f);
  int rc = realRead(f, data, amount, offset);
  if (codec == nullptr || rc != SQLITE_OK) return rc;
  if (amount == 8) {
    if (std::memcmp(data, kJournalMagic, 8) == 0) {
      f->magicAt = offset;
      f->seedKnown = false;
    }
    return rc;
  }
  if (amount == 4) {
    if (offset == f->readSumAt) {
      // The engine checks the plain image against the checksum: a checksum
      // that holds for the stored image holds for the plain one, one that
      // fails still fails.
      f->readSumAt = -1;
      writeBe32(data, readBe32(data) - f->readSumShift);
      return rc;
    }
    noteHeaderRead(f, data, offset);
    f->pageNumberAt = offset;
    f->pageNumber = readBe32(data);
    return rc;
  }
  const int size = codec->pageSize();
  if (amount != size) return rc;
  uint32_t pageNumber = f->pageNumberAt == offset - 4 ? f->pageNumber : 0;
  uint32_t storedSum = journalSum(0, data, size);
  switch (codec->decode(data, pageNumber)) {
    case PageCodec::Decoded::plain:
      break;
    case PageCodec::Decoded::failed:
      return SQLITE_NOMEM;
    case PageCodec::Decoded::mismatch: {
      // A record whose checksum holds was written whole: the key is wrong.
      // Without the segment's seed that cannot be told from a torn record,
      // so the playback stops with the journal kept.
      uint8_t sum[4];
      if (!f->seedKnown ||
          (realRead(f, sum, 4, offset + size) == SQLITE_OK && readBe32(sum) == f->seed + storedSum)) {
        return SQLITE_NOTADB;
      }
      std::memset(data, 0, size_t(size));  // a torn record: its checksum ends the playback
      break;
    }
  }
  f->readSumAt = offset + size;
  f->readSumShift = storedSum - journalSum(0, data, size);
  return rc;
}

int journalRead(CodecFile* f, void* buf, int amount, sqlite3_int64 offset) {
  int rc = journalReadAt(f, static_cast<uint8_t*>(buf), amount, offset);
  f->lastReadAt = offset;
  f->lastReadAmount = amount;
  return rc;
}

// Temporary files.

bool startTemporary(CodecFile* f) {
  uint8_t key[16];
  bool ok = RAND_bytes(key, sizeof key) == 1 && RAND_bytes(f->nonce, sizeof f->nonce) == 1 &&
            (f->cipher = EVP_CIPHER_CTX_new()) != nullptr &&
            EVP_EncryptInit_ex(f->cipher, EVP_aes_128_ctr(), nullptr, key, nullptr) == 1;
  OPENSSL_cleanse(key, sizeof key);
  return ok;
}

// XORs `amount` bytes with the key stream at this offset of the file.
bool temporaryCrypt(CodecFile* f, const uint8_t* in, uint8_t* out, int amount, sqlite3_int64 offset) {
  uint8_t counter[16];
  std::memcpy(counter, f->nonce, 8);
  uint64_t block = uint64_t(offset) / 16;
  for (int i = 0; i < 8; ++i) counter[15 - i] = uint8_t(block >> (8 * i));
  if (EVP_EncryptInit_ex(f->cipher, nullptr, nullptr, nullptr, counter) != 1) return false;
  int skip = int(uint64_t(offset) % 16);
  int produced = 0;
  uint8_t unused[16];
  if (skip > 0 && EVP_EncryptUpdate(f->cipher, unused, &produced, unused, skip) != 1) return false;
  return EVP_EncryptUpdate(f->cipher, out, &produced, in, amount) == 1 && produced == amount;
}

int temporaryWrite(CodecFile* f, const void* buf, int amount, sqlite3_int64 offset) {
  try {
    f->sealed.resize(size_t(amount));
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  if (!temporaryCrypt(f, static_cast<const uint8_t*>(buf), f->sealed.data(), amount, offset)) {
    return SQLITE_IOERR_WRITE;
  }
  return realWrite(f, f->sealed.data(), amount, offset);
}

int temporaryRead(CodecFile* f, void* buf, int amount, sqlite3_int64 offset) {
  int rc = realRead(f, buf, amount, offset);
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  // A short read fills the rest with zeros, which must stay zeros.
  int stored = amount;
  if (rc == SQLITE_IOERR_SHORT_READ) {
    sqlite3_int64 size = 0;
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return SQLITE_IOERR_READ;
    stored = size <= offset ? 0 : size - offset < amount ? int(size - offset) : amount;
  }
  uint8_t* data = static_cast<uint8_t*>(buf);
  if (stored > 0 && !temporaryCrypt(f, data, data, stored, offset)) return SQLITE_IOERR_READ;
  return rc;
}

// The file's methods.

int fileClose(sqlite3_file* file) {
  CodecFile* f = reinterpret_cast<CodecFile*>(file);
  int rc = f->real->pMethods->xClose(f->real);
  EVP_CIPHER_CTX_free(f->cipher);
  if (!f->sealed.empty()) OPENSSL_cleanse(f->sealed.data(), f->sealed.size());
  if (!f->page.empty()) OPENSSL_cleanse(f->page.data(), f->page.size());
  f->~CodecFile();
  file->pMethods = nullptr;
  return rc;
}

int fileRead(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset) {
  CodecFile* f = reinterpret_cast<CodecFile*>(file);
  switch (f->kind) {
    case Kind::database:
      return databaseRead(f, buf, amount, offset);
    case Kind::journal:
      return journalRead(f, buf, amount, offset);
    case Kind::temporary:
      return temporaryRead(f, buf, amount, offset);
    case Kind::other:
      break;
  }
  return realRead(f, buf, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 offset) {
  CodecFile* f = reinterpret_cast<CodecFile*>(file);
  switch (f->kind) {
    case Kind::database:
      return databaseWrite(f, buf, amount, offset);
    case Kind::journal:
      return journalWrite(f, buf, amount, offset);
    case Kind::temporary:
      return temporaryWrite(f, buf, amount, offset);
    case Kind::other:
      break;
  }
  return realWrite(f, buf, amount, offset);
}

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<CodecFile*>(file)->real; }

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int fileSync(sqlite3_file* file, int flags) { return realOf(file)->pMethods->xSync(realOf(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int fileLock(sqlite3_file* file, int level) { return realOf(file)->pMethods->xLock(realOf(file), level); }
int fileUnlock(sqlite3_file* file, int level) { return realOf(file)->pMethods->xUnlock(realOf(file), level); }
int fileCheckReservedLock(sqlite3_file* file, int* out) {
  return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
  if (op == SQL_FCNTL_CODEC_FILE) {
    *static_cast<sqlite3_file**>(arg) = file;
    return SQLITE_OK;
  }
  return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) {
  return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

// The layer's methods.

int layerOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  // A write-ahead log would hold pages the codec never sees (in exclusive
  // locking mode the engine keeps one without shared memory): none is made.
  if (flags & SQLITE_OPEN_WAL) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  CodecFile* f = new (file) CodecFile();
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  f->real->pMethods = nullptr;
  int rc = unixLayer->xOpen(unixLayer, name, f->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    f->~CodecFile();
    file->pMethods = nullptr;
    return rc;
  }
  if (flags & SQLITE_OPEN_MAIN_DB) {
    f->kind = Kind::database;
  } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && name != nullptr) {
    f->kind = Kind::journal;
    CodecFile* database = asCodecFile(sqlite3_database_file_object(name));
    f->database = database != nullptr && database->kind == Kind::database ? database : nullptr;
  } else if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_JOURNAL |
                      SQLITE_OPEN_SUBJOURNAL)) {
    f->kind = Kind::temporary;
    if (!startTemporary(f)) {
      f->real->pMethods->xClose(f->real);
      EVP_CIPHER_CTX_free(f->cipher);
      f->~CodecFile();
      file->pMethods = nullptr;
      return SQLITE_NOMEM;
    }
  }
  file->pMethods = &codecMethods;
  return SQLITE_OK;
}

int layerDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return unixLayer->xDelete(unixLayer, name, syncDir);
}
int layerAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return unixLayer->xAccess(unixLayer, name, flags, out);
}
int layerFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return unixLayer->xFullPathname(unixLayer, name, size, out);
}
void* layerDlOpen(sqlite3_vfs*, const char* name) { return unixLayer->xDlOpen(unixLayer, name); }
void layerDlError(sqlite3_vfs*, int size, char* out) { unixLayer->xDlError(unixLayer, size, out); }
void (*layerDlSym(sqlite3_vfs*, void* handle, const char* name))(void) {
  return unixLayer->xDlSym(unixLayer, handle, name);
}
void layerDlClose(sqlite3_vfs*, void* handle) { unixLayer->xDlClose(unixLayer, handle); }
int layerRandomness(sqlite3_vfs*, int size, char* out) { return unixLayer->xRandomness(unixLayer, size, out); }
int layerSleep(sqlite3_vfs*, int micros) { return unixLayer->xSleep(unixLayer, micros); }
int layerCurrentTime(sqlite3_vfs*, double* out) { return unixLayer->xCurrentTime(unixLayer, out); }
int layerGetLastError(sqlite3_vfs*, int size, char* out) { return unixLayer->xGetLastError(unixLayer, size, out); }
int layerCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return unixLayer->xCurrentTimeInt64(unixLayer, out);
}

CodecFile* databaseFile(sqlite3_file* file) {
  CodecFile* f = asCodecFile(file);
  return f != nullptr && f->kind == Kind::database ? f : nullptr;
}

}  // namespace

extern "C" int sqlCodecRegisterFileLayer(const char*) {
  unixLayer = sqlite3_vfs_find("unix");
  if (unixLayer == nullptr || unixLayer->iVersion < 2) return SQLITE_ERROR;
  // Version 1 file methods: no shared memory (no write-ahead log) and no
  // memory mapping, so that every page passes through the codec.
  codecMethods = sqlite3_io_methods{};
  codecMethods.iVersion = 1;
  codecMethods.xClose = fileClose;
  codecMethods.xRead = fileRead;
  codecMethods.xWrite = fileWrite;
  codecMethods.xTruncate = fileTruncate;
  codecMethods.xSync = fileSync;
  codecMethods.xFileSize = fileSize;
  codecMethods.xLock = fileLock;
  codecMethods.xUnlock = fileUnlock;
  codecMethods.xCheckReservedLock = fileCheckReservedLock;
  codecMethods.xFileControl = fileControl;
  codecMethods.xSectorSize = fileSectorSize;
  codecMethods.xDeviceCharacteristics = fileDeviceCharacteristics;
  codecLayer = sqlite3_vfs{};
  codecLayer.iVersion = 2;
  codecLayer.szOsFile = kRealOffset + unixLayer->szOsFile;
  codecLayer.mxPathname = unixLayer->mxPathname;
  codecLayer.zName = SQL_CODEC_FILE_LAYER;
  codecLayer.xOpen = layerOpen;
  codecLayer.xDelete = layerDelete;
  codecLayer.xAccess = layerAccess;
  codecLayer.xFullPathname = layerFullPathname;
  codecLayer.xDlOpen = layerDlOpen;
  codecLayer.xDlError = layerDlError;
  codecLayer.xDlSym = layerDlSym;
  codecLayer.xDlClose = layerDlClose;
  codecLayer.xRandomness = layerRandomness;
  codecLayer.xSleep = layerSleep;
  codecLayer.xCurrentTime = layerCurrentTime;
  codecLayer.xGetLastError = layerGetLastError;
  codecLayer.xCurrentTimeInt64 = layerCurrentTimeInt64;
  return sqlite3_vfs_register(&codecLayer, 1);
}

extern "C" int sqlCodecFileAttach(sqlite3_file* file, const void* key, int keyLength) {
  CodecFile* f = databaseFile(file);
  if (f == nullptr) return SQLITE_ERROR;
  std::unique_ptr<PageCodec> codec(new (std::nothrow) PageCodec);
  if (codec == nullptr || !codec->setKey(key, keyLength)) return SQLITE_NOMEM;
  f->codec = std::move(codec);
  refreshLayout(f);
  return SQLITE_OK;
}

extern "C" void sqlCodecFileLayout(sqlite3_file* file, int pageSize, int reserve) {
  CodecFile* f = databaseFile(file);
  if (f == nullptr || f->codec == nullptr) return;
  // A stored header is what the file's pages were written for; the engine
  // never changes the page size of a keyed file that has one.
  if (refreshLayout(f)) return;
  if (pageSize < 512 || pageSize > 32768 || (pageSize & (pageSize - 1)) != 0 || reserve < 0 || reserve >= pageSize) {
    return;
  }
  f->codec->setLayout(pageSize, reserve);
}

extern "C" int sqlCodecFileHasCodec(sqlite3_file* file) {
  CodecFile* f = databaseFile(file);
  return f != nullptr && f->codec != nullptr;
}

extern "C" int sqlCodecFileStageKey(sqlite3_file* file, const void* key, int keyLength) {
  CodecFile* f = databaseFile(file);
  if (f == nullptr || f->codec == nullptr) return SQLITE_ERROR;
  return f->codec->stageKey(key, keyLength) ? SQLITE_OK : SQLITE_NOMEM;
}

extern "C" void sqlCodecFileCommitKey(sqlite3_file* file) {
  CodecFile* f = databaseFile(file);
  if (f != nullptr && f->codec != nullptr) f->codec->commitKey();
}

extern "C" void sqlCodecFileRevertKey(sqlite3_file* file) {
  CodecFile* f = databaseFile(file);
  if (f != nullptr && f->codec != nullptr) f->codec->revertKey();
}

extern "C" void sqlCodecFileKey(sqlite3_file* file, const void** key, int* keyLength) {
  CodecFile* f = databaseFile(file);
  *key = nullptr;
  *keyLength = 0;
  if (f == nullptr || f->codec == nullptr || !f->codec->writeKey().hasKey()) return;
  *key = f->codec->writeKey().bytes();
  *keyLength = f->codec->writeKey().length();
}
