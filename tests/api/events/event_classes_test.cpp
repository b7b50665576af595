// Tests of the compiled event classes built on the shared pattern (status,
// progress, network, error, application, window, file, database, media,
// focus, sensor and timer events): defaults and texts, clones that share
// their objects and drop the inaccessible flags, and the members written by
// hand (HTTPStatusEvent's headers, DataEvent's text, the error numbers of
// AsyncErrorEvent and SQLErrorEvent, the stack trace that is copied once).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/events/event_names.h"
#include "tests/api/events/events_test_support.h"
#include "vm/core/array_object.h"

namespace events_test {
namespace {

// The helpers reach each event as script does: it is built through its class object, its
// properties are read and written by public name, and clone is called as a method. A wrong default
// or a missing property therefore shows up here just as it would in script.
class EventClassesTest : public ::testing::Test {
 protected:
  EventsFixture f;

  // Builds an event from the constructor arguments alone and gives nullptr when the result is not
  // a non-null object. The vector is taken by value because the receiver is inserted into it.
  ScriptObject* make(std::uint32_t classId, std::vector<Atom> args) {
    // Slot 0 is the receiver and is not counted as an argument. For make(kStatusEvent,
    // {s("status")}) the array holds null and "status", and the count passed on is 1.
    args.insert(args.begin(), atom::kNullObject);
    const Atom made = f.top->playerClass(classId)->construct(std::int32_t(args.size() - 1), args.data());
    return atom::isNonNull(made, AtomKind::Object) ? atom::pointer<ScriptObject>(made) : nullptr;
  }
  Atom s(const char* text) { return f.str(text)->toAtom(); }
  Atom n(double v) { return f.p.core->doubleToAtom(v); }
  Atom b(bool v) { return atom::fromBoolean(v); }
  // The raw atom is returned, so comparing two object results asks whether they are the same
  // object, not whether their contents are equal. Numbers are mostly put through toNumber or
  // toInt32 before they are compared.
  Atom get(ScriptObject* o, const char* name) { return f.top->getPublicProperty(o->toAtom(), f.str(name)); }
  void set(ScriptObject* o, const char* name, Atom value) { f.top->setPublicProperty(o->toAtom(), f.str(name), value); }
  // A null of either kind reads as "null" here, so this helper can't tell a null string from a
  // null object. Tests that care compare with atom::kNullString or atom::kNullObject directly.
  std::string text(Atom a) { return atom::isNull(a) ? "null" : f.text(f.p.core->atomToString(a)); }
  // The method is looked up by name on the object, so the clone written for the event's own class
  // is the one that runs.
  ScriptObject* clone(ScriptObject* o) {
    const Atom copy = f.top->callMethodWithFormat<"">(o->toAtom(), f.str("clone"));
    return atom::pointer<ScriptObject>(copy);
  }
  // Takes the name from the object's traits rather than from its toString text, because the two
  // can differ: a NetFilterEvent prints itself as NetTransformEvent.
  std::string className(ScriptObject* o) { return f.text(o->traits()->name()); }
  ArrayObject* newArray() { return f.top->newArray(0); }
};

// Class ids of the classes these tests build.
enum : std::uint32_t {
  // The values go straight to playerClass, so they must match the ids under which the classes are
  // registered. The enum is unscoped so that they convert to the std::uint32_t parameter of make
  // without a cast.
  kFileListEvent = 254, kAccelerometerEvent = 257, kGeolocationEvent = 258, kFocusEvent = 264,
  kHTTPStatusEvent = 266, kContextMenuEvent = 269, kNetStatusEvent = 270, kActivityEvent = 271,
  kProgressEvent = 272, kStageOrientationEvent = 273, kStatusEvent = 274, kSyncEvent = 275, kTimerEvent = 276,
  kInvokeEvent = 279, kBrowserInvokeEvent = 280, kHTMLUncaughtScriptExceptionEvent = 281,
  kNativeWindowBoundsEvent = 282, kNativeWindowDisplayStateEvent = 283, kOutputProgressEvent = 284,
  kShaderEvent = 285, kSampleDataEvent = 286, kNetFilterEvent = 287, kDatagramSocketDataEvent = 288,
  kServerSocketConnectEvent = 289, kDNSResolverEvent = 290, kSQLEvent = 303, kSQLUpdateEvent = 305,
  kStorageVolumeChangeEvent = 306, kFullScreenEvent = 316, kNativeDragEvent = 317, kScreenMouseEvent = 323,
  kDataEvent = 379, kErrorEvent = 380, kSQLErrorEvent = 384, kIOErrorEvent = 399, kUncaughtErrorEvent = 400,
  kSecurityErrorEvent = 401, kAsyncErrorEvent = 402,
};

TEST_F(EventClassesTest, EachClassHasItsDefaultsTextAndClone) {
  // A row passes at most the type, so all the other constructor parameters keep their defaults,
  // and these are what the expected text shows. The UncaughtErrorEvent row passes nothing and so
  // checks the default type as well.
  struct Case {
    std::uint32_t classId;
    std::vector<const char*> args;  // string arguments after nothing (the type alone, or none)
    const char* expected;           // toString
    const char* cloneClass;         // the class the clone is made of
  };
  // Several rows are deliberate exceptions to the common pattern. InvokeEvent, FileListEvent,
  // SQLEvent and SQLUpdateEvent print as a plain Event, and a FileListEvent also clones to a plain
  // Event. Some classes leave eventPhase out of their text. Empty strings print as two quotes
  // while null prints without quotes, so code="" and responseURL=null are different defaults.
  const Case cases[] = {
      {kHTTPStatusEvent, {"httpStatus"},
       "[HTTPStatusEvent type=\"httpStatus\" bubbles=false cancelable=false eventPhase=2 status=0 responseURL=null]",
       "HTTPStatusEvent"},
      {kStatusEvent, {"status"},
       "[StatusEvent type=\"status\" bubbles=false cancelable=false eventPhase=2 code=\"\" level=\"\"]", "StatusEvent"},
      {kNetStatusEvent, {"netStatus"},
       "[NetStatusEvent type=\"netStatus\" bubbles=false cancelable=false eventPhase=2 info=null]", "NetStatusEvent"},
      {kSyncEvent, {"sync"}, "[SyncEvent type=\"sync\" bubbles=false cancelable=false eventPhase=2 changeList=null]",
       "SyncEvent"},
      {kProgressEvent, {"progress"},
       "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 bytesLoaded=0 bytesTotal=0]",
       "ProgressEvent"},
      {kOutputProgressEvent, {"outputProgress"},
       "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false eventPhase=2 bytesPending=0 "
       "bytesTotal=0]",
       "OutputProgressEvent"},
      {kDataEvent, {"data"}, "[DataEvent type=\"data\" bubbles=false cancelable=false eventPhase=2 data=\"\"]",
       "DataEvent"},
      {kNetFilterEvent, {"x"},
       "[NetTransformEvent type=\"x\" bubbles=false cancelable=false eventPhase=2 header=null data=null]",
       "NetFilterEvent"},
      {kDatagramSocketDataEvent, {"data"},
       "[DatagramSocketDataEvent type=\"data\" bubbles=false cancelable=false srcAddress=\"\" srcPort=0 "
       "dstAddress=\"\" dstPort=0 data=null]",
       "DatagramSocketDataEvent"},
      {kServerSocketConnectEvent, {"connect"},
       "[ServerSocketConnectEvent type=\"connect\" bubbles=false cancelable=false socket=null]",
       "ServerSocketConnectEvent"},
      {kDNSResolverEvent, {"lookup"},
       "[DNSResolverEvent type=\"lookup\" bubbles=false cancelable=false host=\"\" resourceRecords=null]",
       "DNSResolverEvent"},
      {kErrorEvent, {"error"},
       "[ErrorEvent type=\"error\" bubbles=false cancelable=false eventPhase=2 text=\"\" errorID=0]", "ErrorEvent"},
      {kIOErrorEvent, {"ioError"},
       "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"\" errorID=0]",
       "IOErrorEvent"},
      {kSecurityErrorEvent, {"securityError"},
       "[SecurityErrorEvent type=\"securityError\" bubbles=false cancelable=false eventPhase=2 text=\"\" errorID=0]",
       "SecurityErrorEvent"},
      {kAsyncErrorEvent, {"asyncError"},
       "[AsyncErrorEvent type=\"asyncError\" bubbles=false cancelable=false eventPhase=2 text=\"\" error=null "
       "errorID=0]",
       "AsyncErrorEvent"},
      {kSQLErrorEvent, {"error"}, "[SQLErrorEvent type=\"error\" bubbles=false cancelable=false error=null]",
       "SQLErrorEvent"},
      {kUncaughtErrorEvent, {},
       "[UncaughtErrorEvent type=\"uncaughtError\" bubbles=true cancelable=true eventPhase=2]", "UncaughtErrorEvent"},
      {kInvokeEvent, {"invoke"}, "[Event type=\"invoke\" bubbles=false cancelable=false eventPhase=2]", "InvokeEvent"},
      {kNativeWindowBoundsEvent, {"move"},
       "[NativeWindowBoundsEvent type=\"move\" bubbles=false cancelable=false beforeBounds=null afterBounds=null]",
       "NativeWindowBoundsEvent"},
      {kNativeWindowDisplayStateEvent, {"displayStateChange"},
       "[NativeWindowDisplayStateEvent type=\"displayStateChange\" bubbles=true cancelable=false "
       "beforeDisplayState=\"\" afterDisplayState=\"\"]",
       "NativeWindowDisplayStateEvent"},
      {kStageOrientationEvent, {"orientationChange"},
       "[StageOrientationEvent type=\"orientationChange\" bubbles=false cancelable=false beforeOrientation=null "
       "afterOrientation=null]",
       "StageOrientationEvent"},
      {kFileListEvent, {"selectMultiple"},
       "[Event type=\"selectMultiple\" bubbles=false cancelable=false eventPhase=2]", "Event"},
      {kStorageVolumeChangeEvent, {"storageVolumeMount"},
       "[StorageVolumeChangeEvent type=\"storageVolumeMount\" bubbles=false cancelable=false rootDirectory=null "
       "storageVolume=null]",
       "StorageVolumeChangeEvent"},
      {kActivityEvent, {"activity"},
       "[ActivityEvent type=\"activity\" bubbles=false cancelable=false eventPhase=2 activating=false]",
       "ActivityEvent"},
      {kSQLEvent, {"open"}, "[Event type=\"open\" bubbles=false cancelable=false eventPhase=2]", "SQLEvent"},
      {kSQLUpdateEvent, {"update"}, "[Event type=\"update\" bubbles=false cancelable=false eventPhase=2]",
       "SQLUpdateEvent"},
      {kShaderEvent, {"complete"},
       "[ShaderEvent type=\"complete\" bubbles=false cancelable=false eventPhase=2 bitmapData=null byteArray=null "
       "vector=null]",
       "ShaderEvent"},
      {kSampleDataEvent, {"sampleData"},
       "[SampleDataEvent type=\"sampleData\" bubbles=false cancelable=false eventPhase=2 position=0 data=null]",
       "SampleDataEvent"},
      {kFocusEvent, {"focusIn"},
       "[FocusEvent type=\"focusIn\" bubbles=true cancelable=false eventPhase=2 relatedObject=null shiftKey=false "
       "keyCode=0 direction=\"none\"]",
       "FocusEvent"},
      {kContextMenuEvent, {"menuSelect"},
       "[ContextMenuEvent type=\"menuSelect\" bubbles=false cancelable=false eventPhase=2 mouseTarget=null "
       "contextMenuOwner=null]",
       "ContextMenuEvent"},
      {kFullScreenEvent, {"fullScreen"},
       "[FullScreenEvent type=\"fullScreen\" bubbles=false cancelable=false eventPhase=2 fullScreen=false]",
       "FullScreenEvent"},
      {kNativeDragEvent, {"nativeDragOver"},
       "[NativeDragEvent type=\"nativeDragOver\" bubbles=false cancelable=true localX=NaN localY=NaN stageX=NaN "
       "stageY=NaN relatedObject=null clipboard=null allowedActions=null dropAction=null controlKey=false "
       "altKey=false shiftKey=false commandKey=false]",
       "NativeDragEvent"},
      {kScreenMouseEvent, {"click"},
       "[ScreenMouseEvent type=\"click\" bubbles=false cancelable=false screenX=NaN screenY=NaN ctrlKey=false "
       "altKey=false shiftKey=false buttonDown=false commandKey=false controlKey=false]",
       "ScreenMouseEvent"},
      {kAccelerometerEvent, {"update"},
       "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false timestamp=0 accelerationX=0 "
       "accelerationY=0 accelerationZ=0]",
       "AccelerometerEvent"},
      {kGeolocationEvent, {"update"},
       "[GeolocationEvent type=\"update\" bubbles=false cancelable=false latitude=0 longitude=0 altitude=0 "
       "horizontalAccuracy=0 verticalAccuracy=0 speed=0 heading=0 timestamp=0]",
       "GeolocationEvent"},
      {kTimerEvent, {"timer"}, "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]",
       "TimerEvent"},
  };
  for (const Case& c : cases) {
    std::vector<Atom> args;
    for (const char* a : c.args) args.push_back(s(a));
    ScriptObject* event = make(c.classId, args);
    // The expected text serves as the label of the row in failure messages. ASSERT ends the whole
    // test here, since the lines below dereference the pointer, while a failed EXPECT lets the
    // remaining rows run.
    ASSERT_NE(event, nullptr) << c.expected;
    EXPECT_EQ(text(event->toAtom()), c.expected);
    ScriptObject* copy = clone(event);
    ASSERT_NE(copy, nullptr) << c.expected;
    EXPECT_NE(copy, event);
    // Checked apart from the text, because a clone that prints "[Event" may still have to be an
    // InvokeEvent or an SQLEvent.
    EXPECT_EQ(className(copy), c.cloneClass) << c.expected;
    // Type, bubbles and cancelable are compared one by one rather than through toString, since
    // these three must survive even where the clone is of another class.
    EXPECT_EQ(text(get(copy, "type")), text(get(event, "type")));
    EXPECT_EQ(get(copy, "bubbles"), get(event, "bubbles")) << c.expected;
    EXPECT_EQ(get(copy, "cancelable"), get(event, "cancelable")) << c.expected;
  }
}

TEST_F(EventClassesTest, ClonesCarryTheValuesAndShareTheirObjects) {
  // The array is kept while further objects are allocated, so that the identity compared below
  // stays that of this array.
  ScriptObject* info = f.p.kept->keep(f.top->newArray(0));
  // The arguments follow the constructor's order: type, bubbles, cancelable, then the members of
  // the class itself. Bubbles is true here, against the default, so a clone that fell back to
  // defaults would fail.
  ScriptObject* net = make(kNetStatusEvent, {s("netStatus"), b(true), b(false), info->toAtom()});
  ScriptObject* netCopy = clone(net);
  EXPECT_EQ(get(netCopy, "info"), info->toAtom()) << "the info object is shared, not copied";
  EXPECT_EQ(get(netCopy, "bubbles"), atom::kTrue);

  // A fraction and a value far beyond 32 bits show that the byte counts are kept as Numbers and
  // not cut to integers. 1e20 prints with all its digits because Number text turns to an exponent
  // only from 1e21 on.
  ScriptObject* progress = make(kProgressEvent, {s("progress"), b(false), b(false), n(1.5), n(1e20)});
  EXPECT_EQ(text(clone(progress)->toAtom()),
            "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 bytesLoaded=1.5 "
            "bytesTotal=100000000000000000000]");

  // The two flags differ, so a clone that swapped bubbles and cancelable would be noticed.
  ScriptObject* status = make(kStatusEvent, {s("status"), b(false), b(true), s("Code.X"), s("error")});
  EXPECT_EQ(text(clone(status)->toAtom()),
            "[StatusEvent type=\"status\" bubbles=false cancelable=true eventPhase=2 code=\"Code.X\" level=\"error\"]");

  ScriptObject* io = make(kIOErrorEvent, {s("ioError"), b(false), b(false), s("lost"), n(2032)});
  EXPECT_EQ(text(clone(io)->toAtom()),
            "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"lost\" errorID=2032]");

  // The addresses and the ports differ between source and destination, so swapped pairs would show
  // in the text.
  ScriptObject* datagram = make(kDatagramSocketDataEvent, {s("data"), b(false), b(false), s("10.0.0.1"), n(7),
                                                           s("10.0.0.2"), n(9), atom::kNullObject});
  EXPECT_EQ(text(clone(datagram)->toAtom()),
            "[DatagramSocketDataEvent type=\"data\" bubbles=false cancelable=false srcAddress=\"10.0.0.1\" "
            "srcPort=7 dstAddress=\"10.0.0.2\" dstPort=9 data=null]");

  ScriptObject* orientation =
      make(kStageOrientationEvent, {s("orientationChange"), b(false), b(false), s("default"), s("rotatedLeft")});
  ScriptObject* orientationCopy = clone(orientation);
  EXPECT_EQ(text(get(orientationCopy, "afterOrientation")), "rotatedLeft");
  // StageOrientationEvent does have a beforeBounds property although its toString leaves it out.
  // It must read as a null object, not as undefined.
  EXPECT_EQ(get(orientationCopy, "beforeBounds"), atom::kNullObject);

  ScriptObject* invoke = make(kInvokeEvent, {s("invoke")});
  // The text of an InvokeEvent is that of a plain Event, so the default of reason can be seen only
  // by reading the property.
  EXPECT_EQ(text(get(invoke, "reason")), "standard");
  EXPECT_EQ(text(get(clone(invoke), "reason")), "standard");

  // Table and rowID are not part of the printed text either, so each is read from a clone by name.
  ScriptObject* update = make(kSQLUpdateEvent, {s("insert"), b(false), b(false), s("t"), n(42)});
  EXPECT_EQ(text(get(clone(update), "table")), "t");
  EXPECT_EQ(f.p.core->toNumber(get(clone(update), "rowID")), 42);

  // The fourth argument must reach fullScreen and leave the inherited activating flag alone, which
  // is why the two are read separately.
  ScriptObject* full = make(kFullScreenEvent, {s("fullScreen"), b(false), b(false), b(true)});
  EXPECT_EQ(get(full, "activating"), atom::kFalse) << "the ActivityEvent part keeps its default";
  EXPECT_EQ(get(clone(full), "fullScreen"), atom::kTrue);
}

// The flag has no constructor argument in these calls: it is set to true on the source afterwards,
// and the clone must still start at false.
TEST_F(EventClassesTest, InaccessibleFlagsAreNotCloned) {
  for (std::uint32_t classId : {std::uint32_t(kFocusEvent), std::uint32_t(kContextMenuEvent)}) {
    ScriptObject* event = make(classId, {s("x")});
    const char* flag = classId == kFocusEvent ? "isRelatedObjectInaccessible" : "isMouseTargetInaccessible";
    set(event, flag, atom::kTrue);
    // Without this check the test would also pass if the write had no effect, since the clone's
    // false would then prove nothing.
    EXPECT_EQ(get(event, flag), atom::kTrue);
    EXPECT_EQ(get(clone(event), flag), atom::kFalse) << flag;
  }
}

TEST_F(EventClassesTest, HttpStatusHeadersAreAnEmptyArraySharedByTheClone) {
  ScriptObject* event = make(kHTTPStatusEvent, {s("httpStatus"), b(false), b(false), n(404)});
  // Read before cloning, so that the atom of the source's array can be compared with the one the
  // clone returns.
  const Atom headers = get(event, "responseHeaders");
  // The next line treats the atom as an ArrayObject pointer, so the test has to stop here if it is
  // null or not an object.
  ASSERT_TRUE(atom::isNonNull(headers, AtomKind::Object));
  EXPECT_EQ(atom::pointer<ArrayObject>(headers)->getLength(), 0u);
  // The property is a String, so its unset value is the null string atom and not the null object
  // atom. The text helper would show "null" for both.
  EXPECT_EQ(get(event, "responseURL"), atom::kNullString);
  set(event, "responseURL", s("http://a/b"));
  // Cloned after responseURL is written, so the copy shows that a value set later is carried over
  // as well as the constructor's status.
  ScriptObject* copy = clone(event);
  EXPECT_EQ(get(copy, "responseHeaders"), headers) << "the same Array object";
  EXPECT_EQ(text(get(copy, "responseURL")), "http://a/b");
  EXPECT_EQ(f.p.core->toInt32(get(copy, "status")), 404);
}

TEST_F(EventClassesTest, DataIsTheTextOfTheTextEvent) {
  // The fourth argument is read back through text first, then each name is written and read
  // through the other. Both names must reach one stored value: if they were two fields, "xyz"
  // written to data would leave text at "abc".
  ScriptObject* event = make(kDataEvent, {s("data"), b(false), b(false), s("abc")});
  EXPECT_EQ(text(get(event, "text")), "abc");
  set(event, "data", s("xyz"));
  EXPECT_EQ(text(get(event, "text")), "xyz");
  set(event, "text", s("123"));
  EXPECT_EQ(text(get(event, "data")), "123");
}

TEST_F(EventClassesTest, ErrorNumbersComeFromTheErrors) {
  // An ErrorEvent holds no error object. Its errorID is just the fifth argument, so 5 has to come
  // through the clone unchanged.
  ScriptObject* nullError = f.p.kept->keep(make(kErrorEvent, {s("error"), b(false), b(false), s("x"), n(5)}));
  EXPECT_EQ(text(get(nullError, "text")), "x");
  EXPECT_EQ(f.p.core->toInt32(get(clone(nullError), "errorID")), 5);

  // A TypeError of id 1009, made as the VM makes it.
  const vm_test::ThrownError thrown = f.thrownBy([&] { static_cast<void>(f.top->getPublicProperty(atom::kNullObject, f.str("x"))); });
  // Reading a property of null makes the VM throw a real error that carries its own number. The
  // checks below depend on that number, so the test stops if nothing was thrown or the id is not
  // 1009.
  ASSERT_TRUE(thrown.thrown);
  ASSERT_EQ(thrown.id, 1009);
  ScriptObject* async = make(kAsyncErrorEvent, {s("asyncError"), b(false), b(false), s("t"), thrown.value});
  EXPECT_EQ(f.p.core->toInt32(get(async, "errorID")), 1009) << "taken from the error, no id passed";
  EXPECT_EQ(get(async, "error"), thrown.value);
  EXPECT_EQ(get(clone(async), "error"), thrown.value) << "the clone shares the error";
  // The clone must report the same number as its source, although the id was never given as an
  // argument of its own.
  EXPECT_EQ(f.p.core->toInt32(get(clone(async), "errorID")), 1009);

  // This constructor takes the error directly after the flags, with no text argument. Both text
  // and errorID are read out of the error, so text must equal the error's message.
  ScriptObject* sql = make(kSQLErrorEvent, {s("error"), b(false), b(false), thrown.value});
  EXPECT_EQ(f.p.core->toInt32(get(sql, "errorID")), 1009);
  EXPECT_EQ(text(get(sql, "text")), text(get(atom::pointer<ScriptObject>(thrown.value), "message")));
  // With no error to read from, text is an empty string and errorID is 0, and neither read throws.
  ScriptObject* noSql = make(kSQLErrorEvent, {s("error")});
  EXPECT_EQ(text(get(noSql, "text")), "");
  EXPECT_EQ(f.p.core->toInt32(get(noSql, "errorID")), 0);

  // Built without arguments, the event has a null error. The next one shows that the error may be
  // any value: the number 7 survives the clone as it is.
  ScriptObject* uncaught = make(kUncaughtErrorEvent, {});
  EXPECT_EQ(get(uncaught, "error"), atom::kNullObject);
  ScriptObject* carrying = make(kUncaughtErrorEvent, {s("uncaughtError"), b(true), b(true), n(7)});
  EXPECT_EQ(f.p.core->toInt32(get(clone(carrying), "error")), 7);
}

TEST_F(EventClassesTest, AStackTraceIsCopiedOnceOnFirstRead) {
  // Both the array and its holder are kept, because the test goes on using them after it has
  // allocated the event, its copy and more strings.
  ArrayObject* trace = f.p.kept->keep(newArray());
  for (const char* frame : {"a", "b", "c"}) {
    // push takes a pointer to its arguments and a count, so the atom needs a variable whose
    // address can be passed.
    const Atom entry = s(frame);
    static_cast<void>(trace->push(&entry, 1));
  }
  // A plain object with a stackTrace property is enough as the exception, as the event finds the
  // trace by that property name and needs no Error class.
  ScriptObject* holder = f.p.kept->keep(f.top->objectClass()->createPlainInstance());
  set(holder, "stackTrace", trace->toAtom());
  // Only the exception is passed. The type and the flags come from the class itself:
  // uncaughtScriptException, not bubbling, cancelable.
  ScriptObject* event = make(kHTMLUncaughtScriptExceptionEvent, {holder->toAtom()});
  EXPECT_EQ(text(get(event, "type")), "uncaughtScriptException");
  EXPECT_EQ(get(event, "bubbles"), atom::kFalse);
  EXPECT_EQ(get(event, "cancelable"), atom::kTrue);
  // This first read is what makes the copy, so it must come before the fourth entry is pushed
  // below.
  const Atom first = get(event, "stackTrace");
  ASSERT_TRUE(atom::isNonNull(first, AtomKind::Object));
  EXPECT_NE(first, trace->toAtom()) << "a copy, not the exception's own array";
  EXPECT_EQ(atom::pointer<ArrayObject>(first)->getLength(), 3u);
  // The source now has four entries while the copy must stay at three. If each read made a new
  // copy, the next check would find another array, and one of length 4.
  const Atom more = s("d");
  static_cast<void>(trace->push(&more, 1));
  EXPECT_EQ(get(event, "stackTrace"), first) << "later reads give the same copy";
  EXPECT_EQ(atom::pointer<ArrayObject>(first)->getLength(), 3u) << "later changes of the trace are not seen";
  // The exception itself is handed to the clone as the same object; only its trace is copied.
  EXPECT_EQ(get(clone(event), "exceptionValue"), holder->toAtom());

  // A thrown number carries no array of frames, so stackTrace reads as null and does not throw.
  ScriptObject* plain = make(kHTMLUncaughtScriptExceptionEvent, {n(3)});
  EXPECT_EQ(get(plain, "stackTrace"), atom::kNullObject);

  // Unlike the number 3, null and undefined can't be carried: the construction itself throws. The
  // ids differ, 1009 for null and 1010 for undefined, so the two cases are listed separately.
  const struct {
    Atom value;
    std::int32_t id;
  } refused[] = {{atom::kNullObject, 1009}, {atom::kUndefined, 1010}};
  for (const auto& r : refused) {
    const vm_test::ThrownError e = f.thrownBy([&] { static_cast<void>(make(kHTMLUncaughtScriptExceptionEvent, {r.value})); });
    EXPECT_TRUE(e.thrown);
    EXPECT_EQ(e.id, r.id);
  }
}

TEST_F(EventClassesTest, DragAndScreenMouseEventsSetTheirMouseParts) {
  for (const char* type : {"nativeDragDrop", "nativeDragComplete", "nativeDragOver", "nativeDragStart"}) {
    ScriptObject* drag = make(kNativeDragEvent, {s(type)});
    // The drag event works out buttonDown from its type: false for a drop or a completed drag,
    // true for the other two types tested. The std::string makes this a comparison of characters
    // and not of pointers.
    const bool down = std::string(type) != "nativeDragDrop" && std::string(type) != "nativeDragComplete";
    EXPECT_EQ(get(drag, "buttonDown"), atom::fromBoolean(down)) << type;
    EXPECT_EQ(get(drag, "bubbles"), atom::kFalse);
    EXPECT_EQ(get(drag, "cancelable"), atom::kTrue);
  }
  // The order is type, flags, localX 1, localY 2, then three nulls for relatedObject, clipboard
  // and allowedActions, then dropAction "copy" and controlKey true.
  ScriptObject* control = make(kNativeDragEvent, {s("nativeDragOver"), b(false), b(true), n(1), n(2),
                                                  atom::kNullObject, atom::kNullObject, atom::kNullObject,
                                                  s("copy"), b(true)});
  EXPECT_EQ(get(control, "controlKey"), atom::kTrue);
  // The key argument of a drag event sets controlKey only. The inherited ctrlKey is a separate
  // property and stays false, so handlers see different values under the two names.
  EXPECT_EQ(get(control, "ctrlKey"), atom::kFalse);
  ScriptObject* controlCopy = clone(control);
  EXPECT_EQ(text(get(controlCopy, "dropAction")), "copy");
  EXPECT_EQ(get(controlCopy, "controlKey"), atom::kTrue);
  EXPECT_EQ(f.p.core->toNumber(get(controlCopy, "localY")), 2);

  ScriptObject* screen = make(kScreenMouseEvent, {s("click")});
  // NaN is unequal to itself, so the default has to be tested with isnan. The inherited localX is
  // 0 instead, as the NaN default belongs to the screen coordinates.
  EXPECT_TRUE(std::isnan(f.p.core->toNumber(get(screen, "screenX"))));
  EXPECT_EQ(f.p.core->toNumber(get(screen, "localX")), 0);
  EXPECT_EQ(f.p.core->toNumber(get(screen, "stageX")), 0) << "no interactive target yet";
  // After the flags come screenX 30, screenY 40 and the key flag. Here that flag does set ctrlKey,
  // unlike in the drag event above.
  ScriptObject* placed = make(kScreenMouseEvent, {s("mouseDown"), b(false), b(false), n(30), n(40), b(true)});
  EXPECT_EQ(f.p.core->toNumber(get(clone(placed), "screenY")), 40);
  EXPECT_EQ(get(clone(placed), "ctrlKey"), atom::kTrue);
}

TEST_F(EventClassesTest, SensorEventsStoreTheirReadings) {
  // The timestamp comes first among the readings, then the three axes. The four values differ, so
  // a shifted argument would show.
  ScriptObject* accel = make(kAccelerometerEvent, {s("update"), b(false), b(false), n(5), n(1), n(2), n(3)});
  EXPECT_EQ(f.p.core->toNumber(get(accel, "timestamp")), 5);
  EXPECT_EQ(f.p.core->toNumber(get(accel, "accelerationZ")), 3);
  EXPECT_EQ(text(clone(accel)->toAtom()),
            "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false timestamp=5 accelerationX=1 "
            "accelerationY=2 accelerationZ=3]");
  // The geolocation timestamp is stored as a 32-bit integer by the ToInt32 rule. Fractions are cut
  // toward zero, so 1.9 gives 1 and -1.9 gives -1, and larger values wrap: 4294967297 is 2^32 + 1
  // and leaves 1.
  const struct {
    double timestamp;
    std::int32_t stored;
  } stamps[] = {{1.9, 1}, {-1.9, -1}, {4294967297.0, 1}};
  for (const auto& t : stamps) {
    // Here the timestamp is the last argument, after seven readings, while the accelerometer event
    // takes it first.
    ScriptObject* geo =
        make(kGeolocationEvent, {s("update"), b(false), b(false), n(0), n(0), n(0), n(0), n(0), n(0), n(0), n(t.timestamp)});
    // Compared with an integer atom and without a conversion, so a stored 1.9 could not pass by
    // being rounded in the test.
    EXPECT_EQ(get(geo, "timestamp"), f.p.core->intToAtom(t.stored)) << t.timestamp;
  }
}

TEST_F(EventClassesTest, NativelyRaisedEventsTakeTheirArgumentsInConstructorOrder) {
  EventDispatcherObject* d = f.newDispatcher();
  std::string seen;
  // Adds a listener that records the event's text while it is being dispatched. Seen is emptied
  // first, so an event that never arrives leaves an empty string and fails the comparison instead
  // of matching an earlier row.
  const auto capture = [&](const char* type) {
    f.add(d, type, f.listener(1, [&](EventObject* e) { seen = text(e->toAtom()); }));
    seen.clear();
  };
  const auto name = [&](const char* type) { return f.str(type); };
  // The dispatch is held in a function so that it runs only after the listener for its type has
  // been added.
  struct Case {
    const char* type;
    std::function<void()> raise;
    const char* expected;
  };
  // Neighbouring arguments differ, such as 5 and 10 or ports 1 and 2, so a swapped pair would show
  // in the text. dispatchProgressEvent builds an OutputProgressEvent when given the outputProgress
  // name, while dispatchErrorEvent builds a plain ErrorEvent even for ioError.
  const Case cases[] = {
      {"progress", [&] { d->dispatchProgressEvent(name("progress"), false, false, 5, 10); },
       "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 bytesLoaded=5 bytesTotal=10]"},
      {"outputProgress", [&] { d->dispatchProgressEvent(f.p.core->constantString(event_names::kOutputProgress), false, false, 1, 2); },
       "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false eventPhase=2 bytesPending=1 "
       "bytesTotal=2]"},
      {"status", [&] { d->dispatchStatusEvent(name("status"), false, false, "A.B", "status"); },
       "[StatusEvent type=\"status\" bubbles=false cancelable=false eventPhase=2 code=\"A.B\" level=\"status\"]"},
      {"httpStatus", [&] { d->dispatchHTTPStatusEvent(name("httpStatus"), false, false, 200); },
       "[HTTPStatusEvent type=\"httpStatus\" bubbles=false cancelable=false eventPhase=2 status=200 "
       "responseURL=null]"},
      {"data", [&] { d->dispatchDataEvent(name("data"), false, false, "<x/>"); },
       "[DataEvent type=\"data\" bubbles=false cancelable=false eventPhase=2 data=\"<x/>\"]"},
      {"ioError", [&] { d->dispatchErrorEvent(name("ioError"), false, false, f.str("gone"), 2032); },
       "[ErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"gone\" errorID=2032]"},
      {"data", [&] { d->dispatchDatagramSocketDataEvent(name("data"), false, false, f.str("a"), 1, f.str("b"), 2, nullptr); },
       "[DatagramSocketDataEvent type=\"data\" bubbles=false cancelable=false srcAddress=\"a\" srcPort=1 "
       "dstAddress=\"b\" dstPort=2 data=null]"},
      {"lookup", [&] { d->dispatchDNSResolverEvent(name("lookup"), false, false, f.str("h"), nullptr); },
       "[DNSResolverEvent type=\"lookup\" bubbles=false cancelable=false host=\"h\" resourceRecords=null]"},
      {"sampleData", [&] { d->dispatchSampleDataEvent(name("sampleData"), false, false, 4096, nullptr); },
       "[SampleDataEvent type=\"sampleData\" bubbles=false cancelable=false eventPhase=2 position=4096 data=null]"},
      {"orientationChange",
       [&] { d->dispatchStageOrientationEvent(name("orientationChange"), false, true, f.str("default"), f.str("upsideDown")); },
       "[StageOrientationEvent type=\"orientationChange\" bubbles=false cancelable=true "
       "beforeOrientation=\"default\" afterOrientation=\"upsideDown\"]"},
      {"timer", [&] { d->dispatchTimerEvent(name("timer"), false, false); },
       "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]"},
  };
  for (const Case& c : cases) {
    capture(c.type);
    c.raise();
    EXPECT_EQ(seen, c.expected);
    // The dispatcher is shared by all rows and the type "data" occurs in two of them, so without
    // this the later row would run two listeners.
    d->removeAllListeners();
  }
}

}  // namespace
}  // namespace events_test
