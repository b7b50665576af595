// tests/api/text/text_field_mouse_test.cpp: TextField.styleSheet (the
// field's engine keeps the sheet alive while it is attached and reuses its
// engine side for another sheet), links of script fields clicked through the
// engine ("event:" raises "link", other URLs are queued on the player with
// their target), and link styles that follow the pointer from the stage's
// pointer entry through a real StyleSheet.
#include "api/text/style_sheet_object.h"
#include "gc/gc.h"
#include "player/core/url_request.h"
#include "tests/api/text/text_test_support.h"

namespace text_api_test {
namespace {

class FieldMouseTest : public TextFixture {
 protected:
  void SetUp() override {
    TextFixture::SetUp();
    player->attachMainDisplayList(stage);
  }
  void TearDown() override {
    player->attachMainDisplayList(nullptr);
    TextFixture::TearDown();
  }
  zemplar::StyleSheetObject* newSheet(const char* css) {
    auto* sheet = static_cast<zemplar::StyleSheetObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::StyleSheetObject::kPlayerClassId)));
    if (css != nullptr) call(sheet, "parseCSS", {strAtom(css)});
    return sheet;
  }
  std::uint32_t colorAt(RichEdit* engine, std::int32_t index) {
    EChar c{};
    EXPECT_TRUE(engine->getCharAt(index, c));
    return engine->getCharFormat(c.formatIndex)->m_color & 0xFFFFFFu;
  }
  // A point of the field's own space (twips) on its first line over the
  // character, found the way the pointer meets it.
  SPOINT localPointOver(zemplar::TextFieldObject* field, std::int32_t index) {
    RichEdit* engine = field->engine();
    for (std::int32_t x = 0; x < 2000; x += 10) {
      const SPOINT local{x, 200};
      const SPOINT p = engine->localToLayout(local);
      if (engine->getCharIndexAtLocalPoint(p.x, p.y) == index &&
          engine->getCharIndexAtLocalPoint(p.x - 1, p.y) == index)
        return SPOINT{x + 20, 200};
    }
    ADD_FAILURE() << "no point over character " << index;
    return SPOINT{0, 0};
  }
  // A click at a point of the field's own space, as the display list hands
  // it over.
  bool click(zemplar::TextFieldObject* field, const SPOINT& local) {
    DisplayTextField& engine = *field->engine();
    const bool pressed = engine.takePointer(local, true, 1);
    const bool released = engine.takePointer(local, false, 1);
    return pressed || released;
  }
};

TEST_F(FieldMouseTest, StyleSheetPropertyAttachesReusesAndDetaches) {
  zemplar::TextFieldObject* field = fieldOnStage();
  zemplar::StyleSheetObject* red = kept.keep(newSheet("p {color:#FF0000}"));
  zemplar::StyleSheetObject* blue = kept.keep(newSheet("p {color:#0000FF}"));
  EXPECT_TRUE(isNull(get(field, "styleSheet")));
  set(field, "styleSheet", red->toAtom());
  EXPECT_EQ(get(field, "styleSheet"), red->toAtom());
  set(field, "htmlText", strAtom("<p>x</p>"));
  EXPECT_EQ(colorAt(field->engine(), 0), 0xFF0000u);
  StyleSheetImpl* impl = field->engine()->getStyleSheet();
  set(field, "styleSheet", blue->toAtom());
  EXPECT_EQ(get(field, "styleSheet"), blue->toAtom());
  EXPECT_EQ(field->engine()->getStyleSheet(), impl) << "the engine side is reused";
  EXPECT_EQ(colorAt(field->engine(), 0), 0x0000FFu) << "the kept source is styled again";
  // The field follows the sheet's changes, and no other sheet's.
  call(red, "parseCSS", {strAtom("p {color:#00FF00}")});
  EXPECT_EQ(colorAt(field->engine(), 0), 0x0000FFu);
  call(blue, "parseCSS", {strAtom("p {color:#00FF00}")});
  EXPECT_EQ(colorAt(field->engine(), 0), 0x00FF00u);
  set(field, "styleSheet", atom::kNullObject);
  EXPECT_TRUE(isNull(get(field, "styleSheet")));
  EXPECT_FALSE(field->engine()->hasStyleSheet());
  // Without the sheet the field takes formats from script again.
  call(field, "setTextFormat", {newFormat()->toAtom()});
}

TEST_F(FieldMouseTest, AttachedSheetLivesThroughCollectionsHeldOnlyByTheField) {
  zemplar::TextFieldObject* field = fieldOnStage();
  Vxgc::GCWeakRef* sheetRef = nullptr;
  Vxgc::GCWeakRef* implRef = nullptr;
  [&]() __attribute__((noinline)) {
    zemplar::StyleSheetObject* sheet = newSheet("p {color:#FF0000}");
    set(field, "styleSheet", sheet->toAtom());
    set(field, "htmlText", strAtom("<p>x</p>"));
    sheetRef = gc->getWeakRef(sheet);
    implRef = gc->getWeakRef(field->engine()->getStyleSheet());
  }();
  for (int i = 0; i < 3; ++i) gc->collect();
  ASSERT_NE(implRef->get<StyleSheetImpl>(), nullptr);
  ASSERT_NE(sheetRef->get<zemplar::StyleSheetObject>(), nullptr);
  EXPECT_EQ(get(field, "styleSheet"), sheetRef->get<zemplar::StyleSheetObject>()->toAtom());
  // Still working: a change of the sheet restyles the field.
  call(sheetRef->get<zemplar::StyleSheetObject>(), "parseCSS", {strAtom("p {color:#0000FF}")});
  EXPECT_EQ(colorAt(field->engine(), 0), 0x0000FFu);
}

TEST_F(FieldMouseTest, ClickedLinksRaiseLinkEventsOrQueueRequests) {
  struct Case {
    const char* name;
    const char* html;
    const char* linkText;          // null: no "link" event
    const char* url;               // null: nothing queued
    const char* window;
  };
  const Case cases[] = {
      {"event_scheme", "<a href=\"event:go\">abc</a>", "go", nullptr, nullptr},
      {"event_scheme_in_capitals", "<a href=\"EVENT:Go on\">abc</a>", "Go on", nullptr, nullptr},
      {"url_without_target_opens_in_self", "<a href=\"http://example.test/a\">abc</a>", nullptr,
       "http://example.test/a", "_self"},
      {"url_with_target", "<a href=\"http://example.test/b\" target=\"_blank\">abc</a>", nullptr,
       "http://example.test/b", "_blank"},
  };
  for (const Case& c : cases) {
    zemplar::TextFieldObject* field = fieldOnStage();
    set(field, "htmlText", strAtom(c.html));
    std::vector<std::string> texts;
    events_support::g_listenerHook = [&](int, zemplar::EventObject* event) {
      texts.push_back(text(get(event, "text")));
      EXPECT_EQ(get(event, "bubbles"), atom::kTrue);
      EXPECT_EQ(get(event, "cancelable"), atom::kFalse);
    };
    listen(field, "link", 1);
    const std::size_t queued = player->queuedURLRequestCount();
    EXPECT_TRUE(click(field, localPointOver(field, 1))) << c.name;
    if (c.linkText != nullptr) {
      EXPECT_EQ(texts, std::vector<std::string>{c.linkText}) << c.name;
      EXPECT_EQ(player->queuedURLRequestCount(), queued) << c.name << ": navigates nowhere";
    } else {
      EXPECT_TRUE(texts.empty()) << c.name;
      ASSERT_EQ(player->queuedURLRequestCount(), queued + 1) << c.name;
      URLRequest* request = player->m_urlRequestTail;
      EXPECT_EQ(request->m_url.value_or(""), c.url) << c.name;
      EXPECT_EQ(request->m_window.value_or(""), c.window) << c.name;
      EXPECT_TRUE(request->m_allowScriptCall) << c.name;
    }
    events_support::g_listenerHook = nullptr;
  }
  player->processURLRequests(true);
}

TEST_F(FieldMouseTest, LinkUnderThePointerIsStyledFromTheStagesPointerEntry) {
  zemplar::TextFieldObject* field = fieldOnStage();
  zemplar::StyleSheetObject* sheet =
      kept.keep(newSheet("a:hover {color:#00FF00} a:active {color:#0000FF} a:link {color:#FF0000}"));
  set(field, "styleSheet", sheet->toAtom());
  set(field, "htmlText", strAtom("<a href=\"event:x\">link</a> plain"));
  RichEdit* engine = field->engine();
  ASSERT_EQ(colorAt(engine, 1), 0xFF0000u);
  // The field is at the stage's origin: its own space is the stage's.
  const SPOINT overLink = localPointOver(field, 1);
  const SPOINT overPlain = localPointOver(field, 7);
  EXPECT_TRUE(engine->hasLinkAt(overLink));
  EXPECT_FALSE(engine->hasLinkAt(overPlain));
  static_cast<void>(stage->viewPointerScript(0, nullptr, overLink, false));
  EXPECT_EQ(engine->hoverLink().state, AnchorStyleInfo::kHover);
  EXPECT_EQ(colorAt(engine, 1), 0x00FF00u);
  EXPECT_EQ(colorAt(engine, 6), 0x000000u);
  player->m_leftButtonDown = true;
  static_cast<void>(stage->viewPointerScript(0, nullptr, overLink, false));
  EXPECT_EQ(colorAt(engine, 1), 0x0000FFu);
  player->m_leftButtonDown = false;
  static_cast<void>(stage->viewPointerScript(0, nullptr, overPlain, false));
  EXPECT_EQ(colorAt(engine, 1), 0xFF0000u) << "the link's own style is back";
  EXPECT_EQ(engine->hoverLink().state, AnchorStyleInfo::kNone);
}

}  // namespace
}  // namespace text_api_test
