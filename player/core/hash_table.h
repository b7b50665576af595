// player/core/hash_table.h: HashTable, the player core's chained map from one
// machine word to another, and VarHashTable, its C-string-keyed form. An
// entry's chain is hash(key) mod m_size (both unsigned); a key occurs at most
// once (by equals); new entries go to the head of their chain. The table
// doubles when its count reaches half its chains and never shrinks. It owns
// its buckets and chain array; keys and values belong to whoever the
// subclass's destroyEntry says (the base owns neither). A table made with
// size 0 has no array for its whole life: inserts fail, lookups find nothing.
// No lock: a shared table is guarded by its owner.
#pragma once

#include <cstddef>
#include <cstdint>

class HashTable {
 public:
  using Word = std::uintptr_t;
  struct Bucket {
    Bucket* next;
    Word key;
    Word value;
  };

  explicit HashTable(std::int32_t size);
  virtual ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Tables that are heap objects live in the system allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Sets the value of key (a present key's old key and value go through
  // destroyEntry). False only without an array or without a bucket.
  bool insert(Word key, Word value);
  // True and the value stored through out when present.
  bool lookup(Word key, Word* out) const;
  bool remove(Word key);
  // Every entry, chain 0 upward, each from its head. fn may remove the entry
  // it is given (the walk has already stepped past it), nothing else.
  void forEachValue(void (*fn)(Word value, void* userData), void* userData);
  // The same until fn returns false.
  void forEach(bool (*fn)(Word key, Word value, void* userData), void* userData);
  // Empties every chain; the array stays.
  void removeAll();
  // removeAll, then the array goes.
  void destroy();

  [[nodiscard]] std::int32_t count() const { return m_numItems; }
  [[nodiscard]] std::int32_t chainCount() const { return m_size; }

 protected:
  virtual Bucket* newBucket();
  virtual void deleteBucket(Bucket* bucket);
  // Chain heads, not cleared (callers clear them); null when none.
  virtual Bucket** newBucketArray(std::int32_t n);
  virtual void deleteBucketArray(Bucket** array);
  [[nodiscard]] virtual std::uint32_t hash(Word key) const;
  [[nodiscard]] virtual bool equals(Word storedKey, Word searchedKey) const;
  // Called for every key and value that leaves the table.
  virtual void destroyEntry(Word key, Word value);

 private:
  [[nodiscard]] std::uint32_t indexOf(Word key, std::int32_t size) const {
    return hash(key) % static_cast<std::uint32_t>(size);
  }
  void grow();

  Bucket** m_buckets = nullptr;
  std::int32_t m_numItems = 0;
  std::int32_t m_size = 0;
};

// The case-folding string hash: h = upper(b) XOR (h rotated left by 4) per
// byte; bytes 0x80-0xFF enter unchanged.
[[nodiscard]] std::uint32_t hashStringIgnoreCase(const char* text);

// Keys are C strings. m_flags bit 0: exact comparison (else ASCII case is
// ignored); bit 1: the table owns its keys (frees them with systemFree).
// Values are never freed. Both forms hash with the folding hash, so keys that
// differ in case share a chain and equals tells them apart.
class VarHashTable : public HashTable {
 public:
  static constexpr std::uint8_t kExactKeys = 1;
  static constexpr std::uint8_t kOwnsKeys = 2;

  explicit VarHashTable(std::int32_t size, std::uint8_t flags = 0) : HashTable(size), m_flags(flags) {}
  // Releases the entries while this class's destroyEntry is still in force.
  ~VarHashTable() override { removeAll(); }

  bool insert(const char* key, Word value) { return HashTable::insert(reinterpret_cast<Word>(key), value); }
  bool lookup(const char* key, Word* out) const { return HashTable::lookup(reinterpret_cast<Word>(key), out); }
  bool remove(const char* key) { return HashTable::remove(reinterpret_cast<Word>(key)); }

  std::uint8_t m_flags;

 protected:
  [[nodiscard]] std::uint32_t hash(Word key) const override;
  [[nodiscard]] bool equals(Word storedKey, Word searchedKey) const override;
  void destroyEntry(Word key, Word value) override;
};
