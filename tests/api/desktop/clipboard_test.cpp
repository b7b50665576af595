// The clipboard classes: the read and write permissions of the general
// clipboard, what the script class hands the core clipboard (a recording
// core clipboard stands in for the phone's, which keeps nothing), the
// deferred-data handler's write permission, and the file-promise wrapper's
// forwarding of its data source's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/desktop/clipboard_objects.h"
#include "api/net/byte_array_object.h"
#include "player/core/core_player.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

// Most of these are class ids that the tests pass to cls() to fetch a script class. The last one,
// kVersionKyn2, is no class id but the version from which getAt derives a namespace.
constexpr std::uint32_t kClipboard = 15;
constexpr std::uint32_t kClipboardFormats = 25;
constexpr std::uint32_t kClipboardTransferMode = 27;
constexpr std::uint32_t kFilePromiseWrapper = 248;
constexpr std::uint32_t kNativeDragManager = 36;
constexpr std::uint32_t kNativeMenu = 336;
constexpr std::uint32_t kByteArray = 304;
constexpr std::uint32_t kURLStream = 356;
constexpr std::int32_t kVersionKyn2 = 668;

// What the script class handed the recording core clipboards, in order.
struct Handed {
  // Each entry is the method's name, a space, and the format name, the text or, for a file list,
  // its length, so one vector comparison checks which calls were made, with what and in which
  // order.
  std::vector<std::string> calls;
  // Grows only in putObjectReference, as bytes grows only in putByteArray, so an index here counts
  // those calls and not the entries of calls.
  std::vector<Atom> values;                 // the stored references
  std::vector<ByteArrayObject*> bytes;      // the stored copies
  std::vector<FunctionObject*> handlers;    // the deferred-data handlers
  ArrayObject* promiseList = nullptr;       // what getFilePromiseList answers
};
// The maker is a plain function that receives only the owner and the privacy flag, so the
// recording clipboards find the running test's record through this global. It is null outside a
// ClipboardTest, where a recorded call would dereference null.
Handed* g_handed = nullptr;

// A null string is logged as the word null instead of being dereferenced, so in the log it looks
// the same as the text "null".
std::string textOf(String* s) { return s == nullptr ? "null" : vm_test::text(s); }

// The put overrides record and return without calling the base class, so what a test puts here
// cannot be read back. The null from getData and the false from hasFormat in the tests below rest
// on this.
class RecordingClipboard final : public ZRClipboard {
 public:
  using ZRClipboard::ZRClipboard;
  void putObjectReference(String* format, Atom value) override {
    g_handed->calls.push_back("putObjectReference " + textOf(format));
    g_handed->values.push_back(value);
  }
  void putByteArray(String* format, ByteArrayObject* bytes) override {
    g_handed->calls.push_back("putByteArray " + textOf(format));
    g_handed->bytes.push_back(bytes);
  }
  void putString(String* text) override { g_handed->calls.push_back("putString " + textOf(text)); }
  // Only the length is logged, so paths must not be null. For null data the script class hands
  // over an empty array, logged as "putFileList 0".
  void putFileList(ArrayObject* paths) override {
    g_handed->calls.push_back("putFileList " + std::to_string(paths->getLength()));
  }
  ArrayObject* getFilePromiseList() override { return g_handed->promiseList; }
  void setHandler(String* format, FunctionObject* handler) override {
    g_handed->calls.push_back("setHandler " + textOf(format));
    g_handed->handlers.push_back(handler);
  }
};

// Has the signature setCoreClipboardMaker takes. Tests install it before they make or fetch the
// clipboard they examine, and pass nullptr again when they end.
std::unique_ptr<Clipboard> makeRecording(ClipboardObject* owner, bool isPrivate) {
  return std::make_unique<RecordingClipboard>(owner, isPrivate);
}

class ClipboardTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  ClipboardTest() { g_handed = &handed; }
  // This body runs before handed and the base classes are destroyed, so the global does not
  // outlive the record it points to.
  ~ClipboardTest() override { g_handed = nullptr; }

  ClipboardClass* clipboardClass() { return static_cast<ClipboardClass*>(cls(kClipboard)); }
  ClipboardObject* newClipboard() {
    return kept->keep(static_cast<ClipboardObject*>(top->constructWithFormat<"">(clipboardClass())));
  }
  // Reads the static property anew on each call, which lets a test compare two reads for identity.
  // Null when the property holds no object.
  ClipboardObject* general() {
    return static_cast<ClipboardObject*>(objectOf(get(clipboardClass(), "generalClipboard")));
  }
  // A member of the class's own (private) namespace.
  Atom callOwn(ScriptObject* receiver, const char* name, std::vector<Atom> args = {}) {
    ScriptObject* method = PlayerScriptObject::getMethodClosure(receiver, name);
    EXPECT_NE(method, nullptr) << name;
    // Slot 0 carries the receiver, and the count passed to call leaves it out: with one argument
    // argv has two entries and the count is 1.
    std::vector<Atom> argv{receiver->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return method->call(std::int32_t(args.size()), argv.data());
  }
  // A getter of the class's own (private) namespace.
  Atom readOwn(ScriptObject* receiver, const char* name) {
    ScriptObject* getter = PlayerScriptObject::getGetterClosure(receiver, name);
    EXPECT_NE(getter, nullptr) << name;
    Atom self[] = {receiver->toAtom()};
    // A missing getter has already failed the expectation above; answering undefined lets the rest
    // of the test run on.
    return getter != nullptr ? getter->call(0, self) : atom::kUndefined;
  }
  Atom getAt(ScriptObject* o, const char* name) {
    // The name is looked up in the public namespace belonging to version 668 instead of through
    // get(). The tests read supportsFilePromise this way.
    const Multiname m(core->getPublicNamespace(core->apiBitForVersion(kVersionKyn2)), str(name));
    return top->getProperty(o->toAtom(), &m, top->toVTable(o->toAtom()));
  }
  // Turns the outcome of f into one comparable text: "none" when nothing was thrown, else class
  // name and id, as in "SecurityError 2179". The message is added only for id 0, where the number
  // alone would not tell errors apart, as in "Error 0 Illegal value for transferMode: bogus".
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    if (!e.thrown) return "none";
    return e.className + " " + std::to_string(e.id) + (e.id == 0 ? " " + e.message : "");
  }
  std::string errorOfSetData(ClipboardObject* c, Atom format, Atom data) {
    return errorOf([&] { result = call(c, "setData", {format, data}); });
  }
  // Script null, undefined and primitive values all give a null pointer, so callers that go on to
  // use the object have to check it first.
  ScriptObject* objectOf(Atom value) {
    return atom::isNonNull(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value) : nullptr;
  }
  Atom format(const char* name) { return get(cls(kClipboardFormats), name); }
  Atom text(const char* s) { return str(s)->toAtom(); }

  Handed handed;
  Atom result = atom::kUndefined;
};

// Each permission is switched on alone and off again before the next, so a call that passes can be
// credited to one cause. Error 2179 is the refusal to read and 2191 the refusal to write.
TEST_F(ClipboardTest, TheGeneralClipboardChecksWhoReadsAndWrites) {
  ClipboardObject* first = general();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(general(), first) << "one object";
  EXPECT_FALSE(first->coreClipboard()->isPrivate());
  EXPECT_EQ(readOwn(first, "swfVersion"), core->intToAtom(10)) << "the version of the code that made it";

  // Remote code outside a paste and outside user action.
  EXPECT_EQ(errorOf([&] { callOwn(first, "getString"); }), "SecurityError 2179");
  EXPECT_EQ(errorOf([&] { callOwn(first, "putString", {text("x")}); }), "SecurityError 2191");
  EXPECT_EQ(errorOf([&] { callOwn(first, "putString", {atom::kNullString}); }), "SecurityError 2191")
      << "the access check comes first";
  EXPECT_EQ(errorOfSetData(first, format("TEXT_FORMAT"), text("x")), "SecurityError 2191");
  EXPECT_EQ(errorOf([&] { call(first, "getData", {format("TEXT_FORMAT")}); }), "SecurityError 2179");
  // On the general clipboard a null promise list raises nothing, even without write permission.
  // The same call on a clipboard made by script, further down, is a TypeError 2007.
  EXPECT_EQ(errorOf([&] { callOwn(first, "nativePutFilePromiseList", {atom::kNullObject}); }), "none");
  EXPECT_EQ(callOwn(first, "nativeGetFilePromiseList"), atom::kNullObject);

  // A paste lets it read; a user action lets it write.
  stage.player->m_pasteDispatching = true;
  EXPECT_EQ(errorOf([&] { callOwn(first, "getString"); }), "none");
  stage.player->m_pasteDispatching = false;
  stage.player->m_userEventInProgress = true;
  // The same null text gave SecurityError 2191 above. With writing allowed the call gets as far as
  // the null check, which shows that check comes after the access check.
  EXPECT_EQ(errorOf([&] { callOwn(first, "putString", {atom::kNullString}); }), "TypeError 2007");
  EXPECT_EQ(errorOfSetData(first, format("TEXT_FORMAT"), text("x")), "none");
  stage.player->m_userEventInProgress = false;

  // Application code always may.
  context.sandbox = ScriptSecurityContext::kApplication;
  // Both player flags are false again here, so only the sandbox can be what lets these calls
  // through.
  EXPECT_EQ(errorOf([&] { callOwn(first, "getString"); }), "none");
  EXPECT_EQ(errorOfSetData(first, format("TEXT_FORMAT"), text("x")), "none");
  // Back to remote code, so that the successes below come from the clipboard being private and not
  // from the sandbox.
  context.sandbox = ScriptSecurityContext::kRemote;

  // A clipboard of script's own never refuses.
  ClipboardObject* own = newClipboard();
  EXPECT_TRUE(own->coreClipboard()->isPrivate());
  EXPECT_EQ(errorOf([&] { callOwn(own, "getString"); }), "none");
  EXPECT_EQ(errorOfSetData(own, format("TEXT_FORMAT"), text("x")), "none");
  EXPECT_EQ(errorOf([&] { callOwn(own, "nativePutFilePromiseList", {atom::kNullObject}); }), "TypeError 2007");
  EXPECT_EQ(getAt(own, "supportsFilePromise"), atom::kFalse);
  EXPECT_EQ(getAt(first, "supportsFilePromise"), atom::kFalse);
  for (const char* flag : {"alive", "canReadContents", "canWriteContents"})
    EXPECT_EQ(readOwn(own, flag), atom::kTrue) << flag;
}

TEST_F(ClipboardTest, TheClassHandsTheCoreClipboardEachFormatUnderItsName) {
  clipboardClass()->setCoreClipboardMaker(&makeRecording);
  ClipboardObject* c = newClipboard();

  EXPECT_EQ(call(c, "setData", {format("TEXT_FORMAT"), text("hello")}), atom::kTrue);
  EXPECT_EQ(call(c, "getData", {format("TEXT_FORMAT")}), atom::kNullObject) << "this core clipboard keeps nothing";
  // A reserved prefix, like a wrong format for the data, is refused by answering false and not by
  // throwing. The log checked below still holds only the first call, so none of these reached the
  // core clipboard.
  EXPECT_EQ(call(c, "setData", {text("kyn:other"), text("x")}), atom::kFalse) << "a reserved prefix";
  EXPECT_EQ(call(c, "setData", {text("sprax:other"), text("x")}), atom::kFalse);
  EXPECT_EQ(call(c, "setData", {format("FILE_PROMISE_LIST_FORMAT"), core->intToAtom(1)}), atom::kFalse);
  EXPECT_EQ(handed.calls, (std::vector<std::string>{"putString hello"}));

  // An application format: the reference, then the bytes of writeObject.
  ScriptObject* value = kept->keep(top->constructWithFormat<"">(cls(kNativeMenu)));
  handed.calls.clear();
  // With false as third argument only the reference is put. The next call leaves that argument out
  // and puts both the reference and the serialized bytes, which makes three entries in the log.
  EXPECT_EQ(call(c, "setData", {text("my"), value->toAtom(), atom::kFalse}), atom::kTrue);
  EXPECT_EQ(call(c, "setData", {text("my"), text("payload")}), atom::kTrue);
  EXPECT_EQ(handed.calls, (std::vector<std::string>{"putObjectReference kyn:reference:my",
                                                    "putObjectReference kyn:reference:my",
                                                    "putByteArray kyn:serialization:my"}));
  // Clearing calls did not clear values, but index 0 is still the menu, because the earlier
  // putString added nothing to values.
  EXPECT_EQ(handed.values[0], value->toAtom());
  ASSERT_EQ(handed.bytes.size(), 1u);
  // The expected bytes come from writing the same text with ByteArray's own writeObject, so the
  // test does not spell out the serialized form.
  auto* expected = static_cast<ByteArrayObject*>(kept->keep(top->constructWithFormat<"">(cls(kByteArray))));
  static_cast<void>(call(expected, "writeObject", {text("payload")}));
  ByteArrayObject* stored = handed.bytes[0];
  ASSERT_EQ(stored->get_length(), expected->get_length());
  // The position is still at the end, so the bytes were not rewound before they were handed over.
  EXPECT_EQ(stored->get_position(), stored->get_length()) << "put as written";
  for (std::uint32_t i = 0; i < stored->get_length(); ++i)
    EXPECT_EQ(stored->getUintProperty(i), expected->getUintProperty(i)) << i;

  // Null formats by SWF version.
  EXPECT_EQ(errorOfSetData(c, atom::kNullString, text("x")), "TypeError 2007");
  EXPECT_EQ(errorOfSetData(c, text("my"), atom::kNullObject), "TypeError 2007");
  context.version = 9;
  // Made while the context reports version 9, so this clipboard shows the older rules: a null
  // format answers false, and null data for a file list is accepted. The clipboard c, made under
  // version 10, throws TypeError 2007 for null.
  ClipboardObject* old = newClipboard();
  EXPECT_EQ(call(old, "setData", {atom::kNullString, text("x")}), atom::kFalse);
  handed.calls.clear();
  EXPECT_EQ(call(old, "setData", {format("FILE_LIST_FORMAT"), atom::kNullObject}), atom::kTrue);
  EXPECT_EQ(handed.calls, (std::vector<std::string>{"putFileList 0"})) << "null data puts an empty list";
  context.version = 10;

  // Transfer modes and file lists.
  EXPECT_EQ(errorOf([&] { call(c, "getData", {text("my"), text("bogus")}); }),
            "Error 0 Illegal value for transferMode: bogus");
  // The bytes c3 a9 are UTF-8 for code point 3 * 64 + 41 = 233, which the expected text shows as a
  // decimal escape around the plain t.
  EXPECT_EQ(errorOf([&] { call(c, "getData", {text("my"), core->newStringUTF8CString("\xc3\xa9t\xc3\xa9")->toAtom()}); }),
            "Error 0 Illegal value for transferMode: \\u233t\\u233")
      << "the mode as given, not only its ASCII";
  EXPECT_EQ(call(c, "getData", {text("my"), get(cls(kClipboardTransferMode), "CLONE_ONLY")}), atom::kNullObject);
  handed.calls.clear();
  ArrayObject* files = top->newArray(0);
  // A null element and then a string are tried in the same array; neither is a File, and both must
  // be refused before the core clipboard is called.
  files->setUintProperty(0, atom::kNullObject);
  EXPECT_EQ(errorOfSetData(c, format("FILE_LIST_FORMAT"), files->toAtom()),
            "TypeError 0 Data for file list format must be an array of Files");
  files->setUintProperty(0, text("/tmp/a"));
  EXPECT_EQ(errorOfSetData(c, format("FILE_LIST_FORMAT"), files->toAtom()),
            "TypeError 0 Data for file list format must be an array of Files");
  EXPECT_TRUE(handed.calls.empty()) << "nothing reached the native";
  clipboardClass()->setCoreClipboardMaker(nullptr);
}

TEST_F(ClipboardTest, AFailingDeferredStoreClosesTheWritePermissionAgain) {
  clipboardClass()->setCoreClipboardMaker(&makeRecording);
  ClipboardObject* c = general();
  // This is the general clipboard and the code is remote, so registering a handler is done during
  // a user action. The flag is cleared afterwards, so any later write permission can come only
  // from the deferred store.
  stage.player->m_userEventInProgress = true;
  ScriptObject* handler = kept->keep(events_support::newHookedListener(top, 1));  // answers undefined
  EXPECT_EQ(call(c, "setDataHandler", {format("TEXT_FORMAT"), handler->toAtom()}), atom::kTrue);
  // An application format registers its handler twice, once for the reference and once for the
  // serialized form, while the text format registers it once. That gives the three log entries
  // below.
  EXPECT_EQ(call(c, "setDataHandler", {text("my"), handler->toAtom()}), atom::kTrue);
  stage.player->m_userEventInProgress = false;
  EXPECT_EQ(handed.calls, (std::vector<std::string>{"setHandler kyn:text", "setHandler kyn:reference:my",
                                                    "setHandler kyn:serialization:my"}));

  // The platform asks for the text: the handler answers nothing, so the
  // store fails (null data from SWF 10 on) while write permission is open.
  FunctionObject* fullHandler = handed.handlers[0];
  Atom self[] = {atom::kNullObject};
  EXPECT_EQ(errorOf([&] { fullHandler->call(0, self); }), "TypeError 2007");
  // The flag has to be cleared on the throwing path too. If it stayed set, the putString that
  // follows would not be refused.
  EXPECT_FALSE(c->handlerStoringData());
  EXPECT_EQ(errorOf([&] { callOwn(c, "putString", {text("x")}); }), "SecurityError 2191");

  EXPECT_EQ(call(c, "hasFormat", {format("TEXT_FORMAT")}), atom::kFalse) << "no formats: none present";
  clipboardClass()->setCoreClipboardMaker(nullptr);
}

// A Function that answers a fixed value (a Function may add no native field,
// so the value is a global).
Atom g_answer = atom::kUndefined;
// Ignores its arguments and answers whatever g_answer holds at the time of the call, so a test can
// change the answer after the function has been handed to script.
class AnsweringFunction : public FunctionObject {
 public:
  explicit AnsweringFunction(VTable* vtable) : FunctionObject(vtable, nullptr) {}
  Atom call(std::int32_t, Atom*) override { return g_answer; }
  CodeContext* getFunctionCodeContext() override { return static_cast<PlayerToplevel*>(toplevel())->ownCodeContext(); }
};
FunctionObject* newAnsweringFunction(PlayerToplevel* top) {
  VTable* vtable = top->functionClass()->ivtable();
  // The object is built straight into storage of this class's size, using the Function class's
  // instance vtable and not its script constructor. The prototype link is therefore set by hand on
  // the next line.
  auto* fn = new (allocClassObject(vtable, sizeof(AnsweringFunction))) AnsweringFunction(vtable);
  fn->setDelegate(top->functionClass()->prototypeObject());
  return fn;
}

TEST_F(ClipboardTest, ScriptRunWhileADeferredAnswerIsStoredGetsNoWritePermission) {
  clipboardClass()->setCoreClipboardMaker(&makeRecording);
  ClipboardObject* c = general();
  ScriptObject* handler = kept->keep(newAnsweringFunction(top));
  stage.player->m_userEventInProgress = true;
  EXPECT_EQ(call(c, "setDataHandler", {format("TEXT_FORMAT"), handler->toAtom()}), atom::kTrue);
  stage.player->m_userEventInProgress = false;
  ASSERT_EQ(handed.handlers.size(), 1u);

  // The handler answers an object whose conversion to text runs script that
  // tries to write the general clipboard itself.
  std::vector<std::string> inner;
  // The hook captures locals of this test by reference, so it must be reset before the test
  // returns.
  events_support::g_listenerHook = [&](int, EventObject*) {
    inner.push_back(errorOf([&] { callOwn(c, "putString", {text("injected")}); }));
  };
  ScriptObject* hostile = kept->keep(top->constructWithFormat<"">(top->objectClass()));
  set(hostile, "toString", kept->keep(events_support::newHookedListener(top, 1))->toAtom());
  Atom self[] = {atom::kNullObject};
  g_answer = hostile->toAtom();
  // The outer store succeeds while the write attempted inside toString is refused, so the
  // permission for the store must not be open while the answer is converted to text.
  EXPECT_EQ(errorOf([&] { handed.handlers[0]->call(0, self); }), "none");
  // Exactly one entry: toString ran once, and its own write was refused.
  EXPECT_EQ(inner, (std::vector<std::string>{"SecurityError 2191"}));
  EXPECT_FALSE(c->handlerStoringData());
  EXPECT_EQ(std::count(handed.calls.begin(), handed.calls.end(), "putString injected"), 0);
  // The hooked toString answers undefined, so the text that gets stored is the word "undefined".
  EXPECT_EQ(std::count(handed.calls.begin(), handed.calls.end(), "putString undefined"), 1)
      << "the handler's own answer is stored";
  events_support::g_listenerHook = nullptr;
  g_answer = atom::kUndefined;
  clipboardClass()->setCoreClipboardMaker(nullptr);
}

// The wrapper listens to its data source only for an asynchronous promise, and close must remove
// every listener it added. The event types are checked one by one after open and again after
// close.
TEST_F(ClipboardTest, AnAsynchronousPromisesSourceIsHeardUntilClose) {
  // A promise as script would write it, from plain values: open answers
  // g_answer (a stream: a data input and a dispatcher), close does nothing.
  ScriptObject* menu = kept->keep(top->constructWithFormat<"">(cls(kNativeMenu)));
  ScriptObject* open = kept->keep(newAnsweringFunction(top));
  g_answer = kept->keep(top->constructWithFormat<"">(cls(kURLStream)))->toAtom();
  auto promise = [&](bool isAsync) {
    ScriptObject* p = kept->keep(top->constructWithFormat<"">(top->objectClass()));
    set(p, "relativePath", text("a.txt"));
    set(p, "isAsync", atom::fromBoolean(isAsync));
    set(p, "open", open->toAtom());
    set(p, "close", PlayerScriptObject::getMethodClosure(menu, "removeAllItems")->toAtom());
    return p;
  };
  const char* types[] = {"open",     "close",         "complete",   "progress",          "socketData",
                         "ioError",  "securityError", "httpStatus", "httpResponseStatus"};
  // Both passes open the same stream, since g_answer does not change between them. The synchronous
  // pass expects no listeners, so it also depends on the first pass's close having removed them.
  for (bool isAsync : {true, false}) {
    auto* wrapper = static_cast<FilePromiseWrapperObject*>(
        kept->keep(top->constructWithFormat<"o">(cls(kFilePromiseWrapper), nullptr)));
    ScriptObject* p = promise(isAsync);
    // The wrapper was constructed with null, so the promise is put into its slot directly. The
    // write goes through the collector's barrier because a plain assignment would bypass its
    // reference counting.
    Vxgc::GC::writeBarrierRC(&wrapper->m_slots._filePromise, p);
    EXPECT_EQ(get(wrapper, "filePromise"), p->toAtom());
    ScriptObject* source = objectOf(callOwn(wrapper, "open"));
    ASSERT_NE(source, nullptr);
    // The object open answers is the very one the wrapper keeps, so the listeners checked below
    // are on the source it will use.
    EXPECT_EQ(source, wrapper->m_slots._dataSource);
    for (const char* type : types)
      EXPECT_EQ(call(source, "hasEventListener", {text(type)}), atom::fromBoolean(isAsync)) << type;
    static_cast<void>(callOwn(wrapper, "close"));
    for (const char* type : types) EXPECT_EQ(call(source, "hasEventListener", {text(type)}), atom::kFalse) << type;
  }
  // A source that is no data input is refused, asynchronous or not, and not kept.
  g_answer = menu->toAtom();
  for (bool isAsync : {true, false}) {
    auto* wrapper = static_cast<FilePromiseWrapperObject*>(
        kept->keep(top->constructWithFormat<"o">(cls(kFilePromiseWrapper), nullptr)));
    Vxgc::GC::writeBarrierRC(&wrapper->m_slots._filePromise, promise(isAsync));
    EXPECT_EQ(errorOf([&] { callOwn(wrapper, "open"); }), "TypeError 1034") << isAsync;
    // The slot stays null after the refusal, so a rejected object is not left behind as the data
    // source.
    EXPECT_EQ(wrapper->m_slots._dataSource, nullptr);
  }
  g_answer = atom::kUndefined;

  EXPECT_EQ(get(cls(kNativeDragManager), "dropAction"), text("none"));
  set(cls(kNativeDragManager), "dropAction", text("copy"));
  // The assignment above raises no error but leaves the value at "none".
  EXPECT_EQ(get(cls(kNativeDragManager), "dropAction"), text("none"));
  // A drag with null arguments raises no error and starts nothing: isDragging stays false and
  // dragInitiator null.
  EXPECT_EQ(errorOf([&] { call(cls(kNativeDragManager), "doDrag", {atom::kNullObject, atom::kNullObject}); }),
            "none");
  EXPECT_EQ(get(cls(kNativeDragManager), "isDragging"), atom::kFalse);
  EXPECT_EQ(get(cls(kNativeDragManager), "dragInitiator"), atom::kNullObject);
}

}  // namespace
}  // namespace display_api_test
