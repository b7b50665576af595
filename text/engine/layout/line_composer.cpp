// text/engine/layout/line_composer.cpp: the measuring state copied by value
// at each candidate break, the walk that stops at the first overflowing
// opportunity, the choice of the break and the spacing of the line.
#include "text/engine/layout/line_composer.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <vector>

#include "text/engine/layout/glyph_run.h"

namespace {

constexpr std::int32_t kEdgeClass = 2;

// Widths and sums saturate: a tab to an unlimited width or hostile
// advances must not overflow.
std::int32_t sat(std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF)); }
void add(std::int32_t& to, std::int64_t v) { to = sat(std::int64_t(to) + v); }

// A visual neighbour of a cluster: an edge of the line counts as class 2
// with size 0.
struct Neighbour {
  std::int32_t cls = kEdgeClass;
  std::int32_t size = 0;
  std::int32_t first = -1;  // the cluster's first slot; -1 at an edge
  std::int32_t last = -1;   // and its last one
};

struct LineState {
  VQT_LineValues_ committed{};
  VQT_LineValues_ pending{};  // hanging clusters not yet committed
  std::int32_t committedEnd = 0, pendingEnd = 0;
  std::int32_t tabAlignment = 0, tabSlot = -1, tabRemaining = 0, tabFlag = 0;
  std::int32_t decimalStart = -1;  // the cluster holding the decimal token (decimal tabs)
  std::int32_t decimalRunLevel = 127;  // the smallest level from the token on
  std::intptr_t decimalToken[2] = {0, 0};
  std::int32_t lastCommitted = -1;  // first slot of the last committed cluster
  // runStart[d]: where the run of levels d above the paragraph's and more
  // that ends with the last committed cluster starts (d from 1 up to the
  // last cluster's depth; slot levels have 7 bits, so at most 127), so a
  // cluster finds its visual neighbours among the committed ones without a
  // scan of the line.
  std::int32_t runStart[129] = {};
  bool breakAllowed = true;
};

struct Composer {
  VQT_TextStore_* store;
  VQT_Justifier_* j;
  VQT_TabProvider_* tabs;
  VQT_DecimalProvider_* decimal;
  std::int32_t width, end;
  std::int32_t start, level;
  // What each cluster after a decimal tab took from the tab, by its first
  // slot, so that clusters found to lie outside the token's run give it back.
  std::vector<std::int32_t> taken;
  // firstOf[k - start]: the first slot of the committed cluster whose last
  // slot is k (-1: none recorded), so a neighbour's cluster is found without
  // a walk back through it, however long it is.
  std::vector<std::int32_t> firstOf;

  std::int32_t clusterEnd(std::int32_t i) const {
    std::int32_t e = i + 1;
    while (e < end && (store->bounds[e].word0 & kBoundaryCluster) == 0) ++e;
    return e;
  }
  std::int32_t classOf(std::int32_t i) const { return slotJustificationClass(store->slots[i]); }
  std::int32_t advances(std::int32_t i, std::int32_t e) const {
    std::int64_t a = 0;
    for (std::int32_t k = i; k < e; ++k) a += store->slots[k].advance;
    return std::int32_t(std::clamp<std::int64_t>(a, -0x3FFFFFFF, 0x3FFFFFFF));
  }
  static void addRule(VQT_LineValues_& v, const VQT_SpacingRule_* r, std::int32_t unit, std::int32_t sign) {
    if (r == nullptr) return;
    add(v.width, std::int64_t(sign) * fixMul11(unit, r->optimum));
    add(v.shrink[r->shrinkPriority % 10], std::int64_t(sign) * fixMul11(unit, r->optimum - r->minimum));
    add(v.stretch[r->stretchPriority % 10], std::int64_t(sign) * fixMul11(unit, r->maximum - r->optimum));
    add(v.size[r->shrinkPriority % 10], std::int64_t(sign) * unit);
  }
  const VQT_SpacingRule_* pair(std::int32_t c, std::int32_t n, bool before) const {
    return j != nullptr && j->pairRule != nullptr ? j->pairRule(j, c, n, before) : nullptr;
  }
  bool tracks(std::int32_t c, std::int32_t n, bool before) const {
    return j != nullptr && j->allowsTracking != nullptr && j->allowsTracking(j, c, n, before);
  }
  const VQT_SpacingRule_* classRule(std::int32_t c) const {
    return j != nullptr && j->classRule != nullptr ? j->classRule(j, c) : nullptr;
  }
  bool hanging(std::int32_t c) const { return j != nullptr && j->isHanging != nullptr && j->isHanging(j, c); }

  // A slot's level for visual order: never below the paragraph's.
  std::int32_t levelOf(std::int32_t i) const { return std::max<std::int32_t>(slotLevel(store->slots[i]), level); }
  std::int32_t clusterStart(std::int32_t i) const {
    while (i > start && (store->bounds[i].word0 & kBoundaryCluster) == 0) --i;
    return i;
  }
  Neighbour neighbourAt(std::int32_t slot) const {
    const std::size_t k = std::size_t(slot - start);
    const bool recorded = k < firstOf.size() && firstOf[k] >= 0;
    const std::int32_t i = recorded ? firstOf[k] : clusterStart(slot);
    return {classOf(i), store->slots[i].size, i, recorded ? slot : clusterEnd(i) - 1};
  }
  // The slots from at on were replaced: what was recorded there is stale.
  void forgetFrom(std::int32_t at) {
    if (std::size_t(at - start) < firstOf.size()) firstOf.resize(std::size_t(at - start));
  }

  // The slot at the left (wantRight false) or right end of the item
  // [from, to] of levels m and above when it is visited at level m.
  std::int32_t visualEnd(std::int32_t from, std::int32_t to, std::int32_t m, bool wantRight) const {
    for (;; ++m) {
      const bool ltr = (m & 1) == 0;
      if (ltr == wantRight) {
        // Its last logical item: the slot, or the deeper run ending there.
        if (levelOf(to) <= m) return to;
        std::int32_t runFrom = to;
        while (runFrom > from && levelOf(runFrom - 1) > m) --runFrom;
        from = runFrom;
      } else {
        if (levelOf(from) <= m) return from;
        std::int32_t runTo = from;
        while (runTo < to && levelOf(runTo + 1) > m) ++runTo;
        to = runTo;
      }
    }
  }

  // The visual neighbours, among the committed clusters, of the cluster
  // at x (the logically last one): level by level outward from its own,
  // the item before it in its run lies on its left in a left-to-right run
  // and on its right in a right-to-left one.
  void neighbours(LineState& s, std::int32_t x, Neighbour& left, Neighbour& right) const {
    // Depths above the paragraph's level, which may be any the caller gave.
    const std::int32_t dx = levelOf(x) - level;
    const std::int32_t prev = s.lastCommitted;
    const std::int32_t dp = prev >= 0 ? levelOf(prev) - level : 0;
    const std::int32_t previousRun = s.runStart[dx + 1];  // valid when dp > dx
    for (std::int32_t d = 1; d <= dx; ++d)
      if (prev < 0 || dp < d) s.runStart[d] = x;
    bool haveLeft = false, haveRight = false;
    for (std::int32_t d = dx; d >= 0 && !(haveLeft && haveRight); --d) {
      const std::int32_t k = level + d;
      const std::int32_t itemStart = d == dx ? x : s.runStart[d + 1];
      const std::int32_t rangeStart = d == 0 ? start : s.runStart[d];
      if (itemStart <= rangeStart) continue;
      const bool ltr = (k & 1) == 0;
      if (ltr ? haveLeft : haveRight) continue;
      const std::int32_t q = itemStart - 1;
      // Only the cluster's own level can have a deeper run just before it
      // (a cluster whose slots differ in level may break that: it then
      // takes the slot before it).
      const bool deeper = d == dx && levelOf(q) > k && previousRun >= start && previousRun <= q;
      const std::int32_t slot = deeper ? visualEnd(previousRun, q, k + 1, ltr) : q;
      (ltr ? left : right) = neighbourAt(slot);
      (ltr ? haveLeft : haveRight) = true;
    }
  }

  // Adds (sign 1) or takes out (-1) the space of neighbour n on the side
  // facing a cluster of class other.
  void facing(VQT_LineValues_& v, const Neighbour& n, std::int32_t other, bool before, std::int32_t sign) const {
    if (n.first < 0) return;
    addRule(v, pair(n.cls, other, before), n.size, sign);
    if (!tracks(n.cls, other, before)) return;
    const std::int32_t tracking =
        before ? store->slots[n.first].format->trackingBefore : store->slots[n.last].format->trackingAfter;
    add(v.width, std::int64_t(sign) * fixMul11(n.size, tracking));
  }

  // Commits the cluster [i, e), logically after the committed ones, between
  // its visual neighbours.
  void commit(LineState& s, std::int32_t i, std::int32_t e) {
    const std::int32_t c = classOf(i);
    const std::int32_t size = store->slots[i].size;
    Neighbour l, r;
    neighbours(s, i, l, r);
    VQT_LineValues_& v = s.committed;
    std::int32_t before = v.width;
    // The neighbours' spaces now face this cluster instead of each other.
    facing(v, l, r.cls, false, -1);
    facing(v, l, c, false, 1);
    facing(v, r, l.cls, true, -1);
    facing(v, r, c, true, 1);
    facing(v, {c, size, i, e - 1}, l.cls, true, 1);
    facing(v, {c, size, i, e - 1}, r.cls, false, 1);
    const std::int32_t natural = advances(i, e);
    if (const VQT_SpacingRule_* rule = classRule(c)) addRule(v, rule, natural, 1);
    else add(v.width, natural);
    s.committedEnd = e;
    s.pendingEnd = std::max(s.pendingEnd, e);
    s.lastCommitted = i;
    if (firstOf.size() < std::size_t(e - start)) firstOf.resize(std::size_t(e - start), -1);
    firstOf[std::size_t(e - 1 - start)] = i;
    // A decimal tab looks for its token cluster by cluster as they are
    // committed, so the search never runs past the line; until it is found
    // the tab acts as an end tab.
    if (s.tabAlignment == 3 && s.decimalStart < 0 && i > s.tabSlot && decimal != nullptr &&
        decimal->matches != nullptr) {
      const std::int32_t source = std::int32_t(store->bounds[i].word0 & kBoundarySourceMask);
      if (decimal->matches(decimal, source, s.decimalToken) != 0) before = sat(std::int64_t(before) + markDecimal(s, i));
    }
    // A pending tab alignment takes this width out of the tab's advance.
    if (s.tabAlignment >= 2 && s.tabSlot >= 0) {
      std::int32_t added = sat(std::int64_t(v.width) - before);
      if (s.tabAlignment == 2) added /= 2;
      // After the token is found each slot's mark says what it gives: 1
      // all, 2 (the token) half, 0 nothing.
      if (s.tabAlignment == 3 && s.decimalStart >= 0 && i >= s.decimalStart) {
        if (i > s.decimalStart) {
          s.decimalRunLevel = std::min(s.decimalRunLevel, minLevel(i, e));
          const std::int32_t mark = (s.decimalRunLevel & 1) != (level & 1) ? 1 : 0;
          for (std::int32_t k = i; k < e; ++k) setMark(k, mark);
          if (mark == 0) added = 0;
        } else {
          added /= 2;
        }
      }
      const std::int32_t took = std::clamp(added, 0, s.tabRemaining);
      if (s.tabAlignment == 3 && s.decimalStart < 0) {
        if (taken.size() <= std::size_t(i - start)) taken.resize(std::size_t(i - start) + 1, 0);
        taken[std::size_t(i - start)] = took;
      }
      s.tabRemaining -= took;
      store->slots[s.tabSlot].advance = s.tabRemaining;
      store->slots[s.tabSlot].extentAfter = s.tabRemaining;
      add(v.width, -std::int64_t(took));
    }
  }

  std::int32_t minLevel(std::int32_t i, std::int32_t e) const {
    std::int32_t m = 127;
    for (std::int32_t k = i; k < e; ++k) m = std::min<std::int32_t>(m, slotLevel(store->slots[k]));
    return m;
  }
  void setMark(std::int32_t k, std::int32_t mark) {
    VQT_Slot_& s = store->slots[k];
    s.flags = (s.flags & ~(0x7Fu << 10)) | std::uint32_t(mark) << 10;
  }

  // The decimal token starts the cluster at token: the slot takes mark 2,
  // the slots back to the tab 1 when the smallest level between them and
  // the token has the paragraph's parity, else 0; those marked 0 give back
  // what they took from the tab. Returns the width given back.
  std::int64_t markDecimal(LineState& s, std::int32_t token) {
    std::int64_t given = 0;
    s.decimalStart = token;
    setMark(token, 2);
    const std::int32_t tokenEnd = clusterEnd(token);
    for (std::int32_t k = token + 1; k < tokenEnd; ++k) setMark(k, 2);
    std::int32_t m = minLevel(token, tokenEnd);
    s.decimalRunLevel = m;
    for (std::int32_t k = token - 1; k > s.tabSlot; --k) {
      m = std::min<std::int32_t>(m, slotLevel(store->slots[k]));
      const std::int32_t mark = (m & 1) == (level & 1) ? 1 : 0;
      setMark(k, mark);
      const bool first = (store->bounds[k].word0 & kBoundaryCluster) != 0;
      if (mark == 0 && first && std::size_t(k - start) < taken.size()) {
        const std::int32_t back = taken[std::size_t(k - start)];
        taken[std::size_t(k - start)] = 0;
        s.tabRemaining = sat(std::int64_t(s.tabRemaining) + back);
        add(s.committed.width, back);
        given += back;
      }
    }
    return given;
  }

  // Measures the cluster at i into the state; returns its end.
  std::int32_t measure(LineState& s, std::int32_t i) {
    const std::int32_t e = clusterEnd(i);
    const std::int32_t cls = classOf(i);
    if (cls == 1) {
      measureTab(s, i, e);
    } else if (hanging(cls)) {
      add(s.pending.width, advances(i, e));
      s.pendingEnd = e;
    } else {
      commitPending(s);
      commit(s, i, e);
    }
    return e;
  }

  // Measures on from the state at slot from up to the first boundary that
  // allows a break (or the end); returns that boundary.
  std::int32_t measureToBreak(LineState& s, std::int32_t from) {
    for (std::int32_t i = from; i < end;) {
      i = measure(s, i);
      const VQT_Boundary_& b = store->bounds[i];
      if ((b.word0 & kBoundaryCaretStop) != 0 && boundaryBreakKind(b) != 1) return i;
    }
    return end;
  }

  void commitPending(LineState& s) {
    for (std::int32_t i = s.committedEnd; i < s.pendingEnd;) {
      const std::int32_t e = clusterEnd(i);
      commit(s, i, e);
      i = e;
    }
    s.pending = VQT_LineValues_{};
  }

  void measureTab(LineState& s, std::int32_t i, std::int32_t e) {
    commitPending(s);
    VQT_Slot_& tab = store->slots[i];
    tab.advance = 0;
    textStoreSetFormatField(store, i, &VQT_SlotFormat_::xPlacement, 0);
    commit(s, i, e);
    VQT_TabStop_ stop{};
    const std::int32_t at = s.committed.width;
    std::int32_t advance = 0, alignment = 1;
    if (tabs != nullptr && tabs->nextStop != nullptr && tabs->nextStop(tabs, at, &stop) != 0 && stop.position <= width) {
      advance = std::max(0, sat(std::int64_t(stop.position) - at));
      alignment = stop.alignment;
    } else {
      advance = std::max(0, sat(std::int64_t(width) - at));
    }
    add(s.committed.width, advance);
    std::fill(std::begin(s.committed.shrink), std::end(s.committed.shrink), 0);
    std::fill(std::begin(s.committed.stretch), std::end(s.committed.stretch), 0);
    tab.advance = advance;
    tab.extentAfter = advance;
    s.tabFlag = 1;
    s.tabSlot = i;
    s.tabRemaining = advance;
    s.tabAlignment = alignment == 1 ? 0 : alignment;
    s.decimalStart = -1;
    s.decimalRunLevel = 127;
    s.decimalToken[0] = stop.token[0];
    s.decimalToken[1] = stop.token[1];
  }

  // Applies the justification spacing to the clusters of [start, contentEnd).
  void applySpacing(std::int32_t start, std::int32_t contentEnd, const std::int32_t* ratio, std::int32_t remainderPrio,
                    std::int32_t remainder, std::int32_t sizeSum, bool shrinking, std::int32_t tabSlot) {
    auto value = [&](const VQT_SpacingRule_* r, std::int32_t unit, std::int32_t i) -> std::int32_t {
      if (r == nullptr) return 0;
      std::int64_t v = fixMul11(unit, r->optimum);
      if (i <= tabSlot) return std::int32_t(v);
      if (shrinking) {
        v += fixMul11(unit, std::int32_t(std::int64_t(ratio[r->shrinkPriority % 10]) * (r->optimum - r->minimum) / 2048));
      } else {
        v += fixMul11(unit, std::int32_t(std::int64_t(ratio[r->stretchPriority % 10]) * (r->maximum - r->optimum) / 2048));
        if (r->stretchPriority == remainderPrio && sizeSum > 0) v += std::int64_t(unit) * remainder / sizeSum;
      }
      return std::int32_t(std::clamp<std::int64_t>(v, -0x3FFFFFFF, 0x3FFFFFFF));
    };
    const std::vector<std::int32_t> order = visualOrder(start, contentEnd);
    for (std::size_t v = 0; v < order.size(); ++v) {
      const std::int32_t i = order[v];
      const std::int32_t e = clusterEnd(i);
      const std::int32_t c = classOf(i);
      if (c == 1) continue;
      const std::int32_t leftCls = v > 0 ? classOf(order[v - 1]) : kEdgeClass;
      const std::int32_t rightCls = v + 1 < order.size() ? classOf(order[v + 1]) : kEdgeClass;
      const std::int32_t size = store->slots[i].size;
      std::int64_t before = value(pair(c, leftCls, true), size, i);
      if (tracks(c, leftCls, true)) before += fixMul11(size, store->slots[i].format->trackingBefore);
      std::int64_t after = value(pair(c, rightCls, false), size, i);
      if (tracks(c, rightCls, false)) after += fixMul11(size, store->slots[e - 1].format->trackingAfter);
      if (const VQT_SpacingRule_* r = classRule(c)) {
        const std::int32_t natural = advances(i, e);
        after += std::int64_t(value(r, natural, i)) - natural;
      }
      textStoreSetFormatField(store, i, &VQT_SlotFormat_::spaceBefore, sat(before));
      store->slots[e - 1].spaceAfter = sat(after);
    }
  }

  // The first slots of the clusters of [first, end) from left to right:
  // from the highest level down to the lowest odd one, every run at that
  // level or above is reversed.
  std::vector<std::int32_t> visualOrder(std::int32_t first, std::int32_t end) const {
    std::vector<std::int32_t> order, levels;
    for (std::int32_t i = first; i < end; i = clusterEnd(i)) {
      order.push_back(i);
      levels.push_back(levelOf(i));
    }
    if (order.empty()) return order;
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    const std::int32_t lowestOdd = *low | 1;
    for (std::int32_t k = *high; k >= lowestOdd; --k) {
      for (std::size_t a = 0; a < order.size();) {
        if (levels[a] < k) {
          ++a;
          continue;
        }
        std::size_t b = a;
        while (b < order.size() && levels[b] >= k) ++b;
        std::reverse(order.begin() + std::ptrdiff_t(a), order.begin() + std::ptrdiff_t(b));
        std::reverse(levels.begin() + std::ptrdiff_t(a), levels.begin() + std::ptrdiff_t(b));
        a = b;
      }
    }
    return order;
  }
};

}  // namespace

namespace {

constexpr std::int32_t kMaxComposeDepth = 32;

// Puts back the slots of the replacement whose first slot is at; *putBack
// receives how many came back. Returns the store of the replacement's own
// slots, or null with the store's error word set and nothing changed.
VQT_TextStore_* undoReplacement(VQT_TextStore_* store, std::int32_t at, std::int32_t* putBack) {
  VQT_SlotFormat_* f = store->slots[at].format;
  VQT_TextStore_* held = f->replacement;
  const std::int32_t count = std::clamp(f->replacedCount, 1, store->count - at);
  *putBack = 0;
  assert(held->count > 0);  // a replacement always displaces a slot
  VQT_TextStore_* taken = textStoreSwapSlots(store, at, count, held, 0, held->count);
  if (taken == nullptr) return nullptr;
  *putBack = held->count;
  // The format went out with the replacement's first slot.
  taken->slots[0].format->replacement = nullptr;
  taken->slots[0].format->replacedCount = 0;
  textStoreRelease(held);
  return taken;
}

// Undoes every replacement whose first slot lies in [first, end), from the
// last one back, and those found among the slots each one puts back;
// returns the change of the slot count.
std::int32_t undoReplacements(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  std::int32_t change = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges{{first, end}};
  while (!ranges.empty() && store->err == 0) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    for (std::int32_t i = hi - 1; i >= lo; --i) {
      const VQT_SlotFormat_* f = store->slots[i].format;
      if (f->replacement == nullptr) continue;
      const std::int32_t count = std::clamp(f->replacedCount, 1, store->count - i);
      std::int32_t back = 0;
      VQT_TextStore_* taken = undoReplacement(store, i, &back);
      if (taken == nullptr) break;
      textStoreRelease(taken);
      change += back - count;
      ranges.push_back({lo, i});
      ranges.push_back({i, i + back});
      break;
    }
  }
  return change;
}

// Puts the slots [first, end) of replacement in place of the count slots at
// at; the first of them keeps what it displaced. False with the error set.
bool applyReplacement(VQT_TextStore_* store, std::int32_t at, std::int32_t count, VQT_TextStore_* replacement,
                      std::int32_t first, std::int32_t end) {
  VQT_TextStore_* held = textStoreSwapSlots(store, at, count, replacement, first, end);
  if (held == nullptr) return false;
  VQT_SlotFormat_* f = textStoreMutableFormat(store, at);
  if (f == nullptr) {
    // The store is unusable from here on (its error word is set).
    textStoreRelease(held);
    return false;
  }
  f->replacement = held;
  f->replacedCount = end - first;
  store->lastReplacement = std::max(store->lastReplacement, at);
  return true;
}

std::int32_t compose(VQT_TextStore_* store, std::int32_t start, std::int32_t end, std::int32_t bidiLevel,
                     std::int32_t width, bool forceFit, VQT_Justifier_* justifier, VQT_TabProvider_* tabs,
                     VQT_DecimalProvider_* decimal, VQT_HyphenProvider_* hyphens, VQT_LineResult_* result,
                     std::int32_t depth);

// Every group of the line is composed by itself, unlimited and unjustified.
void composeGroups(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t bidiLevel,
                   VQT_Justifier_* justifier, VQT_TabProvider_* tabs, VQT_DecimalProvider_* decimal,
                   std::int32_t depth) {
  if (depth >= kMaxComposeDepth) return;
  for (std::int32_t i = start; i < contentEnd; ++i) {
    if (slotKind(store->slots[i]) != kSlotGroup || store->slots[i].nested == nullptr) continue;
    auto* group = static_cast<VQT_TextStore_*>(store->slots[i].nested);
    const std::int32_t mode = justifier != nullptr ? justifier->mode : 0;
    if (justifier != nullptr) justifier->mode = 0;
    VQT_LineResult_ inner{};
    compose(group, 0, group->count, bidiLevel, kNoWidthLimit, true, justifier, tabs, decimal, nullptr, &inner,
            depth + 1);
    if (justifier != nullptr) justifier->mode = mode;
    if (group->err != 0) engineSetError(&store->err, group->err);
  }
}

// The slots from the first boundary at or after overEnd where measuring
// a trial must stop (a cluster boundary that starts a source character and
// allows a break) to the store's end, but for the first of them, which the
// justifier looks at when it weighs a trial ending there: trials of
// hyphenation points never measure them, so they step aside once for all
// the trials instead of moving with every replacement put in place and
// taken out again. None step aside when a tab comes first (a decimal tab
// marks slots up to the paragraph's end) or no such boundary exists.
class TailAside {
 public:
  TailAside(VQT_TextStore_* store, std::int32_t at, std::int32_t overEnd, std::int32_t end) : m_store(store) {
    for (std::int32_t k = at; k < end; ++k) {
      if (slotJustificationClass(store->slots[k]) == 1) return;
      const std::uint32_t word = store->bounds[k + 1].word0;
      if (k + 1 < overEnd || (word & kBoundaryCaretStop) == 0 || (word & kBoundaryCluster) == 0 ||
          boundaryBreakKind(store->bounds[k + 1]) == 1)
        continue;
      m_limit = k + 2;
      break;
    }
    if (m_limit < 0 || m_limit >= store->count) {
      m_limit = -1;
      return;
    }
    m_slots.assign(store->slots + m_limit, store->slots + store->count);
    m_bounds.assign(store->bounds + m_limit + 1, store->bounds + store->count + 1);
    store->count = m_limit;
  }
  ~TailAside() { putBack(); }
  TailAside(const TailAside&) = delete;
  TailAside& operator=(const TailAside&) = delete;
  bool active() const { return m_limit >= 0; }
  // Where the store ended before the tail stepped aside.
  std::int32_t limit() const { return m_limit; }
  // Appends the tail behind the store's slots again, also after a trial
  // failed (the store keeps its first error); only when no room can be had
  // are the tail's own records freed, with the store's error word set.
  void putBack() {
    if (m_limit < 0) return;
    m_limit = -1;
    VQT_TextStore_* store = m_store;
    const std::int32_t n = std::int32_t(m_slots.size());
    const VQT_Error earlier = store->err;
    store->err = 0;
    const bool room = textStoreReserve(store, store->count + n);
    if (earlier != 0) store->err = earlier;
    if (!room) {
      for (VQT_Slot_& slot : m_slots) {
        if (slotKind(slot) == kSlotGroup) textStoreRelease(static_cast<VQT_TextStore_*>(slot.nested));
        textStoreFreeFormat(store->memory, slot.format);
      }
      if (store->err == 0) engineFail(&store->err, kEngineOutOfMemory, kModuleTextStore, 40);
      return;
    }
    std::copy(m_slots.begin(), m_slots.end(), store->slots + store->count);
    std::copy(m_bounds.begin(), m_bounds.end(), store->bounds + store->count + 1);
    store->count += n;
  }

 private:
  VQT_TextStore_* m_store;
  std::int32_t m_limit = -1;
  std::vector<VQT_Slot_> m_slots;
  std::vector<VQT_Boundary_> m_bounds;  // those after each slot of the tail
};

// Tries the provider's hyphenation points between the slot at (where the
// fitting line ends, or the line start) and overEnd (the overflowing
// candidate's committed end). Each replacement is put in place, measured
// from base to the next break opportunity, and kept when the chosen line
// had no break opportunity and the new one can be justified, or when the
// justifier prefers it; otherwise the last kept one is put back. Returns
// true when one was kept (line, lineEnd and c.end then describe it).
bool hyphenate(Composer& c, VQT_HyphenProvider_* hyphens, const LineState& base, std::int32_t at,
               std::int32_t overEnd, LineState& line, std::int32_t& lineEnd) {
  VQT_TextStore_* store = c.store;
  VQT_Justifier_* j = c.j;
  if (hyphens->begin == nullptr || hyphens->hasNext == nullptr || hyphens->next == nullptr ||
      hyphens->replacement == nullptr) {
    return false;
  }
  const std::int32_t count = overEnd - at;
  const std::int32_t sourceStart = std::int32_t(store->bounds[at].word0 & kBoundarySourceMask);
  const std::int32_t sourceEnd = std::int32_t(store->bounds[overEnd].word0 & kBoundarySourceMask);
  bool noBreak = boundaryBreakKind(store->bounds[lineEnd]) == 1;
  VQT_Error err = 0;
  void* it = hyphens->begin(hyphens, &err, sourceStart, sourceEnd);
  if (it == nullptr) {
    // No point: nothing steps aside (which would copy the paragraph's tail).
    if (err != 0) engineSetError(&store->err, err);
    return false;
  }
  bool kept = false;
  std::int32_t keptCount = 0;  // slots of the kept replacement
  TailAside aside(store, at, overEnd, c.end);
  // The paragraph's end as the trials see it.
  const std::int32_t paragraphEnd = aside.active() ? std::min(aside.limit(), c.end) : c.end;
  const std::int32_t asideCount = c.end - paragraphEnd;
  c.end = paragraphEnd;
  while (it != nullptr && err == 0 && store->err == 0 && hyphens->hasNext(it, &err) != 0 && err == 0) {
    hyphens->next(it, &err);
    std::int32_t first = 0, last = 0;
    VQT_TextStore_* replacement = err == 0 ? hyphens->replacement(it, &err, &first, &last) : nullptr;
    if (err != 0) break;
    if (replacement == nullptr || replacement->err != 0) continue;
    first = std::clamp(first, 0, replacement->count);
    last = std::clamp(last, first, replacement->count);
    if (last == first) continue;
    // The kept replacement steps aside while this one is measured.
    VQT_TextStore_* parked = nullptr;
    if (kept) {
      std::int32_t back = 0;
      parked = undoReplacement(store, at, &back);
      if (parked == nullptr) break;
    }
    if (!applyReplacement(store, at, count, replacement, first, last)) {
      textStoreRelease(parked);
      break;
    }
    c.end = paragraphEnd + (last - first) - count;
    c.forgetFrom(at);
    LineState t = base;
    const std::int32_t e = c.measureToBreak(t, at);
    const bool better =
        (noBreak && lineBadness(&t.committed, c.width) != 0x7FFFFFFF) ||
        (j != nullptr && j->preferFitting != nullptr &&
         j->preferFitting(j, &t.committed, e, &line.committed, lineEnd, c.width, store));
    if (better) {
      textStoreRelease(parked);
      kept = true;
      keptCount = last - first;
      noBreak = false;
      line = t;
      lineEnd = e;
      continue;
    }
    std::int32_t back = 0;
    textStoreRelease(undoReplacement(store, at, &back));
    c.end = paragraphEnd;
    if (parked != nullptr) {
      if (!applyReplacement(store, at, count, parked, 0, parked->count)) {
        textStoreRelease(parked);
        break;
      }
      textStoreRelease(parked);
      c.end = paragraphEnd + keptCount - count;
    }
  }
  if (it != nullptr && hyphens->release != nullptr) hyphens->release(it, &err);
  if (err != 0) engineSetError(&store->err, err);
  aside.putBack();
  c.end += asideCount;
  return kept;
}

std::int32_t compose(VQT_TextStore_* store, std::int32_t start, std::int32_t end, std::int32_t bidiLevel,
                     std::int32_t width, bool forceFit, VQT_Justifier_* justifier, VQT_TabProvider_* tabs,
                     VQT_DecimalProvider_* decimal, VQT_HyphenProvider_* hyphens, VQT_LineResult_* result,
                     std::int32_t depth) {
  *result = VQT_LineResult_{start, start, 0, 0, 0, 0};
  if (store == nullptr || store->err != 0) return end;
  bidiLevel = std::max(bidiLevel, 0);  // levels are never negative
  end = std::clamp(end, 0, store->count);
  start = std::clamp(start, 0, end);
  // Replacements an earlier composition left from here on are undone.
  const std::int32_t replaced = std::min(end, store->lastReplacement + 1);
  if (replaced > start) {
    const bool all = store->lastReplacement < end;
    end += undoReplacements(store, start, replaced);
    if (all) store->lastReplacement = start - 1;
    if (store->err != 0) return end;
  }
  Composer c{store, justifier, tabs, decimal, width, end, start, bidiLevel, {}, {}};
  LineState s;
  s.committedEnd = s.pendingEnd = start;
  std::optional<LineState> fitting, overflow, emergency;
  std::int32_t fittingLineEnd = start, overflowLineEnd = start, emergencyLineEnd = start;
  bool considered = false;
  const LineState initial = s;
  for (std::int32_t i = start; i < end;) {
    const std::int32_t e = c.measure(s, i);
    const VQT_Boundary_& b = store->bounds[e];
    const std::int32_t kind = boundaryBreakKind(b);
    i = e;
    if ((kind == 1 && fitting) || (b.word0 & kBoundaryCaretStop) == 0) {
      if (e >= end) break;
      continue;
    }
    const bool overflows = width < s.committed.width;
    if (!overflows || (forceFit && !considered && !emergency)) {
      emergency = s;
      emergency->breakAllowed = kind != 1;
      emergencyLineEnd = e;
    }
    considered = true;
    if (kind != 1) {
      if (overflows) {
        overflow = s;
        overflowLineEnd = e;
        break;
      }
      fitting = s;
      fittingLineEnd = e;
    }
    if (kind == 3) break;
  }
  const LineState* chosen = nullptr;
  std::int32_t lineEnd = start;
  if (fitting) {
    chosen = &*fitting;
    lineEnd = fittingLineEnd;
  } else if (emergency) {
    if (overflow && overflow->committed.width <= emergency->committed.width) {
      chosen = &*overflow;
      lineEnd = overflowLineEnd;
    } else {
      chosen = &*emergency;
      lineEnd = emergencyLineEnd;
    }
  }
  if (chosen == nullptr) return end;  // an empty line
  if (justifier != nullptr && justifier->mode != 0 && overflow && fitting && justifier->preferFitting != nullptr &&
      !justifier->preferFitting(justifier, &fitting->committed, fittingLineEnd, &overflow->committed, overflowLineEnd,
                                width, store)) {
    chosen = &*overflow;
    lineEnd = overflowLineEnd;
  }
  LineState line = *chosen;
  std::int32_t hyphenFlag = 0;
  if (hyphens != nullptr && overflow && overflow->committedEnd > lineEnd) {
    const LineState& base = fitting ? *fitting : initial;
    const std::int32_t at = fitting ? fittingLineEnd : start;
    if (hyphenate(c, hyphens, base, at, overflow->committedEnd, line, lineEnd)) {
      hyphenFlag = 1;
      end = c.end;
    }
    if (store->err != 0) return end;
  }
  for (std::int32_t k = start + 1; k < lineEnd; ++k) store->bounds[k].word1 &= ~(1u << 5);
  store->bounds[lineEnd].word1 |= 1u << 5;

  const std::int32_t natural = line.committed.width;
  std::int32_t finalWidth = std::min(width, natural);
  std::int32_t ratio[10] = {};
  std::int32_t remainderPrio = -1, remainder = 0, sizeSum = 0;
  const bool lastLine = lineEnd >= end;
  const bool justify = justifier != nullptr && justifier->mode != 0 && !(justifier->mode == 1 && lastLine);
  bool shrinking = false;
  if (justify && width != kNoWidthLimit) {
    finalWidth = natural;
    std::int64_t left = std::int64_t(width) - natural;
    shrinking = left < 0;
    if (shrinking) left = -left;
    std::int32_t p = 0;
    for (; p < 10 && left > 0; ++p) {
      const std::int32_t cap = shrinking ? line.committed.shrink[p] : line.committed.stretch[p];
      if (cap <= 0) {
        ratio[p] = shrinking ? -2048 : 2048;
        continue;
      }
      const std::int32_t taken = std::int32_t(std::min<std::int64_t>(left, cap));
      ratio[p] = shrinking ? -fixDiv11(taken, cap) : fixDiv11(taken, cap);
      left -= taken;
      finalWidth = sat(std::int64_t(finalWidth) + (shrinking ? -taken : taken));
    }
    if (!shrinking && left > 0) {
      for (std::int32_t q = 0; q < 10; ++q) {
        if (line.committed.size[q] > 0) {
          remainderPrio = q;
          remainder = std::int32_t(left);
          sizeSum = line.committed.size[q];
          finalWidth = width;
          break;
        }
      }
    }
  }
  c.applySpacing(start, line.committedEnd, ratio, remainderPrio, remainder, sizeSum, shrinking,
                 line.tabAlignment != 0 ? line.tabSlot : start - 1);
  if (line.tabAlignment != 0 && line.tabSlot >= 0) {
    store->slots[line.tabSlot].advance = line.tabRemaining;
    finalWidth = width;
  }
  *result = {line.committedEnd, lineEnd, natural, finalWidth, line.tabFlag, hyphenFlag};
  composeGroups(store, start, line.committedEnd, bidiLevel, justifier, tabs, decimal, depth);
  return end;
}

}  // namespace

std::int32_t lineCompose(VQT_TextStore_* store, std::int32_t start, std::int32_t end, std::int32_t bidiLevel,
                         std::int32_t width, bool forceFit, VQT_Justifier_* justifier, VQT_TabProvider_* tabs,
                         VQT_DecimalProvider_* decimal, VQT_HyphenProvider_* hyphens, VQT_LineResult_* result) {
  return compose(store, start, end, bidiLevel, width, forceFit, justifier, tabs, decimal, hyphens, result, 0);
}
