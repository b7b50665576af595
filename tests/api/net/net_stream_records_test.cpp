// Tests of the stream and group statistics records and of
// NetStreamPlayOptions: the records' labelled texts, the play options'
// defaults, and their conversion for the older model's stream (declared
// fields, added properties, a value that refers to itself).
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/net/net_stream_play_options.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"

namespace net_stream_records_test {

namespace atom = zemplar::atom;
using zemplar::Atom;
using zemplar::PlayerToplevel;
using AS3Object = zemplar::ScriptObject;

// Class ids passed to playerClass, which looks up the script class whose constructor record()
// runs.
constexpr std::uint32_t kNetStreamInfoClass = 138;
constexpr std::uint32_t kNetStreamMulticastInfoClass = 148;
constexpr std::uint32_t kNetGroupInfoClass = 183;
constexpr std::uint32_t kNetGroupSendResultClass = 135;

// Joins two views of one player: top and p build and read script objects, while player and
// member() read the older model's objects that the conversion produces.
class NetStreamRecordsTest : public ::testing::Test {
 protected:
  Atom get(Atom object, const char* name) { return top->getPublicProperty(object, p.core->internStringLatin1(name)); }
  void set(Atom object, const char* name, Atom value) {
    top->setPublicProperty(object, p.core->internStringLatin1(name), value);
  }
  std::string text(Atom value) { return vm_test::text(p.core->atomToString(value)); }
  // A record of the class built with 1, 2, ... count (NaN at position nanAt).
  AS3Object* record(std::uint32_t classId, int count, int nanAt = 0) {
    // One slot more than count, because argv[0] carries the class itself and the arguments start
    // at 1.
    std::vector<Atom> argv(std::size_t(count) + 1);
    // Each argument equals its position, so a printed number tells which constructor argument a
    // label reads: audioBufferLength=15 comes from the fifteenth. The default nanAt of 0 matches
    // no position.
    for (int i = 1; i <= count; ++i)
      argv[std::size_t(i)] = p.core->doubleToAtom(i == nanAt ? std::numeric_limits<double>::quiet_NaN() : i);
    zemplar::ClassClosure* c = top->playerClass(classId);
    argv[0] = c->toAtom();
    // The count passed leaves out argv[0]. The record is kept so that a collection cannot free it
    // while the test still reads it.
    return p.kept->keep(atom::pointer<AS3Object>(c->construct(count, argv.data())));
  }
  std::string toText(AS3Object* o) {
    return text(top->callMethodWithFormat<"">(o->toAtom(), p.core->internStringLatin1("toString")));
  }
  // Turns an older-model member into text for comparison: "-" when the lookup fails, "object" for
  // any object. Numbers lose their fraction, so 2.5 would read "2", and a string "null" looks the
  // same as a null value.
  std::string member(ScriptObjectBase* o, const char* name) {
    ScriptAtom v;
    if (!player->getMemberByName(o, name, v, 0, nullptr)) return "-";
    const ScriptAtom u = v.unwrapped();
    if (u.isNull()) return "null";
    if (u.isUndefined()) return "undefined";
    if (u.object() != nullptr) return "object";
    if (u.kind() == ScriptAtom::kInt) return std::to_string(u.intValue());
    if (u.kind() == ScriptAtom::kNumber) return std::to_string(std::int64_t(u.doubleValue()));
    // The C string belongs to the caller, so it is copied into out before being released with
    // systemFree.
    char* s = u.toNewCString();
    std::string out = s != nullptr ? s : "";
    if (s != nullptr) Vxgc::systemFree(s);
    return out;
  }

  // Members initialize in declaration order: models takes the address of model, p refers into
  // models, and top and player are read from those. Moving one above its source would make it use
  // an object not yet built.
  Dud1Model model;
  player_models_test::TwoModels models{&model};
  player_vm_test::PlayerCoreInstance& p = models.p;
  PlayerToplevel* top = p.toplevel;
  player_models_test::ModelPlayer* player = models.player.get();
};

TEST_F(NetStreamRecordsTest, RecordsPrintTheirValuesUnderTheirLabels) {
  // Labels do not follow argument order: 15, 16 and 17 print before 12, 13 and 14. The missing
  // spaces, as in "8dataByteCount", are part of the expected text.
  EXPECT_EQ(toText(record(kNetStreamInfoClass, 20)),
            "currentBytesPerSecond=1 byteCount=2 maxBytesPerSecond=3 audioBytesPerSecond=4 audioByteCount=5 "
            "videoBytesPerSecond=6 videoByteCount=7 dataBytesPerSecond=8dataByteCount=9 playbackBytesPerSecond=10 "
            "droppedFrames=11 audioBufferLength=15videoBufferLength=16 dataBufferLength=17 audioBufferByteLength=12 "
            "videoBufferByteLength=13dataBufferByteLength=14 srtt=18 audioLossRate=19 videoLossRate=20");
  AS3Object* info = record(kNetStreamInfoClass, 20);
  // The property is spelled SRTT although its printed label is srtt.
  EXPECT_EQ(text(get(info->toAtom(), "SRTT")), "18");
  EXPECT_EQ(text(get(info->toAtom(), "videoBufferByteLength")), "13");

  const std::string multicast = toText(record(kNetStreamMulticastInfoClass, 19));
  // rfind with position 0 can match only at the start, so this checks the opening of the text.
  EXPECT_EQ(multicast.rfind("sendDataBytesPerSecond=1 sendControlBytesPerSecond=2 ", 0), 0u) << multicast;
  // The leading space keeps the match from starting inside a longer label that ends in the same
  // words.
  EXPECT_NE(multicast.find(" bytesPushedToPeers=5 fragmentsPushedToPeers=6 "), std::string::npos) << multicast;
  EXPECT_NE(multicast.find(" fragmentsReceivedFromIPMulticast=19"), std::string::npos) << multicast;
  // Reads the fourteenth argument through its property, apart from the printed text.
  EXPECT_EQ(text(get(record(kNetStreamMulticastInfoClass, 19)->toAtom(), "receiveDataBytesPerSecondFromServer")), "14");

  EXPECT_EQ(toText(record(kNetGroupInfoClass, 8)),
            "postingSendDataBytesPerSecond=1 postingSendControlBytesPerSecond=2 "
            "postingReceiveDataBytesPerSecond=3 postingReceiveControlBytesPerSecond=4 routingSendBytesPerSecond=5 "
            "routingReceiveBytesPerSecond=6 objectReplicationSendBytesPerSecond=7 "
            "objectReplicationReceiveBytesPerSecond=8");
  // NO_ROUTE is read from the class object, so no instance is needed.
  EXPECT_EQ(text(get(top->playerClass(kNetGroupSendResultClass)->toAtom(), "NO_ROUTE")), "no route");
}

TEST_F(NetStreamRecordsTest, NaNPrintsAsNaN) {
  // Only the first argument is NaN; byteCount=2 right after it shows that the next value is
  // unaffected.
  EXPECT_EQ(toText(record(kNetStreamInfoClass, 20, 1)).rfind("currentBytesPerSecond=NaN byteCount=2", 0), 0u);
}

TEST_F(NetStreamRecordsTest, PlayOptionsStartWithTheirDefaults) {
  AS3Object* options = p.kept->keep(top->constructWithFormat<"">(top->playerClass(367)));
  EXPECT_EQ(text(get(options->toAtom(), "start")), "-2");
  EXPECT_EQ(text(get(options->toAtom(), "len")), "-1");
  EXPECT_EQ(text(get(options->toAtom(), "offset")), "-1");
  EXPECT_TRUE(atom::isNull(get(options->toAtom(), "streamName")));
  EXPECT_TRUE(atom::isNull(get(options->toAtom(), "oldStreamName")));
  EXPECT_TRUE(atom::isNull(get(options->toAtom(), "transition")));
}

TEST_F(NetStreamRecordsTest, PlayOptionsReachTheOlderModelWithWhatTheScriptAdded) {
  // Sets two declared fields, one name the class does not declare, and a reference to itself. The
  // remaining fields stay at their defaults, so the conversion must carry those across too.
  AS3Object* options = p.kept->keep(top->constructWithFormat<"">(top->playerClass(367)));
  set(options->toAtom(), "streamName", p.core->internStringLatin1("clip")->toAtom());
  set(options->toAtom(), "transition", p.core->internStringLatin1("switch")->toAtom());
  set(options->toAtom(), "custom", p.core->internStringLatin1("mine")->toAtom());
  set(options->toAtom(), "self", options->toAtom());

  ScriptAtom out;
  // The options object goes in twice, directly and as an atom; the calls at the end change only
  // the atom and get different results.
  zemplar::playOptionsToScriptAtom(out, options, options->toAtom());
  ScriptObjectBase* core = out.object();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(member(core, "streamName"), "clip");
  EXPECT_EQ(member(core, "oldStreamName"), "null");
  EXPECT_EQ(member(core, "start"), "-2");
  EXPECT_EQ(member(core, "len"), "-1");
  EXPECT_EQ(member(core, "offset"), "-1");
  EXPECT_EQ(member(core, "transition"), "switch");
  EXPECT_EQ(member(core, "custom"), "mine");
  ScriptAtom self;
  ASSERT_TRUE(player->getMemberByName(core, "self", self, 0, nullptr));
  // Compares object identity: a conversion that made a new copy for each reference would fail
  // here, or never finish on this cycle.
  EXPECT_EQ(self.unwrapped().object(), core) << "the object refers to its one copy";

  // With the same options object, a null atom gives null and the integer 5 gives undefined. Since
  // out still holds the earlier object, each call must also overwrite it.
  zemplar::playOptionsToScriptAtom(out, options, atom::kNullObject);
  EXPECT_TRUE(out.isNull());
  zemplar::playOptionsToScriptAtom(out, options, p.core->intToAtom(5));
  EXPECT_TRUE(out.isUndefined());
}

}  // namespace net_stream_records_test
