// render/surface/surface_filter_list.cpp: the filter list's links and the
// FILTERLIST reader. The bytes come from a movie: every read is checked
// against the record's end.
#include "render/surface/surface_filter_list.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "render/filters/blur_filter.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/convolution_filter.h"
#include "render/filters/drop_shadow_filter.h"

namespace {

// Little-endian reads over [0, length); a read past the end sets failed and
// yields zeros.
class FilterRecordReader {
 public:
  FilterRecordReader(const std::uint8_t* bytes, std::int32_t length) : m_bytes(bytes), m_length(length) {}

  // take has already moved the position, so the byte just read lies at m_pos - 1; the wider reads
  // step back in the same way.
  std::uint32_t u8() { return take(1) ? m_bytes[m_pos - 1] : 0; }
  std::uint32_t u16() {
    if (!take(2)) return 0;
    return std::uint32_t(m_bytes[m_pos - 2]) | std::uint32_t(m_bytes[m_pos - 1]) << 8;
  }
  std::uint32_t u32() {
    if (!take(4)) return 0;
    const std::uint8_t* p = m_bytes + m_pos - 4;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
  // RGBA bytes as 0xAARRGGBB.
  std::uint32_t rgba() {
    // Declarators in one declaration are evaluated left to right, which keeps the bytes in record
    // order; calls inside a single expression would have no such guarantee. Bytes FF 80 00 40 give
    // 0x40FF8000.
    const std::uint32_t r = u8(), g = u8(), b = u8(), a = u8();
    return a << 24 | r << 16 | g << 8 | b;
  }
  double fixedUnsigned() { return double(u32()) / 65536.0; }
  // 16.16 fixed point: the bits are reinterpreted as signed before the division, so 0xFFFF8000
  // gives -0.5.
  double fixedSigned() { return double(std::int32_t(u32())) / 65536.0; }
  float f32() {
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  [[nodiscard]] bool failed() const { return m_failed; }
  [[nodiscard]] std::int32_t position() const { return m_pos; }

 private:
  // Failure is sticky and consumes nothing: a u16 with one byte left fails, and so does a u8 after
  // it. Readers can therefore run on to their end and leave the check to the caller. Comparing the
  // bytes left with n avoids adding to the position first.
  bool take(std::int32_t n) {
    if (m_failed || m_length - m_pos < n) {
      m_failed = true;
      return false;
    }
    m_pos += n;
    return true;
  }

  const std::uint8_t* m_bytes;
  std::int32_t m_length;
  std::int32_t m_pos = 0;
  bool m_failed = false;
};

// The blur, angle, distance, strength and flags that the shadow family's
// bodies share after their colours; passBits is 5 (shadow, glow) or 4 with an
// on-top flag (bevel, gradient).
void readShadowTail(FilterRecordReader& r, DropShadowFilter& f, bool angleAndDistance, std::int32_t passBits) {
  f.m_blurX = r.fixedUnsigned();
  f.m_blurY = r.fixedUnsigned();
  if (angleAndDistance) {
    f.m_angle = r.fixedSigned();
    f.m_distance = r.fixedSigned();
  }
  f.m_strength = std::int32_t(r.u16());
  const std::uint32_t flags = r.u8();
  f.m_inner = (flags & 0x80) != 0;
  f.m_knockout = (flags & 0x40) != 0;
  f.m_compositeSource = (flags & 0x20) != 0;
  if (passBits == 4) f.m_onTop = (flags & 0x10) != 0;
  // The mask takes the low passBits bits. With 4, flags of 0xB3 mean inner, composite source, on
  // top and quality 3; with 5, bit 0x10 belongs to the quality, which becomes 19.
  f.m_quality = std::int32_t(flags & ((1u << passBits) - 1));
}

SurfaceFilter* readDropShadow(FilterRecordReader& r) {
  auto f = std::make_unique<DropShadowFilter>();
  f->m_color = r.rgba();
  // The record holds a single colour for this filter, so the second one is set and not read.
  f->m_shadowColor = 0xFF000000;
  readShadowTail(r, *f, true, 5);
  return f.release();
}

SurfaceFilter* readBlur(FilterRecordReader& r) {
  auto f = std::make_unique<BlurFilter>();
  f->m_blurX = r.fixedUnsigned();
  f->m_blurY = r.fixedUnsigned();
  // The quality sits in the top five bits: 0x18 gives 3, and the low three bits are dropped.
  f->m_quality = std::int32_t(r.u8() >> 3);
  return f.release();
}

SurfaceFilter* readGlow(FilterRecordReader& r) {
  auto f = std::make_unique<GlowFilter>();
  f->m_color = r.rgba();
  readShadowTail(r, *f, false, 5);
  return f.release();
}

SurfaceFilter* readBevel(FilterRecordReader& r) {
  auto f = std::make_unique<BevelFilter>();
  f->m_color = r.rgba();
  f->m_shadowColor = r.rgba();
  readShadowTail(r, *f, true, 4);
  return f.release();
}

SurfaceFilter* readGradient(FilterRecordReader& r, bool bevel) {
  auto f = std::make_unique<GradientGlowAndBevelFilter>(bevel);
  const std::int32_t n = std::int32_t(r.u8());
  const std::int32_t kept = n < GradientGlowAndBevelFilter::kMaxStops ? n : GradientGlowAndBevelFilter::kMaxStops;
  // Every stop is read even when it is not kept, or the ratios and the tail would start at the
  // wrong byte. A count of 20 reads 80 bytes of colours and then 20 of ratios, and keeps 16 of
  // each.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t c = r.rgba();
    if (i < kept) f->m_gradient.colours[i] = c;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t ratio = r.u8();
    if (i < kept) f->m_gradient.ratios[i] = std::uint8_t(ratio);
  }
  f->m_gradient.count = std::uint8_t(kept);
  readShadowTail(r, *f, true, 4);
  // Runs last, when the stops, their count and the shared tail have been filled in.
  f->rebuildRamp();
  return f.release();
}

// A kernel wider or taller than any script can set is read whole but makes
// no filter: 255 x 255 taps a pixel would stall the frame.
SurfaceFilter* readConvolution(FilterRecordReader& r) {
  auto f = std::make_unique<ConvolutionFilter>();
  const std::int32_t columns = std::int32_t(r.u8()), rows = std::int32_t(r.u8());
  f->m_divisor = r.f32();
  f->m_bias = r.f32();
  const bool accepted = columns <= ConvolutionFilter::kMaxMatrixSide && rows <= ConvolutionFilter::kMaxMatrixSide;
  if (accepted) f->setMatrixSize(columns, rows);
  // Stops at the first failed read, so a short record claiming 255 x 255 weights does not spin
  // through 65025 of them. Weights of a refused kernel are read and dropped, which leaves the
  // reader at the next filter.
  for (std::int32_t i = 0; i < columns * rows && !r.failed(); ++i) {
    const float weight = r.f32();
    if (accepted) f->m_matrix[i] = weight;
  }
  f->m_edgeColor = r.rgba();
  const std::uint32_t flags = r.u8();
  f->m_preserveAlpha = (flags & 0x1) != 0;
  f->m_clamp = (flags & 0x2) != 0;
  return accepted ? f.release() : nullptr;
}

SurfaceFilter* readColorMatrix(FilterRecordReader& r) {
  auto f = std::make_unique<ColorMatrixFilter>();
  for (float& v : f->m_matrix) v = r.f32();
  f->prepareMatrix();
  return f.release();
}

}  // namespace

void SurfaceFilterList::clear() {
  for (SurfaceFilter* f = m_head; f != nullptr;) {
    // Fetched before the delete, as the link goes with the filter.
    SurfaceFilter* next = f->m_next;
    delete f;
    f = next;
  }
  m_head = m_tail = nullptr;
  m_count = 0;
}

// Takes ownership of the filter. It must be unlinked, because only the tail's m_next and the new
// m_prev are written here; a leftover m_next would stay in the chain.
void SurfaceFilterList::append(SurfaceFilter* filter) {
  assert(filter != nullptr && filter->m_next == nullptr && filter->m_prev == nullptr && "filter already linked");
  if (m_tail == nullptr) {
    m_head = filter;
  } else {
    m_tail->m_next = filter;
    filter->m_prev = m_tail;
  }
  m_tail = filter;
  ++m_count;
}

bool SurfaceFilterList::equals(const SurfaceFilterList& other) const {
  if (this == &other) return true;
  if (m_count != other.m_count) return false;
  for (const SurfaceFilter *a = m_head, *b = other.m_head; a != nullptr && b != nullptr; a = a->m_next, b = b->m_next) {
    // The type test has to come first, since equals may cast to its own class unchecked. Order
    // counts: the same filters in another sequence are not equal.
    if (a->filterType() != b->filterType() || !a->equals(*b)) return false;
  }
  return true;
}

void SurfaceFilterList::copyFrom(const SurfaceFilterList& other) {
  // Without this test, clear would delete the very filters about to be cloned.
  if (this == &other) return;
  clear();
  for (const SurfaceFilter* f = other.m_head; f != nullptr; f = f->m_next) append(f->clone());
}

// Appends to whatever the list already holds. Returns the bytes consumed, count byte included: one
// blur takes 1 + 1 + 9 = 11. On a short record it returns -1, and filters completed before the cut
// stay in the list; a length of 0 fails at the count.
std::int32_t SurfaceFilterList::readFromSWF(const std::uint8_t* bytes, std::int32_t length) {
  FilterRecordReader r(bytes, length);
  const std::uint32_t count = r.u8();
  for (std::uint32_t i = 0; i < count && !r.failed(); ++i) {
    std::unique_ptr<SurfaceFilter> filter;
    // A failed read of the type yields 0, which is kDropShadow, so that reader then runs on zeros;
    // the failed test after the switch discards its result.
    switch (r.u8()) {
      case SurfaceFilter::kDropShadow: filter.reset(readDropShadow(r)); break;
      case SurfaceFilter::kBlur: filter.reset(readBlur(r)); break;
      case SurfaceFilter::kGlow: filter.reset(readGlow(r)); break;
      case SurfaceFilter::kBevel: filter.reset(readBevel(r)); break;
      case SurfaceFilter::kGradientGlow: filter.reset(readGradient(r, false)); break;
      case SurfaceFilter::kConvolution: filter.reset(readConvolution(r)); break;
      case SurfaceFilter::kColorMatrix: filter.reset(readColorMatrix(r)); break;
      case SurfaceFilter::kGradientBevel: filter.reset(readGradient(r, true)); break;
      default: break;  // no filter, no body
    }
    // A body cut short makes no filter.
    if (filter && !r.failed()) append(filter.release());
  }
  return r.failed() ? -1 : r.position();
}
