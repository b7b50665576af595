// tools/ucdgen/make_ucd_tables.cpp: writes the text engine's character
// property tables (argument: the output path) from ICU's character
// database, restricted to Unicode 5.1: a code point younger than 5.1 is
// unassigned, and property values introduced later map back to the value
// they were split from. Each table is a sorted list of ranges, first code
// point in bits 0-20 and the value in bits 21-31.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr UChar32 kLast = 0x10FFFF;

bool assigned51(UChar32 c) {
  UVersionInfo age;
  u_charAge(c, age);
  if (age[0] == 0 && age[1] == 0) return false;  // never assigned
  return age[0] < 5 || (age[0] == 5 && age[1] <= 1);
}

std::uint32_t generalCategory(UChar32 c) {
  static const std::uint32_t kMap[] = {
      11, 21, 17, 20, 18, 19, 27, 26, 25, 33, 34, 35, 59, 57, 58, 9, 10, 12, 13, 42,
      47, 43, 41, 46, 51, 49, 50, 52, 45, 44};
  if (!assigned51(c)) {
    const std::int8_t t = u_charType(c);
    // Private use and surrogates are categories of the code point, not assignments.
    if (t == U_PRIVATE_USE_CHAR || t == U_SURROGATE) return kMap[t];
    return 11;
  }
  return kMap[u_charType(c)];
}

std::uint32_t scriptCode(UChar32 c) {
  static const std::map<int, std::uint32_t> kScripts = {
      {USCRIPT_ARABIC, 1}, {USCRIPT_ARMENIAN, 2}, {USCRIPT_BALINESE, 3}, {USCRIPT_BENGALI, 4},
      {USCRIPT_BOPOMOFO, 5}, {USCRIPT_BRAILLE, 6}, {USCRIPT_BUGINESE, 7}, {USCRIPT_BUHID, 8},
      {USCRIPT_CANADIAN_ABORIGINAL, 9}, {USCRIPT_CHEROKEE, 10}, {USCRIPT_CYPRIOT, 12}, {USCRIPT_CYRILLIC, 13},
      {USCRIPT_DEVANAGARI, 14}, {USCRIPT_DESERET, 15}, {USCRIPT_ETHIOPIC, 16}, {USCRIPT_GEORGIAN, 17},
      {USCRIPT_GLAGOLITIC, 18}, {USCRIPT_GOTHIC, 19}, {USCRIPT_GREEK, 20}, {USCRIPT_GUJARATI, 21},
      {USCRIPT_GURMUKHI, 22}, {USCRIPT_HANGUL, 23}, {USCRIPT_HAN, 24}, {USCRIPT_HANUNOO, 25},
      {USCRIPT_HEBREW, 26}, {USCRIPT_HIRAGANA, 27}, {USCRIPT_OLD_ITALIC, 29}, {USCRIPT_KATAKANA, 30},
      {USCRIPT_KHAROSHTHI, 31}, {USCRIPT_KHMER, 32}, {USCRIPT_KANNADA, 33}, {USCRIPT_LAO, 34},
      {USCRIPT_LATIN, 35}, {USCRIPT_LIMBU, 36}, {USCRIPT_LINEAR_B, 37}, {USCRIPT_MALAYALAM, 38},
      {USCRIPT_MONGOLIAN, 39}, {USCRIPT_MYANMAR, 40}, {USCRIPT_NKO, 41}, {USCRIPT_OGHAM, 42},
      {USCRIPT_ORIYA, 43}, {USCRIPT_OSMANYA, 44}, {USCRIPT_PHAGS_PA, 45}, {USCRIPT_PHOENICIAN, 46},
      {USCRIPT_RUNIC, 47}, {USCRIPT_SHAVIAN, 48}, {USCRIPT_SINHALA, 49}, {USCRIPT_SYLOTI_NAGRI, 50},
      {USCRIPT_SYRIAC, 51}, {USCRIPT_TAGBANWA, 52}, {USCRIPT_TAI_LE, 53}, {USCRIPT_NEW_TAI_LUE, 54},
      {USCRIPT_TAMIL, 55}, {USCRIPT_TELUGU, 56}, {USCRIPT_TIFINAGH, 57}, {USCRIPT_TAGALOG, 58},
      {USCRIPT_THAANA, 59}, {USCRIPT_THAI, 60}, {USCRIPT_TIBETAN, 61}, {USCRIPT_UGARITIC, 62},
      {USCRIPT_OLD_PERSIAN, 63}, {USCRIPT_CUNEIFORM, 64}, {USCRIPT_YI, 65}, {USCRIPT_COPTIC, 66},
      {USCRIPT_CARIAN, 67}, {USCRIPT_CHAM, 68}, {USCRIPT_KAYAH_LI, 69}, {USCRIPT_LEPCHA, 70},
      {USCRIPT_LYCIAN, 71}, {USCRIPT_LYDIAN, 72}, {USCRIPT_OL_CHIKI, 73}, {USCRIPT_REJANG, 74},
      {USCRIPT_SAURASHTRA, 75}, {USCRIPT_SUNDANESE, 76}, {USCRIPT_VAI, 77}};
  UErrorCode status = U_ZERO_ERROR;
  const auto it = kScripts.find(uscript_getScript(c, &status));
  return it != kScripts.end() ? it->second : 126;
}

std::uint32_t lineBreak(UChar32 c) {
  if (!assigned51(c)) {
    const int lb = u_getIntPropertyValue(c, UCHAR_LINE_BREAK);
    // Surrogates and private use keep their classes; everything else is XX.
    if (lb == U_LB_SURROGATE) return 34;
    return 35;
  }
  if (c >= 0xAC00 && c <= 0xD7A3) return 21;
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_OPEN_PUNCTUATION: return 0;
    case U_LB_CLOSE_PUNCTUATION: case U_LB_CLOSE_PARENTHESIS: return 1;
    case U_LB_QUOTATION: return 2;
    case U_LB_GLUE: return 3;
    case U_LB_NONSTARTER: case U_LB_CONDITIONAL_JAPANESE_STARTER: return 4;
    case U_LB_EXCLAMATION: return 5;
    case U_LB_BREAK_SYMBOLS: return 6;
    case U_LB_INFIX_NUMERIC: return 7;
    case U_LB_PREFIX_NUMERIC: return 8;
    case U_LB_POSTFIX_NUMERIC: return 9;
    case U_LB_NUMERIC: return 10;
    case U_LB_ALPHABETIC: case U_LB_HEBREW_LETTER: return 11;
    case U_LB_IDEOGRAPHIC: case U_LB_E_BASE: return 12;
    case U_LB_INSEPARABLE: return 13;
    case U_LB_HYPHEN: return 14;
    case U_LB_BREAK_AFTER: return 15;
    case U_LB_BREAK_BEFORE: return 16;
    case U_LB_BREAK_BOTH: return 17;
    case U_LB_ZWSPACE: return 18;
    case U_LB_COMBINING_MARK: case U_LB_ZWJ: case U_LB_E_MODIFIER: return 19;
    case U_LB_WORD_JOINER: return 20;
    case U_LB_H2: return 21;
    case U_LB_H3: return 22;
    case U_LB_JL: return 23;
    case U_LB_JV: return 24;
    case U_LB_JT: return 25;
    case U_LB_CONTINGENT_BREAK: return 26;
    case U_LB_MANDATORY_BREAK: return 27;
    case U_LB_CARRIAGE_RETURN: return 28;
    case U_LB_LINE_FEED: return 29;
    case U_LB_NEXT_LINE: return 30;
    case U_LB_SPACE: return 31;
    case U_LB_AMBIGUOUS: return 32;
    case U_LB_COMPLEX_CONTEXT: return 33;
    case U_LB_SURROGATE: return 34;
    default: return 35;
  }
}

std::uint32_t wordBreak(UChar32 c) {
  if (!assigned51(c)) return 7;
  switch (u_getIntPropertyValue(c, UCHAR_WORD_BREAK)) {
    case U_WB_EXTENDNUMLET: return 0;
    case U_WB_FORMAT: return 1;
    case U_WB_KATAKANA: return 2;
    case U_WB_ALETTER: case U_WB_HEBREW_LETTER: return 3;
    case U_WB_MIDLETTER: return 4;
    case U_WB_MIDNUM: return 5;
    case U_WB_NUMERIC: return 6;
    case U_WB_CR: return 8;
    case U_WB_LF: return 9;
    case U_WB_EXTEND: case U_WB_ZWJ: return 10;
    case U_WB_MIDNUMLET: case U_WB_SINGLE_QUOTE: return 11;
    case U_WB_NEWLINE: return 12;
    default: return 7;
  }
}

bool isVirama(UChar32 c) {
  static const UChar32 kViramas[] = {0x094D, 0x09CD, 0x0A4D, 0x0ACD, 0x0B4D, 0x0BCD, 0x0C4D,
                                     0x0CCD, 0x0D4D, 0x0DCA, 0x1039, 0x17D2, 0x10A3F};
  for (UChar32 v : kViramas)
    if (v == c) return true;
  return false;
}

bool isJoinedConsonant(UChar32 c) {
  static const int kScripts[] = {USCRIPT_DEVANAGARI, USCRIPT_BENGALI, USCRIPT_GURMUKHI, USCRIPT_GUJARATI,
                                 USCRIPT_ORIYA, USCRIPT_TAMIL, USCRIPT_TELUGU, USCRIPT_KANNADA,
                                 USCRIPT_MALAYALAM, USCRIPT_SINHALA, USCRIPT_MYANMAR, USCRIPT_KHMER,
                                 USCRIPT_BALINESE, USCRIPT_KHAROSHTHI};
  if (u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) != U_INSC_CONSONANT) return false;
  UErrorCode status = U_ZERO_ERROR;
  const int script = uscript_getScript(c, &status);
  for (int s : kScripts)
    if (s == script) return true;
  return false;
}

std::uint32_t graphemeBreak(UChar32 c) {
  if ((c >= 0x0E40 && c <= 0x0E44) || (c >= 0x0EC0 && c <= 0x0EC4)) return 10;
  if (c == 0x1B44) return 12;
  if (isVirama(c)) return 13;
  if (!assigned51(c)) {
    return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_CONTROL ? 3 : 0;
  }
  if (c >= 0xAC00 && c <= 0xD7A3) return 8;
  if (isJoinedConsonant(c)) return 14;
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CR: return 1;
    case U_GCB_LF: return 2;
    case U_GCB_CONTROL: return 3;
    case U_GCB_EXTEND: case U_GCB_ZWJ: return 4;
    case U_GCB_L: return 5;
    case U_GCB_V: return 6;
    case U_GCB_T: return 7;
    case U_GCB_LV: return 8;
    case U_GCB_LVT: return 9;
    case U_GCB_SPACING_MARK: return 11;
    default: return 0;
  }
}

std::uint32_t bidiClass(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_RIGHT_TO_LEFT_ARABIC: return 0;
    case U_ARABIC_NUMBER: return 1;
    case U_BLOCK_SEPARATOR: return 2;
    case U_BOUNDARY_NEUTRAL: return 3;
    case U_COMMON_NUMBER_SEPARATOR: return 4;
    case U_EUROPEAN_NUMBER: return 5;
    case U_EUROPEAN_NUMBER_SEPARATOR: return 6;
    case U_EUROPEAN_NUMBER_TERMINATOR: return 7;
    case U_LEFT_TO_RIGHT: return 8;
    case U_LEFT_TO_RIGHT_EMBEDDING: return 9;
    case U_LEFT_TO_RIGHT_OVERRIDE: return 10;
    case U_DIR_NON_SPACING_MARK: return 11;
    case U_POP_DIRECTIONAL_FORMAT: return 13;
    case U_RIGHT_TO_LEFT: return 14;
    case U_RIGHT_TO_LEFT_EMBEDDING: return 15;
    case U_RIGHT_TO_LEFT_OVERRIDE: return 16;
    case U_SEGMENT_SEPARATOR: return 17;
    case U_WHITE_SPACE_NEUTRAL: return 18;
    default: return 12;  // ON, and the isolates (younger than 5.1)
  }
}

std::uint32_t joiningType(UChar32 c) {
  if (!assigned51(c)) return 0;
  switch (u_getIntPropertyValue(c, UCHAR_JOINING_TYPE)) {
    case U_JT_JOIN_CAUSING: return 1;
    case U_JT_TRANSPARENT: return 2;
    case U_JT_DUAL_JOINING: return 3;
    case U_JT_LEFT_JOINING: return 4;
    case U_JT_RIGHT_JOINING: return 5;
    default: return 0;
  }
}

std::uint32_t isWide(UChar32 c) {
  if (!assigned51(c)) return 0;
  const int w = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return w == U_EA_WIDE || w == U_EA_FULLWIDTH ? 1 : 0;
}

std::uint32_t ignorable(UChar32 c) {
  if (!assigned51(c)) {
    // Default-ignorable is also a property of unassigned ranges (tags, planes 14).
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ? 1 : 0;
  }
  return (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ? 1 : 0) |
         (u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) ? 2 : 0);
}

// ---- case mapping ----
std::vector<std::int32_t> g_deltas;
std::vector<std::uint32_t> g_special;  // two descriptors per entry
std::vector<std::uint16_t> g_strings;

std::uint32_t deltaIndex(std::int32_t delta) {
  for (std::size_t i = 0; i < g_deltas.size(); ++i)
    if (g_deltas[i] == delta) return std::uint32_t(i);
  g_deltas.push_back(delta);
  if (g_deltas.size() > 256) std::abort();
  return std::uint32_t(g_deltas.size() - 1);
}

std::u16string fullMapping(UChar32 c, int which, const char* locale) {
  UChar in[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(in, n, c);
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = which == 0 ? u_strToUpper(out, 8, in, n, locale, &status)
                 : which == 1 ? u_strToTitle(out, 8, in, n, nullptr, locale, &status)
                              : u_strToLower(out, 8, in, n, locale, &status);
  if (U_FAILURE(status)) std::abort();
  return std::u16string(reinterpret_cast<char16_t*>(out), std::size_t(length));
}

std::uint32_t descriptor(const std::u16string& upper, const std::u16string& title, const std::u16string& lower,
                         std::uint32_t condition) {
  const std::uint32_t start = std::uint32_t(g_strings.size());
  for (const std::u16string* s : {&upper, &title, &lower})
    for (char16_t u : *s) g_strings.push_back(u);
  if (upper.size() > 3 || title.size() > 3 || lower.size() > 3) std::abort();
  return start | std::uint32_t(upper.size()) << 26 | std::uint32_t(title.size()) << 24 |
         std::uint32_t(lower.size()) << 22 | condition << 28;
}

bool single(const std::u16string& s, UChar32 expected) {
  UChar buffer[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(buffer, n, expected);
  return s == std::u16string(reinterpret_cast<char16_t*>(buffer), std::size_t(n));
}

std::uint32_t caseValue(UChar32 c) {
  if (!assigned51(c)) return 7 << 8;
  const std::u16string upper = fullMapping(c, 0, ""), title = fullMapping(c, 1, ""), lower = fullMapping(c, 2, "");
  const std::u16string upperTr = fullMapping(c, 0, "tr"), lowerTr = fullMapping(c, 2, "tr");
  const UChar32 su = u_toupper(c), sl = u_tolower(c);
  const bool turkic = upperTr != upper || lowerTr != lower;
  const bool simple = single(upper, su) && single(lower, sl) && single(title, u_totitle(c));
  const bool targetsOld = assigned51(su) && assigned51(sl);
  if (!turkic && simple && targetsOld) {
    if (su == c && sl == c) return 7 << 8;
    if (su != c && sl != c) {
      if (sl - su == 2 && c >= su && c <= sl) return 3 << 8 | std::uint32_t(c - su);
      return 7 << 8;
    }
    if (su != c) return 4 << 8 | deltaIndex(c - su);
    return 5 << 8 | deltaIndex(sl - c);
  }
  if (!targetsOld && !turkic && simple) return 7 << 8;
  const std::uint32_t entry = std::uint32_t(g_special.size() / 2);
  if (entry > 255) std::abort();
  g_special.push_back(descriptor(upper, title, lower, 0));
  g_special.push_back(turkic ? descriptor(upperTr, upperTr, lowerTr, 1) : g_special.back());
  return 6 << 8 | entry;
}

// Ranges of equal values.
struct Table {
  std::vector<std::uint32_t> entries;
  std::uint32_t a = 0, b = 0;
};

Table build(const std::function<std::uint32_t(UChar32)>& value) {
  Table t;
  std::uint32_t previous = 0xFFFFFFFF;
  for (UChar32 c = 0; c <= kLast; ++c) {
    const std::uint32_t v = value(c);
    if (v == previous) continue;
    if (v >= (1u << 11)) std::abort();
    t.entries.push_back(std::uint32_t(c) | v << 21);
    previous = v;
  }
  for (std::uint32_t e : t.entries) {
    if ((e & 0x1FFFFF) <= 127) ++t.a;
    if ((e & 0x1FFFFF) <= 255) ++t.b;
  }
  return t;
}

void writeTable(std::FILE* out, const char* name, const Table& t) {
  std::fprintf(out, "const std::uint32_t k%sEntries[] = {", name);
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    std::fprintf(out, "%s0x%08X,", i % 8 == 0 ? "\n    " : " ", t.entries[i]);
  // For each block of 256 code points (and one past the last), the entry
  // covering its first code point: a lookup searches between two of them.
  std::fprintf(out, "\n};\nconst std::uint16_t k%sBlocks[] = {", name);
  std::size_t entry = 0;
  for (std::uint32_t block = 0; block <= 0x1100; ++block) {
    const std::uint32_t first = block << 8;
    while (entry + 1 < t.entries.size() && (t.entries[entry + 1] & 0x1FFFFF) <= first) ++entry;
    std::fprintf(out, "%s%zu,", block % 16 == 0 ? "\n    " : " ", entry);
  }
  std::fprintf(out, "\n};\n}  // namespace\nconst UcdRangeTable kUcd%s = {k%sEntries, %u, %u, %zu, k%sBlocks};\nnamespace {\n\n",
               name, name, t.a, t.b, t.entries.size(), name);
}

template <typename T>
void writeArray(std::FILE* out, const char* type, const char* name, const std::vector<T>& values) {
  std::fprintf(out, "const %s k%sData[] = {", type, name);
  for (std::size_t i = 0; i < values.size(); ++i)
    std::fprintf(out, "%s%lld,", i % 10 == 0 ? "\n    " : " ", static_cast<long long>(values[i]));
  if (values.empty()) std::fprintf(out, "0");
  std::fprintf(out, "\n};\n}  // namespace\nconst %s* const kUcd%s = k%sData;\nconst std::size_t kUcd%sCount = %zu;\nnamespace {\n\n",
               type, name, name, name, values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ucd_tables OUT.cpp\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "// Generated from tools/ucdgen/make_ucd_tables.cpp. Do not edit.\n");
  std::fprintf(out, "#include \"text/engine/unicode/ucd_tables.h\"\n\nnamespace {\n\n");
  writeTable(out, "GeneralCategory", build([](UChar32 c) { return generalCategory(c) << 5; }));
  // Unassigned code points take the script of the range they fall in.
  std::uint32_t lastScript = 126;
  writeTable(out, "ClusterScript", build([&](UChar32 c) {
               if (assigned51(c)) lastScript = scriptCode(c);
               return graphemeBreak(c) << 7 | lastScript;
             }));
  writeTable(out, "LineWord", build([](UChar32 c) { return lineBreak(c) << 4 | wordBreak(c); }));
  // Line breaking asks for every character of a paragraph: the BMP's
  // classes (Hangul syllables resolved to H2 or H3) also as a direct table.
  {
    std::vector<std::uint8_t> classes;
    for (UChar32 c = 0; c <= 0xFFFF; ++c) {
      std::uint32_t v = lineBreak(c);
      if (v == 21 && c >= 0xAC00 && c <= 0xD7A3 && (c - 0xAC00) % 28 != 0) v = 22;
      classes.push_back(std::uint8_t(v));
    }
    writeArray(out, "std::uint8_t", "LineBreakBmp", classes);
  }
  writeTable(out, "Bidi", build(bidiClass));
  writeTable(out, "Width", build(isWide));
  writeTable(out, "Joining", build(joiningType));
  writeTable(out, "Space", build([](UChar32 c) { return assigned51(c) && u_isUWhiteSpace(c) ? 1u : 0u; }));
  writeTable(out, "Ignorable", build(ignorable));
  writeTable(out, "Case", build(caseValue));
  writeArray(out, "std::int32_t", "CaseDelta", g_deltas);
  writeArray(out, "std::uint32_t", "CaseSpecial", g_special);
  writeArray(out, "std::uint16_t", "CaseStrings", g_strings);

  // Mirroring: code points that mirror to the next one, then other pairs.
  std::vector<std::uint32_t> next, pairs;
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    if (!assigned51(c)) continue;
    const UChar32 m = u_charMirror(c);
    if (m == c || !assigned51(m)) continue;
    if (m == c + 1 && u_charMirror(m) == c) next.push_back(std::uint32_t(c));
    else if (m == c - 1 && u_charMirror(m) == c) continue;
    else pairs.push_back(std::uint32_t(c) << 16 | std::uint32_t(m));
  }
  writeArray(out, "std::uint32_t", "MirrorNext", next);
  writeArray(out, "std::uint32_t", "MirrorPairs", pairs);

  // Canonical compositions of two code points, sorted by (first, second).
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::vector<std::uint64_t> compositions;
  for (UChar32 c = 0; c <= kLast; ++c) {
    if (!assigned51(c) || (c >= 0xAC00 && c <= 0xD7A3)) continue;
    icu::UnicodeString d;
    if (!nfc->getRawDecomposition(c, d) || d.countChar32() != 2) continue;
    const UChar32 first = d.char32At(0), second = d.char32At(d.moveIndex32(0, 1));
    if (nfc->composePair(first, second) != c || !assigned51(first) || !assigned51(second)) continue;
    compositions.push_back(std::uint64_t(first) << 42 | std::uint64_t(second) << 21 | std::uint64_t(c));
  }
  std::sort(compositions.begin(), compositions.end());
  writeArray(out, "std::uint64_t", "Compositions", compositions);
  std::fprintf(out, "}  // namespace\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
