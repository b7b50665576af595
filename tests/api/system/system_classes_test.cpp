// Tests of sprax.system's System, Capabilities, Security, IME and host
// commands, and of the constant classes beside them, on a player core with
// the older model's global objects and the network layer's security
// contexts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/system/capabilities_class.h"
#include "api/system/host_command_class.h"
#include "api/system/ime_class.h"
#include "api/system/security_class.h"
#include "api/system/system_class.h"
#include "older/older_model_factory.h"
#include "net/transport/security/policy_file_manager.h"
#include "net/transport/security/security_context_table.h"
#include "platform/host/application_exit.h"
#include "player/core/player_toplevel.h"
#include "player/core/sprax_string.h"
#include "player/core/url_request.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/date_class.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::AtomKind;
using zemplar::CapabilitiesClass;
using zemplar::ClassClosure;
using zemplar::CodeContextFrame;
using zemplar::IMEClass;
using zemplar::PlayerCodeContext;
using zemplar::PlayerScriptObject;
using zemplar::SecurityClass;
using zemplar::String;
using zemplar::SXCommandClass;
using zemplar::SystemClass;
namespace atom = zemplar::atom;

// A platform player whose touch screen, screen capabilities and host
// command handling the test sets and reads.
class SystemTestPlayer : public player_test::FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // Runs the test's hook, if one is set, on the object being filled. Calling an empty
  // std::function would throw, hence the check.
  void addScreenCapabilities(ScriptObjectBase* object, std::int32_t) override {
    if (platformCapabilities) platformCapabilities(object);
  }
  std::int32_t getTouchscreenType() const override { return touchscreenType; }
  // Only records the command, starting nothing on the machine. Joining both texts with a bar lets
  // one string comparison cover the command and its arguments.
  void handleSXCommandWithArguments(const char* command, const char* arguments) override {
    hostCommands.push_back(std::string(command) + "|" + arguments);
  }
  std::function<void(ScriptObjectBase*)> platformCapabilities;
  std::int32_t touchscreenType = 0;
  std::vector<std::string> hostCommands;
};

// Builds a whole player around the VM instance: older script model, fake platform player, security
// context table and policy file manager. Tests call the class objects directly, through runAs when
// the caller's security context matters.
class SystemClassesTest : public ::testing::Test {
 protected:
  SystemClassesTest()
      : model(makeOlderScriptModel()),
        player(new SystemTestPlayer(async, p.gc, log, model.get())),
        table(p.gc, &globals) {
    // The host and the table learn of the player before the policy manager is built from the
    // player and the table. Attaching the manager to the player comes last, once it exists.
    p.host.player = player;
    table.m_corePlayer = player;
    policyFiles = std::make_unique<PolicyFileManager>(player, &table, p.core);
    // Replaces the fetch with a recorder, so no policy file is requested over the network and
    // tests can read which URLs were asked for.
    policyFiles->m_urlFetcher = [this](const std::string& url) { fetched.push_back(url); };
    player->attachSecurityServices(policyFiles.get());
  }
  ~SystemClassesTest() override {
    // Teardown runs backwards: the player lets go of the manager before the manager is destroyed,
    // and the manager goes before the player it was built with. The host's pointer is cleared
    // before the delete.
    player->attachSecurityServices(nullptr);
    policyFiles.reset();
    p.host.player = nullptr;
    delete player;
    // The exit request is process-wide state. Without the reset, one test's exit would still be
    // seen by the next.
    ApplicationExit::reset();
  }

  SecurityContext* context(const char* text, std::int32_t version = 10) {
    UrlResolution url;
    url.resolve(text, nullptr, false);
    return table.getSecurityContext(url, version, true, SecurityContextTable::kRequestLocalFile, nullptr, false,
                                    nullptr, true);
  }
  SecurityContext* remote() { return context("http://www.example.com/movie.swf"); }
  // An app: URL yields a context in the application sandbox, where remote() yields one in the
  // remote sandbox.
  SecurityContext* application() { return context("app:/initialContent"); }

  // Runs f as code of the context.
  template <typename F>
  auto runAs(ScriptSecurityContext* securityContext, F f) {
    // The code object is put in kept and becomes the running code while the frame lives. f's
    // result is computed before the frame is undone on return.
    auto* code = new (p.gc) PlayerCodeContext(p.movie.get(), securityContext, p.movie->contentEnv());
    p.kept->keepPlain(code);
    CodeContextFrame frame(p.core, code);
    return f();
  }
  // The error is caught inside the frame, so it never unwinds through runAs and the caller gets it
  // as a value.
  vm_test::ThrownError thrownAs(ScriptSecurityContext* securityContext, const std::function<void()>& f) {
    return runAs(securityContext, [&] { return p.thrownBy(f); });
  }

  template <typename T>
  T* classObject() {
    // The cast is unchecked: it relies on T's own class id leading to the class object of type T.
    return static_cast<T*>(p.toplevel->playerClass(T::kPlayerClassId));
  }
  String* str(const char* text) { return p.core->newStringUTF8CString(text); }
  // Property names are looked up by identity: interned.
  String* name(const char* text) { return p.core->internConstantString(text); }
  // A null string is shown as <null>, which keeps it apart from an empty one in the comparisons.
  std::string text(String* s) { return s != nullptr ? p.text(s) : "<null>"; }
  // A static property of a class of the library, by its qualified name.
  Atom staticProperty(const char* className, const char* name) {
    // Runs as the instance's own context, so the class lookup has running code. The parameter
    // hides the helper called name, hence this->name. An unknown class gives undefined, not an
    // error.
    return runAs(&p.context, [&] {
      ClassClosure* cls = p.toplevel->getClassByName(str(className));
      return cls != nullptr ? p.toplevel->getPublicProperty(cls->toAtom(), this->name(name)) : atom::kUndefined;
    });
  }
  // Calls a static method (or reads a static getter) of a class object.
  Atom callStatic(zemplar::ScriptObject* cls, const char* name, std::vector<Atom> args = {}) {
    // Methods are looked up first and getters second, so one helper serves calls such as vmVersion
    // and reads such as ime.
    zemplar::ScriptObject* method = PlayerScriptObject::getMethodClosure(cls, name);
    if (method == nullptr) method = PlayerScriptObject::getGetterClosure(cls, name);
    EXPECT_NE(method, nullptr) << name;
    // The class object goes in front as the receiver and is not counted: four arguments make an
    // array of five and an argc of 4.
    args.insert(args.begin(), cls->toAtom());
    return method->call(std::int32_t(args.size() - 1), args.data());
  }
  // The member of the older model's System.capabilities of the context.
  ScriptAtom olderCapability(SecurityContext* c, const char* name) {
    // The older model answers for the player's current security context, so it is switched to c
    // for as long as this function runs.
    const SecurityContextSwitcher in(player, c);
    ScriptAtom system, capabilities, value;
    ScriptObjectBase* global = player->getGlobalObject(true);
    // Walks from the global object to System and on to its capabilities. A step that fails returns
    // the value untouched, before a missing object could be used.
    if (global == nullptr || !player->getMemberByName(global, "System", system, 0, nullptr) ||
        !player->getMemberByName(system.object(), "capabilities", capabilities, 0, nullptr))
      return value;
    static_cast<void>(player->getMemberByName(capabilities.object(), name, value, 0, nullptr));
    return value.unwrapped();
  }
  ScriptAtom olderString(const char* text) {
    ScriptAtom value;
    player->newStringAtom(value, text);
    return value;
  }

  // Order matters here: the player is constructed from p's heap, the model, async and log, and the
  // table from p's heap and globals. Each must be declared before what uses it.
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  std::unique_ptr<OlderScriptModel> model;
  ASyncManager async;
  player_test::CallLog log;
  // Owned by the fixture as a plain pointer, so that the destructor can delete it at the right
  // point between the other steps.
  SystemTestPlayer* player;
  SecurityGlobals globals;
  SecurityContextTable table;
  std::unique_ptr<PolicyFileManager> policyFiles;
  // URLs the policy manager asked for, in order, as recorded by the replaced fetcher.
  std::vector<std::string> fetched;
};

// ---- Capabilities ----

TEST_F(SystemClassesTest, CapabilitiesReadTheOlderModelsMembers) {
  // Supplies one well-formed string, one string where a number belongs and one integer, so each
  // kind of conversion has an input known to the test.
  player->platformCapabilities = [this](ScriptObjectBase* object) {
    object->setMember(player->names().constant("manufacturer"), olderString("Quarn iPhone OS"), 0);
    object->setMember(player->names().constant("screenResolutionX"), olderString("wide"), 0);
    ScriptAtom height;
    height.setInt(480, *player);
    object->setMember(player->names().constant("screenResolutionY"), height, 0);
  };
  SecurityContext* movie = remote();
  auto* capabilities = classObject<CapabilitiesClass>();
  struct Case {
    const char* name;
    std::string expected;
  };
  runAs(movie, [&] {
    // The first value comes from the hook above. The name os has no string to read here, so it
    // comes back as a null string.
    const Case strings[] = {{"manufacturer", "Quarn iPhone OS"}, {"playerType", "Desktop"}, {"maxLevelIDC", "5.1"},
                            {"os", "<null>"}};
    for (const Case& c : strings) EXPECT_EQ(text(capabilities->getStringCapability(c.name)), c.expected) << c.name;
    // Compared with what the older model itself reports, not with a literal, so the check is that
    // both sides read the same record.
    EXPECT_EQ(text(capabilities->get_version()), text(p.core->newStringFromRep(olderCapability(movie, "version").stringRep())));
    EXPECT_EQ(text(capabilities->get_serverString()),
              text(p.core->newStringFromRep(olderCapability(movie, "serverString").stringRep())));
    // Booleans as the record sets them; a name nobody set is false.
    EXPECT_TRUE(capabilities->get_hasAudio());
    EXPECT_TRUE(capabilities->get_hasMP3());
    EXPECT_FALSE(capabilities->get_hasPrinting());
    EXPECT_FALSE(capabilities->get_supports64BitProcesses());
    // Numbers: a string where a number belongs reads 0; integers and
    // doubles read as they are.
    EXPECT_EQ(capabilities->get_screenResolutionX(), 0.0);
    // The hook stored the integer 480, and the getter returns it as a double.
    EXPECT_EQ(capabilities->get_screenResolutionY(), 480.0);
    EXPECT_EQ(capabilities->get_screenDPI(), olderCapability(movie, "screenDPI").doubleValue());
    EXPECT_EQ(capabilities->get__internal(), 0u);
    EXPECT_EQ(capabilities->get_languages(), nullptr) << "no languages member: null";
  });
  // Without running code: error 2000.
  EXPECT_EQ(p.thrownBy([&] { static_cast<void>(capabilities->get_hasAudio()); }).id, 2000);
}

TEST_F(SystemClassesTest, TouchscreenTypeAsksThePlayer) {
  auto* capabilities = classObject<CapabilitiesClass>();
  // The kind 7 has no name of its own and falls back to none, the same answer as 0.
  const std::pair<std::int32_t, const char*> cases[] = {{0, "none"}, {1, "finger"}, {2, "stylus"}, {7, "none"}};
  for (const auto& [kind, name] : cases) {
    // The field is changed between reads on the same class object, so the getter must ask the
    // player each time and not remember an answer.
    player->touchscreenType = kind;
    EXPECT_EQ(text(capabilities->get_touchscreenType()), name) << kind;
  }
  // The getter's text and the constant that scripts compare it with must be the same word.
  EXPECT_EQ(text(p.core->atomToString(staticProperty("sprax.system.TouchscreenType", "NONE"))), "none");
}

TEST_F(SystemClassesTest, LanguagesAndTheUserAgent) {
  // Captured by reference, and the hook runs only when the capabilities are first built, so the
  // vector must stay alive until the reads below are done.
  std::vector<const char*> languages = {"fr", "en"};
  player->platformCapabilities = [&](ScriptObjectBase* object) {
    ScriptObjectBase* list = player->newArrayObject();
    for (const char* language : languages) list->appendElement(olderString(language));
    // A number in the list is skipped: the result stays dense.
    ScriptAtom number;
    number.setInt(5, *player);
    list->appendElement(number);
    ScriptAtom value;
    value.setObject(list);
    object->setMember(player->names().constant("languages"), value, 0);
  };
  SecurityContext* movie = remote();
  auto* capabilities = classObject<CapabilitiesClass>();
  // The toplevel's own code (the list's reader) is content of the movie.
  auto* own = new (p.gc) PlayerCodeContext(p.movie.get(), movie, p.movie->contentEnv());
  p.kept->keepPlain(own);
  // formatUserAgent is called below outside runAs and reads as the toplevel's own code. That code
  // therefore needs the movie's context, for which the list exists.
  p.toplevel->setOwnCodeContext(own);
  runAs(movie, [&] {
    ArrayObject* list = capabilities->get_languages();
    ASSERT_NE(list, nullptr);
    // Three elements were put in, fr, en and the number 5, and two come out, at indexes 0 and 1.
    ASSERT_EQ(list->getLength(), 2u);
    EXPECT_EQ(text(p.core->atomToString(list->getUintProperty(0))), "fr");
    EXPECT_EQ(text(p.core->atomToString(list->getUintProperty(1))), "en");
  });
  // The user agent reads the list as the toplevel's own code.
  SpraxString agent;
  CapabilitiesClass::formatUserAgent(p.toplevel, agent);
  // Only the first preferred language goes into the text: fr appears and en does not.
  EXPECT_STREQ(agent.c_str(), "Mozilla/5.0 (Macintosh; U; ARM Mac OS X; fr)");
  // It is the default user agent of URL requests (which application content
  // reads).
  const Atom defaultAgent = runAs(application(), [&] {
    // The read is made by application content, and a class that cannot be found gives undefined,
    // so the comparison below fails instead of crashing.
    ClassClosure* defaults = p.toplevel->getClassByName(str("sprax.net.URLRequestDefaults"));
    return defaults != nullptr ? p.toplevel->getPublicProperty(defaults->toAtom(), name("userAgent")) : atom::kUndefined;
  });
  EXPECT_EQ(text(p.core->atomToString(defaultAgent)), agent.c_str());
}

TEST_F(SystemClassesTest, StaticOnlyClassesCannotBeConstructed) {
  // These classes have only static members. Each refuses construction with the same error, and the
  // id in the message tells which one did not.
  for (std::uint32_t id : {SystemClass::kPlayerClassId, CapabilitiesClass::kPlayerClassId,
                           SXCommandClass::kPlayerClassId, SecurityClass::kPlayerClassId}) {
    const vm_test::ThrownError thrown =
        p.thrownBy([&] { static_cast<void>(p.toplevel->constructWithFormat<"">(p.toplevel->playerClass(id))); });
    EXPECT_EQ(thrown.id, 2012) << id;
    EXPECT_EQ(thrown.className, "ArgumentError") << id;
  }
}

// ---- System ----

TEST_F(SystemClassesTest, SystemMembers) {
  auto* system = classObject<SystemClass>();
  EXPECT_EQ(text(p.core->atomToString(callStatic(system, "vmVersion"))), "1.4 drelmot");
  // Taken before the script-visible getter is called, so that the two readings can be compared
  // exactly.
  const double total = system->get_totalMemoryNumber();
  EXPECT_GT(total, 0.0);
  EXPECT_EQ(p.core->toNumber(callStatic(system, "totalMemory")), total) << "below 4 GiB the two agree";
  EXPECT_GE(system->get_privateMemory(), 0.0);
  // The clock stays at 0 because the fake player is never advanced in this test.
  EXPECT_EQ(system->get_currentTime(), 0.0);
  system->set_useCodePage(true);
  EXPECT_TRUE(system->get_useCodePage());
  // Null is accepted and ignored. An error here would escape the test body, as nothing catches it.
  system->disposeXML(nullptr);
  // The check wants an object, and null does not count as one: it is refused with 1508.
  const vm_test::ThrownError notObject = p.thrownBy([&] { system->nativeConstructionOnly(atom::kNullObject); });
  EXPECT_EQ(notObject.id, 1508);
}

TEST_F(SystemClassesTest, SetClipboardChecksNullBeforeRights) {
  auto* system = classObject<SystemClass>();
  SecurityContext* movie = remote();
  struct Case {
    const char* name;
    bool nullText;
    bool userEvent;
    bool contextMenu;
    std::int32_t error;  // 0: none
  };
  // The first row breaks both rules at once. Its 2007 for the null, where the second row gets 2176
  // for the missing user event, shows which check runs first. Either kind of user interaction is
  // enough to pass.
  const Case cases[] = {
      {"null_outside_user_event", true, false, false, 2007},
      {"text_outside_user_event", false, false, false, 2176},
      {"text_in_user_event", false, true, false, 0},
      {"text_in_context_menu_item", false, false, true, 0},
  };
  for (const Case& c : cases) {
    player->m_userEventInProgress = c.userEvent;
    player->m_contextMenuEventInProgress = c.contextMenu;
    const vm_test::ThrownError thrown =
        thrownAs(movie, [&] { system->setClipboard(c.nullText ? nullptr : str("copied")); });
    // Checked apart from the id, so that a row expecting no error also proves that nothing at all
    // was thrown.
    EXPECT_EQ(thrown.thrown, c.error != 0) << c.name;
    EXPECT_EQ(thrown.id, c.error) << c.name;
  }
  player->m_userEventInProgress = false;
  player->m_contextMenuEventInProgress = false;
}

TEST_F(SystemClassesTest, ExitNeedsTheEnvironmentVariable) {
  auto* system = classObject<SystemClass>();
  // Cleared first, so that a value inherited from the shell running the tests cannot decide the
  // outcome.
  unsetenv(SystemClass::kEnableExitVariable);
  const vm_test::ThrownError refused = p.thrownBy([&] { system->exit(3); });
  EXPECT_EQ(refused.id, 2018);
  EXPECT_EQ(refused.className, "SecurityError");
  // A refused exit must leave no trace: the request is not recorded before the check.
  EXPECT_FALSE(ApplicationExit::isRequested());
  setenv(SystemClass::kEnableExitVariable, "", 1);
  EXPECT_FALSE(p.thrownBy([&] { system->exit(3); }).thrown);
  // Removed before the expectations, so the variable does not reach later tests in the same
  // process.
  unsetenv(SystemClass::kEnableExitVariable);
  EXPECT_TRUE(ApplicationExit::isRequested());
  // exit only records the request and its status, which is why the test is still running to read
  // the 3 back.
  EXPECT_EQ(ApplicationExit::status(), 3);
}

// ---- Security ----

TEST_F(SystemClassesTest, AllowDomainGrantsEachArgumentsText) {
  SecurityContext* movie = remote();
  auto* security = classObject<SecurityClass>();
  // One argument of each kind: the wildcard, a host name, a number and null. Each takes its own
  // entry in the allow list, in order, after being turned into text.
  const Atom args[] = {str("*")->toAtom(), str("www.example.org")->toAtom(), p.core->intToAtom(12),
                       atom::kNullObject};
  EXPECT_FALSE(thrownAs(movie, [&] { security->allowDomain(args, 4); }).thrown);
  ASSERT_EQ(movie->m_allowList.size(), 4u);
  EXPECT_TRUE(movie->m_allowList[0].m_anyDomain);
  EXPECT_STREQ(movie->m_allowList[1].m_url.m_url.text(), "http://www.example.org");
  // find returning 0 means the URL starts with this text, so whatever follows the host is left
  // open. The number 12 and null became the host names 12 and null.
  EXPECT_EQ(std::string(movie->m_allowList[2].m_url.m_url.text()).find("http://12"), 0u);
  EXPECT_EQ(std::string(movie->m_allowList[3].m_url.m_url.text()).find("http://null"), 0u);

  struct Case {
    const char* name;
    SecurityContext* caller;
    std::int32_t argc;
    std::int32_t error;
  };
  // The second row breaks two rules at once, application caller and no arguments, and gets 3207.
  // The caller is therefore checked before the argument count, which alone gives 2001.
  const Case cases[] = {
      {"no_arguments", movie, 0, 2001},
      {"application_first", application(), 0, 3207},
      {"application_with_arguments", application(), 1, 3207},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrownAs(c.caller, [&] { security->allowInsecureDomain(args, c.argc); }).id, c.error) << c.name;
    // The calls above ended in an error, so the current context must be restored on the throwing
    // path as well.
    EXPECT_EQ(player->m_currentSecurityContext, nullptr) << c.name << ": the switch is undone";
  }
}

TEST_F(SystemClassesTest, ExactSettingsLockOnUse) {
  SecurityContext* movie = remote();
  auto* security = classObject<SecurityClass>();
  runAs(movie, [&] {
    // Before the lock the setting can be changed both ways. It is left true so that the refused
    // change to false would show.
    security->set_exactSettings(false);
    EXPECT_FALSE(security->get_exactSettings());
    security->set_exactSettings(true);
    EXPECT_TRUE(security->get_exactSettings());
  });
  // Done directly on the context, as use of the setting would do it. From here on the setter is
  // refused.
  movie->lockExactSettings();
  const vm_test::ThrownError locked = thrownAs(movie, [&] { security->set_exactSettings(false); });
  EXPECT_EQ(locked.id, 2054);
  // The lock stops writes only: the getter still works, and the refused write has not altered the
  // value.
  EXPECT_TRUE(runAs(movie, [&] { return security->get_exactSettings(); }));
}

TEST_F(SystemClassesTest, LoadPolicyFileAndSandboxType) {
  SecurityContext* movie = remote();
  auto* security = classObject<SecurityClass>();
  // Policy files load when a request needs them: the first one fetched
  // for a load from the site is the one named, if any.
  const auto firstFetchFor = [&](const char* named) {
    // Names a policy file, asks for one load decision and returns the first URL fetched for it, or
    // an empty string when nothing was fetched. The clear keeps an earlier call's URLs out of the
    // answer.
    fetched.clear();
    runAs(movie, [&] { security->loadPolicyFile(str(named)); });
    // The decision's callback ignores the outcome, since only the fetch it causes is of interest.
    auto decision = std::make_unique<SecurityCallbackData>(player, movie, [](bool) {});
    decision->m_sourceURL = movie->url();
    // The target is on files.example.org, the named file's host, when one is named, and on
    // other.example.org otherwise.
    decision->m_targetURL = std::string("http://") + (named[0] == '\0' ? "other" : "files") + ".example.org/dir/data.xml";
    decision->m_kind = 1;
    // The manager takes over the decision through the move. The poll then lets it work through
    // what is waiting, which ends in the recorded fetch.
    policyFiles->askPolicyFiles(std::move(decision));
    policyFiles->poll();
    return fetched.empty() ? std::string() : fetched[0];
  };
  EXPECT_EQ(firstFetchFor("files.example.org/dir/policy.xml"), "http://files.example.org/dir/policy.xml");
  EXPECT_EQ(firstFetchFor(""), "http://other.example.org/crossdomain.xml") << "an empty text names no file";
  // Null is refused by both methods with the error for a null argument, 2007.
  EXPECT_EQ(thrownAs(movie, [&] { security->loadPolicyFile(nullptr); }).id, 2007);
  EXPECT_EQ(thrownAs(movie, [&] { security->showSettings(nullptr); }).id, 2007);
  EXPECT_FALSE(thrownAs(movie, [&] { security->showSettings(str("Privacy")); }).thrown);

  EXPECT_EQ(text(runAs(movie, [&] { return security->get_sandboxType(); })), "remote");
  EXPECT_EQ(text(runAs(application(), [&] { return security->get_sandboxType(); })), "application");
}

TEST_F(SystemClassesTest, DisableDud1LoadingNeedsTheStage) {
  auto* security = classObject<SecurityClass>();
  SecurityContext* movie = remote();
  // No root movie: refused.
  EXPECT_EQ(thrownAs(movie, [&] { security->set_disableDUD1Loading(true); }).id, 2110);
  CoreGlobals coreGlobals;
  player->attachGlobals(&coreGlobals);
  // The override alone decides the getter's answer: 1 reads true and 2 reads false. It is read
  // here without running code, so no caller's context is needed.
  for (std::int32_t override : {1, 2}) {
    coreGlobals.m_disableDud1LoadingOverride = override;
    EXPECT_EQ(security->get_disableDUD1Loading(), override == 1) << override;
  }
  // The globals are a local of this test, so the player must drop its pointer before they go out
  // of scope.
  player->attachGlobals(nullptr);
}

TEST_F(SystemClassesTest, ProxyPassesCopiesToTheTargetInOrder) {
  auto* security = classObject<SecurityClass>();
  ArrayObject* target = p.kept->keep(p.toplevel->newArray(0));
  // Makes the toplevel's own code the running code for the rest of the test, as the property reads
  // and the proxy calls are made outside runAs.
  const CodeContextFrame running(p.core, p.toplevel->ownCodeContext());
  // Array's push is a handy target: it changes its receiver and returns the new length, so
  // arguments, receiver and result can all be checked.
  const Atom push = p.toplevel->getPublicProperty(p.toplevel->arrayClass()->prototypeObject()->toAtom(), name("push"));
  const Atom global = p.toplevel->global()->toAtom();
  Atom proxy = atom::kNullObject;
  const vm_test::ThrownError made = p.thrownBy(
      [&] { proxy = callStatic(security, "createSandboxBridgeProxyFunction", {push, target->toAtom(), global, global}); });
  // Stops here with the error's details, since calling a proxy that was never made would only hide
  // the cause.
  ASSERT_FALSE(made.thrown) << made.className << " " << made.id << " " << made.message;
  ASSERT_TRUE(atom::isNonNull(proxy, AtomKind::Object));
  // Called with another receiver and three arguments: the target receives
  // the three, in order, on its own receiver.
  Atom argv[4] = {atom::kNullObject, p.core->intToAtom(1), str("two")->toAtom(), p.core->intToAtom(3)};
  const Atom result = atom::pointer<zemplar::ScriptObject>(proxy)->call(3, argv);
  ASSERT_EQ(target->getLength(), 3u);
  EXPECT_EQ(target->getUintProperty(0), p.core->intToAtom(1));
  EXPECT_EQ(text(p.core->atomToString(target->getUintProperty(1))), "two");
  EXPECT_EQ(target->getUintProperty(2), p.core->intToAtom(3));
  // The array was empty, so pushing three elements makes push return 3.
  EXPECT_EQ(p.core->toNumber(result), 3.0) << "push's answer comes back";

  // What the target throws reaches the caller unchanged.
  const Atom getTime =
      p.toplevel->getPublicProperty(p.toplevel->dateClass()->prototypeObject()->toAtom(), name("getTime"));
  // Date's getTime is bound to an array, which is no Date, so the call must fail inside the
  // target.
  const Atom failing = callStatic(security, "createSandboxBridgeProxyFunction", {getTime, target->toAtom(), global, global});
  const vm_test::ThrownError thrown = p.thrownBy([&] {
    // A call with argc 0 still needs the receiver's slot, hence an array of one.
    Atom none[1] = {atom::kNullObject};
    static_cast<void>(atom::pointer<zemplar::ScriptObject>(failing)->call(0, none));
  });
  // It is the target's own error, with its class and id, and not one made by the proxy.
  EXPECT_EQ(thrown.className, "TypeError");
  EXPECT_EQ(thrown.id, 1034);
}

TEST_F(SystemClassesTest, ConstantClasses) {
  struct Case {
    const char* className;
    const char* name;
    const char* value;
  };
  // A sample of the constants, one or two for a class. The value is not always the name in another
  // spelling: REQUIRED_IF_AVAILABLE reads requiredIfInfoAvailable.
  const Case cases[] = {
      {"sprax.system.Security", "APPLICATION", "application"},
      {"sprax.system.SecurityPanel", "SETTINGS_MANAGER", "settingsManager"},
      {"sprax.system.SecurityPrivilege", "FILE_PATHACCESS", "filePathAccess"},
      {"sprax.system.SecurityPrivilege", "SCREEN", "screen"},
      {"sprax.system.IMEConversionMode", "KOREAN", "KOREAN"},
      {"sprax.system.TouchscreenType", "FINGER", "finger"},
      {"sprax.security.RevocationCheckSettings", "REQUIRED_IF_AVAILABLE", "requiredIfInfoAvailable"},
      {"sprax.security.CertificateStatus", "NOT_YET_VALID", "notYetValid"},
      {"sprax.security.SignerTrustSettings", "CODE_SIGNING", "codeSigning"},
  };
  for (const Case& c : cases) {
    const Atom value = staticProperty(c.className, c.name);
    // The type is checked too, because atomToString also makes text of values that are not
    // strings.
    EXPECT_EQ(text(p.core->typeOf(value)), "string") << c.className << "." << c.name;
    EXPECT_EQ(text(p.core->atomToString(value)), c.value) << c.className << "." << c.name;
  }
}

// ---- IME and host commands ----

TEST_F(SystemClassesTest, OneIMEObject) {
  auto* system = classObject<SystemClass>();
  const Atom first = callStatic(system, "ime");
  ASSERT_TRUE(atom::isNonNull(first, AtomKind::Object));
  // Equal atoms mean the same object, so the second read must return the one made by the first.
  EXPECT_EQ(callStatic(system, "ime"), first);
  auto* ime = classObject<IMEClass>();
  // The object comes only from System's getter. Constructing the class directly gives 2012.
  const vm_test::ThrownError direct =
      p.thrownBy([&] { static_cast<void>(p.toplevel->constructWithFormat<"">(ime)); });
  EXPECT_EQ(direct.id, 2012);
  // The assignment raises no error, but without IME support it has no effect and the getter still
  // answers false.
  p.toplevel->setPublicProperty(ime->toAtom(), name("enabled"), atom::kTrue);
  EXPECT_EQ(callStatic(ime, "enabled"), atom::kFalse);
  EXPECT_EQ(callStatic(ime, "isSupported"), atom::kFalse);
}

TEST_F(SystemClassesTest, HostCommandsCheckTheCaller) {
  auto* commands = classObject<SXCommandClass>();
  SecurityContext* movie = remote();
  player->m_allowScriptAccess = 2;  // never
  struct Case {
    const char* name;
    const char* command;
    const char* args;  // null: none
    std::int32_t error;
    const char* handled;  // what the platform player receives; null: nothing
  };
  // With script access set to never, the exempt words quit, allowscale and exec still pass, and
  // any other word is refused with 2149. The match is exact, so QUIT is not exempt.
  const Case cases[] = {
      {"exempt_word", "quit", "", 0, "SXCommand:quit|"},
      {"exempt_words_are_case_sensitive", "QUIT", "", 2149, nullptr},
      {"other_word", "custom", "x", 2149, nullptr},
      {"no_arguments", "allowscale", nullptr, 0, "SXCommand:allowscale|"},
      {"arguments_kept", "allowscale", "false", 0, "SXCommand:allowscale|false"},
      {"exec_starts_nothing_here", "exec", "/bin/true", 0, "SXCommand:exec|/bin/true"},
  };
  for (const Case& c : cases) {
    // Each row starts with an empty record, so the comparison at the end sees this row's command
    // alone.
    player->hostCommands.clear();
    const vm_test::ThrownError thrown =
        thrownAs(movie, [&] { commands->_sxcommand(str(c.command), c.args != nullptr ? str(c.args) : nullptr); });
    EXPECT_EQ(thrown.id, c.error) << c.name;
    // The message must name the setting that caused the refusal, so a page's author can tell what
    // to change.
    if (c.error == 2149) {
      EXPECT_NE(thrown.message.find("allowScriptAccess is never"), std::string::npos) << c.name << thrown.message;
    }
    if (c.handled != nullptr) {
      // The command is not handled at once: it waits as a URL request at the head of the queue
      // until the requests are processed.
      ASSERT_NE(player->m_urlRequestHead, nullptr) << c.name;
      // The arguments travel in the request's window field, which is set exactly when arguments
      // were given.
      EXPECT_EQ(bool(player->m_urlRequestHead->m_window), c.args != nullptr) << c.name;
    }
    player->processURLRequests(false);
    // The whole list is compared, so a refused command must leave nothing and an accepted one must
    // arrive exactly once.
    EXPECT_EQ(player->hostCommands, c.handled != nullptr ? std::vector<std::string>{c.handled}
                                                         : std::vector<std::string>{})
        << c.name;
  }
  // The null command is an argument error, 2007, and not the refusal that an unlisted word gets.
  EXPECT_EQ(thrownAs(movie, [&] { commands->_sxcommand(nullptr, nullptr); }).id, 2007);
  // A command made while the handlers of an input event or of a context-menu
  // item run is the user's.
  struct Interaction {
    const char* name;
    bool inputEvent;
    bool contextMenu;
  };
  const Interaction interactions[] = {{"none", false, false}, {"input_event", true, false}, {"context_menu", false, true}};
  for (const Interaction& i : interactions) {
    player->m_userEventInProgress = i.inputEvent;
    player->m_contextMenuEventInProgress = i.contextMenu;
    // Any error is dropped here, because the subject is the mark on the queued request.
    static_cast<void>(thrownAs(movie, [&] { commands->_sxcommand(str("quit"), str("")); }));
    ASSERT_NE(player->m_urlRequestHead, nullptr) << i.name;
    // Either flag alone is enough to mark the request as privileged, and with neither it is left
    // unmarked.
    EXPECT_EQ(player->m_urlRequestHead->m_privileged, i.inputEvent || i.contextMenu) << i.name;
    // Empties the queue, so that the head seen in the next round is the request made in that
    // round.
    player->processURLRequests(false);
  }
  player->m_userEventInProgress = false;
  player->m_contextMenuEventInProgress = false;
  // A navigation to such a URL is no host command.
  player->hostCommands.clear();
  // Queued directly, as a navigation is, without passing through _sxcommand and its check of the
  // caller.
  auto* request = new URLRequest(*player, movie);
  request->m_url = "SXCommand:custom";
  request->m_window = "_self";
  ASSERT_TRUE(player->addURLRequest(request));
  player->processURLRequests(false);
  // The SXCommand: prefix alone must not be enough: the request was accepted and processed, yet
  // the platform player received no command.
  EXPECT_TRUE(player->hostCommands.empty());
}

}  // namespace
