// player/core/player_profiler.cpp: the virtual machine's profiling events as
// records of the player's profile recorder.
#include "player/core/player_profiler.h"

#include "platform/host/clock.h"
#include "player/core/player_dud_core.h"
#include "player/core/profiler.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Passes virtual machine events to the player's recorder, looking the recorder up again for each
// event and dropping the event when there is none. Events differ in which further tests they must
// pass: some need only a recorder, some also need it to want data with no sampler enabled, and
// some must also fall outside the library's own scripts. Strings and method names are copied into
// UTF-8 std::strings before they are handed over, a null string becoming an empty one.
std::string utf8Of(String* text) {
  if (text == nullptr) return {};
  const TempUtf8String bytes(text);
  return std::string(bytes.c_str(), std::size_t(bytes.length()));
}

}  // namespace

PlayerProfiler::PlayerProfiler(PlayerDudCore* core) : m_core(core) {
  // Without a recorder the three switches are left as the base class set them, and nothing is
  // linked.
  if (::Profiler* r = recorder()) {
    profilingDataWanted = r->mProfilingDataWanted;
    profileSwitch = r->mProfileSwitch;
    heapProfilingOn = r->mHeapProfilingZemplarOn;
    r->setVmProfiler(this);
  }
}

PlayerProfiler::~PlayerProfiler() = default;

::Profiler* PlayerProfiler::recorder() const { return m_core->host()->profileRecorder(); }

::Profiler* PlayerProfiler::timedRecorder() const {
  ::Profiler* r = recorder();
  // Reads the recorder's own flag rather than the copy taken at construction, so a later change
  // takes effect at the next event.
  if (r == nullptr || !r->mProfilingDataWanted) return nullptr;
  const Sampler* sampler = m_core->sampler();
  if (sampler != nullptr && sampler->isEnabled()) return nullptr;
  return r;
}

bool PlayerProfiler::outsideToplevelCreation() const { return !m_core->playerScriptsRunning(); }

// Both outputs are cleared first, so a null method yields two empty names. When the receiver type
// or its name is absent, only typeName stays empty and the method name is still looked up.
void PlayerProfiler::nameMethod(MethodInfo* method, std::string& typeName, std::string& methodName) const {
  typeName.clear();
  methodName.clear();
  if (method == nullptr) return;
  if (MethodSignature* signature = method->getMethodSignature()) {
    if (Traits* receiver = signature->paramTraits(0); receiver != nullptr && receiver->name() != nullptr) {
      const Multiname name(receiver->ns(), receiver->name());
      typeName = utf8Of(name.format(m_core, Multiname::kModeFull));
    }
  }
  // A method without a name is recorded as "", not as the VM's stand-in.
  methodName = utf8Of(method->findMethodName());
}

// Needs only a recorder: strings are recorded even while profiling data is not wanted or a sampler
// is enabled.
void PlayerProfiler::stringEvent(String* text) {
  if (::Profiler* r = recorder()) r->recordStringEvent(utf8Of(text));
}

void PlayerProfiler::numberEvent(std::uint32_t value) {
  ::Profiler* r = timedRecorder();
  if (r == nullptr || !outsideToplevelCreation()) return;
  r->recordNumberEvent(getMicrosecondClock(), value);
}

// Does not test whether data is wanted; PlayerGlobalFunctions::profile makes that test before
// calling.
void PlayerProfiler::profileSwitchEvent(bool on) {
  if (::Profiler* r = recorder()) r->recordProfileSwitch(on, getMicrosecondClock());
}

void PlayerProfiler::methodEntry(MethodInfo* method) {
  ::Profiler* r = timedRecorder();
  // The tests come before the naming, so a dropped event costs no string formatting.
  if (r == nullptr || !outsideToplevelCreation()) return;
  std::string typeName, methodName;
  nameMethod(method, typeName, methodName);
  r->recordMethodEntry(getMicrosecondClock(), typeName, methodName);
}

void PlayerProfiler::methodExit() {
  ::Profiler* r = timedRecorder();
  // The same tests as in methodEntry, so while the conditions hold, an entry and its exit are kept
  // or dropped together.
  if (r == nullptr || !outsideToplevelCreation()) return;
  r->recordMethodExit(getMicrosecondClock());
}

void PlayerProfiler::exceptionCaught(MethodInfo* method) {
  ::Profiler* r = timedRecorder();
  if (r == nullptr || !outsideToplevelCreation()) return;
  std::string typeName, methodName;
  nameMethod(method, typeName, methodName);
  r->recordCatch(getMicrosecondClock(), typeName, methodName);
}

void PlayerProfiler::currentMovie(const char* url) {
  ::Profiler* r = recorder();
  // Uses the plain recorder, so the movie is passed on even when timed events are held back,
  // though not during the library's own scripts.
  if (r == nullptr || !outsideToplevelCreation()) return;
  static_cast<void>(r->setCurrentMovie(url));
}

void PlayerProfiler::timeEventA() {
  // The time events skip the library script test, so they are also recorded while a new domain's
  // scripts run.
  if (::Profiler* r = timedRecorder()) r->recordTimeEventA(getMicrosecondClock());
}

void PlayerProfiler::timeEventB() {
  if (::Profiler* r = timedRecorder()) r->recordTimeEventB(getMicrosecondClock());
}

void PlayerProfiler::countedTimeEvent(std::uint32_t value) {
  if (::Profiler* r = timedRecorder()) r->recordCountedTimeEvent(getMicrosecondClock(), value);
}

}  // namespace zemplar
