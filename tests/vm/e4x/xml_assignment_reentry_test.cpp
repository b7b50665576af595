// tests/vm/e4x/xml_assignment_reentry_test.cpp: E4X assignments while
// script re-enters them: a change notifier or the value's string conversion
// changes the tree or the list being assigned through, then a full
// collection runs, before the assignment goes on. Each assignment must read
// what it uses again after script ran: no freed or missing node is used and
// no XML object is made over nothing.
#include <functional>
#include <string>
#include <vector>

#include "tests/vm/e4x/xml_class_test_support.h"
#include "vm/e4x/xml_object_support.h"

namespace {

using namespace xml_test;

// What the notifier of the running case does with a notification's type.
std::function<void(const std::string&)> g_onNotification;

// A function standing in for a script notifier: it reads the value it is
// given, as a notifier that traces it would, then runs the case's action.
// It has no fields of its own: the Function class lays its slots out right
// after the base object.
class ScriptedNotifier : public FunctionObject {
 public:
  ScriptedNotifier(VTable* vtable, MethodEnv* env) : FunctionObject(vtable, env) {}
  Atom call(std::int32_t argc, Atom* argv) override {
    if (argc >= 4 && isXMLValue(argv[4])) static_cast<void>(core()->toXMLString(argv[4]));
    if (argc >= 2 && g_onNotification) g_onNotification(vm_test::text(core()->atomToString(argv[2])));
    return atom::kUndefined;
  }
};

Traits g_plainTraits{BuiltinType::None, nullptr};
VTable g_plainVTable{&g_plainTraits};

// A value whose string conversion runs body first (script's toString).
class ScriptedString : public ScriptObject {
 public:
  ScriptedString(String* text, std::function<void()> body)
      : ScriptObject(&g_plainVTable), m_text(text), m_body(std::move(body)) {}
  Atom defaultValueString() override {
    m_body();
    return m_text->toAtom();
  }
  Atom defaultValue() override { return defaultValueString(); }

 private:
  String* m_text;
  std::function<void()> m_body;
};

class XMLAssignmentReentryTest : public XMLClassTest {
 protected:
  ~XMLAssignmentReentryTest() override { g_onNotification = nullptr; }
  // A notifier that runs body (one body at a time: the last one made).
  ScriptedNotifier* notifier(std::function<void(const std::string&)> body) {
    Atom nothing[1] = {atom::kNullObject};
    auto* model = atom::pointer<FunctionObject>(f.toplevel->functionClass()->construct(0, nothing));
    VTable* vtable = model->vtable();
    g_onNotification = std::move(body);
    return f.kept.keep(new (allocClassObject(vtable, sizeof(ScriptedNotifier)))
                           ScriptedNotifier(vtable, model->getCallMethodEnv()));
  }
  ScriptedString* scriptedString(const char* text, std::function<void()> body) {
    return f.kept.keep(new (f.gc) ScriptedString(intern(text), std::move(body)));
  }
};

// What an assignment works on: the tree x, the list it assigns through
// (when it does) and the value it assigns.
struct Scene {
  XMLObject* x = nullptr;
  XMLListObject* l = nullptr;
  Atom value = 0;
};

// Each assignment form against each mutation of what it holds; the
// mutation runs once, from the notification named by the form (or from the
// value's toString), and is followed by a full collection.
TEST_F(XMLAssignmentReentryTest, AssignmentsReadAgainWhatScriptChanged) {
  Multiname all;
  Multiname allAttributes;
  allAttributes.setFlags(Multiname::kAttribute);
  const Multiname a = name("a");
  const Multiname b = name("b");
  struct Form {
    const char* name;
    const char* text;
    const char* trigger;  // the notification that runs the mutation; "toString": the value's conversion
    std::function<void(Scene&)> prepare;  // the list, when the form uses one
    std::function<void(Scene&)> assign;
    const char* control;  // x afterwards when the mutation only collects
  };
  const Form forms[] = {
      {"list[i] = value, an element item", "<r><a>1</a><a>2</a></r>", "toString",
       [&](Scene& s) { s.l = asList(s.x->getMultinameProperty(&a)); },
       [&](Scene& s) { s.l->setUintProperty(0, s.value); }, "<r><a>v</a><a>2</a></r>"},
      {"list[length] = value, a new item", "<r><a>1</a></r>", "toString",
       [&](Scene& s) { s.l = asList(s.x->getMultinameProperty(&a)); },
       [&](Scene& s) { s.l->setUintProperty(1, s.value); }, "<r><a>1</a><a>v</a></r>"},
      {"list[i] = value, an attribute item", "<r k=\"1\"><c/></r>", "toString",
       [&](Scene& s) { s.l = s.x->attributes(); }, [&](Scene& s) { s.l->setUintProperty(0, s.value); },
       "<r k=\"v\"><c/></r>"},
      {"list[i] = text, a text item", "<r>t<c/></r>", "textSet", [&](Scene& s) { s.l = s.x->children(); },
       [&](Scene& s) { s.l->setUintProperty(0, s.value); }, "<r>v<c/></r>"},
      {"x.@*[0] = text, no attribute yet", "<r><c/><d/></r>", "attributeAdded",
       [&](Scene& s) { s.l = s.x->attributes(); }, [&](Scene& s) { s.l->setUintProperty(0, s.value); },
       "<r *=\"v\"><c/><d/></r>"},
      {"x.name = text, later matches removed", "<r><b/><b/></r>", "nodeRemoved", nullptr,
       [&](Scene& s) { s.x->setMultinameProperty(&b, s.value); }, "<r><b>v</b></r>"},
      {"x.name = text, the match's children removed", "<r><b><i/><j/></b></r>", "nodeRemoved", nullptr,
       [&](Scene& s) { s.x->setMultinameProperty(&b, s.value); }, "<r><b>v</b></r>"},
      {"x.replace(name, text)", "<r><b/><c/><b/></r>", "nodeRemoved", nullptr,
       [&](Scene& s) { (void)s.x->replace(s.x->core()->internConstantString("b")->toAtom(), s.value); },
       "<r>v<c/></r>"},
      {"x.appendChild(text)", "<r><c/></r>", "textSet", nullptr, [&](Scene& s) { (void)s.x->appendChild(s.value); },
       "<r><c/>v</r>"},
      {"x.@* = text, later attributes deleted", "<r p=\"1\" q=\"2\"/>", "attributeRemoved", nullptr,
       [&](Scene& s) { s.x->putProperty(allAttributes, s.value); }, "<r p=\"v\"/>"},
      {"delete x.name", "<r><b/><c/><b/></r>", "nodeRemoved", nullptr,
       [&](Scene& s) { (void)s.x->deleteProperty(b); }, "<r><c/></r>"},
      {"delete list[i]", "<r><a/><b/></r>", "nodeRemoved", [&](Scene& s) { s.l = s.x->children(); },
       [&](Scene& s) { (void)s.l->delUintProperty(0); }, "<r><b/></r>"},
  };
  struct Mutation {
    const char* name;
    std::function<void(Scene&)> run;
  };
  const Mutation mutations[] = {
      {"collect only", [](Scene&) {}},
      {"empty the root", [&](Scene& s) { (void)s.x->deleteProperty(all); }},
      {"empty every element",
       [&](Scene& s) {
         XMLListObject* below = s.x->descendants(all);
         for (std::uint32_t i = 0; i < below->count(); ++i) {
           if (below->nodeAt(i)->isElement()) (void)below->getItem(i)->deleteProperty(all);
         }
         (void)s.x->deleteProperty(all);
         (void)s.x->deleteProperty(allAttributes);
       }},
      {"empty the list",
       [&](Scene& s) {
         while (s.l != nullptr && s.l->count() > 0) (void)s.l->delUintProperty(0);
       }},
      {"new children", [&](Scene& s) { (void)s.x->setChildren(list("<z/><z/><z/>")->toAtom()); }},
      {"drop the first list item",
       [&](Scene& s) {
         if (s.l != nullptr) (void)s.l->delUintProperty(0);
       }},
  };
  // Cases whose outcome shows what was read again: the tree x, or the list.
  struct Outcome {
    const char* form;
    const char* mutation;
    bool ofList;
    const char* expected;
  };
  const Outcome outcomes[] = {
      // The deletion takes out the item it removed from the tree, not the
      // one a notifier moved to its place.
      {"delete list[i]", "drop the first list item", true, "<b/>"},
      {"delete list[i]", "empty the root", false, "<r/>"},
      // The first match left: the assignment ends.
      {"x.name = text, later matches removed", "empty the root", false, "<r/>"},
      {"x.replace(name, text)", "empty the root", false, "<r/>"},
      // The text the assignment made left with the children.
      {"list[i] = text, a text item", "empty the root", false, "<r/>"},
      {"x.appendChild(text)", "empty the root", false, "<r/>"},
      // The value is converted before the item is chosen.
      {"list[i] = value, an element item", "drop the first list item", false, "<r><a>v</a></r>"},
      {"list[length] = value, a new item", "empty the list", false, "<r><a>v</a></r>"},
  };
  for (const Form& form : forms) {
    for (const Mutation& mutation : mutations) {
      SCOPED_TRACE(std::string(form.name) + " / " + mutation.name);
      Scene scene;
      scene.x = f.kept.keep(xml(form.text));
      if (form.prepare) form.prepare(scene);
      if (scene.l != nullptr) f.kept.keep(scene.l);
      bool ran = false;
      auto mutate = [&] {
        if (ran) return;
        ran = true;
        mutation.run(scene);
        f.gc->collect();
      };
      const bool byConversion = std::string(form.trigger) == "toString";
      scene.value = byConversion ? scriptedString("v", mutate)->toAtom() : s("v");
      if (!byConversion) {
        const std::string trigger = form.trigger;
        (void)callAS3(scene.x->toAtom(), "setNotification",
                      {notifier([&, trigger](const std::string& type) {
                         if (type == trigger) mutate();
                       })->toAtom()});
      }
      form.assign(scene);
      EXPECT_TRUE(ran) << "the mutation must run inside the assignment";
      f.gc->collect();
      // Whatever the mutation did, the tree and the list hold nodes that
      // print.
      const std::string tree = markup(scene.x);
      if (std::string(mutation.name) == "collect only") EXPECT_EQ(tree, form.control);
      std::string items;
      if (scene.l != nullptr) {
        for (std::uint32_t i = 0; i < scene.l->count(); ++i) EXPECT_NE(scene.l->nodeAt(i), nullptr) << i;
        items = markup(scene.l);
      }
      for (const Outcome& outcome : outcomes) {
        if (std::string(outcome.form) != form.name || std::string(outcome.mutation) != mutation.name) continue;
        EXPECT_EQ(outcome.ofList ? items : tree, outcome.expected);
      }
    }
  }
}

// An item made for a wildcard attribute target (x.@*[0] = v) has no name
// until the assignment completes; a notifier that throws at the attribute's
// creation leaves it in the list. Deleting it deletes nothing by name: the
// wildcard there is an attribute wildcard, never the element one that took
// every child.
TEST_F(XMLAssignmentReentryTest, AWildcardAttributeItemLeftByAThrowingNotifierDeletesNoChildren) {
  XMLObject* x = f.kept.keep(xml("<x><c/><d/></x>"));
  int added = 0;
  (void)callAS3(x->toAtom(), "setNotification", {notifier([&](const std::string& type) {
                                                   if (type == "attributeAdded" && ++added == 2) top()->throwError(1001);
                                                 })->toAtom()});
  XMLListObject* attributes = f.kept.keep(x->attributes());
  EXPECT_EQ(thrown([&] { attributes->setUintProperty(0, s("v")); }).id, 1001);
  ASSERT_EQ(attributes->count(), 1u);
  EXPECT_EQ(attributes->nodeAt(0)->getLocalName(), nullptr);
  EXPECT_TRUE(attributes->delUintProperty(0));
  EXPECT_EQ(attributes->count(), 0u);
  EXPECT_EQ(markup(x), "<x *=\"v\"><c/><d/></x>");
}

}  // namespace
