// tests/api/net/script_variable_bridge_test.cpp: ActionScript 3 values inside
// older-model AMF0 messages: the owner's object encoding picks 0x11 and AMF3
// or plain AMF0; an error inside such a value is reported, leaves the value
// undefined and lets the message go on; typed objects and documents become
// ActionScript 3 objects when read for an owner; shared objects of
// ActionScript 3 content send their changed members; and the holder that
// makes and frees the parsers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "api/net/object_io.h"
#include "api/net/script_variable_bridge.h"
#include "platform/host/clock.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_services.h"
#include "player/core/script_value_conversion.h"
#include "tests/api/net/amf_test_support.h"
#include "vm/core/string.h"

namespace script_variable_bridge_test {

using namespace amf_test;

// The ActionScript 3 side of a shared object: its data and change table.
class FakeSharedObject3 : public SharedObjectRecord {
 public:
  ScriptObjectBase* scriptObject() override { return nullptr; }
  std::uint32_t headerWord() override { return 0; }
  void setHeaderWord(std::uint32_t) override {}
  std::uint16_t flags() override { return 0; }
  void markChanged() override {}
  std::uint8_t syncFlags(ScriptSlot&) override { return 0; }
  void setSyncFlags(ScriptSlot&, std::uint8_t) override {}
  AS3Object* dataObject() override { return data; }
  std::uint32_t changeCount() override { return std::uint32_t(changes.size()); }
  zemplar::String* changeName(std::uint32_t i) override { return changes[i].first; }
  std::uint8_t changeFlags(std::uint32_t i) override { return changes[i].second; }
  void setChangeFlags(std::uint32_t i, std::uint8_t flags) override { changes[i].second = flags; }

  AS3Object* data = nullptr;
  std::vector<std::pair<zemplar::String*, std::uint8_t>> changes;
};

class ScriptVariableBridgeTest : public ::testing::Test {
 protected:
  ScriptVariableBridgeTest() { f.p.core->setDataServices(&services); }
  ~ScriptVariableBridgeTest() override { f.p.core->setDataServices(nullptr); }

  AS3Object* owner(std::uint32_t encoding) {
    AS3Object* o = f.newObject();
    services.encodings[o] = encoding;
    return o;
  }
  ScriptAtom holderOf(Atom value) {
    ScriptAtom out;
    zemplar::atomToScriptAtom(out, f.top, value, nullptr);
    return out;
  }
  Bytes written() {
    VLScriptVariableParser* p = ref.parser();
    return Bytes(p->buffer(), p->buffer() + p->position());
  }
  ScriptAtom read(AS3Object* from, const Bytes& bytes) {
    m_bytes = bytes;
    ref.createReader(from, m_bytes.data(), std::int32_t(m_bytes.size()), f.player, false);
    ScriptAtom value;
    ref.parser()->serialize(value, false);
    return value;
  }

  AmfFixture f;
  FakeDataServices services;
  ScriptVariableParserRef ref;
  Bytes m_bytes;
};

TEST_F(ScriptVariableBridgeTest, TheOwnersEncodingPicksAMF3AfterItsMarkerOrPlainAMF0) {
  AS3Object* value = f.newObject();
  f.set(value->toAtom(), "a", atom::fromInteger(1));
  ref.createWriter(owner(3), f.player, false);
  ScriptAtom holder = holderOf(value->toAtom());
  EXPECT_EQ(ref.parser()->serialize(holder, false), 0x11u);
  EXPECT_EQ(written(), (Bytes{0x11, 0x0A, 0x0B, 0x01, 0x03, 0x61, 0x04, 0x01, 0x01}));

  ref.createWriter(owner(0), f.player, false);
  ScriptAtom again = holderOf(value->toAtom());
  static_cast<void>(ref.parser()->serialize(again, false));
  EXPECT_EQ(written(), (Bytes{0x03, 0x00, 0x01, 0x61, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09}));

  // Read back for an owner of the same encoding: the same object shape.
  for (const std::uint32_t encoding : {0u, 3u}) {
    const Bytes bytes = encoding == 3 ? Bytes{0x11, 0x0A, 0x0B, 0x01, 0x03, 0x61, 0x04, 0x01, 0x01}
                                      : Bytes{0x11, 0x03, 0x00, 0x01, 0x61, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00,
                                              0x00, 0x09};
    const ScriptAtom back = read(owner(encoding), bytes);
    ASSERT_NE(back.object(), nullptr) << encoding;
    const Atom object = back.object()->heldAtom();
    EXPECT_EQ(f.get(object, "a"), atom::fromInteger(1)) << encoding;
  }
}

TEST_F(ScriptVariableBridgeTest, AnAMF3ValueThatEndsEarlyBecomesUndefinedAndTheMessageGoesOn) {
  // {b: 1, a: <0x11 and a double cut short>}
  const Bytes message{0x03, 0x00, 0x01, 0x62, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                      0x00, 0x01, 0x61, 0x11, 0x05, 0x3F, 0xF0};
  ScriptAtom value;
  EXPECT_NO_THROW(value = read(owner(3), message));
  ScriptObjectBase* object = value.object();
  ASSERT_NE(object, nullptr);
  ScriptSlot* b = object->findSlot(f.player->names().constant("b"), true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_value.get().intValue(), 1);
  ScriptSlot* a = object->findSlot(f.player->names().constant("a"), true);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->m_value.get().isUndefined());
  EXPECT_TRUE(f.p.consoleHas("2030")) << "reported as uncaught";
}

// Setters a server's message runs that never return: the first is stopped
// by the time limit's catchable error (reported, the read goes on), the
// second by the end of scripts, which no script may catch: it is not
// reported, it ends the message (its parser takes the error), and the third
// setter never runs. The scripts' end used to be reported and dropped, and
// the third setter then ran with the limit disarmed.
TEST_F(ScriptVariableBridgeTest, TheEndOfScriptsThatRanOutOfTimeEndsTheMessage) {
  VirtualClock clock{1000000000};
  const ScopedHostClock installed{clock};
  zemplar::Toplevel* previous = zemplar::DudCore::currentToplevel();
  zemplar::DudCore::setCurrentCore(f.top);
  f.registerAlias("g", f.fixtureClass("Guarded"));
  int calls = 0;
  externalHooks().set = [&](AS3Object*, std::int32_t) {
    ++calls;
    // Loops until stopped; bounded so that a limit that never comes fails
    // the test instead of hanging it.
    for (int second = 0; second < 60; ++second) {
      clock.advanceMilliseconds(1000);
      static_cast<void>(f.p.core->checkWatchdog());
      zemplar::DudCore::stackCheck();
    }
  };
  Bytes message;
  for (int i = 0; i < 3; ++i) {
    const Bytes one = f.encode(f.newInstance("Guarded")->toAtom(), 3);
    message.push_back(0x11);
    message.insert(message.end(), one.begin(), one.end());
  }
  m_bytes = message;
  std::int32_t values = 0;
  {
    // The command's entry into script (the connection arms the limit).
    const zemplar::PlayerDudCore::ScriptEntryScope entry(f.p.core);
    ref.createReader(owner(3), m_bytes.data(), std::int32_t(m_bytes.size()), f.player, false);
    while (ref.parser()->position() < ref.parser()->size()) {
      ScriptAtom value;
      ref.parser()->serialize(value, false);
      if (ref.parser()->error()) break;
      ++values;
    }
  }
  externalHooks().set = nullptr;
  zemplar::DudCore::setCurrentCore(previous);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(values, 1) << "the second value ended the message";
  EXPECT_TRUE(ref.parser()->error());
}

TEST_F(ScriptVariableBridgeTest, TypedObjectsAndDocumentsReadAsActionScript3Objects) {
  f.registerAlias("pt", f.fixtureClass("Point2"));
  const ScriptAtom point =
      read(owner(3), {0x10, 0x00, 0x02, 0x70, 0x74, 0x00, 0x01, 0x78, 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09});
  ASSERT_NE(point.object(), nullptr);
  const Atom instance = point.object()->heldAtom();
  EXPECT_TRUE(f.p.core->istype(instance, f.fixtureClass("Point2")->itraits()));
  EXPECT_EQ(f.p.core->toNumber(f.get(instance, "x")), 2);

  const ScriptAtom document = read(owner(3), {0x0F, 0, 0, 0, 4, '<', 'a', '/', '>'});
  ASSERT_NE(document.object(), nullptr);
  EXPECT_EQ(f.text(document.object()->heldAtom()), "<a/>");
}

TEST_F(ScriptVariableBridgeTest, SharedObjectsSendTheirChangedMembers) {
  FakeSharedObject3 shared;
  shared.data = f.newObject();
  f.set(shared.data->toAtom(), "a", atom::fromInteger(1));
  f.set(shared.data->toAtom(), "b", atom::kNullObject);
  f.set(shared.data->toAtom(), "c", atom::fromInteger(2));
  shared.changes = {{f.str("a"), SharedObjectRecord::kChanged},
                    {f.str("b"), SharedObjectRecord::kChanged},
                    {f.str("c"), 0}};
  ref.createWriter(owner(3), f.player, false);
  EXPECT_TRUE(ref.parser()->serializeSharedObjectData(shared, true));
  EXPECT_EQ(written(), (Bytes{0x03, 0, 0, 0, 0x06, 0x00, 0x01, 0x61, 0x11, 0x04, 0x01,  // a = 1 in AMF3
                              0x0A, 0, 0, 0, 0x03, 0x00, 0x01, 0x62}));               // b removed
  EXPECT_EQ(shared.changes[0].second, SharedObjectRecord::kSent);
  EXPECT_EQ(shared.changes[2].second, 0);
  // Nothing changed any more: nothing is written.
  ref.createWriter(owner(3), f.player, false);
  EXPECT_FALSE(ref.parser()->serializeSharedObjectData(shared, true));
}

// A value whose writeExternal ends in a script error after writing part of
// it: its event is cut off whole, the property keeps its mark for a later
// update, and the members after it still go.
TEST_F(ScriptVariableBridgeTest, AMemberThatFailsToWriteLeavesNoEventAndStaysChanged) {
  f.registerAlias("ext", f.fixtureClass("Ext"));
  externalHooks().write = [&](AS3Object*, AS3Object* output) {
    auto* out = static_cast<zemplar::ObjectOutputObject*>(output);
    out->writeObject(f.num(1.5));
    out->writeBytes(f.newByteArray({1, 2, 3}), 4, 0);  // past the end: 2006
  };
  FakeSharedObject3 shared;
  shared.data = f.newObject();
  f.set(shared.data->toAtom(), "x", f.newInstance("Ext")->toAtom());
  f.set(shared.data->toAtom(), "a", atom::fromInteger(1));
  shared.changes = {{f.str("x"), SharedObjectRecord::kChanged | SharedObjectRecord::kSent},
                    {f.str("a"), SharedObjectRecord::kChanged}};
  ref.createWriter(owner(3), f.player, false);
  EXPECT_TRUE(ref.parser()->serializeSharedObjectData(shared, true));
  EXPECT_EQ(written(), (Bytes{0x03, 0, 0, 0, 0x06, 0x00, 0x01, 0x61, 0x11, 0x04, 0x01}));
  EXPECT_EQ(shared.changes[0].second, SharedObjectRecord::kChanged | SharedObjectRecord::kSent);
  EXPECT_EQ(shared.changes[1].second, SharedObjectRecord::kSent);
  EXPECT_TRUE(f.p.consoleHas("2006")) << "reported as uncaught";
  // Nothing else to send: no event at all.
  shared.changes[1].second = 0;
  ref.createWriter(owner(3), f.player, false);
  EXPECT_FALSE(ref.parser()->serializeSharedObjectData(shared, true));
  EXPECT_EQ(written(), Bytes{});
}

TEST_F(ScriptVariableBridgeTest, TheHolderMakesPlainParsersWithoutAnOwnerAndFreesThem) {
  ref.reset();  // nothing held: nothing happens
  EXPECT_EQ(ref.parser(), nullptr);
  m_bytes = {0x11, 0x04, 0x01};
  ref.createReader(nullptr, m_bytes.data(), 3, f.player, false);
  EXPECT_EQ(dynamic_cast<zemplar::ScriptVariableInput*>(ref.parser()), nullptr);
  ScriptAtom value;
  ref.parser()->serialize(value, false);
  EXPECT_TRUE(value.isUndefined()) << "the plain parser reads nothing after 0x11";
  ref.createWriter(owner(3), f.player, false);
  EXPECT_NE(dynamic_cast<zemplar::ScriptVariableOutput*>(ref.parser()), nullptr);
  ref.reset();
  EXPECT_EQ(ref.parser(), nullptr);
}

TEST_F(ScriptVariableBridgeTest, NetConnectionObjectEncodingGovernsItsMessages) {
  // A NetConnection's objectEncoding, read without data services, picks
  // the form.
  f.p.core->setDataServices(nullptr);
  AS3Object* connection = f.p.kept->keep(f.top->constructWithFormat<"">(f.playerClass(341)));
  f.set(connection->toAtom(), "objectEncoding", atom::fromInteger(0));
  EXPECT_EQ(zemplar::getOwnerObjectEncoding(f.top, connection), 0u);
}

TEST_F(ScriptVariableBridgeTest, DISABLED_XMLDocumentClassCarriesDocuments) {
  // Turned on with sprax.xml.XMLDocument: without data services the AMF
  // codecs use the class itself.
  f.p.core->setDataServices(nullptr);
  AS3Object* document = f.p.kept->keep(f.top->constructWithFormat<"S">(f.playerClass(313), f.str("<a/>")));
  const Bytes bytes = f.encode(document->toAtom());
  EXPECT_EQ(bytes[0], 0x07);
  EXPECT_TRUE(f.top->isPlayerClassInstance(f.decode(bytes), 313));
}

}  // namespace script_variable_bridge_test
