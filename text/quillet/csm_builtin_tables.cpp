// text/quillet/csm_builtin_tables.cpp: the 49 built-in cutoff tables of the
// renderer instance. Rows are written in points and stored in pixels (96 per
// inch). The data is kept as it was tuned, repeated rows and the "Windgdings"
// spelling included: content and scripts name the tables this way.
#include <cstdint>
#include <cstddef>

#include "text/quillet/csm_tables.h"
#include "text/quillet/quillet.h"

namespace quillet {

namespace {

// This is 96 / 72. A 6-point row is stored at 8 pixels, a 20-point row at about 26.67.
constexpr float kPointsToPixels = 1.3333334f;

struct BuiltinRow {
  // Zero doubles as the end mark of a list, so a real row needs a size above 0.
  float points;
  float inside;
  float outside;
};

// Rows after the last given one are zero (0 points) and end the list.
struct BuiltinSet {
  // The longest dark list has five rows and the longest light list four, so a zero row follows the
  // last given one. A completely filled array would still end correctly, because addRows also
  // stops at the array's end.
  BuiltinRow dark[6];
  BuiltinRow light[5];
  // Sets which colour is appended first. findEntries skips rows of the other colour, so this
  // changes the order of the list but not the result of a lookup.
  bool lightFirst;
};

// The repeated 16 and 32 point rows carry equal cutoffs, so it makes no difference which of them
// findEntries picks.
constexpr BuiltinSet kSetA = {
    {{16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}, {16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}},
    {{16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}, {16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}},
    true};
// Worked example for dark text at 10 pixels: the rows at 8 and 10.67 pixels bracket it, t is 2 /
// 2.67 = 0.75, and the inside cutoff becomes 0.304 + 0.069 * 0.75 = 0.356, before any sharpness or
// thickness.
constexpr BuiltinSet kSetB = {
    {{6, 0.304f, -0.405f}, {8, 0.373f, -0.407f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
    {{6, 0.075f, -0.675f}, {9, 0.255f, -0.595f}, {12, 0.4f, -0.54f}, {20, 0.65f, -0.55f}},
    false};
constexpr BuiltinSet kSetC = {
    {{6, 0.436f, -0.44f}, {8, 0.494f, -0.43f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
    {{6, 0.075f, -0.675f}, {9, 0.305f, -0.545f}, {12, 0.44f, -0.5f}, {20, 0.65f, -0.55f}},
    false};
constexpr BuiltinSet kSetD = {
    {{6, 0.316f, -0.416f}, {12, 0.516f, -0.416f}, {20, 0.65f, -0.55f}},
    {{6, 0.065f, -0.685f}, {9, 0.155f, -0.695f}, {12, 0.32f, -0.62f}, {20, 0.55f, -0.65f}},
    false};
constexpr BuiltinSet kSetE = {
    {{6, 0.56f, -0.42f}, {12, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
    {{6, 0.175f, -0.575f}, {9, 0.455f, -0.395f}, {12, 0.52f, -0.42f}, {20, 0.65f, -0.55f}},
    false};
constexpr BuiltinSet kSetF = {
    {{6, 0.77f, -0.29f}, {12, 0.54f, -0.44f}, {20, 0.65f, -0.55f}},
    {{6, 0.393f, -0.473f}, {12, 0.498f, -0.443f}, {20, 0.695f, -0.637f}},
    false};
constexpr BuiltinSet kSetG = {
    {{6, 0.336f, -0.485f}, {12, 0.54f, -0.44f}, {20, 0.65f, -0.55f}},
    {{6, 0.105f, -0.765f}, {9, 0.195f, -0.835f}, {12, 0.32f, -0.76f}, {20, 0.4f, -0.8f}},
    false};
// The cutoffs need not rise with the size: the dark inside value goes from 0.25 to 0.2 and back up
// to 0.238. Each pair of neighbouring rows is interpolated on its own.
constexpr BuiltinSet kSetH = {
    {{6, 0.25f, -0.53f}, {9, 0.2f, -0.44f}, {10, 0.238f, -0.438f}, {20, 0.4f, -0.6f}},
    {{6, 0.075f, -0.825f}, {9, 0.025f, -0.825f}, {12, 0.12f, -0.82f}, {20, 0.34f, -0.86f}},
    false};
constexpr BuiltinSet kSetI = {
    {{6, 0.33f, -0.45f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
    {{6, 0.035f, -0.715f}, {9, 0.115f, -0.735f}, {12, 0.29f, -0.65f}, {20, 0.54f, -0.66f}},
    false};
constexpr BuiltinSet kSetJ = {
    {{6, 0.365f, -0.415f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
    {{6, 0.075f, -0.675f}, {9, 0.305f, -0.545f}, {12, 0.44f, -0.5f}, {20, 0.65f, -0.55f}},
    false};
constexpr BuiltinSet kSetK = {
    {{6, 0.336f, -0.485f}, {10, 0.238f, -0.438f}, {20, 0.4f, -0.6f}},
    {{6, 0.01f, -0.781f}, {10, 0.059f, -0.824f}, {20, 0.34f, -0.86f}},
    false};
constexpr BuiltinSet kSetL = {
    {{6, 0.56f, -0.5f}, {8, 0.56f, -0.5f}, {9, 0.55f, -0.48f}, {10, 0.575f, -0.475f}, {20, 0.65f, -0.55f}},
    {{6, 0.025f, -0.725f}, {9, 0.155f, -0.895f}, {12, 0.235f, -0.815f}, {20, 0.41f, -0.79f}},
    false};
// The order of the two light rows at 6 points matters. From 8 pixels up the later one (0.105,
// -0.745) is the lower row, while below 8 pixels the earlier one (0.025, -0.725) is the upper row.
constexpr BuiltinSet kSetM = {
    {{6, 0.315f, -0.465f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
    {{6, 0.025f, -0.725f}, {6, 0.105f, -0.745f}, {12, 0.18f, -0.76f}, {20, 0.41f, -0.79f}},
    false};
constexpr BuiltinSet kSetN = {
    {{6, 0.373f, -0.407f}, {8, 0.49f, -0.39f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
    {{6, 0.075f, -0.675f}, {9, 0.255f, -0.595f}, {12, 0.39f, -0.55f}, {20, 0.65f, -0.55f}},
    false};
// Both dark rows have the same cutoffs, so dark text gets 0.77 and -0.29 at every size.
constexpr BuiltinSet kSetO = {
    {{6, 0.77f, -0.29f}, {20, 0.77f, -0.29f}},
    {{6, 0.075f, -0.675f}, {9, 0.45f, -0.405f}, {12, 0.57f, -0.37f}, {20, 0.7f, -0.5f}},
    false};
constexpr BuiltinSet kSetP = {
    {{6, 0.337f, -0.437f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
    {{6, 0.015f, -0.735f}, {9, 0.065f, -0.785f}, {12, 0.21f, -0.73f}, {20, 0.32f, -0.88f}},
    false};
constexpr BuiltinSet kSetQ = {
    {{6, 0.42f, -0.36f}, {8, 0.49f, -0.39f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
    {{6, 0.075f, -0.675f}, {9, 0.255f, -0.595f}, {12, 0.44f, -0.5f}, {20, 0.65f, -0.55f}},
    false};

// Several names share one set, so editing a set changes each table that points to it. At run time
// the tables are independent, as loadDefaultTables copies the rows into each.
struct BuiltinTable {
  const char* name;
  std::int32_t style;
  const BuiltinSet* rows;
};

// In the order the tables are created.
const BuiltinTable kBuiltinTables[] = {
    {"default", 0, &kSetA},
    {"Andale Mono IPA", 0, &kSetB},
    {"Arial", 0, &kSetC},
    {"Arial Italic", 0, &kSetC},
    {"Arial", 2, &kSetD},
    {"Arial Black", 0, &kSetE},
    {"Bell MT", 0, &kSetB},
    {"Bernard MT Condensed", 0, &kSetF},
    {"Bodoni MT", 0, &kSetG},
    {"Bookman OS", 0, &kSetC},
    {"Calisto MT", 0, &kSetB},
    {"Castellar", 0, &kSetH},
    {"Centaur", 0, &kSetG},
    {"Century Gothic", 0, &kSetI},
    {"Century Schoolbook", 0, &kSetC},
    {"Colona MT", 0, &kSetB},
    {"Comic Sans MS", 0, &kSetJ},
    {"Courier New", 0, &kSetH},
    {"Curlz MT", 0, &kSetK},
    {"Engravers MT", 0, &kSetG},
    {"Felix Titling", 0, &kSetG},
    {"Footlight MT Light", 0, &kSetG},
    {"Forte", 0, &kSetE},
    {"Garamond", 0, &kSetG},
    {"Georgia", 0, &kSetL},
    {"Georgia", 2, &kSetM},
    {"Gill Sans MT", 0, &kSetC},
    {"Helvetica", 0, &kSetN},
    {"Impact", 0, &kSetO},
    {"Imprint MT Shadow", 0, &kSetG},
    {"Lucida Console", 0, &kSetC},
    {"Lucida Sans Regular", 0, &kSetC},
    {"Matura MT Script Capitals", 0, &kSetE},
    {"OCR A Extended", 0, &kSetC},
    {"Old English Text MT", 0, &kSetC},
    {"Onyx", 0, &kSetC},
    {"Palace Script MT", 0, &kSetG},
    {"Perpetua", 0, &kSetG},
    {"Perpetua Titling MT Light", 0, &kSetH},
    {"Rockwell", 0, &kSetC},
    {"Script MT Bold", 0, &kSetE},
    {"Tahoma", 0, &kSetC},
    {"Times New Roman", 0, &kSetG},
    {"Times New Roman", 2, &kSetP},
    {"Trebuchet MS", 0, &kSetQ},
    {"Tw Cen MT", 0, &kSetC},
    {"Verdana", 0, &kSetB},
    {"Webdings", 0, &kSetE},
    {"Windgdings", 0, &kSetE},
};
// Stops the build when a table is added or dropped without a matching change here. It does not
// catch a repeated name and style, of which find would return just the first.
static_assert(sizeof kBuiltinTables / sizeof kBuiltinTables[0] == 49, "49 built-in tables");

// N is deduced from the array, so the dark list of six and the light list of five share this code.
template <std::size_t N>
void addRows(CSMTable& table, const BuiltinRow (&rows)[N], std::int32_t colorType) {
  for (const BuiltinRow& row : rows) {
    if (row.points == 0.0f) break;
    // Sizes become pixels here, the unit of the size that findEntries compares them with.
    table.addEntry(row.points * kPointsToPixels, colorType, row.inside, row.outside);
  }
}

}  // namespace

// Fills the instance's list once; a second call finds tables there and adds nothing.
void Quillet::loadDefaultTables() {
  ArrayList& list = m_tables.tables();
  // A single table is enough to skip the whole load, so the built-in tables must go in before
  // others are added.
  if (list.size() > 0) return;
  for (const BuiltinTable& builtin : kBuiltinTables) {
    auto* table = new CSMTable(builtin.name, builtin.style);
    table->entries();
    const BuiltinSet& set = *builtin.rows;
    if (set.lightFirst) addRows(*table, set.light, kLightText);
    addRows(*table, set.dark, kDarkText);
    if (!set.lightFirst) addRows(*table, set.light, kLightText);
    // The list takes over the table, which ~CSMTables deletes.
    list.add(table);
  }
}

}  // namespace quillet
