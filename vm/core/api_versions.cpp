// vm/core/api_versions.cpp: the core's API-version tables: configuration by
// the host, versioned URIs and their marker units, compatibility bits and
// the versioned public namespaces.
#include <bit>
#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/method_info.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Keeps the host's API versions as bit positions: version first + i is bit i, entry i of the
// compatibility table and position i of the versioned public namespace set. configureAPIs fills
// these tables and has to run before the compatibility and public namespace lookups, which assert
// on them. A versioned URI may end in one marker unit, 0xE000 plus the version number, which the
// URI functions detect, decode or strip. getAPI takes the API from the running frames and falls
// back to the last configured version.
constexpr char16_t kMarkerBase = 0xE000;
constexpr char16_t kPrivateUseLast = 0xF8FF;

// A byte of the host's C strings as a code unit: signed 8 bits widened.
[[nodiscard]] char16_t unitOfByte(char byte) { return char16_t(std::int16_t(std::int8_t(byte))); }

// Compares the first `length` units of s with a C string, by code unit.
[[nodiscard]] int compareUnits(const String* s, std::int32_t length, const char* text) {
  std::int32_t i = 0;
  for (; i < length && text[i] != 0; ++i) {
    const char16_t a = s->codeUnitAt(i);
    const char16_t b = unitOfByte(text[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // The C string ended first, so s is the longer one and sorts after its own prefix. In the
  // opposite case below, s sorts before.
  if (i < length) return 1;
  return text[i] == 0 ? 0 : -1;
}

// Clearing the lowest set bit leaves zero only for a power of two: 4 & 3 is 0, but 6 & 5 is 4.
[[nodiscard]] bool isSingleBit(std::uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

}  // namespace

void DudCore::configureAPIs(std::int32_t firstVersion, std::int32_t count, std::int32_t uriCount,
                            const char* const* uris, const std::uint32_t* compatibility) {
  assert(count > 0 && count <= 32 && "API bits fit a word");
  m_apiFirst = firstVersion;
  m_apiCount = count;
  m_uriCount = uriCount;
  m_uris = uris;
  m_compatibility = compatibility;
  m_currentApi = 1u << (count - 1);
  String* empty = emptyString();
  NamespaceSet* set = NamespaceSet::allocate(m_gc, std::uint32_t(count));
  m_versionedPublic = set;
  // Asked only after m_uriCount is stored, because the answer for the empty URI depends on that
  // count alone.
  const bool versioned = uriIsVersioned(empty);
  for (std::int32_t i = 0; i < count; ++i) {
    auto* ns = new (m_gc) Namespace(empty->toAtom(), empty, Namespace::kPublic);
    if (versioned) ns->setApiBits(1u << i);
    // Position i must hold the namespace of bit i, since getPublicNamespace indexes the set by bit
    // position.
    set->setNsAt(std::uint32_t(i), internNamespace(ns));
  }
}

// The binary search needs m_uris sorted in the order of compareUnits, by code unit and with a
// prefix before longer strings. Bounds are signed because high becomes -1 when the search runs off
// the front.
bool DudCore::uriIsVersioned(const String* uri) const {
  if (m_uriCount == 0) return false;
  const std::int32_t length = uri->length();
  if (length == 0) return true;
  const auto search = [&](std::int32_t units) {
    std::int32_t low = 0;
    std::int32_t high = m_uriCount - 1;
    while (low <= high) {
      const std::int32_t middle = (low + high) / 2;
      const int c = compareUnits(uri, units, m_uris[middle]);
      if (c == 0) return true;
      if (c < 0) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    return false;
  };
  if (search(length)) return true;
  // The length is at least 1 here, as the empty URI returned above. The second search ignores the
  // last unit without making a substring.
  return uri->codeUnitAt(length - 1) > kMarkerBase && search(length - 1);
}

std::uint32_t DudCore::apiFromMarker(const String* uri) const {
  if (uri == nullptr || uri->length() == 0) return 0;
  const std::int32_t c = uri->codeUnitAt(uri->length() - 1);
  // Signed arithmetic turns a unit below the marker range into a negative version, which the range
  // test rejects. With a first version of 5, the unit 0xE007 gives 2 and so the bit 4.
  const std::int32_t version = c - kMarkerBase - m_apiFirst;
  if (version < 0 || version >= m_apiCount) return 0;
  return 1u << version;
}

bool DudCore::hasAPIMarker(const String* uri) {
  if (uri == nullptr || uri->length() == 0) return false;
  const char16_t c = uri->codeUnitAt(uri->length() - 1);
  return c >= kMarkerBase && c <= kPrivateUseLast;
}

String* DudCore::internURIWithoutMarker(String* uri) {
  // A null URI also returns here unchanged, because hasAPIMarker answers false for it.
  if (!hasAPIMarker(uri)) return uri;
  return String::internSubstring(uri, 0, uri->length() - 1);
}

std::uint32_t DudCore::compatibleAPIBits(std::uint32_t apiBit) const {
  if (apiBit == 0) return 0;
  assert(m_compatibility != nullptr && "configureAPIs ran");
  // An argument with several bits set has no single position and uses entry 0.
  return m_compatibility[isSingleBit(apiBit) ? std::countr_zero(apiBit) : 0];
}

Namespace* DudCore::getPublicNamespace(std::uint32_t apiBit) const {
  assert(m_versionedPublic != nullptr && "configureAPIs ran");
  const std::uint32_t position = isSingleBit(apiBit) ? std::uint32_t(std::countr_zero(apiBit)) : 0;
  return m_versionedPublic->nsAt(position);
}

std::uint32_t DudCore::getAPI() {
  // The innermost running method of a block that is not builtin decides;
  // builtin code is transparent. Without one the running code is the host's.
  for (const MethodFrame* f = m_frames.methodFrames; f != nullptr; f = f->previous) {
    const MethodEnv* env = f->env();
    // Frames without an environment or method say nothing about the API, so the walk goes on to
    // their caller.
    if (env == nullptr || env->method() == nullptr) continue;
    const PoolObject* pool = env->method()->pool();
    if (!pool->isBuiltin()) return pool->api();
  }
  return getDefaultAPI();
}

std::uint32_t DudCore::getDefaultAPI() { return m_currentApi; }

}  // namespace zemplar
