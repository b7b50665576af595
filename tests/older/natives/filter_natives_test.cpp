// Tests of the older model's filter classes: drop shadow (1101), blur
// (1102), glow (1103), bevel (1107), gradient glow and bevel (1108) and
// convolution (1109): their defaults, the clamps and conversions of each
// property, the gradient arrays, the convolution matrix, and calls that
// must change nothing.
#include "older/natives/filter_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/convolution_filter.h"
#include "render/filters/displacement_map_filter.h"
#include "render/filters/drop_shadow_filter.h"
#include "render/filters/shader_filter.h"
#include "tests/older/natives/natives_test_support.h"

namespace filter_natives_test {

using natives_test::numberOf;
using natives_test::numbers;
using older_fixture::OlderFixture;

// These are the class numbers that callNative takes as its second word of addressing next to a
// method index. In the property tables below a getter has an odd index and its setter is the next
// even one, so 1 reads what 2 writes.
constexpr std::uint32_t kDropShadow = 1101;
constexpr std::uint32_t kBlur = 1102;
constexpr std::uint32_t kGlow = 1103;
constexpr std::uint32_t kBevel = 1107;
constexpr std::uint32_t kGradient = 1108;
constexpr std::uint32_t kConvolution = 1109;
constexpr std::uint32_t kColorMatrix = 1110;
constexpr std::uint32_t kDisplacement = 1111;
// The clone call sits in a class of its own: its method 1 is called on a filter object of another
// class and returns the copy.
constexpr std::uint32_t kFilterClone = 1112;
// Used only to build the bitmap object that the displacement map test passes in as a map.
constexpr std::uint32_t kBitmap = 1100;
// Serves both as an input and as an expected result. NaN is unequal to itself, so an expected NaN
// has to be checked with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a filter the way script's "new" does: a plain object is made first, then the class's
// constructor runs on it and attaches the filter record. The constructor's return value is
// dropped, since the object is what the tests go on to use.
ScriptObject* make(OlderFixture& f, std::uint32_t cls, std::vector<ScriptAtom> args = {}, std::int32_t index = 0) {
  ScriptObject* o = f.object();
  // The final true marks a construction. The same call without it leaves the object plain, which a
  // later test relies on.
  static_cast<void>(f.callNative(cls, index, o, std::move(args), true));
  return o;
}

// A getter's value as text ("undefined" for none).
std::string read(OlderFixture& f, std::uint32_t cls, std::int32_t getter, ScriptObject* o) {
  // Going through text lets one table hold numbers, booleans and strings, and makes a refused call
  // visible as "undefined" instead of as a number.
  return f.text(f.callNative(cls, getter, o));
}

TEST(FilterNativesTest, EachClassReadsBackItsDefaults) {
  OlderFixture f;
  struct Case {
    std::uint32_t cls;
    // Only the blur passes an argument: its first property then reads 10, while the ones after it
    // still show their defaults of 4 and 1.
    std::vector<double> args;
    // Numbers appear in their text form, which may be shorter than the stored value. The drop
    // shadow's angle is therefore compared once more as a number after the loop.
    std::vector<std::pair<std::int32_t, const char*>> reads;  // getter index, text
  };
  const Case cases[] = {
      {kDropShadow, {}, {{1, "4"}, {3, "44.9999999772279"}, {5, "0"}, {7, "1"}, {9, "1"}, {11, "false"},
                         {13, "false"}, {15, "4"}, {17, "4"}, {19, "1"}, {21, "false"}}},
      {kGlow, {}, {{1, "16711680"}, {3, "1"}, {5, "1"}, {7, "false"}, {9, "false"}, {11, "6"}, {13, "6"}, {15, "2"}}},
      {kBlur, {10}, {{1, "10"}, {3, "4"}, {5, "1"}}},
      {kBevel, {}, {{1, "4"}, {3, "45"}, {5, "16777215"}, {7, "1"}, {9, "0"}, {11, "1"}, {13, "1"}, {15, "1"},
                    {17, "false"}, {19, "4"}, {21, "4"}, {23, "inner"}}},
      {kGradient, {}, {{1, "4"}, {3, "45"}, {11, "4"}, {15, "1"}, {17, "1"}, {21, "inner"}}},
      {kConvolution, {}, {{1, "0"}, {3, "0"}, {7, "1"}, {9, "0"}, {11, "true"}, {13, "true"}, {15, "0"},
                          {17, "0"}}},
  };
  for (const Case& c : cases) {
    std::vector<ScriptAtom> args;
    for (double a : c.args) args.push_back(f.number(a));
    ScriptObject* o = make(f, c.cls, args);
    for (const auto& [getter, text] : c.reads) EXPECT_EQ(read(f, c.cls, getter, o), text) << c.cls << " " << getter;
  }
  // The exact default angle of the drop shadow.
  EXPECT_EQ(numberOf(f, f.callNative(kDropShadow, 3, make(f, kDropShadow))), 44.99999997722789);
  // The kind number on the object tells the filters apart. Class 1108 covers two of them, and the
  // constructor index picks which, so the next line passes 1000 in place of make's usual 0.
  EXPECT_EQ(make(f, kDropShadow)->m_nativeKind, 28);
  EXPECT_EQ(make(f, kGradient, {}, 1000)->m_nativeKind, 33) << "index 1000 makes a gradient bevel";
}

// Each case sets one property on a new object and reads it back through the matching getter, so no
// case depends on what an earlier one stored.
TEST(FilterNativesTest, SettersClampAndConvertAsEachPropertySays) {
  OlderFixture f;
  struct Case {
    std::uint32_t cls;
    std::int32_t setter;  // the getter is setter - 1
    // Some inputs lie at or past the 32-bit limit, because integer conversion wraps modulo 2^32.
    // 4294967295 becomes -1, which drop shadow setter 10 then clamps to 0 but displacement setter
    // 6 stores as it is. 4294967296 + 0x123456 becomes plain 0x123456 as a colour.
    double value;
    // Angles keep the remainder of a division by 360, with the sign of the input: 405 gives 45,
    // -405 gives -45 and 720 gives 0. Infinity has no remainder, so it reads back as NaN.
    double expected;
  };
  // What is read back is the stored form, not the input. An alpha of 0.5 becomes 0.5 * 255 =
  // 127.5, cut to 127, and reads as 127 / 255. A strength of 1.999 becomes 1.999 * 256 = 511.744,
  // cut to 511, and reads as 511 / 256 = 1.99609375. Clamping to the property's range also
  // applies, so a strength of 300 reads as 255.
  const Case cases[] = {
      {kDropShadow, 8, 0.5, 0.4980392156862745},  // alpha byte 127
      {kDropShadow, 8, 2, 1},
      {kDropShadow, 8, -1, 0},
      {kDropShadow, 8, kNaN, 0},
      {kDropShadow, 20, 1.999, 1.99609375},  // 8.8 fixed point, truncated
      {kDropShadow, 20, 300, 255},
      {kDropShadow, 20, -5, 0},
      {kDropShadow, 20, kNaN, 0},
      {kDropShadow, 10, 20, 15},
      {kDropShadow, 10, -3, 0},
      {kDropShadow, 10, 2.9, 2},
      {kDropShadow, 10, 4294967295.0, 0},
      {kDropShadow, 16, 300, 255},
      {kDropShadow, 16, kNaN, kNaN},  // stored and read back as NaN
      {kDropShadow, 4, 405, 45},
      {kDropShadow, 4, -405, -45},
      {kDropShadow, 4, 720, 0},
      {kDropShadow, 4, INFINITY, kNaN},
      {kDropShadow, 2, -7.5, -7.5},
      {kDropShadow, 6, 4294967296.0 + 0x123456, 0x123456},
      {kGlow, 16, 1.5, 1.5},
      {kBlur, 6, 20, 15},
      {kBlur, 2, -1, 0},
      {kBevel, 4, 450, 90},
      {kBevel, 4, -90, -90},
      {kBevel, 16, 1.5, 1.5},
      {kBevel, 16, 300, 255},
      {kBevel, 14, 20, 15},
      {kBevel, 20, -5, 0},
      {kBevel, 8, 0.5, 127 / 255.0},
      {kBevel, 12, 0.25, 63 / 255.0},
      {kGradient, 18, 1.5, 1.5},
      {kGradient, 16, -3, 0},
      {kConvolution, 2, 20, 15},
      {kConvolution, 2, -1, 0},
      {kConvolution, 8, 0.1, double(0.1f)},  // stored as a float
      {kConvolution, 18, 2, 1},
      {kConvolution, 18, -1, 0},
      {kDisplacement, 10, 1e6, 65535},
      {kDisplacement, 10, -1e6, -65535},
      {kDisplacement, 12, 0.1, double(0.1f)},
      {kDisplacement, 6, 4294967295.0, -1},  // no range check
      {kDisplacement, 18, 2, 1},
  };
  for (const Case& c : cases) {
    ScriptObject* o = make(f, c.cls);
    static_cast<void>(f.callNative(c.cls, c.setter, o, {f.number(c.value)}));
    const double got = numberOf(f, f.callNative(c.cls, c.setter - 1, o));
    // EXPECT_EQ against NaN would fail even for a right result, so these cases take the isnan
    // path.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.cls << " " << c.setter << " " << c.value;
    } else {
      EXPECT_EQ(got, c.expected) << c.cls << " " << c.setter << " " << c.value;
    }
  }

  // Colours keep the alpha set before them; strength stores 8.8.
  ScriptObject* shadow = make(f, kDropShadow);
  // The alpha goes in first on purpose: 0.5 fills the top byte with 0x7F, and the colour set next
  // must replace only the low 24 bits, giving 0x7FABCDEF. In the other order the test would not
  // show whether the colour setter keeps the alpha.
  static_cast<void>(f.callNative(kDropShadow, 8, shadow, {f.number(0.5)}));
  static_cast<void>(f.callNative(kDropShadow, 6, shadow, {f.number(0xABCDEF)}));
  static_cast<void>(f.callNative(kDropShadow, 22, shadow, {ScriptAtom(true)}));
  // The record shows what the getters hide: colour and alpha packed into one word, and a flag that
  // holds the opposite of what script sets.
  const auto* record = static_cast<const DropShadowFilter*>(shadow->nativeData());
  EXPECT_EQ(record->m_color, 0x7FABCDEFu);
  EXPECT_FALSE(record->m_compositeSource) << "hideObject clears the draw-object flag";
  EXPECT_EQ(read(f, kDropShadow, 21, shadow), "true");
  ScriptObject* bevel = make(f, kBevel);
  static_cast<void>(f.callNative(kBevel, 16, bevel, {f.number(1.5)}));
  // The bevel's strength is read through the drop shadow record type. 1.5 * 256 = 384 is the
  // fixed-point value.
  EXPECT_EQ(static_cast<const DropShadowFilter*>(bevel->nativeData())->m_strength, 384);

  // Bevel types: "inner", "outer", anything else is full.
  const std::pair<const char*, const char*> types[] = {{"inner", "inner"}, {"outer", "outer"}, {"", "full"},
                                                       {"Inner", "full"}};
  // The same bevel takes the names in turn. Since "outer" comes before the unknown names, reading
  // "full" shows that an unknown name is written as full and does not leave the previous type in
  // place. Case counts, as "Inner" shows.
  for (const auto& [set, expected] : types) {
    static_cast<void>(f.callNative(kBevel, 24, bevel, {f.string(set)}));
    EXPECT_EQ(read(f, kBevel, 23, bevel), expected) << set;
  }
}

// A method works only on an object that holds its own class's filter. Elsewhere a getter gives
// undefined and a setter leaves the object's values as they were.
TEST(FilterNativesTest, WrongReceiversAndMissingArgumentsChangeNothing) {
  OlderFixture f;
  ScriptObject* glow = make(f, kGlow);
  ScriptObject* plain = f.object();
  EXPECT_TRUE(f.callNative(kBlur, 1, glow).isUndefined()) << "a blur method on a glow";
  EXPECT_TRUE(f.callNative(kBlur, 1, plain).isUndefined());
  EXPECT_TRUE(f.callNative(kGradient, 1, make(f, kBevel)).isUndefined()) << "a gradient method on a bevel";
  EXPECT_TRUE(f.callNative(kGlow, 17, glow).isUndefined()) << "past the last method";
  // Blur's setter 2 writes its first property. On a glow it must leave the glow's record alone, so
  // the glow still reads its default 6.
  static_cast<void>(f.callNative(kBlur, 2, glow, {f.number(1)}));
  EXPECT_EQ(read(f, kGlow, 11, glow), "6");

  // Index 0 without "new" attaches nothing.
  static_cast<void>(f.callNative(kBlur, 0, plain, {f.number(3)}));
  // Both the data pointer and the kind are checked, because a kind without data would make later
  // calls take the object for a filter.
  EXPECT_EQ(plain->nativeData(), nullptr);
  EXPECT_EQ(plain->m_nativeKind, 0);

  // A setter called without an argument keeps the value.
  ScriptObject* blur = make(f, kBlur, {f.number(9)});
  // The value 9 came from the constructor. Treating the missing argument as 0 or as NaN would
  // replace it.
  static_cast<void>(f.callNative(kBlur, 2, blur));
  EXPECT_EQ(read(f, kBlur, 1, blur), "9");
}

// Converting a setter's argument can run script, and that script can replace the very record being
// set. The setter therefore has to look up the record after the conversion and not hold on to one
// found before it.
TEST(FilterNativesTest, ASetterWhoseValueOfReconstructsTheFilterWritesTheNewOne) {
  OlderFixture f;
  ScriptObject* blur = make(f, kBlur);
  // valueOf constructs the object again: the record the setter started
  // with is deleted before the value arrives.
  ScriptObject* value = f.object();
  // The lambda captures f and blur by reference and runs inside the setter call below, while both
  // are still alive.
  value->setMember(f.name("valueOf"), f.recorder([&](NativeCallInfo& call) {
    // The new filter starts at 50 so that a lost write can be told from a right one: 50 at the end
    // would mean the 7 never reached the new record.
    static_cast<void>(f.callNative(kBlur, 0, blur, {f.number(50)}, true));
    call.result.setInt(7, f.player());
  }), 0);
  // Passing an object as the number forces the conversion, so the order is setter, valueOf,
  // constructor, and then the write of the returned 7.
  static_cast<void>(f.callNative(kBlur, 2, blur, {OlderFixture::value(value)}));
  EXPECT_EQ(read(f, kBlur, 1, blur), "7");
  EXPECT_EQ(read(f, kBlur, 3, blur), "4") << "the new filter's defaults";
}

// Colours, alphas and ratios are three script arrays over one list of entries. The steps build on
// each other: twenty colours are cut to sixteen, three ratios cut the list to three, and the
// alphas then fill those three.
TEST(FilterNativesTest, GradientArraysSetTheEntriesAndTheRamp) {
  OlderFixture f;
  ScriptObject* g = make(f, kGradient);
  std::vector<double> colors;
  // Colour i is the grey with i in each channel, so entry 1 reads 0x10101 = 65793 and entry 2
  // reads 131586. Twenty of them go past the limit of sixteen.
  for (int i = 0; i < 20; ++i) colors.push_back(i * 0x10101);
  static_cast<void>(f.callNative(kGradient, 6, g, {OlderFixture::value(numbers(f, colors))}));
  EXPECT_EQ(static_cast<ScriptObject*>(f.callNative(kGradient, 5, g).object())->getLength(), 16) << "16 kept";
  static_cast<void>(f.callNative(kGradient, 10, g, {OlderFixture::value(numbers(f, {0, 128, 255}))}));
  // Five alphas for three entries: the last two have no entry to go to and must not lengthen the
  // list.
  static_cast<void>(f.callNative(kGradient, 8, g, {OlderFixture::value(numbers(f, {0.5, 1, 0, 1, 1}))}));
  EXPECT_EQ(natives_test::elements(f, f.callNative(kGradient, 5, g).object()), "0|65793|131586");
  EXPECT_EQ(natives_test::elements(f, f.callNative(kGradient, 9, g).object()), "0|128|255");
  // This pointer is used again after later setter calls, which change the record in place.
  // Constructing the filter again would leave it dangling.
  const auto* record = static_cast<const GradientGlowAndBevelFilter*>(g->nativeData());
  EXPECT_EQ(record->m_gradient.count, 3) << "three ratios leave three entries";
  // Entry 0 is black, so only its alpha byte shows. 0.5 * 255 = 127.5 rounds up to 128 = 0x80
  // here, while the drop shadow's alpha cuts the same value to 127.
  EXPECT_EQ(record->m_gradient.colours[0], 0x80000000u) << "gradient alphas round: 0.5 stores 128";
  // The ratios 0 and 255 put the first and last entries at the ends of the ramp, so its end alphas
  // are exactly theirs: 128 at index 0 and 0 at index 255.
  EXPECT_EQ(record->m_ramp[255] >> 24, 0u) << "the ramp follows the entries";
  EXPECT_EQ(record->m_ramp[0] >> 24, 128u);

  // A shorter alpha array makes the entries it does not reach opaque; a
  // value that is no object changes nothing.
  static_cast<void>(f.callNative(kGradient, 8, g, {OlderFixture::value(numbers(f, {0.0}))}));
  // The third entry had alpha 0 from the earlier call, so its 1 here proves that entries past the
  // array's end are reset and not kept.
  EXPECT_EQ(natives_test::elements(f, f.callNative(kGradient, 7, g).object()), "0|1|1");
  static_cast<void>(f.callNative(kGradient, 10, g, {f.number(1)}));
  EXPECT_EQ(record->m_gradient.count, 3);

  // The constructor takes the arrays in its order.
  ScriptObject* made = make(f, kGradient,
                            {f.number(0), f.number(0), OlderFixture::value(numbers(f, {0xFF0000, 0xFF})),
                             OlderFixture::value(numbers(f, {1, 1})), OlderFixture::value(numbers(f, {0, 255}))});
  // The third argument is the colours, the fourth the alphas and the fifth the ratios, the same
  // order as setters 6, 8 and 10. 0xFF0000 reads back as 16711680.
  EXPECT_EQ(natives_test::elements(f, f.callNative(kGradient, 5, made).object()), "16711680|255");
  EXPECT_EQ(natives_test::elements(f, f.callNative(kGradient, 9, made).object()), "0|255");
}

// An array whose "length" is an object whose valueOf constructs the
// gradient filter again: the record the setter started with is gone before
// the elements are read.
TEST(FilterNativesTest, AGradientArrayWhoseLengthReconstructsTheFilter) {
  // Setters 6, 8 and 10 take the colours, alphas and ratios. Each pass has its own fixture, so the
  // rebuild done in one does not carry over to the next.
  for (const std::int32_t setter : {6, 8, 10}) {
    OlderFixture f;
    // The filter starts with three entries, while the rebuild inside valueOf passes no arrays. An
    // entry count taken before the length is read would then belong to a record that is gone.
    ScriptObject* g = make(f, kGradient, {f.number(0), f.number(0), OlderFixture::value(numbers(f, {1, 2, 3})),
                                          OlderFixture::value(numbers(f, {1, 1, 1})),
                                          OlderFixture::value(numbers(f, {0, 128, 255}))});
    ScriptObject* length = f.object();
    length->setMember(f.name("valueOf"), f.recorder([&](NativeCallInfo& call) {
      static_cast<void>(f.callNative(kGradient, 0, g, {}, true));
      call.result.setInt(2, f.player());
    }), 0);
    // A plain object with numbered members and a length stands in for an array, which lets the
    // length be an object whose conversion runs script.
    ScriptObject* values = f.object();
    values->setMember(f.name("0"), f.number(0.5), 0);
    values->setMember(f.name("1"), f.number(0.5), 0);
    values->setMember(f.name("length"), OlderFixture::value(length), 0);
    static_cast<void>(f.callNative(kGradient, setter, g, {OlderFixture::value(values)}));
    // The record is fetched only after the setter call, because the one from the first
    // construction no longer exists by then.
    const auto* record = static_cast<const GradientGlowAndBevelFilter*>(g->nativeData());
    EXPECT_LE(record->m_gradient.count, GradientRecord::kMaxStops) << setter;
  }
}

// A clip's filters array constructs each filter through the class its
// record's class path names, then gives the object a copy of the record:
// when script pointed that path at another class, the object holds a record
// of another type than its class. Its accessors then change and read
// nothing.
TEST(FilterNativesTest, AnObjectHoldingAnotherClassesRecordIsLeftAlone) {
  struct Case {
    std::uint32_t cls;
    std::int32_t setter;
    // A function rather than a ready pointer, so that each case creates its own record. The object
    // takes ownership and deletes it later, so one record could not serve two cases.
    SurfaceFilter* (*record)();
  };
  // The casts inside the lambdas are needed: a captureless lambda converts to this function
  // pointer type only if it returns exactly SurfaceFilter*, not a pointer to the derived filter.
  const Case cases[] = {
      {kGradient, 8, [] { return static_cast<SurfaceFilter*>(new GlowFilter()); }},
      {kGradient, 10, [] { return static_cast<SurfaceFilter*>(new GlowFilter()); }},
      {kDropShadow, 2, [] { return static_cast<SurfaceFilter*>(new ShaderFilter()); }},
      {kGlow, 16, [] { return static_cast<SurfaceFilter*>(new ShaderFilter()); }},
      {kGradient, 2, [] { return static_cast<SurfaceFilter*>(new ShaderFilter()); }},
  };
  for (const Case& c : cases) {
    OlderFixture f;
    ScriptObject* o = make(f, c.cls);
    SurfaceFilter* foreign = c.record();
    // The record from make is freed by hand before the next line overwrites the pointer to it.
    delete static_cast<SurfaceFilter*>(o->nativeData());
    // The object owns the foreign record from here on, so the test must not delete it. The deleter
    // casts the void pointer back to SurfaceFilter*, the same type it was stored from.
    o->setNativeData(foreign, [](ScriptObjectBase*, void* d) { delete static_cast<SurfaceFilter*>(d); });
    // Gradient setters 8 and 10 ignore a value that is no object, so a number would prove nothing
    // there. They get an array, which takes them as far as the record.
    const ScriptAtom value = c.setter == 8 || c.setter == 10 ? OlderFixture::value(numbers(f, {1, 0.5}))
                                                             : f.number(1e9);
    static_cast<void>(f.callNative(c.cls, c.setter, o, {value}));
    EXPECT_TRUE(f.callNative(c.cls, c.setter - 1, o).isUndefined()) << c.cls << " " << c.setter;
    EXPECT_EQ(o->nativeData(), foreign);
    // The glow records give null here and skip the block. For a shader record, a program or link
    // that is no longer null would mean the setter had written into it as if it were another type.
    if (auto* shader = dynamic_cast<ShaderFilter*>(foreign)) {
      EXPECT_EQ(shader->program(), nullptr);
      EXPECT_EQ(shader->shaderLink(), nullptr);
    }
  }
}

// The matrix is a flat list that must hold at least as many values as the two sizes multiply to.
// Growing a size pads it with zeros, and a longer array keeps its extra values.
TEST(FilterNativesTest, TheConvolutionMatrixFollowsItsSizes) {
  OlderFixture f;
  ScriptObject* c = make(f, kConvolution, {f.number(2), f.number(2), OlderFixture::value(numbers(f, {1, 2, 3, 4}))});
  static_cast<void>(f.callNative(kConvolution, 2, c, {f.number(3)}));
  static_cast<void>(f.callNative(kConvolution, 4, c, {f.number(3)}));
  // Values keep their place in the list, not in the grid: the 4 was row 1, column 1 of the 2 by 2
  // matrix and is now row 1, column 0 of the 3 by 3 one.
  EXPECT_EQ(natives_test::elements(f, f.callNative(kConvolution, 5, c).object()), "1|2|3|4|0|0|0|0|0");
  std::vector<double> twelve(12, 0.5);
  static_cast<void>(f.callNative(kConvolution, 6, c, {OlderFixture::value(numbers(f, twelve))}));
  EXPECT_EQ(static_cast<ScriptObject*>(f.callNative(kConvolution, 5, c).object())->getLength(), 12);
  static_cast<void>(f.callNative(kConvolution, 6, c, {f.number(1)}));
  EXPECT_EQ(natives_test::elements(f, f.callNative(kConvolution, 5, c).object()), "0|0|0|0|0|0|0|0|0")
      << "no array: emptied, then padded";

  // A "length" of billions over three values sizes nothing by the length.
  const auto* record = static_cast<const ConvolutionFilter*>(c->nativeData());
  // The lengths are the largest signed 32-bit value, the first one past it and the largest
  // unsigned one, so a mistake in either sign or size would show.
  for (const double length : {2147483647.0, 2147483648.0, 4294967295.0}) {
    ScriptObject* huge = numbers(f, {1, 2, 3});
    huge->setMember(f.name("length"), f.number(length), 0);
    static_cast<void>(f.callNative(kConvolution, 6, c, {OlderFixture::value(huge)}));
    EXPECT_LE(record->m_matrixCapacity, ConvolutionFilter::kMaxMatrixSide * ConvolutionFilter::kMaxMatrixSide)
        << length;
    // The matrix is still 3 by 3, so room for nine values must remain whatever length the array
    // claims.
    EXPECT_GE(record->m_matrixCapacity, 9) << length;
  }
  // An ordinary array after the huge ones shows that the matrix still works: 3 is the last value
  // given, and the position after it is padded with 0.
  static_cast<void>(f.callNative(kConvolution, 6, c, {OlderFixture::value(numbers(f, {1, 2, 3}))}));
  EXPECT_EQ(record->m_matrix[2], 3.0f);
  EXPECT_EQ(record->m_matrix[3], 0.0f);

  // Colour keeps its alpha.
  static_cast<void>(f.callNative(kConvolution, 18, c, {f.number(1)}));
  // The alpha of 1 was set just before, so the top byte is 0xFF and must survive the new colour.
  static_cast<void>(f.callNative(kConvolution, 16, c, {f.number(0x123456)}));
  EXPECT_EQ(record->m_edgeColor, 0xFF123456u);
}

TEST(FilterNativesTest, ColorMatrixDisplacementMapAndClone) {
  OlderFixture f;
  // Without an argument the matrix is the identity, four rows of five, with its ones at positions
  // 0, 6, 12 and 18.
  ScriptObject* m = make(f, kColorMatrix);
  EXPECT_EQ(natives_test::elements(f, f.callNative(kColorMatrix, 1, m).object()),
            "1|0|0|0|0|0|1|0|0|0|0|0|1|0|0|0|0|0|1|0");
  static_cast<void>(f.callNative(kColorMatrix, 2, m, {OlderFixture::value(numbers(f, {0.5, 2, 3}))}));
  EXPECT_EQ(natives_test::elements(f, f.callNative(kColorMatrix, 1, m).object()),
            "0.5|2|3|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0")
      << "positions past the array's length become 0";
  static_cast<void>(f.callNative(kColorMatrix, 2, m, {f.number(1)}));
  EXPECT_EQ(static_cast<const ColorMatrixFilter*>(m->nativeData())->m_matrix[1], 2.0f) << "no array: kept";
  // The three colour rows are those of the identity and only position 18 differs, scaling alpha by
  // 0.5. That is the case m_alphaOnly marks, and it has to be worked out from the constructor's
  // matrix too.
  ScriptObject* scaled = make(f, kColorMatrix, {OlderFixture::value(numbers(f, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                                                                  1, 0, 0, 0, 0, 0, 0.5, 0}))});
  EXPECT_TRUE(static_cast<const ColorMatrixFilter*>(scaled->nativeData())->m_alphaOnly) << "derived state rebuilt";

  // The displacement map: colour keeps its alpha; the map takes bitmaps
  // only; modes by name.
  ScriptObject* d = make(f, kDisplacement);
  auto* map = static_cast<DisplacementMapFilter*>(d->nativeData());
  static_cast<void>(f.callNative(kDisplacement, 18, d, {f.number(0.5)}));
  static_cast<void>(f.callNative(kDisplacement, 16, d, {f.number(0x123456)}));
  EXPECT_EQ(map->m_color, 0x7F123456u);
  const std::pair<const char*, const char*> modes[] = {{"clamp", "clamp"}, {"color", "color"}, {"ignore", "ignore"},
                                                       {"CLAMP", "wrap"}, {"", "wrap"}};
  // One object takes the names in turn, and "ignore" comes just before "CLAMP", so reading "wrap"
  // shows that an unknown name writes the default mode and does not keep the last one.
  for (const auto& [set, expected] : modes) {
    static_cast<void>(f.callNative(kDisplacement, 14, d, {f.string(set)}));
    EXPECT_EQ(read(f, kDisplacement, 13, d), expected) << set;
  }
  ScriptObject* bitmap = f.object();
  static_cast<void>(f.callNative(kBitmap, 0, bitmap, {f.number(4), f.number(4)}, true));
  // Stops the test here if no bitmap was attached. Without data on the object, the pointer
  // comparison below could pass as null equal to null.
  ASSERT_EQ(bitmap->m_nativeKind, 27);
  static_cast<void>(f.callNative(kDisplacement, 2, d, {OlderFixture::value(bitmap)}));
  EXPECT_EQ(map->mapBitmap(), bitmap->nativeData());
  static_cast<void>(f.callNative(kDisplacement, 2, d, {f.number(3)}));
  EXPECT_EQ(map->mapBitmap(), bitmap->nativeData()) << "a value without a bitmap keeps the map";
  // An object without x and y counts as the point 0, 0.
  static_cast<void>(f.callNative(kDisplacement, 4, d, {OlderFixture::value(f.object())}));
  EXPECT_EQ(map->m_mapPointX, 0);
  ScriptObject* point = f.object();
  point->setMember(f.name("x"), f.number(3.9), 0);
  point->setMember(f.name("y"), f.number(-4.9), 0);
  static_cast<void>(f.callNative(kDisplacement, 4, d, {OlderFixture::value(point)}));
  // Coordinates are cut towards zero: 3.9 gives 3 and -4.9 gives -4, where rounding down would
  // give -5.
  EXPECT_EQ(map->m_mapPointX, 3);
  EXPECT_EQ(map->m_mapPointY, -4);
  // The range is computed first so that the setter has something to invalidate. Otherwise the flag
  // could be false already and the check would prove nothing.
  map->computeRange();
  static_cast<void>(f.callNative(kDisplacement, 6, d, {f.number(1)}));
  EXPECT_FALSE(map->m_rangeValid) << "a component change prepares the map again";

  // Clones keep the kind, the filter's values and a changed "__proto__".
  ScriptObject* glow = make(f, kGlow);
  ScriptObject* proto = f.object();
  // A prototype of its own tells a clone that copies the object's "__proto__" from one that takes
  // the prototype of its class.
  glow->setMember(f.name("__proto__"), OlderFixture::value(proto), 0);
  // 9 differs from the default of 6, so the clone's reading shows copied values and not a newly
  // constructed glow.
  static_cast<void>(f.callNative(kGlow, 12, glow, {f.number(9)}));
  const ScriptAtom copy = f.callNative(kFilterClone, 1, glow);
  auto* clone = static_cast<ScriptObject*>(copy.object());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->m_nativeKind, glow->m_nativeKind);
  // Each object needs a record of its own. With a shared one, a setter on the clone would change
  // the original as well.
  EXPECT_NE(clone->nativeData(), glow->nativeData());
  EXPECT_EQ(read(f, kGlow, 11, clone), "9");
  EXPECT_EQ(clone->getPrototypeObject(), proto);
  EXPECT_TRUE(f.callNative(kFilterClone, 1, f.object()).isUndefined()) << "a plain object is no filter";
  ScriptObject* mapClone = static_cast<ScriptObject*>(f.callNative(kFilterClone, 1, d).object());
  ASSERT_NE(mapClone, nullptr);
  // The clone has its own filter record, but the map inside it is the same bitmap data and not a
  // copy of the pixels.
  EXPECT_EQ(static_cast<DisplacementMapFilter*>(mapClone->nativeData())->mapBitmap(), bitmap->nativeData())
      << "the clone shares the map";
}

}  // namespace filter_natives_test
