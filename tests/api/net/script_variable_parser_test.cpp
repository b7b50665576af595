// tests/api/net/script_variable_parser_test.cpp: AMF0 of older-model values:
// the markers each value takes, objects that hold themselves, dense arrays
// with holes, strings at the 16-bit boundary, dates and their zone, typed
// objects, the reference table, shared-object change requests and files,
// and what the bounded reader and writer do with nesting and references
// they cannot carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "api/net/amf/script_variable_parser.h"
#include "older/natives/date_natives.h"
#include "gc/system_alloc.h"
#include "tests/api/net/amf_test_support.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/vm/builtins/date_test_support.h"

namespace script_variable_parser_test {

using amf_test::AmfFixture;
using amf_test::Bytes;

// Sync flags of members kept beside them, and the record's fields.
class FakeSharedObject : public SharedObjectRecord {
 public:
  ScriptObjectBase* scriptObject() override { return object; }
  std::uint32_t headerWord() override { return word; }
  void setHeaderWord(std::uint32_t w) override { word = w; }
  std::uint16_t flags() override { return flagsWord; }
  void markChanged() override { changed = true; }
  std::uint8_t syncFlags(ScriptSlot& member) override { return sync[&member]; }
  void setSyncFlags(ScriptSlot& member, std::uint8_t value) override { sync[&member] = value; }

  ScriptObjectBase* object = nullptr;
  std::uint32_t word = 0;
  std::uint16_t flagsWord = 0;
  bool changed = false;
  std::map<ScriptSlot*, std::uint8_t> sync;
};

// A registered class's constructor: marks the object it runs on.
void constructPoint(NativeCallInfo& info) {
  if (info.thisObject == nullptr) return;
  ScriptAtom mark;
  mark.setInt(1, *info.player);
  info.thisObject->setMember(info.player->names().constant("constructed"), mark, 0);
}

class ScriptVariableParserTest : public ::testing::Test {
 protected:
  PlayerScriptCore& player() { return *f.player; }
  ScriptAtom name(const char* text) { return player().names().constant(text); }
  ScriptObjectBase* object() { return f.p.kept->keep(player().newScriptObject(nullptr)); }
  ScriptObjectBase* array() { return f.p.kept->keep(player().newArrayObject()); }
  static ScriptAtom of(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  ScriptAtom integer(std::int32_t v) {
    ScriptAtom a;
    a.setInt(v, player());
    return a;
  }
  ScriptAtom text(const std::string& s) {
    ScriptAtom a;
    a.setString(player(), s.c_str(), 10);
    return a;
  }
  void set(ScriptObjectBase* o, const char* member, const ScriptAtom& value, std::uint32_t attributes = 0) {
    o->setMember(name(member), value, attributes);
  }
  ScriptAtom member(ScriptObjectBase* o, const char* member) {
    ScriptSlot* slot = o->findSlot(name(member), true);
    return slot != nullptr ? slot->m_value.get() : ScriptAtom();
  }
  ScriptAtom indexName(std::int32_t i) {
    ScriptAtom out;
    player().names().indexName(out, i);
    return out;
  }
  ScriptObjectBase* native(ScriptNativeHandler handler) {
    ScriptObjectBase* fn = object();
    fn->setNativeFunction(handler, 0);
    return fn;
  }

  VLScriptVariableParser* writer(bool dense = false) {
    return new (f.p.gc) VLScriptVariableParser(&player(), dense);
  }
  VLScriptVariableParser* reader(const Bytes& bytes) {
    m_read = bytes;
    return new (f.p.gc) VLScriptVariableParser(m_read.data(), std::int32_t(m_read.size()), &player(), false);
  }
  static Bytes written(VLScriptVariableParser* w) { return Bytes(w->buffer(), w->buffer() + w->position()); }
  Bytes write(ScriptAtom value, bool dense = false) {
    VLScriptVariableParser* w = writer(dense);
    w->serialize(value, true);
    return written(w);
  }
  ScriptAtom read(const Bytes& bytes) {
    ScriptAtom value;
    reader(bytes)->serialize(value, false);
    return value;
  }

  AmfFixture f;
  Bytes m_read;
};

TEST_F(ScriptVariableParserTest, SimpleValuesTakeTheirMarkers) {
  ScriptAtom nonInteger;
  nonInteger.setDouble(0.5, player());
  struct Case {
    const char* name;
    ScriptAtom value;
    Bytes expected;
  };
  const Case cases[] = {
      {"integer", integer(1), {0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"number", nonInteger, {0x00, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}},
      {"true", ScriptAtom(true), {0x01, 0x01}},
      {"false", ScriptAtom(false), {0x01, 0x00}},
      {"undefined", ScriptAtom(), {0x06}},
      {"null", ScriptAtom::null(), {0x05}},
      {"string", text("ab"), {0x02, 0x00, 0x02, 0x61, 0x62}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(c.value), c.expected) << c.name;
    const ScriptAtom back = read(c.expected);
    EXPECT_EQ(back.kind(), c.value.kind()) << c.name;
  }
  EXPECT_EQ(read({0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}).intValue(), 1);
}

TEST_F(ScriptVariableParserTest, StringsPast65535BytesTakeTheLongMarker) {
  for (const std::size_t length : {std::size_t(65535), std::size_t(65536)}) {
    const Bytes bytes = write(text(std::string(length, 'x')));
    if (length == 65535) {
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x02, 0xFF, 0xFF}));
    } else {
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x0C, 0x00, 0x01, 0x00, 0x00}));
    }
    EXPECT_EQ(bytes.size(), length + (length == 65535 ? 3 : 5));
    char* back = read(bytes).toNewUTF8();
    EXPECT_EQ(std::strlen(back), length);
    Vxgc::systemFree(back);
  }
}

TEST_F(ScriptVariableParserTest, AnObjectHoldingItselfIsWrittenOnceThenReferenced) {
  ScriptObjectBase* o = object();
  set(o, "me", of(o));
  EXPECT_EQ(write(of(o)), (Bytes{0x03, 0x00, 0x02, 0x6D, 0x65, 0x07, 0x00, 0x00, 0x00, 0x00, 0x09}));
  ScriptObjectBase* back = read(write(of(o))).object();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(member(back, "me").object(), back);
  EXPECT_EQ(f.model.prototypes[back], "Object");

  // One writer without release references the second value; after release
  // it writes it in full again.
  VLScriptVariableParser* w = writer();
  ScriptObjectBase* empty = object();
  ScriptAtom value = of(empty);
  w->serialize(value, false);
  w->serialize(value, false);
  w->releaseReferences();
  w->serialize(value, false);
  EXPECT_EQ(written(w), (Bytes{0x03, 0x00, 0x00, 0x09, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x09}));
}

TEST_F(ScriptVariableParserTest, ArraysGoDenseOnlyWithTheFlagAndIndexMembersOnly) {
  ScriptObjectBase* holes = array();
  set(holes, "0", integer(1));
  set(holes, "2", integer(2));
  set(holes, "length", integer(3), kSlotDontEnum);
  EXPECT_EQ(write(of(holes), true), (Bytes{0x0A, 0, 0, 0, 3, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x06,
                                           0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0}));
  ScriptObjectBase* back = read(write(of(holes), true)).object();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(member(back, "2").intValue(), 2);
  EXPECT_TRUE(member(back, "1").isUndefined());

  EXPECT_EQ(write(of(array()), true), (Bytes{0x0A, 0, 0, 0, 0}));
  EXPECT_EQ(write(of(array()), false), (Bytes{0x08, 0, 0, 0, 0, 0x00, 0x00, 0x09}));
  ScriptObjectBase* named = array();
  set(named, "x", integer(1));
  EXPECT_EQ(write(of(named), true)[0], 0x08);
}

TEST_F(ScriptVariableParserTest, DatesWriteTheMinutesLocalTimeLiesBehindUTC) {
  ScriptObjectBase* date = object();
  date->m_nativeKind = ScriptObjectBase::kKindDate;
  date->setDateValue(0);
  struct Case {
    const char* zone;
    Bytes zoneBytes;
  };
  const Case cases[] = {{"EST5", {0x01, 0x2C}}, {"CET-1", {0x00, 0x00}}, {"UTC0", {0x00, 0x00}}};
  for (const Case& c : cases) {
    const zemplar::test::ScopedTimeZone zone(c.zone);
    Bytes expected{0x0B, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), c.zoneBytes.begin(), c.zoneBytes.end());
    EXPECT_EQ(write(of(date)), expected) << c.zone;
  }
  // Reading runs the global Date (the older model's class) as a
  // constructor and gives it the time.
  f.model.globals = object();
  ScriptObjectBase* dateClass = native(&dateNative);
  dateClass->setNativeFunction(&dateNative, 256);
  set(f.model.globals, "Date", of(dateClass));
  ScriptObjectBase* back = read({0x0B, 0x40, 0x59, 0, 0, 0, 0, 0, 0, 0xFF, 0xC4}).object();
  ASSERT_NE(back, nullptr);
  double time = 0;
  EXPECT_TRUE(back->dateValue(time));
  EXPECT_EQ(time, 100);
}

TEST_F(ScriptVariableParserTest, TypedObjectsNameTheirRegisteredClass) {
  // The class registry is the domain's (Object.registerClass).
  script_core_test::TestSecurityContext domain;
  CurrentSecurityContextScope inDomain(player(), &domain);
  ScriptObjectBase* constructor = native(&constructPoint);
  ASSERT_EQ(f.player->registerClass("pt", constructor), 1);
  ScriptObjectBase* point = object();
  set(point, "constructor", of(constructor), kSlotDontEnum);
  set(point, "x", integer(1));
  const Bytes bytes = write(of(point));
  EXPECT_EQ(bytes, (Bytes{0x10, 0x00, 0x02, 0x70, 0x74, 0x00, 0x01, 0x78, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                          0x00, 0x00, 0x09}));
  // Read back: the members, then the constructor run on the object.
  ScriptObjectBase* back = read(bytes).object();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(member(back, "x").intValue(), 1);
  EXPECT_EQ(member(back, "constructed").intValue(), 1);
  EXPECT_EQ(member(back, "constructor").object(), constructor);

  // Cut short: the members read so far stay, the constructor does not run.
  ScriptObjectBase* cut = read(Bytes(bytes.begin(), bytes.end() - 3)).object();
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(member(cut, "x").intValue(), 1);
  EXPECT_TRUE(member(cut, "constructed").isUndefined());

  // An unregistered name: Object's prototype from SWF 8 on, none before.
  const Bytes unknown{0x10, 0x00, 0x01, 0x71, 0x00, 0x00, 0x09};
  player().m_rootSwfVersion = 8;
  EXPECT_EQ(f.model.prototypes[read(unknown).object()], "Object");
  player().m_rootSwfVersion = 7;
  EXPECT_EQ(f.model.prototypes.count(read(unknown).object()), 0u);
}

TEST_F(ScriptVariableParserTest, ReferencesReadFromTheTableAsFarAsItIsAllocated) {
  // No table yet: the value stays as it was.
  ScriptAtom value = integer(9);
  reader({0x07, 0x00, 0x05})->serialize(value, false);
  EXPECT_EQ(value.intValue(), 9);
  // Once the first object made the table, an unused entry is undefined, an
  // index past its 1024 entries leaves the value alone.
  VLScriptVariableParser* r = reader({0x03, 0x00, 0x00, 0x09, 0x07, 0x00, 0x05, 0x07, 0x04, 0x00, 0x07, 0x00, 0x00});
  ScriptAtom first;
  r->serialize(first, false);
  ScriptAtom unused = integer(9);
  r->serialize(unused, false);
  EXPECT_TRUE(unused.isUndefined());
  ScriptAtom past = integer(9);
  r->serialize(past, false);
  EXPECT_EQ(past.intValue(), 9);
  ScriptAtom again;
  r->serialize(again, false);
  EXPECT_EQ(again.object(), first.object());
}

TEST_F(ScriptVariableParserTest, XMLDocumentsTakeAnIndexWhenWrittenButNotWhenRead) {
  ScriptObjectBase* document = object();
  f.model.attachXMLDocument(player(), document, "<a/>");
  ScriptObjectBase* plain = object();
  VLScriptVariableParser* w = writer();
  ScriptAtom first = of(document);
  ScriptAtom second = of(plain);
  ScriptAtom again = of(plain);
  w->serialize(first, false);
  w->serialize(second, false);
  w->serialize(again, false);
  // The document goes as its text, as the serialiser writes it.
  EXPECT_EQ(written(w),
            (Bytes{0x0F, 0, 0, 0, 5, '<', 'a', ' ', '/', '>', 0x03, 0x00, 0x00, 0x09, 0x07, 0x00, 0x01}));
  // Read back, the document takes no index: the object is entry 0.
  VLScriptVariableParser* r = reader({0x0F, 0, 0, 0, 4, '<', 'a', '/', '>', 0x03, 0x00, 0x00, 0x09, 0x07, 0x00, 0x00});
  ScriptAtom d, o, ref;
  r->serialize(d, false);
  r->serialize(o, false);
  r->serialize(ref, false);
  ASSERT_NE(d.object(), nullptr);
  char* text = f.model.xmlDocumentText(player(), d.object());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<a />");
  Vxgc::systemFree(text);
  EXPECT_EQ(d.object()->m_nativeKind, 10);
  EXPECT_EQ(f.model.prototypes[d.object()], "XML");
  EXPECT_EQ(ref.object(), o.object());
}

TEST_F(ScriptVariableParserTest, AnActionScript3HolderGoesAsNothingWithoutTheBridge) {
  ScriptObjectBase* holder = object();
  holder->m_nativeKind = ScriptObjectBase::kKindHolder;
  ScriptObjectBase* o = object();
  set(o, "h", of(holder));
  // Only the member's name: the plain parser writes no value for it.
  EXPECT_EQ(write(of(o)), (Bytes{0x03, 0x00, 0x01, 0x68, 0x00, 0x00, 0x09}));
  ScriptAtom value = integer(3);
  EXPECT_EQ(reader({0x11, 0x04, 0x01})->serialize(value, false), 0x11u);
  EXPECT_EQ(value.intValue(), 3);
}

TEST_F(ScriptVariableParserTest, ChangeRequestsOfARemoteSharedObject) {
  ScriptObjectBase* shared = object();
  ScriptObjectBase* data = object();
  set(shared, "data", of(data));
  set(data, "a", integer(1));
  set(data, "b", ScriptAtom::null());
  set(data, "c", integer(2));
  FakeSharedObject record;
  record.object = shared;
  record.sync[data->findSlot(name("a"), true)] = SharedObjectRecord::kChanged;
  record.sync[data->findSlot(name("b"), true)] = SharedObjectRecord::kChanged;
  record.sync[data->findSlot(name("c"), true)] = SharedObjectRecord::kChanged | SharedObjectRecord::kSent;
  VLScriptVariableParser* w = writer();
  EXPECT_TRUE(w->serializeSharedObjectData(record, true));
  EXPECT_EQ(written(w), (Bytes{0x03, 0, 0, 0, 0x0C, 0x00, 0x01, 0x61, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,  // a = 1
                               0x0A, 0, 0, 0, 0x03, 0x00, 0x01, 0x62}));                             // b removed
  EXPECT_EQ(record.sync[data->findSlot(name("a"), true)], SharedObjectRecord::kSent);
  // Sent members are not sent again.
  EXPECT_FALSE(writer()->serializeSharedObjectData(record, true));
}

TEST_F(ScriptVariableParserTest, SharedObjectFilesRoundTripWithTheirSyncBytes) {
  ScriptObjectBase* shared = object();
  ScriptObjectBase* data = object();
  set(shared, "data", of(data));
  set(data, "n", integer(5));
  FakeSharedObject record;
  record.object = shared;
  record.word = 0x01020304;
  record.sync[data->findSlot(name("n"), true)] = SharedObjectRecord::kChanged;
  VLScriptVariableParser* w = writer();
  EXPECT_TRUE(w->writeSharedObjectData(record, true));
  const Bytes file = written(w);
  EXPECT_EQ(file, (Bytes{1, 2, 3, 4, 0x00, 0x01, 0x6E, 0x00, 0x40, 0x14, 0, 0, 0, 0, 0, 0, 0x01}));

  ScriptObjectBase* loaded = object();
  ScriptObjectBase* loadedData = object();
  set(loaded, "data", of(loadedData));
  FakeSharedObject into;
  into.object = loaded;
  reader(file)->readSharedObjectData(into, std::int32_t(file.size()), true);
  EXPECT_EQ(into.word, 0x01020304u);
  EXPECT_EQ(member(loadedData, "n").intValue(), 5);
  EXPECT_TRUE(into.changed) << "a remote object's changed member";
  EXPECT_EQ(into.sync[loadedData->findSlot(name("n"), true)], 1);
}

// Sync flags kept with the member they belong to (found by its name), as a
// record that stores them in the member's slot does: a slot that moved
// takes its flags along.
class NamedFlagsSharedObject : public SharedObjectRecord {
 public:
  ScriptObjectBase* scriptObject() override { return object; }
  std::uint32_t headerWord() override { return 0; }
  void setHeaderWord(std::uint32_t) override {}
  std::uint16_t flags() override { return 0; }
  void markChanged() override {}
  std::uint8_t syncFlags(ScriptSlot& member) override { return sync[nameOf(member)]; }
  void setSyncFlags(ScriptSlot& member, std::uint8_t value) override { sync[nameOf(member)] = value; }
  static std::string nameOf(ScriptSlot& member) {
    char* name = member.m_name.get().toNewCString();
    std::string out = name != nullptr ? name : "";
    Vxgc::systemFreeIfSet(name);
    return out;
  }

  ScriptObjectBase* object = nullptr;
  std::map<std::string, std::uint8_t> sync;
};

ScriptObjectBase* g_shrunkData = nullptr;
// A getter that deletes the member "x" of g_shrunkData.
void deleteX(NativeCallInfo& info) { g_shrunkData->deleteMember(info.player->names().constant("x")); }
// A getter that deletes the member "a" of g_shrunkData and sets it again:
// "a" moves behind every other member.
void moveABehind(NativeCallInfo& info) {
  const ScriptAtom a = info.player->names().constant("a");
  ScriptSlot* slot = g_shrunkData->findSlot(a, true);
  const ScriptAtom value = slot != nullptr ? slot->m_value.get() : ScriptAtom();
  g_shrunkData->deleteMember(a);
  g_shrunkData->setMember(a, value, 0);
}

// A getter reached while a member is written may delete or move members of
// the data object, moving its slots: the member's sync byte is read from
// where the member is now, and no member is skipped or written twice.
TEST_F(ScriptVariableParserTest, AGetterThatMovesTheDataSlotsLosesNoMemberAndNoFlags) {
  for (const ScriptNativeHandler getter : {&deleteX, &moveABehind}) {
    ScriptObjectBase* shared = object();
    ScriptObjectBase* data = object();
    ScriptObjectBase* holder = object();
    holder->setAccessor(name("g"), of(native(getter)), ScriptAtom(), 0);
    set(shared, "data", of(data));
    set(data, "x", integer(1));
    set(data, "a", of(holder));
    set(data, "z", integer(5));
    g_shrunkData = data;
    NamedFlagsSharedObject record;
    record.object = shared;
    record.sync = {{"x", 0}, {"a", SharedObjectRecord::kChanged}, {"z", 0}};
    VLScriptVariableParser* w = writer();
    EXPECT_TRUE(w->writeSharedObjectData(record, true));
    g_shrunkData = nullptr;
    const Bytes file = written(w);

    ScriptObjectBase* loaded = object();
    ScriptObjectBase* loadedData = object();
    set(loaded, "data", of(loadedData));
    NamedFlagsSharedObject into;
    into.object = loaded;
    reader(file)->readSharedObjectData(into, std::int32_t(file.size()), true);
    EXPECT_EQ(member(loadedData, "x").intValue(), 1);
    EXPECT_EQ(member(loadedData, "z").intValue(), 5) << "the member that moved into the written one's place";
    EXPECT_EQ(into.sync["a"], 1);
    EXPECT_EQ(into.sync["z"], 0);
    EXPECT_EQ(loadedData->ownSlotCount(), 3) << "each member once";
  }
}

// The change requests of a remote shared object under the same getters:
// every changed member is sent once in this call, including the one that
// moved into the written member's place or behind it.
TEST_F(ScriptVariableParserTest, AGetterThatMovesTheDataSlotsDelaysNoChangeRequest) {
  for (const ScriptNativeHandler getter : {&deleteX, &moveABehind}) {
    ScriptObjectBase* shared = object();
    ScriptObjectBase* data = object();
    ScriptObjectBase* holder = object();
    holder->setAccessor(name("g"), of(native(getter)), ScriptAtom(), 0);
    set(shared, "data", of(data));
    set(data, "x", integer(1));
    set(data, "a", of(holder));
    set(data, "z", integer(5));
    g_shrunkData = data;
    NamedFlagsSharedObject record;
    record.object = shared;
    record.sync = {{"x", SharedObjectRecord::kChanged}, {"a", SharedObjectRecord::kChanged},
                   {"z", SharedObjectRecord::kChanged}};
    VLScriptVariableParser* w = writer();
    EXPECT_TRUE(w->serializeSharedObjectData(record, true));
    g_shrunkData = nullptr;
    // Each request: its kind, a 32-bit length, then the member's name.
    const Bytes out = written(w);
    std::multiset<std::string> sent;
    for (std::size_t at = 0; at + 7 <= out.size();) {
      const std::size_t length = std::size_t(out[at + 1]) << 24 | std::size_t(out[at + 2]) << 16 |
                                 std::size_t(out[at + 3]) << 8 | out[at + 4];
      const std::size_t nameLength = std::size_t(out[at + 5]) << 8 | out[at + 6];
      ASSERT_LE(at + 7 + nameLength, out.size());
      sent.insert(std::string(out.begin() + std::ptrdiff_t(at + 7), out.begin() + std::ptrdiff_t(at + 7 + nameLength)));
      at += 5 + length;
    }
    EXPECT_EQ(sent, (std::multiset<std::string>{"a", "x", "z"}));
    EXPECT_EQ(record.sync["z"], SharedObjectRecord::kSent);
  }
}

TEST_F(ScriptVariableParserTest, TheReaderStopsAtTheNestingBound) {
  Bytes deep;
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x03, 0x00, 0x01, 0x61});
  deep.insert(deep.end(), {0x05});
  VLScriptVariableParser* r = reader(deep);
  ScriptAtom value;
  r->serialize(value, false);
  EXPECT_TRUE(r->error());
  // The outer objects were made; nothing past the bound was followed.
  EXPECT_EQ(r->referenceCount(), VLScriptVariableParser::kMaxNesting);
}

TEST_F(ScriptVariableParserTest, AWriterLeavesOutWhatItCannotExpress) {
  // Nesting past the bound: the innermost value goes as 13, flagged.
  ScriptObjectBase* outer = object();
  ScriptObjectBase* current = outer;
  for (std::int32_t i = 0; i < VLScriptVariableParser::kMaxNesting + 5; ++i) {
    ScriptObjectBase* next = player().newScriptObject(nullptr);
    set(current, "n", of(next));
    current = next;
  }
  VLScriptVariableParser* w = writer();
  ScriptAtom value = of(outer);
  w->serialize(value, false);
  EXPECT_TRUE(w->error());
  const Bytes bytes = written(w);
  const Bytes unsupported{0x00, 0x01, 0x6E, 0x0D};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), unsupported.begin(), unsupported.end()), bytes.end());

  // A reference past 65,535 cannot be written: 16 bits would name another
  // object. The value is left out instead. (257 objects of 256 objects: more
  // than 65,536 in one value.)
  ScriptObjectBase* tree = object();
  ScriptObjectBase* last = nullptr;
  for (std::int32_t i = 0; i <= 256; ++i) {
    ScriptObjectBase* branch = player().newScriptObject(nullptr);
    tree->setMember(indexName(i), of(branch), 0);
    for (std::int32_t k = 0; k < 256; ++k) {
      last = player().newScriptObject(nullptr);
      branch->setMember(indexName(k), of(last), 0);
    }
  }
  set(tree, "again", of(last));
  VLScriptVariableParser* big = writer();
  ScriptAtom whole = of(tree);
  big->serialize(whole, false);
  EXPECT_TRUE(big->error());
  const Bytes tail = written(big);
  EXPECT_EQ(Bytes(tail.end() - 11, tail.end()), (Bytes{0x00, 0x05, 'a', 'g', 'a', 'i', 'n', 0x0D, 0x00, 0x00, 0x09}));
}


// What later parts of the older model bring, through the model of older/
// itself (no fakes): each test is turned on by the part it names.
class ModelServicesTest : public ::testing::Test {
 protected:
  PlayerScriptCore& player() { return *models.player; }
  // Calls the global of that name as a constructor with the arguments.
  ScriptAtom construct(const char* global, std::vector<ScriptAtom> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) player().stack().push(*it);
    const ScriptAtom name = player().names().constant(global);
    const std::uint32_t before = player().stack().count();
    static_cast<void>(player().callFunction(nullptr, nullptr, &name, std::int32_t(args.size()), true, nullptr, 0));
    return player().stack().count() + args.size() > before ? player().stack().pop() : ScriptAtom();
  }
  Bytes write(ScriptAtom value) {
    auto* w = new (models.p.gc) VLScriptVariableParser(&player(), false);
    w->serialize(value, true);
    return Bytes(w->buffer(), w->buffer() + w->position());
  }
  ScriptAtom read(const Bytes& bytes) {
    auto* r = new (models.p.gc) VLScriptVariableParser(bytes.data(), std::int32_t(bytes.size()), &player(), false);
    ScriptAtom value;
    r->serialize(value, false);
    return value;
  }

  Dud1Model model;
  player_models_test::TwoModels models{&model};
};

TEST_F(ModelServicesTest, DISABLED_TheModelsDatesRoundTrip) {
  // Turned on with the older model's scope list, through which names reach
  // the global Date (the class itself is the model's).
  script_core_test::TestSecurityContext domain;
  CurrentSecurityContextScope inDomain(player(), &domain);
  ASSERT_NE(player().getGlobalObject(true), nullptr);
  ScriptAtom time;
  time.setInt(100, player());
  const ScriptAtom date = construct("Date", {time});
  const Bytes bytes = write(date);
  ASSERT_EQ(bytes[0], VLScriptVariableParser::kDate);
  ScriptObjectBase* back = read(bytes).object();
  ASSERT_NE(back, nullptr);
  double t = 0;
  EXPECT_TRUE(back->dateValue(t));
  EXPECT_EQ(t, 100);
}

TEST_F(ModelServicesTest, DISABLED_TheModelsXMLDocumentsRoundTrip) {
  // Turned on with the older model's XML documents.
  ScriptAtom text;
  text.setString(player(), "<a/>", 10);
  const Bytes bytes = write(construct("XML", {text}));
  EXPECT_EQ(bytes, (Bytes{0x0F, 0, 0, 0, 4, '<', 'a', '/', '>'}));
  ScriptObjectBase* back = read(bytes).object();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_nativeKind, VLScriptVariableParser::kKindXMLDocument);
}

TEST_F(ModelServicesTest, DISABLED_TheModelsRegisteredClassesAreTyped) {
  // Turned on with the older model's class registry (Object.registerClass).
  const ScriptAtom constructor = construct("Object", {});
  ScriptAtom name;
  name.setString(player(), "pt", 10);
  ScriptObjectBase* objectClass = nullptr;
  ScriptAtom objectGlobal;
  ASSERT_TRUE(player().getVariable(nullptr, player().names().constant("Object"), objectGlobal, nullptr, 0));
  objectClass = objectGlobal.object();
  ASSERT_NE(objectClass, nullptr);
  player().stack().push(constructor);
  player().stack().push(name);
  const ScriptAtom method = player().names().constant("registerClass");
  if (player().callFunction(objectClass, nullptr, &method, 2, false, nullptr, 0) != 0) player().stack().pop();
  ScriptObjectBase* point = player().newScriptObject(nullptr);
  point->setMember(player().m_name.constructor, constructor, kSlotDontEnum);
  const Bytes bytes = write(ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(point) | ScriptAtom::kTagObject));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x10, 0x00, 0x02, 0x70, 0x74}));
}

}  // namespace script_variable_parser_test
