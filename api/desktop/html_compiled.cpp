// api/desktop/html_compiled.cpp: the compiled halves of HTMLLoader and
// HTMLHost. This platform has no HTML engine: every member answers a fixed
// value (a loader's width and height read 0 whatever it holds) and nothing
// is loaded, stored or dispatched.
#include "api/display/display_compiled_support.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

// ---- HTMLLoader ----

// pdfCapability: ERROR_INSTALLED_READER_NOT_FOUND; swfCapability:
// ERROR_INSTALLED_PLAYER_NOT_FOUND.
zemplar::ScriptObject* sprax_html_HTMLLoader::getHistoryAt(zemplar::MethodEnv* env, zemplar::SpriteObject* self, std::uint32_t) {
  // The index is left unnamed because it is never read: 0, 5 or an index past the end all give
  // null, and this body raises no range error. nullptr carries no pointee type to deduce from, so
  // the pointer type is spelled out here and in the other null answers.
  return fixedAnswer<zemplar::ScriptObject*>(env, self, nullptr);
}

// Constant for the loader's whole life, so script that polls this getter until it turns true would
// never finish.
bool sprax_html_HTMLLoader::get_loaded(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_manageCookies(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_useCache(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_cacheResponse(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_authenticate(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

// The answer does not depend on any earlier assignment: the body reads no field of self, so script
// that sets the property to true still reads false.
bool sprax_html_HTMLLoader::get_placeLoadStringContentInApplicationSandbox(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_paintsDefaultBackground(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_hasFocusableContent(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

bool sprax_html_HTMLLoader::get_navigateInSystemBrowser(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, false);
}

// Null, not an empty string, so a caller has to test the result before asking for its length or
// characters. The three string getters below answer the same way.
zemplar::String* sprax_html_HTMLLoader::get_location(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_html_HTMLLoader::get_userAgent(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_html_HTMLLoader::get_textEncodingOverride(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

zemplar::String* sprax_html_HTMLLoader::get_textEncodingFallback(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}

// The int literal ends up as 0.0 in the double return value. It is a real zero and not NaN, so
// comparisons work, but a ratio such as 100 / contentWidth comes out infinite.
double sprax_html_HTMLLoader::get_contentWidth(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

double sprax_html_HTMLLoader::get_contentHeight(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

double sprax_html_HTMLLoader::get_scrollH(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

double sprax_html_HTMLLoader::get_scrollV(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

double sprax_html_HTMLLoader::get_idleTimeout(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

double sprax_html_HTMLLoader::get_width(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

double sprax_html_HTMLLoader::get_height(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

// Has to agree with getHistoryAt: with length 0 a loop over i < historyLength runs no pass and so
// never meets the null entry. A nonzero length here would hand such loops null.
std::uint32_t sprax_html_HTMLLoader::get_historyLength(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

// Equals historyLength, so it is not the index of an existing entry: 0 < 0 is false.
std::uint32_t sprax_html_HTMLLoader::get_historyPosition(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer(env, self, 0);
}

// The result is an Atom and not a pointer, so null is given as the null-object atom where the
// neighbouring getters use nullptr.
zemplar::Atom sprax_html_HTMLLoader::get_window(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::Atom>(env, self, zemplar::atom::kNullObject);
}

zemplar::ApplicationDomainObject* sprax_html_HTMLLoader::get_runtimeApplicationDomain(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::ApplicationDomainObject*>(env, self, nullptr);
}

// Pairs with HTMLHost's get_htmlLoader, which is null too, so neither object leads to the other.
zemplar::ScriptObject* sprax_html_HTMLLoader::get_htmlHost(zemplar::MethodEnv* env, zemplar::SpriteObject* self) {
  return fixedAnswer<zemplar::ScriptObject*>(env, self, nullptr);
}

// Static member: the receiver is the class closure, not a loader instance. All four arguments are
// unnamed and ignored, so no combination of them yields a window, and callers must expect null.
zemplar::SpriteObject* sprax_html_HTMLLoader::s_createRootWindow(zemplar::MethodEnv* env, zemplar::ClassClosure* self, bool, zemplar::WindowInitOptionsObject*, bool, zemplar::RectangleObject*) {
  return fixedAnswer<zemplar::SpriteObject*>(env, self, nullptr);
}

// The number behind the pdfCapability name given at the head of this section. It is nonzero,
// unlike the other numeric answers.
std::int32_t sprax_html_HTMLLoader::s_get_pdfCapability(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, 3201);
}

// Differs from the 3201 of pdfCapability, so script can tell which of the two is lacking.
std::int32_t sprax_html_HTMLLoader::s_get_swfCapability(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, 3221);
}

// Consistent with s_createRootWindow, which gives null; the two should change together.
bool sprax_html_HTMLLoader::s_get_isSupported(zemplar::MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}

// ---- HTMLHost ----

zemplar::SpriteObject* sprax_html_HTMLHost::get_htmlLoader(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  return fixedAnswer<zemplar::SpriteObject*>(env, self, nullptr);
}

// Null and not an empty rectangle, so reading x or width from the result needs a null test first.
zemplar::RectangleObject* sprax_html_HTMLHost::get_windowRect(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  return fixedAnswer<zemplar::RectangleObject*>(env, self, nullptr);
}

// The argument is ignored, and the null result matches s_createRootWindow: neither route produces
// a loader.
zemplar::SpriteObject* sprax_html_HTMLHost::createWindow(zemplar::MethodEnv* env, zemplar::ScriptObject* self, zemplar::ScriptObject*) {
  return fixedAnswer<zemplar::SpriteObject*>(env, self, nullptr);
}

}  // namespace aot::player
