// The inline images of a TextField: IMG tags naming a class make an
// instance under the field once the import has laid the text out, script
// run by making one may set the field's text, a URL image is a Loader under
// the field that scales its content to the tag's size when it loads, and a
// field dropped while its image loads is left alone.
#include <list>
#include <string>

#include "api/display/loader/loader_info_object.h"
#include "api/display/loader/loader_object.h"
#include "api/net/byte_array_object.h"
#include "player/display/s_object.h"
#include "tests/api/text/text_test_support.h"
#include "tests/render/image/test_png_writer.h"

namespace text_api_test {
namespace {

class ImageTest : public TextFixture {
 protected:
  std::int32_t childCount(zemplar::TextFieldObject* field) {
    std::int32_t n = 0;
    for (SObject* c = field->node()->firstChild(); c != nullptr; c = c->nextSibling()) ++n;
    return n;
  }
  zemplar::DisplayObject* image(zemplar::TextFieldObject* field, const char* id) {
    const Atom found = call(field, "getImageReference", {strAtom(id)});
    return isNull(found) ? nullptr : atom::pointer<zemplar::DisplayObject>(found);
  }
  zemplar::ByteArrayObject* pngBytes(std::int32_t width, std::int32_t height) {
    image_test::PngFixture png;
    png.colorType = 2;
    png.width = width;
    png.height = height;
    image_test::fillPngSamples(png, 7);
    const std::vector<std::uint8_t> file = image_test::encodePng(png);
    auto* bytes = kept.keep(static_cast<zemplar::ByteArrayObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId))));
    bytes->file().append(file.data(), std::uint32_t(file.size()));
    return bytes;
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) step();
  }
};

TEST_F(ImageTest, AClassImageIsMadeUnderTheFieldAndPlacedBesideTheText) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "htmlText", strAtom(R"(<img src="sprax.display.Sprite" id="pic" width="30" height="20">abc)"));
  zemplar::DisplayObject* made = image(field, "pic");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->node()->parent(), field->node());
  // A left image of content version 10: its spacing plus 2 pixels in.
  EXPECT_EQ(numberOf(made, "x"), 8 + 2);
  // A mask the size of the field (less 3 pixels at the bottom) clips it.
  SObject* mask = made->node()->extra().maskPartner;
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->parent(), field->node());
  EXPECT_NE(mask->m_flags & SObject::kIsMask, 0u);
  EXPECT_EQ(childCount(field), 2);
  // A class that is no display object falls back to a URL: a Loader.
  set(field, "htmlText", strAtom(R"(<img src="Object" id="obj">x)"));
  EXPECT_EQ(image(field, "pic"), nullptr) << "the new text dropped the old image";
  EXPECT_EQ(mask->parent(), nullptr) << "and its mask";
  zemplar::DisplayObject* fallback = image(field, "obj");
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(top->isPlayerClassInstance(fallback->toAtom(), 412));
  // Deleting the anchor removes the image's object.
  call(field, "replaceText", {num(0), num(1), strAtom("")});
  EXPECT_EQ(image(field, "obj"), nullptr);
  EXPECT_EQ(childCount(field), 0);
}

// Making an image runs script ("added" here, a class's constructor in
// general). Script that sets the field's text then runs after the import
// laid the text out, and the image it dropped leaves the field.
TEST_F(ImageTest, ScriptRunByMakingAnImageMaySetTheText) {
  zemplar::TextFieldObject* field = fieldOnStage();
  int runs = 0;
  std::string textSeen;
  events_support::g_listenerHook = [&](int, zemplar::EventObject*) {
    if (runs++ > 0) return;
    textSeen = textOf(field, "text");
    set(field, "htmlText", strAtom(R"(now <img src="sprax.display.Shape" id="second">)"));
  };
  listen(field, "added", 1);
  set(field, "htmlText", strAtom(R"(<img src="sprax.display.Sprite" id="first">before)"));
  EXPECT_EQ(textSeen, " before") << "the listener saw the whole import";
  EXPECT_EQ(textOf(field, "text"), "now  ");
  EXPECT_EQ(image(field, "first"), nullptr) << "dropped with the text that anchored it";
  EXPECT_NE(image(field, "second"), nullptr);
  EXPECT_EQ(childCount(field), 2) << "the second image and its mask";
}

TEST_F(ImageTest, ImagesMoveWithTheScrolledText) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "multiline", atom::kTrue);
  std::string html = R"(<img src="sprax.display.Sprite" id="pic" width="10" height="10">)";
  for (int i = 0; i < 30; ++i) html += "line<br>";
  set(field, "htmlText", strAtom(html.c_str()));
  zemplar::DisplayObject* made = image(field, "pic");
  ASSERT_NE(made, nullptr);
  const double before = numberOf(made, "y");
  set(field, "scrollV", num(4));
  ASSERT_EQ(numberOf(field, "scrollV"), 4);
  // The lines scrolled past, in pixels.
  RichEdit* engine = field->engine();
  const double scrolled = std::trunc(engine->getScrollTop() * 100.0 / engine->scaleToDevice(2000, true));
  EXPECT_GT(scrolled, 0);
  EXPECT_EQ(before - numberOf(made, "y"), scrolled);
}

TEST_F(ImageTest, ALoadedImageIsScaledToTheTagsSize) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "htmlText", strAtom(R"(<img src="pic.png" id="pic" width="80" height="40">x)"));
  auto* loader = dynamic_cast<zemplar::LoaderObject*>(image(field, "pic"));
  ASSERT_NE(loader, nullptr);
  kept.keep(loader);
  call(loader, "loadBytes", {pngBytes(40, 20)->toAtom()});
  steps(10);
  ASSERT_NE(loader->contentObject(), nullptr);
  EXPECT_EQ(numberOf(loader, "scaleX"), 2);
  EXPECT_EQ(numberOf(loader, "scaleY"), 2);
  // Content of no width keeps the scale it has.
  RichEdit* engine = field->engine();
  ASSERT_TRUE(engine->onImageLoaded(loader->node(), "pic", 0, 20));
  EXPECT_EQ(numberOf(loader, "scaleX"), 2);
}

TEST_F(ImageTest, AnImageWithoutASizeTakesTheLoadedOnesAndTheTextMakesRoom) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "wordWrap", atom::kTrue);
  set(field, "multiline", atom::kTrue);
  set(field, "htmlText", strAtom(R"(<img src="pic.png" id="pic">some words that wrap around the image)"));
  auto* loader = dynamic_cast<zemplar::LoaderObject*>(image(field, "pic"));
  ASSERT_NE(loader, nullptr);
  kept.keep(loader);
  listen(field, "change", 3);
  heard.clear();
  call(loader, "loadBytes", {pngBytes(30, 50)->toAtom()});
  steps(10);
  const auto& tag = *field->engine()->imageTags().at(0);
  EXPECT_EQ(tag.m_width, 30);
  EXPECT_EQ(tag.m_height, 50);
  EXPECT_EQ(numberOf(loader, "scaleX"), 1);
  bool changed = false;
  for (const Heard& h : heard) changed |= h.type == "change";
  EXPECT_TRUE(changed);
}

// Two URL images of one id: each Loader's content goes to the image it
// shows, so deleting one image's text removes that image's Loader only.
TEST_F(ImageTest, LoadedContentGoesToTheImageItsLoaderShows) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "htmlText", strAtom(R"(a<img src="one.png" id="pic" width="10" height="10">b<img src="two.png" id="pic">c)"));
  RichEdit* engine = field->engine();
  ASSERT_EQ(engine->imageTags().size(), 2u);
  SObject* first = engine->imageTags()[0]->m_displayObject;
  SObject* second = engine->imageTags()[1]->m_displayObject;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  auto* secondLoader = dynamic_cast<zemplar::LoaderObject*>(zemplar::DisplayObject::of(second));
  ASSERT_NE(secondLoader, nullptr);
  kept.keep(secondLoader);
  call(secondLoader, "loadBytes", {pngBytes(30, 50)->toAtom()});
  steps(10);
  ASSERT_NE(secondLoader->contentObject(), nullptr);
  EXPECT_EQ(engine->imageTags()[0]->m_displayObject, first) << "the first image keeps its Loader";
  EXPECT_EQ(engine->imageTags()[1]->m_displayObject, second);
  EXPECT_EQ(engine->imageTags()[1]->m_width, 30) << "the second image took the size of its content";
  EXPECT_EQ(engine->imageTags()[0]->m_width, 10);
  // Deleting the first image's placeholder removes its Loader, not the
  // second one's.
  call(field, "replaceText", {num(1), num(2), strAtom("")});
  ASSERT_EQ(engine->imageTags().size(), 1u);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(second->parent(), field->node());
}

// IMG attributes at the integer limits in a placed, automatically sized
// field: making, placing, masking, scrolling and drawing the images stay
// defined (the sanitizers watch).
TEST_F(ImageTest, HostileImageAttributesInAPlacedField) {
  const char* const attributes[] = {
      R"(width="2147483647" height="2147483647" hspace="2147483647" vspace="2147483647")",
      R"(width="-2147483648" height="-2147483648" hspace="-2147483648" vspace="-2147483648")",
      R"(width="2147483647" height="1" hspace="-2147483648" vspace="2147483647" align="right")",
  };
  std::list<std::string> texts;  // constant strings of the movie keep their bytes
  for (const char* attrs : attributes) {
    for (const char* autoSize : {"none", "left", "right", "center"}) {
      zemplar::TextFieldObject* field = fieldOnStage();
      set(field, "y", num(-50));
      set(field, "multiline", atom::kTrue);
      set(field, "autoSize", strAtom(autoSize));
      const std::string& html = texts.emplace_back(std::string("a<img src=\"sprax.display.Sprite\" id=\"s\" ") + attrs +
                               ">b<br>c<img src=\"p.png\" id=\"u\" " + attrs + ">d<img src=\"p.png\" id=\"v\">");
      set(field, "htmlText", strAtom(html.c_str()));
      ASSERT_EQ(field->engine()->imageTags().size(), 3u) << attrs;
      ASSERT_NE(image(field, "s"), nullptr) << attrs;
      ASSERT_NE(image(field, "u"), nullptr) << attrs;
      static_cast<void>(numberOf(field, "width"));
      static_cast<void>(numberOf(field, "height"));
      static_cast<void>(numberOf(field, "maxScrollV"));
      set(field, "scrollV", num(2));
      set(field, "scrollH", num(100000));
      field->node()->invalidate(SObject::kContentChanged);
      stage->render();
      if (auto* loader = dynamic_cast<zemplar::LoaderObject*>(image(field, "v"))) {
        kept.keep(loader);
        call(loader, "loadBytes", {pngBytes(3, 2)->toAtom()});
      }
      if (auto* loader = dynamic_cast<zemplar::LoaderObject*>(image(field, "u"))) {
        kept.keep(loader);
        call(loader, "loadBytes", {pngBytes(1, 1)->toAtom()});
      }
      steps(6);
      stage->render();
      call(field, "replaceText", {num(0), num(3), strAtom("")});
      stage->render();
      call(rootObject(), "removeChild", {field->toAtom()});
    }
  }
}

// The image's Loader outlives the text and the field it was made for: its
// content still arrives, whether the text dropped the image meanwhile or
// the field left the stage and lost every reference.
TEST_F(ImageTest, ContentArrivingForADroppedImageOrFieldIsHarmless) {
  for (const bool dropText : {true, false}) {
    zemplar::TextFieldObject* field = fieldOnStage();
    set(field, "htmlText", strAtom(R"(<img src="pic.png" id="pic">x)"));
    auto* loader = dynamic_cast<zemplar::LoaderObject*>(image(field, "pic"));
    ASSERT_NE(loader, nullptr);
    kept.keep(loader);
    call(loader, "loadBytes", {pngBytes(4, 4)->toAtom()});
    if (dropText) {
      set(field, "text", strAtom("no images"));
      EXPECT_EQ(loader->node()->parent(), nullptr) << "the dropped image's Loader left the field";
    }
    call(rootObject(), "removeChild", {field->toAtom()});
    field = nullptr;
    gc->collect();
    steps(10);
    EXPECT_NE(loader->contentObject(), nullptr) << dropText;
    EXPECT_EQ(numberOf(loader, "scaleX"), 1) << dropText;
  }
}

}  // namespace
}  // namespace text_api_test
