// tools/swfwriter/swf_records.cpp: RECT, MATRIX, CXFORM and SOUNDINFO.
#include "tools/swfwriter/swf_records.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>

namespace swfw {

namespace {

// Writes bit-packed records by measuring first: swfRecordBitsFor finds the width of the widest
// value, that width goes out in a count field, and the values follow at that width. RECT, MATRIX
// and CXFORM records start and end on a byte boundary, so they can sit between byte fields.
// SOUNDINFO is made of byte fields behind a flags byte that says which optional parts follow.
int swfRecordBitsFor(std::initializer_list<std::int32_t> values) {
  int n = 0;
  for (std::int32_t v : values) n = std::max(n, signedBits(v));
  return n;
}

// A 5-bit count followed by two signed fields of that width.
void writeSwfFieldPair(SwfBytes& out, std::int32_t first, std::int32_t second) {
  // Both fields share the larger width. Two zeros have width 0, so only the 5-bit count is
  // written.
  int n = swfRecordBitsFor({first, second});
  assert(n <= 31 && "field pair needs more than 31 bits");
  out.ub(5, static_cast<std::uint32_t>(n));
  out.sb(n, first);
  out.sb(n, second);
}

}  // namespace

void writeRect(SwfBytes& out, const Rect& r) {
  out.align();
  // For 0, 11000, 0, 8000 the widest value needs 15 signed bits, so the record takes 5 + 4 * 15 =
  // 65 bits, padded to 9 bytes.
  int n = swfRecordBitsFor({r.xmin, r.xmax, r.ymin, r.ymax});
  assert(n <= 31 && "rectangle needs more than 31 bits");
  out.ub(5, static_cast<std::uint32_t>(n));
  out.sb(n, r.xmin);
  out.sb(n, r.xmax);
  out.sb(n, r.ymin);
  out.sb(n, r.ymax);
  out.align();
}

void writeMatrix(SwfBytes& out, const Matrix& m) {
  out.align();
  // One flag covers both scale terms, so a change in either writes both.
  bool hasScale = m.a != 0x10000 || m.d != 0x10000;
  out.bit(hasScale);
  if (hasScale) writeSwfFieldPair(out, m.a, m.d);
  bool hasRotate = m.b != 0 || m.c != 0;
  out.bit(hasRotate);
  if (hasRotate) writeSwfFieldPair(out, m.b, m.c);
  // Translation has no presence flag and is written even when zero. The identity matrix is
  // therefore 7 zero bits, padded to one byte.
  writeSwfFieldPair(out, m.tx, m.ty);
  out.align();
}

void writeColorTransform(SwfBytes& out, const ColorTransform& cx, bool withAlpha) {
  out.align();
  bool hasMult = cx.redMult != 256 || cx.greenMult != 256 || cx.blueMult != 256 ||
                 (withAlpha && cx.alphaMult != 256);
  bool hasAdd = cx.redAdd != 0 || cx.greenAdd != 0 || cx.blueAdd != 0 || (withAlpha && cx.alphaAdd != 0);
  // One width serves both the multiply and the add terms, so it is the maximum over the groups
  // that are written. A multiplier of 256 already needs 10 bits.
  int n = 0;
  // Without alpha, a 0 takes its place; it needs no bits and cannot widen the field.
  if (hasMult) n = std::max(n, swfRecordBitsFor({cx.redMult, cx.greenMult, cx.blueMult, withAlpha ? cx.alphaMult : 0}));
  if (hasAdd) n = std::max(n, swfRecordBitsFor({cx.redAdd, cx.greenAdd, cx.blueAdd, withAlpha ? cx.alphaAdd : 0}));
  assert(n <= 15 && "colour transform term needs more than 15 bits");
  // The add flag precedes the multiply flag, although the multiply terms are written first below.
  out.bit(hasAdd);
  out.bit(hasMult);
  out.ub(4, static_cast<std::uint32_t>(n));
  if (hasMult) {
    for (std::int16_t v : {cx.redMult, cx.greenMult, cx.blueMult}) out.sb(n, v);
    if (withAlpha) out.sb(n, cx.alphaMult);
  }
  if (hasAdd) {
    for (std::int16_t v : {cx.redAdd, cx.greenAdd, cx.blueAdd}) out.sb(n, v);
    if (withAlpha) out.sb(n, cx.alphaAdd);
  }
  out.align();
}

void writeSoundInfo(SwfBytes& out, const SoundInfo& info) {
  std::uint8_t flags = 0;
  if (info.syncStop) flags |= 0x20;
  if (info.syncNoMultiple) flags |= 0x10;
  if (info.envelope) flags |= 0x08;
  // The tests ask whether a value is present, so a loop count set to 0 is still flagged and
  // written.
  if (info.loopCount) flags |= 0x04;
  if (info.outPoint) flags |= 0x02;
  if (info.inPoint) flags |= 0x01;
  out.u8(flags);
  if (info.inPoint) out.u32(*info.inPoint);
  if (info.outPoint) out.u32(*info.outPoint);
  if (info.loopCount) out.u16(*info.loopCount);
  if (!info.envelope) return;
  assert(info.envelope->size() <= 255 && "an envelope holds at most 255 points");
  // An envelope that is present but empty still writes its count byte, 0, because its flag is set.
  out.u8(static_cast<std::uint8_t>(info.envelope->size()));
  for (const SoundEnvelopePoint& p : *info.envelope) {
    out.u32(p.position44);
    out.u16(p.leftLevel);
    out.u16(p.rightLevel);
  }
}

}  // namespace swfw
