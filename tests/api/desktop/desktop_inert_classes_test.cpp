// The desktop classes this platform cannot serve: printing, HTML content
// and native processes answer their fixed values, ignore what is set and
// fail the operations that would need the missing facility; their option,
// record and constant classes behave as anywhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/api/display/display_api_test_support.h"
#include "vm/core/multiname.h"

namespace display_api_test {
namespace {

// Drives the printing, HTML and native process classes the way script would, by constructing
// objects from the class ids below and then getting, setting and calling members by name. Members
// introduced by a later API version go through getAt, setAt and callAt, which qualify the name
// with that version; the rest use the plain get, set and call of DisplayApiFixture. Errors are
// caught by thrownBy, and errorOf turns them into short strings that can be compared in one
// expectation. Writes come before the matching reads, so a fixed answer shows that the written
// value was dropped.
constexpr std::uint32_t kPaperSize = 157;
constexpr std::uint32_t kPrintJobOptions = 158;
constexpr std::uint32_t kPrintJobOrientation = 159;
constexpr std::uint32_t kPrintMethod = 160;
constexpr std::uint32_t kPrintUIOptions = 161;
constexpr std::uint32_t kPrintJob = 344;
constexpr std::uint32_t kHTMLHistoryItem = 113;
constexpr std::uint32_t kHTMLHost = 114;
constexpr std::uint32_t kHTMLPDFCapability = 116;
constexpr std::uint32_t kHTMLSWFCapability = 117;
constexpr std::uint32_t kHTMLWindowCreateOptions = 119;
constexpr std::uint32_t kHTMLLoader = 413;
constexpr std::uint32_t kNativeProcessStartupInfo = 38;
constexpr std::uint32_t kNativeProcess = 315;
constexpr std::uint32_t kURLRequest = 130;

// Names of the "10.1" and "kyn2.0" API versions.
constexpr std::int32_t kVersion10_1 = 667;

// The process ids of this process's children, as the kernel lists them.
std::string childProcesses() {
  // The thread id in this path equals the process id, so the list is the one the kernel keeps for
  // the main thread. A file that cannot be opened gives an empty string, not an error.
  std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
constexpr std::int32_t kVersionKyn2 = 668;

// Adds versioned member access to DisplayApiFixture, along with string forms of errors and atoms,
// so that expectations can be written as tables of names and values.
class DesktopInertClassesTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // The public namespace is marked with the API bit of the given version, so the lookup is made as
  // content of that version would make it. A bare name would not carry that mark.
  Multiname versioned(const char* name, std::int32_t version) {
    return Multiname(core->getPublicNamespace(core->apiBitForVersion(version)), str(name));
  }
  // A member of a later API version, as content of that version reads it.
  Atom getAt(ScriptObject* o, const char* name, std::int32_t version = kVersionKyn2) {
    const Multiname m = versioned(name, version);
    return top->getProperty(o->toAtom(), &m, top->toVTable(o->toAtom()));
  }
  void setAt(ScriptObject* o, const char* name, Atom value, std::int32_t version = kVersionKyn2) {
    const Multiname m = versioned(name, version);
    top->setProperty(o->toAtom(), &m, value, top->toVTable(o->toAtom()));
  }
  // The receiver takes slot 0 of argv but is not part of the count passed on: one argument gives
  // two atoms in argv and a count of 1.
  Atom callAt(ScriptObject* o, const char* name, std::vector<Atom> args = {}, std::int32_t version = kVersionKyn2) {
    const Multiname m = versioned(name, version);
    std::vector<Atom> argv{o->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return top->callProperty(o->toAtom(), &m, std::int32_t(args.size()), argv.data(), top->toVTable(o->toAtom()));
  }
  // Gives the class name and the id, as in "IOError 2055", or "none" when f returns normally, so
  // success and failure are compared through the same expectation.
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  // The null string atom is caught before atomToString and spelled "null", which lets the tables
  // below hold a null value as ordinary text.
  std::string textOf(Atom value) { return value == atom::kNullString ? "null" : vm_test::text(core->atomToString(value)); }
  // Constructs with no arguments and hands the object to kept, so it stays reachable while the
  // test goes on allocating.
  ScriptObject* make(std::uint32_t id) { return kept->keep(top->constructWithFormat<"">(cls(id))); }
};

TEST_F(DesktopInertClassesTest, PrintJobIsUnsupportedAndFailsEveryOperation) {
  ClassClosure* printJob = cls(kPrintJob);
  // This member is looked up under version 10.1, unlike its neighbours, which use the default
  // version of getAt.
  EXPECT_EQ(getAt(printJob, "isSupported", kVersion10_1), atom::kFalse);
  EXPECT_EQ(getAt(printJob, "supportsPageSetupDialog"), atom::kFalse);
  EXPECT_EQ(getAt(printJob, "active"), atom::kFalse);
  EXPECT_EQ(getAt(printJob, "printers"), atom::kNullObject);

  ScriptObject* job = make(kPrintJob);
  // None of these values may stick: copies is set to 3 here and must read 0 in the tables below,
  // and orientation, printer and jobName must read as null strings.
  setAt(job, "printer", str("lp0")->toAtom());
  setAt(job, "jobName", str("report")->toAtom());
  setAt(job, "copies", core->intToAtom(3));
  setAt(job, "orientation", str("landscape")->toAtom());
  struct Read {
    const char* name;
    Atom expected;
  };
  // These members are read by their plain names. The second table holds the ones that need a
  // versioned name and so goes through getAt.
  const Read base[] = {{"paperHeight", core->intToAtom(0)}, {"paperWidth", core->intToAtom(0)},
                       {"pageHeight", core->intToAtom(0)},  {"pageWidth", core->intToAtom(0)},
                       {"orientation", atom::kNullString}};
  for (const Read& r : base) EXPECT_EQ(get(job, r.name), r.expected) << r.name;
  // String members answer the null string atom and object members the null object atom; the
  // comparison is on atoms, so the kind of null has to match too.
  const Read later[] = {{"printer", atom::kNullString},          {"jobName", atom::kNullString},
                        {"paperArea", atom::kNullObject},        {"printableArea", atom::kNullObject},
                        {"maxPixelsPerInch", core->intToAtom(0)}, {"isColor", atom::kFalse},
                        {"firstPage", core->intToAtom(0)},       {"lastPage", core->intToAtom(0)},
                        {"copies", core->intToAtom(0)}};
  for (const Read& r : later) EXPECT_EQ(getAt(job, r.name), r.expected) << r.name;

  EXPECT_EQ(errorOf([&] { call(job, "start"); }), "IOError 2055");
  EXPECT_EQ(errorOf([&] { call(job, "start"); }), "IOError 2055") << "a second start fails the same way";
  EXPECT_EQ(errorOf([&] { callAt(job, "start2"); }), "IOError 2055");
  EXPECT_EQ(errorOf([&] { call(job, "send"); }), "IOError 2056");
  // The null page is not reported as a bad argument: the error is 2057, the one for a failed
  // addPage.
  EXPECT_EQ(errorOf([&] { call(job, "addPage", {atom::kNullObject}); }), "IOError 2057") << "before any check";
  EXPECT_EQ(errorOf([&] { callAt(job, "showPageSetupDialog"); }), "IllegalOperationError 2037");
  // These two calls return quietly although no job was started, and selectPaperSize accepts a name
  // that is no paper size.
  EXPECT_EQ(errorOf([&] { callAt(job, "terminate"); }), "none");
  EXPECT_EQ(errorOf([&] { callAt(job, "selectPaperSize", {str("whatever")->toAtom()}); }), "none");
}

TEST_F(DesktopInertClassesTest, PrintOptionsKeepTheirValuesAndTheMethodIsStoredBeforeItIsChecked) {
  ScriptObject* options = make(kPrintJobOptions);
  EXPECT_EQ(get(options, "printAsBitmap"), atom::kFalse);
  EXPECT_EQ(getAt(options, "printMethod"), atom::kNullString);
  // The default is NaN, which compares unequal even to itself, so it needs isnan and not
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(core->toNumber(getAt(options, "pixelsPerInch"))));
  ScriptObject* asBitmap = kept->keep(top->constructWithFormat<"b">(cls(kPrintJobOptions), true));
  EXPECT_EQ(get(asBitmap, "printAsBitmap"), atom::kTrue);

  struct Case {
    Atom value;
    const char* error;
    const char* readBack;
  };
  // In the last two rows the setter throws and the refused value is still read back. After
  // "bitmap", setting "AUTO" raises 2008 and the property then reads "AUTO", not "bitmap";
  // matching is therefore case-sensitive and the store comes before the check.
  const Case cases[] = {{str("auto")->toAtom(), "none", "auto"},
                        {str("vector")->toAtom(), "none", "vector"},
                        {str("bitmap")->toAtom(), "none", "bitmap"},
                        {str("AUTO")->toAtom(), "ArgumentError 2008", "AUTO"},
                        {atom::kNullString, "ArgumentError 2008", "null"}};
  // The rows share one options object, so each read back also shows that the previous row's value
  // was replaced.
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { setAt(options, "printMethod", c.value); }), c.error) << c.readBack;
    EXPECT_EQ(textOf(getAt(options, "printMethod")), c.readBack);
  }

  ScriptObject* ui = make(kPrintUIOptions);
  EXPECT_EQ(get(ui, "minPage"), core->intToAtom(0));
  EXPECT_EQ(get(ui, "maxPage"), core->intToAtom(0));
  EXPECT_EQ(get(ui, "disablePageRange"), atom::kFalse);

  struct Constant {
    std::uint32_t classId;
    const char* name;
    const char* value;
  };
  // The constants are static, so they are read from the class closure and not from an instance.
  const Constant constants[] = {{kPaperSize, "LETTER", "letter"},          {kPaperSize, "ENV_PERSONAL", "env_personal"},
                                {kPaperSize, "CHOUKEI3GOU", "choukei3gou"}, {kPrintMethod, "AUTO", "auto"},
                                {kPrintMethod, "VECTOR", "vector"},         {kPrintJobOrientation, "PORTRAIT", "portrait"}};
  for (const Constant& c : constants) EXPECT_EQ(textOf(get(cls(c.classId), c.name)), c.value) << c.name;
}

TEST_F(DesktopInertClassesTest, HTMLLoaderLoadsNothingAndReadsNoSize) {
  ClassClosure* loaderClass = cls(kHTMLLoader);
  EXPECT_EQ(getAt(loaderClass, "isSupported"), atom::kFalse);
  // The capability values are the same numbers as the two ERROR constants checked below, so script
  // comparing them learns that no reader or player was found.
  EXPECT_EQ(get(loaderClass, "pdfCapability"), core->intToAtom(3201));
  EXPECT_EQ(getAt(loaderClass, "swfCapability"), core->intToAtom(3221));
  EXPECT_EQ(get(cls(kHTMLPDFCapability), "ERROR_INSTALLED_READER_NOT_FOUND"), core->intToAtom(3201));
  EXPECT_EQ(get(cls(kHTMLSWFCapability), "ERROR_INSTALLED_PLAYER_NOT_FOUND"), core->intToAtom(3221));
  EXPECT_EQ(call(loaderClass, "createRootWindow", {atom::kTrue}), atom::kNullObject);

  auto* loader = static_cast<ScriptObject*>(make(kHTMLLoader));
  // The loader gets a child that is 100 by 100. Without it a size of 0 would prove nothing, since
  // an empty container has no extent anyway.
  ShapeObject* child = newShape();
  static_cast<void>(call(child->get_graphics(), "beginFill", {core->intToAtom(0xff0000)}));
  static_cast<void>(call(child->get_graphics(), "drawRect", {num(0), num(0), num(100), num(100)}));
  static_cast<void>(call(loader, "addChild", {child->toAtom()}));
  EXPECT_EQ(getNumber(child, "width"), 100.0) << "the child itself has its size";
  set(loader, "width", num(200));
  set(loader, "height", num(200));
  // Neither the child's 100 nor the 200 just assigned shows through.
  EXPECT_EQ(getNumber(loader, "width"), 0.0);
  EXPECT_EQ(getNumber(loader, "height"), 0.0);

  // The listeners are added before the load calls, so an event dispatched during either call would
  // already land in heard.
  listen(loader, "complete", 1);
  listen(loader, "htmlDOMInitialize", 2);
  ScriptObject* request = kept->keep(top->constructWithFormat<"S">(cls(kURLRequest), str("http://example.com/")));
  static_cast<void>(call(loader, "load", {request->toAtom()}));
  static_cast<void>(call(loader, "loadString", {str("<p>hi</p>")->toAtom()}));
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(get(loader, "loaded"), atom::kFalse);
  EXPECT_EQ(get(loader, "location"), atom::kNullString);
  EXPECT_EQ(call(loader, "getHistoryAt", {core->intToAtom(0)}), atom::kNullObject);
}

TEST_F(DesktopInertClassesTest, HTMLRecordsKeepWhatTheyAreGiven) {
  ScriptObject* options = make(kHTMLWindowCreateOptions);
  // NaN marks a position or size that was not given, which keeps it apart from a real 0.
  for (const char* name : {"x", "y", "width", "height"})
    EXPECT_TRUE(std::isnan(getNumber(options, name))) << name;
  for (const char* name : {"menuBarVisible", "statusBarVisible", "toolBarVisible", "locationBarVisible", "resizable",
                           "fullscreen"})
    EXPECT_EQ(get(options, name), atom::kFalse) << name;
  // Scroll bars are the one flag checked here that starts out true.
  EXPECT_EQ(get(options, "scrollBarsVisible"), atom::kTrue);

  // The format letters follow the constructor's parameters: url, originalUrl, isPost, title.
  // Distinct strings would expose two swapped fields.
  ScriptObject* item = kept->keep(top->constructWithFormat<"SSbS">(cls(kHTMLHistoryItem), str("a"), str("b"), true,
                                                                  str("c")));
  EXPECT_EQ(textOf(get(item, "url")), "a");
  EXPECT_EQ(textOf(get(item, "originalUrl")), "b");
  EXPECT_EQ(get(item, "isPost"), atom::kTrue);
  EXPECT_EQ(textOf(get(item, "title")), "c");

  // The constructor's flag makes no difference to the answers: both values give a host with no
  // loader, whose createWindow returns null.
  for (bool defaults : {true, false}) {
    ScriptObject* host = kept->keep(top->constructWithFormat<"b">(cls(kHTMLHost), defaults));
    EXPECT_EQ(get(host, "htmlLoader"), atom::kNullObject);
    EXPECT_EQ(call(host, "createWindow", {options->toAtom()}), atom::kNullObject);
  }
}

TEST_F(DesktopInertClassesTest, NativeProcessNeverStarts) {
  ClassClosure* processClass = cls(kNativeProcess);
  EXPECT_EQ(get(processClass, "isSupported"), atom::kFalse);
  ScriptObject* process = make(kNativeProcess);
  ScriptObject* info = make(kNativeProcessStartupInfo);
  set(info, "arguments", atom::kNullObject);
  EXPECT_EQ(get(info, "executable"), atom::kNullObject);

  // The list is taken before the first start and compared after the last, so a child left behind
  // by either attempt would change it.
  const std::string childrenBefore = childProcesses();
  // A null startup info fails with the same 3219 as a real one, so the missing facility is
  // reported ahead of any complaint about the argument.
  for (Atom argument : {info->toAtom(), atom::kNullObject}) {
    const vm_test::ThrownError e = thrownBy([&] { call(process, "start", {argument}); });
    EXPECT_EQ(e.className, "Error");
    EXPECT_EQ(e.id, 3219);
    EXPECT_NE(e.message.find("3219"), std::string::npos) << e.message;
    EXPECT_EQ(get(process, "running"), atom::kFalse);
  }
  EXPECT_EQ(childProcesses(), childrenBefore);
  // The streams stay null after the failed starts, so script must not expect objects there.
  for (const char* stream : {"standardInput", "standardOutput", "standardError"})
    EXPECT_EQ(get(process, stream), atom::kNullObject) << stream;
  // Neither exit nor closeInput throws on a process that never ran.
  EXPECT_EQ(errorOf([&] { call(process, "exit", {atom::kTrue}); }), "none");
  EXPECT_EQ(errorOf([&] { call(process, "closeInput"); }), "none");
}

}  // namespace
}  // namespace display_api_test
