// text/device/glyph_edge_cache.cpp
#include "text/device/glyph_edge_cache.h"

#include <algorithm>
#include <cstring>

#include "player/display/edge_builder.h"
#include "render/raster/raster_edges.h"

namespace {

// Stores the edges of parsed glyphs and links copies of them into a drawing on request. A caller
// tries replay first and, on a miss, parses the shape and passes the new edges to record; both
// reduce the key to a canonical form before hashing and comparing it. m_edgeCount and m_shapeBytes
// must stay the sums over m_entries, so entries may only be added or dropped together with them.
static_assert(sizeof(GlyphEdgeCache::Key) == 72, "keys are compared bytewise and hold no padding");

std::uint64_t hashOf(const GlyphEdgeCache::Key& key) {
  std::uint64_t words[sizeof(GlyphEdgeCache::Key) / 8];
  std::memcpy(words, &key, sizeof key);
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  // The hash only speeds up the search; sameKey decides, so a collision can't return the wrong
  // glyph.
  for (std::uint64_t w : words) h = (h ^ w) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 29);
}

bool sameKey(const GlyphEdgeCache::Key& a, const GlyphEdgeCache::Key& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The key with every byte set, padding included, so that bytewise
// comparisons see only its fields.
GlyphEdgeCache::Key canonical(const GlyphEdgeCache::Key& key) {
  GlyphEdgeCache::Key out;
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  out.data = key.data;
  out.matrix = key.matrix;
  // A rectangle left over in an unclipped key is ignored, so it can't cause a miss.
  if (key.clipped != 0) out.clip = key.clip;
  out.offset = key.offset;
  out.available = key.available;
  out.antialias = key.antialias;
  out.version = key.version;
  out.clipped = key.clipped;
  out.bypassSplitting = key.bypassSplitting;
  out.filled = key.filled;
  out.swf8Rules = key.swf8Rules;
  return out;
}

}  // namespace

// The pointer holds only until m_entries next changes.
GlyphEdgeCache::Entry* GlyphEdgeCache::find(const Key& key, std::uint64_t hash) {
  for (Entry& entry : m_entries) {
    if (entry.hash == hash && sameKey(entry.key, key)) return &entry;
  }
  return nullptr;
}

bool GlyphEdgeCache::replay(const Key& given, RColor* fill, REdge** edges, SRECT& bounds) {
  if (!m_enabled || given.data == nullptr) return false;
  const Key key = canonical(given);
  Entry* entry = find(key, hashOf(key));
  if (entry == nullptr) return false;
  // The shape must still be the bytes the edges were made from.
  if (std::int64_t(entry->shape.size()) > key.available ||
      std::memcmp(key.data + key.offset, entry->shape.data(), entry->shape.size()) != 0)
    return false;
  entry->lastUse = ++m_clock;
  // Edges are stored head first and each copy is pushed at the head, so walking backwards restores
  // the order: A, B, C is pushed as C, B, A.
  for (auto it = entry->edges.rbegin(); it != entry->edges.rend(); ++it) {
    REdge* edge = allocEdge();
    edge->x1 = it->x1;
    edge->y1 = it->y1;
    edge->cx = it->cx;
    edge->cy = it->cy;
    edge->x2 = it->x2;
    edge->y2 = it->y2;
    edge->isLine = it->isLine;
    edge->fillRule = it->fillRule;
    edge->dir = it->dir;
    edge->aux = it->aux;
    edge->color1 = (it->fills & 1) != 0 ? fill : nullptr;
    edge->color2 = (it->fills & 2) != 0 ? fill : nullptr;
    edge->next = *edges;
    *edges = edge;
  }
  bounds = entry->bounds;
  return true;
}

void GlyphEdgeCache::record(const Key& given, std::int32_t length, RColor* fill, const REdge* head,
                            const REdge* before, const SRECT& bounds) {
  if (!m_enabled || given.data == nullptr || length <= 0 || length > given.available || length > kMaxShapeBytes)
    return;
  Entry entry;
  entry.key = canonical(given);
  entry.hash = hashOf(entry.key);
  for (const REdge* edge = head; edge != before; edge = edge->next) {
    // Reaching null means that before isn't in the list. Returning here leaves the cache as it
    // was, because entry is still local.
    if (edge == nullptr || entry.edges.size() >= kMaxGlyphEdges) return;
    // An entry keeps one bit for each side of an edge, so it can't represent a second fill.
    if ((edge->color1 != nullptr && edge->color1 != fill) || (edge->color2 != nullptr && edge->color2 != fill)) return;
    entry.edges.push_back(Edge{edge->x1, edge->y1, edge->cx, edge->cy, edge->x2, edge->y2, edge->isLine,
                               edge->fillRule, edge->dir,
                               std::uint8_t((edge->color1 != nullptr ? 1 : 0) | (edge->color2 != nullptr ? 2 : 0)),
                               edge->aux});
  }
  entry.shape.assign(given.data + given.offset, given.data + given.offset + length);
  entry.bounds = bounds;
  entry.lastUse = ++m_clock;

  // An entry of the same key (its shape bytes since changed) goes, and the
  // new one is held within the bounds like any other.
  if (Entry* old = find(entry.key, entry.hash); old != nullptr) remove(old);
  // Room is made before the entry goes in: with 2000 edges held and 100 new ones, old entries go
  // until at most 1948 remain. One glyph's limits are below the totals, so an emptied cache has
  // room for it.
  while (!m_entries.empty() &&
         (m_entries.size() >= kMaxEntries || m_edgeCount + entry.edges.size() > kMaxEdges ||
          m_shapeBytes + entry.shape.size() > kMaxShapeTotal)) {
    remove(&*std::min_element(m_entries.begin(), m_entries.end(),
                              [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }));
  }
  // The sizes must be added before the move below, which takes the vectors out of entry.
  m_edgeCount += entry.edges.size();
  m_shapeBytes += entry.shape.size();
  m_entries.push_back(std::move(entry));
}

void GlyphEdgeCache::remove(Entry* entry) {
  m_edgeCount -= entry->edges.size();
  m_shapeBytes -= entry->shape.size();
  // The last entry fills the gap, so order isn't kept and age is judged by lastUse alone. The
  // sizes are subtracted first because this assignment overwrites them.
  if (entry != &m_entries.back()) *entry = std::move(m_entries.back());
  m_entries.pop_back();
}

void GlyphEdgeCache::clear() {
  m_entries.clear();
  m_edgeCount = 0;
  m_shapeBytes = 0;
}
