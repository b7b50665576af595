// player/core/hash_table.cpp: the chained hash table and its C-string form.
#include "player/core/hash_table.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"

HashTable::HashTable(std::int32_t size) {
  if (size <= 0) return;
  // Construction is not finished: this is the base's allocation, always.
  m_buckets = newBucketArray(size);
  // Without an array m_size stays 0. The other methods test m_buckets or m_numItems before they
  // call indexOf, which would otherwise divide by zero.
  if (m_buckets == nullptr) return;
  std::memset(static_cast<void*>(m_buckets), 0, std::size_t(size) * sizeof(Bucket*));
  m_size = size;
}

// By now virtual calls reach only the base's destroyEntry, which frees nothing. A subclass that
// owns keys or values therefore calls removeAll in its own destructor, and the call repeated here
// finds no items.
HashTable::~HashTable() { destroy(); }

void* HashTable::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }
void HashTable::operator delete(void* p) { Vxgc::systemFree(p); }

bool HashTable::insert(Word key, Word value) {
  if (m_buckets == nullptr) return false;
  const std::uint32_t index = indexOf(key, m_size);
  for (Bucket* b = m_buckets[index]; b != nullptr; b = b->next) {
    if (!equals(b->key, key)) continue;
    // The old pair is given up before the new one is written, so a subclass that frees keys or
    // values must not be handed the stored pointer again. The item count does not change.
    destroyEntry(b->key, b->value);
    b->key = key;
    b->value = value;
    return true;
  }
  Bucket* fresh = newBucket();
  if (fresh == nullptr) return false;
  fresh->next = m_buckets[index];
  fresh->key = key;
  fresh->value = value;
  m_buckets[index] = fresh;
  ++m_numItems;
  // The division rounds down: a table of 15 chains grows to 30 on its seventh entry. The result of
  // grow is not needed, since the entry is already linked in.
  if (m_numItems >= m_size / 2) grow();
  return true;
}

void HashTable::grow() {
  if (m_buckets == nullptr) return;
  // Tables never reach 2^30 chains in practice; refusing to grow keeps them correct.
  if (m_size > (1 << 29)) return;
  const std::int32_t newSize = 2 * m_size;
  Bucket** fresh = newBucketArray(newSize);
  // A failed allocation leaves the old array in use; the table stays correct, only with longer
  // chains.
  if (fresh == nullptr) return;
  std::memset(static_cast<void*>(fresh), 0, std::size_t(newSize) * sizeof(Bucket*));
  // The existing buckets are relinked rather than copied, so nothing can fail halfway. Each key is
  // hashed again, which means that stored keys must still be readable here.
  for (std::int32_t i = 0; i < m_size; ++i) {
    Bucket* b = m_buckets[i];
    while (b != nullptr) {
      // The link is overwritten two lines below, so the rest of the old chain has to be remembered
      // first.
      Bucket* next = b->next;
      const std::uint32_t index = indexOf(b->key, newSize);
      b->next = fresh[index];
      fresh[index] = b;
      b = next;
    }
  }
  deleteBucketArray(m_buckets);
  m_buckets = fresh;
  m_size = newSize;
}

bool HashTable::lookup(Word key, Word* out) const {
  if (m_buckets == nullptr) return false;
  for (Bucket* b = m_buckets[indexOf(key, m_size)]; b != nullptr; b = b->next) {
    if (equals(b->key, key)) {
      *out = b->value;
      return true;
    }
  }
  return false;
}

bool HashTable::remove(Word key) {
  if (m_buckets == nullptr) return false;
  // link is the address of the pointer that leads to the current bucket, either the chain head or
  // a predecessor's next, so both cases unlink with the same assignment.
  for (Bucket** link = &m_buckets[indexOf(key, m_size)]; *link != nullptr; link = &(*link)->next) {
    Bucket* b = *link;
    if (!equals(b->key, key)) continue;
    *link = b->next;
    // This may free the memory the searched key points to, as the gradient cache does, so key is
    // not read after this call.
    destroyEntry(b->key, b->value);
    deleteBucket(b);
    --m_numItems;
    return true;
  }
  return false;
}

void HashTable::forEachValue(void (*fn)(Word value, void* userData), void* userData) {
  if (m_numItems == 0) return;
  for (std::int32_t i = 0; i < m_size; ++i) {
    for (Bucket* b = m_buckets[i]; b != nullptr;) {
      Bucket* next = b->next;
      fn(b->value, userData);
      b = next;
    }
  }
}

void HashTable::forEach(bool (*fn)(Word key, Word value, void* userData), void* userData) {
  if (m_numItems == 0) return;
  for (std::int32_t i = 0; i < m_size; ++i) {
    for (Bucket* b = m_buckets[i]; b != nullptr;) {
      Bucket* next = b->next;
      if (!fn(b->key, b->value, userData)) return;
      b = next;
    }
  }
}

void HashTable::removeAll() {
  if (m_numItems == 0) return;
  for (std::int32_t i = 0; i < m_size; ++i) {
    while (Bucket* b = m_buckets[i]) {
      // The bucket leaves its chain before its entry is destroyed, so the chain never leads to a
      // freed bucket.
      m_buckets[i] = b->next;
      destroyEntry(b->key, b->value);
      deleteBucket(b);
    }
  }
  m_numItems = 0;
}

// Afterwards the table behaves like one made with size 0, and a second call does no harm.
void HashTable::destroy() {
  removeAll();
  deleteBucketArray(m_buckets);
  m_buckets = nullptr;
  m_size = 0;
}

HashTable::Bucket* HashTable::newBucket() {
  return static_cast<Bucket*>(Vxgc::systemAlloc(sizeof(Bucket), Vxgc::kZero));
}

void HashTable::deleteBucket(Bucket* bucket) { Vxgc::systemFree(bucket); }

HashTable::Bucket** HashTable::newBucketArray(std::int32_t n) {
  return static_cast<Bucket**>(Vxgc::systemAlloc(std::size_t(n) * sizeof(Bucket*), 0));
}

void HashTable::deleteBucketArray(Bucket** array) {
  if (array != nullptr) Vxgc::systemFree(array);
}

// Where a word has 64 bits only the low 32 enter the hash; equals still compares the whole word,
// so keys that differ only above them merely share a chain.
std::uint32_t HashTable::hash(Word key) const { return static_cast<std::uint32_t>(key); }

bool HashTable::equals(Word storedKey, Word searchedKey) const { return storedKey == searchedKey; }

void HashTable::destroyEntry(Word, Word) {}

std::uint32_t hashStringIgnoreCase(const char* text) {
  std::uint32_t h = 0;
  // A null string hashes like an empty one, to 0.
  if (text == nullptr) return h;
  for (const auto* p = reinterpret_cast<const std::uint8_t*>(text); *p != 0; ++p) {
    // The rotation keeps the high bits in play for long strings. For "ab" the value is 0x41 after
    // the first byte, then 0x42 XOR 0x410 = 0x452.
    h = foldToUpper(*p) ^ ((h << 4) | (h >> 28));
  }
  return h;
}

std::uint32_t VarHashTable::hash(Word key) const { return hashStringIgnoreCase(reinterpret_cast<const char*>(key)); }

bool VarHashTable::equals(Word storedKey, Word searchedKey) const {
  return stringsEqual(reinterpret_cast<const char*>(storedKey), reinterpret_cast<const char*>(searchedKey),
                      (m_flags & kExactKeys) != 0);
}

void VarHashTable::destroyEntry(Word key, Word) {
  // With kOwnsKeys a key is freed on removal and also when an equal key replaces it, so each key
  // inserted must be a separate block from the system allocator.
  if ((m_flags & kOwnsKeys) != 0 && key != 0) Vxgc::systemFree(reinterpret_cast<void*>(key));
}
