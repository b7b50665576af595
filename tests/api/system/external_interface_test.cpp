// sprax.external.ExternalInterface: the natives without a container, the
// XML and host-script codecs, and calls out and in through a container
// attached to the host stand-in. Host-script texts are checked by Debian's
// nodejs, which evaluates them and compares the result with the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/system/external_interface_class.h"
#include "api/system/security_class.h"
#include "older/older_model_factory.h"
#include "platform/host/script_host.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/support/heap_limit.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_object.h"

namespace {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::CodeContextFrame;
using zemplar::ExternalInterfaceClass;
using zemplar::PlayerCodeContext;
using zemplar::PlayerScriptObject;
using zemplar::String;
namespace atom = zemplar::atom;

// Functions whose body the test gives (a Function may add no native field:
// the bodies are kept by address).
using Body = std::function<Atom(std::int32_t, Atom*)>;
// Runs the natives on a small VM whose player, container and callback functions are test doubles.
// A call out goes from callStatic to a TestContainer, which records the request and the script and
// answers with a preset reply. A call in starts at the ExternalCallback found by its name and ends
// in a body looked up in this map by the function's address. Code frames are pushed by run(),
// while XML is parsed and decoded outside them. The sandbox, the script access setting and
// marshallExceptions persist within a test, so the order of its steps matters.
std::unordered_map<const void*, Body> g_bodies;

class TestFunction : public zemplar::FunctionObject {
 public:
  explicit TestFunction(zemplar::VTable* vtable) : FunctionObject(vtable, nullptr) {}
  // argv[0] is the receiver and argc does not count it, so the first argument is argv[1]. A
  // function made with a null body may be registered or encoded but not called, as an empty
  // std::function throws a C++ exception.
  Atom call(std::int32_t argc, Atom* argv) override { return g_bodies[this](argc, argv); }
  // The function has no script code of its own to take a context from, so it answers with the
  // toplevel's.
  zemplar::CodeContext* getFunctionCodeContext() override {
    return static_cast<zemplar::PlayerToplevel*>(toplevel())->ownCodeContext();
  }
};

class TestContainer : public HostContainer {
 public:
  // Answers with whatever the test last put in reply; an empty optional stands for a host that
  // gave no answer.
  std::optional<std::string> callFunction(const std::string& request) override {
    requests.push_back(request);
    return reply;
  }
  // Records the script without running it and gives no result, so the values a test sees come from
  // callFunction's reply.
  std::optional<std::string> evaluateScript(const std::string& script) override {
    scripts.push_back(script);
    return std::nullopt;
  }
  std::optional<std::string> reply;
  std::vector<std::string> requests;
  std::vector<std::string> scripts;
};

class ExternalInterfaceTest : public ::testing::Test {
 protected:
  ExternalInterfaceTest() : model(makeOlderScriptModel()), player(new player_test::FakePlayer(async, p.gc, log, model.get())) {
    p.host.player = player;
    // Tests start with content that may script the host; the refusals with 2060 are reached by
    // changing this field later.
    p.context.sandbox = ScriptSecurityContext::kLocalTrusted;
    cls = static_cast<ExternalInterfaceClass*>(p.toplevel->playerClass(ExternalInterfaceClass::kPlayerClassId));
  }
  // A container is a local of the test body and is already gone when the fixture is destroyed, so
  // the host's pointer to it is dropped first. The VM instance p outlives the player, so its
  // pointer to the player is cleared before the delete.
  ~ExternalInterfaceTest() override {
    player->m_scriptHost.attachContainer(nullptr);
    p.host.player = nullptr;
    delete player;
  }

  // Calls f with a fresh code context on top of the VM's frames and returns its result. The
  // context is given the address of p.context, so a sandbox changed between two calls counts from
  // the next one on.
  template <typename F>
  auto run(F f) {
    auto* code = new (p.gc) PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    p.kept->keepPlain(code);
    CodeContextFrame frame(p.core, code);
    return f();
  }
  // Catches the error inside the frame that run() pushes. Tests that need the error without a
  // frame call p.thrownBy directly.
  vm_test::ThrownError thrown(const std::function<void()>& f) {
    return run([&] { return p.thrownBy(f); });
  }
  // Looks for a method of that name and then for a getter, so "available" is read the same way as
  // "call" is called. An unknown name fails the test and gives undefined instead of calling
  // through a null pointer.
  Atom callStatic(const char* name, std::vector<Atom> args = {}) {
    return run([&] {
      zemplar::ScriptObject* method = PlayerScriptObject::getMethodClosure(cls, name);
      if (method == nullptr) method = PlayerScriptObject::getGetterClosure(cls, name);
      if (method == nullptr) {
        ADD_FAILURE() << name;
        return atom::kUndefined;
      }
      // The receiver goes in front and is left out of the count: for the arguments "f" and 1 the
      // vector holds three atoms and argc is 2.
      args.insert(args.begin(), cls->toAtom());
      return method->call(std::int32_t(args.size() - 1), args.data());
    });
  }
  Atom str(const char* text) { return p.core->newStringUTF8CString(text)->toAtom(); }
  Atom num(double v) { return p.core->doubleToAtom(v); }
  std::string text(String* s) { return s != nullptr ? p.text(s) : "<null>"; }
  ArrayObject* array(std::vector<Atom> values) {
    return p.kept->keep(p.toplevel->arrayClass()->newArrayFromAtoms(values.data(), std::uint32_t(values.size())));
  }
  zemplar::ScriptObject* object() { return p.kept->keep(p.toplevel->constructWithFormat<"">(p.toplevel->objectClass())); }
  void set(zemplar::ScriptObject* o, const char* name, Atom value) {
    p.toplevel->setPublicProperty(o->toAtom(), p.core->internConstantString(name), value);
  }
  Atom xml(const char* markup) {
    // Parsed outside code frames, whose default namespace is the public one.
    return p.kept->keep(static_cast<zemplar::XMLClass*>(p.toplevel->xmlClass())->toXML(str(markup)))->toAtom();
  }
  // Builds the object by hand: memory of TestFunction's size under Function's own instance vtable,
  // then the prototype that a normal construction would set. The body is stored under the object's
  // address, and keep() holds the object so that the address stays its own.
  zemplar::FunctionObject* function(Body body) {
    zemplar::ClassClosure* functionClass = p.toplevel->functionClass();
    zemplar::VTable* vtable = functionClass->ivtable();
    auto* fn = new (zemplar::allocClassObject(vtable, sizeof(TestFunction))) TestFunction(vtable);
    fn->setDelegate(functionClass->prototypeObject());
    g_bodies[fn] = std::move(body);
    return p.kept->keep(fn);
  }

  // Members are built in this order and destroyed in reverse. The player's constructor takes
  // async, p.gc, log and model, so it must stay declared after them, and the heap comes before the
  // VM instance that lives in it.
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  std::unique_ptr<OlderScriptModel> model;
  ASyncManager async;
  player_test::CallLog log;
  player_test::FakePlayer* player;
  ExternalInterfaceClass* cls = nullptr;
};

TEST_F(ExternalInterfaceTest, WithoutAContainerNothingIsAvailable) {
  EXPECT_EQ(callStatic("available"), atom::kFalse);
  EXPECT_EQ(run([&] { return cls->get_objectID(); }), nullptr);
  // The static call raises 2067 when no container is attached, whereas the native _callOut further
  // down answers null without an error.
  EXPECT_EQ(thrown([&] { static_cast<void>(callStatic("call", {str("f"), num(1)})); }).id, 2067);
  EXPECT_EQ(thrown([&] { static_cast<void>(callStatic("addCallback", {str("f"), function(nullptr)->toAtom()})); }).id,
            2067);
  EXPECT_EQ(thrown([&] { static_cast<void>(p.toplevel->constructWithFormat<"">(cls)); }).id, 2012);
  // The natives' own checks.
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->_callOut(nullptr)); }).id, 2007);
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->_evalJS(nullptr)); }).id, 2007);
  // The null name is reported although the function is given. The function's empty body is
  // harmless, since registration does not call it.
  const vm_test::ThrownError nameless = thrown([&] { cls->_addCallback(nullptr, function(nullptr)); });
  EXPECT_EQ(nameless.id, 2007);
  EXPECT_EQ(nameless.message, "Error #2007: Parameter name must be non-null.");
  // An empty request and a well-formed one give the same null, because there is nobody to send
  // either to.
  EXPECT_EQ(run([&] { return cls->_callOut(p.core->newStringUTF8CString("")); }), nullptr);
  EXPECT_EQ(run([&] { return cls->_callOut(p.core->newStringUTF8CString("<invoke/>")); }), nullptr);
  // Content that may not script the host is told so.
  p.context.sandbox = ScriptSecurityContext::kRemote;
  player->m_allowScriptAccess = 2;
  // These two come last because the remote sandbox and the access setting stay in force for the
  // rest of the test.
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->_evalJS(p.core->newStringUTF8CString("1"))); }).id, 2060);
  EXPECT_EQ(thrown([&] { cls->_initJS(); }).id, 2060);
}

TEST_F(ExternalInterfaceTest, XMLEncoding) {
  zemplar::ScriptObject* plain = object();
  set(plain, "k", str("v"));
  // The rows pin the exact text. Already escaped input is escaped once more, so "&lt;" becomes
  // "&amp;lt;" and decodes back to the four characters given. A function becomes <null/> and does
  // not fail the encoding.
  struct Case {
    const char* name;
    Atom value;
    const char* expected;
  } const cases[] = {
      {"empty_array", array({})->toAtom(), "<array></array>"},
      {"array", array({num(1), atom::kTrue})->toAtom(),
       "<array><property id=\"0\"><number>1</number></property><property id=\"1\"><true/></property></array>"},
      {"empty_object", object()->toAtom(), "<object></object>"},
      {"object", plain->toAtom(), "<object><property id=\"k\"><string>v</string></property></object>"},
      {"markup", str("a<b"), "<string>a&lt;b</string>"},
      {"entity", str("&lt;"), "<string>&amp;lt;</string>"},
      {"quotes", str("\"'>"), "<string>&quot;&apos;&gt;</string>"},
      {"null", atom::kNullObject, "<null/>"},
      {"undefined", atom::kUndefined, "<undefined/>"},
      {"nan", num(std::nan("")), "<number>NaN</number>"},
      {"false", atom::kFalse, "<false/>"},
      {"function", function(nullptr)->toAtom(), "<null/>"},
  };
  for (const Case& c : cases) {
    // Stays null if the encoding throws, and text() then gives "<null>", so a failure is reported
    // with its error instead of crashing the loop.
    String* encoded = nullptr;
    const vm_test::ThrownError error = thrown([&] { encoded = cls->toXML(c.value); });
    EXPECT_FALSE(error.thrown) << c.name << ": " << error.id << " " << error.message;
    EXPECT_EQ(text(encoded), c.expected) << c.name;
  }
  // A value with a length that is no Array fails the coercion.
  zemplar::ScriptObject* lengthy = object();
  set(lengthy, "length", num(2));
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->toXML(lengthy->toAtom())); }).id, 1034);
  // A self-containing array stops at the nesting bound.
  ArrayObject* loop = array({});
  // push reads its elements through a pointer, so the atom needs a variable of its own.
  Atom self = loop->toAtom();
  loop->push(&self, 1);
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->toXML(loop->toAtom())); }).id, 1023);
  // A length of billions (a reply may set one) stops at the size bound.
  ArrayObject* sparse = array({});
  // One stored element at index 4000000000 makes the length 4000000001. An encoder that wrote out
  // the holes without a bound would not finish in reasonable time or memory.
  sparse->setUintProperty(4000000000u, atom::kNullObject);
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->toXML(sparse->toAtom())); }).id, 1000);
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->toJS(sparse->toAtom())); }).id, 1000);
  // Objects sharing one value under two names double the text at every
  // level: the size bound stops the host-script text long before 2^22
  // leaves.
  zemplar::ScriptObject* shared = object();
  // Each round wraps the same object twice, so 22 rounds make 22 new objects whose text would hold
  // 4,194,304 copies of the innermost one. The expected error is 1000 and not the 1023 of the
  // nesting bound: size stops it, not depth.
  for (int level = 0; level < 22; ++level) {
    zemplar::ScriptObject* parent = object();
    set(parent, "a", shared->toAtom());
    set(parent, "b", shared->toAtom());
    shared = parent;
  }
  EXPECT_EQ(thrown([&] { static_cast<void>(cls->toJS(shared->toAtom())); }).id, 1000);
}

// Texts script sized are measured before they grow the encoding: escapes
// make a text up to six times as long, and past what the heap could still
// take under its hard limit (textUnitLimit) the encoding stops with the
// catchable Error 1000 (as at kMaxEncodedUnits), never growing first or
// ending the process on a refused buffer. Within the bound they encode.
TEST_F(ExternalInterfaceTest, EncodingsPastTheHeapLimitAreTheOutOfMemoryError) {
  // 1.5 million units that each encode in six.
  const std::string quotes(1500000, '"');
  // A quote takes six units in XML, as &quot;, but two in host script, as a backslash and a quote.
  // The host-script case therefore needs a character of its own.
  const std::string angles(1500000, '<');
  struct Case {
    const char* name;
    std::function<String*(const std::string& text)> encode;
    // Refers to the strings above without a copy, so the table must not outlive them.
    const std::string& text;  // grows sixfold
  };
  const Case cases[] = {
      {"escapeXML", [&](const std::string& t) { return cls->escapeXML(p.core->newStringUTF8CString(t.c_str())); },
       quotes},
      {"a string in XML", [&](const std::string& t) { return cls->toXML(str(t.c_str())); }, quotes},
      {"a string in host script", [&](const std::string& t) { return cls->toJS(str(t.c_str())); }, angles},
  };
  // 32 MB above the pages the heap holds at each call (what an earlier call
  // left is collected first): texts up to 8 million units.
  auto underLimit = [&](const std::function<void()>& run) { test_support::underHardHeapLimitAbove(p.gc, 8192, run); };
  for (const Case& c : cases) {
    // 1.5 million units in six each would make 9 million, past the 8 million the limit leaves room
    // for.
    underLimit([&] { EXPECT_EQ(thrown([&] { static_cast<void>(c.encode(c.text)); }).id, 1000) << c.name; });
    // The same encoder under a fresh limit with 1 million units: 6 million fit, so the refusal
    // above comes from the size and not from the kind of text.
    underLimit([&] {
      String* within = nullptr;
      const vm_test::ThrownError error = thrown([&] { within = c.encode(c.text.substr(0, 1000000)); });
      EXPECT_FALSE(error.thrown) << c.name << ": " << error.id;
      // escapeXML gives 6,000,000 units, while the other two add tags or quotes around them, hence
      // "at least". A missing result counts as 0 and fails.
      EXPECT_GE(within != nullptr ? within->length() : 0, 6000000) << c.name;
    });
  }
}

TEST_F(ExternalInterfaceTest, XMLDecoding) {
  // The array lists id 1 before id 0, so its elements must be placed by their ids and not by their
  // order. It also holds an <item> where a <property> is usual, while the object holds a <skip>
  // that must be ignored.
  const Atom nested = xml(
      "<object><property id=\"a\"><array><property id=\"1\"><number>2.5</number></property>"
      "<item id=\"0\"><string>x&amp;y</string></item></array></property><skip id=\"b\"><true/></skip></object>");
  const Atom unknown = xml("<unknown/>");
  const Atom exception = xml("<exception>oops</exception>");
  // Decoded outside code frames, as the parsing above.
  const vm_test::ThrownError none = p.thrownBy([&] {
    const Atom decoded = cls->toAS(nested);
    const Atom a = p.toplevel->getPublicProperty(decoded, p.core->internConstantString("a"));
    // A failed ASSERT leaves just this lambda, which is enough to keep the pointer below from
    // being taken from something that is no object.
    ASSERT_TRUE(atom::isNonNull(a, zemplar::AtomKind::Object));
    auto* values = atom::pointer<ArrayObject>(a);
    EXPECT_EQ(values->getLength(), 2u);
    // The XML parser has already turned &amp; into a plain ampersand, so the decoder must not
    // unescape a second time.
    EXPECT_EQ(text(p.core->atomToString(values->getUintProperty(0))), "x&y");
    EXPECT_EQ(p.core->toNumber(values->getUintProperty(1)), 2.5);
    // The element named skip had the id "b" and a value, yet no such property was made.
    EXPECT_EQ(p.toplevel->getPublicProperty(decoded, p.core->internConstantString("b")), atom::kUndefined);
    EXPECT_EQ(cls->toAS(unknown), atom::kUndefined);
    EXPECT_EQ(cls->toAS(exception), atom::kUndefined);
  });
  EXPECT_FALSE(none.thrown) << none.id << " " << none.message;
  // The same <exception> element was undefined with the flag off a few lines above; with the flag
  // on its text becomes the message of a thrown Error.
  cls->m_slots.marshallExceptions = 1;
  const vm_test::ThrownError error = p.thrownBy([&] { static_cast<void>(cls->toAS(exception)); });
  EXPECT_EQ(error.className, "Error");
  EXPECT_EQ(error.message, "oops");
  // A reply nested deeper than the bound stops with Error 1023.
  std::string deep;
  // Each round opens an object and an array inside it, so 300 rounds nest 600 values around the
  // <null/>. The loop after it closes the same four tags in reverse.
  for (int i = 0; i < 300; ++i) deep += "<object><property id=\"a\"><array><property id=\"0\">";
  deep += "<null/>";
  for (int i = 0; i < 300; ++i) deep += "</property></array></property></object>";
  const Atom deepReply = xml(deep.c_str());
  EXPECT_EQ(p.thrownBy([&] { static_cast<void>(cls->toAS(deepReply)); }).id, 1023);
}

TEST_F(ExternalInterfaceTest, PropertyNamesKeepVariablesAndGettersOnly) {
  // The class object of Security: static getters and constants, methods,
  // and Class's prototype getter.
  std::vector<std::string> names;
  run([&] {
    ArrayObject* list = cls->_getPropNames(p.toplevel->playerClass(zemplar::SecurityClass::kPlayerClassId)->toAtom());
    for (std::uint32_t i = 0; i < list->getLength(); ++i)
      names.push_back(text(p.core->atomToString(list->getUintProperty(i))));
  });
  // Sorted before comparing, so the test does not depend on the order in which the native lists
  // the names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"disableDUD1Loading", "exactSettings", "prototype", "sandboxType"}));
  zemplar::ScriptObject* plain = object();
  set(plain, "n", num(1));
  set(plain, "f", function(nullptr)->toAtom());
  ArrayObject* dynamicNames = run([&] { return cls->_getPropNames(plain->toAtom()); });
  ASSERT_EQ(dynamicNames->getLength(), 1u);
  EXPECT_EQ(text(p.core->atomToString(dynamicNames->getUintProperty(0))), "n");
  // A number gives an empty list, not null, so callers may read its length without a check.
  EXPECT_EQ(run([&] { return cls->_getPropNames(num(5)); })->getLength(), 0u);
  // The host-script text leaves the function "f" out as well, where the XML form of a function
  // value is <null/>.
  EXPECT_EQ(text(run([&] { return cls->toJS(plain->toAtom()); })), "({\"n\":1})");
  // Functions among many values leave out only themselves.
  zemplar::ScriptObject* mixed = object();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "m" + std::to_string(i);
    // Indexes 1, 4 and so on up to 37 hold functions: 13 of the 40 values, which leaves 27 names
    // to expect.
    const Atom value = i % 3 == 1 ? function(nullptr)->toAtom() : num(i);
    if (i % 3 != 1) expected.push_back(name);
    // The names are built at run time, so they are interned from a new String and not through
    // set(), which takes its name as a constant string.
    p.toplevel->setPublicProperty(mixed->toAtom(), p.core->internString(p.core->newStringUTF8CString(name.c_str())),
                                  value);
  }
  std::vector<std::string> listed;
  run([&] {
    ArrayObject* list = cls->_getPropNames(mixed->toAtom());
    for (std::uint32_t i = 0; i < list->getLength(); ++i)
      listed.push_back(text(p.core->atomToString(list->getUintProperty(i))));
  });
  // Both lists are sorted as text, where "m10" comes before "m2"; sorting just one of them would
  // break the comparison.
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

// Host-script texts evaluated by nodejs must give back the values.
TEST_F(ExternalInterfaceTest, HostScriptLiteralsEvaluateBackToTheirValues) {
  // Holds what a literal has to escape: a backslash, both kinds of quote, line ends, a control
  // character, and U+2028 and U+2029, which older script engines treat as line ends inside a
  // string. The closing script tag and the comment opener matter when the text stands in a page.
  const char* tricky = "back\\slash \"dq\" 'sq'\nline\r\xe2\x80\xa8 \xe2\x80\xa9 </script><!-- \t\x01";
  zemplar::ScriptObject* keyed = object();
  set(keyed, "not an-identifier", str("x"));
  set(keyed, "\"quoted\"", num(2));
  set(keyed, "plain", array({str(tricky), atom::kNullObject, atom::kFalse})->toAtom());
  struct Case {
    Atom value;
    const char* expectedJSON;  // what JSON.parse gives the same value from
  } const cases[] = {
      {str(tricky), "\"back\\\\slash \\\"dq\\\" 'sq'\\nline\\r\\u2028 \\u2029 </script><!-- \\t\\u0001\""},
      {keyed->toAtom(),
       "{\"not an-identifier\":\"x\",\"\\\"quoted\\\"\":2,\"plain\":[\"back\\\\slash \\\"dq\\\" 'sq'\\nline\\r\\u2028 "
       "\\u2029 </script><!-- \\t\\u0001\",null,false]}"},
  };
  std::string script = "const assert = require('assert');\nlet document = {getElementById: (id) => id};\n"
                       "function __sprax__addCallback(element, name) { return [element, name]; }\n";
  for (const Case& c : cases) {
    const std::string js = text(run([&] { return cls->toJS(c.value); }));
    // No raw line separators, no markup that would end a page's script.
    EXPECT_EQ(js.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(js.find("</script>"), std::string::npos);
    // String.raw passes the backslashes on untouched, so eval and JSON.parse see the texts just as
    // they stand here. The values hold no backtick or "${", which would upset the template. The
    // parentheses make a leading brace an object literal and not a block.
    script += "assert.deepStrictEqual(eval(" + std::string("String.raw`") + "(" + js + ")" + "`), JSON.parse(String.raw`" +
              c.expectedJSON + "`));\n";
  }
  // Both names contain quotes, and the second would end its literal and call alert if it were
  // pasted in as it is. The script must evaluate to the two names unchanged.
  const std::string registration = text(run([&] {
    return cls->addCallbackScript(p.core->newStringUTF8CString("player\"1"),
                                  p.core->newStringUTF8CString("f\"); alert(\"x"));
  }));
  script += "assert.deepStrictEqual(eval(String.raw`" + registration + "`), ['player\"1', 'f\"); alert(\"x']);\n";
  const std::string path = ::testing::TempDir() + "external_interface_check.js";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before nodejs opens it.
  std::ofstream(path) << script;
  // A failed assert makes nodejs exit with a non-zero status, as does a nodejs that cannot be
  // started. Its error output joins the normal output so that the reason shows in the test log.
  const int status = std::system(("nodejs " + path + " 2>&1").c_str());
  EXPECT_EQ(status, 0) << script;
  std::remove(path.c_str());
}

TEST_F(ExternalInterfaceTest, CallsThroughAContainer) {
  TestContainer container;
  player->m_scriptHost.attachContainer(&container);
  EXPECT_EQ(callStatic("available"), atom::kTrue);
  container.reply = "<exception>oops</exception>";
  // With marshallExceptions off, the host's exception reaches the caller as undefined and without
  // an error.
  EXPECT_EQ(callStatic("call", {str("f"), str("a"), num(1)}), atom::kUndefined);
  ASSERT_EQ(container.requests.size(), 1u);
  EXPECT_EQ(container.requests[0],
            "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><number>1</number></arguments></invoke>");
  // The glue once, then the call's script.
  ASSERT_EQ(container.scripts.size(), 2u);
  // With marshallExceptions off, the catch arm answers "<undefined/>" and so drops what was
  // thrown.
  EXPECT_EQ(container.scripts[1], "try { __sprax__toXML(f(\"a\",1)) ; } catch (e) { \"<undefined/>\"; }");
  cls->m_slots.marshallExceptions = 1;
  const vm_test::ThrownError error = thrown([&] { static_cast<void>(callStatic("call", {str("f")})); });
  EXPECT_EQ(error.message, "oops");
  container.reply = std::nullopt;
  // No reply at all gives null, unlike the exception reply above, which gave undefined.
  EXPECT_EQ(callStatic("call", {str("g")}), atom::kNullObject);
  // The first call sent two scripts, the glue and its own; the second and third sent one each, so
  // the glue was not sent again.
  EXPECT_EQ(container.scripts.size(), 4u);

  // A registered function called in by the container, both answer forms.
  Atom received = atom::kUndefined;
  // Keeps its first argument for the test and returns its second, so one call checks both the
  // decoding of arguments and the encoding of the answer. Missing arguments read as undefined.
  zemplar::FunctionObject* echo = function([&](std::int32_t argc, Atom* argv) {
    received = argc >= 1 ? argv[1] : atom::kUndefined;
    return argc >= 2 ? argv[2] : atom::kUndefined;
  });
  callStatic("addCallback", {str("echo"), echo->toAtom()});
  // The callback is looked up by the name it was registered under, as a container would find it.
  ExternalCallback* callback = ExternalCallbackList(*player->getExternalInterfaceData()).find("echo");
  ASSERT_NE(callback, nullptr);
  const std::string answer = run([&] {
    return callback->call("<invoke name=\"echo\" returntype=\"xml\"><arguments><string>hi</string>"
                          "<array><property id=\"0\"><null/></property></array></arguments></invoke>");
  });
  EXPECT_EQ(answer, "<array><property id=\"0\"><null/></property></array>");
  EXPECT_EQ(text(p.core->atomToString(received)), "hi");
  // The returntype of the request chooses the form of the answer: here the string a"b comes back
  // as a host-script literal and not as XML.
  EXPECT_EQ(run([&] { return callback->call("<invoke name=\"echo\" returntype=\"javascript\"><arguments>"
                                            "<number>1</number><string>a\"b</string></arguments></invoke>"); }),
            "\"a\\\"b\"");
  // The arguments are the children of every <arguments> element: none
  // calls with no arguments, two give their children in order.
  EXPECT_EQ(run([&] { return callback->call("<invoke name=\"echo\" returntype=\"xml\"/>"); }), "<undefined/>");
  // "a" and "b" stand in separate <arguments> elements, so echo receives "a" first and returns
  // "b". The request names no returntype and is answered in XML.
  EXPECT_EQ(run([&] { return callback->call("<invoke name=\"echo\"><arguments><string>a</string></arguments>"
                                            "<arguments><string>b</string></arguments></invoke>"); }),
            "<string>b</string>");
  EXPECT_EQ(text(p.core->atomToString(received)), "a");
  // A function that throws an Error answers it as an exception while
  // marshallExceptions is set.
  zemplar::FunctionObject* failing = function([&](std::int32_t, Atom*) -> Atom {
    // The class itself fills the receiver's place in front, so construct() is told of one
    // argument, the message.
    Atom argv[2] = {p.toplevel->errorClass()->toAtom(), str("bad")};
    zemplar::throwAtom(p.core, p.toplevel->errorClass()->construct(1, argv));
  });
  // Registers a second function under a name already in use. The lookup below is made anew and
  // finds this function, not echo.
  callStatic("addCallback", {str("echo"), failing->toAtom()});
  EXPECT_EQ(run([&] { return ExternalCallbackList(*player->getExternalInterfaceData()).find("echo")->call(
                          "<invoke name=\"echo\"><arguments/></invoke>"); }),
            "<exception>Error: bad</exception>");
}

}  // namespace
