// What a focused TextField tells the platform's text input: the stage
// rectangle of an editable field with the text focus, refreshed by the
// display list's update pass, and the caret's rectangle, which the display
// list maps to the stage.
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "tests/api/text/text_test_support.h"

namespace text_api_test {
namespace {

using InputAreaTest = TextFixture;

TEST_F(InputAreaTest, AFocusedInputFieldGivesItsStageRectangleAndCaret) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "x", num(30));
  set(field, "y", num(40));
  set(field, "type", strAtom("input"));
  set(field, "text", strAtom("hello"));
  static_cast<void>(playerSetTextFocus(*stage, field->node(), true));
  ASSERT_EQ(stage->m_textFocus.get(), field->node());
  call(field, "setSelection", {num(2), num(2)});
  field->node()->invalidate(SObject::kContentChanged);
  stage->render();

  std::int32_t area[4] = {};
  SRECT caret;
  ASSERT_TRUE(stage->focusedTextInputArea(area, caret));
  SRECT bounds;
  playerGetGlobalBounds(*player, field->node(), bounds, false);
  EXPECT_EQ(area[0], bounds.xmin);
  EXPECT_EQ(area[1], bounds.xmax);
  EXPECT_EQ(area[2], bounds.ymin);
  EXPECT_EQ(area[3], bounds.ymax);
  EXPECT_EQ(bounds.xmin, 30 * 20);
  // The caret after "he": a zero-width box on the first line, in stage
  // twips.
  SRECT local;
  ASSERT_TRUE(field->engine()->getCharBoundaries(2, local, true));
  EXPECT_EQ(caret.xmin, caret.xmax);
  EXPECT_EQ(caret.xmin, local.xmin + 30 * 20);
  EXPECT_EQ(caret.ymin, std::max(local.ymin, 40) + 40 * 20);
  EXPECT_GT(caret.ymax, caret.ymin);

  // A dynamic field keeps no rectangle for the platform's input.
  set(field, "type", strAtom("dynamic"));
  field->node()->invalidate(SObject::kContentChanged);
  stage->render();
  ASSERT_TRUE(stage->focusedTextInputArea(area, caret));
  EXPECT_EQ(area[0], kEmptyRectCoord);
}

// A field scrolled to a caret past its width shows the caret at its right
// side, less the scroll in the field's own twips.
TEST_F(InputAreaTest, TheCaretOfAHorizontallyScrolledFieldIsWhereItShows) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "x", num(30));
  set(field, "y", num(40));
  set(field, "type", strAtom("input"));
  const std::string text(300, 'w');
  set(field, "text", strAtom(text.c_str()));
  static_cast<void>(playerSetTextFocus(*stage, field->node(), true));
  call(field, "setSelection", {num(300), num(300)});
  field->node()->invalidate(SObject::kContentChanged);
  stage->render();
  const double scrollH = numberOf(field, "scrollH");
  ASSERT_GT(scrollH, 0);
  std::int32_t area[4] = {};
  SRECT caret;
  ASSERT_TRUE(stage->focusedTextInputArea(area, caret));
  SRECT local;
  ASSERT_TRUE(field->engine()->getCharBoundaries(300, local, true));
  EXPECT_EQ(caret.xmin, 30 * 20 + local.xmin - std::int32_t(scrollH * 20));
  EXPECT_GT(caret.xmin, 30 * 20 + 40) << "not held at the left edge";
  EXPECT_LT(caret.xmin, 130 * 20 - 40);
}

}  // namespace
// Drawing a sprite holding the focused field into a bitmap (at another
// scale, so without its parents) leaves the rectangle the platform's input
// is shown at as the stage shows the field.
TEST_F(InputAreaTest, DrawingTheFocusedFieldIntoABitmapKeepsItsStageRectangle) {
  constexpr std::uint32_t kBitmapDataClassId = 249, kSpriteClassId = 411, kMatrixClassId = 70;
  auto* holder = kept.keep(top->constructWithFormat<"">(top->playerClass(kSpriteClassId)));
  call(rootObject(), "addChild", {holder->toAtom()});
  set(holder, "x", num(30));
  set(holder, "y", num(40));
  zemplar::TextFieldObject* field = newField();
  call(holder, "addChild", {field->toAtom()});
  set(field, "type", strAtom("input"));
  set(field, "text", strAtom("hello"));
  static_cast<void>(playerSetTextFocus(*stage, field->node(), true));
  field->node()->invalidate(SObject::kContentChanged);
  stage->render();
  std::int32_t before[4] = {};
  SRECT caret;
  ASSERT_TRUE(stage->focusedTextInputArea(before, caret));
  ASSERT_EQ(before[0], 30 * 20);

  auto* target = kept.keep(top->constructWithFormat<"iia">(top->playerClass(kBitmapDataClassId), 200, 200,
                                                            atom::kTrue));
  auto* matrix =
      kept.keep(top->constructWithFormat<"nnnnnn">(top->playerClass(kMatrixClassId), 2.0, 0.0, 0.0, 2.0, 0.0, 0.0));
  for (zemplar::ScriptObject* drawn : {holder, static_cast<zemplar::ScriptObject*>(field)}) {
    call(target, "draw", {drawn->toAtom(), matrix->toAtom()});
    std::int32_t after[4] = {};
    ASSERT_TRUE(stage->focusedTextInputArea(after, caret));
    EXPECT_EQ(std::vector<std::int32_t>(after, after + 4), std::vector<std::int32_t>(before, before + 4));
    stage->render();
    ASSERT_TRUE(stage->focusedTextInputArea(after, caret));
    EXPECT_EQ(std::vector<std::int32_t>(after, after + 4), std::vector<std::int32_t>(before, before + 4))
        << "after the next frame";
  }
}

}  // namespace text_api_test
