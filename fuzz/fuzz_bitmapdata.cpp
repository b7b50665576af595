// BitmapData's natives on outside bytes, in one player kept for the
// process (the display API benchmarks' runtime). Each input makes two
// bitmaps (a transparent and an opaque one, sides 1..64 from the bytes; a
// size the player refuses is an expected error) and runs a program on
// them: every native that takes a rectangle or a point (fills, colour
// transforms, copies with and without alpha bitmaps and overlaps, channel
// copies, merges, palette maps, dissolves, thresholds, scrolls, block and
// vector transfers, histograms, colour bounds, hit tests, draws with a
// matrix and a clip, noise, filters applied and their rectangles asked,
// with parameters from the bytes) with geometry from the bytes, NaNs,
// infinities and huge values included, and setPixels with random bytes in
// either byte order. Script errors are expected; a crash, a sanitizer
// report or a hang is a finding.
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/display/bitmap_data_object.h"
#include "api/display/filter_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "api/net/byte_array_object.h"
#include "bench/display_api_runtime.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/script_try.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;

// The input read from the front; zeros once it is used up.
struct BitmapInput {
  // The bytes stay the caller's; this only walks over them, so they must outlive the reader.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  // Past the end the position stays put and the result is 0, so an operation picked by the last
  // byte still gets a full set of arguments.
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t word() { return std::uint32_t(byte()) << 24 | std::uint32_t(byte()) << 16 | byte() << 8 | byte(); }
  // A coordinate: mostly small pixels, sometimes a special value.
  double number() {
    // The low four bits pick the case, while bits 4 and 5 modify some of them. Kind 0x13 is case 3
    // with bit 4 set and gives -3e9; kind 0x26 followed by byte 100 gives (100 - 96) * 0.5 = 2. A
    // used-up input reads kind 0, so coordinates it no longer covers come out as NaN.
    const std::uint8_t kind = byte();
    switch (kind % 16) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      // Either sign lies outside the range of a 32-bit integer.
      case 3: return 3e9 * (kind & 0x10 ? -1 : 1);
      // Half above the largest signed 32-bit value: truncating it still fits, rounding it up does
      // not.
      case 4: return 2147483647.5;
      case 5: return double(byte()) / 7.0;
      // Whole values run from -96 to 159 and halved ones from -48 to 79.5, so they fall on both
      // sides of a bitmap at most 64 pixels wide.
      default: return double(std::int32_t(byte()) - 96) * (kind & 0x20 ? 0.5 : 1.0);
    }
  }
  std::int32_t integer() {
    const std::uint8_t kind = byte();
    // Kinds divisible by 8 give any 32-bit value; the others stay within -96 to 159, near the
    // bitmap's edges. A used-up input gives 0.
    if (kind % 8 == 0) return std::int32_t(word());
    return std::int32_t(byte()) - 96;
  }
};

bench::DisplayApiRuntime& fuzzRuntime() {
  // Built on the first call and reused by later inputs, so set-up is paid for once and state left
  // in the runtime carries over.
  static bench::DisplayApiRuntime runtime(64);
  return runtime;
}

// Turns the input into calls on two bitmaps. All helpers draw from the same reader, so a changed
// number of reads in one of them shifts the meaning of every byte after it. The runtime and the
// reader are held by reference and must outlive the program.
class BitmapProgram {
 public:
  BitmapProgram(bench::DisplayApiRuntime& rt, BitmapInput& in) : m_rt(rt), m_top(rt.toplevel), m_in(in) {}

  void run() {
    // A braced list is evaluated left to right, so the transparent bitmap takes its size and
    // colour bytes before the opaque one.
    BitmapDataObject* bitmaps[3] = {make(true), make(false), nullptr};
    // The third slot repeats the transparent bitmap, which makes source and target the same object
    // more often and so reaches overlapping copies.
    bitmaps[2] = bitmaps[0];
    if (bitmaps[0] == nullptr || bitmaps[1] == nullptr) return;
    // The cap bounds the time one input can take. The end of the input is tested only between
    // steps, so a step that has begun runs out on zeros.
    for (std::int32_t step = 0; step < 48 && m_in.more(); ++step) {
      // One byte selects target, source and operation, with overlapping bits. Byte 17 takes the
      // opaque bitmap as target (17 & 1 = 1), slot 2, the transparent one, as source (8 % 3 = 2),
      // and operation 4, a pixel copy.
      const std::uint8_t op = m_in.byte();
      BitmapDataObject* self = bitmaps[op & 1];
      BitmapDataObject* other = bitmaps[(op >> 1) % 3];
      attempt([&] { apply(op >> 2, self, other); });
    }
  }

 private:
  // A script exception ends only the callable it was raised in: the empty handler drops it and the
  // caller carries on. Bytes read before the exception stay consumed.
  template <typename F>
  void attempt(F&& f) {
    static_cast<void>(tryScript(m_top->core(), std::forward<F>(f), [](Exception*) {}));
  }

  BitmapDataObject* make(bool transparent) {
    // Stays null when the constructor raises, which is how run() learns that the bitmap was
    // refused.
    BitmapDataObject* made = nullptr;
    // The remainder plus one keeps each side within 1 to 64: byte 63 gives 64 and byte 64 gives 1
    // again.
    const std::int32_t width = 1 + m_in.byte() % 64, height = 1 + m_in.byte() % 64;
    attempt([&] {
      // The format has one letter for each argument after the class, so the two must be changed
      // together.
      made = static_cast<BitmapDataObject*>(m_top->constructWithFormat<"iibu">(
          m_top->playerClass(BitmapDataObject::kPlayerClassId), width, height, transparent, m_in.word()));
    });
    return made;
  }
  RectangleObject* rect() {
    // Reading into locals fixes the order of the bytes, which the arguments of a call would not.
    // Width and height may be negative, infinite or NaN.
    const double x = m_in.number(), y = m_in.number(), w = m_in.number(), h = m_in.number();
    return static_cast<RectangleObject*>(
        m_top->constructWithFormat<"nnnn">(m_top->playerClass(RectangleClass::kPlayerClassId), x, y, w, h));
  }
  PointObject* point() {
    const double x = m_in.number(), y = m_in.number();
    return newPoint(m_top, x, y);
  }
  ArrayObject* table() {
    // A null table lets a palette map run with some channels' tables left out. A used-up input
    // always ends here, since 0 % 3 is 0.
    if (m_in.byte() % 3 == 0) return nullptr;
    ArrayObject* a = m_top->newArray(0);
    // At most 255 entries are written, so index 255 is never set, and the loop stops early when
    // the input ends. Short tables are therefore the normal case.
    const std::uint32_t n = m_in.byte();
    for (std::uint32_t i = 0; i < n && m_in.more(); ++i) a->setUintProperty(i, m_top->core()->uintToAtom(m_in.word()));
    return a;
  }
  ByteArrayObject* bytes() {
    auto* array = static_cast<ByteArrayObject*>(
        m_top->constructWithFormat<"">(m_top->playerClass(BitmapDataObject::kByteArrayClassId)));
    const std::uint8_t flags = m_in.byte();
    if (flags & 1) array->file().m_endian = DataIOBase::kLittleEndian;
    // The two bits above the byte-order flag add 0 to 3 bytes, so the length need not be a whole
    // number of 4-byte pixels. Flags 5 and count byte 10 give little endian and 10 * 4 + 2 = 42
    // bytes.
    const std::uint32_t n = std::uint32_t(m_in.byte()) * 4 + (flags >> 1) % 4;
    for (std::uint32_t i = 0; i < n; ++i) array->writeByte(m_in.byte());
    // Writing moved the position to the end; setPixels reads from the current position and would
    // find nothing there.
    array->set_position(0);
    return array;
  }
  UIntVectorObject* vector() {
    auto* vectors = static_cast<UIntVectorClass*>(m_top->coreClass(Toplevel::CoreClass::VectorUint));
    // Lengths are multiples of 8 up to 2040, chosen independently of the region, so a vector can
    // be too short for the pixels it is meant to hold.
    return vectors->newVector(m_in.byte() * 8u);
  }

  // A filter of a kind and with parameters from the bytes; a displacement
  // map takes `map` as its map.
  BitmapFilterObject* filter(BitmapDataObject* map) {
    // The id picked here also decides the unchecked casts below, so this list and the switch must
    // stay in step. An id without a case keeps the values its constructor gave it.
    static constexpr std::uint32_t kClasses[] = {292, 293, 294, 295, 296, 297, 291};
    const std::uint32_t id = kClasses[m_in.byte() % 7];
    auto* f = static_cast<BitmapFilterObject*>(m_top->constructWithFormat<"">(m_top->playerClass(id)));
    switch (id) {
      case 292: {
        auto* blur = static_cast<BlurFilterObject*>(f);
        blur->set_blurX(m_in.number());
        blur->set_blurY(m_in.number());
        blur->set_quality(m_in.integer());
        break;
      }
      case 294: {
        auto* convolution = static_cast<ConvolutionFilterObject*>(f);
        // Sides run from 0 to 15 and the matrix values are not set here, so the sides can disagree
        // with the values the filter holds.
        convolution->set_matrixX(m_in.byte() % 16);
        convolution->set_matrixY(m_in.byte() % 16);
        convolution->set_clamp((m_in.byte() & 1) != 0);
        break;
      }
      case 295: {
        auto* displacement = static_cast<DisplacementMapFilterObject*>(f);
        if (map != nullptr) displacement->set_mapBitmap(map);
        displacement->set_mapPoint(point());
        // Channels are the flags 1, 2, 4 and 8, so 0 to 15 covers no channel, a single one and
        // mixtures.
        displacement->set_componentX(m_in.byte() % 16);
        displacement->set_componentY(m_in.byte() % 16);
        displacement->set_scaleX(m_in.number());
        displacement->set_scaleY(m_in.number());
        static constexpr const char* kModes[] = {"wrap", "clamp", "ignore", "color"};
        displacement->set_mode(m_top->core()->internConstantString(kModes[m_in.byte() % 4]));
        break;
      }
      case 296:
      case 297:
      case 291: {
        auto* shadow = static_cast<DropShadowFilterObject*>(f);
        shadow->set_distance(m_in.number());
        shadow->set_angle(m_in.number());
        shadow->set_blurX(m_in.number());
        shadow->set_blurY(m_in.number());
        shadow->set_quality(m_in.integer());
        const std::uint8_t flags = m_in.byte();
        shadow->set_inner((flags & 1) != 0);
        shadow->set_knockout((flags & 2) != 0);
        shadow->set_hideObject((flags & 4) != 0);
        break;
      }
      default: break;
    }
    return f;
  }

  void apply(std::uint8_t op, BitmapDataObject* self, BitmapDataObject* other) {
    // The operation number is 0 to 63 here, so cases 0 to 13 have three values each and the
    // remaining ones two. The default is reached by remainder 24 alone.
    switch (op % 25) {
      case 0: self->fillRect(rect(), m_in.word()); break;
      case 1: self->setPixel32(m_in.integer(), m_in.integer(), m_in.word()); break;
      case 2: self->floodFill(m_in.integer(), m_in.integer(), m_in.word()); break;
      case 3: {
        auto* cx = static_cast<ColorTransformObject*>(m_top->constructWithFormat<"nnnnnnnn">(
            m_top->playerClass(ColorTransformClass::kPlayerClassId), m_in.number(), m_in.number(), m_in.number(),
            m_in.number(), m_in.number(), m_in.number(), m_in.number(), m_in.number()));
        self->colorTransform(rect(), cx);
        break;
      }
      case 4: {
        const std::uint8_t flags = m_in.byte();
        // The alpha bitmap, when given, is the source bitmap itself, and its point may be present
        // without it or missing with it.
        self->copyPixels(other, rect(), point(), flags & 1 ? other : nullptr, flags & 2 ? point() : nullptr,
                         (flags & 4) != 0);
        break;
      }
      case 5: self->copyChannel(other, rect(), point(), m_in.byte() % 16, m_in.byte() % 16); break;
      case 6: self->merge(other, rect(), point(), m_in.word(), m_in.word(), m_in.word(), m_in.word()); break;
      case 7: self->paletteMap(other, rect(), point(), table(), table(), table(), table()); break;
      case 8:
        // The mask keeps the pixel count within 0 to 65535, so a negative value becomes a large
        // count instead: -1 turns into 65535.
        static_cast<void>(self->pixelDissolve(other, rect(), point(), m_in.integer(), m_in.integer() & 0xFFFF,
                                              m_in.word()));
        break;
      case 9: {
        // The last entry is not one of the six comparison operators, so an unknown operation is
        // tried too.
        static const char* const kOps[] = {"<", ">", "==", "!=", "<=", ">=", "="};
        String* operation = m_top->core()->internStringLatin1(kOps[m_in.byte() % 7]);
        static_cast<void>(self->threshold(other, rect(), point(), operation, m_in.word(), m_in.word(), m_in.word(),
                                          (m_in.byte() & 1) != 0));
        break;
      }
      case 10: self->scroll(m_in.integer(), m_in.integer()); break;
      case 11: static_cast<void>(self->getPixels(rect())); break;
      case 12: self->setPixels(rect(), bytes()); break;
      case 13: self->_getVector(vector(), m_in.integer(), m_in.integer(), m_in.integer(), m_in.integer()); break;
      case 14: self->_setVector(vector(), m_in.integer(), m_in.integer(), m_in.integer(), m_in.integer()); break;
      case 15: static_cast<void>(self->histogram(m_in.byte() & 1 ? rect() : nullptr)); break;
      case 16: static_cast<void>(self->getColorBoundsRect(m_in.word(), m_in.word(), (m_in.byte() & 1) != 0)); break;
      case 17: {
        const std::uint8_t kind = m_in.byte() % 3;
        // The second object is passed as an atom because it may be a rectangle, a point or a
        // bitmap.
        const Atom second = kind == 0 ? rect()->toAtom() : kind == 1 ? point()->toAtom() : other->toAtom();
        static_cast<void>(self->hitTest(point(), m_in.byte(), second, point(), m_in.byte()));
        break;
      }
      case 18: {
        // Dividing the first four entries by 16 brings ordinary values to between -6 and just
        // under 10, which keeps scaling moderate; NaN and infinities pass through unchanged. The
        // translation is not divided.
        auto* matrix = static_cast<MatrixObject*>(m_top->constructWithFormat<"nnnnnn">(
            m_top->playerClass(MatrixClass::kPlayerClassId), m_in.number() / 16, m_in.number() / 16,
            m_in.number() / 16, m_in.number() / 16, m_in.number(), m_in.number()));
        self->draw(other, matrix, nullptr, nullptr, m_in.byte() & 1 ? rect() : nullptr, (m_in.byte() & 1) != 0);
        break;
      }
      case 19: self->noise(m_in.integer(), m_in.word(), m_in.word(), m_in.byte() % 16, (m_in.byte() & 1) != 0); break;
      // Locking and unlocking are picked independently, so unlocks without a lock and locks never
      // released both occur.
      case 20: self->lock(); break;
      case 21: self->unlock(m_in.byte() & 1 ? rect() : nullptr); break;
      case 22: static_cast<void>(self->compare(other)); break;
      case 23: {
        // The filter's bytes come before the choice of call. A displacement map filter gets the
        // same bitmap as its map that applyFilter then reads as its source.
        BitmapFilterObject* f = filter(other);
        if (m_in.byte() & 1) {
          static_cast<void>(self->generateFilterRect(rect(), f));
        } else {
          self->applyFilter(other, rect(), point(), f);
        }
        break;
      }
      default: self->setPixel(m_in.integer(), m_in.integer(), m_in.word()); break;
    }
  }

  bench::DisplayApiRuntime& m_rt;
  PlayerToplevel* m_top;
  BitmapInput& m_in;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without bytes no step would run, so the runtime is not even built.
  if (size == 0) return 0;
  // Declared before the runtime is fetched, so that it also spans the runtime's construction on
  // the first call.
  const LeakCheckPause noLeakCheck;
  bench::DisplayApiRuntime& rt = fuzzRuntime();
  BitmapInput in{data, size};
  BitmapProgram(rt, in).run();
  return 0;
}
