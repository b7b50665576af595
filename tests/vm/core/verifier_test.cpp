// Tests of the verifier: the opcode rules (effects, pushed types and the
// VerifyError of each misuse), merging at joins, exception edges, the
// verbose retry, the frame-state map and the first-call path.
#include "vm/core/verifier.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/vm/core/verifier_test_support.h"
#include "vm/core/code_writer.h"
#include "vm/core/frame_state.h"
#include "vm/core/runtime_entries.h"

namespace {

using namespace zemplar;
using vm_test::BodyAsm;
using vm_test::BodySpec;

// What one run of the verifier left behind: the error thrown, if one was, the work spent and the
// recording writer's logs. It holds its own copies, so a test can read it after the writer and the
// verifier are gone.
struct Outcome {
  vm_test::ThrownError error;
  std::int64_t work = 0;  // counted against the verifier's budget
  std::vector<std::string> events;
  std::vector<vm_test::RecordingWriter::After> after;
  // Searches from the last record backwards, so a body that runs the same opcode twice answers for
  // the later one: in a handler case that is the handler's getlocal1 and not the one in the
  // guarded range. An opcode that was not recorded gives a text no type is called by, so the
  // comparison fails with a readable message.
  std::string top(std::uint8_t opcode) const {
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
      if (it->opcode == opcode) return it->top;
    }
    return "(not verified)";
  }
};

// Tests build specs, run them through verifyAll with a recording writer, then may hand the
// outcomes to expectSameVerdictsWithThePlainWriter for a second run. Both use the position in the
// list as the method index, so specs and outcomes must keep the same order.
class VerifierFixture : public ::testing::Test, public vm_test::ToplevelFixture {
 public:
  // Verifies each spec as the initialiser of a script of its own.
  std::vector<Outcome> verifyAll(const std::vector<BodySpec>& specs, vm_test::VerifierBlock& block) {
    // The block must hold no bodies yet, because spec i is looked up below as block.method(i) and
    // an earlier body would shift that index. Everything is added before the one load.
    for (const BodySpec& s : specs) block.add(s);
    static_cast<void>(block.load(*this));
    std::vector<Outcome> out;
    for (std::uint32_t i = 0; i < specs.size(); ++i) {
      vm_test::RecordingWriter writer(core);
      Outcome o;
      // thrownBy turns a thrown error into a value, so one refused body does not stop the bodies
      // after it.
      o.error = vm_test::thrownBy(core, [&] {
        Verifier v(block.method(i), toplevel, nullptr);
        // The count is read in a destructor so that it is taken both when verify returns and when
        // it throws. The object is declared after v and is therefore destroyed before it, while
        // the verifier can still be asked.
        struct ReadWork {
          Verifier& v;
          std::int64_t& work;
          ~ReadWork() { work = v.workSpent(); }
        } read{v, o.work};
        v.verify(&writer);
      });
      o.events = std::move(writer.events);
      o.after = std::move(writer.after);
      out.push_back(std::move(o));
    }
    return out;
  }
  // The plain writer observes nothing, so the verifier skips its
  // per-instruction reports: the verdicts (from a block of their own) must
  // be those the recording writer saw.
  void expectSameVerdictsWithThePlainWriter(const std::vector<BodySpec>& specs, const std::vector<Outcome>& recorded) {
    // The outcomes passed in must come from the same specs in the same order, since entry i is
    // compared with body i here. The bodies are loaded afresh, so this run does not touch methods
    // the first one already verified.
    vm_test::VerifierBlock block;
    for (const BodySpec& s : specs) block.add(s);
    static_cast<void>(block.load(*this));
    for (std::uint32_t i = 0; i < specs.size(); ++i) {
      std::int64_t work = 0;
      const vm_test::ThrownError e = vm_test::thrownBy(core, [&] {
        Verifier v(block.method(i), toplevel, nullptr);
        CodeWriter plain;
        struct ReadWork {
          Verifier& v;
          std::int64_t& work;
          ~ReadWork() { work = v.workSpent(); }
        } read{v, work};
        v.verify(&plain);
      });
      EXPECT_EQ(e.thrown, recorded[i].error.thrown) << "body " << i;
      EXPECT_EQ(e.id, recorded[i].error.id) << "body " << i;
      // The budget must be charged alike with both writers. Otherwise a body near the limit could
      // pass with one writer and be refused with the other.
      EXPECT_EQ(work, recorded[i].work) << "body " << i;
    }
  }
  Outcome verifyOne(const BodySpec& spec) {
    vm_test::VerifierBlock block;
    // The outcome is copied out of the temporary list before the list and the block go away.
    return verifyAll({spec}, block)[0];
  }
};

// error 0: the body verifies; else the VerifyError it raises.
void expectVerdict(const Outcome& o, std::int32_t error, const char* name) {
  // With error 0 a failure prints the message of the unexpected error. With any other value a body
  // that verifies fails the checks below, as its outcome carries no VerifyError.
  if (error == 0) {
    EXPECT_FALSE(o.error.thrown) << name << ": " << o.error.message;
    return;
  }
  EXPECT_EQ(o.error.className, "VerifyError") << name;
  EXPECT_EQ(o.error.id, error) << name << ": " << o.error.message;
}

// Leaves the limits at the defaults of BodySpec, and cases lean on them: OpcodeRules needs
// register 3 to exist and register 6 not to. Cases about a limit set it on the returned spec.
BodySpec body(vm_test::BodyFn code, std::vector<std::string> params = {}) {
  BodySpec s;
  s.code = std::move(code);
  s.params = std::move(params);
  return s;
}

// Calls of charAt on a String need this namespace to bind, while length is named without it in the
// same test.
const abc::Ns kAs3{abc::NsKind::Namespace, "http://zemplar.invalid/AS3/2024"};

// A jump over `skip` bytes, then the rest.
void jumpBy(BodyAsm& a, std::int32_t offset) { a.op(op::kJump).s24(offset); }

// A table of small bodies, each a script initialiser of its own in one shared block. A case states
// its verdict and, if it verifies, may also name an instruction and the type that must be on top
// of the stack after it.
TEST_F(VerifierFixture, OpcodeRules) {
  struct Case {
    const char* name;
    BodySpec spec;
    std::int32_t error;        // 0: verifies
    // Zero means that no result is checked, so the result of opcode 0 itself can't be asked for.
    std::uint8_t checked = 0;  // the instruction whose result is checked
    const char* top = "";      // its top entry afterwards
  };
  const auto rv = [](BodyAsm& a) { a.op(op::kReturnVoid); };
  // Branch offsets count from the end of the four-byte branch: in jump_into_an_instruction the
  // jump fills 0 to 3, so offset 1 leads to 5, the operand of the pushbyte at 4. A lookupswitch
  // counts from its own opcode: in lookupswitch_ok it stands at 2 and is 8 bytes long, so offset 8
  // leads to the returnvoid at 10. In type names a final "!" marks a value known not to be null.
  std::vector<Case> cases = {
      {"returnvoid_alone", body(rv), 0},
      {"op_0x01_no_effect", body([](BodyAsm& a) { a.op(0x01).op(op::kReturnVoid); }), 0},
      {"unassigned_0x22", body([](BodyAsm& a) { a.op(0x22).op(op::kReturnVoid); }), 1011},
      {"callinterface_unassigned", body([](BodyAsm& a) { a.op(0x4D).u30(1).u30(0).op(op::kReturnVoid); }), 1011},
      {"empty_body_falls_off",
       [] {
         BodySpec s = body([](BodyAsm&) {});
         s.flags = abc::kNeedActivation;  // the reader takes an empty body only then
         return s;
       }(),
       1020},
      {"falls_off_after_add",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kPushByte).byte(2).op(op::kAdd); }), 1020},
      {"truncated_operand", body([](BodyAsm& a) { a.op(op::kReturnVoid).op(op::kPushInt).byte(0x81); }), 1012},
      {"stack_underflow", body([](BodyAsm& a) { a.op(op::kLessThan).op(op::kReturnVoid); }), 1024},
      {"stack_overflow",
       [] {
         // The first pushtrue fills the single place and the second finds none, so the limit
         // itself is allowed and one more is refused.
         BodySpec s = body([](BodyAsm& a) { a.op(op::kPushTrue).op(op::kPushTrue).op(op::kReturnVoid); });
         s.maxStack = 1;
         return s;
       }(),
       1023},
      {"local_out_of_range", body([](BodyAsm& a) { a.op(op::kGetLocal).u30(6).op(op::kReturnVoid); }), 1025},
      {"setlocal3_in_range", body([](BodyAsm& a) { a.op(op::kPushTrue).op(op::kSetLocal3).op(op::kReturnVoid); }), 0},
      {"kill_out_of_range", body([](BodyAsm& a) { a.op(op::kKill).u30(99).op(op::kReturnVoid); }), 1025},
      {"scope_index_out_of_range",
       body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kPushScope).op(op::kGetScopeObject).byte(1).op(op::kReturnVoid); }),
       1019},
      {"popscope_empty", body([](BodyAsm& a) { a.op(op::kPopScope).op(op::kReturnVoid); }), 1018},
      {"pushscope_past_capacity",
       [] {
         // With room for no scope even the first pushscope is refused. The getlocal0 before it
         // keeps the operand stack from being the cause.
         BodySpec s = body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kPushScope).op(op::kReturnVoid); });
         s.maxScope = 0;
         return s;
       }(),
       1017},
      {"pushstring_index_0", body([](BodyAsm& a) { a.op(op::kPushString).u30(0).op(op::kPop).op(op::kReturnVoid); }), 1032},
      {"pushint_past_pool", body([](BodyAsm& a) { a.op(op::kPushInt).u30(500).op(op::kPop).op(op::kReturnVoid); }), 1032},
      {"getproperty_bad_multiname",
       body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kGetProperty).u30(9999).op(op::kPop).op(op::kReturnVoid); }),
       1032},
      {"u30_operand_too_large",
       body([](BodyAsm& a) { a.op(op::kGetLocal).byte(0xFF).byte(0xFF).byte(0xFF).byte(0xFF).byte(0x0F).op(op::kReturnVoid); }),
       1107},
      {"pushstring_type", body([](BodyAsm& a) { a.op(op::kPushString).str("s").op(op::kReturnVoid); }), 0,
       op::kPushString, "String!"},
      {"pushnull_type", body([](BodyAsm& a) { a.op(op::kPushNull).op(op::kReturnVoid); }), 0, op::kPushNull, "null"},
      {"add_int_int_is_number",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kPushByte).byte(2).op(op::kAdd).op(op::kReturnVoid); }), 0,
       op::kAdd, "Number"},
      {"add_int_string_is_string",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kPushString).str("s").op(op::kAdd).op(op::kReturnVoid); }),
       0, op::kAdd, "String!"},
      {"add_int_untyped_is_object",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kGetLocal1).op(op::kAdd).op(op::kReturnVoid); }, {""}), 0,
       op::kAdd, "Object!"},
      {"urshift_is_uint",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kPushByte).byte(2).op(0xA7).op(op::kReturnVoid); }), 0,
       0xA7, "uint"},
      {"lessthan_is_boolean",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kPushNaN).op(op::kLessThan).op(op::kReturnVoid); }), 0,
       op::kLessThan, "Boolean"},
      {"typeof_is_string", body([](BodyAsm& a) { a.op(op::kPushNull).op(op::kTypeOf).op(op::kReturnVoid); }), 0,
       op::kTypeOf, "String!"},
      {"coerce_keeps_not_null",
       body([](BodyAsm& a) { a.op(op::kPushString).str("s").op(op::kCoerce).name("Object").op(op::kReturnVoid); }), 0,
       op::kCoerce, "Object!"},
      {"coerce_unknown_type",
       body([](BodyAsm& a) { a.op(op::kPushNull).op(op::kCoerce).name("NoSuchType").op(op::kReturnVoid); }), 1014},
      {"newarray_is_array",
       body([](BodyAsm& a) { a.op(op::kPushTrue).op(op::kNewArray).u30(1).op(op::kReturnVoid); }), 0, op::kNewArray,
       "Array!"},
      {"newobject_name_not_string",
       body([](BodyAsm& a) { a.op(op::kPushTrue).op(op::kPushTrue).op(op::kNewObject).u30(1).op(op::kReturnVoid); }), 1058},
      {"lookupswitch_index_not_int",
       body([](BodyAsm& a) { a.op(op::kPushNull).op(op::kLookupSwitch).s24(5).u30(0).s24(5).op(op::kReturnVoid); }), 1058},
      {"lookupswitch_table_past_end",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(0).op(op::kLookupSwitch).s24(0).u30(5).s24(0); }), 1012},
      {"lookupswitch_ok",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(0).op(op::kLookupSwitch).s24(8).u30(0).s24(8).op(op::kReturnVoid); }),
       0},
      {"hasnext2_same_register",
       body([](BodyAsm& a) { a.op(op::kHasNext2).u30(1).u30(1).op(op::kReturnVoid); }, {"", "int"}), 1124},
      {"hasnext2_index_number",
       body([](BodyAsm& a) { a.op(op::kHasNext2).u30(1).u30(2).op(op::kReturnVoid); }, {"", "Number"}), 1058},
      {"hasnext2_ok", body([](BodyAsm& a) { a.op(op::kHasNext2).u30(1).u30(2).op(op::kReturnVoid); }, {"", "int"}), 0,
       op::kHasNext2, "Boolean"},
      {"newactivation_without_flag", body([](BodyAsm& a) { a.op(op::kNewActivation).op(op::kReturnVoid); }), 1113},
      {"dxns_without_flag", body([](BodyAsm& a) { a.op(op::kDxns).str("u").op(op::kReturnVoid); }), 1015},
      {"callmethod_id_0",
       body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kCallMethod).u30(0).u30(0).op(op::kReturnVoid); }), 1072},
      {"callmethod_typed", body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kCallMethod).u30(1).u30(0).op(op::kReturnVoid); }),
       1051},
      {"callmethod_untyped",
       body([](BodyAsm& a) { a.op(op::kGetLocal1).op(op::kCallMethod).u30(1).u30(0).op(op::kReturnVoid); }, {""}), 1107},
      {"getouterscope_without_outer",
       body([](BodyAsm& a) { a.op(op::kGetOuterScope).u30(0).op(op::kReturnVoid); }), 1019},
      {"findproperty_without_scope",
       body([](BodyAsm& a) { a.op(op::kFindProperty).name("x").op(op::kReturnVoid); }), 1013},
      {"getslot_untyped",
       body([](BodyAsm& a) { a.op(op::kGetLocal1).op(op::kGetSlot).u30(1).op(op::kReturnVoid); }, {""}), 1051},
      {"getslot_past_slots",
       body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kGetSlot).u30(50).op(op::kReturnVoid); }), 1026},
      {"newcatch_without_handlers", body([](BodyAsm& a) { a.op(op::kNewCatch).u30(0).op(op::kReturnVoid); }), 1032},
      {"newfunction_past_methods",
       body([](BodyAsm& a) { a.op(op::kNewFunction).u30(999).op(op::kReturnVoid); }), 1027},
      {"newclass_past_classes",
       body([](BodyAsm& a) { a.op(op::kPushNull).op(op::kNewClass).u30(7).op(op::kReturnVoid); }), 1060},
      {"abs_jump_inside_block",
       body([](BodyAsm& a) { a.op(op::kAbsJump).u30(1).u30(1).op(op::kReturnVoid); }), 1011},
      {"returnvalue_coerces",
       [] {
         // The int does not match the declared String, yet the body verifies, because returnvalue
         // converts to the return type and does not demand it.
         BodySpec s = body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kReturnValue); });
         s.returnType = "String";
         return s;
       }(),
       0},
      {"li8_sxi8_pair",
       body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kLi8).op(op::kSxi8).op(op::kReturnVoid); }), 0,
       op::kSxi8, "int"},
      {"pushwith_popscope",
       body([](BodyAsm& a) { a.op(op::kGetLocal0).op(op::kPushWith).op(op::kPopScope).op(op::kReturnVoid); }), 0},
      // Branches.
      {"jump_into_an_instruction",
       body([](BodyAsm& a) { a.op(op::kJump).s24(1).op(op::kPushByte).byte(7).op(op::kPop).op(op::kReturnVoid); }), 1021},
      {"jump_past_the_end", body([](BodyAsm& a) { a.op(op::kJump).s24(40).op(op::kReturnVoid); }), 1021},
      {"backward_jump_to_non_label",
       body([](BodyAsm& a) { a.op(op::kNop).op(op::kJump).s24(-5).op(op::kReturnVoid); }), 1021},
      {"depth_differs_at_join",
       body([](BodyAsm& a) {
         // iftrue to L with one entry; the fall-through pushes a second.
         a.op(op::kPushTrue).op(op::kPushTrue).op(op::kIfTrue).s24(2).op(op::kPushTrue).op(op::kNop);
         // The pushes are at 0 and 1 and the iftrue at 2 to 5, so offset 2 leads to 8, this pop.
         // The branch arrives with one entry and the fall-through with two.
         a.op(op::kPop).op(op::kReturnVoid);
       }),
       1030},
      {"scope_depth_differs_at_join",
       body([](BodyAsm& a) {
         // The iftrue at 1 to 4 leads to 7, the returnvoid. The branch gets there with no scope
         // and the fall-through with the one pushed at 6, while the operand stack is empty on both
         // paths, so only the scope depth differs.
         a.op(op::kPushTrue).op(op::kIfTrue).s24(2).op(op::kGetLocal0).op(op::kPushScope).op(op::kReturnVoid);
       }),
       1031},
  };
  // The specs are copied out in table order, which is what lets outcome i be read against case i
  // below.
  std::vector<BodySpec> specs;
  for (const Case& c : cases) specs.push_back(c.spec);
  vm_test::VerifierBlock block;
  const std::vector<Outcome> outcomes = verifyAll(specs, block);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    expectVerdict(o, c.error, c.name);
    if (c.checked != 0) EXPECT_EQ(o.top(c.checked), c.top) << c.name;
  }
  expectSameVerdictsWithThePlainWriter(specs, outcomes);
}

// Fills in the code offsets alone. The handler then catches under the default type and variable
// name of ExceptionInfo, and a case that needs others sets them afterwards.
abc::ExceptionInfo handler(std::uint32_t from, std::uint32_t to, std::uint32_t target) {
  abc::ExceptionInfo e;
  e.from = from;
  e.to = to;
  e.target = target;
  return e;
}

// Each case brings two states of register 1, or of the whole frame, together at one place, or
// describes an exception range or target. An accepted merge is observed through the type that the
// last getlocal1 pushes.
TEST_F(VerifierFixture, JoinsAndExceptionEdges) {
  struct Case {
    const char* name;
    BodySpec spec;
    std::int32_t error;
    // Null means that the type is not checked, as in the cases that end in an error.
    const char* local1 = nullptr;  // the type getlocal1 pushes last
  };
  // pushtrue; iffalse L; <other path>; L: getlocal1; pop; returnvoid.
  const auto join = [](std::vector<std::string> params, std::function<void(BodyAsm&)> other) {
    return body(
        [other](BodyAsm& a) {
          // The path is assembled twice, first into a scratch assembler just to count its bytes.
          // setNull takes 3 (pushnull, setlocal and its index), so the iffalse at 1 to 4 gets
          // offset 3 and leads to 8, the getlocal1. The offset holds only if the path has the same
          // length both times, so a path must not depend on what was emitted before it.
          BodyAsm probe(nullptr);
          other(probe);
          a.op(op::kPushTrue).op(op::kIfFalse).s24(std::int32_t(probe.code.size()));
          other(a);
          a.op(op::kGetLocal1).op(op::kPop).op(op::kReturnVoid);
        },
        std::move(params));
  };
  // Ends with register 1 changed and the stack empty. Both paths must reach the join at equal
  // depth, or a depth error would hide the type merge being tested.
  const auto setNull = [](BodyAsm& a) { a.op(op::kPushNull).op(op::kSetLocal).u30(1); };
  const auto setTyped = [](const char* type) {
    return [type](BodyAsm& a) { a.op(op::kPushNull).op(op::kCoerce).name(type).op(op::kSetLocal).u30(1); };
  };
  // Null merges into String because a reference can hold it, but not into int. RangeError and
  // TypeError meet at Error, whereas String and Array are refused. In the loop the label is at 0
  // and the jump at 3 to 6, so offset -7 leads back to 0 with a Number in the register that
  // entered as int.
  std::vector<Case> cases = {
      {"string_and_null_is_string", join({"String"}, setNull), 0, "String"},
      {"int_and_null_refused", join({"int"}, setNull), 1068},
      {"two_subclasses_meet_at_their_base", join({"RangeError"}, setTyped("TypeError")), 0, "Error"},
      {"string_and_array_refused", join({"String"}, setTyped("Array")), 1068},
      {"loop_widening_int_to_number",
       body([](BodyAsm& a) { a.op(op::kLabel).op(op::kPushNaN).op(op::kSetLocal1).op(op::kJump).s24(-7).op(op::kReturnVoid); },
            {"int"}),
       1068},
      {"label_drops_not_null",
       body([](BodyAsm& a) {
         // pushstring yields "String!", but after the label the register reads as "String". The
         // label stands between the store and the read for that reason.
         a.op(op::kPushString).str("s").op(op::kSetLocal1).op(op::kLabel).op(op::kGetLocal1).op(op::kPop);
         a.op(op::kReturnVoid);
       }),
       0, "String"},
      {"killed_register_untyped_at_handler",
       [&] {
         // The handler must count with a throw after the kill as well as before it, so at 5 the
         // register is no longer known to be a String and reads as "*". The first pop in the
         // handler removes the caught value.
         BodySpec s = body(
             [](BodyAsm& a) {
               a.op(op::kGetLocal1).op(op::kPop).op(op::kKill).u30(1).op(op::kReturnVoid);  // 0..4
               a.op(op::kPop).op(op::kGetLocal1).op(op::kPop).op(op::kReturnVoid);           // 5: handler
             },
             {"String"});
         s.exceptions = {handler(0, 4, 5)};
         return s;
       }(),
       0, "*"},
      {"handler_write_to_killed_register_reaches_the_join",
       [&] {
         // The handler finds register 1 killed, makes it a Number and joins
         // the block that the branch at 1 first reached with a String there.
         BodySpec s = body(
             [](BodyAsm& a) {
               // The iffalse at 1 to 4 leads to 15, so the block there is first entered with a
               // String in register 1.
               a.op(op::kPushTrue).op(op::kIfFalse).s24(10).op(op::kKill).u30(1).op(op::kReturnVoid);  // 0..7
               // inclocal makes the register a Number, and the jump at 11 to 14 with offset 0 also
               // ends at 15. The handler's write has to take part in that merge although the kill
               // had dropped the register's type.
               a.op(op::kPop).op(op::kIncLocal).u30(1).op(op::kJump).s24(0);                           // 8: handler
               // This is the join, at 15. The call binds charAt on a String, so a merge that
               // overlooked the handler's Number would let the body through.
               a.op(op::kGetLocal1).op(op::kPushByte).byte(0).op(op::kCallProperty).mn(abc::qname(kAs3, "charAt")).u30(1);
               a.op(op::kPop).op(op::kReturnVoid);
             },
             {"String"});
         s.exceptions = {handler(0, 7, 8)};
         return s;
       }(),
       1068},
      {"range_cuts_an_instruction",
       [&] {
         // The range starts at 1, which is the operand of the pushbyte at 0. The target, 4, is the
         // start of an instruction, so the range alone is at fault.
         BodySpec s = body([](BodyAsm& a) {
           a.op(op::kPushByte).byte(1).op(op::kPop).op(op::kReturnVoid);
           a.op(op::kReturnVoid);
         });
         s.exceptions = {handler(1, 3, 4)};
         return s;
       }(),
       1054},
      {"handler_target_inside_an_instruction",
       [&] {
         // Here the range is sound and the target is the pushbyte's operand. A target within the
         // code but inside an instruction gives the error of a bad branch, and one past the end,
         // as in the next case, gives that of a bad range.
         BodySpec s = body([](BodyAsm& a) { a.op(op::kPushByte).byte(1).op(op::kPop).op(op::kReturnVoid); });
         s.exceptions = {handler(0, 0, 1)};
         return s;
       }(),
       1021},
      {"handler_target_past_the_code",
       [&] {
         BodySpec s = body([](BodyAsm& a) { a.op(op::kReturnVoid); });
         s.exceptions = {handler(0, 0, 9)};
         return s;
       }(),
       1054},
      {"catch_variable_named_at_run_time",  // found by fuzz_abc
       [&] {
         // The variable gets a name whose namespace comes from the operand stack at run time. An
         // entry of the exception table has no stack to take it from, so the name must be refused.
         BodySpec s = body([](BodyAsm& a) { a.op(op::kNop).op(op::kReturnVoid).op(op::kPop).op(op::kReturnVoid); });
         abc::ExceptionInfo e = handler(0, 1, 2);
         abc::Multiname runtimeNamespace;
         runtimeNamespace.kind = abc::MnKind::RTQName;
         runtimeNamespace.name = "e";
         e.varName = runtimeNamespace;
         s.exceptions = {e};
         return s;
       }(),
       1033},
      {"handler_without_room_for_the_catch_value",
       [&] {
         // Neither instruction in the range pushes a value, so the body fits a stack of size 0. It
         // is the caught value, pushed on entry to the handler, that has no room.
         BodySpec s = body([](BodyAsm& a) { a.op(op::kNop).op(op::kReturnVoid).op(op::kReturnVoid); });
         s.maxStack = 0;
         s.exceptions = {handler(0, 1, 2)};
         return s;
       }(),
       1023},
  };
  std::vector<BodySpec> specs;
  for (const Case& c : cases) specs.push_back(c.spec);
  vm_test::VerifierBlock block;
  const std::vector<Outcome> outcomes = verifyAll(specs, block);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    expectVerdict(o, c.error, c.name);
    if (c.local1 != nullptr) EXPECT_EQ(o.top(op::kGetLocal1), c.local1) << c.name;
  }
  // Run on the merges too, because joins and handlers must come out the same when the
  // per-instruction reports are skipped.
  expectSameVerdictsWithThePlainWriter(specs, outcomes);
}

TEST_F(VerifierFixture, WriterSeesEarlyBoundFormsAndCoercions) {
  // A String receiver: length is a getter; charAt a method (dispatched by
  // id, its argument coerced); an unknown name is late-bound.
  const Outcome o = verifyOne(body(
      [](BodyAsm& a) {
        // The recording writer logs one event for each form it is given, and the checks below look
        // for how an event starts. Each result is popped, so the three accesses don't depend on
        // each other.
        a.op(op::kGetLocal1).op(op::kGetProperty).name("length").op(op::kPop);
        a.op(op::kGetLocal1).op(op::kPushTrue).op(op::kCallProperty).mn(abc::qname(kAs3, "charAt")).u30(1);
        a.op(op::kPop);
        a.op(op::kGetLocal1).op(op::kPushByte).byte(1).op(op::kCallPropVoid).name("nosuchmember").u30(1);
        a.op(op::kReturnVoid);
      },
      {"String"}));
  ASSERT_FALSE(o.error.thrown) << o.error.message;
  // True if some event begins with the prefix. The space in "coerce " keeps longer opcode names
  // that start the same way from matching.
  const auto has = [&](const std::string& prefix) {
    for (const std::string& e : o.events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("getproperty")) << "length is read through its getter";
  EXPECT_EQ(o.top(op::kGetProperty), "int");
  EXPECT_TRUE(has("callmethod")) << "charAt is called by dispatch id";
  EXPECT_TRUE(has("coerce ")) << "the Boolean argument is coerced to the Number parameter";
  EXPECT_TRUE(has("callpropvoid")) << "an unknown name stays late-bound";
}

TEST_F(VerifierFixture, FailureRetriesWithTheTraceOnce) {
  // The console is local to the test while core keeps a pointer to it, so the pointer is cleared
  // below before any ASSERT can leave the function.
  vm_test::ConsoleCapture console;
  core->setConsoleStream(&console);
  // The pushbyte fills 0 and 1, and the add at 2 finds one entry where it needs two. The trace is
  // off for the first run, so text in the console must come from the retry.
  const Outcome quiet = verifyOne(body([](BodyAsm& a) { a.op(op::kPushByte).byte(3).op(op::kAdd).op(op::kReturnVoid); }));
  EXPECT_EQ(quiet.error.id, 1024);
  EXPECT_NE(console.text.find("verify "), std::string::npos) << "the retry traces the method";
  EXPECT_NE(console.text.find("  0:pushbyte 3"), std::string::npos) << console.text;
  EXPECT_NE(console.text.find("  2:add"), std::string::npos) << console.text;

  // With the trace on from the start there is no second run.
  console.text.clear();
  core->setVerboseFlags(DudCore::kVerboseVerify);
  const Outcome traced = verifyOne(body([](BodyAsm& a) { a.op(op::kPushByte).byte(3).op(op::kAdd).op(op::kReturnVoid); }));
  // Both settings are undone before the checks, because ASSERT_NE returns from the test when it
  // fails and would skip a later reset.
  core->setVerboseFlags(0);
  core->setConsoleStream(nullptr);
  EXPECT_EQ(traced.error.id, 1024);
  const std::size_t first = console.text.find("verify ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(console.text.find("verify ", first + 1), std::string::npos) << console.text;
}

// Rewrites an emitted block whose integer, unsigned and namespace pools are
// empty (count 0) so that each holds its implicit entry only (count 1).
void implicitEntryOnlyPools(std::vector<std::uint8_t>& bytes) {
  // A pool count includes the implicit entry 0, which takes no bytes. A count of 0 or 1 is
  // therefore followed by the same data, and changing one byte in place leaves every later offset
  // right.
  std::size_t at = 4;  // after the version
  const auto readU30 = [&] {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const std::uint8_t b = bytes.at(at++);
      value |= std::uint32_t(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return value;
  };
  // The counts may be read at fixed places only while the first three pools are empty. The bodies
  // of a test that uses this must therefore put no integer, unsigned or double constant in the
  // pool, and no namespace either.
  ASSERT_EQ(bytes.at(4), 0) << "ints";
  ASSERT_EQ(bytes.at(5), 0) << "uints";
  ASSERT_EQ(bytes.at(6), 0) << "doubles";
  bytes[4] = bytes[5] = 1;
  at = 7;
  const std::uint32_t strings = readU30();
  // Starts at 1 because entry 0 is not stored: a count of 3 is followed by two strings. readU30
  // itself moves the position past the length, and the right side of += is evaluated first, so the
  // length is added to the moved position.
  for (std::uint32_t i = 1; i < strings; ++i) at += readU30();
  ASSERT_EQ(bytes.at(at), 0) << "namespaces";
  bytes[at] = 1;
}

// Malformed bodies end in a VerifyError, in the first run and in the traced
// retry alike, never in an abort.
TEST_F(VerifierFixture, MalformedBodiesFailCleanlyWithTheTrace) {
  struct Case {
    const char* name;
    BodySpec spec;
    std::int32_t error;
  };
  // With a count of 1, index 0 lies below the count, so a bare range check would accept it. The
  // three pushes show that index 0 is refused all the same.
  std::vector<Case> cases = {
      // An exception edge leaves no scope, with scopes included.
      {"with_scope_then_newfunction_in_handler",
       [] {
         BodySpec s = body([](BodyAsm& a) {
           // The scopes are pushed at 1 and 3, the guarded nop is at 4 and the handler at 6. The
           // newfunction there runs with neither the plain scope nor the with scope left.
           a.op(op::kGetLocal0).op(op::kPushScope).op(op::kGetLocal0).op(op::kPushWith).op(op::kNop);
           a.op(op::kReturnVoid).op(op::kNewFunction).u30(0);
         });
         s.exceptions = {handler(4, 4, 6)};
         return s;
       }(),
       1107},
      {"pushint_0", body([](BodyAsm& a) { a.op(op::kPushInt).u30(0).op(op::kPop).op(op::kReturnVoid); }), 1032},
      {"pushuint_0", body([](BodyAsm& a) { a.op(op::kPushUint).u30(0).op(op::kPop).op(op::kReturnVoid); }), 1032},
      {"pushnamespace_0",
       body([](BodyAsm& a) { a.op(op::kPushNamespace).u30(0).op(op::kPop).op(op::kReturnVoid); }), 1032},
  };
  vm_test::ConsoleCapture console;
  core->setConsoleStream(&console);
  std::vector<BodySpec> specs;
  for (const Case& c : cases) specs.push_back(c.spec);
  vm_test::VerifierBlock block;
  // Must be set before verifyAll, which loads the block.
  block.patchBytes = implicitEntryOnlyPools;
  const std::vector<Outcome> outcomes = verifyAll(specs, block);
  core->setConsoleStream(nullptr);
  for (std::size_t i = 0; i < cases.size(); ++i) expectVerdict(outcomes[i], cases[i].error, cases[i].name);
  EXPECT_NE(console.text.find("pushint"), std::string::npos) << "the retry traced the bodies";
}

// Large valid bodies verify: the frame-value cap counts the live block
// states, and block states are found and removed in logarithmic time
// whatever order a table names its targets in.
TEST_F(VerifierFixture, LargeBodiesWithManyBlocksVerify) {
  // 65,537 forward jumps at frame size 64: each block state is freed when
  // its block starts.
  BodySpec jumps = body([](BodyAsm& a) {
    // Each jump leads to the instruction right after it, so it ends one block and starts the next
    // with a state of its own.
    for (int i = 0; i < 65537; ++i) a.op(op::kJump).s24(0);
    a.op(op::kReturnVoid);
  });
  // 6 locals, 6 scopes and 52 stack entries make the 64 values of a frame. If no state were freed,
  // the 65,537 of them would add up to 4,194,368 values.
  jumps.localCount = 6;
  jumps.maxScope = 6;
  jumps.maxStack = 52;
  // A lookupswitch of a million cases naming its targets from the last
  // to the first: every new state would go to the front of a sorted list.
  constexpr std::int32_t kCases = 1000000;
  BodySpec table = body([](BodyAsm& a) {
    a.op(op::kPushByte).byte(0);
    const std::int32_t switchAt = a.here();
    // The length of the count decides where the code after the table begins, so it is measured in
    // a scratch assembler. 999,999 takes 3 bytes. The switch is at 2, so the first nop is at 2 + 4
    // + 3 + 3,000,000 = 3,000,009, where 4 is the opcode and the default offset.
    BodyAsm count(nullptr);
    count.u30(kCases - 1);
    const std::int32_t firstNop = switchAt + 4 + std::int32_t(count.code.size()) + 3 * kCases;
    // The count is written as one less than the number of cases. The default leads to the
    // returnvoid at 4,000,009, an offset of 4,000,007 from the switch, which still fits a signed
    // 24-bit number.
    a.op(op::kLookupSwitch).s24(firstNop + kCases - switchAt).u30(kCases - 1);
    // Case 0 leads to the last nop, at 4,000,008, and the last case to the first, at 3,000,009.
    // All targets differ, so each case needs a state of its own.
    for (std::int32_t i = 0; i < kCases; ++i) a.s24(firstNop + (kCases - 1 - i) - switchAt);
    for (std::int32_t i = 0; i < kCases; ++i) a.op(op::kNop);
    a.op(op::kReturnVoid);
  });
  // The states for all the targets are live at once after the switch. One local, one stack entry
  // and no scope keep each at two values, about two million in total.
  table.localCount = 1;
  table.maxStack = 1;
  table.maxScope = 0;
  vm_test::VerifierBlock block;
  const std::vector<Outcome> outcomes = verifyAll({jumps, table}, block);
  expectVerdict(outcomes[0], 0, "forward_jumps");
  expectVerdict(outcomes[1], 0, "descending_switch_table");
}

// Work that grows with the scope stack is counted: name lookups look at
// every scope, newfunction copies them.
TEST_F(VerifierFixture, ScopeSearchesAndCopiesCountAgainstTheBudget) {
  constexpr std::int32_t kDeep = 1000, kRepeats = 20;
  struct Case {
    const char* name;
    std::function<void(BodyAsm&)> step;  // leaves the stack as it found it
    std::int32_t repeats;
  };
  const Case cases[] = {
      {"findproperty", [](BodyAsm& a) { a.op(op::kFindProperty).name("x").op(op::kPop); }, kRepeats},
      {"findpropstrict", [](BodyAsm& a) { a.op(op::kFindPropStrict).name("x").op(op::kPop); }, kRepeats},
      {"getlex", [](BodyAsm& a) { a.op(op::kGetLex).name("x").op(op::kPop); }, kRepeats},
      // Method 0 is a plain method: the function it becomes is bound once.
      {"newfunction", [](BodyAsm& a) { a.op(op::kNewFunction).u30(0).op(op::kPop); }, 1},
  };
  for (const Case& c : cases) {
    // The same steps are measured under 1 scope and under 1000. Subtracting the two leaves what
    // grows with depth and cancels the fixed cost of the steps.
    const auto withScopes = [&](std::int32_t depth) {
      // depth is copied into the body because the function is kept in the spec after this call
      // returns. The case is taken by reference and outlives both.
      BodySpec s = body([&c, depth](BodyAsm& a) {
        for (std::int32_t i = 0; i < depth; ++i) a.op(op::kGetLocal0).op(op::kPushScope);
        for (std::int32_t i = 0; i < c.repeats; ++i) c.step(a);
        a.op(op::kReturnVoid);
      });
      s.maxScope = std::uint32_t(depth);
      return s;
    };
    vm_test::VerifierBlock block;
    // Added before verifyAll adds the bodies, so that it gets method index 0, the one the
    // newfunction step names.
    abc::MethodInfo plain;
    plain.name = "plain";
    block.file().methods.push_back(plain);
    const std::vector<Outcome> o = verifyAll({withScopes(1), withScopes(kDeep)}, block);
    expectVerdict(o[0], 0, c.name);
    expectVerdict(o[1], 0, c.name);
    // The deep body's extra instructions cost 2 units a scope; each step
    // must add at least one more a scope.
    EXPECT_GE(o[1].work - o[0].work, std::int64_t(c.repeats) * (kDeep - 1) + 2 * (kDeep - 1)) << c.name;
  }
}

// The verbose trace has a budget of its own: a huge frame dumped at every
// instruction stops the trace, not the verification.
TEST_F(VerifierFixture, TraceOfAHugeFrameIsCutShort) {
  // Counts the bytes and keeps none, so a long trace costs the test no memory. The notice is
  // recognised only if it arrives within a single write.
  struct CountingStream : zemplar::OutputStream {
    std::int32_t write(const void* bytes, std::int32_t n) override {
      written += std::size_t(n);
      const std::string_view text(static_cast<const char*>(bytes), std::size_t(n));
      if (text.find("trace cut short") != std::string_view::npos) cut = true;
      return n;
    }
    std::size_t written = 0;
    bool cut = false;
  } console;
  core->setConsoleStream(&console);
  core->setVerboseFlags(DudCore::kVerboseVerify);
  BodySpec s = body([](BodyAsm& a) {
    for (int i = 0; i < 64; ++i) a.op(op::kNop);
    a.op(op::kReturnVoid);
  });
  // 1,048,576 locals, while the code is just 65 short instructions. It is the size of each dump,
  // not the length of the body, that uses up the trace's budget.
  s.localCount = 1u << 20;
  const Outcome o = verifyOne(s);
  core->setVerboseFlags(0);
  core->setConsoleStream(nullptr);
  expectVerdict(o, 0, "huge_frame");
  EXPECT_TRUE(console.cut);
  EXPECT_LT(console.written, std::size_t(64) << 20) << "64 dumps of a million locals would be twice that";
}

TEST_F(VerifierFixture, FirstCallVerifiesOnce) {
  vm_test::VerifierBlock block;
  block.add(body([](BodyAsm& a) { a.op(op::kReturnVoid); }));
  block.add(body([](BodyAsm& a) { a.op(op::kPushTrue); }));
  static_cast<void>(block.load(*this));
  // The first body is valid and the second falls off its end, so each outcome of preparing a
  // method is seen once.
  MethodInfo* good = block.method(0);
  good->prepareForCalls(toplevel);
  EXPECT_EQ(good->implementation(), &uncompiledMethodEntry) << "verified, then refusing calls";
  // Preparing a verified method again just has to return without throwing.
  good->prepareForCalls(toplevel);
  const vm_test::ThrownError e = vm_test::thrownBy(core, [&] { block.method(1)->prepareForCalls(toplevel); });
  EXPECT_EQ(e.className, "VerifyError");
  EXPECT_EQ(e.id, 1020);
}

TEST(BlockStateMapTest, PutsLookupsAndRemoval) {
  BlockStateMap map;
  // The map hands states back and does not free them: put returns the one it replaced and remove
  // the one it took out. The test owns all four throughout and destroys them at the end.
  FrameState* s[4];
  for (FrameState*& p : s) p = FrameState::create(2, 1, 1);
  EXPECT_EQ(map.put(20, s[0]), nullptr);
  EXPECT_EQ(map.put(40, s[1]), nullptr);
  EXPECT_EQ(map.put(30, s[2]), nullptr);
  EXPECT_EQ(map.put(30, s[3]), s[2]) << "an existing key: replaced";
  ASSERT_EQ(map.count(), 3u);
  // Lookups are exact. 10 lies below the first key and 35 between two keys, and neither gives a
  // neighbour's state.
  EXPECT_EQ(map.get(10), nullptr);
  EXPECT_EQ(map.get(35), nullptr);
  EXPECT_EQ(map.get(40), s[1]);
  std::vector<FrameState*> order;
  map.forEachState([&](FrameState* state) { order.push_back(state); });
  EXPECT_EQ(order, (std::vector<FrameState*>{s[0], s[3], s[1]})) << "ascending keys";
  EXPECT_EQ(map.remove(20), s[0]);
  EXPECT_EQ(map.remove(20), nullptr) << "removed once";
  EXPECT_EQ(map.remove(40), s[1]);
  EXPECT_EQ(map.remove(30), s[3]);
  EXPECT_EQ(map.count(), 0u);
  for (FrameState* p : s) FrameState::destroy(p);
}

// The map keeps its first states in a small sorted array and moves them to
// a tree past kSmallCount: random puts, lookups, removals and scans agree
// with an ordered map throughout, on both sides of the move.
TEST(BlockStateMapTest, AgreesWithAnOrderedMapOnRandomOperations) {
  std::mt19937 random(46);
  for (int round = 0; round < 200; ++round) {
    BlockStateMap map;
    std::map<std::uintptr_t, FrameState*> expected;
    // Few distinct keys in some rounds (the array stays), many in others.
    const std::uintptr_t keys = round % 2 == 0 ? 12 : 80;
    for (int step = 0; step < 300; ++step) {
      const std::uintptr_t key = random() % keys;
      // Made-up addresses, from 8 in step 0 to 2400 in step 299, each different and none null,
      // since null means that a key is absent. They must not be dereferenced, so the map may store
      // and return them but not look inside, not even for those still held when the round ends.
      auto* state = reinterpret_cast<FrameState*>(std::uintptr_t(8 * (step + 1)));
      switch (random() % 4) {
        case 0: {
          const auto it = expected.find(key);
          FrameState* previous = it != expected.end() ? it->second : nullptr;
          expected[key] = state;
          ASSERT_EQ(map.put(key, state), previous) << "put " << key;
          break;
        }
        case 1: {
          const auto it = expected.find(key);
          FrameState* had = it != expected.end() ? it->second : nullptr;
          if (it != expected.end()) expected.erase(it);
          ASSERT_EQ(map.remove(key), had) << "remove " << key;
          break;
        }
        case 2: {
          const auto it = expected.upper_bound(key);
          // The key asked for is itself excluded: with keys 3 and 7, asking after 3 gives 7 and
          // asking after 7 gives the all-ones value. That value can't be mistaken for a key here,
          // as keys stay below 80.
          ASSERT_EQ(map.firstKeyAfter(key), it != expected.end() ? it->first : ~std::uintptr_t(0)) << key;
          break;
        }
        default: {
          const auto it = expected.find(key);
          ASSERT_EQ(map.get(key), it != expected.end() ? it->second : nullptr) << "get " << key;
        }
      }
      // Compared after each step, so a count that goes wrong is caught at the operation that
      // caused it.
      ASSERT_EQ(map.count(), expected.size());
    }
    std::vector<FrameState*> order, expectedOrder;
    map.forEachState([&](FrameState* state) { order.push_back(state); });
    for (const auto& [key, state] : expected) expectedOrder.push_back(state);
    EXPECT_EQ(order, expectedOrder) << "round " << round;
  }
}

// The verifier decodes instructions without operands inline: for every
// opcode and random bytes after it (cut short at random), the inline
// decoder gives what the general one gives.
TEST(OpcodeDecodeTest, InlineDecodingAgreesWithTheDecoder) {
  std::mt19937 random(46);
  for (int opcode = 0; opcode < 256; ++opcode) {
    if (!isAssignedOpcode(std::uint8_t(opcode))) continue;
    for (int trial = 0; trial < 200; ++trial) {
      // One to eight bytes with the opcode included. A length of 1 leaves no operand at all, and
      // longer ones may still end in the middle of an operand.
      std::vector<std::uint8_t> bytes(1 + random() % 8);
      bytes[0] = std::uint8_t(opcode);
      for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = std::uint8_t(random());
      const std::uint8_t* end = bytes.data() + bytes.size();
      // Each decoder moves its own pointer forward, so that the distance read can be compared as
      // well as the values.
      const std::uint8_t* general = bytes.data();
      const std::uint8_t* inlined = bytes.data();
      InstructionOperands a, b;
      a.first = b.first = 77;  // both must reset what they do not read
      const bool readA = readOperands(general, end, a);
      const bool readB = decodeOperands(inlined, end, b);
      ASSERT_EQ(readA, readB) << opcode;
      // After a refused read just the refusal has to agree. What was left in the operands and
      // where the pointer stopped are not compared.
      if (!readA) continue;
      EXPECT_EQ(general, inlined) << opcode;
      EXPECT_EQ(a.first, b.first) << opcode;
      EXPECT_EQ(a.second, b.second) << opcode;
      EXPECT_EQ(a.offset, b.offset) << opcode;
      EXPECT_EQ(a.byteAfter, b.byteAfter) << opcode;
      EXPECT_EQ(a.firstTooLarge, b.firstTooLarge) << opcode;
      EXPECT_EQ(a.secondTooLarge, b.secondTooLarge) << opcode;
    }
  }
}

}  // namespace
